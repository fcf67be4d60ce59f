/*
 * Answers a dialog request from two function-local statics, a script and a table of handlers by
 * name. RunDialog tries the script first, then the table, and otherwise reports a cancel. Both are
 * built at first use, so registration does not depend on the order of static initialisation.
 */
#include "platform/DialogSeam.h"

#include <QHash>

namespace {
QHash<QString, TDialogHandler> &Registry()
{
    static QHash<QString, TDialogHandler> r;
    return r;
}
TDialogHandler &Script()
{
    static TDialogHandler s;
    return s;
}
}  // namespace

void RegisterDialog(const QString &name, TDialogHandler handler)
{
    if (handler)
        Registry()[name] = std::move(handler);
    else
        Registry().remove(name);
}

void UnregisterDialog(const QString &name) { Registry().remove(name); }

void ResetDialogSeam()
{
    Registry().clear();
    Script() = nullptr;
}

void SetDialogScript(TDialogHandler script) { Script() = std::move(script); }

int RunDialog(TDialogRequest &request)
{
    if (Script()) {
        const int r = Script()(request);
        // Zero counts as an answer; a negative result passes on the same request, including field
        // changes the script made.
        if (r >= 0)
            return r;
    }
    auto it = Registry().find(request.Name);
    if (it == Registry().end() || !*it) {
        // No window for this request: it is answered Cancel, with a trace in the program log.
        qWarning("dialog \"%s\" was asked for but nobody registered it", qUtf8Printable(request.Name));
        return mrCancel;
    }
    return (*it)(request);
}

bool DialogRegistered(const QString &name)
{
    auto it = Registry().find(name);
    return it != Registry().end() && bool(*it);
}
