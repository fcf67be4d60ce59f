/*
 * Runs a bearing diagnosis from its first question to the result display with no user: a script
 * answers the dialogs, and synthetic measurements are written to a temporary folder. PointFixture
 * prepares the folder, the catalogue and the script; a test then adjusts the answers or the
 * measurement and calls DiagPodshPoint. The script notes which dialogs were asked and copies the
 * result at display time, because the run's working globals are gone once the call returns. The
 * first tests check the progress window and the start dialog on their own.
 */
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingDiag.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/BearingState.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "Sabrel/ui/DiagDialogs.h"
#include "Sabrel/ui/PorogDlg.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "signal/Ogib.h"
#include "widgets/WidgetSeam.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DiagGauge, TimeLeftText)
{
    // The time left is the elapsed time scaled by the share not yet done: 75000 ms at 25 percent
    // gives 75 * 75 / 25 = 225 s, shown as 3 min 45 s. Numbers below ten are padded with a space,
    // and at 100 percent nothing is left.
    struct Case {
        long long elapsedMs;
        int percent;
        const char *text;
    } cases[] = {
        {75000, 25, " 3 мин. 45 сек."},
        {1000, 50, " 0 мин.  1 сек."},
        {600000, 10, "90 мин.  0 сек."},
        {1200000, 1, "19 мин.  0 сек."},   // 1980 minutes: the first two digits are shown
        {60000, 100, " 0 мин.  0 сек."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatTimeLeft(SecondsLeft(c.elapsedMs, c.percent)), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(SecondsLeft(75000, 25), 225);
}

TEST(DiagGauge, WindowShowsTheEstimateAndRefusesToClose)
{
    // Stands for a value left by an earlier run; constructing the window has to put this shared
    // counter back to 0.
    DiagProgress = 12;
    TGaugeDlg dlg;
    EXPECT_EQ(DiagProgress, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Диагностика..."));
    // The elapsed time is set by hand, so the estimate does not depend on the clock.
    dlg.SetElapsedForTest(75000);
    dlg.UpdateTimeLeft();
    EXPECT_EQ(dlg.lTime->text(), "lTime");  // progress 0: no estimate
    dlg.gReg->setValue(25);
    dlg.UpdateTimeLeft();
    EXPECT_EQ(dlg.lTime->text(), QStringLiteral(" 3 мин. 45 сек."));

    // Neither reject nor close may dismiss the window while its result is unset; once the result
    // is Accepted, the same close goes through.
    dlg.show();
    dlg.reject();
    EXPECT_TRUE(dlg.isVisible());
    dlg.close();
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    dlg.setResult(QDialog::Accepted);
    dlg.close();
    EXPECT_FALSE(dlg.isVisible());
}

TEST(DiagStart, ThresholdButtonKeepsTheQuestionOpen)
{
    TStartDiagDlg dlg(25);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Запуск диагностики"));
    EXPECT_EQ(dlg.OKBtn->text(), QStringLiteral("&Старт"));
    EXPECT_EQ(dlg.bbEditPorog->text(), QStringLiteral("     По&роги"));
    QStringList opened;
    // The hook takes the place of the modal loop: it notes which dialog was to open and answers at
    // once, so the click below returns.
    SetExecModalHook([&](QDialog &d) {
        opened << d.metaObject()->className();
        return int(QDialog::Rejected);
    });
    dlg.bbEditPorog->click();
    EXPECT_EQ(opened, QStringList{"TEditPorogDlg"});
    EXPECT_EQ(dlg.result(), 0);
}

namespace {

// A machine unit folder with one measurement: point 1 of three acceleration channels, the two
// radial ones (the transverse one is the one diagnosed) ringing at 3.57 x the shaft speed, the
// outer-race frequency of a 6205.
struct PointFixture : ::testing::Test {
    QTemporaryDir tmp;
    QString zamer, unitA;
    QStringList asked;
    // Copy of DiagResult taken when the display is asked for, compared later with what the global
    // holds after the run.
    std::array<TBearingDiagResult, 2> shown{};
    bool displayHadWork = false;
    int shownPoint = -1;
    // Answers of the threshold and start dialogs; a test changes them before the call to end the
    // run early.
    int porogAnswer = int(mrOk), startAnswer = int(mrOk);

    void SetUp() override
    {
        // The bearing catalogue is kept in INI under the base folder, so the folder and the base
        // path come before the install.
        QDir(tmp.path()).mkdir("INI");
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        ASSERT_TRUE(InstallShippedCatalogue());
        // 25600 samples a second and a 49.5 Hz shaft. The 16384 samples last 0.64 s, and the
        // ringing at 3.57 x 49.5 lies near 176.7 Hz.
        const double dx = 1.0 / 25600, hz = 49.5;
        std::vector<sample::TChannelSignal> traces;
        // The fourth argument falls with the channel (1.2, 0.6, 0.4), and channel 3 gets a ringing
        // factor of 0.
        for (int d = 1; d <= 3; ++d)
            traces.push_back({d, sample::MachineSignal(16384, dx, hz, 1.2 / d, d <= 2 ? 3.57 : 0, unsigned(d)), dx});
        zamer = tmp.path() + "/M2240506.001";
        sample::WriteMeasurement(zamer, 3, 0, traces, EncodeDate(2024, 5, 6), 0, hz * 60);
        unitA = tmp.path() + "/UNIT_A.INF";
        // The result is global and outlives a run, so one test must not see what another left in
        // it.
        DiagResult = {};
        SetDialogScript([this](TDialogRequest &r) {
            asked << r.Name;
            if (r.Name == "MsgDlg" || r.Name == "InpOborDlg")
                return int(mrOk);
            if (r.Name == "PodshChoose")
                return FindPodshByMarka(r.Fields.value("Marka").toString()) ? int(mrOk) : int(mrCancel);
            // The thresholds are filled in before the answer is given, so a cancelled dialog has
            // changed PorogActive too.
            if (r.Name == "SetPorogDlg") {
                PorogActive.fill(50);
                return porogAnswer;
            }
            if (r.Name == "StartDiagDlg")
                return startAnswer;
            // Accepts the proposed band and method by copying the preset fields to the names under
            // which the dialog returns its controls, with the automatic search on.
            if (r.Name == "OgibDlg") {
                r.Fields["cbPolosa"] = r.Fields.value("Polosa");
                r.Fields["cbMinFrec"] = QString::number(r.Fields.value("MinFreq").toInt());
                r.Fields["cbSposob"] = r.Fields.value("Sposob");
                r.Fields["meMaxFrecOgib"] = 500;
                r.Fields["chbAuto"] = true;
                return int(mrOk);
            }
            // DiagVars and ParamRep exist only during the run, so what they hold has to be noted
            // here and not after the call.
            if (r.Name == "ShowDefsDlg") {
                shown = DiagResult;
                displayHadWork = DiagVars && ParamRep && ParamRep->AgrName == "ПН-1";
                shownPoint = ParamRep ? ParamRep->PointNo : -1;
                return int(mrOk);
            }
            return int(mrCancel);
        });
    }
    // The temporary folder is deleted with the fixture, so the base path must not go on pointing
    // to it.
    void TearDown() override { TSabrelVars::SetSabrelBaseDir(QStringLiteral(".")); }

    // Built anew at each call, so a test that has replaced zamer gets its own measurement.
    TPodshPointArgs Args() const
    {
        TPodshPointArgs a;
        a.ZamerPath = zamer;
        a.PointNo = 1;
        a.UnitAPath = unitA;
        a.StanName = "ТЭЦ";
        a.AgrName = "ПН-1";
        a.Marka = "6205";
        a.ShaftFreq = 49.5;
        return a;
    }
};

// Checks the globals a run sets up: working data, report parameters, the two progress pointers and
// the running flag.
void ExpectNothingOfTheRunLeft()
{
    EXPECT_FALSE(DiagVars);
    EXPECT_FALSE(ParamRep);
    EXPECT_EQ(DiagGauge, nullptr);
    EXPECT_EQ(BearingFftProgress, nullptr);
    EXPECT_FALSE(BearingDiagRunning());
}

}  // namespace

TEST_F(PointFixture, DiagnosisRunsToTheDisplayAndLeavesNothingBehind)
{
    EXPECT_FALSE(DiagPodshPoint(Args()));
    ExpectNothingOfTheRunLeft();
    // Messages are filtered out below, so the order covers the dialogs that ask or show something,
    // whatever notices come between them.
    const QStringList order = {"InpOborDlg", "PodshChoose", "SetPorogDlg", "StartDiagDlg", "OgibDlg", "ShowDefsDlg"};
    QStringList windows = asked;
    windows.removeAll("MsgDlg");
    EXPECT_EQ(windows, order);
    EXPECT_TRUE(displayHadWork);
    EXPECT_EQ(shownPoint, 1);
    // The signals are far above the 0 dB references (0.3 in the loaded units, samples x 1000), and
    // well above the analysis floor, so the kurtosis is computed.
    EXPECT_GT(shown[0].Band[0] & 0xFF, 40);
    // Band packs two levels into one number, one in the low byte and one above it; both must
    // exceed 40.
    EXPECT_GT(shown[0].Band[0] >> 8, 40);
    EXPECT_NE(shown[0].Kurtosis, 0);
    EXPECT_GT(shown[0].VRms, 0);
    EXPECT_EQ(DiagResult[0].Band, shown[0].Band);
    // The defect the signal was made with is the one found, and the strongest.
    int strongest = 1;
    // The comparison is strict, so the lowest number wins a tie, and an all-zero result would give
    // 1 and fail the check for 12.
    for (int k = 2; k <= 15; ++k)
        if (shown[0].Defect[size_t(k)] > shown[0].Defect[size_t(strongest)])
            strongest = k;
    EXPECT_EQ(strongest, 12) << "outer-race pits";
    EXPECT_GT(shown[0].Defect[12], 0);
    // The thresholds confirmed for the point are stored in the machine's file.
    EXPECT_FALSE(TIniFile(unitA).ReadString("Sabrel", "1", QString()).isEmpty());
    // The bearing and the speed went back into the measurement.
    EXPECT_EQ(CurPodsh.Marka, "6205");

    // With the thresholds stored, the next run does not ask for them.
    asked.clear();
    EXPECT_FALSE(DiagPodshPoint(Args()));
    EXPECT_FALSE(asked.contains("SetPorogDlg"));
    EXPECT_TRUE(asked.contains("ShowDefsDlg"));
}

// A sound bearing on a running shaft (its first three harmonics and noise, no impacts) goes
// through the whole diagnosis clean: no defect, no element and not the state past green.
TEST_F(PointFixture, AHealthyMachineStaysClean)
{
    const double dx = 1.0 / 25600, hz = 49.5;
    std::vector<sample::TChannelSignal> traces;
    for (int d = 1; d <= 3; ++d)
        traces.push_back({d, sample::MachineSignal(16384, dx, hz, 1.2 / d, 0, unsigned(d)), dx});
    // Replacing the fixture's path is enough for Args() to pick up this measurement.
    zamer = tmp.path() + "/M2240507.001";
    sample::WriteMeasurement(zamer, 3, 0, traces, EncodeDate(2024, 5, 7), 0, hz * 60);
    EXPECT_FALSE(DiagPodshPoint(Args()));
    ExpectNothingOfTheRunLeft();
    ASSERT_TRUE(asked.contains("ShowDefsDlg"));
    // A level above 0 shows that the signal was analysed, so the green gauges below do not come
    // from an empty result.
    EXPECT_GT(shown[0].VRms, 0);
    std::array<int, 5> elements{};
    for (int k = 1; k <= 15; ++k)
        EXPECT_EQ(ShowGauge(k, shown[0].Defect, PorogActive).Color, TGaugeColor::Lime)
            << "defect " << k << " at " << shown[0].Defect[std::size_t(k)];
    // The state gauge takes the values of the five element gauges, so these are collected first.
    for (int e = 0; e < 5; ++e) {
        const TGaugeValue g = ShowGauge(kGaugeOuterRing + e, shown[0].Defect, PorogActive);
        elements[std::size_t(e)] = g.Value;
        EXPECT_EQ(g.Color, TGaugeColor::Lime) << "element " << e;
    }
    EXPECT_EQ(ShowGauge(kGaugeState, shown[0].Defect, PorogActive, elements).Color, TGaugeColor::Lime);
}

TEST_F(PointFixture, EveryEarlyEndFreesTheRunAndKeepsTheResult)
{
    struct Case {
        const char *name;
        int porog, start;
        QString missingFile;
    } cases[] = {
        {"start cancelled", int(mrOk), int(mrCancel), {}},
        {"thresholds cancelled", int(mrCancel), int(mrOk), {}},
        {"measurement missing", int(mrOk), int(mrOk), "missing.001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored thresholds would suppress the threshold dialog, and cancelling it could not be
        // tested, so each case starts without the file.
        QFile::remove(unitA);
        // A marker value: a run that ends early must leave the previous result as it was.
        DiagResult[0].Kurtosis = 4321;
        asked.clear();
        porogAnswer = c.porog;
        startAnswer = c.start;
        TPodshPointArgs a = Args();
        if (!c.missingFile.isEmpty())
            a.ZamerPath = tmp.path() + "/" + c.missingFile;
        EXPECT_FALSE(DiagPodshPoint(a));
        ExpectNothingOfTheRunLeft();
        EXPECT_EQ(DiagResult[0].Kurtosis, 4321);
        EXPECT_FALSE(asked.contains("ShowDefsDlg"));
        EXPECT_FALSE(asked.contains("OgibDlg"));
    }
}

TEST_F(PointFixture, SecondDiagnosisWhileOneRunsIsRefused)
{
    bool nestedAsked = false;
    // Starts a second diagnosis from inside the first one's start dialog, when the first is
    // certainly still running.
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == "StartDiagDlg") {
            const int before = int(asked.size());
            DiagPodshPoint(Args());
            // A second run that got going would ask its own questions and lengthen the list; a
            // refused one leaves the length alone.
            nestedAsked = asked.size() != before;
            return int(mrCancel);
        }
        asked << r.Name;
        if (r.Name == "PodshChoose")
            return FindPodshByMarka(r.Fields.value("Marka").toString()) ? int(mrOk) : int(mrCancel);
        return int(mrOk);
    });
    EXPECT_FALSE(DiagPodshPoint(Args()));
    EXPECT_FALSE(nestedAsked);
    ExpectNothingOfTheRunLeft();
}

TEST_F(PointFixture, SampleArchiveDefectPointNamesItsDefect)
{
    // The sample's feed pump rings at point 3 (a 6205) from its second measurement on.
    ASSERT_TRUE(sample::WriteSampleArchive(tmp.path()));
    const QDir unit(tmp.path() + "/archive/_TEC1/_KOTEL/_PN1");
    // The pattern must match exactly one file, which is checked before front() is used.
    const QStringList late = unit.entryList({"M*240924*"}, QDir::Files);
    ASSERT_EQ(late.size(), 1);
    TPodshPointArgs a;
    a.ZamerPath = unit.filePath(late.front());
    a.PointNo = 3;
    a.UnitAPath = unit.filePath("UNIT_A.INF");
    a.AgrName = "ПН-1";
    a.Marka = "6205";
    a.ShaftFreq = 49.5;
    EXPECT_FALSE(DiagPodshPoint(a));
    ExpectNothingOfTheRunLeft();
    ASSERT_TRUE(asked.contains("ShowDefsDlg"));
    EXPECT_EQ(shownPoint, 3);
    int strongest = 1;
    for (int k = 2; k <= 15; ++k)
        if (shown[0].Defect[size_t(k)] > shown[0].Defect[size_t(strongest)])
            strongest = k;
    EXPECT_EQ(strongest, 12) << "outer-race pits";
}
