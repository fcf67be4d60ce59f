// Kestrel measurement files, made here from their byte layout, converted into measurements of the
// fixture pump and read back.
#include "IMPORT/rasklad/KestrelImport.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "IMPORT/rasklad/KestrelMsmBytes.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

using namespace kestbytes;

namespace {

// Each test object gets an archive of its own in fx. SetUp builds the level tree over fx.root and
// then looks the pump up in it, so ArchiveRoot has to be set first.
class KestrelImportTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    // Borrowed from the tree under ArchiveRoot, so it must not be used once TearDown has freed the
    // root.
    TAgregatDBLevel *pump = nullptr;

    void SetUp() override
    {
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), QString::fromUtf8("Станция 1")), QString::fromUtf8("Насос 1"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use pump
        // without checking it again.
        ASSERT_NE(pump, nullptr);
    }
    // Runs before the members are destroyed, so the tree goes while fx still exists.
    void TearDown() override { FreeArchiveRoot(); }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        const QString path = fx.dir.path() + "/" + name;
        fixture::WriteBytes(path, bytes);
        return path;
    }
    // Gives names without the folder. The tests compare a list taken before a conversion with one
    // taken after it to find the new measurement.
    QStringList Files() { return QDir(pump->DiskPath()).entryList({"M*.*"}, QDir::Files); }
};

}  // namespace

// The ch vector counts from 0 while the channels of the measurement count from 1, so ch[3] is read
// back as channel 4.
TEST_F(KestrelImportTest, AFileBecomesAMeasurementOfTheMachineUnit)
{
    const int w = pump->GetChannelCount();
    ASSERT_GE(w, 5);
    std::vector<TMsmChannel> ch(static_cast<std::size_t>(w));
    // measured defaults to true, so it is cleared first; ch[2] and whatever follows ch[4] then get
    // a record with data length 0 and no data block.
    for (auto &c : ch)
        c.measured = false;
    ch[0] = {1, 2, 1, 3.5, 10, 1.0 / 2560, 0.01, Ramp(2048), {}, true};  // velocity time signal, synchronous
    ch[1] = {2, 7, 0, 0, 5, 0.5, 0.001, Ramp(800), {}, true};              // spectrum of acceleration
    ch[3] = {4, 3, 0, 0, 2, 1.0, 0, {}, {25, 1.5, 30, 0, 50, 0.7, 120, 0}, true};  // two harmonics, displacement
    ch[4] = {1, 2, 0, 0, 1, 1.0 / 2560, 0.001, Ramp(15000), {}, true};    // cut to 10000 samples
    // Alarm byte 1 is read back as State 3, and parameter 72, stored with the value 0, as not set.
    const QString path = Write("a.msm", Msm(5, 3, 24, 1, ch, {{70, 1450}, {0, 3}, {72, 0}}));
    const QStringList before = Files();
    std::vector<int> progress;
    ASSERT_EQ(ConvertMsmFile(pump, path, [&](int p) { progress.push_back(p); }), TKestResult::Written);
    // The callback runs once per channel of the pump, the unmeasured ones included.
    ASSERT_EQ(int(progress.size()), w);
    EXPECT_EQ(progress.back(), 100);
    const QStringList after = Files();
    ASSERT_EQ(after.size(), before.size() + 1);
    QString written;
    for (const QString &f : after)
        if (!before.contains(f))
            written = pump->DiskPath() + "/" + f;

    TZamerFile file(written);
    EXPECT_EQ(file.GetTitle().Date, (TZamerDate{2024, 3, 5}));
    EXPECT_EQ(file.GetTitle().Time, (TZamerTime{10, 15, 30}));
    EXPECT_EQ(file.GetInfo().State, 3);
    double rpm = 0;
    EXPECT_TRUE(file.GetTechParam(70, rpm));
    EXPECT_NEAR(rpm, 1450, 1e-6);
    double unset = 0;
    EXPECT_FALSE(file.GetTechParam(72, unset));
    const TZamerParams params = file.GetParams();
    // Four of the w channels hold data, in percent: 80 when w is 5.
    EXPECT_EQ(params.Volume, std::int16_t(std::nearbyint(4.0 / w * 100)));
    // The masks hold just 2 although types 4 and 64 and units 4 and 1 are written too, so they are
    // no union over the channels.
    EXPECT_EQ(params.TypeMask, 2u);
    EXPECT_EQ(params.UnitsMask, 2u);
    // Channel 1 sets both figures: its step of 1/2560 gives 2560 / 2.56 = 1000, its 2048 samples
    // give 800.
    EXPECT_EQ(params.FMax, std::uint32_t(std::nearbyint(2560 / 2.56)));
    EXPECT_EQ(params.Samples, std::uint32_t(std::nearbyint(2048 / 2.56)));

    struct Expect {
        int channel;
        std::int16_t type;
        std::int32_t units;
        std::int16_t flags;
        int values;
    };
    // Codes are translated on the way: kinds 1, 2 and 4 become types 2, 4 and 64, and units 2, 7
    // and 3 become 2, 4 and 1.
    const Expect expects[] = {{1, 2, 2, 2, 2048}, {2, 4, 4, 0, 800}, {4, 64, 1, 0, 8}, {5, 2, 2, 0, 10000}};
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.channel);
        TZamerChannelHeader h;
        file.GetChannelHeader(e.channel, h);
        EXPECT_EQ(h.SignalType, e.type);
        EXPECT_EQ(h.Units, e.units);
        EXPECT_EQ(h.Flags, e.flags);
        EXPECT_EQ(h.Date.Year, 2024);
        // Msm stores the record's index as its second, so channel 4 expects 3; a channel filled
        // from another record would show here.
        EXPECT_EQ(h.Time.Second, e.channel - 1);
        // Room for twice the limit of 10000, so the count of channel 5 is cut by the conversion
        // and not by this buffer.
        std::vector<double> samples(20000);
        const std::int32_t got = file.ReadSamples(e.channel, samples.data(), std::int32_t(samples.size() * sizeof(double)));
        if (e.type == 64) {
            ASSERT_EQ(got, e.values * 8);  // harmonics answer bytes
            EXPECT_NEAR(samples[0], 25, 1e-9);
            EXPECT_NEAR(samples[1], 1.5, 1e-9);
            // A harmonic takes four values, so the second one starts at index 4.
            EXPECT_NEAR(samples[4], 50, 1e-9);
        } else {
            ASSERT_EQ(got, e.values);
        }
    }
    TZamerChannelHeader first;
    file.GetChannelHeader(1, first);
    EXPECT_DOUBLE_EQ(first.Skz, 3.5);
    std::vector<double> s(2048);
    file.ReadSamples(1, s.data(), std::int32_t(s.size() * sizeof(double)));
    EXPECT_NEAR(s[0], -1000 * 0.01, 0.01);
    // Ramp gives 1500 % 2000 - 1000 = 500, and the scale 0.01 makes it 5.
    EXPECT_NEAR(s[1500], 500 * 0.01, 0.01);
    TZamerChannelHeader skipped;
    file.GetChannelHeader(3, skipped);
    EXPECT_EQ(skipped.SignalType, 0);

    // The same file again: no second measurement stays.
    const int files = int(Files().size());
    EXPECT_EQ(ConvertMsmFile(pump, path), TKestResult::Duplicate);
    EXPECT_EQ(int(Files().size()), files);
}

TEST_F(KestrelImportTest, DatesListTextsAndDamagedFiles)
{
    struct Year {
        std::uint8_t byte;
        int year;
    };
    // The century turns between 69 and 70: bytes below 70 belong to 20xx, the others to 19xx.
    for (const Year &y : {Year{69, 2069}, Year{70, 1970}, Year{0, 2000}, Year{99, 1999}}) {
        TKestMsmHeader h;
        h.YearByte = y.byte;
        EXPECT_EQ(h.Year(), y.year) << int(y.byte);
    }
    EXPECT_EQ(KestMsmListText(Write("ok.msm", Msm(5, 3, 24, 2, {}))), QString::fromUtf8("Замер от 05.03.2024 в 10:15:30"));
    EXPECT_EQ(KestMsmListText(Write("bad.msm", Msm(31, 2, 24, 2, {}))), QString());  // 31 February
    // Filled with ones, the date and time bytes would be valid, so it is the length below 200 that
    // refuses this file.
    EXPECT_EQ(KestMsmListText(Write("short.msm", QByteArray(150, '\1'))), QString());
    EXPECT_EQ(KestMsmListText(fx.dir.path() + "/missing.msm"), QString());

    const QStringList before = Files();
    EXPECT_EQ(ConvertMsmFile(pump, Write("short2.msm", QByteArray(199, '\0'))), TKestResult::Failed);
    EXPECT_EQ(Files(), before);

    // Records and data beyond the end of the file leave their channels out; the rest is written.
    const int w = pump->GetChannelCount();
    std::vector<TMsmChannel> ch(2);
    ch[0] = {1, 2, 0, 1, 10, 1.0 / 2560, 0.01, Ramp(512), {}, true};
    ch[1] = {1, 2, 0, 1, 10, 1.0 / 2560, 0.01, Ramp(512), {}, true};
    // Header and records take 348 bytes and the two blocks 1024 each, 2396 in all. With 2296 left,
    // the first block is whole and the second, starting at 1372, has 924 bytes.
    QByteArray cut = Msm(6, 3, 24, 0, ch);
    cut.chop(100);  // the second data block ends early
    ASSERT_EQ(ConvertMsmFile(pump, Write("cut.msm", cut)), TKestResult::Written);
    QString written;
    for (const QString &f : Files())
        if (!before.contains(f))
            written = pump->DiskPath() + "/" + f;
    TZamerFile file(written);
    EXPECT_EQ(file.GetInfo().State, 6);
    EXPECT_EQ(file.GetParams().Volume, std::int16_t(std::nearbyint(1.0 / w * 100)));
    TZamerChannelHeader h2;
    file.GetChannelHeader(2, h2);
    EXPECT_EQ(h2.SignalType, 0);
}
