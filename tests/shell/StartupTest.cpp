#include "archive/ArchiveRoot.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "shell/MainForm.h"
#include "shell/SingleInstance.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        iniDir_ = dir_.path() + "/INI/";
        QDir().mkpath(iniDir_);
        // Messages of the start-up (a missing transform table) are answered and kept.
        SetDialogScript([this](TDialogRequest &r) {
            messages_ << r.Fields.value("Message").toString();
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        SetDialogScript(nullptr);
        ArchiveRootFactory = nullptr;
    }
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
    for (int i = 1; i <= kProgramCount; ++i)
        EXPECT_TRUE(ProgramList[i].IniFile.isEmpty());
}

TEST_F(StartupTest, ReadsProgramListSettingsAndArchiveName)
{
    const QByteArray longName(70, 'N');
    WriteMainIni("[Main]\r\nName=Plant archive\r\nPath=.\\arch\r\nProgram3=expert.ini\r\nName3=" + longName +
                 "\r\nSection3=EXPERT_SECTION_TOO_LONG\r\n[View]\r\nSpectrViewMode=2\r\nSpectrViewModeS=0\r\nNewMeasurementsFirst=2\r\n"
                 "[Sound]\r\nSoundVolume=4\r\n[ProgramFunctions]\r\nEnabled63=0\r\n");
    QString rootName, rootPath;
    ArchiveRootFactory = [&](const QString &name, QObject *, const QString &path) {
        rootName = name;
        rootPath = path;
        return std::unique_ptr<TDBLevel>();
    };
    TMainFormAxs form(iniDir_, {"calibration"});
    EXPECT_EQ(form.windowTitle(), "Plant archive");
    EXPECT_EQ(rootName, "Plant archive");
    EXPECT_EQ(rootPath, QDir::cleanPath(QCoreApplication::applicationDirPath() + "/arch"));
    EXPECT_EQ(ProgramList[3].Name, QString(60, 'N'));
    EXPECT_EQ(ProgramList[3].IniFile, "expert.ini");
    EXPECT_EQ(ProgramList[3].Section, "EXPERT_SECTI");
    EXPECT_EQ(MainSettings.SpectrViewModeA, 2);  // falls back to SpectrViewMode
    EXPECT_EQ(MainSettings.SpectrViewModeS, 0);
    EXPECT_FALSE(MainSettings.NewMeasurementsFirst);  // only 1 switches it on
    EXPECT_EQ(MainSettings.SoundVolume, 4);
    EXPECT_FALSE(IsFunctionEnabled(63));
    EXPECT_TRUE(CalibrationMode);
}

TEST(CalibrationFlag, OnlyTheExactWords)
{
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
    int answer = mrNo;
    SetDialogScript([&](TDialogRequest &r) {
        asked = r.Fields.value("Message").toString();
        return answer;
    });
    TMainFormAxs form(iniDir_, {});
    form.show();
    EXPECT_FALSE(form.close());
    EXPECT_EQ(asked, QString::fromUtf8("Закончить работу с программой ?"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(ShuttingDown);
    answer = mrYes;
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(ShuttingDown);
    ShuttingDown = false;
}

TEST(SingleInstanceTest, SecondStartRaisesTheFirst)
{
    const QString key = QString("keltor-test-%1").arg(QCoreApplication::applicationPid());
    TSingleInstance first(key);
    int raised = 0;
    ASSERT_TRUE(first.Listen([&] { ++raised; }));

    TSingleInstance second(key);
    EXPECT_TRUE(second.RaiseRunningInstance());
    QElapsedTimer t;
    t.start();
    while (raised == 0 && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(raised, 1);

    TSingleInstance nobody(key + "-none");
    EXPECT_FALSE(nobody.RaiseRunningInstance(200));
}
