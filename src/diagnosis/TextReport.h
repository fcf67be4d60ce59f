#pragma once
// The paged plain-text report writer behind diagnos.txt and trend.txt. The caller adds the lines of
// one section and flushes them as a block; a block that no longer fits on the page (58 lines) fills
// the page with blank lines, writes the page foot and opens a new page. The report head is written
// at the top of page 1, the page head at the top of every page. Windows-1251 text, CR LF, every
// stored text cut to 64 characters. Storage is fixed: nothing is allocated after Init.
//
// The report goes to a hidden work file beside its target, one block at a time, and replaces the
// target only in Done(), when every line is written and flushed to the disk: a full disk, a crash
// or a report given up half made leaves the old report byte for byte.
//
// The page rule is kept exactly as the report files have always been paged, with its three quirks:
// the capacity test subtracts the head lines on every page (they print on page 1 only), the filling
// lines number BufferCount - PageBody + 58, and the block that opens a page is not counted in
// PageBody until the next AddLine.
#include "core/Helpers.h"  // EInOutError: a report file that could not be created, written or closed
#include "platform/WholeFile.h"

#include <QByteArray>

#include <QString>

#include <array>
#include <stdexcept>

// A report file that could not be made, written or put in place; what() is the Russian reason
// to show the user.
struct ETextReportError : EInOutError {
    using EInOutError::EInOutError;
};

class TTextReport {
public:
    static constexpr int LineLength = 64;
    static constexpr int MaxHeadLines = 10;
    static constexpr int MaxBufferLines = 116;
    static constexpr int PageLength = 58;

    // Starts the report's work file; throws ETextReportError when it cannot be made.
    static TTextReport *Init(const QString &fileName);
    virtual ~TTextReport();

    // Flushes what is buffered and puts the report in its target's place; a failed write, flush or
    // rename throws ETextReportError with the reason, and the target keeps its old bytes.
    virtual void Done();
    virtual void AddHeadLine(const QString &text);      // an eleventh is ignored
    virtual void AddPageHeadLine(const QString &text);  // an eleventh is ignored
    // Throws std::out_of_range for a 117th line before a flush.
    virtual void AddLine(const QString &text);
    virtual void SetPageFoot(const QString &text);
    virtual void SetSubtitle(const QString &text);
    virtual void Flush();
    virtual void FlushPage();
    virtual void NewPage();
    virtual bool IsEmpty() const;

    int PageNo() const { return pageNo_; }
    int PageBody() const { return pageBody_; }

private:
    TTextReport() = default;
    void WriteLine(const QString &text);
    void WriteBlank();
    int Capacity() const { return PageLength - headCount_ - pageHeadCount_; }

    // Bytes of the lines of the current flush, written as one piece at its end.
    static constexpr int BlockBytes = (PageLength + 2 + 2 * MaxHeadLines + MaxBufferLines) * (LineLength + 2);
    void WriteBlock();

    TWholeFileStream file_;
    QByteArray block_;
    std::array<QString, MaxHeadLines> headLines_;
    std::array<QString, MaxHeadLines> pageHeadLines_;
    std::array<QString, MaxBufferLines> bufferLines_;
    QString pageFoot_;
    QString subtitle_;
    int headCount_ = 0;
    int pageHeadCount_ = 0;
    int bufferCount_ = 0;
    int writtenCount_ = 0;
    int pageLine_ = 0;
    int pageBody_ = 0;
    int pageNo_ = 0;
    bool failed_ = true;
};
