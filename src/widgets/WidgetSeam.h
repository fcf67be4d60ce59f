#pragma once
// The widget-side seams every window library shares: the one road by which a modal widget
// dialog is shown (tests fill in and close a real dialog without a modal loop), and the
// printer the program prints on (the system's default printer; tests put a PDF file there).
#include <QString>
#include <functional>

class QDialog;
class QPrinter;

// dlg.exec(), unless a test hook is set: then the hook inspects or fills the dialog (it may
// click its buttons) and its answer is the result.
int ExecModal(QDialog &dlg);
// An empty function removes the hook.
void SetExecModalHook(std::function<int(QDialog &)> hook);

// Sets up a printer for the program's printing; false when there is no printer to use.
using TPrinterSource = std::function<bool(QPrinter &printer)>;
// Replaces the printer source (an empty function restores the system's default printer).
void SetPrinterSource(TPrinterSource source);
// Sets up printer through the source; false when there is none.
bool SetupDefaultPrinter(QPrinter &printer);
// True when there is a printer to print on; otherwise tells the user so (an error message
// with an OK button) and answers false.
bool PrinterAvailable();
