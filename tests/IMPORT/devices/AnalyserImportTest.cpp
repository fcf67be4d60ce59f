// The old analyser's import over a pseudo-terminal, against the simulated analyser.
#include "IMPORT/devices/Orsel2/Analyser.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/sim/SimAnalyser.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using linksim::AnalyserHeader;
using linksim::AnalyserMeasurement;

namespace {
// A data block of 16-bit samples start, start + 1, ... (1024 bytes).
QByteArray Block(int start, int count = 512, int negativeAt = -1)
{
    QByteArray b(1024, '\0');
    for (int i = 0; i < count; ++i) {
        const std::int16_t v = std::int16_t(i == negativeAt ? -5 : start + i);
        b[2 * i] = char(std::uint16_t(v) & 0xFF);
        b[2 * i + 1] = char(std::uint16_t(v) >> 8);
    }
    return b;
}

AnalyserMeasurement Measurement(QByteArray header, int blocks, int from)
{
    AnalyserMeasurement m;
    m.header = header;
    for (int b = 0; b < from + blocks; ++b)
        m.blocks.push_back(Block(b * 1000));
    return m;
}

struct Questions {
    QStringList errors, asked;
    bool answer = false;
    TAnalyserQuestions Make()
    {
        return {[this](const QString &t) { errors << t; }, [this](const QString &t) {
                    asked << t;
                    return answer;
                }};
    }
};
}  // namespace

TEST(AnalyserImport, MeasurementsBecomeRecordsPerChannel)
{
    linksim::SimAnalyser sim("ORSL2");
    ASSERT_TRUE(sim.Ok());
    // 1: time signal, velocity, both channels, 4 blocks from 10: channel 1 gets 10-11, channel 2 12-13.
    sim.SetMeasurement(1, Measurement(AnalyserHeader(0x08, 2, 5, 600, 0.5f, 2.f, 0.5f, 10, 4), 4, 10));
    // 2: spectrum, acceleration, channel 1 not recorded: channel 2 reads every block; a negative line is 0.
    AnalyserMeasurement spectrum = Measurement(AnalyserHeader(0x02, 1, 3, 10, 1.25f, 1.f, 1.f, 0, 1), 1, 0);
    spectrum.blocks[0] = Block(100, 400, 3);
    sim.SetMeasurement(2, spectrum);
    // 3: units code 128, flags 0xF0 (four clear bits): 4 x 256 samples into channel 1 alone.
    sim.SetMeasurement(3, Measurement(AnalyserHeader(0xF0, 2, 7, 256, 1.f, 1.f, 1.f, 0, 2), 2, 0));
    // 4: a kind the import does not take.
    sim.SetMeasurement(4, Measurement(AnalyserHeader(0, 3, 5, 10, 1.f, 1.f, 1.f, 0, 1), 1, 0));
    // 5: channel 2's block is always damaged: channel 2 is dropped.
    sim.SetMeasurement(5, Measurement(AnalyserHeader(0, 2, 6, 100, 1.f, 1.f, 1.f, 20, 2), 2, 20));
    linksim::AnalyserFaults f;
    f.damagedBlocks[21] = -1;
    f.badSumReplies = 2;  // the first two block replies are damaged and read again
    sim.SetFaults(f);

    LinkStopped = 0;
    Questions q;
    TImportZamerList list;
    ASSERT_EQ(AnalyserImport(sim.SlavePath(), 1, 5, list, q.Make()), 1);
    EXPECT_TRUE(q.errors.isEmpty());
    EXPECT_TRUE(q.asked.isEmpty());
    ASSERT_EQ(list.size(), 5u);

    const TImportZamer &a1 = *list[0], &a2 = *list[1];
    EXPECT_EQ(a1.SignalType, 2);
    EXPECT_EQ(a1.Units, 2);
    EXPECT_EQ(a1.Flags, 2);
    EXPECT_EQ(a1.SampleCount, 600);
    EXPECT_DOUBLE_EQ(a1.Samples[0], 10000 * 2.0);
    EXPECT_DOUBLE_EQ(a1.Samples[599], (11000 + 87) * 2.0);
    EXPECT_DOUBLE_EQ(a2.Samples[0], 12000 * 0.5);
    EXPECT_DOUBLE_EQ(a2.Peak, (13000 + 87) * 0.5);
    EXPECT_DOUBLE_EQ(a1.Rms, 200.0);
    EXPECT_DOUBLE_EQ(a2.Rms, 100.0);
    EXPECT_DOUBLE_EQ(a1.StepX, 0.0005);
    EXPECT_DOUBLE_EQ(a1.LastX, 600 * 0.0005 - 0.0005);
    EXPECT_EQ(std::tuple(a1.Day, a1.Month, a1.Year, a1.Hour, a1.Minute, a1.Second), std::tuple(5, 3, 2009, 14, 2, 9));
    EXPECT_TRUE(a1.Title.startsWith(QString::fromUtf16(u"\u0417\u0430\u043C\u0435\u0440   1 \u041A\u0430\u043D\u0430\u043B 1 [")));
    EXPECT_TRUE(a2.Title.contains(QString::fromUtf16(u"\u041A\u0430\u043D\u0430\u043B 2 [")));

    const TImportZamer &s = *list[2];
    EXPECT_EQ(s.SignalType, 4);
    EXPECT_EQ(s.Units, 4);
    EXPECT_EQ(s.Flags, 0);
    EXPECT_EQ(s.Samples, (std::vector<double>{100, 101, 102, 0, 104, 105, 106, 107, 108, 109}));
    EXPECT_TRUE(s.Title.contains(QString::fromUtf16(u"\u041A\u0430\u043D\u0430\u043B 2 [")));

    const TImportZamer &u = *list[3];
    EXPECT_EQ(u.Units, 128);
    EXPECT_EQ(u.SampleCount, 1024);
    EXPECT_EQ(u.Flags, 2);
    EXPECT_DOUBLE_EQ(u.Samples[1023], 1000 + 511);

    EXPECT_EQ(list[4]->Units, 1);
    EXPECT_EQ(list[4]->SampleCount, 100);
    EXPECT_DOUBLE_EQ(list[4]->Samples[0], 20000);

    // Measurement 4 is skipped after its header, without a data block read.
    for (const auto &[m, b] : sim.Reads())
        if (m == 4)
            EXPECT_EQ(b, 255);
}

TEST(AnalyserImport, RefusalsAndTheSlowLine)
{
    linksim::SimAnalyser sim("ORSL2");
    ASSERT_TRUE(sim.Ok());
    sim.SetMeasurement(0, Measurement(AnalyserHeader(0x04, 2, 5, 10, 1.f, 1.f, 1.f, 0, 1), 1, 0));
    LinkStopped = 0;
    {
        Questions q;
        TImportZamerList list;
        EXPECT_EQ(AnalyserImport(sim.SlavePath(), 3, 2, list, q.Make()), 0);
        ASSERT_EQ(q.errors.size(), 1);
        EXPECT_EQ(q.errors[0], QString::fromUtf16(u"\u041D\u0435\u0432\u0435\u0440\u043D\u044B\u0439 \u0434\u0438\u0430\u043F\u0430\u0437\u043E\u043D \u043D\u043E\u043C\u0435\u0440\u043E\u0432 \u0437\u0430\u043C\u0435\u0440\u043E\u0432"));
        EXPECT_TRUE(sim.Reads().empty());
    }
    {
        // A device that answers only at 38400 baud without parity is found on the second try.
        linksim::AnalyserFaults f;
        f.onlySlow = true;
        sim.SetFaults(f);
        Questions q;
        TImportZamerList list;
        EXPECT_EQ(AnalyserImport(sim.SlavePath(), 0, 0, list, q.Make()), 1);
        EXPECT_EQ(list.size(), 1u);
    }
    {
        Questions q;
        TImportZamerList list;
        EXPECT_EQ(AnalyserImport(QStringLiteral("/dev/null/none"), 0, 0, list, q.Make()), 0);
        ASSERT_EQ(q.errors.size(), 1);
        EXPECT_TRUE(q.errors[0].endsWith(QStringLiteral("none !")));
    }
}

// A long wait for the analyser keeps the window served (its timers run, so it paints and takes
// clicks) and ends as soon as the user stops, not after the attempt's seconds.
TEST(AnalyserImport, AWaitKeepsTheWindowServedAndSeesTheStopAtOnce)
{
    linksim::SimAnalyser sim("ORSL2");
    ASSERT_TRUE(sim.Ok());
    linksim::AnalyserFaults f;
    f.silent = true;
    sim.SetFaults(f);
    LinkStopped = 0;
    TAnalyserSerial serial;
    ASSERT_TRUE(serial.Open(sim.SlavePath(), true));
    TAnalyser analyser(serial);
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&turns] { ++turns; });
    tick.start(10);
    QTimer stopper;
    stopper.setSingleShot(true);
    QObject::connect(&stopper, &QTimer::timeout, [] { LinkStop(); });
    stopper.start(300);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::uint8_t> reply;
    EXPECT_EQ(analyser.ReadBlockRetry(0, 0, reply), arStopped);  // a data block: 5 s an attempt
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_GE(turns, 10);
    LinkStopped = 0;
}
