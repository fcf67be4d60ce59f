#pragma once
#include <QApplication>

// The application object. An exception that reaches the event loop ends only the handler that
// raised it: it is dropped without a message, and the program goes on.
class TKeltorApplication : public QApplication {
public:
    TKeltorApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Process-wide settings made before any window exists: Russian locale for comparisons, case
// conversion and numbers, Qt's own Russian texts, the application title and version and the
// help file name.
void ApplyProcessSettings();

// The program's name and its version as the build gives them ("major.minor.patch.build").
QString BuildProgramName();
QString BuildFileVersion();

// Installs Qt's own Russian translations (standard buttons, file and print dialogs, the MDI
// window menu) from Qt's translations folder. False, with a line in the log, when they are
// not installed; the texts then stay English.
bool InstallQtTranslations();
