#include "shell/KeltorApplication.h"
#include "NewPsp/PspNames.h"
#include "core/Log.h"
#include "widgets/CommandIcons.h"

#include <spdlog/logger.h>

#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>
#include <string>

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
        // An exception must not leave Qt's event handling; it is dropped here with a trace.
        const char *cls = receiver ? receiver->metaObject()->className() : "nothing";
        const std::string context = "event " + std::to_string(int(event->type())) + " to " + cls +
                                    (receiver && !receiver->objectName().isEmpty()
                                         ? " \"" + receiver->objectName().toStdString() + "\""
                                         : std::string()) +
                                    " dropped";
        LogCaught(context);
        return false;
    }
}

QString BuildProgramName() { return QStringLiteral(KELTOR_PROGRAM_NAME); }

QString BuildFileVersion() { return QStringLiteral(KELTOR_FILE_VERSION); }

bool InstallQtTranslations()
{
    static QTranslator *installed = nullptr;
    if (installed)
        return true;
    auto *translator = new QTranslator(qApp);
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
        ProgramLog().warn("Qt's Russian translations (qtbase_ru.qm) not found in {}: standard texts stay English", dir.toStdString());
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void ApplyProcessSettings()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    InstallQtTranslations();
    QApplication::setApplicationName(BuildProgramName());
    QApplication::setApplicationDisplayName(BuildProgramName());
    QApplication::setApplicationVersion(BuildFileVersion());
    SetUpIconTheme();
    QApplication::setWindowIcon(ProgramIcon());
    qApp->setProperty("HelpFile", QStringLiteral("keltor.chm"));
    qApp->setProperty("HintPause", 60000);
    // The name tables of the passport dialogs, once for the whole run.
    InitPspNameTables();
}
