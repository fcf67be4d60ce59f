#pragma once
// The widget-side seams every window library shares: the one road by which a modal widget
// dialog is shown (tests fill in and close a real dialog without a modal loop), and the
// printer the program prints on (the system's default printer; tests put a PDF file there).
#include <QString>
#include <functional>

class QDialog;
class QPrinter;
class QWidget;

// dlg.exec(), unless a test hook is set: then the hook inspects or fills the dialog (it may
// click its buttons) and its answer is the result.
int ExecModal(QDialog &dlg);
// An empty function removes the hook.
void SetExecModalHook(std::function<int(QDialog &)> hook);

// Sets up a printer for the program's printing; false when there is no printer to use.
using TPrinterSource = std::function<bool(QPrinter &printer)>;
// Replaces the printer source (an empty function restores the platform's printer).
void SetPrinterSource(TPrinterSource source);
// Sets up printer through the source. When the source has none, printer becomes the PDF printer
// (so previews still work) and the answer is false.
bool SetupDefaultPrinter(QPrinter &printer);
// The platform's printer: the named system printer (the default source names the CUPS default),
// or when the name is empty a PDF printer whose file the user picks when printing. Always true.
bool PlatformPrinter(QPrinter &printer, const QString &systemPrinter);
// Before printing for real: a PDF printer without an output file asks the user for one. False
// when the user declined (nothing is to be printed).
bool ChoosePrintFile(QPrinter &printer, QWidget *parent);

// The save-file question of the program (QFileDialog unless a test hook answers); an empty
// answer means the user declined.
using TSaveFileAsker = std::function<QString(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter)>;
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter);
// An empty function restores the file dialog.
void SetSaveFileAsker(TSaveFileAsker asker);
// True when there is a printer to print on; otherwise tells the user so (an error message
// with an OK button) and answers false.
bool PrinterAvailable();
