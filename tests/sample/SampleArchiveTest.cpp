#include "archive/AgregatLevel.h"
#include "support/SampleArchiveFixture.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "NewPsp/PspFile.h"
#include "sample/SampleArchive.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "platform/IniFile.h"
#include "signal/Preobr.h"
#include "signal/PreobrSettings.h"
#include "signal/PreobrTable.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <gtest/gtest.h>

namespace {
// Every level below the root, with its depth.
void Walk(TDBLevel *level, int depth, std::vector<std::pair<TDBLevel *, int>> &out)
{
    const std::uint16_t saved = level->SetFilter(0xFFFF);
    for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1)) {
        out.push_back({c, depth});
        if (c->GetLevel() <= 8)
            Walk(c, depth + 1, out);
    }
    level->SetFilter(saved);
}
}  // namespace

TEST(SampleArchive, LoadsAsStationsUnitsAndMeasurementsWithSignals)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(false));
    TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, sample.Archive());
    EXPECT_EQ(root.GetDisplayName(), QString::fromUtf8("Демонстрационный архив"));
    EXPECT_EQ(root.ProgSet, (1u << 1) | (1u << 2) | (1u << 4));

    std::vector<std::pair<TDBLevel *, int>> all;
    Walk(&root, 0, all);
    int stations = 0, units = 0, measurements = 0;
    for (auto &[level, depth] : all) {
        stations += dynamic_cast<TStantionDBLevel *>(level) != nullptr;
        units += dynamic_cast<TAgregatDBLevel *>(level) != nullptr;
        measurements += dynamic_cast<TZamerDBLevel *>(level) != nullptr;
    }
    EXPECT_EQ(stations, 3);
    // The three units of the diagnosis walks and the smoke exhauster of the balancing job.
    EXPECT_EQ(units, 4);
    // three per diagnosis unit and the balancing job's four runs, a long record of the feed pump
    // for its bearings, a run-up of the smoke exhauster
    EXPECT_EQ(measurements, 15);

    // Every measurement has a signal at point 1, direction 1 and knows its shaft speed.
    for (auto &[level, depth] : all) {
        auto *m = dynamic_cast<TZamerDBLevel *>(level);
        if (!m)
            continue;
        EXPECT_TRUE(m->InProg(1)) << m->DiskPath().toStdString();
        TNaprPreobrDBLevel *d = m->FindNapr(1, 1);
        ASSERT_NE(d, nullptr) << m->DiskPath().toStdString();
        EXPECT_GE(d->Header.PointCount, 4096);
        // At least the 0.512 s a new diagnosis method asks for.
        EXPECT_GE(d->Header.PointCount * d->Header.DX, 0.512) << m->DiskPath().toStdString();
        // The velocity RMS of machine traces at 12..50 Hz: from the smooth network pump's tenths
        // of a mm/s to a few mm/s.
        EXPECT_GT(d->GetSkz(), 0.1) << m->DiskPath().toStdString();
        EXPECT_LT(d->GetSkz(), 60.0) << m->DiskPath().toStdString();
        EXPECT_GT(m->GetRotFreq(1), 10.0);
    }
    // Every passport names one shaft and its speed, so the passport windows show the speed.
    const QStringList passports = QDir(sample.Path() + "/archive/PSP").entryList({"*.PSP"}, QDir::Files);
    EXPECT_EQ(passports.size(), 3);
    for (const QString &name : passports) {
        const auto f = psp::TPspFile::Load(sample.Path() + "/archive/PSP/" + name);
        ASSERT_TRUE(f) << name.toStdString();
        EXPECT_EQ(f->Item(10), QByteArray(1, char(1))) << name.toStdString();
        EXPECT_GT(f->Real(3, 0), 100.0) << name.toStdString();
        // Technological parameter lines have the passport form name "=" digit mask " " units,
        // which the parameter dialog splits into its columns and the information view formats.
        const QStringList lines = f->TechParamLines();
        EXPECT_FALSE(lines.isEmpty()) << name.toStdString();
        // The passport's columns: name in 15, blank, designation in 2, "=", mask in 6, blank, unit.
        for (const QString &line : lines)
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^.{15} \\S{2}=[0.]{6} \\S.*$")).match(line).hasMatch())
                << name.toStdString() << ": " << line.toStdString();
    }
    // The channels of the naming table tell each other apart by their short names, which the
    // trend's legend and the tables show.
    QStringList shortNames;
    TIniFile names(sample.Path() + "/archive/PSP/NS_SN.NAM");
    for (int k = 1; k <= names.ReadInteger("Title", "Count", 0); ++k)
        if (names.ReadInteger(QString::number(k), "Point", 0) == 0)
            shortNames << names.ReadString(QString::number(k), "ShortName", "");
    EXPECT_EQ(QSet<QString>(shortNames.begin(), shortNames.end()).size(), shortNames.size()) << shortNames.join(',').toStdString();
}

// Every sample passport's header names its own file: a copy of it left as "$tmptmp.PSP" by an
// interrupted save is restored over that passport when the passport is cut.
TEST(SampleArchive, PassportHeadersNameTheirOwnFiles)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(false));
    const QString dir = sample.Archive() + "/PSP";
    const QStringList passports = QDir(dir).entryList({"*.PSP"}, QDir::Files);
    ASSERT_EQ(passports.size(), 3);
    for (const QString &name : passports) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray whole = f.readAll();
        f.close();
        const auto psp = psp::TPspFile::Parse(whole);
        ASSERT_TRUE(psp);
        EXPECT_EQ(psp->FileName().trimmed(), name);
        ASSERT_TRUE(QFile::copy(dir + "/" + name, dir + "/$tmptmp.PSP"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(whole.left(1000));
        f.close();
        EXPECT_EQ(psp::RecoverLeftoverPassport(dir),
                  QString::fromUtf8("Паспорт PSP\\%1 не был записан полностью и восстановлен из прежней версии (файл PSP\\$tmptmp.PSP).").arg(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == whole) << "the passport is whole again";
        EXPECT_FALSE(QFile::exists(dir + "/$tmptmp.PSP"));
        QFile::remove(dir + "/$tmptmp.PSP");
    }
}

// The sample's bearing defect (impacts at 3.57 × the shaft speed of the feed pump, ringing at
// 3 kHz) shows in the envelope spectrum of the band its settings store.
TEST(SampleArchive, EnvelopeSpectrumOfTheDefectPointPeaksAtTheDefectFrequency)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(true));
    const TPreobrSettings s = ReadPreobrSettings(*MainIni);
    EXPECT_EQ(s.Polosa, 0);
    EXPECT_EQ(s.MinFreq, 2245);
    EXPECT_EQ(s.MaxFreq, 4490);
    {
        TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, sample.Archive());
        std::vector<std::pair<TDBLevel *, int>> all;
        Walk(&root, 0, all);
        std::vector<TZamerDBLevel *> feedPump;
        for (auto &[level, depth] : all)
            if (auto *m = dynamic_cast<TZamerDBLevel *>(level); m && m->DiskPath().contains("_PN1"))
                feedPump.push_back(m);
        ASSERT_EQ(feedPump.size(), 4u);
        struct Case {
            int point;
            bool defect;
        } cases[] = {{3, true}, {1, false}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.point);
            TNaprPreobrDBLevel *d = feedPump.back()->FindNapr(c.point, 1);
            ASSERT_NE(d, nullptr);
            TPreobrParams req;
            req.Kind = 1;
            req.TargetType = stOgibSpectr;
            req.TargetUnits = d->Header.Units;
            req.Polosa = std::uint8_t(s.Polosa);
            req.MinFreq = s.MinFreq;
            req.MaxFreq = s.MaxFreq;
            req.Sposob = std::uint8_t(s.Sposob);
            req.Usredn = s.Usredn;
            req.MaxOgibFreq = s.MaxOgibFreq;
            TDBLevel *spo = d->FindPreobr(req);
            ASSERT_NE(spo, nullptr);
            ASSERT_EQ(spo->Header.SignalType, stOgibSpectr);
            // The highest line between 100 Hz and 1 kHz, and the level around it.
            int peak = -1;
            double sum = 0;
            int lines = 0;
            for (int i = 0; i < spo->Header.PointCount; ++i) {
                const double f = spo->GetX(i);
                if (f < 100 || f > 1000)
                    continue;
                sum += spo->GetY(i);
                ++lines;
                if (peak < 0 || spo->GetY(i) > spo->GetY(peak))
                    peak = i;
            }
            ASSERT_GE(peak, 0);
            const double mean = sum / lines;
            if (c.defect) {
                EXPECT_NEAR(spo->GetX(peak), 178, 4);
                EXPECT_GT(spo->GetY(peak), 5 * mean);
            } else {
                EXPECT_LT(spo->GetY(peak), 5 * mean);
            }
        }
    }
}

// The colour of a sample measurement follows its numbers: the state the layout import gives a
// file (each channel's velocity RMS against the alarm limits of its point in the passport, the
// file taking its worst channel), and the machine unit shows its newest measurement's state.
TEST(SampleArchive, MeasurementStatesFollowTheRmsAgainstThePassportLimits)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(false));
    // The units' states as the tree reads them before their measurements are loaded.
    std::map<QString, int> stored;
    for (const char *unit : {"/_TEC1/_KOTEL/_PN1", "/_TEC1/_KOTEL/_DS2", "/_NS2/_SN3", "/_TEC1/_KOTEL/_DS5"})
        stored[QDir(sample.Archive() + unit).canonicalPath()] =
            TIniFile(sample.Archive() + unit + "/UNIT_A.INF").ReadInteger("Diag", "Svet", -1);
    {
        TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, sample.Archive());
        std::vector<std::pair<TDBLevel *, int>> all;
        Walk(&root, 0, all);
        std::set<int> seen;
        for (auto &[level, depth] : all) {
            auto *u = dynamic_cast<TAgregatDBLevel *>(level);
            if (!u)
                continue;
            const auto passport = psp::TPspFile::Load(u->Passport->DiskPath());
            ASSERT_TRUE(passport);
            int newest = -1;
            std::vector<std::pair<TDBLevel *, int>> below;
            Walk(u, 0, below);
            for (auto &[child, d] : below) {
                auto *m = dynamic_cast<TZamerDBLevel *>(child);
                if (!m)
                    continue;
                int expected = 0;
                for (int c = 1; c <= 42; ++c) {
                    TNaprPreobrDBLevel *n = m->FindNaprByChannel(c);
                    int point = 0, direction = 0;
                    if (!n || !u->ChannelToPointDir(c, point, direction) || point < 1)
                        continue;
                    ASSERT_EQ(passport->Item(200 + point).size(), 18) << "point " << point;
                    const double l1 = passport->Real(200 + point, 0), l2 = passport->Real(200 + point, 1), l3 = passport->Real(200 + point, 2);
                    const double r = n->GetSkz();
                    const int s = (l1 > 0 && r < l2) ? 0 : (l2 > 0 && r < l3) ? 3 : (l3 > 0 && r >= l3) ? 6 : 0;
                    expected = std::max(expected, s);
                }
                EXPECT_EQ(m->GetState(), expected) << m->DiskPath().toStdString();
                seen.insert(expected);
                newest = expected;  // measurements are listed oldest first
            }
            EXPECT_EQ(stored[QDir(u->DiskPath()).canonicalPath()], newest) << u->DiskPath().toStdString();
        }
        // The sample shows each colour of the state somewhere.
        EXPECT_EQ(seen, (std::set<int>{0, 3, 6}));
    }
}

// The sample offers measurements fit for the bearing diagnosis (their spectra's lines 3 Hz apart
// at most, their band 3 kHz at least: the feed pump's walks and its long record) and one the run-up conversion takes (with its tacho and a
// speed that changes from 240 to 744 rpm).
TEST(SampleArchive, HoldsABearingAndARunUpMeasurement)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(false));
    {
        TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, sample.Archive());
        std::vector<std::pair<TDBLevel *, int>> all;
        Walk(&root, 0, all);
        int bearingReady = 0, runUpReady = 0;
        for (auto &[level, depth] : all) {
            auto *m = dynamic_cast<TZamerDBLevel *>(level);
            if (!m)
                continue;
            const bool fine = m->ZamerParams.DFMax <= 3000 && m->ZamerParams.FMax >= 3000;
            if (fine && m->DiskPath().contains("_PN1")) {
                ++bearingReady;
                EXPECT_TRUE(m->InProg(2)) << m->DiskPath().toStdString();
            }
            if (m->CanMakeRunUp) {
                ++runUpReady;
                EXPECT_TRUE(m->DiskPath().contains("_DS2")) << m->DiskPath().toStdString();
                EXPECT_GT(m->ZamerParams.Samples, 8192u);
            }
        }
        EXPECT_EQ(bearingReady, 4);
        EXPECT_EQ(runUpReady, 1);
    }
}

// A sample file that cannot be written ends the sample with a failure, whichever kind of file it
// is: none is reported as written when it was not.
TEST(SampleArchive, AFileThatCannotBeWrittenFailsTheSample)
{
    for (const char *suffix : {".PSP", "protokol.001", "MAIN.INI"}) {
        SCOPED_TRACE(suffix);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString end = QString::fromLatin1(suffix);
        const int rc = writefail::InChild(
            [end] {
                SetWriteStepHook([end](TWriteStep step, const QString &path) { return !(step == TWriteStep::Synced && path.endsWith(end)); });
            },
            [&] { return !sample::WriteSampleArchive(dir.path()); });
        EXPECT_EQ(rc, 0) << "the sample was reported as written";
    }
}
