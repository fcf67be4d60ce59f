/*
 * Runs rule expressions and direct TSignalManager calls against a simulated measurement and
 * compares the results with values that can be worked out by hand. A request passes from the
 * manager to the host, which looks up a direction by point and direction number; the direction
 * records the request and returns a spectrum, whose lines the manager then reads. Frequency,
 * amplitude and line number are tied together by a 1 Hz step, so an expected value points to the
 * line it came from. Lock counts and recorded requests show how the data was fetched, beside what
 * came out.
 */
#include "RuleFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using rulefixture::TRuleRun;

// A derived spectrum: lines from 1 at (n - 1) * DX Hz.
class TMockSpectrum : public TDBLevel {
public:
    // The spectrum takes its own copy of the lines but shares the lock counter with the direction
    // that made it, so the direction has to outlive it.
    TMockSpectrum(const std::vector<double> &lines, double dx, double skz, int *locks)
        : TDBLevel(nullptr), lines_(lines), locks_(locks)
    {
        Header.SignalType = stSpectr;
        Header.DX = dx;
        Header.PointCount = int(lines.size());
        Header.Skz = skz;
    }
    void GetHeader(TSignalHeader &h) override { h = Header; }
    double GetY(int i) override { return i >= 1 && i <= int(lines_.size()) ? lines_[i - 1] : 0.0; }
    double GetPhase(int i) override { return 10.0 * i; }
    double GetExtra(int i) override { return 1000.0 + i; }
    void LockData() override { ++*locks_; }
    void UnlockData() override { --*locks_; }

private:
    std::vector<double> lines_;
    int *locks_;
};

// A direction: its spectrum has the given lines at 1 Hz steps; every request is recorded.
class TMockDirection : public TDBLevel {
public:
    explicit TMockDirection(double skz) : TDBLevel(nullptr), lines(2000, 0.0) { Header.Skz = skz; }
    TDBLevel *MakePreobr(TPreobrParams &request) override
    {
        // A copy is stored before the type is examined, so spectrum and band requests are both
        // counted, with the contents they had on entry.
        requests.push_back(request);
        if (request.TargetType == stPowBand) {
            // the band's width as its value, to see the band: in the header's RMS value, or on the
            // band's lines as the program's conversion engine gives it
            const double width = request.Bands[0][1] - request.Bands[0][0];
            // With no lines in this spectrum, the width can reach the caller only through the
            // header's RMS value.
            if (!bandOnLines)
                return new TMockSpectrum({}, 1, width, &locks);
            std::vector<double> band(2000, 0.0);
            // Both band edges are included: 50 to 100 Hz fills 51 lines, each holding 50. The
            // header's RMS value stays 0, so the result must come from the lines.
            for (int hz = int(request.Bands[0][0]); hz <= int(request.Bands[0][1]); ++hz)
                band[std::size_t(hz)] = width;
            return new TMockSpectrum(band, 1, 0, &locks);
        }
        // A new object for each call, filled from the lines as they are now; a later SetLine does
        // not reach spectra already handed out.
        return new TMockSpectrum(lines, 1.0, 0, &locks);
    }
    // The frequency is cut to a whole number and used as the index without a range check, so it
    // must lie from 0 up to, but not including, 2000.
    void SetLine(double hz, double value) { lines[std::size_t(hz)] = value; }

    std::vector<double> lines;
    std::vector<TPreobrParams> requests;
    int locks = 0;
    bool bandOnLines = false;
};

class TMockHost : public TRuleHost {
public:
    std::map<std::pair<int, int>, TDBLevel *> directions;
    std::vector<std::pair<int, int>> asked;
    // Indexed by shaft number, so element 0 is a filler. These speeds matter when the manager is
    // given 0 for a shaft.
    double rot[4] = {0, 25, 12.5, 0};
    TDBLevel *FindNapr(int point, int direction) override
    {
        // Failed lookups are recorded too, which lets a test check the fallback search for a
        // direction that does not exist.
        asked.emplace_back(point, direction);
        const auto it = directions.find({point, direction});
        return it == directions.end() ? nullptr : it->second;
    }
    double GetRotFreq(int shaft) override { return shaft >= 1 && shaft <= 3 ? rot[shaft] : 0; }
};

// The run only lends its temporary directory, and the file lasts as long as that run.
QString MethodFile(const TRuleRun &run, const QString &body)
{
    const QString path = run.Path(QStringLiteral("method.mtd"));
    rulefixture::WriteRule(path, body);
    return path;
}

// A machine with two directions at measuring point 2 (rule point 1 by the method's map) and one
// direction bound to no point; shaft 1 at 50 Hz, shaft 2 at 30 Hz.
struct TMachine {
    // The host keeps pointers to these members, so a copied TMachine would still refer to the
    // directions of the object it was copied from. The RMS values differ, which makes the source
    // of a result recognisable.
    TMockDirection vertical{2.0}, transverse{4.0}, unbound{8.0};
    TMockHost host;
    TMachine()
    {
        host.directions[{2, 1}] = &vertical;
        host.directions[{2, 2}] = &transverse;
        host.directions[{0, 3}] = &unbound;
        vertical.SetLine(50, 3.5);
        vertical.SetLine(100, 1.25);
        vertical.SetLine(25, 0.75);
        vertical.SetLine(30, 2.0);
        vertical.SetLine(70, 0.4);
        vertical.SetLine(130, 0.6);
        vertical.SetLine(150, 0.9);
        vertical.SetLine(45, 0.3);
        transverse.SetLine(50, 5.5);
        unbound.SetLine(50, 6.5);
    }
};

// The left side of a harmonic row is a name, the right side its frequency: 1Л1 is twice shaft 1,
// 100 Hz at 50 Hz, while 1Л2 is a fixed 45 Hz. The file name is in capitals although the tests
// pass main.rul, so the match has to ignore letter case.
const char *Method = "[Параметры]\r\n"
                     "УровеньНаличияГармоники=10\r\n"
                     "Гармоника1=1Л1-2.00Г1\r\n"
                     "Гармоника2=1Л2-45\r\n"
                     "Гармоника3=Ротор-120\r\n"
                     "Гармоника4=1Л1-3Г1\r\n"
                     "[Правила]\r\n"
                     "Правило1Файл=MAIN.RUL\r\n"
                     "Правило1Точка1=2\r\n"
                     "Правило1Точка3=0\r\n";

TEST(RuleSignals, ValuesReadFromTheSpectraOfTheMeasurement)
{
    const struct {
        const char *expression;
        double value;
    } cases[] = {
        {"А(1Г1)", 3.5},
        {"А(Г)", 3.5},
        {"А(2Г1)", 1.25},
        {"А(0.5Г1)", 0.75},              // a sub-harmonic, not the first harmonic
        {"А(1Г2)", 2.0},                 // shaft 2 at its own frequency
        {"А(50)", 3.5},                  // a constant frequency
        {"А(1Г1):СПС(1П)", 5.5},         // the transverse direction
        {"А(1Г1:СПС(1П))", 5.5},         // named inside the brackets
        {"А(1Г1):СПС(3О)", 6.5},         // rule point 3 maps to 0: the unbound direction
        {"2Г1 * 2", 2.5},                // a reference in arithmetic is its amplitude
        {"Ч(2Г1)", 100},
        {"Ч(1Г2)", 30},
        {"Ч(33)", 33},
        {"Ф(1Г1)", 10.0 * 51 + 180},
        {"СКЗ:СПС(1П)", 4.0},
        {"СКЗ", 2.0},
        {"А(1Л1)", 1.25},                // 2 x 50 Hz: a second row of the same name is not taken
        {"Ч(Л2)", 45},                   // the method row of shaft 2
        {"Ч(2Л2)", 90},
        {"Ротор", 120},                  // a plain method row is a predefined name
        {"ротор", 0},                    // compared exactly
        {"ТОЧКА1 + 10 * N2 + 100 * n4", 2 + 20 + 400},
        {"МП(1Г1, 2Г1)", 50},
        {"БГЛ(2Г1, 1Г2)", 0.4},          // 100 - 30 Hz
        {"БГП(2Г1, 1Г2)", 0.6},          // 100 + 30 Hz
        {"БГ(2Г1, 1Г2)", 0.6},
    };
    for (const auto &c : cases) {
        TMachine m;
        // Needed only for its directory: the method file's path is a constructor argument of the
        // real run, so the file is written before that run exists.
        TRuleRun probe;
        TRuleRun run(&m.host, 50, 30, 0, MethodFile(probe, QString::fromUtf8(Method)));
        // A rule that only assigns X ends with mrFalse; an error would end it with mrClosed.
        ASSERT_EQ(run.Run(QStringLiteral("X := ") + QString::fromUtf8(c.expression)), mrFalse)
            << c.expression << run.errors.join(' ').toStdString();
        EXPECT_NEAR(run.interpreter->GetNumVar(QStringLiteral("X")), c.value, 1e-12) << c.expression;
        // Each lock taken while reading must be released by the time the rule has finished.
        EXPECT_EQ(m.vertical.locks + m.transverse.locks + m.unbound.locks, 0) << c.expression;
    }
}

TEST(RuleSignals, MethodSettings)
{
    TMachine m;
    TRuleRun probe;
    // The path has a directory that the method file does not mention, yet the settings of rule 1
    // must be found: only the file name counts.
    TSignalManager s(&m.host, 1, 0, 30, 0, QStringLiteral("/x/rules/main.rul"), MethodFile(probe, QString::fromUtf8(Method)));
    EXPECT_EQ(s.F[1], 25);  // V1 = 0: the measurement's
    EXPECT_EQ(s.F[2], 30);
    EXPECT_EQ(s.P[1], 2);
    EXPECT_EQ(s.P[2], 2);
    EXPECT_EQ(s.P[3], 0);
    EXPECT_EQ(s.P[4], 4);
    EXPECT_EQ(s.SyncRange, 0.5);
    EXPECT_EQ(s.NonSyncRange, 1.0);
    // The unbound direction's RMS value of 8.0 does not take part; with it the threshold would be
    // 0.8.
    EXPECT_NEAR(s.Threshold, 0.4, 1e-12);  // 10 % of the largest RMS value (4.0)
    EXPECT_TRUE(s.GarmPresent(0.41));
    EXPECT_FALSE(s.GarmPresent(-0.4));

    // another rule number reads the default point map
    TSignalManager other(&m.host, 2, 0, 0, 0, QStringLiteral("main.rul"), MethodFile(probe, QString::fromUtf8(Method)));
    EXPECT_EQ(other.P[1], 1);
    EXPECT_EQ(other.P[3], 3);
    // without a host nothing is measured
    TSignalManager none(nullptr, 1, 50, 0, 0, QStringLiteral("main.rul"), MethodFile(probe, QString::fromUtf8(Method)));
    // The 50 Hz passed to the constructor is not used either when there is no host.
    EXPECT_EQ(none.F[1], 0);
    EXPECT_EQ(none.Threshold, 0);
    TGarmRef r;
    r.GarmKind = gkRotational;
    EXPECT_EQ(none.GarmFreq(r), 0);
    EXPECT_EQ(none.GarmAmp(r), 0);
    EXPECT_EQ(none.GarmPhase(r), 0);
    EXPECT_EQ(none.Skz(r), 0);
}

TEST(RuleSignals, RequestOfAReferenceWithoutSignalPart)
{
    TMachine m;
    TRuleRun probe;
    TRuleRun run(&m.host, 50, 0, 0, MethodFile(probe, QString::fromUtf8(Method)));
    // Building the manager already looks up directions to find the threshold. Clearing the list
    // leaves only the lookups made by the rule.
    m.host.asked.clear();
    ASSERT_EQ(run.Run(QStringLiteral("X := А(2Г1) Y := А(1Г1):СОУ(1О)")), mrFalse);
    // The second reference finds no direction, so it adds no request here and does not stop the
    // rule with an error.
    ASSERT_EQ(m.vertical.requests.size(), 1u);
    EXPECT_EQ(m.vertical.requests[0].Kind, 1);
    EXPECT_EQ(m.vertical.requests[0].TargetType, stSpectr);
    EXPECT_EQ(m.vertical.requests[0].TargetUnits, euVelocity);
    // the axial direction of point 2 does not exist: the unbound one is looked for
    EXPECT_NE(std::find(m.host.asked.begin(), m.host.asked.end(), std::make_pair(2, 3)), m.host.asked.end());
    EXPECT_NE(std::find(m.host.asked.begin(), m.host.asked.end(), std::make_pair(0, 2)), m.host.asked.end());
}

TEST(RuleSignals, RepeatedReferencesReuseTheSpectrumWithinOneRun)
{
    const QString rule = QStringLiteral("X := А(1Г1) + А(2Г1) + 3Г1 + Ф(1Г1)");
    for (bool cache : {true, false}) {
        TMachine m;
        TRuleRun probe;
        TRuleRun run(&m.host, 50, 0, 0, MethodFile(probe, QString::fromUtf8(Method)));
        run.signalManager->SetCacheSpectra(cache);
        ASSERT_EQ(run.Run(rule), mrFalse);
        // Four references, one of them to a phase, need the same velocity spectrum: one request
        // with the cache, one for each reference without it.
        EXPECT_EQ(m.vertical.requests.size(), cache ? 1u : 4u);
        const double x = run.interpreter->GetNumVar(QStringLiteral("X"));
        EXPECT_NEAR(x, 3.5 + 1.25 + 0.9 + 690, 1e-12);
        // a new run asks again
        ASSERT_EQ(run.interpreter->Execute(rmRun), mrFalse);
        // The list still holds the first run's requests, so 2 means one more: the cache does not
        // survive into the next run.
        EXPECT_EQ(m.vertical.requests.size(), cache ? 2u : 8u);
    }
}

TEST(RuleSignals, LineRangeWidening)
{
    TSignalManager s(nullptr, 1, 0, 0, 0, QString(), QString());
    s.SyncRange = 0.5;
    s.NonSyncRange = 1.0;
    const struct {
        int kind;
        double mult, freq, step, nonSync;
        int first, last;
    } cases[] = {
        {gkConstFreq, 1, 50, 1, 1.0, 50, 52},    // one line each side
        {gkConstFreq, 1, 50, 1, 0.3, 50, 52},    // a single line is widened to one each side
        {gkConstFreq, 1, 50, 1, 3.0, 48, 54},
        {gkRotational, 1, 50, 1, 1.0, 50, 52},   // 49.5 and 50.5 round to the even 50: widened
        {gkRotational, 4, 50, 1, 1.0, 49, 53},   // the range grows with the multiplier
        {gkRotational, 1, 0, 1, 1.0, 1, 2},      // no line below the first
        {gkRotational, 1, 50, 0, 1.0, 1, 1},     // no step
        {gkConstFreq, 1, 10, 2.5, 1.0, 4, 6},
    };
    for (const auto &c : cases) {
        s.NonSyncRange = c.nonSync;
        TGarmRef r;
        r.GarmKind = c.kind;
        r.Mult = c.mult;
        r.Freq = c.freq;
        int first = 0, last = 0;
        s.LineRange(r, c.step, first, last);
        EXPECT_EQ(first, c.first) << c.kind << " " << c.freq << " " << c.mult;
        EXPECT_EQ(last, c.last) << c.kind << " " << c.freq << " " << c.mult;
    }
}

TEST(RuleSignals, PresenceInConditions)
{
    TMachine m;
    TRuleRun probe;
    TRuleRun run(&m.host, 50, 0, 0, MethodFile(probe, QString::fromUtf8(Method)));
    // The threshold is 0.4. The first amplitude, 3.5, exceeds it; the second is scaled to 0.35 and
    // counts as absent, so both conditions hold.
    ASSERT_EQ(run.Run(QStringLiteral("ЕСЛИ ЕСТЬ 1Г1 И НЕТ 1Г1:СПС(1В) * 0.1 ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ")), mrTrue);
    EXPECT_EQ(run.Run(QStringLiteral("ЕСЛИ ЕСТЬ 7Г1 ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ")), mrFalse);
}

TEST(RuleSignals, BandPowerFromTheBandsLines)
{
    TMachine m;
    m.vertical.bandOnLines = true;
    TRuleRun probe;
    TRuleRun run(&m.host, 50, 0, 0, MethodFile(probe, QString::fromUtf8(Method)));
    ASSERT_EQ(run.Run(QStringLiteral("X := МП(1Г1, 2Г1):СПУ(1В)")), mrFalse);
    // All 51 lines of the band hold 50, so the result is one line's value; a sum would be 2550.
    EXPECT_EQ(run.interpreter->GetNumVar(QStringLiteral("X")), 50);
    ASSERT_EQ(m.vertical.requests.size(), 1u);
    EXPECT_EQ(m.vertical.requests[0].TargetType, stPowBand);
    EXPECT_EQ(m.vertical.requests[0].TargetUnits, euAcceleration);
    EXPECT_EQ(m.vertical.locks, 0);
}

TEST(RuleSignals, ComposedRequests)
{
    TMachine m;
    TRuleRun probe;
    TSignalManager s(&m.host, 1, 50, 30, 0, QStringLiteral("main.rul"), MethodFile(probe, QString::fromUtf8(Method)));
    // The function numbers give the same results as the functions written in rule text, for
    // instance 4 for the band from 50 to 100 Hz and 7 for the line at 100 - 30 = 70 Hz. Direction
    // 0 leaves the default, vertical one, 2 selects the transverse one, and function 9 yields 0.
    const struct {
        int func;
        double garm1;
        int kind1, shaft1;
        double garm2;
        int kind2, shaft2;
        int napr;
        double value;
    } cases[] = {
        {0, 2, gkRotational, 1, 0, 0, 0, 0, 1.25},
        {0, 50, gkConstFreq, 0, 0, 0, 0, 2, 5.5},    // 50 Hz, transverse
        {1, 2, gkRotational, 1, 0, 0, 0, 0, 100},
        {1, 1, gkRotational, 2, 0, 0, 0, 0, 30},
        {2, 1, gkRotational, 1, 0, 0, 0, 0, 510 + 180},
        {3, 2, gkRotational, 1, 0, 0, 0, 0, 1101},
        {4, 1, gkRotational, 1, 2, gkRotational, 1, 0, 50},
        {5, 0, gkConstFreq, 0, 0, 0, 0, 2, 4.0},
        {6, 2, gkRotational, 1, 1, gkRotational, 2, 0, 0.6},
        {7, 2, gkRotational, 1, 1, gkRotational, 2, 0, 0.4},
        {8, 2, gkRotational, 1, 1, gkRotational, 2, 0, 0.6},
        {9, 2, gkRotational, 1, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        TGarmRequest q;
        q.Func = c.func;
        q.Garm1 = c.garm1;
        q.Kind1 = c.kind1;
        q.Shaft1 = c.shaft1;
        q.Garm2 = c.garm2;
        q.Kind2 = c.kind2;
        q.Shaft2 = c.shaft2;
        q.Napr = c.napr;
        EXPECT_NEAR(s.EvalRequest(q), c.value, 1e-12) << c.func << " " << c.garm1;
    }
}

TEST(RuleSignals, PowerAtTheLargestLine)
{
    TMachine m;
    TRuleRun probe;
    TSignalManager s(&m.host, 1, 50, 0, 0, QStringLiteral("main.rul"), MethodFile(probe, QString::fromUtf8(Method)));
    TGarmRef r;
    r.GarmKind = gkRotational;
    r.Mult = 2;
    EXPECT_EQ(s.GarmPower(r), 1000 + 101);
    EXPECT_EQ(r.Freq, 100);  // the frequency used is kept in the reference
}

}  // namespace
