// The Halden import against the stand-in link library: which blocks become read blocks, with what
// samples, dates and titles, and what a missing library or entry answers.
#include "IMPORT/rasklad/HaldenImport.h"
#include "IMPORT/rasklad/ImportRasklad.h"

#include <QTemporaryDir>
#include <QFile>
#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Holds the stand-in loaded, so the scenario set here is the one the import finds.
class HaldenSim {
public:
    HaldenSim() : handle_(dlopen(KELTOR_HALDEN_SIM, RTLD_NOW | RTLD_LOCAL)) {}
    ~HaldenSim()
    {
        if (handle_)
            dlclose(handle_);
    }
    bool Loaded() const { return handle_ != nullptr; }
    void Scenario(int s) { reinterpret_cast<void (*)(int)>(dlsym(handle_, "HaldenSimSetScenario"))(s); }
    int References() { return reinterpret_cast<int (*)()>(dlsym(handle_, "HaldenSimReferences"))(); }
    int ScaleCalls() { return reinterpret_cast<int (*)()>(dlsym(handle_, "HaldenSimScaleCalls"))(); }

private:
    void *handle_;
};

}  // namespace

TEST(HaldenImport, BlocksBecomeReadBlocksOfTheLayout)
{
    HaldenSim sim;
    ASSERT_TRUE(sim.Loaded()) << dlerror();
    sim.Scenario(0);
    TImportRasklad layout;
    ASSERT_TRUE(RunHaldenImport(layout, KELTOR_HALDEN_SIM));
    EXPECT_EQ(sim.References(), 0);  // every reference the import took was given back
    ASSERT_EQ(layout.SrcList.size(), 5u);  // kinds 0x18 and 0x20 are skipped

    struct Expect {
        QString title;
        std::int32_t type, units;
        std::uint8_t tacho;
        int count;
        double step, peak;
        std::uint16_t year, day, hour;
    };
    const Expect expects[] = {
        {QString::fromUtf8("Замер7 Канал 1 [СИГ, Виброускорение]"), 2, 4, 0, 2048, 1 / 2560.0, 10.0, 1998, 15, 10},
        {QString::fromUtf8("Замер7 Канал 2 [СП, Виброскорость]"), 4, 2, 0, 400, 2.0, 4.0, 1998, 15, 10},
        {QString::fromUtf8("Замер7 Канал 3 [СИГ, Виброперемещение]"), 2, 1, 0, 2048, 1 / 2560.0, 300.0, 1998, 15, 10},
        {QString::fromUtf8("Замер7 отметчик [СИГ, Напряжение]"), 2, 16, 1, 2560, 1 / 2560.0, 2000.0, 1998, 15, 10},
        {QString::fromUtf8("Замер8 Канал 1 [СИГ, Виброскорость]"), 2, 2, 0, 1024, 1 / 2560.0, 5.0, 2024, 2, 8},
    };
    for (std::size_t i = 0; i < std::size(expects); ++i) {
        const Expect &e = expects[i];
        SCOPED_TRACE(e.title.toStdString());
        const TImportBlockItem &item = layout.SrcList[i];
        ASSERT_TRUE(item.Block);
        const TImportZamer &z = *item.Block;
        EXPECT_EQ(item.Title, e.title);
        EXPECT_EQ(z.Title, e.title);
        EXPECT_EQ(z.SignalType, e.type);
        EXPECT_EQ(z.Units, e.units);
        EXPECT_EQ(z.Tacho, e.tacho);
        EXPECT_EQ(z.SampleCount, e.count);
        EXPECT_EQ(int(z.Samples.size()), e.count);
        EXPECT_DOUBLE_EQ(z.StepX, e.step);
        EXPECT_DOUBLE_EQ(z.LastX, (e.count - 1) * e.step);
        EXPECT_NEAR(z.Peak, e.peak, 1e-9 * e.peak);
        EXPECT_EQ(z.Year, e.year);  // 1998 stays 1998
        EXPECT_EQ(z.Day, e.day);
        EXPECT_EQ(z.Hour, e.hour);
        EXPECT_EQ(z.Rms, 0);
    }
    EXPECT_EQ(layout.SrcList[0].Block->Minute, 20);
    EXPECT_EQ(layout.SrcList[0].Block->Second, 30);
    // The spectrum is scaled value by value, asking for the scale each time.
    EXPECT_DOUBLE_EQ(layout.SrcList[1].Block->Samples[25], 4.0);
    EXPECT_DOUBLE_EQ(layout.SrcList[1].Block->Samples[0], 0.5 * double(0.1f));
    EXPECT_GE(sim.ScaleCalls(), 400);
    // A time signal with scale 0 keeps the raw values.
    EXPECT_DOUBLE_EQ(layout.SrcList[2].Block->Samples[26], std::lround(300 * std::sin(2 * M_PI * 25 * 26 / 2560.0)));
}

TEST(HaldenImport, NothingOfferedOrNothingToLoadAnswersFalse)
{
    HaldenSim sim;
    ASSERT_TRUE(sim.Loaded());
    struct Case {
        const char *what;
        int scenario;
        QString library;
    };
    QTemporaryDir dir;
    const QString notALibrary = dir.filePath("libHaldenWyrLink.so");
    QFile f(notALibrary);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    f.close();
    const Case cases[] = {
        {"no blocks", 1, KELTOR_HALDEN_SIM},
        {"blocks that announce what they do not hold", 2, KELTOR_HALDEN_SIM},
        {"no library", 0, dir.filePath("missing.so")},
        {"not a library", 0, notALibrary},
        {"a library without the entry", 0, KELTOR_HALDEN_SIM_NO_ENTRY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sim.Scenario(c.scenario);
        TImportRasklad layout;
        QString missing;
        EXPECT_FALSE(RunHaldenImport(layout, c.library, &missing));
        EXPECT_TRUE(layout.SrcList.empty());
        EXPECT_EQ(missing.isEmpty(), c.scenario != 0);  // a missing library or entry is named
        EXPECT_EQ(sim.References(), 0);
    }
    // Without a running import a block goes nowhere.
    EXPECT_FALSE(HaldenBlockCallback(1, 45445, nullptr));
}
