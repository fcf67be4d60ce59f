#pragma once
// The one road by which code without widgets asks the user something. A request names the
// dialog and carries its fields in and out; the GUI registers the real dialog for each name
// at start-up, and tests script the answers, so no test ever waits on a modal window.
#include <QString>
#include <QVariantMap>
#include <functional>

struct TDialogRequest {
    QString Name;        // which dialog: "MsgDlg", "EditString", ...
    QVariantMap Fields;  // inputs on the way in, the user's answers on the way out
};

// Returns the modal result: for "MsgDlg" the button result, otherwise 1 for OK, 2 for Cancel.
using TDialogHandler = std::function<int(TDialogRequest &)>;

// The real dialog for a name (installed by the GUI); an empty function unregisters it.
void RegisterDialog(const QString &name, TDialogHandler handler);
// Removes the real dialog for a name; requests for it are then answered Cancel.
void UnregisterDialog(const QString &name);
// Removes every registered dialog and the test script (tests start each case from it).
void ResetDialogSeam();
// A test script that answers every request before the real dialogs see it; an empty
// function removes it. A script that returns -1 lets the request through.
void SetDialogScript(TDialogHandler script);
// True when a real dialog is registered for the name (commands that need one are offered only then).
bool DialogRegistered(const QString &name);
// Runs the request: the script, else the registered dialog, else 2 (Cancel) without showing anything.
int RunDialog(TDialogRequest &request);

// Modal results of the message dialog and of every dialog.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10 };
