#include "diagnosis/TextReport.h"

#include "platform/TextCodec.h"

#include <QFile>

namespace {
QString Cut(const QString &text) { return text.left(TTextReport::LineLength); }
}  // namespace

TTextReport *TTextReport::Init(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Streamed: a report grows line by line as it is made; Done() checks every write and the close.
    std::FILE *file = std::fopen(path.constData(), "wb");
    if (!file)
        throw EInOutError("Не удалось создать файл " + fileName.toStdString());
    auto *report = new TTextReport;
    report->file_ = file;
    report->failed_ = false;
    return report;
}

TTextReport::~TTextReport()
{
    if (file_)
        std::fclose(file_);
}

void TTextReport::WriteLine(const QString &text)
{
    QByteArray bytes = StringToAnsi(text);
    bytes.append("\r\n");
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file_) != size_t(bytes.size()))
        writeError_ = true;
}

void TTextReport::WriteBlank() { WriteLine(QStringLiteral(" ")); }

void TTextReport::Done()
{
    if (failed_)
        return;
    Flush();
    std::FILE *file = file_;
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const bool closed = std::fclose(file) == 0;
    if (writeError_ || !flushed || !closed)
        throw EInOutError("Ошибка записи файла отчёта");
}

void TTextReport::AddHeadLine(const QString &text)
{
    if (failed_ || headCount_ == MaxHeadLines)
        return;
    headLines_[size_t(headCount_++)] = Cut(text);
}

void TTextReport::AddPageHeadLine(const QString &text)
{
    if (failed_ || pageHeadCount_ == MaxHeadLines)
        return;
    pageHeadLines_[size_t(pageHeadCount_++)] = Cut(text);
}

void TTextReport::AddLine(const QString &text)
{
    if (failed_)
        return;
    if (bufferCount_ == MaxBufferLines)
        throw std::out_of_range("TTextReport: more than 116 lines before a flush");
    bufferLines_[size_t(bufferCount_++)] = Cut(text);
    ++pageBody_;
}

void TTextReport::SetPageFoot(const QString &text)
{
    if (!failed_)
        pageFoot_ = Cut(text);
}

void TTextReport::SetSubtitle(const QString &text)
{
    if (!failed_)
        subtitle_ = Cut(text);
}

void TTextReport::Flush()
{
    if (!file_)
        return;
    if (pageBody_ > Capacity()) {
        for (int i = bufferCount_ - pageBody_ + PageLength; i > 0; --i)
            WriteBlank();
        WriteLine(pageFoot_);
        pageLine_ = 0;
        pageBody_ = 0;
    }
    if (pageLine_ == 0) {
        ++pageNo_;
        pageLine_ = pageBody_ + 1;
        ++writtenCount_;
        if (pageNo_ == 1) {
            WriteBlank();
            for (int i = 0; i < headCount_; ++i)
                WriteLine(headLines_[size_t(i)]);
            WriteBlank();
            pageLine_ += headCount_ + 1;
            writtenCount_ += headCount_ + 1;
        }
        for (int i = 0; i < pageHeadCount_; ++i)
            WriteLine(pageHeadLines_[size_t(i)]);
        pageLine_ += pageHeadCount_;
        writtenCount_ += pageHeadCount_;
    }
    for (int i = 0; i < bufferCount_; ++i)
        WriteLine(bufferLines_[size_t(i)]);
    pageLine_ += bufferCount_;
    writtenCount_ += bufferCount_;
    bufferCount_ = 0;
}

void TTextReport::FlushPage()
{
    // Beyond the page's last three lines the page rule of Flush breaks the page itself.
    if (!failed_)
        Flush();
}

void TTextReport::NewPage()
{
    if (failed_)
        return;
    pageLine_ = 0;
    pageBody_ = 0;
}

bool TTextReport::IsEmpty() const { return writtenCount_ == 0; }
