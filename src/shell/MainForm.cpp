#include "shell/MainForm.h"

#include "archive/ArchiveRoot.h"
#include "platform/DialogSeam.h"
#include "shell/core/Helpers.h"
#include "signal/PreobrTable.h"
#include "shell/AboutBox.h"
#include "shell/core/ProgramFunctions.h"
#include "shell/core/ResText.h"
#include "shell/core/Settings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMdiArea>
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
    FormCreate(iniDir, args);
}

void TMainFormAxs::FormCreate(const QString &iniDir, const QStringList &args)
{
    ShuttingDown = false;
    OpenMainIni(iniDir);
    // The about box is the splash until the tree window has built its tree the first time.
    ShowStartupSplash(this);
    LoadProgramList();
    LoadProgramFunctions(MainIni.get());
    LoadPreobrIni();
    ReadMainSettings(*MainIni);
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

TMainFormAxs::~TMainFormAxs()
{
    ShuttingDown = true;
    // Views are children of this window and detach themselves as they go; levels destroyed
    // from here on still tell any view left attached to close.
    FreeProgramList();
    FreePreobrIni();
    CloseMainIni();
}

bool TMainFormAxs::FormCloseQuery() { return ShowMsgDlg(LoadResText(21002), 3, 1 | 2) == mrYes; }

void TMainFormAxs::FormClose() { ShuttingDown = true; }

void TMainFormAxs::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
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
