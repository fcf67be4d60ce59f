/*
 * Collects report lines in memory, lays them out in pages and sends each flushed block to the file
 * as one piece. Added lines wait in bufferLines_ until Flush decides on a page break, prints the
 * heads if a page opens, and gathers the encoded text in block_ for WriteBlock. pageLine_ at 0
 * tells Flush that a new page is due. failed_ is true until Init has opened the file and again
 * once Done starts its commit; the adding, flushing and paging calls then do nothing.
 */
#include "diagnosis/TextReport.h"

#include "platform/TextCodec.h"

#include <memory>

namespace {
QString Cut(const QString &text) { return text.left(TTextReport::LineLength); }
}  // namespace

TTextReport *TTextReport::Init(const QString &fileName)
{
    // The unique_ptr frees the report if opening throws; after release() the caller owns it.
    std::unique_ptr<TTextReport> report(new TTextReport);
    QString reason;
    if (!report->file_.Open(fileName, &reason))
        throw ETextReportError(("Не удалось создать файл " + fileName + ": " + reason).toStdString());
    report->block_.reserve(BlockBytes);
    report->failed_ = false;
    return report.release();
}

// Without Done() the work file goes and the old report stays.
TTextReport::~TTextReport() = default;

void TTextReport::WriteLine(const QString &text)
{
    block_ += StringToAnsi(text);
    block_ += "\r\n";
}

void TTextReport::WriteBlock()
{
    // A failed write is kept by the stream and reported by Done().
    if (!block_.isEmpty())
        file_.Write(block_);
    // After reserve(), resize(0) keeps the allocated memory for the next flush.
    block_.resize(0);
}

void TTextReport::WriteBlank() { WriteLine(QStringLiteral(" ")); }

void TTextReport::Done()
{
    if (failed_)
        return;
    Flush();
    failed_ = true;  // whatever comes of it, the report is finished
    QString reason;
    if (!file_.Commit(&reason))
        throw ETextReportError(("Ошибка записи файла отчёта: " + reason).toStdString());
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
    // Counted on adding, not on writing, so the page test in Flush already includes the waiting
    // block.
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
    if (failed_)
        return;
    if (pageBody_ > Capacity()) {
        // With no heads, 50 lines flushed and 12 waiting, pageBody_ is 62: 12 - 62 + 58 = 8 blank
        // lines fill the page up to 58 before the foot.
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
    WriteBlock();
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
    // Writes nothing itself: the next Flush prints the page head, and lines still buffered land on
    // the new page.
    pageLine_ = 0;
    pageBody_ = 0;
}

bool TTextReport::IsEmpty() const { return writtenCount_ == 0; }
