#pragma once
// The report writers. Every document report of the program is written through one abstract
// writer, TReport, so the code composing a report does not care where it ends up:
//   TWordReport fills a new OOXML document (.docx) made from a template and hands it to the
//     desktop's handler when it closes;
//   TOOReport does the same as an ODF text document (.odt);
//   TQRReport writes the plain text file "report.txt" and EndReport previews it.
// One writer at a time is current (CurReport). Operations whose failure the callers must see
// throw EReportError; the others swallow their failures.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

class QImage;
class QWidget;
class TDocBody;
class TReportTable;

struct EReportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Kinds of report (MAIN.INI [View] ReportInWord).
enum : int { rkText = 0, rkWord = 1, rkWriter = 2 };

class TReport {
public:
    virtual ~TReport();

    // Starts the writer on a template; true on success.
    virtual bool Open(int kind, const QString &templateFile, QWidget *owner);
    // Ends the writer's work; the document stays with the user.
    virtual void Close();
    // Puts the insertion point at the named bookmark; range is set to the bookmark's name, or
    // emptied (and EReportError thrown) when there is none.
    virtual void GotoBookmark(const QString &name, QVariant &range) = 0;
    virtual void SetBookmarkText(const QString &name, const QString &text) = 0;
    virtual void InsertFileAtBookmark(const QString &name, const QString &fileName) = 0;
    // Pastes the clipboard (a picture, or else its text) at the insertion point.
    virtual void Paste() = 0;
    // Puts a picture at the insertion point without going through the clipboard; writers
    // without pictures throw EReportError.
    virtual void PasteImage(const QImage &image);
    virtual void AddTable(int rows, int cols, int shadeRow, QVariant &table) = 0;
    virtual void NextLine() = 0;
    virtual void SetCellWidth(int widthCm) = 0;
    virtual void NextCell() = 0;
    virtual void TypeText(const QString &text) = 0;
    // color: a colour value with red in the low byte (0x00BBGGRR); bits above 24 are ignored.
    virtual void SetCellColor(int color) = 0;
    virtual void SetBold(bool bold) = 0;
    virtual void WriteDirectionsHeader() = 0;
    virtual void MergeRowCells() = 0;
    virtual void WriteText(const QString &text) = 0;
    virtual void WriteLine(const QString &text) = 0;

    std::int32_t Kind = 0;
    // The splash "Идет создание отчета..." while a report is being written; none when none.
    QWidget *Splash = nullptr;

protected:
    void ShowBusy(QWidget *owner);
    void HideBusy();

private:
    bool busy_ = false;
};

// The office document writers share the document editing; they differ where Word and Writer
// behave differently.
class TOfficeReport : public TReport {
public:
    TOfficeReport();
    ~TOfficeReport() override;
    void Close() override;
    void GotoBookmark(const QString &name, QVariant &range) override;
    void SetBookmarkText(const QString &name, const QString &text) override;
    void InsertFileAtBookmark(const QString &name, const QString &fileName) override;
    void Paste() override;
    void PasteImage(const QImage &image) override;
    void AddTable(int rows, int cols, int shadeRow, QVariant &table) override;
    void SetCellWidth(int widthCm) override;
    void SetCellColor(int color) override;
    void WriteDirectionsHeader() override;
    void MergeRowCells() override;
    void WriteText(const QString &text) override;
    void WriteLine(const QString &text) override;

    // The finished document's file (after Close); empty when none was written.
    QString DocumentFile() const { return documentFile_; }
    // The table being written; none outside a table.
    const TReportTable *CurrentTable() const { return table_.get(); }

protected:
    // Opens the template as a document of the writer's format; messages as the writer gives them.
    bool OpenDocument(int kind, const QString &templateFile, QWidget *owner, const QString &ownExtension, bool splashFirst);
    virtual std::unique_ptr<TDocBody> MakeBody() const = 0;
    virtual QString StartErrorText() const = 0;
    virtual QString WorkErrorText() const = 0;
    TReportTable &Table();
    void FlushTable();
    // Leaves a table, inserts, and ends the paragraph as the writer does after a paste.
    void InsertPasted(const std::function<void()> &insert);
    void LeaveTable();
    void TypeIntoCell(const QString &text, bool append);
    void NextCellMove();

    std::unique_ptr<TDocBody> body_;
    std::unique_ptr<TReportTable> table_;
    int tableId_ = -1;
    bool bold_ = false;
    // Word: the current cell's content is selected, so typing replaces it.
    bool cellSelected_ = false;
    QString templateFile_;
    QString documentFile_;
};

class TWordReport : public TOfficeReport {
public:
    ~TWordReport() override;
    bool Open(int kind, const QString &templateFile, QWidget *owner) override;
    void NextLine() override;
    void NextCell() override;
    void TypeText(const QString &text) override;
    void SetBold(bool bold) override;

protected:
    std::unique_ptr<TDocBody> MakeBody() const override;
    QString StartErrorText() const override;
    QString WorkErrorText() const override;
};

class TOOReport : public TOfficeReport {
public:
    ~TOOReport() override;
    bool Open(int kind, const QString &templateFile, QWidget *owner) override;
    void NextLine() override;
    void NextCell() override;
    void TypeText(const QString &text) override;
    void SetBold(bool bold) override;

protected:
    std::unique_ptr<TDocBody> MakeBody() const override;
    QString StartErrorText() const override;
    QString WorkErrorText() const override;
};

class TQRReport : public TReport {
public:
    ~TQRReport() override;
    bool Open(int kind, const QString &templateFile, QWidget *owner) override;
    void Close() override;
    void GotoBookmark(const QString &name, QVariant &range) override {}
    void SetBookmarkText(const QString &name, const QString &text) override {}
    void WriteText(const QString &text) override;
    void WriteLine(const QString &text) override;
    // The text report has no tables, pictures or inserted files.
    void InsertFileAtBookmark(const QString &, const QString &) override { Unsupported(); }
    void Paste() override { Unsupported(); }
    void AddTable(int, int, int, QVariant &) override { Unsupported(); }
    void NextLine() override { Unsupported(); }
    void SetCellWidth(int) override { Unsupported(); }
    void NextCell() override { Unsupported(); }
    void TypeText(const QString &) override { Unsupported(); }
    void SetCellColor(int) override { Unsupported(); }
    void SetBold(bool) override { Unsupported(); }
    void WriteDirectionsHeader() override { Unsupported(); }
    void MergeRowCells() override { Unsupported(); }

    int FileHandle = -1;

private:
    [[noreturn]] static void Unsupported();
};

// The current writer; none until the first report.
extern TReport *CurReport;

// Starts a report of the kind MAIN.INI [View] ReportInWord selects on the template (empty:
// IniDir + "empty.dot"); falls back to the text writer when the document cannot be made.
bool BeginReport(const QString &templateFile, QWidget *mainForm);
// Starts a Word (1) or Writer (2) report on the template; false (CurReport unchanged for any
// other kind) when the template is empty or missing. No fallback.
bool OpenTemplateReport(int kind, const QString &templateFile, QWidget *owner);
// Closes the current writer and, for a text report, previews "report.txt".
void EndReport();

// The file a template setting names for a writer: a ".dot", ".dotx" or ".ott" name stands for
// the same base name with the writer's own template extension (".dotx" for Word, ".ott" for
// Writer); other names (documents) are used as they are. The name is made absolute and found
// ignoring letter case.
QString ResolveTemplateFile(const QString &templateFile, const QString &ownExtension);

// Where finished documents are written (an empty text: the user's documents folder +
// "/Keltor reports"), and how they are handed to the user (default: the desktop's handler for
// the file). Tests replace both.
extern QString ReportDocumentDir;
// The hook answers true when the document was opened; otherwise the user is told where it is.
extern std::function<bool(const QString &fileName)> OpenReportDocument;
// The desktop's handler for a file: false when the desktop has no program for its type or
// could not start one.
bool OpenWithDesktop(const QString &fileName);
