/*
 * Offers the rule engine as plain functions over one shared context. InitRule builds the signal
 * manager, then the interpreter on top of it, then a window if the application has widgets;
 * DoneRule takes them down in reverse. Between the two, the other functions work on that context
 * and do nothing, or return 0, when no interpreter exists. DoneRule belongs between two InitRule
 * calls, since the old interpreter was given a pointer to the old signal manager.
 */
#include "rules/Interpreter.h"
#include "rules/Pump.h"
#include "rules/RuleWindow.h"

#include <QApplication>
#include "rules/Verdix.h"

#include <QFile>

namespace {

// The one rule context of the library.
struct TRuleContext {
    // Declared in order of dependence: members are destroyed in reverse, so each goes before what
    // it points to.
    std::unique_ptr<TSignalManager> signalManager;
    std::unique_ptr<TInterpreter> interpreter;
    std::unique_ptr<TRuleWindow> window;  // only under a widget application
    QString ruleFile, outFile;
};

// Created on first use, so it does not depend on the order of static initialisation.
TRuleContext &Context()
{
    static TRuleContext context;
    return context;
}

// Logs an exception under the function's name and ends it here, so callers are not told of the
// failure.
template <class F>
void Guarded(const char *what, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        RuleLog(QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    } catch (...) {
        RuleLog(QStringLiteral("%1: unknown exception").arg(QLatin1String(what)));
    }
}

}  // namespace

int InitRule(QObject *owner, TRuleHost *host, const QString &ruleFile, const QString &outFile, const QString &mtdFile,
             bool keepOutFile, double v1, double v2, double v3, int ruleNo)
{
    if (!owner)
        return -1;
    // Unless the output file is kept, it must exist and be removable: QFile::remove returns false
    // for an absent file too.
    if (!keepOutFile && !QFile::remove(outFile))
        return -2;
    TRuleContext &c = Context();
    c.ruleFile = ruleFile;
    c.outFile = outFile;
    // A failed step leaves a trace of why, besides its code.
    int code = -4;
    // The code names the step under way: -4 for the signal manager, -5 for the interpreter or
    // window. Parts already built stay until DoneRule.
    try {
        c.signalManager = std::make_unique<TSignalManager>(host, ruleNo, v1, v2, v3, c.ruleFile, mtdFile);
        code = -5;
        c.interpreter = std::make_unique<TInterpreter>(nullptr, c.signalManager.get(), c.ruleFile, c.outFile);
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            c.window = std::make_unique<TRuleWindow>(*c.interpreter);
    } catch (const std::exception &e) {
        RuleLog(QStringLiteral("InitRule %1 failed (%2): %3").arg(ruleFile).arg(code).arg(QString::fromUtf8(e.what())));
        return code;
    } catch (...) {
        RuleLog(QStringLiteral("InitRule %1 failed (%2)").arg(ruleFile).arg(code));
        return code;
    }
    return 0;
}

void DoneRule()
{
    Guarded("DoneRule", [] {
        TRuleContext &c = Context();
        c.window.reset();
        c.interpreter.reset();
        c.signalManager.reset();
    });
}

void EditRule()
{
    Guarded("EditRule", [] {
        TRuleContext &c = Context();
        if (c.window)
            c.window->Run(rmEditor);
        else if (c.interpreter)
            c.interpreter->Execute(rmEditor);
    });
}

void RunRule()
{
    Guarded("RunRule", [] {
        TRuleContext &c = Context();
        if (c.window)
            c.window->Run(rmRun);
        else if (c.interpreter)
            c.interpreter->Execute(rmRun);
    });
}

void AddVars(TVarList *list)
{
    Guarded("AddVars", [list] {
        if (TInterpreter *in = Context().interpreter.get(); in && list)
            in->CollectVars(list);
    });
}

int RuleOutputState()
{
    try {
        const TInterpreter *in = Context().interpreter.get();
        const TOutManager *out = in ? in->GetOutManager() : nullptr;
        if (!out)
            return 0;
        // A closed output gives 1 even if a write failed earlier; 2 means open now but failed at
        // some time.
        if (!out->IsOpen())
            return 1;
        return out->EverFailed() ? 2 : 0;
    } catch (...) {
        return 0;
    }
}

// Sets the flag and returns without waiting for a run to end.
void StopRule()
{
    Guarded("StopRule", [] {
        if (TInterpreter *in = Context().interpreter.get())
            in->Stopped = true;
    });
}
