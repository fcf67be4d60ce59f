#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/PrepareZamer.h"
#include "archive/ZamerFile.h"
#include "platform/DialogSeam.h"
#include "sample/SampleArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A measurement of one point: each direction given as (present, units, samples, first value).
struct Dir {
    bool present = true;
    int units = 4;
    int samples = 4096;
};

struct PrepareFixture : ::testing::Test {
    QTemporaryDir tmp;
    QStringList messages;
    QVariantMap speedOffered;
    QString brandOffered;
    int catalogueShown = 0;

    void SetUp() override
    {
        QDir(tmp.path()).mkdir("INI");
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        ASSERT_TRUE(InstallShippedCatalogue());
        CurPodsh = TPodshRec();
        DiagVars = std::make_unique<TACPVars>();
        DiagVars->ShaftFreq = 25;
        DiagVars->Work.Marka = "6205";
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == "MsgDlg") {
                messages << r.Fields.value("Message").toString();
                return int(mrOk);
            }
            if (r.Name == "InpOborDlg") {
                speedOffered = r.Fields;
                return int(mrOk);
            }
            if (r.Name == "PodshChoose") {
                ++catalogueShown;
                brandOffered = r.Fields.value("Marka").toString();
                // The catalogue dialog's OK makes the selected bearing current.
                return FindPodshByMarka(brandOffered) ? int(mrOk) : int(mrCancel);
            }
            return -1;
        });
    }
    void TearDown() override
    {
        DiagVars.reset();
        TSabrelVars::SetSabrelBaseDir(QStringLiteral("."));
    }

    // Direction d of the point carries d x 0.001 + i x 1e-6 (x 1000 after loading: d + i / 1000).
    QString Write(const std::array<Dir, 3> &dirs, double rpm = 0, const QString &bearing = QString())
    {
        std::vector<sample::TChannelSignal> traces;
        for (int d = 1; d <= 3; ++d) {
            const Dir &x = dirs[size_t(d - 1)];
            if (!x.present)
                continue;
            std::vector<double> v(static_cast<size_t>(x.samples));
            for (int i = 0; i < x.samples; ++i)
                v[size_t(i)] = d * 0.001 + (i % 1000) * 1e-6;
            traces.push_back({d, v, 1.0 / 25600, x.units});
        }
        const QString path = tmp.path() + "/M1.001";
        sample::WriteMeasurement(path, 3, 0, traces, EncodeDate(2024, 5, 6), 0, rpm);
        if (!bearing.isNull()) {
            TZamerFile f(path);
            TZamerInfo info = f.GetInfo();
            info.Bearing = bearing;
            f.SetInfo(info);
        }
        return path;
    }
};

const QString kUnsuitable = QStringLiteral("Данный замер не подходит для диагностики !");

}  // namespace

TEST_F(PrepareFixture, DirectionsGoToTheirSlots)
{
    struct Case {
        const char *name;
        std::array<Dir, 3> dirs;
        bool ok;
        double slot0, slot1;  // the first sample of each final slot
        QString message;
        int point = 1;
    } cases[] = {
        {"all suitable: the later radial direction replaces the earlier", {{{}, {}, {}}}, true, 2, 3, {}},
        {"direction 1 unsuitable, 2 suitable", {{{true, 16}, {}, {}}}, true, 2, 3, {}},
        {"direction 2 unsuitable keeps direction 1", {{{}, {true, 16}, {}}}, true, 1, 3, {}},
        {"directions 1 and 2 unsuitable", {{{true, 16}, {true, 16}, {}}}, false, 0, 0, kUnsuitable},
        {"only direction 3", {{{false}, {false}, {}}}, true, 0, 3, {}},
        {"directions 2 and 3 present, both unsuitable", {{{false}, {true, 16}, {true, 16}}}, false, 0, 0, kUnsuitable},
        {"no channel of the point", {{{}, {}, {}}}, false, 0, 0, QStringLiteral("Отсутствует сигнал !"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        DiagVars->DirBuf = {};
        const QString path = Write(c.dirs, 1500, "6205");
        EXPECT_EQ(PrepareZamer(path, c.point), c.ok);
        if (!c.message.isEmpty())
            EXPECT_TRUE(messages.contains(c.message)) << messages.join("|").toStdString();
        if (!c.ok) {
            EXPECT_FALSE(DiagVars->DirBuf[0]);
            continue;
        }
        for (size_t s = 0; s < 3; ++s)
            ASSERT_TRUE(DiagVars->DirBuf[s]);
        EXPECT_EQ(DiagVars->DirBuf[0]->size(), 4096u);
        EXPECT_NEAR(DiagVars->DirBuf[0]->front(), c.slot0, 1e-3);
        EXPECT_NEAR(DiagVars->DirBuf[1]->front(), c.slot1, 1e-3);
        EXPECT_DOUBLE_EQ(DiagVars->DirBuf[2]->back(), 0);
        EXPECT_EQ(DiagVars->LastSample, 4095);
        EXPECT_DOUBLE_EQ(DiagVars->Dt, 1.0 / 25600);
    }
}

TEST_F(PrepareFixture, LongSignalsAreCutAndShorterOnesKeepTheirLength)
{
    const QString path = Write({{{true, 4, 300000}, {false}, {true, 4, 300000}}}, 1500, "6205");
    ASSERT_TRUE(PrepareZamer(path, 1));
    EXPECT_EQ(DiagVars->LastSample, kBearingDiagMaxSamples - 1);
    EXPECT_EQ(DiagVars->DirBuf[0]->size(), size_t(kBearingDiagMaxSamples));
    // Sample i of direction 1 is 1 + (i mod 1000) / 1000 after the x 1000.
    EXPECT_NEAR((*DiagVars->DirBuf[0])[262143], 1 + (262143 % 1000) / 1000.0, 1e-3);

    // A radial signal shorter than the axial one: the pass length is the radial one, and the
    // longer axial signal is copied only as far as it fits.
    const QString mixed = Write({{{true, 4, 2000}, {false}, {true, 4, 5000}}}, 1500, "6205");
    ASSERT_TRUE(PrepareZamer(mixed, 1));
    EXPECT_EQ(DiagVars->LastSample, 1999);
    EXPECT_EQ(DiagVars->DirBuf[1]->size(), 2000u);
    EXPECT_NEAR(DiagVars->DirBuf[1]->back(), 3 + 999 / 1000.0, 1e-3);
}

TEST_F(PrepareFixture, SpeedIsConfirmedAndWrittenBack)
{
    // No speed in the measurement: the caller's 25 Hz is offered as 1500 rpm.
    const QString path = Write({{{}, {}, {}}}, 0, "6205");
    ASSERT_TRUE(PrepareZamer(path, 1));
    EXPECT_DOUBLE_EQ(speedOffered.value("Rpm").toDouble(), 1500);
    EXPECT_DOUBLE_EQ(DiagVars->ShaftFreq, 25);
    double rpm = 0;
    ASSERT_TRUE(TZamerFile(path).GetTechParam(70, rpm));
    EXPECT_DOUBLE_EQ(rpm, 1500);

    // The measurement's own speed wins, and the user's correction is stored.
    const QString own = Write({{{}, {}, {}}}, 2970, "6205");
    SetDialogScript([&](TDialogRequest &r) {
        if (r.Name == "PodshChoose")
            return FindPodshByMarka(r.Fields.value("Marka").toString()) ? int(mrOk) : int(mrCancel);
        if (r.Name != "InpOborDlg")
            return r.Name == "MsgDlg" ? int(mrOk) : -1;
        speedOffered = r.Fields;
        r.Fields["Rpm"] = 3000;
        return int(mrOk);
    });
    ASSERT_TRUE(PrepareZamer(own, 1));
    EXPECT_DOUBLE_EQ(speedOffered.value("Rpm").toDouble(), 2970);
    EXPECT_DOUBLE_EQ(DiagVars->ShaftFreq, 50);
    ASSERT_TRUE(TZamerFile(own).GetTechParam(70, rpm));
    EXPECT_DOUBLE_EQ(rpm, 3000);

    SetDialogScript([](TDialogRequest &r) { return r.Name == "MsgDlg" ? int(mrOk) : int(mrCancel); });
    EXPECT_FALSE(PrepareZamer(own, 1));
}

TEST_F(PrepareFixture, BrandComesFromTheMeasurementOrThePassport)
{
    // Empty in the measurement: the passport's brand is looked up and written back.
    const QString path = Write({{{}, {}, {}}}, 1500, "");
    DiagVars->Work.Marka = "6310";
    ASSERT_TRUE(PrepareZamer(path, 1));
    EXPECT_EQ(brandOffered, "6310");
    EXPECT_EQ(CurPodsh.Marka, "6310");
    EXPECT_EQ(DiagVars->Work.Marka, "6310");
    EXPECT_EQ(TZamerFile(path).GetInfo().Bearing, "6310");

    // The measurement's brand wins over the passport's.
    const QString own = Write({{{}, {}, {}}}, 1500, "6205");
    ASSERT_TRUE(PrepareZamer(own, 1));
    EXPECT_EQ(brandOffered, "6205");

    // A diagnosed-bearing folder with its mark.inf settles the bearing without the catalogue.
    CurPodsh = TPodshRec();
    ASSERT_TRUE(FindPodshByMarka("6205"));
    CurPodsh.DirName = "_6205";
    ASSERT_TRUE(QDir(tmp.path()).mkdir("_6205"));
    ASSERT_TRUE(WriteMarkInf());
    catalogueShown = 0;
    ASSERT_TRUE(PrepareZamer(own, 1));
    EXPECT_EQ(catalogueShown, 0);
    EXPECT_EQ(CurPodsh.Marka, "6205");

    // The catalogue closed without OK ends the checks.
    const QString unknown = Write({{{}, {}, {}}}, 1500, "NO-SUCH");
    EXPECT_FALSE(PrepareZamer(unknown, 1));
}

TEST_F(PrepareFixture, UnusableMeasurementsAreRefused)
{
    EXPECT_FALSE(PrepareZamer(tmp.path() + "/missing.001", 1));
    EXPECT_TRUE(messages.contains(QStringLiteral("Ошибка при создании файла замера !")));

    messages.clear();
    const QString shortOne = Write({{{true, 4, 300}, {true, 4, 300}, {true, 4, 300}}}, 1500, "6205");
    EXPECT_FALSE(PrepareZamer(shortOne, 1));
    EXPECT_TRUE(messages.contains(kUnsuitable));

    // The sample files' line spacing of 3.125 Hz is warned about, and the run goes on.
    messages.clear();
    const QString coarse = Write({{{}, {}, {}}}, 1500, "6205");
    EXPECT_TRUE(PrepareZamer(coarse, 1));
    EXPECT_TRUE(messages.contains(QStringLiteral("Низкое спектральное разрешение!(> 3,0 Гц) Диагностика будет недостоверной!")));
}
