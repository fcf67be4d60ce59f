// A rule written in the editor, through the library's entry points, then run on a measurement of
// the program's archive.
#include "../rules/RuleFixture.h"

#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "platform/IniFile.h"
#include "rules/RuleWindow.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "support/ArchiveFixture.h"
#include "support/LevelLookup.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The library creates the window itself, so the test has to find it among the application's
// top-level widgets. Hidden windows are skipped, and null means that none is open.
TRuleWindow *OpenRuleWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *rw = dynamic_cast<TRuleWindow *>(w); rw && rw->isVisible())
            return rw;
    return nullptr;
}

TEST(RuleEditorToMeasurement, ARuleTypedInTheEditorRunsOnAMeasurement)
{
    rulefixture::TRuleRun run;
    const QString table = run.Path(QStringLiteral("PREOBR.INI"));
    rulefixture::WriteRule(table, QStringLiteral("[SigSpc]\r\nAccAcc=Bpf\r\nAccVel=IntBpf\r\n[SpcSpc]\r\nAccVel=Int\r\n"));
    LoadPreobrTable(TIniFile(table));
    InstallConversionEngine();
    // At 2560 samples a second, 4096 samples last 1.6 s and hold exactly 80 periods of the 50 Hz
    // sine, which therefore falls on a spectral line (80 * 0.625 Hz).
    const double dx = 1.0 / 2560;
    std::vector<double> samples(4096);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 2 * std::sin(2 * std::numbers::pi * 50 * double(i) * dx);
    fixture::TArchiveFixture fx;
    sample::WriteMeasurement(fx.root + "/_ST1/_PUMP1/M3240102.001", 11, 2, {{1, samples, dx, euAcceleration}},
                             EncodeDate(2026, 1, 2), 3, 3000);
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    auto *pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
    ASSERT_TRUE(pump);
    // The children must be loaded before the loop can look for the measurement among them.
    pump->EnsureChildren();
    TZamerDBLevel *zamer = nullptr;
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)))
            zamer = z;
    ASSERT_TRUE(zamer);
    TMeasurementRuleHost<TZamerDBLevel> host(zamer);
    QObject *owner = QCoreApplication::instance();

    // the editor: a new rule typed, saved and the window closed
    rulefixture::WriteRule(run.ruleFile, QString());
    bool typed = false;
    // Queued before EditRule, which returns only when the window is closed. If no window is found,
    // typed stays false and the assertion after DoneRule fails.
    QTimer::singleShot(0, [&] {
        TRuleWindow *w = OpenRuleWindow();
        if (!w)
            return;
        w->TextMemo->insertPlainText(QStringLiteral("; частота вала\nПИШИТЕКСТ 'f=' ПИШИ Ч(1Г1)\nЕСЛИ А(1Г1):СПУ(1В) > 1 ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ"));
        // Saving comes before the exit click because closing a modified text asks a question, and
        // nothing here would answer it.
        w->Button("SaveSpeedButton")->click();
        typed = true;
        w->Button("ExitSpeedButton")->click();
    });
    ASSERT_EQ(InitRule(owner, &host, run.ruleFile, run.outFile, QString(), true, 0, 0, 0, 1), 0);
    EditRule();
    DoneRule();
    ASSERT_TRUE(typed);

    // the run of the saved rule on the measurement
    ASSERT_EQ(InitRule(owner, &host, run.ruleFile, run.outFile, QString(), true, 0, 0, 0, 1), 0);
    // a run stops in the window only on an error: its message is kept and the window closed
    QString stopped;
    // Repeats every 50 ms because an error can stop the run at any moment; without it the window
    // would wait for a user and the test would hang.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (TRuleWindow *w = OpenRuleWindow()) {
            stopped = w->MessagePanel->text();
            w->close();
        }
    });
    guard.start(50);
    RunRule();
    guard.stop();
    EXPECT_TRUE(stopped.isEmpty()) << stopped.toStdString();
    // Read while the context is still open, since DoneRule clears the state.
    EXPECT_EQ(RuleOutputState(), 0);
    DoneRule();
    // The ЕСЛИ line only has to be evaluated without an error; the comparison covers the printed
    // text, with the number's padding removed by simplified().
    EXPECT_EQ(run.Output().simplified(), QStringLiteral("f=50"));
    EXPECT_EQ(OpenRuleWindow(), nullptr);
}

}  // namespace
