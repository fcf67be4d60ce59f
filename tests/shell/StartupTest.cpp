/*
 * Runs the program's start against a temporary settings folder: a test writes MAIN.INI or leaves
 * it out, builds a TMainFormAxs on the folder and reads back the globals, the window title and the
 * files. Dialogs are answered by a script, which must be installed before the form is built
 * because the constructor already asks its questions. Other tests cover the calibration words, the
 * local socket through which a second start raises the first, and the archive folder dialog.
 * Settings, dialog script, root factory, module hooks and environment belong to the whole process,
 * so whatever a test leaves set can reach the next one.
 */
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "shell/FirstStart.h"

#include <QAbstractProxyModel>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QRegularExpression>
#include "shell/MainForm.h"
#include "shell/SingleInstance.h"
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include "core/ProgramFunctions.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash is needed because file names are appended by plain concatenation, as
        // in iniDir_ + "MAIN.INI".
        iniDir_ = dir_.path() + "/INI/";
        QDir().mkpath(iniDir_);
        // Messages of the start-up (a missing transform table) are answered and kept.
        SetDialogScript([this](TDialogRequest &r) {
            // A test that needs other answers installs its own script, which replaces this one.
            messages_ << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // The script and the factory may refer to the fixture or to locals of the test body. Left
        // installed, they would be called by a later test after those objects are gone.
        SetDialogScript(nullptr);
        ArchiveRootFactory = nullptr;
    }
    // Call this before building the form, which reads the file in its constructor. A failed open
    // ends this helper alone; the calling test goes on.
    void WriteMainIni(const QByteArray &text)
    {
        QFile f(iniDir_ + "MAIN.INI");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir_;
    QString iniDir_;
    QStringList messages_;
};

}  // namespace

TEST_F(StartupTest, MissingMainIniGivesEveryDefault)
{
    TMainFormAxs form(iniDir_, {});
    EXPECT_EQ(IniDir, iniDir_);
    EXPECT_EQ(form.windowTitle(), "?");
    // MainSettings outlives each form, so a start has to write these defaults even when an earlier
    // test loaded other values.
    EXPECT_EQ(MainSettings.SpectrViewMode, 1);
    EXPECT_EQ(MainSettings.SpectrViewModeA, 1);
    EXPECT_EQ(MainSettings.SpectrViewModeS, 1);
    EXPECT_EQ(MainSettings.VelocityViewMode, 0);
    EXPECT_FALSE(MainSettings.NewMeasurementsFirst);
    EXPECT_EQ(MainSettings.SoundScale, 3);
    EXPECT_EQ(MainSettings.SoundLoop, 0);
    EXPECT_EQ(MainSettings.SoundVolume, 2);
    EXPECT_TRUE(IsFunctionEnabled(63));
    EXPECT_FALSE(CalibrationMode);
    // The program list is counted from 1, so the loop includes kProgramCount and leaves out entry
    // 0.
    for (int i = 1; i <= kProgramCount; ++i)
        EXPECT_TRUE(ProgramList[i].IniFile.isEmpty());
}

TEST_F(StartupTest, ReadsProgramListSettingsAndArchiveName)
{
    // Both texts are longer than what is kept: the name of 70 letters is cut to 60, and the
    // section of 23 characters to 12, which leaves EXPERT_SECTI.
    const QByteArray longName(70, 'N');
    WriteMainIni("[Main]\r\nName=Plant archive\r\nPath=.\\arch\r\nProgram3=expert.ini\r\nName3=" + longName +
                 "\r\nSection3=EXPERT_SECTION_TOO_LONG\r\n[View]\r\nSpectrViewMode=2\r\nSpectrViewModeS=0\r\nNewMeasurementsFirst=2\r\n"
                 "[Sound]\r\nSoundVolume=4\r\n[ProgramFunctions]\r\nEnabled63=0\r\n");
    QString rootName, rootPath;
    // This factory records its arguments and returns no root, so the resolved name and path can be
    // checked without an archive on disk.
    ArchiveRootFactory = [&](const QString &name, QObject *, const QString &path) {
        rootName = name;
        rootPath = path;
        return std::unique_ptr<TDBLevel>();
    };
    TMainFormAxs form(iniDir_, {"calibration"});
    EXPECT_EQ(form.windowTitle(), "Plant archive");
    EXPECT_EQ(rootName, "Plant archive");
    // A relative path counts from the folder of the executable, not from the current directory,
    // and its backslash is turned into a slash.
    EXPECT_EQ(rootPath, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/arch"));
    EXPECT_EQ(ProgramList[3].Name, QString(60, 'N'));
    EXPECT_EQ(ProgramList[3].IniFile, "expert.ini");
    EXPECT_EQ(ProgramList[3].Section, "EXPERT_SECTI");
    EXPECT_EQ(MainSettings.SpectrViewModeA, 2);  // falls back to SpectrViewMode
    EXPECT_EQ(MainSettings.SpectrViewModeS, 0);
    EXPECT_FALSE(MainSettings.NewMeasurementsFirst);  // only 1 switches it on
    EXPECT_EQ(MainSettings.SoundVolume, 4);
    // Function 63 is enabled when MAIN.INI is missing, so this result has to come from
    // Enabled63=0.
    EXPECT_FALSE(IsFunctionEnabled(63));
    EXPECT_TRUE(CalibrationMode);
}

TEST(CalibrationFlag, OnlyTheExactWords)
{
    // The match is on the whole word and on its case, and a calibration word behind another
    // argument is not found.
    const std::vector<std::pair<QStringList, bool>> cases = {
        {{"calibr"}, true}, {{"calibrate"}, true}, {{"calibration"}, true}, {{"Calibration"}, false},
        {{"calibrations"}, false}, {{}, false}, {{"x", "calibr"}, false}};
    for (const auto &[args, expected] : cases)
        EXPECT_EQ(CalibrationFromArgs(args), expected) << args.join(' ').toStdString();
}

TEST_F(StartupTest, CloseAsksAndDecliningKeepsTheWindow)
{
    WriteMainIni("[Main]\r\nName=A\r\n");
    QString asked;
    // The script reads this variable through a reference, so changing it later changes the answer
    // to the second close.
    int answer = mrNo;
    SetDialogScript([&](TDialogRequest &r) {
        asked = r.Fields.value("Message").toString();
        return answer;
    });
    TMainFormAxs form(iniDir_, {});
    // The window is shown so that isVisible can prove that the declined close left it open.
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, QString::fromUtf8("Закончить работу с программой ?"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(ShuttingDown);
    answer = mrYes;
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(ShuttingDown);
    // The accepted close sets this global; it is put back so that later tests do not run in a
    // program that seems to be closing.
    ShuttingDown = false;
}

TEST(SingleInstanceTest, SecondStartRaisesTheFirst)
{
    // The process id in the key keeps test runs going on at the same time from reaching each
    // other's instance.
    const QString key = QString("keltor-test-%1").arg(QCoreApplication::applicationPid());
    TSingleInstance first(key);
    int raised = 0;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));

    TSingleInstance second(key);
    EXPECT_TRUE(second.RaiseRunningInstance());
    QElapsedTimer t;
    t.start();
    // Both instances live in this thread, so the callback can run only while events are processed
    // here. The limit of 3 seconds turns a lost message into a failed check instead of a hang.
    while (raised == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised, 1);

    TSingleInstance nobody(key + "-none");
    EXPECT_FALSE(nobody.RaiseRunningInstance(200));
}

// The socket is the user's alone, a file left by a crashed instance is taken over, a client that
// sends something else raises nothing, and the file goes with the instance.
TEST(SingleInstanceTest, ThePrivateSocketIsTakenOverAndRemoved)
{
    const QString key = QString("keltor-test-stale-%1").arg(QCoreApplication::applicationPid());
    // This temporary object is gone after the line; the path stays usable because another object
    // with the same key gives the same one.
    const QString path = TSingleInstance(key).SocketPath();
    {
        // A socket bound and never listened on stands for the crashed instance's file.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The zero-filled address supplies the terminator that memcpy does not copy, so the path
        // has to be shorter than sun_path.
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        // bind creates the socket file and closing the descriptor does not remove it, so the file
        // is still there after the block.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    // The file exists but nobody listens behind it, so its presence alone must not count as a
    // running instance.
    EXPECT_FALSE(TSingleInstance(key).RaiseRunningInstance(200));
    int raised = 0;
    {
        // The block limits the life of this instance, so that the check after it can see the file
        // disappear.
        TSingleInstance first(key);
        ASSERT_TRUE(first.Listen([&] { ++raised; }));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        // The mask drops the file type bits and leaves the permissions: everything for the owner,
        // nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);

        const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        ASSERT_EQ(::connect(other, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        // MSG_NOSIGNAL makes a connection closed by the other side an error result here instead of
        // a SIGPIPE that would end the whole test run.
        ASSERT_EQ(::send(other, "hello\n", 6, MSG_NOSIGNAL), 6);
        EXPECT_TRUE(TSingleInstance(key).RaiseRunningInstance());
        QElapsedTimer t;
        t.start();
        while (raised == 0 && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more round of events gives a wrongly counted "hello" time to show up; without it
        // raised could be compared before a second call arrives.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ::close(other);
        EXPECT_EQ(raised, 1);
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

// The instance a start looks for is the one on the same display: a program the user runs on a
// second X display does not raise a window on the first.
TEST(SingleInstanceTest, TheKeyIsTheUsersAndTheDisplays)
{
    const QByteArray saved = qgetenv("DISPLAY");
    const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
    // Removed so that DISPLAY alone decides the key in this test.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":11");
    const QString first = TSingleInstance::DefaultKey();
    qputenv("DISPLAY", ":12.0");
    const QString second = TSingleInstance::DefaultKey();
    EXPECT_TRUE(first.startsWith("TMainFormAxs-"));
    // The colon of ":11" becomes an underscore in the key; ":12.0" must lose its point as well.
    EXPECT_TRUE(first.endsWith("-_11")) << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_FALSE(second.contains(u'.') || second.contains(u':'));
    // qgetenv gives an empty array for an unset variable and for an empty one, so both are
    // restored as unset.
    if (saved.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", saved);
    if (!savedWayland.isEmpty())
        qputenv("WAYLAND_DISPLAY", savedWayland);
}

// A first start without settings tells the user and takes the archive folder the user picks (a
// new one is made); the archive is then named, lists the programs of the build, and its root
// makes a station on the empty archive.
TEST_F(StartupTest, FirstStartWithoutSettingsAsksForTheArchiveFolder)
{
    ClearModuleHooks();
    // Empty hooks are enough here: that they are registered puts programs 1, 2 and 4 on the new
    // root, which InProg confirms below. Hooks left by other tests are cleared first, as they
    // would add programs.
    for (int i : {1, 2, 4})
        RegisterModuleHook(i, [](int, void *) {});
    InstallArchiveRootFactory();
    // Neither plant nor archive exists yet, so the isDir check further down shows that the start
    // makes both.
    const QString folder = dir_.path() + "/plant/archive";
    QStringList asked;
    // The dialogs are told apart by name, and an answer is written into the request's fields
    // before OK is returned. A dialog not named here is cancelled.
    SetDialogScript([&](TDialogRequest &r) {
        asked << r.Name;
        if (r.Name == "MsgDlg") {
            messages_ << r.Fields.value("Message").toString();
            return int(mrOk);
        }
        if (r.Name == "SelectArchiveFolder") {
            r.Fields["Folder"] = folder;
            return int(mrOk);
        }
        if (r.Name == "NewStantion") {
            r.Fields["Name"] = QString::fromUtf8("ТЭЦ-2");
            r.Fields["Directory"] = "_TEC2";
            return int(mrOk);
        }
        return int(mrCancel);
    });
    {
        TMainFormAxs form(iniDir_, {});
        // The message has to come before the folder picker; dialogs after these two are not
        // compared.
        ASSERT_EQ(asked.mid(0, 2), QStringList({"MsgDlg", "SelectArchiveFolder"}));
        EXPECT_TRUE(messages_.value(0).contains("MAIN.INI")) << messages_.value(0).toStdString();
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Архив"));
        ASSERT_TRUE(ArchiveRoot);
        auto *root = dynamic_cast<TProgDBLevel *>(ArchiveRoot.get());
        ASSERT_NE(root, nullptr);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link.
        EXPECT_EQ(QDir(root->DiskPath()).canonicalPath(), QDir(folder).canonicalPath());
        for (int i : {1, 2, 4})
            EXPECT_TRUE(root->InProg(i)) << i;
        // ExecCommand takes its command by reference, hence the variable. Command 21 opens the
        // NewStantion dialog, whose Directory answer _TEC2 becomes the station's folder.
        int command = 21;
        root->ExecCommand(command);
        EXPECT_TRUE(QFileInfo::exists(folder + "/_TEC2/UNIT_D.INF"));
    }
    TIniFile ini(iniDir_ + "MAIN.INI");
    EXPECT_EQ(ini.ReadString("Main", "Program2", ""), "podsh.ini");
    // The default is 0, so the 2 must come from a podsh.ini that the start itself wrote next to
    // MAIN.INI.
    EXPECT_EQ(TIniFile(iniDir_ + "podsh.ini").ReadInteger("Main", "MaxStantionLevel", 0), 2);
    // TearDown does not touch the hooks, so they are cleared here.
    ClearModuleHooks();
}

// A start whose archive folder is gone names that folder; declining goes on with the defaults and
// writes nothing.
TEST_F(StartupTest, MissingArchiveFolderIsNamedAndDecliningChangesNothing)
{
    WriteMainIni("[Main]\r\nName=Plant\r\nPath=/nonexistent/keltor-archive\r\n");
    // The bytes are read before the form exists, and the lambda closes its file on return, so the
    // comparison at the end covers everything the start could change.
    const QByteArray before = [&] {
        QFile f(iniDir_ + "MAIN.INI");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == "MsgDlg")
            messages_ << r.Fields.value("Message").toString();
        return int(mrCancel);
    });
    TMainFormAxs form(iniDir_, {});
    ASSERT_FALSE(messages_.isEmpty());
    EXPECT_TRUE(messages_.first().contains("keltor-archive")) << messages_.first().toStdString();
    // The name from MAIN.INI still applies although its path leads nowhere.
    EXPECT_EQ(form.windowTitle(), "Plant");
    QFile f(iniDir_ + "MAIN.INI");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

// The folder picker of a first start takes the typed name of a folder that is not there yet, and
// lists folders with a Russian kind and Russian dates.
TEST(ArchiveFolderDialog, ATypedNewFolderIsTakenAndTheListIsRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("old"));
    TArchiveFolderDialog dlg(QString::fromUtf8("Каталог архива"), dir.path());
    auto *files = dlg.findChild<QFileSystemModel *>();
    ASSERT_NE(files, nullptr);
    ASSERT_NE(dlg.proxyModel(), nullptr);
    const QModelIndex old = files->index(dir.path() + "/old");
    ASSERT_TRUE(old.isValid());
    // The dialog shows its files through a proxy, which supplies the Russian texts, so the index
    // of the file model is mapped before its text is read. Column 2 is the kind and column 3 the
    // date of change.
    EXPECT_EQ(dlg.proxyModel()->mapFromSource(old.siblingAtColumn(2)).data().toString(), QString::fromUtf8("Папка"));
    const QString date = dlg.proxyModel()->mapFromSource(old.siblingAtColumn(3)).data().toString();
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$").match(date).hasMatch()) << date.toStdString();

    // This is the object name of the edit field in Qt's own file dialog; a native dialog has no
    // such child.
    auto *name = dlg.findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromUtf8("новый архив"));
    // accept is called directly, without exec, so no event loop has to run and a refusal would
    // show in the result.
    dlg.accept();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.Folder(), dir.path() + QString::fromUtf8("/новый архив"));
    EXPECT_FALSE(QFileInfo::exists(dlg.Folder()));  // made by the start, not by the picker
}
