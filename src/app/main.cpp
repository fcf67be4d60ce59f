#include "shell/KeltorApplication.h"
#include "shell/MainForm.h"
#include "shell/SelAnythingForm.h"
#include "shell/SingleInstance.h"
#include "shell/core/Settings.h"

int main(int argc, char **argv)
{
    TKeltorApplication app(argc, argv);

    TSingleInstance instance(TSingleInstance::DefaultKey());
    if (instance.RaiseRunningInstance())
        return 0;

    ApplyProcessSettings();
    QStringList args = app.arguments();
    args.removeFirst();
    TMainFormAxs mainForm(MakeIniDir(QCoreApplication::applicationDirPath()), args);
    CreateSelAnythingForm(&mainForm);
    instance.Listen([&mainForm] { mainForm.RaiseFromOutside(); });
    mainForm.show();
    return app.exec();
}
