#include "shell/MainForm.h"

#include "archive/ArchiveEntries.h"
#include "archive/ArchiveRoot.h"
#include "platform/DialogSeam.h"
#include "core/Helpers.h"
#include "signal/PreobrTable.h"
#include "shell/AboutBox.h"
#include "shell/FirstStart.h"
#include "widgets/FormPlacement.h"
#include "shell/SelAnythingForm.h"
#include "views/Child.h"
#include "core/ProgramFunctions.h"
#include "core/ResText.h"
#include "core/Settings.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

namespace {

// A path from a settings file: "\" separators, relative to the current directory.
QString ExpandArchivePath(const QString &path)
{
    QString p = path;
    p.replace(u'\\', u'/');
    return QDir::cleanPath(QDir::current().absoluteFilePath(p));
}

}  // namespace

TMainFormAxs::TMainFormAxs(const QString &iniDir, const QStringList &args, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainFormAxs"));
    setMinimumSize(924, 400);
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(mdiArea_);
    stantionPanel_ = new QLabel(this);
    stantionPanel_->setObjectName(QStringLiteral("StantionPanel"));
    stantionPanel_->setMinimumHeight(24);
    statusBar()->addWidget(stantionPanel_, 1);
    CreateControls();
    ConnectControls();
    FormCreate(iniDir, args);
    UpdateCommandStates(false, false, nullptr);
    // A first run has no stored placement: the workstation takes the whole screen.
    if (!RestoreFormPlacement(this, QStringLiteral("MainFormAxs"))) {
        if (QScreen *s = QGuiApplication::primaryScreen())
            setGeometry(s->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TMainFormAxs::FormCreate(const QString &iniDir, const QStringList &args)
{
    ShuttingDown = false;
    OpenMainIni(iniDir);
    // A start without settings or without its archive folder says so and lets the user pick or
    // make the folder; without an answer it goes on with the defaults.
    SetProgramDir();
    const QString archiveFolder = ExpandArchivePath(MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Path"), QStringLiteral(".\\")));
    AskArchiveFolder(FindStartGap(*MainIni, archiveFolder), IniDir, *MainIni, archiveFolder);
    // The about box is the splash until the tree window has built its tree the first time.
    ShowStartupSplash(this);
    LoadProgramList();
    LoadProgramFunctions(MainIni.get());
    LoadPreobrIni();
    ReadMainSettings(*MainIni);
    Control(QStringLiteral("NewMeasFirstMenu"))->setChecked(MainSettings.NewMeasurementsFirst);
    // The bearing catalogue belongs to program 2.
    const bool bearings = ArchiveRoot && ArchiveRoot->InProg(2);
    Control(QStringLiteral("PodshSpeedButton"))->setVisible(bearings);
    Control(QStringLiteral("PodshMenuItem"))->setVisible(bearings);
    CursorLinkMode = 0;
    TileParams = TTileParams();
    QString caption = ArchiveRoot ? ArchiveRoot->GetLevelText(0) : MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("?"));
    setWindowTitle(caption);
    QApplication::setApplicationDisplayName(caption);
    CalibrationMode = CalibrationFromArgs(args);
}

void TMainFormAxs::LoadProgramList()
{
    SetProgramDir();
    ReadProgramList(*MainIni);
    const QString path = ExpandArchivePath(MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Path"), QStringLiteral(".\\")));
    const QString name = MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("?"));
    CreateArchiveRoot(name, this, path);
}

void FreeProgramList()
{
    for (TProgramEntry &p : ProgramList)
        p = TProgramEntry();
    FreeArchiveRoot();
}

// The tree's view command opens signal views inside one screen update without bringing each
// forward; they appear together when they are tiled.
void TMainFormAxs::OpenSignalView(TDBLevel *level)
{
    OpenChildWindow(level, false);
}

void TMainFormAxs::TileSignalViews()
{
    // The views appear in the order they were opened; the last one opened is the one activated
    // last, and tiling brings it to the front.
    QMdiSubWindow *last = nullptr;
    for (QMdiSubWindow *sub : mdiArea_->subWindowList(QMdiArea::CreationOrder))
        if (qobject_cast<TFormChildAxs *>(sub->widget()) && !sub->isVisible() && !sub->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
            sub->show();
            last = sub;
        }
    if (last)
        mdiArea_->setActiveSubWindow(last);
    TileWindows(false);
}

void TMainFormAxs::SignalViewsScreenUpdate(bool begin)
{
    begin ? BeginScreenUpdate() : EndScreenUpdate();
}

TMainFormAxs::~TMainFormAxs()
{
    // The child area and the views outlive this part of the window: they must not call back.
    mdiArea_->disconnect(this);
    qApp->removeEventFilter(this);
    ShuttingDown = true;
    // Views are children of this window and detach themselves as they go; levels destroyed
    // from here on still tell any view left attached to close.
    FreeProgramList();
    FreePreobrIni();
    CloseMainIni();
}

bool TMainFormAxs::FormCloseQuery() { return ShowMsgDlg(LoadResText(21002), mtConfirmation, mbYes | mbNo) == mrYes; }

void TMainFormAxs::FormClose() { ShuttingDown = true; }

void TMainFormAxs::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    SaveFormPlacement(this, QStringLiteral("MainFormAxs"));
    event->accept();
}

void TMainFormAxs::RaiseFromOutside()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (QWidget *popup = QApplication::activeModalWidget()) {
        popup->raise();
        popup->activateWindow();
    }
}
