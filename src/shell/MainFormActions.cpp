// The main window's menus, toolbars and popup menu: every control with its name, caption,
// hint, button code and icon.
#include "shell/MainForm.h"

#include "core/ResText.h"
#include "widgets/CommandIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QFont>
#include <QIcon>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

namespace {

// A button picture for a control without one of its own: a short glyph drawn in the middle.
QIcon GlyphIcon(const QString &glyph)
{
    // Gives a null icon for an empty glyph, not a blank picture that would still take up room
    // beside the text.
    if (glyph.isEmpty())
        return QIcon();
    QPixmap pm(28, 24);
    // A new QPixmap holds undefined pixels, so it is filled before painting; transparent lets the
    // button's own background show through.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f;
    // The size counts UTF-16 units, not visible signs: "Вых" has 3 and is drawn at 10 pixels, "X+"
    // has 2 and gets 14, and "x̄" is a letter plus a combining bar, so also 2 and 14.
    f.setPixelSize(glyph.size() > 2 ? 10 : 14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 0, 128));
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// Looks the text up at the moment of the call, so captions and hints are fixed once CreateControls
// has run.
QString T(int number) { return LoadResText(number); }

}  // namespace

// Makes one action, owned by the main window, and files it in controls_ under its name. The name
// is the key by which the command code finds the action again, so it has to be unique and spelt
// the same in both places.
QAction *TMainFormAxs::AddControl(const QString &name, const QString &text, const QString &hint, const QString &glyph)
{
    // A picture found under the control's name wins; the glyph is drawn only when there is none.
    QIcon icon = CommandIcon(name);
    if (icon.isNull())
        icon = GlyphIcon(glyph);
    auto *a = new QAction(icon, text, this);
    a->setObjectName(name);
    // Without a hint the caption serves as the tool tip. WindowTileItem passes T(58) and shows
    // that, while FileExitItem2 passes an empty hint and shows its caption T(21007).
    a->setToolTip(hint.isEmpty() ? text : hint);
    a->setStatusTip(QString());
    controls_.insert(name, a);
    return a;
}

// Has to run before ConnectControls, which looks these controls up by name, and after mdiArea_ has
// been created, since the popup menu is attached to it at the end.
void TMainFormAxs::CreateControls()
{
    // Buttons: name, hint, glyph, code (the button's tag); toggles are checkable.
    struct TButton {
        const char *Name;
        QString Hint;
        // Read as UTF-8, so it may hold any sign, while Name is read as Latin-1 and has to stay
        // within that set.
        const char *Glyph;
        // Kept as the action's data and sent to the views as a command number. 0 marks a button
        // whose handler reads no code.
        int Code;
        bool Toggle;
    };
    const QList<TButton> top = {
        {"SpeedButtonExit", T(20), "Вых", 0, false},
        {"SpeedButtonHelp", T(23), "?", 0, false},
        {"SpeedButtonSearch", T(24), "?..", 0, false},
        {"SpeedButtonPrint", T(19), "Печ", 0, false},
        {"PodshSpeedButton", T(21), "◎", 0, false},
    };
    // The key names in angle brackets are plain hint text and set no shortcut; the keys themselves
    // are handled in ViewKeyDown. Codes 5 to 7 form a group of which SpeedButtonsClick keeps at
    // least one switched on, and 30 is caught by OneSpeedButtonClick before it reaches a view.
    const QList<TButton> view = {
        {"SpeedButtonTile", T(25), "▦", 0, false},
        {"SpeedButtonCascade", T(26), "❐", 0, false},
        {"SpeedButtonSetupTile", T(27), "⊞", 0, false},
        {"SpeedButtonCloseAll", T(28) + " <F3>", "✕", 0, false},
        {"SpeedButtonShowTree", T(21012) + " <F4>", "Дер", 0, false},
        {"SpeedButtonShowControl", T(21013) + " <F5>", "ƒ", 0, false},
        {"SpeedButtonGarmDialog", T(29) + " <F6>", "≡", 0, false},
        {"SpeedButtonLong", T(30), "◷", 30, false},
        {"SpeedButtonLinkAll", T(31), "⇹", 0, false},
        {"SpeedButtonSinhro", T(32), "⇄", 0, false},
        {"SpeedButtonUnLink", T(33), "↮", 0, false},
        {"SpeedButtonSinhroWindows", T(34), "⊟⊟", 0, true},
        {"SpeedButtonAlone", T(45), "1", 5, true},
        {"SpeedButtonAvg", T(46), "x̄", 6, true},
        {"SpeedButtonUpDown", T(47), "↕", 7, true},
        {"SpeedButtonFaza", T(53), "φ", 13, true},
    };
    // ViewKeyDown repeats codes 1 to 4, 8 and 21 to 27 for the matching keys, so a code changed
    // here has to be changed there too.
    const QList<TButton> nav = {
        {"SpeedButtonHome", T(35) + " <Home>", "⇤", 21, false},
        {"SpeedButtonPgUp", T(36) + " <PageUp>", "«", 22, false},
        {"SpeedButtonLeft", T(37) + " <Left>", "‹", 23, false},
        {"SpeedButtonRight", T(38) + " <Right>", "›", 24, false},
        {"SpeedButtonPgDown", T(39) + " <PageDown>", "»", 25, false},
        {"SpeedButtonEnd", T(40) + " <End>", "⇥", 26, false},
        {"SpeedButtonScaleXMore", T(41) + " <Gray+>", "X+", 1, false},
        {"SpeedButtonScaleXLess", T(42) + " <Gray->", "X−", 2, false},
        {"SpeedButtonScaleYMore", T(43) + " <Up>", "Y+", 3, false},
        {"SpeedButtonScaleYLess", T(44) + " <Down>", "Y−", 4, false},
        {"SpeedButtonGarmOn", T(48) + " <Insert>", "H", 8, true},
        {"SpeedButtonPowerOn", T(49), "P", 9, true},
        {"SpeedButtonFillPower", T(50), "▲", 10, true},
        {"SpeedButtonLogX", T(51), "lgX", 11, true},
        {"SpeedButtonLogY", T(52), "lgY", 12, true},
        {"SpeedButtonPlaySound", T(61), "♪", 0, false},
        {"SpeedButtonStopSound", T(63), "■", 0, false},
        {"SpeedButtonCenterMax", T(67) + " <Gray*>", "Max", 27, false},
    };
    auto bar = [this](const QString &name, const QList<TButton> &buttons) {
        auto *tb = new QToolBar(this);
        tb->setObjectName(name);
        tb->setMovable(false);
        tb->setIconSize(QSize(24, 24));
        tb->setToolButtonStyle(Qt::ToolButtonIconOnly);  // the texts are the hints
        for (const TButton &b : buttons) {
            QAction *a = AddControl(QString::fromLatin1(b.Name), QString(), b.Hint, QString::fromUtf8(b.Glyph));
            // AddControl was given an empty text, so the caption is filled from the hint here, key
            // name included.
            a->setText(b.Hint);
            a->setData(b.Code);
            // Qt flips a checkable action before it emits triggered, so the click handlers read
            // the new state from isChecked.
            a->setCheckable(b.Toggle);
            tb->addAction(a);
        }
        addToolBar(Qt::TopToolBarArea, tb);
        return tb;
    };
    topBar_ = bar(QStringLiteral("TopPanel"), top);
    viewBar_ = bar(QStringLiteral("ViewToolBar"), view);
    // Starts a second row: the navigation bar goes below the other two instead of after them.
    addToolBarBreak();
    navBar_ = bar(QStringLiteral("NavigationToolBar"), nav);

    // The main menu.
    QMenu *file = menuBar()->addMenu(T(21003));
    // Menus get an object name only. They are not entered in controls_, so a lookup by name finds
    // their entries but not the menus.
    file->setObjectName(QStringLiteral("FileMenu"));
    QAction *podsh = AddControl(QStringLiteral("PodshMenuItem"), T(21006), QString());
    QAction *spectrView = AddControl(QStringLiteral("SpectrViewItem"), T(9154), QString());
    QAction *print2 = AddControl(QStringLiteral("FilePrintItem2"), T(21004), QString());
    QAction *report = AddControl(QStringLiteral("NReport"), T(21016), QString());
    QAction *sound = AddControl(QStringLiteral("ConfigSoundMenu"), T(62), QString());
    QAction *newFirst = AddControl(QStringLiteral("NewMeasFirstMenu"), T(68), QString());
    newFirst->setCheckable(true);
    QAction *exit2 = AddControl(QStringLiteral("FileExitItem2"), T(21007), QString());
    file->addActions({podsh, spectrView, print2, report, sound, newFirst});
    file->addSeparator();
    file->addAction(exit2);

    QMenu *windows = menuBar()->addMenu(T(21008));
    windows->setObjectName(QStringLiteral("WindowMenu"));
    // Tiling has three separate actions: SpeedButtonTile, WindowTileItem2 here and WindowTileItem
    // in the popup menu. They share a handler but not their state, so code that enables or
    // disables the command has to name all three.
    windows->addAction(AddControl(QStringLiteral("WindowTileItem2"), T(21009), QString()));
    windows->addAction(AddControl(QStringLiteral("WindowCascadeItem2"), T(21010), QString()));
    windows->addAction(AddControl(QStringLiteral("CloseAllItem2"), T(21011), QString()));
    windows->addAction(AddControl(QStringLiteral("ShowTreeItem2"), T(21012), QString()));
    windows->addAction(AddControl(QStringLiteral("ShowPreobrItem2"), T(21013), QString()));
    windows->addAction(AddControl(QStringLiteral("SpeedButtonGarmDialog2"), T(21014), QString()));

    QMenu *help = menuBar()->addMenu(T(21015));
    help->setObjectName(QStringLiteral("HelpMenu"));
    help->addAction(AddControl(QStringLiteral("N4"), T(16), QString()));
    help->addAction(AddControl(QStringLiteral("HelpSearchItem2"), T(17), QString()));
    help->addAction(AddControl(QStringLiteral("AboutItem"), T(18), QString()));

    // The frame's popup menu.
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu"));
    popup_->addAction(AddControl(QStringLiteral("FilePrintItem"), T(19), QString()));
    popup_->addAction(AddControl(QStringLiteral("WindowTileItem"), T(21009), T(58)));
    popup_->addAction(AddControl(QStringLiteral("WindowCascadeItem"), T(21010), T(59)));
    popup_->addAction(AddControl(QStringLiteral("ShowControlItem"), T(54), T(21013)));
    popup_->addSeparator();
    popup_->addAction(AddControl(QStringLiteral("HelpContentsItem"), T(55), QString()));
    popup_->addAction(AddControl(QStringLiteral("HelpHowtoUseHelpItem"), T(56), QString()));
    popup_->addSeparator();
    popup_->addAction(AddControl(QStringLiteral("FileExitItem"), T(57), QString()));
    // With this policy the area emits customContextMenuRequested instead of handling the menu
    // itself.
    mdiArea_->setContextMenuPolicy(Qt::CustomContextMenu);
    // popup() returns at once, unlike exec(), and the chosen entry arrives later through its own
    // triggered signal.
    connect(mdiArea_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) { popup_->popup(mdiArea_->mapToGlobal(pos)); });
}
