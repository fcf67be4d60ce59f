// The automatic diagnosis of the sample archive's measurements, as a user runs it on a first
// start: a defect found and reported on the smoke exhauster, nothing on the healthy network pump.
#include "DiagTestSupport.h"
#include "support/SampleArchiveFixture.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "diagnosis/DiagRun.h"
#include "diagnosis/DiagnosTxt.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QDir>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace {

void Walk(TDBLevel *level, std::vector<TDBLevel *> &out)
{
    const std::uint16_t saved = level->SetFilter(0xFFFF);
    for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1)) {
        out.push_back(c);
        if (c->GetLevel() <= 8)
            Walk(c, out);
    }
    level->SetFilter(saved);
}

QString UnitOf(const TZamerDBLevel *m)
{
    for (const char *unit : {"_PN1", "_DS2", "_SN3"})
        if (m->DiskPath().contains(QLatin1String(unit)))
            return QLatin1String(unit);
    return {};
}

}  // namespace

TEST(SampleDiagnosis, TheSmokeExhausterShowsUnbalanceAndTheNetworkPumpNothing)
{
    TSampleProgram sample;
    ASSERT_TRUE(sample.Open(true));
    {
        TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, sample.Archive());
        std::vector<TDBLevel *> all;
        Walk(&root, all);
        std::set<QString> units;
        int diagnosed = 0;
        for (TDBLevel *level : all) {
            auto *m = dynamic_cast<TZamerDBLevel *>(level);
            // The smoke exhauster's run-up (its speed changing from 240 to 744 rpm) is for the
            // run-up conversion, not the diagnosis of a steady machine.
            if (!m || m->CanMakeRunUp)
                continue;
            const QString unit = UnitOf(m);
            SCOPED_TRACE(m->DiskPath().toStdString());
            TAgregatDiag diag;
            ASSERT_TRUE(diag.Init(m, {m->GetRotFreq(1), 0, 0}));
            ASSERT_TRUE(diag.Evaluate());
            ++diagnosed;
            std::set<int> codes;
            for (int p = 1; p <= diag.PointCount; ++p)
                for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c)
                    if (diag.Flags(p, c) != 0 && diag.Results(p, c).Share != 0)
                        codes.insert(c);
            // The smoke exhauster is out of balance in every walk, its vibration growing past its
            // norm; the network pump, in the zone of good machines, has nothing to show.
            if (unit == QLatin1String("_DS2"))
                EXPECT_TRUE(codes.count(141));
            if (unit == QLatin1String("_SN3"))
                EXPECT_TRUE(codes.empty()) << "code " << *codes.begin();
            units.insert(unit);

            // The condition report names what was found.
            const std::unique_ptr<TDiagMatrix> matrix = BuildDiagMatrix(diag);
            ASSERT_TRUE(matrix);
            auto *agregat = dynamic_cast<TAgregatDBLevel *>(m->GetAncestor(7));
            ASSERT_TRUE(agregat && agregat->Passport);
            const std::optional<psp::TPspFile> passport = psp::TPspFile::LoadItems(agregat->Passport->DiskPath());
            ASSERT_TRUE(passport);
            const QString report = sample.FilePath("diagnos.txt");
            WriteDiagnosTxtTo(report, *matrix, diag.PointCount, m, *passport);
            QFile f(report);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QString text = AnsiToString(f.readAll());
            EXPECT_EQ(text.contains(QStringLiteral("Небаланс")), codes.count(141) > 0) << text.toStdString();
            // The overall state of the walks: the smoke exhauster good, then satisfactory, then
            // unsatisfactory; the network pump good throughout.
            static const std::map<QString, QString> expected = {
                {QStringLiteral("_DS2/M3240312.001"), QStringLiteral("хорошее.")},
                {QStringLiteral("_DS2/M3240618.001"), QStringLiteral("удовлетворительное.")},
                {QStringLiteral("_DS2/M3240924.001"), QStringLiteral("неудовлетворительное.")},
                {QStringLiteral("_SN3/M3240312.001"), QStringLiteral("хорошее.")},
                {QStringLiteral("_SN3/M3240618.001"), QStringLiteral("хорошее.")},
                {QStringLiteral("_SN3/M3240924.001"), QStringLiteral("хорошее.")},
            };
            for (const auto &[file, state] : expected)
                if (m->DiskPath().endsWith(file))
                    EXPECT_TRUE(text.contains(QStringLiteral("Общее состояние агрегата - ") + state)) << text.toStdString();

        }
        // The three units of the diagnosis walks and the smoke exhauster of the balancing job (its
        // four runs), and the feed pump's long record (the run-up left out above).
        EXPECT_EQ(diagnosed, 14);
        EXPECT_EQ(units.size(), 4u);
    }
}
