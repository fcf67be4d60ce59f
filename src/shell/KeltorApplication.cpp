#include "shell/KeltorApplication.h"

#include <QLocale>

TKeltorApplication::TKeltorApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TKeltorApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        return false;
    }
}

void ApplyProcessSettings()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication::setApplicationName(QStringLiteral("Keltor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Keltor"));
    qApp->setProperty("HelpFile", QStringLiteral("keltor.chm"));
    qApp->setProperty("HintPause", 60000);
}
