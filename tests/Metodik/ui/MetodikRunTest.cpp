// A method of a machine unit run on a measurement of an archive, its rules through the built rule
// library, the conclusions read back from userdiag.txt.
#include "Metodik/ui/MetodikDialogs.h"
#include "Metodik/ui/MetodikDlg.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "rules/Pump.h"
#include "rules/Verdix.h"
#include "platform/TextCodec.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "widgets/WidgetSeam.h"

#include <QDoubleSpinBox>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTimer>
#include <QListWidget>
#include <gtest/gtest.h>

#include <numbers>

namespace {

// Runs diagnostic methods on a made-up measurement and judges them by the text left in
// userdiag.txt, the messages shown and the shaft frequencies offered. TMethodRun writes the
// signal, opens the archive tree over it and answers the dialogs; a test adds rule and method
// files and starts a run through the form, through DiagZamerByMetodik or on a bare TMetodikRun.
// WriteText and ReadText convert to and from ANSI, so results are compared as QString. The fixture
// changes the current folder and the hooks of the whole process, and its destructor puts them
// back.
void WriteText(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(StringToAnsi(text));
}

// A file that cannot be opened reads as empty text, so a run that wrote no result looks the same
// as one without conclusions.
QString ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? AnsiToString(f.readAll()) : QString();
}

// The fixture's pump with one measurement of 2 m/s2 at 50 Hz (the shaft at 3000 rpm) on channel 1,
// a RULES folder and the answers of the dialogs.
struct TMethodRun {
    // Has to stay the first member, since the paths below are built from its folders.
    fixture::TArchiveFixture fx;
    QString rules = fx.dir.path() + "/RULES";
    QString unitDir = fx.root + "/_ST1/_PUMP1";
    std::unique_ptr<TProgDBLevel> root;
    // pump and zamer are plain pointers into the tree under root. Both stay null when the lookup
    // fails, so a test asserts the one it uses first.
    TAgregatDBLevel *pump = nullptr;
    TZamerDBLevel *zamer = nullptr;
    QStringList messages;
    // One triple for each frequency dialog, with the values it offered. The size tells how often
    // the user was asked.
    std::vector<std::array<double, 3>> proposed;
    // Read by the script when a box comes up, so a test can still change it after the fixture is
    // built.
    int answer = mrYes;
    // Taken before the constructor body switches to the fixture's folder.
    QString oldCurrent = QDir::currentPath();

    TMethodRun()
    {
        // RULES is found in the current folder, the program's own
        QDir::setCurrent(fx.dir.path());
        QDir().mkpath(rules);
        const QString table = fx.dir.path() + "/PREOBR.INI";
        WriteText(table, "[SigSpc]\r\nAccAcc=Bpf\r\nAccVel=IntBpf\r\n[SpcSpc]\r\nAccVel=Int\r\n");
        LoadPreobrTable(TIniFile(table));
        InstallConversionEngine();
        const double dx = 1.0 / 2560;
        std::vector<double> samples(4096);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 2 * std::sin(2 * std::numbers::pi * 50 * double(i) * dx);
        // The last argument is the shaft speed: 3000 rpm is 50 Hz, the frequency of the sine. The
        // file is written before the tree is opened, so the pump's children include it.
        sample::WriteMeasurement(unitDir + "/M3240102.001", 11, 2, {{1, samples, dx, euAcceleration}}, EncodeDate(2026, 1, 2), 3, 3000);
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        pump = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
        // Leaves zamer null and the hooks unset; the ASSERT at the head of the test then stops it.
        if (!pump)
            return;
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)); z && z->DiskPath().endsWith("M3240102.001"))
                zamer = z;
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value("Message").toString();
            return answer;
        });
        // Each modal dialog is accepted as it stands, so a run goes on with the very frequencies
        // that are noted here.
        SetExecModalHook([this](QDialog &dlg) {
            if (auto *f = dynamic_cast<TEditFirstDlg *>(&dlg))
                proposed.push_back({f->EditHz[0]->value(), f->EditHz[1]->value(), f->EditHz[2]->value()});
            return int(QDialog::Accepted);
        });
    }
    ~TMethodRun()
    {
        SetExecModalHook({});
        SetDialogScript({});
        // The members are destroyed after this body, so the process leaves the fixture's folder
        // before fx goes. Windows does not remove a folder that is some process's current one.
        QDir::setCurrent(oldCurrent);
    }
    void Rule(const QString &file, const QString &text) const { WriteText(rules + "/" + file, text); }
    // Methods go into the unit's own folder, where DiagZamerByMetodik finds them: it is given the
    // measurement and no path.
    void Method(const QString &file, const TMetodik &m) const { ASSERT_TRUE(WriteMetodikFile(unitDir + "/" + file, m)); }
    // Sets the file names alone, so rule names seen in messages come from the rule files.
    static TMetodik Named(const QString &name, const QStringList &ruleFiles)
    {
        TMetodik m;
        m.Name = name;
        for (const QString &f : ruleFiles) {
            TRulesInfo r;
            r.FileName = f;
            m.Rules.push_back(r);
        }
        return m;
    }
    QString Result() const { return ReadText(unitDir + "/userdiag.txt"); }
};

// The signal has 2 m/s2 at the shaft frequency, which is above 1, so the first text is the
// expected one. "Вибрации нет" in a result would mean that the amplitude was not found.
const char *kMeasuringRule =
    ";Вибрация на оборотной\r\n;1 (Количество точек правила)\r\n"
    "ЕСЛИ А(1Г1):СПУ(1В) > 1 ТО ПИШИТЕКСТ \"Вибрация на оборотной частоте\" "
    "ИНАЧЕ ПИШИТЕКСТ \"Вибрации нет\" КОНЕЦЕСЛИ\r\n";

TEST(MetodikRun, RulesRunThroughTheLibraryOnTheMeasurement)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    t.Rule("VIB.RUL", kMeasuringRule);
    // An empty string means the file was written. The new rule runs second and is the source of
    // "Дефект не выявлен".
    ASSERT_EQ(WriteNewRuleFile(t.rules, "NEWRULE", "Новое", 1), "");
    t.Method("A.MTD", TMethodRun::Named("Проба", {"VIB.RUL", "NEWRULE.RUL"}));
    TMetodikDlg form(nullptr, t.rules);
    form.Run.OutFile = t.unitDir + "/userdiag.txt";
    form.SetHost(t.zamer);
    // SetHost fills in the point count from the measurement it is given.
    EXPECT_EQ(form.Run.PointCount, 3);
    ASSERT_TRUE(form.RunMetodik(t.unitDir + "/A.MTD"));
    const QString out = t.Result();
    EXPECT_TRUE(out.contains("Справка о состоянии")) << out.toStdString();
    EXPECT_TRUE(out.contains(" \r\nМетодика \"Проба\"\r\n \r\n")) << out.toStdString();
    // indexOf gives -1 for a missing text. The check above has already found the method's heading,
    // so these two comparisons prove both conclusions present and in the order of the rules.
    const int found = out.indexOf("Вибрация на оборотной частоте");
    EXPECT_GT(found, out.indexOf("Методика")) << out.toStdString();
    EXPECT_GT(out.indexOf("Дефект не выявлен"), found) << out.toStdString();
    EXPECT_FALSE(out.contains("Вибрации нет"));
    // the measurement's own shaft speed, not the passport's 1500 rpm
    ASSERT_EQ(t.proposed.size(), 1u);
    // 3000 rpm / 60 is 50 Hz, while the passport's 1500 rpm would have given 25. The question
    // comes once for the method, not once for each rule.
    EXPECT_NEAR(t.proposed[0][0], 50, 1e-9);
    EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('|').toStdString();
    EXPECT_FALSE(form.Run.Busy);
}

TEST(MetodikRun, TwoMethodsShareOneHeaderAndAMissingRuleFileIsLeftOut)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    t.Rule("VIB.RUL", kMeasuringRule);
    t.Method("A.MTD", TMethodRun::Named("Первая", {"VIB.RUL"}));
    t.Method("B.MTD", TMethodRun::Named("Вторая", {"GONE.RUL", "VIB.RUL"}));
    // Finds both methods in the unit's folder and runs them one after the other into the same
    // result file.
    DiagZamerByMetodik(t.zamer);
    const QString out = t.Result();
    EXPECT_EQ(out.count("Справка о состоянии"), 1) << out.toStdString();
    EXPECT_LT(out.indexOf("Справка о состоянии"), out.indexOf("Методика \"Первая\""));
    EXPECT_LT(out.indexOf("Методика \"Первая\""), out.indexOf("Методика \"Вторая\""));
    // Once from each method: GONE.RUL, which is never written, does not keep the rule after it
    // from running.
    EXPECT_EQ(out.count("Вибрация на оборотной частоте"), 2) << out.toStdString();
    // The shaft frequency is asked for again with each method.
    EXPECT_EQ(t.proposed.size(), 2u);
}

TEST(MetodikRun, RefusalsAndQuestions)
{
    // The record has 4096 samples, so a minimum of 512 is met and 64000 is not. Where no question
    // is expected and the method should run, the answer is set to mrNo, so a question asked all
    // the same would stop the run and fail the case.
    struct Case {
        const char *what;
        int samples;      // the method's minimum samples of a time signal
        bool envelope;
        int answer;       // to the requirements question
        bool writeMethod;
        const char *message;  // the first message shown, empty for none
        bool ran;
    } cases[] = {
        {"no method", 512, false, mrYes, false, "Нет методик для диагностики.", false},
        {"requirements met", 512, false, mrNo, true, "", true},
        {"too few samples, refused", 64000, false, mrNo, true, "Параметры сигналов в замере", false},
        {"too few samples, run anyway", 64000, false, mrYes, true, "Параметры сигналов в замере", true},
        {"envelope needs a time signal, which is there", 512, true, mrNo, true, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case gives an empty unit folder, so neither a method nor a result
        // of the case before can be taken for this one's.
        TMethodRun t;
        ASSERT_TRUE(t.zamer);
        t.answer = c.answer;
        t.Rule("VIB.RUL", kMeasuringRule);
        if (c.writeMethod) {
            TMetodik m = TMethodRun::Named("Проба", {"VIB.RUL"});
            m.SigSamples = c.samples;
            m.Envelope = c.envelope;
            m.Synchronous = false;
            t.Method("A.MTD", m);
        }
        DiagZamerByMetodik(t.zamer);
        // An empty message has the end mark as its first character, which selects the branch that
        // allows no message at all.
        if (*c.message)
            EXPECT_TRUE(!t.messages.isEmpty() && t.messages.first().startsWith(QString::fromUtf8(c.message)))
                << t.messages.join('|').toStdString();
        else
            EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('|').toStdString();
        // Judged by the conclusion in the file. In the cases that do not run the text is simply
        // absent, whether or not a file is there.
        EXPECT_EQ(t.Result().contains("Вибрация на оборотной частоте"), c.ran);
    }
}

// The requirements question names what the signals lack; a record meets a length of its samples
// times its step (4096 samples at 1/2560 s are 1.6 s).
TEST(MetodikRun, RequirementsQuestionNamesWhatTheSignalsLack)
{
    // Samples and length are lower limits, the step is an upper one, and an equal value meets
    // them. In the second case 4096 is below 8192, but 1.6 s and 0.000390625 s pass. In the third
    // 4096 is enough for 512, but 1.6 s is short of 2 s and 0.000390625 s is coarser than 0.0001
    // s.
    struct Case {
        const char *what;
        int samples;
        double step, length;
        QStringList named, notNamed;  // in the question; empty named: no question
    } cases[] = {
        {"the record's own length, samples and step", 4096, 1.0 / 2560, 1.6, {}, {}},
        {"too few samples", 8192, 0.001, 1.6, {"отсчетов 4096 меньше 8192"}, {"длина", "шаг"}},
        {"too long and too fine", 512, 0.0001, 2.0, {"длина выборки 1.6 с. меньше 2 с.", "шаг по времени 0.000390625 с. больше 0.0001 с."}, {"отсчетов"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMethodRun t;
        ASSERT_TRUE(t.zamer);
        // With No as the answer, a result in the first case proves that the question did not come
        // up.
        t.answer = mrNo;
        t.Rule("VIB.RUL", kMeasuringRule);
        TMetodik m = TMethodRun::Named("Проба", {"VIB.RUL"});
        m.SigSamples = c.samples;
        m.SigStep = c.step;
        m.SigLength = c.length;
        m.Synchronous = false;
        t.Method("A.MTD", m);
        DiagZamerByMetodik(t.zamer);
        if (c.named.isEmpty()) {
            EXPECT_TRUE(t.messages.isEmpty()) << t.messages.join('|').toStdString();
            EXPECT_TRUE(t.Result().contains("Вибрация на оборотной частоте"));
            continue;
        }
        ASSERT_FALSE(t.messages.isEmpty());
        const QString q = t.messages.first();
        EXPECT_TRUE(q.startsWith("Параметры сигналов в замере не соответствуют требованиям методики")) << q.toStdString();
        EXPECT_TRUE(q.endsWith("Запустить диагностику?")) << q.toStdString();
        for (const QString &n : c.named)
            EXPECT_TRUE(q.contains(n)) << n.toStdString() << " in " << q.toStdString();
        for (const QString &n : c.notNamed)
            EXPECT_FALSE(q.contains(n)) << n.toStdString() << " in " << q.toStdString();
    }
}

// Rules that did not run are named to the user, so the result does not read as complete: here
// the result file cannot be opened, and (through the run's own calls) one rule of two refused.
TEST(MetodikRun, RulesThatDidNotRunAreNamed)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    t.Rule("VIB.RUL", kMeasuringRule);
    t.Method("A.MTD", TMethodRun::Named("Проба", {"VIB.RUL"}));
    TMetodikDlg form(nullptr, t.rules);
    // The folder does not exist, so the result file cannot be created there.
    form.Run.OutFile = t.fx.dir.path() + "/no such folder/userdiag.txt";
    form.SetHost(t.zamer);
    form.RunMetodik(t.unitDir + "/A.MTD");
    ASSERT_FALSE(t.messages.isEmpty());
    // The summary of rules that did not run comes at the end, hence the last message.
    EXPECT_TRUE(t.messages.last().contains("не выполнены правила")) << t.messages.join('|').toStdString();
    EXPECT_TRUE(t.messages.last().contains("файл результата")) << t.messages.last().toStdString();

    TMetodikRun run;
    run.Host = t.zamer;
    run.OutFile = t.unitDir + "/userdiag.txt";
    run.RulesFolder = t.rules;
    // Both entries use one file, so the number passed to RunRule, counted from 1, tells them
    // apart. The names are set by hand below for NotRun to show.
    run.Metodik = TMethodRun::Named("Две", {"VIB.RUL", "VIB.RUL"});
    run.Metodik.Rules[0].Name = "Первое";
    run.Metodik.Rules[1].Name = "Второе";
    TMetodikRunCalls calls;
    QStringList ran;
    // Stands in for the rule library: an empty string means that the rule ran, other text is the
    // reason it did not.
    calls.RunRule = [&](const QString &file, int no) {
        ran << QString::number(no);
        return no == 2 ? QStringLiteral("отказ") : QString();
    };
    // A refused rule does not make the run fail. It is reported through NotRun as name, file and
    // reason.
    EXPECT_TRUE(run.RunRules(calls));
    EXPECT_EQ(ran, QStringList({"1", "2"}));
    EXPECT_EQ(run.NotRun, QStringList{"Второе (VIB.RUL): отказ"});
}

// A rule looping for ever is ended by the progress window's Stop (the button, or Esc): what it
// wrote before stays in the result, the rule after it does not start, and both are named.
TEST(MetodikRun, StopEndsAnEndlessRuleAndKeepsItsOutput)
{
    // The rule runs on this same thread. Without the pump no events would be handled while it
    // loops, so neither the timer nor the Stop button could act.
    SetRulePump([] { QCoreApplication::processEvents(); });
    for (const bool byEsc : {false, true}) {
        TMethodRun t;
        ASSERT_TRUE(t.zamer);
        // Writes "начало" first and then counts without end, since the condition of the loop is
        // the constant 1.
        t.Rule("LOOP.RUL", ";Без конца\r\n;1\r\nПИШИТЕКСТ \"начало\" N := 0 ПОКА 1 N := N + 1 КОНЕЦПОКА\r\n");
        t.Rule("VIB.RUL", kMeasuringRule);
        t.Method("A.MTD", TMethodRun::Named("Петля", {"LOOP.RUL", "VIB.RUL"}));
        TMetodikDlg form(nullptr, t.rules);
        form.Run.OutFile = t.unitDir + "/userdiag.txt";
        form.SetHost(t.zamer);
        QString shown;
        bool watchdog = false;
        QTimer stop;
        stop.setInterval(200);
        // Looks for the progress window from a timer because RunMetodik does not return while the
        // rule loops. StopAsked() keeps a later tick from asking a second time.
        QObject::connect(&stop, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = dynamic_cast<TMetodikRunProgressDlg *>(w); p && p->isVisible() && !p->StopAsked()) {
                    // Read before Stop is asked for, while the label still names the running rule.
                    shown = p->LabelRule->text();
                    if (byEsc) {
                        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(p, &esc);
                    } else {
                        p->ButtonStop->click();
                    }
                }
        });
        stop.start();
        // a Stop that does not reach the rule fails the test instead of hanging it
        QTimer::singleShot(10000, [&] {
            watchdog = true;
            StopRule();
        });
        form.RunMetodik(t.unitDir + "/A.MTD");
        stop.stop();
        EXPECT_FALSE(watchdog) << "Esc " << byEsc;
        EXPECT_EQ(shown, QString::fromUtf8("Правило 1 из 2: Без конца")) << shown.toStdString();
        const QString out = t.Result();
        EXPECT_TRUE(out.contains("начало")) << out.toStdString();
        EXPECT_FALSE(out.contains("Вибрация на оборотной частоте")) << out.toStdString();
        ASSERT_FALSE(t.messages.isEmpty());
        // The two reasons differ: "остановлено" for the rule cut short, "не запускалось" for the
        // one after it that never began.
        EXPECT_TRUE(t.messages.last().contains("Без конца (LOOP.RUL): остановлено")) << t.messages.last().toStdString();
        EXPECT_TRUE(t.messages.last().contains("Вибрация на оборотной (VIB.RUL): не запускалось")) << t.messages.last().toStdString();
        for (QWidget *w : QApplication::topLevelWidgets())
            EXPECT_FALSE(dynamic_cast<TMetodikRunProgressDlg *>(w) && w->isVisible());
        EXPECT_FALSE(form.Run.Busy);
    }
    // The pump does not belong to TMethodRun, whose destructor leaves it alone, so the test
    // removes it itself.
    SetRulePump({});
}

TEST(MetodikRun, ProposedShaftFrequencyOfThePercentageBand)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    TMetodikRun run;
    run.Host = t.zamer;
    run.PointCount = 3;
    // In mode 1 FreqFrom and FreqTo are per cent below and above the shaft's frequency; in mode 2,
    // further down, they are hertz.
    run.Metodik.FreqMode = 1;
    run.Metodik.FreqFrom = {10, 1, 1};
    run.Metodik.FreqTo = {5, 1, 1};
    // 48 Hz, 10 % below and 5 % above: 43.2..50.4 Hz holds the 50 Hz line
    run.ShaftFreq = {48, 0, 0};
    // The tolerance of 1 Hz is wider than the 0.625 Hz between two lines of the spectrum.
    EXPECT_NEAR(run.ProposedShaftFreqs()[0], 50, 1.0);
    run.Metodik.FreqMode = 2;
    run.Metodik.FreqFrom = {3000, 1, 1};
    run.Metodik.FreqTo = {3100, 1, 1};
    run.ShaftFreq = {25, 0, 0};  // nothing above 1280 Hz: the passport value stays
    EXPECT_DOUBLE_EQ(run.ProposedShaftFreqs()[0], 25);
}

TEST(MetodikRun, ProposedFrequenciesOfThreeShaftsConvertEachChannelOnce)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    int conversions = 0;
    auto engine = RunPreobrHook;
    // Counts the call and passes it on to the real engine. The lambda refers to locals of this
    // test, so the engine has to be put back before they go.
    RunPreobrHook = [&](TDBLevel *source, TDBLevel *target, TPreobrParams &request) {
        ++conversions;
        return engine(source, target, request);
    };
    struct TCase {
        int mode;
        std::array<int, 3> from, to;
        std::array<double, 3> shaft;
    };
    // In mode 1 the bands are 43.2..50.4, 44.1..51.45 and 45.9..53.55 Hz, and all three hold 50
    // Hz. In mode 2 the first two hold it, while 3000..3100 Hz lies beyond the spectrum and the
    // third shaft keeps its 25.
    for (const TCase &c : {TCase{1, {10, 10, 10}, {5, 5, 5}, {48, 49, 51}},
                           TCase{2, {40, 45, 3000}, {60, 55, 3100}, {48, 49, 25}}}) {
        TMetodikRun run;
        run.Host = t.zamer;
        run.PointCount = 3;
        run.Metodik.ShaftCount = 3;
        run.Metodik.FreqMode = c.mode;
        run.Metodik.FreqFrom = c.from;
        run.Metodik.FreqTo = c.to;
        run.ShaftFreq = c.shaft;
        // each band searched on its own gives the figures the three shafts share the spectra for
        std::array<double, 3> alone{};
        for (int s = 0; s < 3; ++s) {
            const double v = c.shaft[s];
            alone[s] = c.mode == 1 ? run.PeakFrequency(v - v * c.from[s] / 100, v + v * c.to[s] / 100)
                                   : run.PeakFrequency(c.from[s], c.to[s]);
            // PeakFrequency gives 0 for a band without a line, and the shaft's own frequency then
            // stands in, as in ProposedShaftFreqs.
            if (alone[s] == 0)
                alone[s] = v;
        }
        // The searches above went through the counting hook as well, so the count starts again
        // here.
        conversions = 0;
        const std::array<double, 3> f = run.ProposedShaftFreqs();
        EXPECT_EQ(conversions, 1) << "mode " << c.mode;  // the fixture's one channel
        // Exact equality is meant: sharing the spectrum must not change a single figure.
        EXPECT_EQ(f, alone) << "mode " << c.mode;
        EXPECT_NEAR(f[0], 50, 1.0);
        EXPECT_NEAR(f[1], 50, 1.0);
    }
    RunPreobrHook = engine;
}

TEST(MetodikRun, PassportSpeedWhereTheMeasurementGivesNone)
{
    TMethodRun t;
    ASSERT_TRUE(t.pump);
    // No channels and a speed of 0, so the measurement has neither a signal nor a shaft speed to
    // offer.
    sample::WriteMeasurement(t.unitDir + "/M3240103.001", 11, 2, {}, EncodeDate(2026, 1, 3), 3, 0);
    // The children were listed before this file existed, so they are dropped and listed again.
    // t.zamer came from the old list and is not used from here on.
    t.pump->FreeChildren();
    t.pump->EnsureChildren();
    TZamerDBLevel *still = nullptr;
    for (int i = 0; i < t.pump->Children->Count(); ++i)
        if (auto *z = dynamic_cast<TZamerDBLevel *>(t.pump->Children->Objects(i)); z && z->DiskPath().endsWith("M3240103.001"))
            still = z;
    ASSERT_TRUE(still);
    TMetodikRun run;
    run.Host = still;
    run.Metodik.ShaftCount = 3;
    run.InitShaftFreqs();
    EXPECT_DOUBLE_EQ(run.ShaftFreq[0], 25);  // 1500 rpm of the passport
    EXPECT_DOUBLE_EQ(run.ShaftFreq[1], 50);
    // A shaft count of 3 does not promise three speeds: the third comes out as 0.
    EXPECT_DOUBLE_EQ(run.ShaftFreq[2], 0);
}

TEST(MetodikRun, DebuggingARuleOnAMeasurementRebuildsTheHarmonicRows)
{
    TMethodRun t;
    ASSERT_TRUE(t.zamer);
    t.Rule("BLADE.RUL", ";Лопатки\r\n;1 (Количество точек правила)\r\nПИШИ А(1Л2):СПУ(1В)\r\n");
    TMetodikDlg form(nullptr, t.rules);
    // No SetHost here: the unit is given, and the measurement is picked in a dialog during the
    // call.
    form.Agregat = t.pump;
    form.Run.MtdFile = t.unitDir + "/D.MTD";
    form.Run.OutFile = t.fx.dir.path() + "/MTD.TMP";
    WriteText(form.Run.OutFile, "");
    form.EditName->setText("Отладочная");
    form.EditFile->setText("D");
    form.ListBox1->setCurrentRow(0);
    form.AddSelectedRule();
    ASSERT_EQ(form.ListGarm->count(), 1);
    // Figures as the user would enter them; they have to survive the rebuilding of the rows.
    form.ListGarm->item(0)->setText("1Л2-7.00Г1");
    // the rule as the user changes it in the debugger
    t.Rule("BLADE.RUL", ";Лопатки\r\n;1 (Количество точек правила)\r\nПИШИ А(1Л2):СПУ(1В) + А(2С1):СПУ(1В)\r\n");
    int ruleWindows = 0;
    QTimer closer;
    // The rule window is really shown and not answered by the modal hook, so a timer closes it.
    // Without that, the debugging call would wait for a user.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "RuleWindow" && w->isVisible()) {
                w->close();
                ++ruleWindows;
            }
    });
    closer.start(20);
    // Replaces the fixture's hook, so the frequencies are noted here again, and a dialog with a
    // list gets this measurement selected by its text.
    SetExecModalHook([&](QDialog &dlg) {
        if (auto *f = dynamic_cast<TEditFirstDlg *>(&dlg))
            t.proposed.push_back({f->EditHz[0]->value(), f->EditHz[1]->value(), f->EditHz[2]->value()});
        else if (auto *list = dlg.findChild<QListWidget *>())  // the measurement to debug on
            list->setCurrentItem(list->findItems(t.zamer->GetLevelText(8), Qt::MatchExactly).value(0));
        return int(QDialog::Accepted);
    });
    form.ListBox2->setCurrentRow(0);
    form.DebugSelectedRule();
    EXPECT_TRUE(QFile::exists(t.unitDir + "/D.MTD"));  // saved before debugging
    EXPECT_EQ(ruleWindows, 1);
    ASSERT_EQ(t.proposed.size(), 1u);
    EXPECT_NEAR(t.proposed[0][0], 50, 1e-9);  // the measurement's shaft
    EXPECT_NEAR(form.Run.ShaftFreq[0], 50, 1e-9);
    QStringList rows;
    for (int r = 0; r < form.ListGarm->count(); ++r)
        rows << form.ListGarm->item(r)->text();
    // The known row keeps its figures, and the added А(2С1) comes in as "1С1-" with none yet.
    EXPECT_EQ(rows, QStringList({"1Л2-7.00Г1", "1С1-"}));
    // The method was saved before debugging, so the rebuilt rows are a new change that is not in
    // the file.
    EXPECT_TRUE(form.Modified);
    EXPECT_FALSE(form.Run.Busy);
}

}  // namespace
