/*
 * Routes modal dialogs, printer setup and save-file questions through three replaceable functions,
 * each kept in a function-local static and assigned by its public setter. While one is empty, the
 * Qt or platform behaviour applies. A print job goes through SetupDefaultPrinter first and then,
 * just before output, through ChoosePrintFile, which asks for a missing PDF file name. The
 * replacements and the last PDF folder live as long as the process, so a replacement stays until
 * another call sets or empties it.
 */
#include "widgets/WidgetSeam.h"

#include "core/Helpers.h"
#include "core/ResText.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

std::function<int(QDialog &)> &Hook()
{
    static std::function<int(QDialog &)> hook;
    return hook;
}

TPrinterSource &Source()
{
    static TPrinterSource source;
    return source;
}

TSaveFileAsker &Asker()
{
    static TSaveFileAsker asker;
    return asker;
}

// The folder of the last PDF file chosen, offered again next time.
QString &LastPdfFolder()
{
    static QString folder;
    return folder;
}

// With no default printer the name is empty, which sends PlatformPrinter down its PDF branch.
bool SystemDefaultPrinter(QPrinter &printer) { return PlatformPrinter(printer, QPrinterInfo::defaultPrinter().printerName()); }

}  // namespace

int ExecModal(QDialog &dlg)
{
    if (Hook())
        return Hook()(dlg);
    return dlg.exec();
}

void SetExecModalHook(std::function<int(QDialog &)> hook) { Hook() = std::move(hook); }

void SetPrinterSource(TPrinterSource source) { Source() = std::move(source); }

bool SetupDefaultPrinter(QPrinter &printer)
{
    if (!Source())
        return SystemDefaultPrinter(printer);
    if (Source()(printer))
        return true;
    PlatformPrinter(printer, QString());
    return false;
}

bool PlatformPrinter(QPrinter &printer, const QString &systemPrinter)
{
    if (!systemPrinter.isEmpty()) {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(systemPrinter);
        return true;
    }
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    return true;
}

bool ChoosePrintFile(QPrinter &printer, QWidget *parent)
{
    if (printer.outputFormat() != QPrinter::PdfFormat || !printer.outputFileName().isEmpty())
        return true;
    QString folder = LastPdfFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString base = printer.docName().isEmpty() ? QStringLiteral("Keltor") : printer.docName();
    QString file = AskSaveFileName(parent, LoadResText(8202), QDir(folder).filePath(base + QStringLiteral(".pdf")), LoadResText(8203));
    if (file.isEmpty())
        return false;
    // A name without any suffix gets one: "run" becomes "run.pdf", while "run.v2" counts as having
    // the suffix "v2" and stays.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".pdf");
    // Reached only after an accepted answer, so declining leaves the remembered folder as it was.
    LastPdfFolder() = QFileInfo(file).absolutePath();
    printer.setOutputFileName(file);
    return true;
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter)
{
    if (Asker())
        return Asker()(parent, caption, proposed, filter);
    return QFileDialog::getSaveFileName(parent, caption, proposed, filter);
}

void SetSaveFileAsker(TSaveFileAsker asker) { Asker() = std::move(asker); }

bool PrinterAvailable()
{
    bool available = true;
    // Without a source the answer is true unasked, since PlatformPrinter always returns true. A
    // source is run in full, on a throwaway printer.
    if (Source()) {
        QPrinter probe;
        available = Source()(probe);
    }
    if (available)
        return true;
    ShowMsgDlg(LoadResText(8201), mtError, mbOK, 0);
    return false;
}
