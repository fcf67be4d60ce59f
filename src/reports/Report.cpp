/*
 * Produces the program's reports through one current object, CurReport, which writes either a word
 * processor document or a plain text file. BeginReport or OpenTemplateReport replaces and opens
 * it, the caller then writes text, tables and pictures through it, and EndReport closes it. The
 * office reports hold an open table as a model with a cursor and render it into the document body
 * when the cursor leaves it or something is to be written outside it; closing saves the body under
 * a new name and hands it to the desktop. The text report goes straight into report.txt, which
 * EndReport previews.
 */
#include "reports/Report.h"

#include "core/Log.h"
#include "platform/PathNoCase.h"
#include "platform/TextCodec.h"
#include "reports/DiagReportForm.h"
#include "reports/DocBody.h"
#include "reports/ReportTable.h"
#include "reports/ReportTemplates.h"
#include "widgets/WidgetSeam.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QVBoxLayout>

#include <spdlog/logger.h>

#include <fcntl.h>
#include <unistd.h>

// Owned here: starting a report deletes the former one. EndReport closes the object but leaves it
// in place, so the pointer still reaches it until the next start.
TReport *CurReport = nullptr;
// Empty means the default folder that DocumentFolder works out.
QString ReportDocumentDir;
// Gets the full name of the saved document; on false, Close tells the user where the file lies
// instead.
std::function<bool(const QString &)> OpenReportDocument = [](const QString &fileName) { return OpenWithDesktop(fileName); };

bool OpenWithDesktop(const QString &fileName)
{
    // The desktop's opener starts and answers at once, whether or not a program takes the
    // file: ask the desktop's table first whether one is there for the document's type.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    // Without xdg-mime the question is skipped and the answer of openUrl alone counts.
    if (!xdgMime.isEmpty()) {
        const QString type = QMimeDatabase().mimeTypeForFile(fileName).name();
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
        // After five seconds without an answer the query is killed and given one more second to
        // end, so that QProcess is not destroyed with its process still running. The document then
        // counts as not opened.
        if (!query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished(1000);
            ProgramLog().warn("xdg-mime did not answer for {}", type.toStdString());
            return false;
        }
        // An empty answer means no default program, even when the exit code is 0.
        if (query.exitCode() != 0 || query.readAllStandardOutput().trimmed().isEmpty()) {
            ProgramLog().info("No program of the desktop opens {} ({})", fileName.toStdString(), type.toStdString());
            return false;
        }
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

namespace {

const char *const kSplashText = "Идет создание отчета. Пожалуйста, подождите...";
// Longest text WriteText passes on and longest bookmark name looked up, in characters; the rest is
// cut off. TypeText does not apply it.
constexpr int kMaxLine = 255;

QString FullPath(const QString &name) { return QFileInfo(FromStoredPath(name)).absoluteFilePath(); }

// The technical reason is added, on a line of its own, in calibration mode; otherwise the user
// sees the plain message.
QString WithErrorText(const QString &message, const QString &error)
{
    return CalibrationMode && !error.isEmpty() ? message + u'\n' + error : message;
}

void ShowTemplateMissing(const QString &path)
{
    ShowMsgDlg(QStringLiteral("Файл шаблона ") + path + QStringLiteral(" не существует !") + u'\n' +
                   QStringLiteral("Выберите файл в меню Файл->Формат отчетов"),
               mtError, mbOK, 0);
}

QString DocumentFolder()
{
    // The folder is just named here; TOfficeReport::Close creates it. Without a Documents location
    // the home folder takes its place.
    if (!ReportDocumentDir.isEmpty())
        return ReportDocumentDir;
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    return docs + QStringLiteral("/Keltor reports");
}

// A new file name in the folder: base, date and time, and a number when that is taken.
QString NewDocumentName(const QString &folder, const QString &base, const QString &extension)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    QString name = QStringLiteral("%1/%2 %3%4").arg(folder, base, stamp, extension);
    // Two reports saved within one second would share a name: the second gets " (2)", the next "
    // (3)", until a free one is found.
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = QStringLiteral("%1/%2 %3 (%4)%5").arg(folder, base, stamp).arg(n).arg(extension);
    return name;
}

// The diagnosis text files the reports insert are Windows-1251 text.
QString ReadTextFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EReportError("cannot read " + fileName.toStdString());
    QString text = AnsiToString(f.readAll());
    // The pairs go before the lone carriage return: "a\n\rb" becomes "a\nb", whereas replacing the
    // lone character first would give "a\n\nb" with an empty line between.
    text.replace(QStringLiteral("\n\r"), QStringLiteral("\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Line ends at the close of the file would turn into empty paragraphs after the inserted text.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- TReport

TReport::~TReport() { HideBusy(); }

// The common part of opening, which cannot fail. Derived classes call it first because their later
// steps branch on Kind.
bool TReport::Open(int kind, const QString &, QWidget *)
{
    Kind = kind;
    Splash = nullptr;
    return true;
}

void TReport::Close() { HideBusy(); }

void TReport::PasteImage(const QImage &) { throw EReportError("this report takes no pictures"); }

void TReport::ShowBusy(QWidget *owner)
{
    // Override cursors stack in Qt, so a second call must not push another: HideBusy restores
    // exactly one.
    if (busy_)
        return;
    busy_ = true;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
    auto *splash = new QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    splash->setObjectName(QStringLiteral("ReportSplash"));
    // The splash must not take the focus from the window the user works in.
    splash->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(splash);
    auto *label = new QLabel(QString::fromUtf8(kSplashText), splash);
    label->setMargin(16);
    layout->addWidget(label);
    splash->setStyleSheet(QStringLiteral("QWidget#ReportSplash { border: 1px solid #000080; background: #ffffe0; }"));
    // The size has to be final before the splash is centred, since the move subtracts half of it
    // from the owner's centre.
    splash->adjustSize();
    if (owner)
        splash->move(owner->mapToGlobal(owner->rect().center()) - splash->rect().center());
    splash->show();
    Splash = splash;
}

void TReport::HideBusy()
{
    // Does nothing unless ShowBusy ran before, so Close, the error paths and the destructor can
    // each call it.
    if (!busy_)
        return;
    busy_ = false;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    delete Splash;
    Splash = nullptr;
}

// ---------------------------------------------------------------- templates

QString ResolveTemplateFile(const QString &templateFile, const QString &ownExtension)
{
    if (templateFile.isEmpty())
        return QString();
    QString path = FullPath(templateFile);
    // One setting serves both writers: a template name stands for the writer's own format.
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The dot goes together with the suffix: "/t/act.dot" has 10 characters, 10 - 3 - 1 leaves
    // "/t/act", and with ".ott" it becomes "/t/act.ott". A name with another suffix keeps it.
    if (suffix == QLatin1String("dot") || suffix == QLatin1String("dotx") || suffix == QLatin1String("ott"))
        path = path.left(path.size() - suffix.size() - 1) + ownExtension;
    return FindPathNoCase(path);
}

// ---------------------------------------------------------------- TOfficeReport

TOfficeReport::TOfficeReport() = default;
TOfficeReport::~TOfficeReport() = default;

// Shared opening of both office reports. On success body_ holds the loaded document and
// templateFile_ its template, empty for a blank document. On failure the user has been told, the
// splash is gone and body_ holds nothing from this call's load, so the caller can turn to another
// report.
bool TOfficeReport::OpenDocument(int kind, const QString &templateFile, QWidget *owner, const QString &ownExtension, bool splashFirst)
{
    TReport::Open(kind, templateFile, owner);
    documentFile_.clear();
    // The splash is up before the template is looked for, and events are pumped so it can be drawn
    // before loading keeps the thread busy.
    if (splashFirst) {
        ShowBusy(owner);
        PumpEvents();
    }
    QString file;
    if (!templateFile.isEmpty()) {
        file = ResolveTemplateFile(templateFile, ownExtension);
        if (!QFileInfo(file).isFile()) {
            // The splash stays on top of other windows, so it goes away before a message box
            // opens.
            HideBusy();
            ShowTemplateMissing(file);
            return false;
        }
    }
    if (!splashFirst)
        ShowBusy(owner);
    body_ = MakeBody();
    QString error;
    bool loaded = false;
    if (file.isEmpty()) {
        // No template: a blank document of the format.
        QTemporaryDir tmp;
        // The blank file lives in a temporary folder that is removed at the end of this block, so
        // Load has to take in what it needs before that.
        const QString blank = tmp.filePath(QStringLiteral("blank") + ownExtension);
        loaded = WriteBlankTemplate(blank, ownExtension, error) && body_->Load(blank, error);
    } else {
        loaded = body_->Load(file, error);
    }
    if (!loaded) {
        body_.reset();
        HideBusy();
        // Writer's two texts are the same, so it shows that text, with the reason in calibration
        // mode. Word's differ, so it shows the work text alone.
        ShowMsgDlg(WorkErrorText() == StartErrorText() ? WithErrorText(StartErrorText(), error) : WorkErrorText(), mtError, mbOK | mbHelp, 0);
        return false;
    }
    templateFile_ = file;
    return true;
}

// Saves and opens the document, then drops it. With body_ gone, a second Close saves nothing.
void TOfficeReport::Close()
{
    if (body_) {
        // Cells typed since the last flush exist just in the model; without this they would be
        // lacking in the saved file.
        FlushTable();
        const QString folder = DocumentFolder();
        QString base = QFileInfo(templateFile_).completeBaseName();
        // A document made from the "empty" template or from none is named "report"; otherwise it
        // takes the template's name without its last suffix.
        if (base.isEmpty() || base.compare(QLatin1String("empty"), Qt::CaseInsensitive) == 0)
            base = QStringLiteral("report");
        QString error;
        const QString name = NewDocumentName(folder, base, body_->Extension());
        if (QDir().mkpath(folder) && body_->Save(name, error)) {
            // Set after the save succeeded, so a name found here belongs to a written file.
            documentFile_ = name;
            HideBusy();
            const bool opened = HookInstalled(OpenReportDocument, "OpenReportDocument") && OpenReportDocument(name);
            if (!opened)
                ShowMsgDlg(FormatResText(9010, {QDir::toNativeSeparators(name)}), mtInformation, mbOK, 0);
        } else {
            HideBusy();
            ShowMsgDlg(WithErrorText(QStringLiteral("Ошибка при создании отчета!"), error), mtError, mbOK | mbHelp, 0);
        }
        body_.reset();
    }
    table_.reset();
    tableId_ = -1;
    TReport::Close();
}

// Throws instead of handing out a null table, so cell operations outside a table end in the
// caller's error handling.
TReportTable &TOfficeReport::Table()
{
    if (!table_)
        throw EReportError("no table");
    return *table_;
}

// Renders the table as it is now and keeps it open, so one table may be rendered many times. An id
// of -1 means the body does not hold the table yet, and nothing is rendered.
void TOfficeReport::FlushTable()
{
    if (body_ && table_ && tableId_ >= 0)
        body_->RenderTable(tableId_, *table_);
}

// The last rendering of the table. Once table_ is empty, Word's text goes into the body again
// instead of a cell.
void TOfficeReport::LeaveTable()
{
    FlushTable();
    table_.reset();
    tableId_ = -1;
    cellSelected_ = false;
}

// Appending extends the last paragraph of the cell, which must have at least one; otherwise the
// whole content is replaced. Bold belongs to the cell, not to a run of text: a bold piece appended
// to "Q" makes the "Q" bold too, and a plain piece does not take the bold away.
void TOfficeReport::TypeIntoCell(const QString &text, bool append)
{
    TReportCell &cell = Table().Current();
    if (append) {
        cell.Paragraphs.last() += text;
        cell.Bold = cell.Bold || bold_;
    } else {
        cell.Paragraphs = QStringList{text};
        cell.Bold = bold_;
    }
}

void TOfficeReport::NextCellMove()
{
    Table().NextCell();
    // A cell just entered counts as selected: the next text written in Word replaces its content,
    // and the one after that is appended.
    cellSelected_ = true;
}

void TOfficeReport::SetBookmarkText(const QString &name, const QString &text)
{
    // A missing bookmark costs this one text: the error is logged and the report goes on.
    try {
        QVariant range;
        GotoBookmark(name, range);
        body_->InsertText(text, false);
        if (Kind == rkWord)
            Delay(10);
    } catch (...) {
        LogCaught("TOfficeReport::SetBookmarkText");
    }
}

void TOfficeReport::InsertFileAtBookmark(const QString &name, const QString &fileName)
{
    // A missing bookmark or an unreadable file is logged, and the report goes on without the
    // inserted text.
    try {
        const QString full = FullPath(fileName);
        QVariant range;
        GotoBookmark(name, range);
        body_->InsertText(ReadTextFile(full), false, true);
    } catch (...) {
        LogCaught("TOfficeReport::InsertFileAtBookmark");
    }
}

void TOfficeReport::Paste()
{
    const QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *data = cb ? cb->mimeData() : nullptr;
    // A picture wins when the clipboard holds both picture and text. With neither, InsertPasted
    // still runs, so Writer gets its paragraph break all the same.
    if (data && data->hasImage())
        PasteImage(qvariant_cast<QImage>(data->imageData()));
    else
        InsertPasted([&] {
            if (data && data->hasText())
                body_->InsertText(data->text(), false);
        });
}

void TOfficeReport::PasteImage(const QImage &image)
{
    InsertPasted([&] { body_->InsertImage(image); });
}

// Frame around each paste: the open table is rendered first, then the insertion runs. Errors,
// including a missing document, reach the caller in Word, while Writer drops them.
void TOfficeReport::InsertPasted(const std::function<void()> &insert)
{
    try {
        if (!body_)
            throw EReportError("no document");
        FlushTable();
        insert();
        // Writer ends the pasted picture's paragraph.
        if (Kind == rkWriter)
            body_->InsertParagraphBreak();
    } catch (...) {
        if (Kind == rkWord)
            throw;
    }
}

void TOfficeReport::AddTable(int rows, int cols, int shadeRow, QVariant &table)
{
    // The caller's handle is null from the start and gets the table's id at the very end, so null
    // tells that no table was made.
    table = QVariant();
    try {
        if (!body_)
            return;
        // A table still open is rendered and closed before the new one takes over the cursor.
        LeaveTable();
        table_ = std::make_unique<TReportTable>(rows, cols);
        // Word shades the row asked for (1-based); Writer always the first.
        table_->ShadeRow = Kind == rkWord ? shadeRow - 1 : 0;
        tableId_ = body_->InsertTable(*table_);
        cellSelected_ = true;
        table = tableId_;
    } catch (...) {
        LogCaught("TOfficeReport::AddTable");
    }
}

void TOfficeReport::SetCellWidth(int widthCm)
{
    if (Kind == rkWord && !table_)
        return;  // Word swallows it
    TReportTable &t = Table();
    // The width applies to the whole column the cursor stands in, not to the one cell.
    t.ColumnWidths[size_t(t.CursorCol())] = widthCm;
}

void TOfficeReport::SetCellColor(int color)
{
    // The colour comes as the views keep colours (red in the low byte); the documents write
    // it red first.
    const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    // For example 0x102030 comes in with red 0x30, green 0x20 and blue 0x10, and goes out as
    // 0x302010. Bits above the low 24 are dropped.
    Table().Current().Color = (red << 16) | (green << 8) | blue;
}

// Builds a two-level heading at the cursor: a common text in the merged cell, and under it a
// sub-row of three cells with a text each. Throws when the table has no room for the three.
void TOfficeReport::WriteDirectionsHeader()
{
    TReportTable &t = Table();
    t.Current().Paragraphs = QStringList{LoadResText(11407)};
    t.Current().Bold = bold_;
    if (!t.MergeRight(3) || !t.SplitIntoSubRow(3))
        throw EReportError("the header needs three cells");
    const int texts[] = {11408, 11409, 11410};
    for (int i = 0; i < 3; ++i) {
        // The first text is typed without a move: the loop counts on the split leaving the cursor
        // in the first of the three cells.
        if (i > 0)
            NextCellMove();
        TypeIntoCell(LoadResText(texts[i]), false);
    }
    // The last cell is no longer selected, so further Word text is appended to it instead of
    // replacing its heading.
    cellSelected_ = false;
}

// Joins the cursor's cell with the one above, does the same for the next cell, steps once more and
// ends one row below that third cell. The cursor has to be below the first row.
void TOfficeReport::MergeRowCells()
{
    TReportTable &t = Table();
    const int row = t.CursorRow(), col = t.CursorCol();
    if (row == 0)
        throw EReportError("no row above");
    const TReportCell &up = t.CellAt(row - 1, col);
    int anchorRow = row - 1, anchorCol = col;
    const TReportCell &slot = t.Cell(row - 1, col);
    // The cell above may itself belong to an earlier merge. Its slot is then covered, and the
    // merge has to grow from the anchor that holds the text; with rows 1 and 2 already joined, a
    // call from row 3 starts at row 1.
    if (slot.Covered) {
        anchorRow = slot.AnchorRow;
        anchorCol = slot.AnchorCol;
    }
    (void)up;
    t.MoveTo(anchorRow, anchorCol);
    if (!t.MergeDown())
        throw EReportError("cannot merge");
    NextCellMove();
    if (!t.MergeDown())
        throw EReportError("cannot merge");
    NextCellMove();
    // The row span is added so that the rows the cell covers are skipped. From row 2 with span 1
    // the target is row 3; a table of three rows (0 to 2) gets a fourth before the cursor moves
    // there.
    const int below = t.CursorRow() + t.Current().RowSpan;
    if (below >= t.RowCount())
        t.AppendRow();
    t.MoveTo(below, t.CursorCol());
    cellSelected_ = true;
}

// In Word an open table draws the text into its current cell. Writer puts the text into the body
// even then, keeping the table open; its cells are filled through TypeText.
void TOfficeReport::WriteText(const QString &text)
{
    if (!body_)
        throw EReportError("no document");
    const QString t = text.left(kMaxLine);
    if (Kind == rkWord && table_) {
        // Word's selection is in the table: the text goes into the cell.
        TypeIntoCell(t, !cellSelected_);
        cellSelected_ = false;
    } else {
        FlushTable();
        body_->InsertText(t, Kind == rkWord && bold_);
    }
    if (Kind == rkWord)
        Delay(10);
}

void TOfficeReport::WriteLine(const QString &text)
{
    WriteText(text);
    // In a cell the line ends with a new empty paragraph, which the next appended text fills: the
    // lines "a" and "b" leave the paragraphs "a", "b" and an empty one.
    if (Kind == rkWord && table_)
        Table().Current().Paragraphs << QString();
    else
        body_->InsertParagraphBreak();
    if (Kind == rkWord)
        Delay(10);
}

// ---------------------------------------------------------------- TWordReport

TWordReport::~TWordReport() = default;
std::unique_ptr<TDocBody> TWordReport::MakeBody() const { return MakeOoxmlBody(); }
QString TWordReport::StartErrorText() const { return QStringLiteral("Ошибка запуска MS Word !"); }
QString TWordReport::WorkErrorText() const { return QStringLiteral("Ошибка работы с MS Word!"); }

bool TWordReport::Open(int kind, const QString &templateFile, QWidget *owner)
{
    return OpenDocument(kind, templateFile, owner, QStringLiteral(".dotx"), true);
}

void TOfficeReport::GotoBookmark(const QString &name, QVariant &range)
{
    // The range stays null unless the bookmark is found; then it carries the bookmark's name.
    // Without a document or bookmark the call throws.
    range = QVariant();
    if (!body_)
        throw EReportError("no document");
    // The open table is rendered before the body's position moves to the bookmark.
    FlushTable();
    if (!body_->GotoBookmark(name.left(kMaxLine)))
        throw EReportError("no bookmark " + name.toStdString());
    range = name;
}

void TWordReport::NextLine()
{
    if (!table_)
        return;  // below the table already
    TReportTable &t = Table();
    // Steps over the rows the current cell spans: from row 1 with span 2 the target is row 3. A
    // target past the last row closes the table, and text then goes below it.
    const int below = t.CursorRow() + t.Current().RowSpan;
    if (below >= t.RowCount()) {
        LeaveTable();
        return;
    }
    t.MoveTo(below, t.CursorCol());
    // A covered slot holds no text of its own, so the cursor goes to the anchor of its merge.
    if (t.Current().Covered)
        t.MoveTo(t.Current().AnchorRow, t.Current().AnchorCol);
    cellSelected_ = false;
}

void TWordReport::NextCell() { NextCellMove(); }

// Same choice between cell and body as WriteText, but the text is neither cut nor followed by a
// delay.
void TWordReport::TypeText(const QString &text)
{
    if (table_) {
        TypeIntoCell(text, !cellSelected_);
        cellSelected_ = false;
        return;
    }
    if (!body_)
        throw EReportError("no document");
    body_->InsertText(text, bold_);
}

void TWordReport::SetBold(bool bold) { bold_ = bold; }

// ---------------------------------------------------------------- TOOReport

TOOReport::~TOOReport() = default;
std::unique_ptr<TDocBody> TOOReport::MakeBody() const { return MakeOdfBody(); }
QString TOOReport::StartErrorText() const { return QStringLiteral("Ошибка запуска OpenOffice.org/LibreOffice Writer !"); }
QString TOOReport::WorkErrorText() const { return StartErrorText(); }

// Writer's splash comes up after the template has been found, so a missing one brings just the
// message.
bool TOOReport::Open(int kind, const QString &templateFile, QWidget *owner)
{
    return OpenDocument(kind, templateFile, owner, QStringLiteral(".ott"), false);
}


// Writer closes the table here whatever row the cursor is in; moving inside it is done by
// NextCell.
void TOOReport::NextLine() { LeaveTable(); }

void TOOReport::NextCell() { NextCellMove(); }

// Replaces the cell's content on each call, and throws when no table is open.
void TOOReport::TypeText(const QString &text) { TypeIntoCell(text, false); }

void TOOReport::SetBold(bool bold)
{
    // In Writer bold applies to table cells, so a call outside a table changes nothing.
    if (table_)
        bold_ = bold;
}

// ---------------------------------------------------------------- TQRReport

TQRReport::~TQRReport()
{
    // For a report destroyed without Close, which otherwise has already set the handle to -1.
    if (FileHandle >= 0)
        ::close(FileHandle);
}

void TQRReport::Unsupported() { throw EReportError("the text report has no tables, pictures or inserted files"); }

bool TQRReport::Open(int kind, const QString &templateFile, QWidget *owner)
{
    // The file is written and previewed whether or not a printer exists: the preview prints
    // on the platform's printer, a PDF file without one.
    TReport::Open(kind, templateFile, owner);
    // EndReport builds this path again for the preview, so the current directory must stay the
    // same between the two.
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("report.txt"));
    // O_TRUNC empties the file, so the text of the former report is gone from here on.
    FileHandle = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (FileHandle < 0) {
        ShowMsgDlg(QStringLiteral("Ошибка при создании отчета!"), mtError, mbOK | mbHelp, 0);
        return false;
    }
    ShowBusy(owner);
    return true;
}

void TQRReport::Close()
{
    if (FileHandle >= 0)
        ::close(FileHandle);
    // Marks the handle as closed: a second Close or the destructor must not close a number the
    // system may have given to another file.
    FileHandle = -1;
    TReport::Close();
}

void TQRReport::WriteText(const QString &text)
{
    if (FileHandle < 0)
        throw EReportError("the report file is not open");
    // Cut before the conversion, so the limit counts characters of the text and not bytes of the
    // file.
    const QByteArray bytes = StringToAnsi(text.left(kMaxLine));
    qsizetype done = 0;
    // write may take fewer bytes than offered: of 200 with 150 taken, the next round offers the
    // remaining 50 from offset 150.
    while (done < bytes.size()) {
        const ssize_t n = ::write(FileHandle, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            throw EReportError("cannot write the report file");
        done += n;
    }
}

void TQRReport::WriteLine(const QString &text)
{
    WriteText(text);
    // Line feed, then carriage return: the order the text reports have always had.
    if (::write(FileHandle, "\n\r", 2) != 2)
        throw EReportError("cannot write the report file");
}

// ---------------------------------------------------------------- entry points

bool BeginReport(const QString &templateFile, QWidget *mainForm)
{
    bool result = false;
    try {
        // Without settings, or without the key in them, the kind is 0.
        const int kind = MainIni ? MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0) : 0;
        // The .dot name serves both office reports: opening swaps the suffix for the writer's own.
        QString templ = templateFile.isEmpty() ? IniDir + QStringLiteral("empty.dot") : templateFile;
        templ = FullPath(templ);
        delete CurReport;
        // Cleared at once, so that an exception while the next report is made does not leave a
        // pointer to the deleted one.
        CurReport = nullptr;
        // Any kind but Word or Writer is the text report, and so previewed.
        if (kind == rkWord)
            CurReport = new TWordReport;
        else if (kind == rkWriter)
            CurReport = new TOOReport;
        else
            CurReport = new TQRReport;
        result = CurReport->Open(kind == rkWord || kind == rkWriter ? kind : rkText, templ, mainForm);
        // An office report that could not be opened has told the user why; the text report takes
        // its place so that the caller still gets a report to write to.
        if (!result) {
            delete CurReport;
            CurReport = new TQRReport;
            result = CurReport->Open(rkText, templ, mainForm);
        }
    } catch (...) {
        LogCaught("BeginReport");
    }
    return result;
}

bool OpenTemplateReport(int kind, const QString &templateFile, QWidget *owner)
{
    // Just the two office kinds have templates to fill; for any other the current report is left
    // untouched.
    if (kind != rkWord && kind != rkWriter)
        return false;
    bool result = false;
    try {
        delete CurReport;
        CurReport = nullptr;
        if (kind == rkWord)
            CurReport = new TWordReport;
        else
            CurReport = new TOOReport;
        // When this or the next check returns false, CurReport holds a report that was not opened;
        // it has no body, so its Close saves nothing.
        if (templateFile.isEmpty())
            return false;
        // Checked here so that a missing template gives a quiet false, while Open would show a
        // message. No text report steps in as in BeginReport.
        const QString own = ResolveTemplateFile(templateFile, kind == rkWord ? QStringLiteral(".dotx") : QStringLiteral(".ott"));
        if (!QFileInfo(own).isFile())
            return false;
        result = CurReport->Open(kind, FullPath(templateFile), owner);
    } catch (...) {
        LogCaught("OpenTemplateReport");
    }
    return result;
}

void EndReport()
{
    try {
        if (!CurReport)
            return;
        // Closing comes first: the preview reads report.txt by name, so the writing handle has to
        // be closed by then.
        CurReport->Close();
        if (CurReport->Kind == rkText)
            PreviewTextReport(QDir::current().absoluteFilePath(QStringLiteral("report.txt")), nullptr);
    } catch (...) {
        LogCaught("EndReport");
    }
}
