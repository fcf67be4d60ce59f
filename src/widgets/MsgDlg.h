#pragma once
// The widget side of the message dialog and the one road by which every modal widget dialog
// is shown, so that tests can fill in and close a real dialog without a modal loop.
// ExecModal and SetExecModalHook live with the other widget seams.
#include "widgets/WidgetSeam.h"

#include <QString>
#include <functional>

class QDialog;
class QMessageBox;

// Installs the real "MsgDlg" handler behind ShowMsgDlg.
void RegisterShellMsgDlg();

// Shows the message box of a kind and a button set modally (through ExecModal) and returns
// the modal result of the button pressed; closing it without a button gives Cancel.
int ExecMsgDlg(const QString &message, int kind, int buttons);
