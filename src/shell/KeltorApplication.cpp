#include "shell/KeltorApplication.h"

#include "NewPsp/PspNames.h"
#include "core/Log.h"
#include "widgets/CommandIcons.h"
#include "widgets/DecimalKeys.h"

#include <spdlog/logger.h>

#include <QEvent>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <string>

namespace {

// The toolbar's overflow button: two chevrons pointing along the toolbar, drawn here. The
// style's own picture is an image file whose first read makes Qt load every image format
// plug-in; the main window's toolbars would pay that at start-up for a button rarely shown.
class TChevronIconEngine : public QIconEngine {
public:
    explicit TChevronIconEngine(bool down) : down_(down) {}
    QIconEngine *clone() const override { return new TChevronIconEngine(*this); }
    bool isNull() override { return false; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(16, 16), QSize(24, 24), QSize(32, 32)}; }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = std::min(rect.width(), rect.height());
        if (side < 4)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor color = QApplication::palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::WindowText);
        painter->setPen(QPen(color, std::max<qreal>(1.0, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->translate(rect.center().x() + 0.5, rect.center().y() + 0.5);
        if (down_)
            painter->rotate(90);
        const qreal h = side * 0.25, w = side * 0.18;
        QPainterPath path;
        for (const qreal x : {-w * 1.1, w * 0.6}) {
            path.moveTo(x - w / 2, -h);
            path.lineTo(x + w / 2, 0);
            path.lineTo(x - w / 2, h);
        }
        painter->drawPath(path);
        painter->restore();
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    bool down_;
};

// A style picture read from its image file only when first drawn: each MDI child window asks for
// its menu's title bar pictures when it is made, long before (if ever) the menu is shown.
class TDeferredStyleIconEngine : public QIconEngine {
public:
    TDeferredStyleIconEngine(QStyle *style, QStyle::StandardPixmap which) : style_(style), which_(which) {}
    QIconEngine *clone() const override { return new TDeferredStyleIconEngine(*this); }
    bool isNull() override { return false; }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override { Icon().paint(painter, rect, Qt::AlignCenter, mode, state); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override { return Icon().pixmap(size, mode, state); }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override { return Icon().actualSize(size, mode, state); }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return Icon().availableSizes(mode, state); }

private:
    const QIcon &Icon()
    {
        if (!loaded_) {
            loaded_ = true;
            if (style_)
                icon_ = style_->standardIcon(which_);
        }
        return icon_;
    }
    QPointer<QStyle> style_;
    QStyle::StandardPixmap which_;
    bool loaded_ = false;
    QIcon icon_;
};

class TKeltorStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (icon) {
        case SP_ToolBarHorizontalExtensionButton:
        case SP_ToolBarVerticalExtensionButton: return QIcon(new TChevronIconEngine(icon == SP_ToolBarVerticalExtensionButton));
        case SP_TitleBarMenuButton:
        case SP_TitleBarMinButton:
        case SP_TitleBarMaxButton:
        case SP_TitleBarCloseButton:
        case SP_TitleBarNormalButton:
        case SP_TitleBarShadeButton:
        case SP_TitleBarUnshadeButton:
        case SP_TitleBarContextHelpButton:
            if (!option && baseStyle())
                return QIcon(new TDeferredStyleIconEngine(baseStyle(), icon));
            break;
        default: break;
        }
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

}  // namespace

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
    InstallDecimalSeparatorKeys();
    QApplication::setApplicationName(BuildProgramName());
    QApplication::setApplicationDisplayName(BuildProgramName());
    QApplication::setApplicationVersion(BuildFileVersion());
    SetUpIconTheme();
    // Over the platform's style, with our own pictures where the style's would be image files.
    if (!dynamic_cast<TKeltorStyle *>(QApplication::style()))
        QApplication::setStyle(new TKeltorStyle);
    QApplication::setWindowIcon(ProgramIcon());
    qApp->setProperty("HelpFile", QStringLiteral("keltor.chm"));
    qApp->setProperty("HintPause", 60000);
    // The name tables of the passport dialogs, once for the whole run.
    InitPspNameTables();
}
