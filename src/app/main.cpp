#include "Orsel2/BalansModule.h"
#include "archive/ProgLevels.h"
#include "diagnosis/DiagModule.h"
#include "shell/EditStringDlg.h"
#include "shell/KeltorApplication.h"
#include "shell/MainForm.h"
#include "shell/MsgDlg.h"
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
    QStringList args = app.arguments();
    args.removeFirst();
    TMainFormAxs mainForm(MakeIniDir(QCoreApplication::applicationDirPath()), args);
    instance.Listen([&mainForm] { mainForm.RaiseFromOutside(); });
    mainForm.show();
    // The archive tree window opens here as an MDI child once it exists.
    return app.exec();
}
