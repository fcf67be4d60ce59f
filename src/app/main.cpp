#include "Orsel2/BalansModule.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/DiagModule.h"
#include "shell/ArchiveDialogs.h"
#include "shell/EditStringDlg.h"
#include "shell/KeltorApplication.h"
#include "shell/MainForm.h"
#include "shell/MsgDlg.h"
#include "shell/SelAnythingForm.h"
#include "shell/SingleInstance.h"
#include "shell/core/Settings.h"

int main(int argc, char **argv)
{
    TKeltorApplication app(argc, argv);

    // Modules register as programs of the archive before any window exists.
    InitDiagModule();
    InitBalansModule();
    InstallArchiveRootFactory();

    TSingleInstance instance(TSingleInstance::DefaultKey());
    if (instance.RaiseRunningInstance())
        return 0;

    ApplyProcessSettings();
    RegisterShellMsgDlg();
    RegisterShellDialogs();
    RegisterArchiveDialogs();
    QStringList args = app.arguments();
    args.removeFirst();
    TMainFormAxs mainForm(MakeIniDir(QCoreApplication::applicationDirPath()), args);
    TSelAnythingForm *tree = CreateSelAnythingForm(&mainForm);
    // A level's default action (Enter, double-click) views it as the tree's view button does.
    ArchiveEntries.ViewLevel = [tree](TDBLevel *level) {
        if (tree->SelectLevel(level))
            tree->SpeedButtonViewClick();
    };
    ZamerHintText = [](TDBLevel *level) {
        auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
        return zamer ? zamer->HintText() : QString();
    };
    instance.Listen([&mainForm] { mainForm.RaiseFromOutside(); });
    mainForm.show();
    return app.exec();
}
