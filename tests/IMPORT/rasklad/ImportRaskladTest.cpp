// The layout of an import on the fixture archive: blocks placed on the pump's points by their
// titles, written as one measurement and read back through the measurement file.
#include "IMPORT/rasklad/ImportRasklad.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveRoot.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/Real48.h"
#include "signal/PreobrTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString kStation = QString::fromUtf8("Станция 1");
const QString kPump = QString::fromUtf8("Насос 1");

// A time block of a 50 Hz sine (velocity, mm/s) with the given title and date.
TImportZamerPtr Block(const QString &title, double amplitude, int day = 5, int hour = 10, int year = 2024, double rms = 0)
{
    TImportZamerPtr b = NewImportZamer();
    b->SetTitle(title);
    b->SignalType = 2;
    b->Units = 2;
    b->SampleCount = 4096;
    AllocImportZamerSamples(*b);
    b->StepX = 1.0 / 4096;
    for (int i = 0; i < b->SampleCount; ++i)
        b->Samples[std::size_t(i)] = amplitude * std::sin(2 * M_PI * 50 * i * b->StepX);
    b->Peak = amplitude;
    b->Rms = rms;
    b->LastX = (b->SampleCount - 1) * b->StepX;
    b->Year = std::uint16_t(year);
    b->Month = 3;
    b->Day = std::uint16_t(day);
    b->Hour = std::uint16_t(hour);
    b->Minute = 15;
    b->Second = 30;
    return b;
}

// A tacho block: one narrow pulse per turn of a shaft turning at hz, first pulse after
// `delay` seconds; samples at 10 kHz.
TImportZamerPtr TachoBlock(const QString &title, double hz, double delay, int count = 10000)
{
    TImportZamerPtr b = NewImportZamer();
    b->SetTitle(title);
    b->SignalType = 2;
    b->Units = 16;
    b->Flags = kImportZamerFlagTacho;
    b->Tacho = 1;
    b->SampleCount = count;
    AllocImportZamerSamples(*b);
    b->StepX = 1e-4;
    const double period = 1 / hz;
    for (int i = 0; i < count; ++i) {
        const double t = i * b->StepX - delay;
        const double phase = t - std::floor(t / period) * period;
        b->Samples[std::size_t(i)] = (t >= 0 && phase < period * 0.2) ? 5.0 : 0.0;
    }
    b->Peak = 5;
    b->LastX = (count - 1) * b->StepX;
    b->Year = 2024;
    b->Month = 3;
    b->Day = 5;
    b->Hour = 10;
    return b;
}

class ImportRaskladTest : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    TAgregatDBLevel *pump = nullptr;
    int techAsked = 0;
    double techRotFreq = -1;
    int techAnswer = mrOk;

    void SetUp() override
    {
        // The pump's passport with alarm limits 1, 2 and 4 mm/s on point 1 and none on point 2.
        fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP",
                            sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3,
                                                   {{3, sample::Real48Items({1500, 3000, 0})},
                                                    {70, sample::TextItem(QString::fromUtf8("Давление"))},
                                                    {201, sample::Real48Items({1, 2, 4})},
                                                    {202, sample::Real48Items({0, 0, 0})}}));
        preobrtest::LoadStandardTable();
        ArchiveRoot = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        pump = Child<TAgregatDBLevel>(Child<TDBLevel>(ArchiveRoot.get(), kStation), kPump);
        ASSERT_NE(pump, nullptr);
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == "TechParams") {
                ++techAsked;
                techRotFreq = r.Fields.value("RotFreq").toDouble();
                QVariantList values;
                for (int i = 0; i < 50; ++i)
                    values << (i == 1 ? 1.75 : 0.0);
                r.Fields["Values"] = values;
                r.Fields["Note"] = QString::fromUtf8("после ремонта");
                return techAnswer;
            }
            return int(mrOk);  // message dialogs
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        FreeArchiveRoot();
    }

    QString Name(int channel) { return pump->GetChannelText(channel, 14); }
    int Measurements()
    {
        pump->EnsureChildren();
        int n = 0;
        for (int i = 0; i < pump->Children->Count(); ++i)
            n += dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)) ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(ImportRaskladTest, GridsFollowTheChannelNamesOfTheMachineUnit)
{
    TImportRasklad layout;
    layout.SetAgregat(pump);
    ASSERT_EQ(int(layout.DstList.size()), pump->GetChannelCount());
    ASSERT_EQ(layout.StList.size(), layout.DstList.size());
    for (int r = 0; r < int(layout.DstList.size()); ++r) {
        EXPECT_EQ(layout.DstList[std::size_t(r)].Name, Name(r + 1));
        EXPECT_EQ(layout.StList[std::size_t(r)].Name, QString::fromUtf8("Отметчик"));
        EXPECT_EQ(layout.RowChannel[std::size_t(r + 1)], r + 1);
    }
    EXPECT_TRUE(layout.StamperAvailable);
    EXPECT_TRUE(layout.StamperOn);
    EXPECT_EQ(layout.DstRow, 0);
}

TEST_F(ImportRaskladTest, AutoAssignedBlocksAreWrittenAndReadBack)
{
    const QString p1 = Name(1), p2 = Name(2), p4 = Name(4);
    TImportRasklad layout;
    // Point 1 gets two blocks: the older one (day 4) wins although it comes second; point 4 a
    // block whose RMS the device gave; one block matches no point; the tacho block rides on
    // point 2's title.
    layout.AddBlock(p1 + " new", Block(p1 + " new", 9.0, 6));
    layout.AddBlock(p1 + " old", Block(p1 + " old", 2.5 * std::sqrt(2.0), 4));
    TImportZamerPtr withCalibration = Block(p2, 1.0);
    const QByteArray calibration(TPhaseCalibration::Size, '\x5a');
    AddImportZamerBlock(*withCalibration, kImportZamerPhaseCalibrationTag, calibration.constData(), calibration.size());
    layout.AddBlock(p2, std::move(withCalibration));
    layout.AddBlock(p4, Block(p4, 1.0, 5, 10, 2024, 7.5));
    layout.AddBlock("unknown", Block("unknown", 1.0));
    layout.AddBlock(p2 + " tacho", TachoBlock(p2 + " tacho", 25, 0.004));
    layout.SetAgregat(pump);
    EXPECT_EQ(layout.SrcList.front().Title, p1 + " old");  // sorted, oldest first
    layout.AutoAssign();
    EXPECT_TRUE(layout.SrcList.empty());
    ASSERT_EQ(layout.AssignedCount(), 4);
    EXPECT_EQ(layout.DstList[0].Title, p1 + " old");
    EXPECT_EQ(layout.StList[0].Title, p2 + " tacho");

    const int before = Measurements();
    ASSERT_TRUE(layout.Save()) << layout.LastError.toStdString();
    EXPECT_EQ(techAsked, 1);
    EXPECT_NEAR(techRotFreq, 25.0, 0.05);  // from the tacho signal (the passport says 1500 rpm too)
    EXPECT_EQ(layout.AssignedCount(), 0);
    EXPECT_EQ(Measurements(), before + 1);
    ASSERT_FALSE(layout.LastFile.isEmpty());
    EXPECT_TRUE(QFileInfo(layout.LastFile).fileName().startsWith("M3240304."));

    TZamerFile file(layout.LastFile);
    const TZamerTitle title = file.GetTitle();
    EXPECT_EQ(title.Date, (TZamerDate{2024, 3, 4}));
    EXPECT_EQ(title.Time, (TZamerTime{10, 15, 30}));
    const TZamerInfo info = file.GetInfo();
    const int w = pump->GetChannelCount();
    EXPECT_EQ(info.ChannelCount, w + 1);
    EXPECT_EQ(info.UnboundCount, 1);
    EXPECT_EQ(info.Note, QString::fromUtf8("после ремонта"));
    // Point 1 at 2.5 mm/s RMS lies between limits 2 and 4: yellow; point 2 has no limits.
    EXPECT_EQ(info.State, 3);
    const TZamerParams params = file.GetParams();
    EXPECT_EQ(params.Volume, std::int16_t(std::nearbyint(3.0 / w * 100)));
    EXPECT_EQ(params.TypeMask, 2u);
    EXPECT_EQ(params.UnitsMask, 2u);
    EXPECT_EQ(params.FMax, std::uint32_t(std::nearbyint(4096 / 2.56)));
    EXPECT_EQ(params.SyncMask, 1u);
    double tech = 0;
    EXPECT_TRUE(file.GetTechParam(71, tech));
    EXPECT_DOUBLE_EQ(tech, 1.75);

    struct Expect {
        int channel;
        double rms;
        double rmsTolerance;
        double peak;
        std::int16_t tachoWord;
    };
    const Expect expects[] = {
        {1, 2.5, 0.02, 2.5 * std::sqrt(2.0), 0},
        {2, 1.0 / std::sqrt(2.0), 0.01, 1.0, 0},
        {4, 7.5, 0, 1.0, 0},  // the device's RMS is kept
        {w + 1, -1, 0, 5.0, 1},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(e.channel);
        TZamerChannelHeader h;
        file.GetChannelHeader(e.channel, h);
        EXPECT_EQ(h.SignalType, 2);
        if (e.rms >= 0)
            EXPECT_NEAR(h.Skz, e.rms, e.rmsTolerance);
        EXPECT_DOUBLE_EQ(h.Peak, e.peak);
        EXPECT_EQ(h.UnboundNo, e.tachoWord);
        EXPECT_EQ(h.Date.Year, 2024);
        std::vector<double> samples(4096 * 4);
        EXPECT_GT(file.ReadSamples(e.channel, samples.data(), std::int32_t(samples.size() * sizeof(double))), 0);
    }
    // The phase calibration rides along as channel block 14.
    QByteArray stored(TPhaseCalibration::Size, '\0');
    std::int32_t size = 0;
    file.ReadChannelBlock(2, 14, stored.data(), std::int32_t(stored.size()), size);
    EXPECT_EQ(size, TPhaseCalibration::Size);
    EXPECT_EQ(stored, calibration);
    EXPECT_EQ(file.ChannelBlockSize(1, 14), -1);
    TZamerChannelHeader tacho;
    file.GetChannelHeader(w + 1, tacho);
    // The first mark 4 ms into a 40 ms turn: about 36 degrees, stored as 360 - phase.
    EXPECT_NEAR(tacho.PhaseOffsetB, 360 - (41 - 0.3) / 400 * 360, 1e-6);
    TZamerChannelHeader unused;
    file.GetChannelHeader(3, unused);
    EXPECT_EQ(unused.PointCount, 0);
}

TEST_F(ImportRaskladTest, AFailedWriteKeepsTheBlocksInTheirPlaces)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &dir)> breakFolder;
        std::function<void(const QString &dir)> mend;
    };
    const QString moved = fx.root + "/_ST1/_PUMP1.away";
    std::vector<Case> cases = {
        {"folder gone", [&](const QString &dir) { return QDir().rename(dir, moved); }, [&](const QString &dir) { QDir().rename(moved, dir); }},
    };
    if (geteuid() != 0)  // the superuser writes into read-only folders
        cases.push_back({"read-only folder",
                         [](const QString &dir) { return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner); },
                         [](const QString &dir) {
                             QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
                         }});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList messages;
        SetDialogScript([&](TDialogRequest &r) {
            if (r.Name == "TechParams")
                return int(mrOk);
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        TImportRasklad layout;
        layout.AddBlock(Name(1), Block(Name(1), 1.0));
        layout.AddBlock(Name(2), Block(Name(2), 1.0));
        layout.SetAgregat(pump);
        layout.AutoAssign();
        ASSERT_EQ(layout.AssignedCount(), 2);
        const QString dir = pump->DiskPath();
        const int before = Measurements();
        ASSERT_TRUE(c.breakFolder(dir));
        EXPECT_FALSE(layout.Save());
        c.mend(dir);
        EXPECT_EQ(layout.AssignedCount(), 2);
        EXPECT_EQ(layout.DstList[0].Title, Name(1));
        EXPECT_FALSE(layout.LastError.isEmpty());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8("Ошибка при записи файла замера !")));
        EXPECT_EQ(Measurements(), before);
        EXPECT_EQ(QDir(dir).entryList({"M3240305.*"}).size(), 0);  // no half-made file left
        // Once the folder is back, the same blocks are written.
        EXPECT_TRUE(layout.Save()) << layout.LastError.toStdString();
        EXPECT_EQ(layout.AssignedCount(), 0);
        EXPECT_EQ(Measurements(), before + 1);
    }
}

TEST_F(ImportRaskladTest, NothingIsWrittenWithoutAPointBlockOrConfirmation)
{
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == "TechParams") {
            ++techAsked;
            return techAnswer;
        }
        messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    TImportRasklad layout;
    layout.SetAgregat(pump);
    EXPECT_FALSE(layout.Save());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QString::fromUtf8("Вы не выбрали ни одного блока !"));
    EXPECT_EQ(techAsked, 0);

    // Only a tacho block placed: the parameters are asked, nothing is written, the block stays.
    const int before = Measurements();
    layout.AddBlock("T", TachoBlock("T", 25, 0));
    layout.SetAgregat(pump);
    layout.IncludeSelected();
    ASSERT_EQ(layout.AssignedCount(), 1);
    EXPECT_FALSE(layout.Save());
    EXPECT_EQ(techAsked, 1);
    EXPECT_EQ(layout.AssignedCount(), 1);
    // Point blocks placed but the parameters dialog cancelled: nothing written either.
    techAnswer = mrCancel;
    layout.AddBlock("x", Block("x", 1.0));
    layout.SetItem();
    layout.IncludeSelected();
    EXPECT_EQ(layout.AssignedCount(), 2);
    EXPECT_FALSE(layout.Save());
    EXPECT_EQ(layout.AssignedCount(), 2);
    EXPECT_EQ(Measurements(), before);
}

TEST_F(ImportRaskladTest, AutoSaveWritesAndAlwaysFreesTheBlocks)
{
    const int before = Measurements();
    {
        TImportRasklad layout;
        layout.AddBlock(Name(1), Block(Name(1), 1.0));
        layout.AddBlock("nothing", Block("nothing", 1.0));
        EXPECT_TRUE(layout.AutoSaveToAgregat(pump));
        EXPECT_EQ(layout.AssignedCount(), 0);
        for (const TImportBlockItem &item : layout.SrcList)
            EXPECT_FALSE(item.Block);
        EXPECT_EQ(Measurements(), before + 1);
    }
    {
        TImportRasklad layout;
        layout.AddBlock("nothing", Block("nothing", 1.0));
        EXPECT_FALSE(layout.AutoSaveToAgregat(pump));  // no block matches a point: nothing written
        EXPECT_EQ(Measurements(), before + 1);
    }
    {
        techAnswer = mrCancel;
        TImportRasklad layout;
        layout.AddBlock(Name(2), Block(Name(2), 1.0));
        EXPECT_FALSE(layout.AutoSaveToAgregat(pump));
        EXPECT_EQ(layout.AssignedCount(), 0);
        EXPECT_EQ(Measurements(), before + 1);
    }
}

TEST_F(ImportRaskladTest, ManualPlacingMovesEachBlockToOneHolder)
{
    TImportRasklad layout;
    for (int i = 0; i < 3; ++i)
        layout.AddBlock(QString("b%1").arg(i), Block(QString("b%1").arg(i), 1.0, 5, 10 + i));
    TImportZamerPtr ogib = Block("env", 1.0, 5, 9);
    ogib->SignalType = 512;
    layout.AddBlock("env", std::move(ogib));
    layout.SetAgregat(pump);  // sorted: env (9 h), b0, b1, b2
    ASSERT_EQ(layout.SrcList[0].Title, "env");
    // ">>" steps over the envelope block and fills rows 0..2.
    layout.IncludeAll();
    ASSERT_EQ(layout.SrcList.size(), 1u);
    EXPECT_EQ(layout.SrcList[0].Title, "env");
    EXPECT_EQ(layout.DstList[2].Title, "b2");
    EXPECT_EQ(layout.DstRow, 3);
    // Including into an occupied row sends the old block to the end of the list.
    layout.DstRow = 0;
    layout.SrcIndex = 0;
    layout.IncludeSelected();
    EXPECT_EQ(layout.DstList[0].Title, "env");
    ASSERT_EQ(layout.SrcList.size(), 1u);
    EXPECT_EQ(layout.SrcList[0].Title, "b0");
    // "<" on row 1, "<<" for the rest.
    layout.DstRow = 1;
    layout.ExcludeCurrent();
    EXPECT_EQ(layout.SrcList.back().Title, "b1");
    EXPECT_EQ(layout.DstRow, 2);
    layout.ExcludeAll();
    EXPECT_EQ(layout.AssignedCount(), 0);
    EXPECT_EQ(layout.SrcList.size(), 4u);
    // ">>" stops on the last row of the grid.
    const int rows = int(layout.DstList.size());
    for (int i = 0; i < rows; ++i)
        layout.AddBlock(QString("x%1").arg(i), Block(QString("x%1").arg(i), 1.0, 7));
    layout.SrcIndex = 0;
    layout.DstRow = 0;
    layout.IncludeAll();
    EXPECT_EQ(layout.AssignedCount(), rows);
    EXPECT_EQ(int(layout.SrcList.size()), 4);  // the envelope and what did not fit stay
    // Another machine unit: every placed block returns to the list first.
    const int total = int(layout.SrcList.size()) + layout.AssignedCount();
    layout.SetAgregat(pump);
    EXPECT_EQ(layout.AssignedCount(), 0);
    EXPECT_EQ(int(layout.SrcList.size()), total);
}

TEST_F(ImportRaskladTest, AutoAssignMatchesTheFirstTenCharactersOfAPointName)
{
    // Two tacho blocks for one tacho cell: the first wins, the second is freed (no endless swap).
    TImportRasklad layout;
    layout.SetAgregat(pump);
    layout.DstList[0].Name = "Подшипник-опора";  // 15 characters; the first 10 count
    layout.DstList[1].Name = "  2В ";
    layout.AddBlock("Подшипник- и дальше", Block("a", 1.0));
    layout.AddBlock("подшипник-", Block("b", 1.0));  // case counts
    layout.AddBlock(" 2В верх", Block("c", 1.0));
    layout.StRow = int(layout.StList.size()) - 1;
    layout.AddBlock("2В t1", TachoBlock("t1", 25, 0));
    layout.AddBlock("2В t2", TachoBlock("t2", 25, 0));
    layout.AutoAssign();
    EXPECT_TRUE(layout.SrcList.empty());
    EXPECT_EQ(layout.DstList[0].Title, "Подшипник- и дальше");
    EXPECT_EQ(layout.DstList[1].Title, " 2В верх");
    EXPECT_EQ(layout.StList.back().Title, "2В t1");
    EXPECT_EQ(layout.AssignedCount(), 3);
}

TEST(ImportRaskladRules, AlarmStatesAndYears)
{
    struct Alarm {
        double rms, l1, l2, l3;
        int state;
    };
    const Alarm alarms[] = {
        {1.5, 1, 2, 4, 0}, {2.5, 1, 2, 4, 3}, {4.0, 1, 2, 4, 6}, {9.0, 0, 0, 0, 0}, {0.5, 1, 2, 4, 0}, {5.0, 0, 2, 4, 6}, {3.0, 0, 2, 4, 3},
    };
    for (const Alarm &a : alarms)
        EXPECT_EQ(RaskladAlarmState(a.rms, a.l1, a.l2, a.l3), a.state) << a.rms << " " << a.l1;
    const std::pair<int, int> years[] = {{99, 1999}, {5, 2005}, {69, 2069}, {70, 1970}, {2075, 2075}, {1999, 1999}, {2024, 2024}, {105, 2005}};
    for (auto [in, out] : years)
        EXPECT_EQ(RaskladYear(in), out) << in;
}

TEST(ImportRaskladRules, TachoAnalysis)
{
    struct Case {
        const char *what;
        double hz, delay;
        int count;
        double rotFreq, phase;  // expected; a negative rotFreq: the passport value stays
    };
    const Case cases[] = {
        // The phase counts samples from 1: the first mark's sample number, less the part of a
        // sample by which its edge crossed, over the period (here 0.7 of a sample late).
        {"25 Hz, first mark after 4 ms", 25, 0.004, 10000, 25, (41 - 0.3) / 400 * 360},
        {"40 Hz, first mark after 10 ms", 40, 0.010, 10000, 40, (101 - 0.3) / 250 * 360},
        {"fewer than two periods", 25, 0.004, 700, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TImportRasklad layout;
        layout.RotFreq = 12.5;
        layout.TachoPhase = 7;
        layout.AnalyseTacho(*TachoBlock("t", c.hz, c.delay, c.count));
        EXPECT_NEAR(layout.RotFreq, c.rotFreq, 0.01 * c.rotFreq + 1e-9);
        EXPECT_NEAR(layout.TachoPhase, c.phase, 1e-6);
    }
    // A flat signal keeps what the passport gave.
    TImportRasklad layout;
    layout.RotFreq = 12.5;
    layout.TachoPhase = 7;
    TImportZamerPtr flat = TachoBlock("t", 25, 0);
    std::fill(flat->Samples.begin(), flat->Samples.end(), 3.0);
    flat->Samples[5] = 3.005;
    layout.AnalyseTacho(*flat);
    EXPECT_EQ(layout.RotFreq, 12.5);
    EXPECT_EQ(layout.TachoPhase, 7);
}

TEST(ImportRaskladRules, ABlockIsAddedUnderItsOwnTitleToo)
{
    TImportRasklad layout;
    TImportZamerPtr a = NewImportZamer();
    a->SetTitle("first");
    layout.AddBlock(a->Title, std::move(a));  // the title is read before the block moves
    TImportZamerPtr b = NewImportZamer();
    b->SetTitle("second");
    layout.AddBlock(std::move(b));
    layout.AddBlock("none", TImportZamerPtr());
    ASSERT_EQ(layout.SrcList.size(), 2u);
    EXPECT_EQ(layout.SrcList[0].Title, "first");
    EXPECT_EQ(layout.SrcList[0].Block->Title, "first");
    EXPECT_EQ(layout.SrcList[1].Title, "second");
}
