// Names of new measurement files and the test of a measurement's properties against a
// program's requirements.
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "ZamerTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

using namespace zamertest;

namespace {

void Touch(const QString &path) { WriteAll(path, QByteArray("x")); }

}  // namespace

TEST(ZamerFileName, StemAndFirstFreeExtension)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    struct Row {
        TDateTime date;
        QString name;
    };
    const Row rows[] = {
        {EncodeDate(2004, 3, 5), QStringLiteral("M3040305.001")},
        {EncodeDate(1999, 12, 31) + 0.75, QStringLiteral("M2991231.001")},
        {EncodeDate(2000, 1, 1), QStringLiteral("M3000101.001")},
        {EncodeDate(1997, 10, 9), QStringLiteral("M2971009.001")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(MakeZamerFileName(d, u'M', r.date), d + u'/' + r.name);

    // Taken names are skipped, whatever their letter case.
    Touch(d + QStringLiteral("/M3040305.001"));
    Touch(d + QStringLiteral("/m3040305.002"));
    EXPECT_EQ(MakeZamerFileName(d, u'M', EncodeDate(2004, 3, 5)), d + QStringLiteral("/M3040305.003"));
    EXPECT_EQ(MakeZamerFileName(d, u'N', EncodeDate(2004, 3, 5)), d + QStringLiteral("/N3040305.001"));
}

TEST(ZamerFileName, DirectorySpellings)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString expected = d + QStringLiteral("/M3040305.001");
    for (const QString &given : {d, d + u'/', d + QStringLiteral("/ "), QStringLiteral("  ") + d + QStringLiteral("\\ ")})
        EXPECT_EQ(MakeZamerFileName(given, u'M', EncodeDate(2004, 3, 5)), expected) << given.toStdString();
    // A "\" inside the directory is a separator.
    QDir(d).mkdir(QStringLiteral("sub"));
    Touch(d + QStringLiteral("/sub/M3040305.001"));
    EXPECT_EQ(MakeZamerFileName(d + QStringLiteral("\\sub\\"), u'M', EncodeDate(2004, 3, 5)),
              d + QStringLiteral("/sub/M3040305.002"));
}

TEST(ZamerFileName, BeyondNineHundredNinetyNine)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    for (int n = 1; n <= 999; ++n)
        Touch(d + QStringLiteral("/M3040305.%1").arg(n, 3, 10, QChar(u'0')));
    EXPECT_EQ(MakeZamerFileName(d, u'M', EncodeDate(2004, 3, 5)), d + QStringLiteral("/M3040305.1000"));
    Touch(d + QStringLiteral("/M3040305.1000"));
    EXPECT_EQ(MakeZamerFileName(d, u'M', EncodeDate(2004, 3, 5)), d + QStringLiteral("/M3040305.1001"));
}

TEST(ZamerRequirements, PropertiesAgainstRequirements)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    // A two-program measurement: time signal and spectra, velocity, F max 1000, dF 2.5 Hz, 2048 samples.
    const TZamerParams props = MakeRequirement(0x46, 2, 75, 4, 7, 1000, 2500, 2048, 2, 1, 1);
    {
        auto z = TZamerFile::CreateNew(path, 0);
        z->SetParams(props);
    }
    const TZamerParams program1 = MakeRequirement(0x46, 2, 30, 0xFFFF, 7, 100, 6000, 100, 0xFFFF, 0xFFFF, 0xFFFF);
    struct Row {
        const char *name;
        std::function<void(TZamerParams &)> change;
        bool matches;
    };
    const Row rows[] = {
        {"program 1 as it stands", [](TZamerParams &) {}, true},
        {"other signal types", [](TZamerParams &r) { r.TypeMask = 0x100; }, false},
        {"other passport", [](TZamerParams &r) { r.PassportMask = 1; }, false},
        {"volume just reached", [](TZamerParams &r) { r.Volume = 75; }, true},
        {"volume above", [](TZamerParams &r) { r.Volume = 76; }, false},
        {"other synchronous mask", [](TZamerParams &r) { r.SyncMask = 8; }, false},
        {"other units", [](TZamerParams &r) { r.UnitsMask = 0x80; }, false},
        {"F max just reached", [](TZamerParams &r) { r.FMax = 1000; }, true},
        {"F max above", [](TZamerParams &r) { r.FMax = 1001; }, false},
        {"samples above", [](TZamerParams &r) { r.Samples = 4096; }, false},
        {"dF max just allowed", [](TZamerParams &r) { r.DFMax = 2500; }, true},
        {"dF max finer than recorded", [](TZamerParams &r) { r.DFMax = 2499; }, false},
        {"other tacho mask", [](TZamerParams &r) { r.TachoMask = 4; }, false},
        {"masses mask 0", [](TZamerParams &r) { r.MassesMask = 0; }, false},
        {"planes mask 0", [](TZamerParams &r) { r.PlanesMask = 0; }, false},
    };
    for (const Row &r : rows) {
        TZamerParams req = program1;
        r.change(req);
        TZamerFile z(path);
        z.GetParams();
        EXPECT_EQ(z.MatchesRequirements(req), r.matches) << r.name;
    }
}

TEST(ZamerRequirements, ZeroMasksOfTheMeasurementCountAsAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m"));
    {
        auto z = TZamerFile::CreateNew(path, 0);
        z->SetParams(MakeRequirement(0, 0, 100, 0, 0, 500, 100, 1000, 0, 0, 0));
    }
    TZamerFile z(path);
    z.GetParams();
    EXPECT_TRUE(z.MatchesRequirements(MakeRequirement(0x8000, 0x10, 5, 0x4, 0x300, 100, 300, 100, 0x6, 0xFFFF, 0xFFFF)));
    // The replacement is the comparison's own: the held block keeps the zero masks, so writing
    // the block back afterwards stores 0 as the file had it, not 65535.
    EXPECT_EQ(z.GetParams().TypeMask, 0u);
    EXPECT_EQ(z.GetParams().PlanesMask, 0u);
    z.WriteParams();
    EXPECT_EQ(TZamerFile(path).GetParams().TypeMask, 0u);
    EXPECT_EQ(TZamerFile(path).GetParams().MassesMask, 0u);
    // A mask above the 16 bits of the replacement does not meet it.
    EXPECT_FALSE(z.MatchesRequirements(MakeRequirement(0x10000, 0x10, 5, 0x4, 0x300, 100, 300, 100, 0x6, 0xFFFF, 0xFFFF)));

    // An all-zero measurement matches no program: volume, F max and samples stay 0.
    const QString empty = dir.filePath(QStringLiteral("e"));
    TZamerFile::CreateNew(empty, 0);
    TZamerFile e(empty);
    e.GetParams();
    EXPECT_FALSE(e.MatchesRequirements(MakeRequirement(2, 0xFFFF, 1, 0xFFFF, 4, 3000, 5000, 400, 0xFFFF, 0xFFFF, 0xFFFF)));
    EXPECT_TRUE(e.MatchesRequirements(MakeRequirement(2, 2, 0, 4, 0x80, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF)));
    // A requirement of zero masks never matches.
    EXPECT_FALSE(e.MatchesRequirements(TZamerParams{}));
}

// A measurement is named by its title's date and time as the general formatters write them
// ("dd.MM.yyyy", "hh:mm:ss"): one- and two-digit fields, the ends of the day and of the years, a
// date before the calendar's day 0, one past the four-digit years, and an impossible date (read as
// day 0).
TEST(ZamerLevelName, DateAndTimeOfTheTitle)
{
    struct TCase {
        int Year, Month, Day, Hour, Minute, Second;
        const char *Date, *Time;  // as shown, where the calendar gives it plainly
    };
    const TCase cases[] = {
        {2024, 2, 3, 4, 5, 6, "03.02.2024", "04:05:06"},
        {1999, 12, 31, 23, 59, 59, "31.12.1999", "23:59:59"},
        {2000, 2, 29, 0, 0, 0, "29.02.2000", "00:00:00"},
        {9999, 12, 31, 12, 0, 0, "31.12.9999", "12:00:00"},
        {1, 1, 1, 0, 0, 1, nullptr, nullptr},
        {10000, 1, 1, 1, 2, 3, nullptr, nullptr},
        {2024, 13, 1, 10, 11, 12, "30.12.1899", "00:00:00"},
    };
    QTemporaryDir dir;
    for (const TCase &c : cases) {
        SCOPED_TRACE(QString("%1-%2-%3 %4:%5:%6").arg(c.Year).arg(c.Month).arg(c.Day).arg(c.Hour).arg(c.Minute).arg(c.Second).toStdString());
        const QString path = dir.filePath(QString("M%1.001").arg(c.Year * 100 + c.Month));
        {
            auto f = TZamerFile::CreateNew(path, 2);
            TZamerTitle title = f->GetTitle();
            title.Date = {std::uint16_t(c.Year), std::uint16_t(c.Month), std::uint16_t(c.Day)};
            title.Time = {std::uint16_t(c.Hour), std::uint16_t(c.Minute), std::uint16_t(c.Second)};
            f->SetTitle(title);
        }
        TZamerDBLevel level(nullptr, path);
        const QString name = level.GetDisplayName();
        EXPECT_EQ(name, FormatResText(151, {DateToStrShort(level.DateTime), TimeToStrLong(level.DateTime)}).left(TZamerDBLevel::MaxNameLength));
        if (c.Date) {
            EXPECT_TRUE(name.contains(QLatin1String(c.Date))) << name.toStdString();
            EXPECT_TRUE(name.contains(QLatin1String(c.Time))) << name.toStdString();
        }
    }
}
