/*
 * Holds the shared hook table and runs dialogs through it.
 */
#include "analysis/AnalysisHooks.h"

#include <QDialog>

TAnalysisHooks AnalysisHooks;

int ExecAnalysisDialog(QDialog &dlg)
{
    if (AnalysisHooks.ExecModal)
        return AnalysisHooks.ExecModal(dlg);
    return dlg.exec();
}
