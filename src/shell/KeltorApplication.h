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
// conversion and numbers, the application title and the help file name.
void ApplyProcessSettings();
