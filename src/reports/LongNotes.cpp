/*
 * Lets the user edit a free-text note kept either as a block inside a measurement file or as a
 * text file in a level's folder. Both entry functions take the path from the level, fill the same
 * plain text window, and pass a save routine to a shared loop that shows the window until a save
 * succeeds or the user cancels. The routine's return value steers that loop: an empty string means
 * saved, other text is the reason shown to the user.
 */
#include "reports/LongNotes.h"

#include "archive/FailOpenFile.h"
#include "archive/PathLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/WholeFile.h"
#include "platform/PathNoCase.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"
#include "core/ResText.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>
#include <spdlog/logger.h>

namespace {

constexpr std::int16_t kLongNoteBlock = 6;

// A null level, or one that is not a TPathDBLevel, gives an empty path: dynamic_cast of a null
// pointer yields null.
QString PathOf(TDBLevel *level)
{
    auto *p = dynamic_cast<TPathDBLevel *>(level);
    return p ? p->DiskPath() : QString();
}

// The memo keeps "\n"; the stored text ends its lines with CR LF.
QByteArray StoredText(const QString &memo) { return StringToAnsi(QString(memo).replace(u'\n', QStringLiteral("\r\n"))); }
QString MemoText(const QByteArray &stored) { return AnsiToString(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

// Shows the form until its text is saved or the user cancels: a save that fails says why and
// gives the text back to the user, so nothing typed is lost.
void EditUntilSaved(TFormEditLongNotes &form, const std::function<QString(const QString &text)> &save)
{
    // The same form is shown again after a failed save, so the editor still holds the text. A
    // failure must bring a non-empty reason, or the loop would end as if the note were stored.
    while (ExecModal(form) == QDialog::Accepted) {
        const QString why = save(form.MemoNotes->toPlainText());
        if (why.isEmpty())
            return;
        ShowMsgDlg(QString::fromUtf8("Примечание не сохранено: ") + why, mtError, mbOK);
    }
}

}  // namespace

TFormEditLongNotes::TFormEditLongNotes(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormEditLongNotes"));
    setWindowTitle(LoadResText(189));
    MemoNotes = new QPlainTextEdit(this);
    MemoNotes->setObjectName(QStringLiteral("MemoNotes"));
    MemoNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *box = new QDialogButtonBox(this);
    box->addButton(LoadResText(90), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OKBtn"));
    box->addButton(LoadResText(91), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MemoNotes);
    layout->addWidget(box);
    MemoNotes->setFocus();
    resize(520, 360);
}

void EditZamerLongNotes(TDBLevel *zamer)
{
    const QString path = PathOf(zamer);
    TFormEditLongNotes form(qobject_cast<QWidget *>(zamer ? zamer->GetOwnerForm() : nullptr));
    {
        // The inner scope ends the file object's life before the window opens; the save routine
        // opens the file afresh by its path.
        TZamerFile file(path);
        const std::int32_t size = file.BlockSize(kLongNoteBlock);
        if (size > 0) {
            QByteArray buffer(size, '\0');
            std::int32_t read = -1;
            file.ReadBlock(kLongNoteBlock, buffer.data(), size, read);
            // The note ends at the first zero byte; what follows in the block is padding.
            const qsizetype zero = buffer.indexOf('\0');
            form.MemoNotes->setPlainText(MemoText(zero >= 0 ? buffer.left(zero) : buffer));
        }
    }
    // The note is a block of the measurement file, rewritten in place as the file's format
    // has it (the block's data first, then the directory that points to it).
    EditUntilSaved(form, [&path](const QString &memo) -> QString {
        try {
            TZamerFile file(path);
            const QByteArray text = StoredText(memo);
            // The block never shrinks; its size counts the text's bytes as stored.
            const std::int32_t size = ZamerLongNoteSize(file.BlockSize(kLongNoteBlock), std::int32_t(text.size()));
            // Zeros first, then the text, so a shorter note wipes the tail of a longer one: in a
            // block of 40 bytes a text of 10 leaves 30 zeros, where the next reading stops.
            QByteArray buffer(size, '\0');
            std::copy(text.begin(), text.end(), buffer.begin());
            if (file.WriteBlock(kLongNoteBlock, buffer.constData(), size))
                return QString();
            ProgramLog().error("long note of {}: the measurement file has no room for the block", path.toStdString());
            return QString::fromUtf8("в файле замера нет места для примечания");
        } catch (...) {
            LogCaught("EditZamerLongNotes");
            const QString why = CaughtReason();
            // An empty reason would count as success in EditUntilSaved, hence the fallback words.
            return why.isEmpty() ? QString::fromUtf8("ошибка записи файла замера") : why;
        }
    });
}

void EditLevelLongNotes(TDBLevel *level)
{
    const QString dir = PathOf(level);
    TFormEditLongNotes form(qobject_cast<QWidget *>(level ? level->GetOwnerForm() : nullptr));
    try {
        QFile f(FileInNoCase(dir, QStringLiteral("lnotes.txt")));
        if (f.open(QIODevice::ReadOnly)) {
            QString text = MemoText(f.readAll());
            // Saving ends the last line with CR LF too. Without this cut "a\r\nb\r\n" would show a
            // third, empty line, and each edit would add one more.
            if (text.endsWith(u'\n'))
                text.chop(1);
            form.MemoNotes->setPlainText(text);
        }
    } catch (...) {
        LogCaught("EditLevelLongNotes");
    }
    EditUntilSaved(form, [&dir](const QString &memo) -> QString {
        const QString path = FileInNoCase(dir, QStringLiteral("lnotes.txt"));
        QByteArray bytes;
        // Splitting an empty memo gives one empty string, not an empty list; that case is told
        // apart so that an emptied note becomes an empty file and not a lone CR LF.
        const QStringList lines = memo.split(u'\n');
        if (!(lines.size() == 1 && lines[0].isEmpty()))
            for (const QString &l : lines)
                bytes += StringToAnsi(l) + "\r\n";
        QString why;
        if (WriteFileWhole(path, bytes, &why))
            return QString();
        ProgramLog().error("{} not written: {}", path.toStdString(), why.toStdString());
        return why;
    });
}
