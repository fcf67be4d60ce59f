#include "diagnosis/ui/DiagCommands.h"
#include "KestDiag/ui/EvolCommands.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/ui/InterfaceSetupDlg.h"
#include "IMPORT/ui/LinkImport.h"
#include "IMPORT/ui/RouteDialog.h"
#include "IMPORT/ui/SelectPriborDlg.h"
#include "IMPORT/ui/Sk1100Forms.h"
#include "IMPORT/ui/Sk2300Forms.h"
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/ui/DiagDialogs.h"
#include "Sabrel/ui/OgibDlg.h"
#include "Sabrel/ui/PodshDlg.h"
#include "NewPsp/ui/PspWindows.h"
#include "Orsel2/BalansModule.h"
#include "archive/ArchiveEntries.h"
#include "Metodik/ui/MetodikDlg.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/DiagModule.h"
#include "reports/ReportDialogs.h"
#include "widgets/WidgetSeam.h"
#include "reports/WordReportSetup.h"
#include "analysis/AnalysisWindows.h"
#include "shell/ArchiveDialogs.h"
#include "shell/EditStringDlg.h"
#include "shell/FirstStart.h"
#include "widgets/Help.h"
#include "shell/KeltorApplication.h"
#include "shell/MainForm.h"
#include "widgets/MsgDlg.h"
#include "shell/SelAnythingForm.h"
#include "shell/SingleInstance.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "signal/Preobr.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Razgon/ui/RazgonForm.h"
#include "KPD/ui/PumpForms.h"
#include "modules/shaft3d/ui/Form3D.h"
#include "modules/ui/AnimForms.h"
#include "Wavelet/ui/WavletForm.h"
#include "views/ViewHost.h"

#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

void PrintNodes(QTreeWidgetItem *item, int depth)
{
    std::printf("%s%s\n", QByteArray(2 * depth, ' ').constData(), item->text(0).trimmed().toUtf8().constData());
    for (int i = 0; i < item->childCount(); ++i)
        PrintNodes(item->child(i), depth + 1);
}

// Prints the tree and ends the program after the first frame that shows the built tree: a paint
// of the tree's view once the tree is built. The end is queued, so the frame that paint belongs
// to is finished first.
class TPrintWhenPainted : public QObject {
public:
    explicit TPrintWhenPainted(TSelAnythingForm *tree) : QObject(tree), tree_(tree) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only paints are looked at: the viewport also gets events while the tree window is being
        // destroyed, when the window is no longer a tree window.
        if (done_ || event->type() != QEvent::Paint)
            return QObject::eventFilter(watched, event);
        QTreeWidget *outline = tree_->OutlineAnything();
        if (!tree_->Dirty() && !tree_->Building() && outline->topLevelItemCount() > 0) {
            done_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, tree_, [outline] {
                for (int i = 0; i < outline->topLevelItemCount(); ++i)
                    PrintNodes(outline->topLevelItem(i), 0);
                std::fflush(stdout);
                ShuttingDown = true;
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TSelAnythingForm *tree_;
    bool done_ = false;
};

void PrintTreeWhenPainted(TSelAnythingForm *tree)
{
    tree->OutlineAnything()->viewport()->installEventFilter(new TPrintWhenPainted(tree));
}

}  // namespace

int main(int argc, char **argv)
{
    TKeltorApplication app(argc, argv);

    // Modules register as programs of the archive before any window exists.
    InitDiagModule();
    InitBalansModule();
    InstallArchiveRootFactory();
    InstallConversionEngine();
    // Run-up/coast-down records in the machine units, and their window.
    InstallRazgonWindows();
    // Balancing protocols and calculations in the machine units, and the balancing windows.
    InstallBalansWindows();
    // Pump tests in the machine units of program 1, and their windows.
    InstallPumpWindows();
    // The 3-D shaft view of a measurement.
    InstallShaft3DWindow();
    // The measurement's longitudinal and two-dimensional animations.
    InstallAnimationWindows();
    // The wavelet tool on a signal.
    InstallWavletWindows();

    // KELTOR_SELFTEST_TREE=1: start, print the archive tree once it is built and painted, and end (the smoke test
    // of the build); such a run keeps to an instance key of its own.
    const bool selfTest = qEnvironmentVariableIsSet("KELTOR_SELFTEST_TREE");
    TSingleInstance instance(TSingleInstance::DefaultKey() + (selfTest ? QStringLiteral("-selftest") : QString()));
    if (instance.RaiseRunningInstance())
        return 0;

    ApplyProcessSettings();
    RegisterShellMsgDlg();
    RegisterShellDialogs();
    RegisterArchiveFolderDialog();
    RegisterArchiveDialogs();
    RegisterReportDialogs();
    RegisterOgibDialog();
    RegisterBearingDiagDialogs();
    // The new passport dialog and the passport editor behind the archive's passport commands.
    InstallPassportWindows();
    // The method editor and the method run, through the rule library.
    InstallMetodikWindows();
    // The machine diagnosis of a measurement and its condition report.
    InstallDiagnosisWindows();
    InstallEvolutionWindows();
    // The link texts are read once, before any window exists.
    LoadLinkTexts();
    RegisterLinkDialogs();
    // Route files in the archive tree, the route builder and the collector choice.
    InstallRouteWindows();
    // The machine unit's signal import: the source selection and the layout import dialog.
    InstallImportWindows();
    // The link import of the instruments and the old analyser's import as sources of it.
    InstallLinkImport();
    InstallSk1100Exchange();
    InstallSk2300Exchange();
    InstallReportEntries();
    // The bearing catalogue lives in the program's INI folder; the program brings its own bearings
    // where there is none yet.
    TSabrelVars::SetSabrelBaseDir(QCoreApplication::applicationDirPath());
    InstallShippedCatalogue();  // a failure is in the log
    MainWindowTools.BearingCatalogue = [](QWidget *owner) {
        QString marka;
        SelectPodshMarka(marka, owner);
    };
    FindBearingFactors = [](const QString &brand, std::array<double, 4> &factors) {
        if (!FindPodshByMarka(brand))
            return false;
        TPodshRec r;
        GetFoundPodsh(r);
        factors = {r.BPFO, r.BPFI, r.BSF, r.FTF};
        return true;
    };
    MainWindowTools.ReportSetupDialog = [](QWidget *owner) {
        TFormWordReportSetup dlg(owner);
        ExecModal(dlg);
        RestoreProgramDir();
    };
    QStringList args = app.arguments();
    args.removeFirst();
    const QString iniDir = MakeIniDir(QCoreApplication::applicationDirPath());
    OpenProgramLog(iniDir);
    TMainFormAxs mainForm(iniDir, args);
    InstallAnalysisWindows(&mainForm);
    TSelAnythingForm *tree = CreateSelAnythingForm(&mainForm);
    // A level's command 0 (Enter in the tree) views it as the tree's view button does.
    ArchiveEntries.ViewLevel = [tree](TDBLevel *level) {
        if (tree->SelectLevel(level))
            tree->SpeedButtonViewClick();
    };
    ZamerHintText = [](TDBLevel *level) {
        auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
        return zamer ? zamer->HintText() : QString();
    };
    instance.Listen([&mainForm] { mainForm.RaiseFromOutside(); });
    // Showing the main window (maximised) makes the window system settle its size. Its answer is
    // taken before the first paint, so the window is painted once at that size rather than at the
    // asked-for size and then again, each time into a new back buffer.
    if (selfTest)
        PrintTreeWhenPainted(tree);
    mainForm.setUpdatesEnabled(false);
    mainForm.show();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    mainForm.setUpdatesEnabled(true);
    return app.exec();
}
