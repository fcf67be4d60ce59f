#include "shell/KeltorApplication.h"

#include <QEvent>
#include <QLocale>
#include <QWidget>

TKeltorApplication::TKeltorApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TKeltorApplication::notify(QObject *receiver, QEvent *event)
{
    // Hints stay up for the program's hint time unless a control sets its own.
    if (event->type() == QEvent::ToolTip && receiver->isWidgetType()) {
        auto *w = static_cast<QWidget *>(receiver);
        if (w->toolTipDuration() < 0)
            w->setToolTipDuration(property("HintPause").toInt() > 0 ? property("HintPause").toInt() : 60000);
    }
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
