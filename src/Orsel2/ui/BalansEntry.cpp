/*
 * Connects the archive tree's balancing commands to their windows. A command builds the global
 * model and controller for its level, runs one numbered mode and frees both again, so the windows
 * of a mode share one BalansData and see each other's changes. What the tree gets back is the
 * model's TreeChanged flag, read before the model is deleted. The controller's methods use
 * BalansData unchecked and therefore need an open context. InstallBalansWindows has to run before
 * the tree can reach these entries.
 */
#include "Orsel2/ui/BalansEntry.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/ui/ListPtlDlg.h"
#include "Orsel2/ui/ListRstDlg.h"
#include "Orsel2/ui/BalansReportDlg.h"
#include "Orsel2/ui/GetKoeffDlg.h"
#include "Orsel2/ui/NewPtlDlg.h"
#include "Orsel2/ui/OrselMainDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QWidget>
#include <spdlog/logger.h>

TInspecktor *Inspecktor = nullptr;
TBalansReports BalansReports;

namespace {

// Null without a model or a machine, and also when the owner form is not a widget, since
// qobject_cast then yields null; the dialogs are then built without a parent.
QWidget *MachineOwner()
{
    if (!BalansData || !BalansData->Machine)
        return nullptr;
    return qobject_cast<QWidget *>(BalansData->Machine->GetOwnerForm());
}

// An exception is logged and goes no further, so the context is freed on this path too and the
// result stays false.
bool RunEntry(TDBLevel *level, int mode)
{
    bool changed = false;
    try {
        CreateBalansObjects(level);
        changed = RunBalansMode(mode) != 0;
    } catch (...) {
        LogCaught("balancing entry");
    }
    FreeBalansObjects();
    return changed;
}

}  // namespace

void CreateBalansObjects(TDBLevel *level)
{
    if (!BalansData)
        BalansData = new TBalansData(level);
    if (!Inspecktor)
        Inspecktor = new TInspecktor;
}

void FreeBalansObjects()
{
    // Resetting both pointers matters as much as deleting: RunBalansMode tests them, and
    // CreateBalansObjects would keep a stale one instead of building a new object.
    delete BalansData;
    BalansData = nullptr;
    delete Inspecktor;
    Inspecktor = nullptr;
}

std::uint8_t RunBalansMode(int mode)
{
    if (!BalansData || !Inspecktor)
        return 0;
    switch (mode) {
    case 1:
    case 2: {
        // Without a protocol the context starts from the machine unit's protocol list.
        if (BalansData->ProtokolFile.isEmpty() && Inspecktor->SelectProtokol(MachineOwner()) != 1)
            return 0;
        TOrselMainDlg dlg(*BalansData, MachineOwner());
        ExecModal(dlg);
        break;
    }
    case 3: {
        TOrselMainDlg dlg(*BalansData, MachineOwner());
        // The page is prepared before ExecModal, which returns only once the window has closed.
        dlg.ViewRaschet(BalansData->Raschet);
        ExecModal(dlg);
        break;
    }
    case 4: Inspecktor->ViewProtokol(MachineOwner(), BalansData->MachineDir, BalansData->ProtokolFile); break;
    case 5: Inspecktor->NewProtokol(MachineOwner(), BalansData->MachineDir); break;
    default: ProgramLog().warn("balancing: mode {} is not available", mode); break;
    }
    return BalansData->TreeChanged;
}

int TInspecktor::SelectProtokol(QWidget *owner)
{
    TListPtlDlg list(*BalansData, owner);
    return list.Run();
}

// Only the folder is put back afterwards. The file name and the rotor block are emptied for the
// new protocol and stay as the dialog leaves them.
int TInspecktor::NewProtokol(QWidget *owner, const QString &dir)
{
    TBalansData &m = *BalansData;
    const QString savedDir = m.MachineDir;
    if (!dir.isEmpty())
        m.MachineDir = dir;
    m.ProtokolFile.clear();
    m.Rotors = TRotorBlock{};
    TNewPtlDlg dlg(m, owner);
    const int result = ExecModal(dlg);
    m.MachineDir = savedDir;
    return result;
}

void TInspecktor::ViewProtokol(QWidget *owner, const QString &dir, const QString &name)
{
    TBalansData &m = *BalansData;
    // These must be copies made first: mode 4 passes the model's own folder and file name by
    // reference, so the assignments below change dir and name as well.
    const QString savedFile = m.ProtokolFile, savedDir = m.MachineDir;
    if (!dir.isEmpty())
        m.MachineDir = dir;
    m.ProtokolFile = name.left(12);
    if (m.ReadProtokol() == 0) {
        TNewPtlDlg dlg(m, owner);
        dlg.SetViewMode();
        ExecModal(dlg);
    } else {
        ShowMsgDlg(QString::fromUtf8("Не могу прочитать протокол балансировки %1: %2").arg(name, m.LastError), mtError, mbOK);
    }
    // Reading the viewed protocol went into the shared model, so restoring the names is not
    // enough: the former protocol is read again, and the header is cleared when there was none or
    // it cannot be read.
    m.MachineDir = savedDir;
    m.ProtokolFile = savedFile;
    if (savedFile.isEmpty() || m.ReadProtokol() != 0)
        m.ClearHeader();
}

bool TInspecktor::ChooseRaschet(QWidget *owner, TBalansRaschet &r)
{
    TListRstDlg list(*BalansData, owner);
    if (list.Run() != 1)
        return false;
    const QString file = list.ChosenFile();
    QString reason;
    if (ReadRaschetFile(BalansData->MachinePath(file), r, &reason) != rrOk) {
        ProgramLog().warn("balancing: calculation {} not read: {}", file.toStdString(), reason.toStdString());
        // A failed read may leave r partly filled, so its blocks are released before the caller
        // gets false.
        r.FreeBlocks();
        ShowMsgDlg(QString::fromUtf8("Не могу считать файл ") + file + QString::fromUtf8(" !"), mtError, mbOK);
        return false;
    }
    return true;
}

int TInspecktor::EditKoeff(QWidget *owner)
{
    TGetKoeffDlg dlg(*BalansData, owner);
    return ExecModal(dlg);
}

void TInspecktor::ShowRaschetReport(QWidget *owner, const TBalansRaschet &r)
{
    const TBalansRaschet copy = r;
    // Without a final run the standard kind 3 is taken unasked. With one, a missing chooser counts
    // as 0, which ends the call silently below, like any answer other than 1, 3 or 4.
    int choice = 3;
    if (copy.FinalRunFlag == 1)
        choice = BalansReports.ChooseReport ? BalansReports.ChooseReport(owner) : 0;
    if (choice == 4 && copy.Scheme != 0) {
        ShowMsgDlg(QString::fromUtf8("Не могу вывести отчет по данному протоколу балансировки"), mtInformation, mbOK);
        return;
    }
    if (choice != 1 && choice != 3 && choice != 4)
        return;
    if (!BalansReports.PrintReport) {
        ProgramLog().warn("balancing: no report window for kind {}", choice);
        return;
    }
    BalansReports.PrintReport(owner, copy, choice);
}

bool NewBalansProtokol(TDBLevel *level) { return RunEntry(level, 5); }

bool RunBalansExpert(TDBLevel *level) { return RunEntry(level, 1); }

bool OpenBalansProtokol(TDBLevel *level) { return RunEntry(level, 2); }

bool ViewBalansProtokol(TDBLevel *level) { return RunEntry(level, 4); }

// Repeats the frame of RunEntry because the load result has to be tested between building the
// context and running the mode.
bool ViewBalansRaschet(TDBLevel *level)
{
    bool changed = false;
    try {
        CreateBalansObjects(level);
        if (GetRaschetLoadFailed() != 0)
            ShowMsgDlg(LoadResText(8901), mtInformation, mbOK);
        else
            changed = RunBalansMode(3) != 0;
    } catch (...) {
        LogCaught("balancing entry");
    }
    FreeBalansObjects();
    return changed;
}

void InstallBalansWindows()
{
    InstallBalansLevels();
    ArchiveEntries.NewBalansProtokol = NewBalansProtokol;
    BalansEntries.ViewProtokol = ViewBalansProtokol;
    ArchiveEntries.RunBalansExpert = RunBalansExpert;
    BalansEntries.OpenProtokol = OpenBalansProtokol;
    BalansEntries.ViewRaschet = ViewBalansRaschet;
    InstallBalansReports();
}
