// The entries of the new-passport dialog: the checks of a save with their messages, the row
// resets of the count fields, and the template load from an existing passport.
#include "NewPsp/NewPspEntries.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspNames.h"
#include "NewPsp/PspPicture.h"
#include "core/ResText.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Exercises the entries of the new-passport dialog from three sides: the check before a save, the
// rebuilding of rows when a count changes, and the load of a passport file as a template.
// GoodEntries supplies a set that passes the check, so a test spoils or extends it and looks at
// what comes back. The template tests put passport bytes into a temporary directory, load them
// with LoadNewPspTemplate and compare the entries and the scheme picture. One of them closes the
// circle: checked entries become a model, the model a file, and the file entries again. The name
// tables are filled before entries are made or loaded.
const QDateTime kNow(QDate(2026, 12, 27), QTime(0, 10, 0));

// Entries that pass every check: one shaft, four bearings, a motor on 1-2 and a pump on 3-4
// joined by a gear coupling.
TNewPspEntries GoodEntries()
{
    // Filled here so that a test starting from GoodEntries needs no set-up of its own.
    InitPspNameTables();
    TPspGroupTable groups;
    TNewPspEntries e = DefaultNewPspEntries(groups);
    e.Name = QStringLiteral("Насос");
    e.FileName = QStringLiteral("PN1");
    e.Speeds[0] = QStringLiteral("2970");
    e.Power = QStringLiteral("250");
    // The type is held as an int because -1 stands for a mechanism whose type is not chosen yet.
    e.Mechanisms[0].Type = int(TMehType::mtAsyncMotor);
    e.Mechanisms[0].Name = QStringLiteral("Двигатель");
    e.Mechanisms[0].First = QStringLiteral("1");
    e.Mechanisms[0].Last = QStringLiteral("2");
    e.Mechanisms[1].Type = int(TMehType::mtPump);
    e.Mechanisms[1].Name = QStringLiteral("Насос");
    e.Mechanisms[1].First = QStringLiteral("3");
    e.Mechanisms[1].Last = QStringLiteral("4");
    // Cells is indexed by the column of the detail grid: 1 holds the blades, 2 and 3 the stator
    // and rotor slots, 4 and up the gear teeth. A pump needs its blades, so without this 7 the
    // entries would fail with text 9824.
    e.Mechanisms[1].Cells[1] = QStringLiteral("7");
    // The fields are the two points, the coupling type and the element count. Points 2 and 3 are
    // the last bearing of the motor and the first of the pump; type 3 is the gear coupling, which
    // a passport stores as the letter Z.
    e.Couplings[0] = {QStringLiteral("2"), QStringLiteral("3"), 3, QStringLiteral("1")};
    return e;
}

}  // namespace

// Spoils good entries in one way per case and expects the matching text, control and cell. A new
// check in CheckNewPspEntries belongs here as a row of its own, and GoodEntries must go on passing
// it, or the other rows would report the wrong failure.
TEST(NewPspCheck, EachFailureGivesItsMessageAndPlace)
{
    using Edit = std::function<void(TNewPspEntries &)>;
    // One spoiled entry and the answer expected for it. The text is a resource number, or 0 where
    // the message is a literal. Row and column count from 0, and -1 means that the failure points
    // at no row or column; for example 1, 5 is the second mechanism and its second gear wheel.
    struct Case {
        const char *what;
        Edit edit;
        int text;
        TNewPspControl control;
        int row;
        int column;
    } cases[] = {
        {"blank name", [](auto &e) { e.Name = QStringLiteral("   "); }, 9808, TNewPspControl::EditName, -1, -1},
        {"blank file name", [](auto &e) { e.FileName = QStringLiteral("  "); }, 9809, TNewPspControl::EditPspFile, -1, -1},
        {"hyphen in the file name", [](auto &e) { e.FileName = QStringLiteral("P-1"); }, 9810, TNewPspControl::EditPspFile, -1, -1},
        {"Cyrillic file name", [](auto &e) { e.FileName = QStringLiteral("НАС"); }, 9810, TNewPspControl::EditPspFile, -1, -1},
        {"no speed 1", [](auto &e) { e.Speeds[0] = QStringLiteral("0"); }, 9811, TNewPspControl::EditFreq, 0, -1},
        {"letters for speed 1", [](auto &e) { e.Speeds[0] = QStringLiteral("abc"); }, 9811, TNewPspControl::EditFreq, 0, -1},
        {"negative speed 1", [](auto &e) { e.Speeds[0] = QStringLiteral("-5"); }, 9811, TNewPspControl::EditFreq, 0, -1},
        {"two shafts, no speed 2", [](auto &e) { e.ShaftCount = 2; }, 9812, TNewPspControl::EditFreq, 1, -1},
        {"three shafts, speed 3 left at 0",
         [](auto &e) {
             // Speed 2 has to be filled as well, otherwise the answer would be 9812 for the second
             // shaft instead of 9813 for the third.
             e.ShaftCount = 3;
             e.Speeds[1] = QStringLiteral("1500");
         },
         9813, TNewPspControl::EditFreq, 2, -1},
        {"no power", [](auto &e) { e.Power = QStringLiteral("0"); }, 9814, TNewPspControl::MaskEditPoewr, -1, -1},
        {"no repair cycle", [](auto &e) { e.RepairCycle = QString(); }, 9815, TNewPspControl::MaskEditMRZ, -1, -1},
        {"three gearboxes",
         [](auto &e) {
             // The count change leaves rows without names and bearings, yet the expected answer is
             // 9816. The number of gearboxes is therefore judged before the single mechanisms, and
             // the failure belongs to the list as a whole, hence row -1.
             e.SetMechanismCount(3);
             for (auto &m : e.Mechanisms)
                 m.Type = int(TMehType::mtGearbox1);
         },
         9816, TNewPspControl::ListBoxMeh, -1, -1},
        {"mechanism 2 without type", [](auto &e) { e.Mechanisms[1].Type = -1; }, 9817, TNewPspControl::ListBoxMeh, 1, -1},
        {"mechanism 1 without name", [](auto &e) { e.Mechanisms[0].Name = QStringLiteral(" "); }, 9818, TNewPspControl::ListBoxMeh, 0, -1},
        {"first bearing never chosen", [](auto &e) { e.Mechanisms[0].First.clear(); }, 9819, TNewPspControl::ListBoxMeh, 0, -1},
        {"last bearing 0", [](auto &e) { e.Mechanisms[0].Last = QStringLiteral("0"); }, 9820, TNewPspControl::ListBoxMeh, 0, -1},
        {"first bearing negative", [](auto &e) { e.Mechanisms[0].First = QStringLiteral("-3"); }, 9819, TNewPspControl::ListBoxMeh, 0, -1},
        {"last bearing beyond a byte", [](auto &e) { e.Mechanisms[0].Last = QStringLiteral("100000000001"); }, 9820, TNewPspControl::ListBoxMeh, 0, -1},
        {"first above last", [](auto &e) { e.Mechanisms[1].First = QStringLiteral("5"); }, 9821, TNewPspControl::ListBoxMeh, 1, -1},
        {"overlap 1-2 and 2-3",
         [](auto &e) {
             // Bearing 2 already belongs to the motor on 1-2, so a pump on 2-3 shares it. The
             // failure is put on the later of the two mechanisms, row 1.
             e.Mechanisms[1].First = QStringLiteral("2");
             e.Mechanisms[1].Last = QStringLiteral("3");
         },
         9822, TNewPspControl::ListBoxMeh, 1, -1},
        {"pump without blades", [](auto &e) { e.Mechanisms[1].Cells[1] = QStringLiteral("0"); }, 9824, TNewPspControl::StringGridMech, 1, 1},
        {"motor stator x", [](auto &e) { e.Mechanisms[0].Cells[2] = QStringLiteral("x"); }, 9825, TNewPspControl::StringGridMech, 0, 2},
        {"motor rotor negative", [](auto &e) { e.Mechanisms[0].Cells[3] = QStringLiteral("-1"); }, 9826, TNewPspControl::StringGridMech, 0, 3},
        {"gearbox second wheel missing",
         [](auto &e) {
             // A one-stage gearbox needs two wheels, cells 4 and 5. With 31 in the first, the
             // check gets as far as the second and names column 5.
             e.Mechanisms[1].Type = int(TMehType::mtGearbox1);
             e.Mechanisms[1].Cells[4] = QStringLiteral("31");
         },
         9827, TNewPspControl::StringGridMech, 1, 5},
        {"two-stage gearbox without its second stage",
         [](auto &e) {
             // A two-stage gearbox needs four wheels. Cells 4 and 5 satisfy the first stage, so
             // the failure moves on to column 6, the first wheel of the second stage.
             e.Mechanisms[1].Type = int(TMehType::mtGearbox2);
             e.Mechanisms[1].Cells[4] = QStringLiteral("31");
             e.Mechanisms[1].Cells[5] = QStringLiteral("62");
         },
         9828, TNewPspControl::StringGridMech, 1, 6},
        {"norm 0", [](auto &e) { e.Bearings[2].Norm = QStringLiteral("0"); }, 9829, TNewPspControl::ListBoxNorm, 2, -1},
        {"norm of letters", [](auto &e) { e.Bearings[0].Norm = QStringLiteral("ab"); }, 9829, TNewPspControl::ListBoxNorm, 0, -1},
        {"stand height 12.5", [](auto &e) { e.Bearings[3].Height = QStringLiteral("12.5"); }, 9830, TNewPspControl::StringGridTemp, 3, 1},
        {"temperature empty", [](auto &e) { e.Bearings[1].Temperature.clear(); }, 9831, TNewPspControl::StringGridTemp, 1, 2},
        {"coupling without points", [](auto &e) { e.Couplings[0].Second.clear(); }, 0, TNewPspControl::ListBoxMuft, 0, -1},
    };
    // The case of the last bearing 100000000001 is chosen with care: its low byte is 1, a valid
    // bearing number, so a check that cut the number to a byte before testing its range would let
    // it pass as 1-1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh entries for each case, because both the edit and the check change them and a
        // leftover would spoil the next case.
        TNewPspEntries e = GoodEntries();
        c.edit(e);
        const TNewPspCheck r = CheckNewPspEntries(e);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Text, c.text);
        EXPECT_EQ(r.Control, c.control);
        EXPECT_EQ(r.Row, c.row);
        EXPECT_EQ(r.Column, c.column);
        // The overlap message is joined from two resource texts while Text reports the first of
        // them, and the coupling message has no resource number at all. The message therefore
        // needs these two exceptions.
        if (c.text == 9822)
            EXPECT_EQ(r.Message, LoadResText(9822) + LoadResText(9823));
        else if (c.text == 0)
            EXPECT_EQ(r.Message, QStringLiteral("Не заданы точки для муфты !"));
        else
            EXPECT_EQ(r.Message, LoadResText(c.text));
    }
}

// The check is not a pure question: it tidies the entries it is given, and later steps read the
// tidied values. This test holds both the leniency of the check and what it writes back.
TEST(NewPspCheck, PassingEntriesAndWhatTheChecksFillIn)
{
    TNewPspEntries e = GoodEntries();
    e.FileName = QStringLiteral(" PN1 ");
    // A decimal comma is as good as a point in a norm.
    e.Bearings[0].Norm = QStringLiteral("4,5");
    // A coupling row without coupling needs no points; a single mechanism 1-1 passes.
    e.Couplings[0] = TNewPspCouplingRow();
    EXPECT_TRUE(CheckNewPspEntries(e).Ok);
    EXPECT_EQ(e.FileName, QStringLiteral("PN1"));
    // A motor's empty slot cells pass and then hold "0".
    EXPECT_EQ(e.Mechanisms[0].Cells[2], QStringLiteral("0"));
    EXPECT_EQ(e.Mechanisms[0].Cells[3], QStringLiteral("0"));

    TNewPspEntries one = GoodEntries();
    // Couplings sit between neighbouring mechanisms, so their number is one less than that of the
    // mechanisms, and a single mechanism leaves the list empty.
    one.SetMechanismCount(1);
    // First and last may be the same bearing; the order check refuses a first bearing above the
    // last, not an equal one. A shaft also passes with its detail cells empty.
    one.Mechanisms[0] = {int(TMehType::mtShaft), QStringLiteral("Вал"), QStringLiteral("1"), QStringLiteral("1"), {}};
    EXPECT_TRUE(CheckNewPspEntries(one).Ok);
    EXPECT_TRUE(one.Couplings.empty());
}

// A new count resets rows that already existed, not just the added ones. Callers must therefore
// set the count first and fill the rows afterwards.
TEST(NewPspEntries, CountChangesRebuildTheRows)
{
    TNewPspEntries e = GoodEntries();
    // Values other than the defaults go into row 1, so that the loop below can tell a reset row
    // from one that was kept.
    e.Bearings[1].Kind = 1;
    e.Bearings[1].Norm = QStringLiteral("2.8");
    e.Bearings[1].Height = QStringLiteral("700");
    e.SetBearingCount(5);
    // An assertion that stops the test, since the loop below indexes the rows and must not run
    // past a shorter list.
    ASSERT_EQ(e.Bearings.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(e.Bearings[i].Kind, 0);
        EXPECT_EQ(e.Bearings[i].Brand, QString(15, u' '));
        EXPECT_EQ(e.Bearings[i].Norm, QStringLiteral("7.1"));
        EXPECT_EQ(e.Bearings[i].Height, QStringLiteral("1000"));
        EXPECT_EQ(e.Bearings[i].Temperature, QStringLiteral("50"));
    }
    // Bearing 5 of a four-point machine is measured at point 4.
    EXPECT_EQ(e.Bearings[4].Point, 4);

    // Three mechanisms give two couplings. The coupling between 2 and 3, set by GoodEntries, is
    // dropped too, because the bearings of its mechanisms have been cleared.
    e.SetMechanismCount(3);
    ASSERT_EQ(e.Mechanisms.size(), 3u);
    ASSERT_EQ(e.Couplings.size(), 2u);
    for (const auto &c : e.Couplings) {
        EXPECT_EQ(c.Type, 0);
        EXPECT_EQ(c.Elements, QStringLiteral("0"));
        EXPECT_TRUE(c.First.isEmpty());
    }
    EXPECT_EQ(e.Mechanisms[1].Type, -1);
    EXPECT_TRUE(e.Mechanisms[1].Name.isEmpty());
    EXPECT_EQ(e.Mechanisms[1].Cells[1], QStringLiteral("7"));  // the detail numbers stay
}

namespace {

// A passport of three mechanisms: a one-stage gearbox on bearings 1-2 (teeth 31/62), two
// motors (36/28 and 48/40); two shafts, bearing 1 with shafts 1 and 3... as item 26 says.
QByteArray TemplatePassport()
{
    // Items are added by number, and Finish closes the file with the picture block, so it has to
    // come last.
    psp::TPspAssembler a;
    a.SetHeader(QStringLiteral("ns_PUMP1.PSP"), QStringLiteral("Насос"), kNow);
    // Takes ints so that bytes above 127 can be written plainly; a braced list of char would
    // reject them as narrowing where char is signed.
    auto bytes = [](std::initializer_list<int> v) {
        QByteArray out;
        for (int b : v)
            out += char(b);
        return out;
    };
    a.Add(1, bytes({5}) + QByteArray("\x8d\xa0\xe1\xae\xe1", 5));  // counted "Насос"
    a.Add(2, psp::Reals({315}));
    a.Add(3, psp::Reals({2970, 1480}));
    a.Add(5, psp::Reals({180}));
    a.Add(6, bytes({2}));
    a.Add(10, bytes({2}));
    a.Add(20, bytes({6}));
    // Pairs of bearing and point. Bearing 3 is measured at point 5 and bearing 5 at point 6, so a
    // loader that assumed point equals bearing would be caught.
    a.Add(24, bytes({1, 1, 2, 2, 3, 5, 4, 4, 5, 6, 6, 6}));
    // Pairs of bearing and shaft, in the same layout as item 24.
    a.Add(25, bytes({1, 1, 2, 2, 3, 2, 4, 2, 5, 2, 6, 2}));
    // One real per bearing, whose decimal digits are the numbers of the shafts present there: 13
    // means shafts 1 and 3, 12 means shafts 1 and 2.
    a.Add(26, psp::Reals({13, 1, 2, 2, 2, 12}));
    // Mechanism k, counted from 0, lives in item 30 + k: two bytes for its first and last bearing,
    // then the name with its length in front.
    a.Add(30, bytes({1, 2}) + psp::CountedOem(QStringLiteral("Редуктор")));
    a.Add(31, bytes({3, 4}) + psp::CountedOem(QStringLiteral("Двигатель 1")));
    a.Add(32, bytes({5, 6}) + psp::CountedOem(QStringLiteral("Двигатель 2")));
    // Triples of mechanism item, stator slots and rotor slots. Here 31 is the item number of the
    // second mechanism, while the 31 in item 48 is a number of teeth.
    a.Add(47, bytes({31, 36, 28, 32, 48, 40}));
    // Each tooth count stands twice, so the four bytes describe one stage, 31 to 62.
    a.Add(48, bytes({31, 31, 62, 62}));
    a.Add(51, QByteArray("KSKKkS"));
    a.Add(52, bytes({2, 5}));
    a.Add(55, psp::Reals({500, 600, 700, 800, 900, 1000}));
    a.Add(56, psp::Reals({40, 41, 42, 43, 44, 45}));
    // Triples of two points and the letter of the coupling type. Item 66 holds one element count
    // per coupling and is left one short on purpose of the test at the end of the couplings.
    a.Add(65, bytes({2, 3, 'Z', 4, 5, 'P'}));
    a.Add(66, bytes({1}));
    a.Add(131, bytes({1, 1, 6, 6}));
    a.Add(146, bytes({1, 1, 2, 2}));
    // Item 200 + n belongs to bearing n, and its third real is the norm shown in the entries; the
    // values 1 and 2 before it must not turn up there.
    a.Add(201, psp::Reals({1, 2, 4.5}));
    a.Add(202, psp::Reals({1, 2, 11.2}));
    QImage scheme(psp::kSchemeWidth, psp::kSchemeHeight, QImage::Format_RGB32);
    scheme.fill(Qt::white);
    // A red line on row 20 alone, so that the pixel checks on rows 20 and 21 show a shift by a
    // single row.
    for (int x = 10; x < 50; ++x)
        scheme.setPixel(x, 20, qRgb(255, 0, 0));
    return a.Finish(psp::PackSchemePicture(scheme));
}

}  // namespace

// Loads a passport with an entry for nearly every field and compares field by field. The entries
// start from the defaults, so what the passport does not state must keep its default.
TEST(NewPspTemplate, FillsTheEntriesFromAPassport)
{
    InitPspNameTables();
    QTemporaryDir dir;
    const QString path = dir.path() + "/ns_PUMP1.PSP";
    {
        // The inner block closes the file before the load opens it by path; without it some bytes
        // could still sit in the write buffer.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TemplatePassport());
    }
    // The table counts groups from 1, while Group in the entries is a list index from 0. The
    // prefix ns_ is found at table place 2 and therefore gives Group 1.
    TPspGroupTable groups;
    groups.Count = 2;
    groups.Names[1] = QStringLiteral("Вентиляторы");
    groups.Prefixes[1] = QStringLiteral("VE_");
    groups.Names[2] = QStringLiteral("Насосы");
    groups.Prefixes[2] = QStringLiteral("ns_");
    TNewPspEntries e = DefaultNewPspEntries(groups);
    // A name that must be gone after the load, which shows that the template replaces text already
    // typed.
    e.Name = QStringLiteral("старое имя");
    QImage scheme;
    ASSERT_TRUE(LoadNewPspTemplate(path, groups, e, scheme));

    EXPECT_EQ(e.FileName, QStringLiteral("PUMP1"));
    EXPECT_EQ(e.Group, 1);
    EXPECT_EQ(e.Prefix, QStringLiteral("ns_"));
    EXPECT_EQ(e.Name, QStringLiteral("Насос"));  // counted text
    EXPECT_EQ(e.Power, QStringLiteral("315"));
    EXPECT_EQ(e.ShaftCount, 2);
    EXPECT_EQ(e.Speeds[1], QStringLiteral("1480"));
    EXPECT_EQ(e.RepairCycle, QStringLiteral("180"));
    // The unit is stored from 1 and shown as a list index from 0, so byte 2 becomes 1.
    EXPECT_EQ(e.RepairUnit, 1);
    EXPECT_EQ(e.PointCount, 6);
    // No item 23: as many bearings as points.
    ASSERT_EQ(e.Bearings.size(), 6u);
    ASSERT_EQ(e.Mechanisms.size(), 3u);
    EXPECT_EQ(e.Mechanisms[0].Type, int(TMehType::mtGearbox1));
    EXPECT_EQ(e.Mechanisms[0].Cells[4], QStringLiteral("31"));
    EXPECT_EQ(e.Mechanisms[0].Cells[5], QStringLiteral("62"));
    EXPECT_EQ(e.Mechanisms[0].Name, QStringLiteral("Редуктор"));
    for (int k : {1, 2})
        EXPECT_EQ(e.Mechanisms[k].Type, int(TMehType::mtAsyncMotor));
    EXPECT_EQ(e.Mechanisms[1].Cells[2], QStringLiteral("36"));
    EXPECT_EQ(e.Mechanisms[2].Cells[3], QStringLiteral("40"));
    EXPECT_EQ(e.Mechanisms[2].First, QStringLiteral("5"));
    EXPECT_EQ(e.Bearings[0].Kind, 0);
    EXPECT_EQ(e.Bearings[1].Kind, 1);
    EXPECT_EQ(e.Bearings[5].Kind, 1);
    EXPECT_EQ(e.Bearings[2].Point, 5);
    EXPECT_EQ(e.Bearings[3].Shaft, 2);
    // Item 26 value 13: shafts 1 and 3 present.
    EXPECT_EQ(e.Bearings[0].ShaftFreq[0], 0);
    // The flags run the other way round from what one expects: 0 means the shaft is present at the
    // bearing and 1 that it is not. Value 13 thus reads 0, 1, 0.
    EXPECT_EQ(e.Bearings[0].ShaftFreq[1], 1);
    EXPECT_EQ(e.Bearings[0].ShaftFreq[2], 0);
    EXPECT_EQ(e.Bearings[5].ShaftFreq[1], 0);
    EXPECT_EQ(e.Thrust, QStringLiteral("2,5"));
    EXPECT_EQ(e.Foundation, QStringLiteral("1,6"));
    EXPECT_EQ(e.Bearings[2].Height, QStringLiteral("700"));
    EXPECT_EQ(e.Bearings[4].Temperature, QStringLiteral("44"));
    // Loaded norms are right-aligned to four characters, so 4.5 gets a leading blank and 11.2
    // none. Coupling points and element counts are padded likewise, to two and three characters.
    EXPECT_EQ(e.Bearings[0].Norm, QStringLiteral(" 4.5"));
    EXPECT_EQ(e.Bearings[1].Norm, QStringLiteral("11.2"));
    EXPECT_EQ(e.Bearings[2].Norm, QStringLiteral("7.1"));  // no item: the default stays
    ASSERT_EQ(e.Couplings.size(), 2u);
    EXPECT_EQ(e.Couplings[0].First, QStringLiteral(" 2"));
    EXPECT_EQ(e.Couplings[0].Type, 3);  // 'Z'
    EXPECT_EQ(e.Couplings[0].Elements, QStringLiteral("  1"));
    EXPECT_EQ(e.Couplings[1].Type, 1);  // 'P'
    EXPECT_EQ(e.Couplings[1].Elements, QStringLiteral("0"));  // item 66 ends before it
    ASSERT_EQ(scheme.size(), QSize(400, 100));
    EXPECT_EQ(scheme.pixel(20, 20), qRgb(255, 0, 0));
    EXPECT_EQ(scheme.pixel(20, 21), qRgb(255, 255, 255));
}

// A load that fails must leave the user's entries and picture as they were.
TEST(NewPspTemplate, ADamagedFileChangesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/NS_BAD.PSP";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The signature is right and the rest is filler, so the refusal cannot come from the first
        // four bytes.
        f.write(QByteArray("PSP\\") + QByteArray(200, '\x7f'));
    }
    TNewPspEntries e = GoodEntries();
    // A size no loaded scheme has, which makes a replaced picture visible.
    QImage scheme(4, 4, QImage::Format_RGB32);
    EXPECT_FALSE(LoadNewPspTemplate(path, TPspGroupTable(), e, scheme));
    EXPECT_EQ(e.FileName, QStringLiteral("PN1"));
    EXPECT_EQ(scheme.size(), QSize(4, 4));
}

TEST(NewPspTemplate, APassportWithoutMechanismsLeavesOneRowToDescribe)
{
    InitPspNameTables();
    QTemporaryDir dir;
    const QString path = dir.path() + "/NS_BARE.PSP";
    psp::TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_BARE.PSP"), QStringLiteral("Голый"), kNow);
    // One byte of value 3, not three bytes. It is the point count, and without item 23 it also
    // gives the three bearings expected below.
    a.Add(20, QByteArray(1, 3));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(a.Finish(QByteArray(psp::kPictureSize, '\0')));
    }
    TNewPspEntries e = GoodEntries();
    QImage scheme;
    ASSERT_TRUE(LoadNewPspTemplate(path, TPspGroupTable(), e, scheme));
    ASSERT_EQ(e.Mechanisms.size(), 1u);
    EXPECT_EQ(e.Mechanisms[0].Type, -1);
    EXPECT_TRUE(e.Couplings.empty());
    EXPECT_EQ(e.Bearings.size(), 3u);
    // The prefix is cut from the name even though the group table is empty.
    EXPECT_EQ(e.FileName, QStringLiteral("BARE"));
    // The checks then ask for the mechanism.
    e.Name = QStringLiteral("Голый");
    // Speed and power are filled in like the name above, so that none of them can be the failure
    // reported and the untyped mechanism is.
    e.Speeds[0] = QStringLiteral("1000");
    e.Power = QStringLiteral("10");
    EXPECT_EQ(CheckNewPspEntries(e).Text, 9817);
}

// A passport the new-passport dialog wrote loads back as a template that saves again as it is:
// the bearing brands and the types of its mechanisms come back (a turbine or axial compressor,
// which the passport cannot tell apart, is left for the user to choose).
TEST(NewPspTemplate, ABrandedPassportLoadsBackReadyToSave)
{
    TNewPspEntries e = GoodEntries();
    e.SetMechanismCount(4);
    const TMehType types[] = {TMehType::mtAsyncMotor, TMehType::mtPump, TMehType::mtFan, TMehType::mtShaft};
    e.SetBearingCount(8);
    // The point count is a plain field and does not touch the rows. The bearing rows were made
    // while it was still 4, so the loop further down sets their points by hand.
    e.PointCount = 8;
    for (int k = 0; k < 4; ++k) {
        e.Mechanisms[k].Type = int(types[k]);
        e.Mechanisms[k].Name = QStringLiteral("Механизм %1").arg(k + 1);
        // Mechanism k takes bearings 2k + 1 and 2k + 2, giving 1-2, 3-4, 5-6 and 7-8; the
        // couplings then join 2-3, 4-5 and 6-7.
        e.Mechanisms[k].First = QString::number(2 * k + 1);
        e.Mechanisms[k].Last = QString::number(2 * k + 2);
    }
    // The pump needs no such line, as its 7 blades outlive the count change.
    e.Mechanisms[2].Cells[1] = QStringLiteral("9");  // the fan's blades
    for (std::size_t c = 0; c < e.Couplings.size(); ++c)
        e.Couplings[c] = {QString::number(2 * c + 2), QString::number(2 * c + 3), 3, QStringLiteral("1")};
    const QStringList brands = {"6310", "6310", "6312", "6312", "", "", "7315", "7315"};
    for (int i = 0; i < 8; ++i) {
        e.Bearings[std::size_t(i)].Point = i + 1;
        // Padded to 15 characters, the width of an empty brand in a fresh row; the comparison
        // after the load trims it again.
        e.Bearings[std::size_t(i)].Brand = brands[i].leftJustified(15, u' ');
    }
    // Besides proving the entries good, this call tidies them before NewPspModelOf reads them.
    ASSERT_TRUE(CheckNewPspEntries(e).Ok) << LoadResText(CheckNewPspEntries(e).Text).toStdString() << " row " << CheckNewPspEntries(e).Row;
    QImage scheme(psp::kSchemeWidth, psp::kSchemeHeight, QImage::Format_RGB32);
    scheme.fill(Qt::white);
    QString why;
    const QByteArray bytes = WriteNewPassport(NewPspModelOf(e, scheme), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), &why);
    ASSERT_FALSE(bytes.isEmpty()) << why.toStdString();
    QTemporaryDir dir;
    const QString path = dir.path() + "/NS_PN2.PSP";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    TNewPspEntries loaded = DefaultNewPspEntries(TPspGroupTable());
    QImage back;
    ASSERT_TRUE(LoadNewPspTemplate(path, TPspGroupTable(), loaded, back));
    ASSERT_EQ(loaded.Mechanisms.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(loaded.Mechanisms[std::size_t(k)].Type, int(types[k])) << k;
    ASSERT_EQ(loaded.Bearings.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(loaded.Bearings[std::size_t(i)].Brand.trimmed(), brands[i]) << i;
    // The user of a template gives the new machine its own name and file name; the rest has to
    // pass the check exactly as loaded.
    loaded.Name = QStringLiteral("Насос 2");
    loaded.FileName = QStringLiteral("PN3");
    EXPECT_TRUE(CheckNewPspEntries(loaded).Ok) << LoadResText(CheckNewPspEntries(loaded).Text).toStdString() << " row " << CheckNewPspEntries(loaded).Row;

    // A turbine reads as a pump-or-compressor-or-turbine list entry: its type stays open.
    e.Mechanisms[3].Type = int(TMehType::mtTurbine);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Opening for writing alone truncates the file, so nothing of the first passport remains
        // behind the second.
        f.write(WriteNewPassport(NewPspModelOf(e, scheme), QDateTime(QDate(2026, 1, 1), QTime(0, 0))));
    }
    // The entries of the first load are reused deliberately: mechanism 4 was a shaft there, so -1
    // shows that the load clears a type it cannot tell.
    ASSERT_TRUE(LoadNewPspTemplate(path, TPspGroupTable(), loaded, back));
    EXPECT_EQ(loaded.Mechanisms[3].Type, -1);
}

// Point and shaft bytes of items 24 and 25 outside the passport's points and shafts are brought
// into them, as the bearing rows offer nothing else.
TEST(NewPspTemplate, PointAndShaftBytesStayInsideThePassport)
{
    InitPspNameTables();
    psp::TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_ODD.PSP"), QStringLiteral("Насос"), QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    auto bytes = [](std::initializer_list<int> v) {
        QByteArray out;
        for (int b : v)
            out += char(b);
        return out;
    };
    a.Add(1, psp::CountedOem(QStringLiteral("Насос")));
    a.Add(3, psp::Reals({1500, 750}));
    a.Add(10, bytes({2}));
    a.Add(20, bytes({2}));
    a.Add(23, bytes({2}));
    // Pairs of bearing and point with two points in the passport: 200 is brought down to 2 and 0
    // up to 1. Read as a signed char, 200 would be -56 and end at 1, so the byte must be taken as
    // unsigned.
    a.Add(24, bytes({1, 200, 2, 0}));
    // The same for shafts, of which there are two: 9 becomes 2 and 0 becomes 1.
    a.Add(25, bytes({1, 9, 2, 0}));
    a.Add(30, bytes({1, 2}) + psp::CountedOem(QStringLiteral("Насос")));
    QTemporaryDir dir;
    const QString path = dir.path() + "/NS_ODD.PSP";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(a.Finish(QByteArray(psp::kPictureSize, '\0')));
    }
    TNewPspEntries e = DefaultNewPspEntries(TPspGroupTable());
    QImage scheme;
    ASSERT_TRUE(LoadNewPspTemplate(path, TPspGroupTable(), e, scheme));
    ASSERT_EQ(e.Bearings.size(), 2u);
    EXPECT_EQ(e.Bearings[0].Point, 2);
    EXPECT_EQ(e.Bearings[0].Shaft, 2);
    EXPECT_EQ(e.Bearings[1].Point, 1);
    EXPECT_EQ(e.Bearings[1].Shaft, 1);
}
