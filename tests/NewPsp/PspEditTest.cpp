// The passport editor's state: what it loads from a passport and what its save writes, with
// every item it does not show carried over byte for byte.
#include "NewPsp/PspEdit.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/PspPicture.h"
#include "core/ResText.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace psp;

namespace {

// Both times are fixed, and they differ, so a check against kNow proves that the save stamps the
// header anew instead of copying the time the passport was built with.
const QDateTime kThen(QDate(2025, 3, 1), QTime(8, 0, 0));
const QDateTime kNow(QDate(2026, 12, 27), QTime(0, 20, 0));

// Takes ints, so a value above 127 can stand in a braced list; char(b) then keeps the low eight
// bits.
QByteArray Bytes(std::initializer_list<int> v)
{
    QByteArray out;
    for (int b : v)
        out += char(b);
    return out;
}

// Items the editor shows and items it knows nothing of (4, 8, 24, 60, 99, 111, 146, 150, 231, 240).
std::vector<std::pair<int, QByteArray>> FixtureItems()
{
    // Keep the list in ascending item order: the assembler refuses a number equal to or lower than
    // the one before it, and one refused item makes the whole passport come out empty.
    return {
        {1, StringToOem(QStringLiteral("Насосный агрегат"))},
        {2, Reals({250})},
        {3, Reals({2970, 1485})},
        {4, Bytes({1})},
        {5, Reals({365})},
        {6, Bytes({1})},
        {8, Reals({0.14, 0.08, 0.78})},
        {10, Bytes({2})},
        {20, Bytes({4})},
        {23, Bytes({4})},
        {24, Bytes({1, 1, 2, 2, 3, 3, 4, 4})},
        {30, Bytes({1, 2}) + CountedOem(QStringLiteral("Двигатель"))},
        {31, Bytes({3, 4}) + CountedOem(QStringLiteral("Насос"))},
        {45, Bytes({31, 7})},
        {47, Bytes({30, 36, 28})},
        {51, QByteArray("KKKS")},
        {52, Bytes({2})},
        {55, Reals({500, 500, 600, 600})},
        {56, Reals({40, 41, 42, 43})},
        {60, Bytes({9, 8, 7, 6, 5, 4, 3, 2, 1, 0})},
        {65, Bytes({2, 3, 'Z'})},
        {66, Bytes({4})},
        {70, CountedOem(QStringLiteral("Обороты вала  1 N1=000000 об/мин"))},
        {71, CountedOem(QStringLiteral("Обороты вала  2 N2=000000 об/мин"))},
        {91, Bytes({70, 71})},
        {99, QByteArray("unknown item")},
        {111, Bytes({2, 3})},
        {115, Bytes({2, 3})},
        {146, Bytes({7, 7})},
        {150, QByteArray(255, '\xa5')},
        {181, Bytes({4, 4})},
        {182, Bytes({4, 4})},
        {201, Reals({1, 2, 4.5})},
        {202, Reals({1, 2, 7.1})},
        {203, Reals({1, 2, 7.1})},
        {204, Reals({1, 2, 11.2})},
        {216, StringToOem(QStringLiteral("6312"))},
        {217, StringToOem(QStringLiteral("6312"))},
        {218, StringToOem(QStringLiteral("НУ2316"))},
        {231, Bytes({2})},
        {240, Bytes({1, 2, 3})},
    };
}

TPspFile Fixture()
{
    TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_PUMP.PSP"), QStringLiteral("Насосный агрегат"), kThen);
    for (const auto &[item, bytes] : FixtureItems())
        a.Add(item, bytes);
    // A few non-zero bytes make the later picture comparison meaningful; a blank picture would
    // compare equal even if the save had dropped the one it was given.
    QByteArray picture(kPictureSize, '\0');
    picture[0] = char(0x8F);
    picture[1] = 1;
    picture[2] = 99;
    picture[100] = char(0x55);
    const auto f = TPspFile::Parse(a.Finish(picture));
    EXPECT_TRUE(f);
    return *f;
}

TPspFile Saved(const TPspEditState &s, const TPspFile &current, const QString &target = QStringLiteral("NS_PUMP.PSP"))
{
    QString why;
    // The state holds just what the editor shows, so the save also needs the current passport to
    // take the other items from. The fifth argument is empty in every save here, and the unchanged
    // save still expects the picture of current.
    const QByteArray bytes = SavePspEdit(s, current, target, kNow, QByteArray(), &why);
    EXPECT_FALSE(bytes.isEmpty()) << why.toStdString();
    auto f = TPspFile::Parse(bytes, &why);
    EXPECT_TRUE(f) << why.toStdString();
    // ASSERT macros cannot be used in a function that returns a value, so a failed parse is
    // recorded and an empty passport handed back for the caller's checks to run on.
    return f ? *f : TPspFile();
}

}  // namespace

TEST(PspEdit, LoadShowsThePassport)
{
    InitPspNameTables();
    const TPspEditState s = LoadPspEdit(Fixture(), QStringLiteral("NS_PUMP.PSP"));
    EXPECT_EQ(s.Name, QStringLiteral("Насосный агрегат"));
    EXPECT_EQ(s.ValCount, 2);
    EXPECT_EQ(s.Speeds[1], QStringLiteral("1485.0"));
    EXPECT_EQ(s.PointCount, 4);
    EXPECT_EQ(s.PodshCount, 4);
    // Each norm is the third real of items 201 to 204, shown with one decimal; the first two reals
    // of those items do not appear here.
    EXPECT_EQ(s.Norms, QStringList({"4.5", "7.1", "7.1", "11.2"}));
    EXPECT_EQ(s.Heights[2], QStringLiteral("  600"));
    ASSERT_EQ(s.BearingLines.size(), 4);
    // The brand of bearing n is item 215 + n, so bearing 1 shows item 216. The brand is padded to
    // 15 characters: "6312" and 11 blanks. Bearing 4 has no item 219 and shows 15 blanks.
    EXPECT_EQ(s.BearingLines[0], QStringLiteral("  1 - качения 6312") + QString(11, u' '));
    EXPECT_EQ(s.BearingLines[3], QStringLiteral("  4 - скольж. ") + QString(15, u' '));
    EXPECT_FALSE(PspBearingSliding(s.BearingLines[0]));
    EXPECT_TRUE(PspBearingSliding(s.BearingLines[3]));
    ASSERT_EQ(s.Couplings.size(), 1u);
    // Built from items 65 and 66: the bytes 2, 3, 'Z' give the two points and the type, and 4
    // gives the last column.
    EXPECT_EQ(s.Couplings[0].Line, QStringLiteral("  2 -   3\t") + QStringLiteral("зубчатая").leftJustified(16) + QStringLiteral(" \t   4"));
    EXPECT_EQ(s.Couplings[0].Type, 'Z');
    ASSERT_EQ(s.Blades.size(), 1u);
    // Item 45 holds pairs of a mechanism's item number and a blade count. 31, 7 therefore takes
    // its name from item 31 and shows 7.
    EXPECT_EQ(s.Blades[0].Name, QStringLiteral("Насос"));
    EXPECT_EQ(s.Blades[0].Count, QStringLiteral("7"));
    EXPECT_TRUE(s.HasMotor);
    EXPECT_EQ(s.DvParams, (std::array<int, 3>{30, 36, 28}));
    EXPECT_FALSE(s.HasGears);
    EXPECT_EQ(s.TehParamCount, 2);
    EXPECT_EQ(s.Thrust, QStringLiteral("2"));
    ASSERT_EQ(s.Mechanisms.size(), 2u);
    EXPECT_EQ(s.Mechanisms[1].Name, QStringLiteral("Насос"));
}

TEST(PspEdit, AnUnchangedSaveKeepsEveryItemAndThePicture)
{
    InitPspNameTables();
    const TPspFile before = Fixture();
    const TPspFile after = Saved(LoadPspEdit(before, QStringLiteral("NS_PUMP.PSP")), before);
    // Going through every number, not just those of the fixture, also catches bytes the save puts
    // under a number that was absent. For the norms only the third real is compared, since the
    // second is derived from it on saving.
    for (int item = 1; item <= 255; ++item) {
        SCOPED_TRACE(item);
        // Norms are rewritten from their one-decimal text; all else reads back byte for byte.
        if (item >= 201 && item <= 204)
            EXPECT_EQ(after.Real(item, 2), before.Real(item, 2));
        else if (item == 51)
            EXPECT_EQ(after.Item(51), QByteArray("kkks"));  // the editor writes small letters
        else
            EXPECT_EQ(after.Item(item), before.Item(item));
    }
    EXPECT_EQ(after.Picture(), before.Picture());
    EXPECT_EQ(after.Written(), kNow);
}

TEST(PspEdit, EditsAreWrittenAndUnknownItemsCarriedOver)
{
    InitPspNameTables();
    const TPspFile before = Fixture();
    TPspEditState s = LoadPspEdit(before, QStringLiteral("NS_PUMP.PSP"));
    s.Name = QStringLiteral("  Насосный агрегат номер двадцать пять  ");
    s.Speeds[0] = QStringLiteral("3000");
    s.Heights[0] = QStringLiteral("450");
    // A decimal comma must be read like a point: the text becomes 4.5 in the third real, and the
    // second is recalculated as 4.5 / 1.58, about 2.848.
    s.Norms[3] = QStringLiteral("4,5");
    s.Thrust = QStringLiteral("1, 3, x, 5");
    // Turning bearing 2 into a sliding one touches three places in the saved passport: its letter
    // in item 51, its pair in item 181 and its brand in item 217.
    s.BearingLines[1] = PspBearingLine(2, true, QString());
    s.Blades[0].Count = QStringLiteral("9");
    s.DvParams[1] = 48;
    // The only 'Z' coupling deleted.
    s.Couplings.clear();
    const TPspFile after = Saved(s, before);
    EXPECT_EQ(after.MachineName(), QStringLiteral("Насосный агрегат номер двадцать пять"));
    // The header field runs from byte 60 to the file name at 80, so the name is cut to 19
    // characters there, while item 1 keeps the full trimmed text.
    EXPECT_EQ(after.HeaderName(), QStringLiteral("Насосный агрегат но"));
    EXPECT_EQ(after.Real(3, 0), 3000);
    EXPECT_EQ(after.Real(3, 1), 1485);
    EXPECT_EQ(after.Real(55, 0), 450);
    EXPECT_EQ(after.Real(204, 2), 4.5);
    EXPECT_NEAR(after.Real(204, 1), 4.5 / 1.58, 1e-9);
    EXPECT_EQ(after.Item(52), Bytes({1, 3, 5}));
    EXPECT_EQ(after.Item(51), QByteArray("ksks"));
    // Each sliding bearing adds its number twice: bearing 4 was there already, and bearing 2 comes
    // in front of it.
    EXPECT_EQ(after.Item(181), Bytes({2, 2, 4, 4}));
    EXPECT_FALSE(after.Has(217));  // a sliding bearing has no brand
    // Brands stay tied to their bearing number; dropping item 217 must not move the brand of
    // bearing 3 down.
    EXPECT_EQ(after.Brand(3), QStringLiteral("НУ2316"));
    EXPECT_EQ(after.Item(45), Bytes({31, 9}));
    EXPECT_EQ(after.Item(47), Bytes({30, 48, 28}));
    // With no coupling left, its items must disappear altogether, not remain with the old
    // contents.
    EXPECT_FALSE(after.Has(65));
    EXPECT_FALSE(after.Has(66));
    EXPECT_FALSE(after.Has(115));
    // Item 111 is not regenerated.
    EXPECT_EQ(after.Item(111), before.Item(111));
    for (int item : {4, 8, 24, 60, 91, 99, 146, 150, 231, 240})
        EXPECT_EQ(after.Item(item), before.Item(item)) << item;
}

// A passport of two motors keeps both: the motor dialog edits the first record, the second is
// written back behind it as it was.
TEST(PspEdit, EveryMotorRecordIsKept)
{
    InitPspNameTables();
    TPspAssembler a;
    a.SetHeader(QStringLiteral("ED_TWO.PSP"), QStringLiteral("Два двигателя"), kThen);
    // The pair is taken by value so that item 47 can be replaced in place, which keeps the
    // ascending order Add needs.
    for (auto [item, bytes] : FixtureItems()) {
        if (item == 47)
            bytes = Bytes({30, 36, 28, 31, 48, 40});
        a.Add(item, bytes);
    }
    const auto before = TPspFile::Parse(a.Finish(QByteArray(kPictureSize, '\0')));
    ASSERT_TRUE(before);
    TPspEditState s = LoadPspEdit(*before, QStringLiteral("ED_TWO.PSP"));
    EXPECT_EQ(Saved(s, *before).Item(47), Bytes({30, 36, 28, 31, 48, 40}));
    // A motor record is three bytes. Changing the last value of the first record turns 28 into 30
    // and must leave 31, 48, 40 behind it alone.
    s.DvParams[2] = 30;
    EXPECT_EQ(Saved(s, *before).Item(47), Bytes({30, 36, 30, 31, 48, 40}));
}

TEST(PspEdit, ThrustPointTexts)
{
    // Pieces that are empty, not numbers, or outside the range of points are skipped without
    // ending the list. " 2 ,, 0, 300, -1, 7" gives 2 and 7, and the longest list here stops at 14.
    struct Case {
        const char *text;
        QByteArray points;
    } cases[] = {
        {"1, 3, x, 5", Bytes({1, 3, 5})},
        {" 2 ,, 0, 300, -1, 7", Bytes({2, 7})},
        {"", QByteArray()},
        {"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15", Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseThrustPoints(QString::fromUtf8(c.text)), c.points) << c.text;
}

TEST(PspEdit, MechanismsBladesGearsAndParameters)
{
    InitPspNameTables();
    TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_BIG.PSP"), QStringLiteral("Большой"), kThen);
    a.Add(1, StringToOem(QStringLiteral("Большой")));
    a.Add(20, Bytes({2}));
    // Ten mechanisms fill items 30 to 39, the whole range reserved for them.
    for (int k = 0; k < 10; ++k)
        a.Add(30 + k, Bytes({1, 2}) + CountedOem(QStringLiteral("М%1").arg(k + 1)));
    a.Add(45, Bytes({32, 5, 33, 11}));
    // A gear row is four bytes, each tooth count written twice: item 48 holds the rows 20/40 and
    // 21/42, item 49 the row 17/51. Gears lists the rows of item 48 first, so index 2 is the row
    // of item 49.
    a.Add(48, Bytes({20, 20, 40, 40, 21, 21, 42, 42}));
    a.Add(49, Bytes({17, 17, 51, 51}));
    a.Add(70, CountedOem(TehParamText(QStringLiteral("Обороты"), QStringLiteral("N1"), QStringLiteral("000000"), QStringLiteral("об/мин"))));
    const auto before = TPspFile::Parse(a.Finish(QByteArray(kPictureSize, '\0')));
    ASSERT_TRUE(before);
    TPspEditState s = LoadPspEdit(*before, QStringLiteral("NS_BIG.PSP"));
    ASSERT_EQ(s.Mechanisms.size(), 10u);
    ASSERT_EQ(s.Blades.size(), 2u);
    EXPECT_EQ(s.Blades[1].Name, QStringLiteral("М4"));
    ASSERT_EQ(s.Gears.size(), 3u);
    EXPECT_EQ(s.ZubRows1, 2);
    EXPECT_EQ(s.ZubRows2, 1);
    EXPECT_EQ(s.Gears[1].Label, LoadResText(9537) + QStringLiteral("2-3"));
    EXPECT_EQ(s.Gears[1].Z2, QStringLiteral("42"));
    EXPECT_FALSE(s.HasBearings);
    s.Gears[2].Z1 = QStringLiteral("18");
    s.TehParamIds[1] = 71;
    s.TehParams[1] = TehParamText(QStringLiteral("Давление"), QStringLiteral("P"), QStringLiteral("00.0x"), QStringLiteral(" МПа "));
    const TPspFile after = Saved(s, *before, QStringLiteral("NS_BIG.PSP"));
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(after.Item(30 + k), before->Item(30 + k));
    EXPECT_EQ(after.Item(45), Bytes({32, 5, 33, 11}));
    EXPECT_EQ(after.Item(48), before->Item(48));
    // The edited 18 has to replace both copies of the old 17.
    EXPECT_EQ(after.Item(49), Bytes({18, 18, 51, 51}));
    EXPECT_EQ(after.CountedText(71), QStringLiteral("Давление        P =00.000 МПа"));
    // A parameter added beyond the loaded ones is entered in item 91 (twice).
    EXPECT_EQ(after.Item(91), Bytes({71, 71}));
    EXPECT_FALSE(after.Has(51));
}

TEST(PspEdit, ParameterTextParts)
{
    // The parts have fixed widths: 15 characters of name, a blank, 2 of symbol, "=", 6 of value, a
    // blank, then the unit. Longer names and symbols are cut, and "9.9" becomes a zero mask with
    // its point kept: "0.0000".
    const QString t = TehParamText(QStringLiteral("Температура масла на входе"), QStringLiteral("TTT"), QStringLiteral("9.9"), QStringLiteral("C"));
    EXPECT_EQ(t, QStringLiteral("Температура мас TT=0.0000 C"));
    EXPECT_EQ(TehParamParts(t), QStringList({"Температура мас", "TT", "0.0000", "C"}));
}
