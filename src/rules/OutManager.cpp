#include "rules/OutManager.h"

#include "platform/TextCodec.h"
#include "rules/Pump.h"

TOutManager::TOutManager(const QString &fileName) : fileName_(fileName), file_(fileName)
{
    // Only an existing file is appended to; the program creates it before the rule runs.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
        RuleLog(QStringLiteral("Rule output file %1 not opened: %2").arg(fileName, file_.errorString()));
    else if (file_.size() > 0) {
        QFile reader(fileName);
        if (reader.open(QIODevice::ReadOnly) && reader.seek(reader.size() - 1)) {
            const QByteArray last = reader.read(1);
            if (!last.isEmpty())
                lastByte_ = last.at(0);
        }
    }
    needLineBreak_ = lastByte_ != '\n';
}

void TOutManager::StartRun()
{
    needLineBreak_ = lastByte_ != '\n';
    if (!rows_.isEmpty() && !rows_.last().isEmpty()) {
        rows_.append(QString());
        if (OnRowsChanged)
            OnRowsChanged(rows_);
    }
}

TOutManager::~TOutManager() = default;

void TOutManager::Reset() { writeFailed_ = false; }

void TOutManager::WriteText(const QString &text)
{
    if (file_.isOpen()) {
        QByteArray bytes = StringToAnsi(text);
        if (needLineBreak_ && !bytes.isEmpty()) {
            bytes.prepend("\r\n");
            needLineBreak_ = false;
        }
        if (!bytes.isEmpty())
            lastByte_ = bytes.back();
        if (file_.write(bytes) != bytes.size() || !file_.flush()) {
            if (!writeFailed_)
                RuleLog(QStringLiteral("Rule output not written to %1: %2").arg(fileName_, file_.errorString()));
            writeFailed_ = true;
            everFailed_ = true;
        }
    }
    rowsShown_ = true;
    // The rows are the lines of the output: a line break ends the current row (the first one
    // too, when nothing came before it) and opens the next.
    if (rows_.isEmpty())
        rows_.append(QString());
    if (text == QLatin1String("\r\n"))
        rows_.append(QString());
    else
        rows_.last() += text;
    if (OnRowsChanged)
        OnRowsChanged(rows_);
}
