/*
 * Checks the transform table: how a chain of three-letter step names is parsed, how type and unit
 * codes map to rows, and what the lookups answer once an INI text is loaded. Tests write a small
 * PREOBR.INI into a temporary folder, or take the shipped one, load it and then query PreobrStep,
 * TypesConvertible and UnitsConvertible. The loaded table is shared by the whole process, as are
 * IniDir and the dialog script, so the fixture clears the table after a test and the tests put the
 * other two back themselves.
 */
#include "signal/PreobrTable.h"

#include "archive/SignalHeader.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Steps = std::array<std::uint8_t, kPreobrSteps>;

// Step numbers passed to PreobrStep count from 1, while the array counts from 0. The full chain is
// collected so that a comparison also covers the filler after the last real step.
Steps StepsOf(std::int32_t st, std::int32_t tt, std::int32_t su, std::int32_t tu)
{
    Steps s;
    for (int k = 1; k <= kPreobrSteps; ++k)
        s[size_t(k - 1)] = PreobrStep(st, tt, su, tu, k);
    return s;
}

// The file object is destroyed on return, which flushes and closes it, so the text is complete on
// disk before the caller opens the returned path.
QString WriteIni(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("PREOBR.INI"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

// A value is cut into groups of three letters, and a group that is not a known step name becomes
// 1, the step that changes nothing. Zero in the first place marks a conversion that is impossible.
TEST(PreobrTable, ChainValues)
{
    struct Case {
        const char *value;
        Steps steps;
    };
    // IntIntBpfXyz gives 2, 2, 4 and then 1 for the unknown Xyz. An unknown group keeps its place,
    // so XyzSpo puts 12 second. In IntBpfBpfBpfInt the fifth group is dropped because four steps
    // fit, and the incomplete tail of PwbSp leaves the filler 1. Just a lone asterisk means
    // impossible; two of them are an unknown name.
    const Case cases[] = {
        {"IntIntBpfXyz", {2, 2, 4, 1}},
        {"Bp", {1, 1, 1, 1}},
        {"IntBpfBpfBpfInt", {2, 4, 4, 4}},
        {"*", {0, 1, 1, 1}},
        {"", {1, 1, 1, 1}},
        {"**", {1, 1, 1, 1}},
        {"int", {1, 1, 1, 1}},  // names are case-sensitive
        {"DifGarSpfSpo", {3, 5, 11, 12}},
        {"PwbSp", {13, 1, 1, 1}},
        {"XyzSpo", {1, 12, 1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParsePreobrChain(QString::fromLatin1(c.value)), c.steps) << c.value;
}

// Rows are numbered from 1, which leaves 0 free to mean that a code has no row.
TEST(PreobrTable, RowsOfCodes)
{
    // The order is that of the rows, not of the code values: 512 stands in row 6, ahead of 32 in
    // row 7. Sorting this list would break the expected i + 1.
    const std::int32_t types[] = {1, 2, 4, 8, 16, 512, 32, 64, 128, 256};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(PreobrTypeIndex(types[i]), i + 1);
    // Units have their own order, starting with 4, 2, 1, so a row number means nothing without
    // knowing which of the two lists it belongs to.
    const std::int32_t units[] = {4, 2, 1, 16, 32, 64, 512, 1024, 2048};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(PreobrUnitsIndex(units[i]), i + 1);
    for (std::int32_t bad : {0, 3, 1024 * 4, -1})
        EXPECT_EQ(PreobrTypeIndex(bad), 0) << bad;
    // Being a power of two is not enough: 8, 128 and 256 lie between valid unit codes and still
    // have no row.
    for (std::int32_t bad : {0, 8, 128, 256, 4096})
        EXPECT_EQ(PreobrUnitsIndex(bad), 0) << bad;
    // The abbreviation functions take a row number, not a code: 6 is the row of code 512. Row 4
    // exists but has an empty abbreviation.
    EXPECT_EQ(PreobrTypeAbbr(4), QString());
    EXPECT_EQ(PreobrTypeAbbr(6), QStringLiteral("Env"));
    EXPECT_EQ(PreobrUnitsAbbr(9), QStringLiteral("Frc"));
}

// Gives each test its own folder, removed with the fixture object, and an empty table to leave
// behind.
class PreobrFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Without this the chains loaded by one test would still answer the queries of the next one.
    void TearDown() override { ClearPreobrTable(); }
    QTemporaryDir dir_;
};

// One table holds a case for each lookup rule: a present key, an absent key, an empty value, an
// explicit asterisk, a missing section and codes without a row.
TEST_F(PreobrFixture, SmallTable)
{
    const QByteArray text =
        "[SigSpc]\r\n"
        "AccAcc=Bpf\r\n"
        "[sigsig]\r\n"           // section and key names ignore case
        "accvel=Int\r\n"
        "VelAcc=*\r\n"
        "DisVel=\r\n"
        "[SpcSpc]\r\n"
        "AccAcc=IntInt\r\n"      // never read: equal types and units are the identity
        "[SpcKep]\r\n"
        "VltVlt=Bpf\r\n"
        "[SigPsp]\r\n"           // no such type: ignored
        "AccAcc=Bpf\r\n";
    LoadPreobrTable(TIniFile(WriteIni(dir_, text)));
    struct Case {
        const char *name;
        std::int32_t st, tt, su, tu;
        Steps steps;
    };
    // The two kinds of failure differ. Inside an existing section an impossible pair reads 0, 1,
    // 1, 1, the parsed form of an asterisk; with no section, or a unit without a row, all four
    // steps are 0. Equal types and equal units give 1, 1, 1, 1 before any lookup, even for unit
    // 128.
    const Case cases[] = {
        {"spectrum of acceleration", stSignal, stSpectr, euAcceleration, euAcceleration, {4, 1, 1, 1}},
        {"absent key counts as *", stSignal, stSpectr, euAcceleration, euVelocity, {0, 1, 1, 1}},
        {"integration", stSignal, stSignal, euAcceleration, euVelocity, {2, 1, 1, 1}},
        {"explicit *", stSignal, stSignal, euVelocity, euAcceleration, {0, 1, 1, 1}},
        {"empty value is identity", stSignal, stSignal, euDisplacement, euVelocity, {1, 1, 1, 1}},
        {"equal units inside a section", stSpectr, stSpectr, euAcceleration, euAcceleration, {1, 1, 1, 1}},
        {"no section", stSpectr, stSignal, euAcceleration, euAcceleration, {0, 0, 0, 0}},
        {"power spectrum identity", stPowerSpectr, stPowerSpectr, euVoltage, euVoltage, {1, 1, 1, 1}},
        {"code without row, identity", stSignal, stSignal, 128, 128, {1, 1, 1, 1}},
        {"code without row", stSignal, stSignal, 128, euVelocity, {0, 0, 0, 0}},
        {"cepstrum of voltage", stSpectr, stKepstr, euVoltage, euVoltage, {4, 1, 1, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepsOf(c.st, c.tt, c.su, c.tu), c.steps) << c.name;

    // These answers summarise the loaded sections: a pair of types is convertible when its section
    // holds at least one possible entry, a pair of units when some section does.
    EXPECT_TRUE(TypesConvertible(stSignal, stSpectr));
    EXPECT_TRUE(TypesConvertible(stSignal, stSignal));
    EXPECT_TRUE(TypesConvertible(stSpectr, stSpectr));  // the identity entries of the section
    EXPECT_FALSE(TypesConvertible(stSpectr, stSignal));
    // PreobrStep reports the identity for this pair, yet the summary says no, because the table
    // has no section for it.
    EXPECT_FALSE(TypesConvertible(stPowerSpectr, stPowerSpectr));
    EXPECT_FALSE(TypesConvertible(stSkz, stSkz));
    EXPECT_TRUE(UnitsConvertible(euAcceleration, euVelocity));   // from SigSig
    EXPECT_FALSE(UnitsConvertible(euVelocity, euAcceleration));  // "*" everywhere
    EXPECT_TRUE(UnitsConvertible(euDisplacement, euVelocity));   // identity value
    EXPECT_TRUE(UnitsConvertible(euForce, euForce));             // identities of existing sections
    // Conversions are not joined through a third unit; a pair needs an entry of its own.
    EXPECT_FALSE(UnitsConvertible(euAcceleration, euDisplacement));
    EXPECT_FALSE(UnitsConvertible(128, 128));
}

// One key makes the pair of types convertible as a whole, while its other unit pairs stay at 0. A
// caller therefore has to ask for the units as well.
TEST_F(PreobrFixture, OnlyKeyAccAccLeavesOtherUnitsImpossible)
{
    LoadPreobrTable(TIniFile(WriteIni(dir_, "[SigSpc]\r\nAccAcc=Bpf\r\n")));
    EXPECT_EQ(PreobrStep(stSignal, stSpectr, euAcceleration, euVelocity, 1), 0);
    EXPECT_TRUE(TypesConvertible(stSignal, stSpectr));
    EXPECT_FALSE(UnitsConvertible(euAcceleration, euVelocity));
    EXPECT_TRUE(UnitsConvertible(euAcceleration, euAcceleration));
}

// A failed load must also drop the previous table, which is why a valid one is loaded first and
// confirmed before the folder is switched.
TEST_F(PreobrFixture, MissingFileTellsTheUserAndAllowsOnlyIdentity)
{
    LoadPreobrTable(TIniFile(WriteIni(dir_, "[SigSpc]\r\nAccAcc=Bpf\r\n")));
    ASSERT_TRUE(TypesConvertible(stSignal, stSpectr));
    QString message;
    int asked = 0;
    // The script answers the message box in place of a user. It captures local variables by
    // reference, so it has to be removed before the test returns.
    SetDialogScript([&](TDialogRequest &r) {
        ++asked;
        message = r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    const QString savedDir = IniDir;
    // The folder needs its closing slash, since the file name is appended directly, as the
    // expected message shows.
    IniDir = dir_.filePath(QStringLiteral("nowhere")) + QLatin1Char('/');
    LoadPreobrIni();
    IniDir = savedDir;
    SetDialogScript({});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(message, QStringLiteral("File ") + dir_.filePath(QStringLiteral("nowhere")) +
                           QStringLiteral("/PREOBR.INI not found !"));
    EXPECT_FALSE(TypesConvertible(stSignal, stSpectr));
    EXPECT_EQ(PreobrStep(stSignal, stSpectr, euAcceleration, euAcceleration, 1), 0);
    EXPECT_EQ(PreobrStep(stSignal, stSignal, euAcceleration, euAcceleration, 1), 1);
}

// The counterpart of the missing file: the table is found through IniDir and no dialog may appear.
TEST_F(PreobrFixture, LoadsFromTheSettingsFolder)
{
    WriteIni(dir_, "[SigSig]\r\nAccVel=Int\r\n");
    const QString savedDir = IniDir;
    IniDir = dir_.path() + QLatin1Char('/');
    int asked = 0;
    // The comma expression counts the call first and then returns the button code.
    SetDialogScript([&](TDialogRequest &) { return ++asked, int(mrOk); });
    LoadPreobrIni();
    SetDialogScript({});
    IniDir = savedDir;
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(PreobrStep(stSignal, stSignal, euAcceleration, euVelocity, 1), 2);
}

// The table shipped in the default settings folder.
TEST_F(PreobrFixture, ShippedTable)
{
    const QString shipped = QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES "/../../resources/ini/PREOBR.INI"));
    // Stops at a wrong path, before the cases below could fail for a reason that has nothing to do
    // with the chains.
    ASSERT_TRUE(QFile::exists(shipped));
    LoadPreobrTable(TIniFile(shipped));
    struct Case {
        const char *name;
        std::int32_t st, tt, su, tu;
        Steps steps;
    };
    // The steps are listed in the order they run. Displacement spectrum of acceleration is 2, 2,
    // 4: two integrations of the signal, then the spectrum. Velocity harmonics are 2, 4, 5, so
    // harmonics are taken from a spectrum that has been made first.
    const Case cases[] = {
        {"spectrum", stSignal, stSpectr, euAcceleration, euAcceleration, {4, 1, 1, 1}},
        {"velocity spectrum of acceleration", stSignal, stSpectr, euAcceleration, euVelocity, {2, 4, 1, 1}},
        {"displacement spectrum of acceleration", stSignal, stSpectr, euAcceleration, euDisplacement, {2, 2, 4, 1}},
        {"acceleration spectrum of displacement", stSignal, stSpectr, euDisplacement, euAcceleration, {3, 3, 4, 1}},
        {"voltage spectrum", stSignal, stSpectr, euVoltage, euVoltage, {4, 1, 1, 1}},
        {"no velocity of voltage", stSignal, stSpectr, euVoltage, euVelocity, {0, 1, 1, 1}},
        {"spectrum integration", stSpectr, stSpectr, euAcceleration, euVelocity, {2, 1, 1, 1}},
        {"time integration", stSignal, stSignal, euVelocity, euDisplacement, {2, 1, 1, 1}},
        {"part spectrum", stSignal, stPartSpectr, euVelocity, euVelocity, {11, 1, 1, 1}},
        {"envelope", stSignal, stOgib, euAcceleration, euAcceleration, {12, 1, 1, 1}},
        {"envelope spectrum", stSignal, stOgibSpectr, euAcceleration, euAcceleration, {12, 4, 1, 1}},
        {"spectrum of envelope", stOgib, stOgibSpectr, euAcceleration, euAcceleration, {4, 1, 1, 1}},
        {"harmonics", stSignal, stGarm, euAcceleration, euAcceleration, {4, 5, 1, 1}},
        {"velocity harmonics", stSignal, stGarm, euAcceleration, euVelocity, {2, 4, 5, 1}},
        {"cepstrum", stSignal, stKepstr, euAcceleration, euAcceleration, {4, 4, 1, 1}},
        {"cepstrum of spectrum", stSpectr, stKepstr, euAcceleration, euAcceleration, {4, 1, 1, 1}},
        {"band power", stSignal, stPowBand, euVelocity, euVelocity, {4, 13, 1, 1}},
        {"band power of spectrum", stSpectr, stPowBand, euAcceleration, euVelocity, {2, 13, 1, 1}},
        {"no way back to time", stSpectr, stSignal, euAcceleration, euAcceleration, {0, 0, 0, 0}},
        {"power spectrum", stSignal, stPowerSpectr, euAcceleration, euAcceleration, {0, 0, 0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StepsOf(c.st, c.tt, c.su, c.tu), c.steps) << c.name;
    // Every chain of the shipped table only integrates towards displacement and differentiates
    // towards acceleration, and only between the three vibration units.
    EXPECT_TRUE(UnitsConvertible(euAcceleration, euDisplacement));
    EXPECT_TRUE(UnitsConvertible(euDisplacement, euAcceleration));
    EXPECT_FALSE(UnitsConvertible(euVoltage, euCurrent));
    EXPECT_FALSE(UnitsConvertible(euAcceleration, euTemperature));
    // The small table above answers no to this same question; the result depends on the sections
    // loaded, not on the types being equal.
    EXPECT_TRUE(TypesConvertible(stSkz, stSkz));
    EXPECT_TRUE(TypesConvertible(stSpectr, stSpectr));
    EXPECT_FALSE(TypesConvertible(stSkz, stSignal));
    // Every type that has a row converts to itself.
    for (std::int32_t t : {stSkz, stSignal, stSpectr, stPartSpectr, stOgib, stOgibSpectr, stGarm, stKepstr, stPowBand})
        EXPECT_TRUE(TypesConvertible(t, t)) << t;
}

}  // namespace
