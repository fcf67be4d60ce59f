/*
 * Connects the archive's evolution command with its window: the installer stores the function in
 * the archive's entry, and the function counts the marked measurements before it builds the
 * dialog.
 */
#include "KestDiag/ui/EvolCommands.h"

#include "KestDiag/ui/EvolDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

void ShowEvolution(TDBLevel *level)
{
    auto *agregat = dynamic_cast<TAgregatDBLevel *>(level);
    if (!agregat)
        return;
    int marked = 0;
    // A marked machine counts each child, so the total is then 0 only without children.
    for (agregat->First(); !agregat->Eof(); agregat->MoveBy(1))
        if (agregat->Marked || agregat->Current()->Marked)
            ++marked;
    if (marked == 0) {
        ShowMsgDlg(LoadResText(9451), mtError, mbOK);
        return;
    }
    try {
        TEvolDlg dlg(qobject_cast<QWidget *>(agregat->GetOwnerForm()));
        dlg.Open(agregat);
        if (dlg.PointCount > 1)
            ExecModal(dlg);
    } catch (...) {
        LogCaught("ShowEvolution");
    }
}

void InstallEvolutionWindows() { ArchiveEntries.ShowEvolution = ShowEvolution; }
