// The new passport writer: the items a model of the dialog's entries gives, read back through
// the passport file code.
#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspPicture.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace psp;

namespace {

// Builds models of a new passport, has WriteNewPassport turn them into bytes and reads the result
// back with TPspFile, so that writer and reader are held to one layout. Most tests go through
// Written, which writes, parses and reports either failure; a few look at the raw bytes, where the
// directory and the header are the point. BigModel is the common start, at the upper limits for
// shafts and bearings. The time is passed in rather than read from the clock, so writing the same
// model twice gives the same stamp.
const QDateTime kNow(QDate(2026, 12, 26), QTime(22, 30, 15));

// Takes ints, so that a byte above 127 needs no cast at the place of use.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

TNewPspMechanism Mechanism(TMehType type, int first, int last, const QString &name = QStringLiteral("Узел"))
{
    TNewPspMechanism m;
    m.Type = type;
    m.First = first;
    m.Last = last;
    m.Name = name;
    return m;
}

// Three shafts, fourteen bearings: a motor on 1-2, a two-stage gearbox on 3-8, a pump on 9-14.
TNewPspModel BigModel()
{
    // The blanks around the file name, machine name, brands and slot counts are deliberate: the
    // writer has to trim them.
    TNewPspModel m;
    m.Prefix = QStringLiteral("NS_");
    m.FileName = QStringLiteral(" PN1 ");
    m.MachineName = QStringLiteral("  Насосный агрегат ПЭ-580 с редуктором ");
    m.Power = 800;
    m.ShaftSpeeds = {2970, 1485, 742.5};
    m.PointCount = 14;
    for (int i = 1; i <= 14; ++i) {
        TNewPspBearing b;
        b.Point = i;
        b.Shaft = i <= 4 ? 1 : i <= 8 ? 2 : 3;
        // The last two bearings are sliding and have no brand, which leaves twelve rolling ones
        // for the lists of bearing kinds.
        b.Sliding = i == 13 || i == 14;
        b.Brand = b.Sliding ? QString() : QStringLiteral(" Ш%1 ").arg(3600 + i);
        b.Norm = i == 1 ? QStringLiteral("7,1") : QStringLiteral("4.5");
        m.Bearings.push_back(b);
    }
    // The bearing's own shaft 1 comes from the Shaft field, so marking shaft 3 here is enough to
    // get 13 in item 26.
    m.Bearings[0].ShaftPresent[2] = true;  // shafts 1 and 3 at bearing 1
    m.Mechanisms.push_back(Mechanism(TMehType::mtAsyncMotor, 1, 2, QStringLiteral("Двигатель")));
    m.Mechanisms.back().StatorSlots = QStringLiteral("36");
    m.Mechanisms.back().RotorSlots = QStringLiteral(" 28 ");
    m.Mechanisms.push_back(Mechanism(TMehType::mtGearbox2, 3, 8, QStringLiteral("Редуктор")));
    auto &teeth = m.Mechanisms.back().Teeth;
    teeth[0] = QStringLiteral("20");
    teeth[1] = QStringLiteral("40");
    teeth[2] = QStringLiteral("21");
    teeth[3] = QStringLiteral("42");
    m.Mechanisms.push_back(Mechanism(TMehType::mtPump, 9, 14, QStringLiteral("Насос")));
    m.Mechanisms.back().Blades = QStringLiteral("7");
    // The third row has type 0, no coupling. It should appear in the list of point pairs, item
    // 111, but not among the typed couplings of items 65 and 66.
    m.Couplings = {{QStringLiteral("2"), QStringLiteral("3"), 3, QStringLiteral("1")},
                   {QStringLiteral("8"), QStringLiteral("9"), 1, QStringLiteral("12")},
                   {QStringLiteral("4"), QStringLiteral("5"), 0, QString()}};
    // Mixes good points with a word and a zero. The outer blanks fall away before the field is
    // split, so the 7 at the end counts and the result is 2, 5, 7.
    m.ThrustPoints = QStringLiteral(" 2, 5,x,0,7 ");
    m.FoundationPoints = QStringLiteral("1,14");
    return m;
}

// Uses expectations that let the run go on, since the stopping kind cannot be used in a function
// that returns a value. On a failed parse an empty file is returned instead of an empty optional
// being dereferenced.
TPspFile Written(const TNewPspModel &m)
{
    QString why;
    const QByteArray bytes = WriteNewPassport(m, kNow, &why);
    EXPECT_FALSE(bytes.isEmpty()) << why.toStdString();
    auto file = TPspFile::Parse(bytes, &why);
    EXPECT_TRUE(file) << why.toStdString();
    return file ? *file : TPspFile();
}

}  // namespace

TEST(NewPspWriter, ThreeShaftsFourteenBearingsAndATwoStageGearbox)
{
    const TNewPspModel m = BigModel();
    const QByteArray bytes = WriteNewPassport(m, kNow);
    const TPspFile f = Written(m);
    EXPECT_EQ(bytes.size(), f.PictureOffset() + 20010);
    EXPECT_EQ(bytes.left(16), QByteArray("PSP\\NS_PN1.PSP\0\0", 16));
    EXPECT_EQ(f.FileName(), QStringLiteral("NS_PN1.PSP"));
    // The machine name is trimmed first and then cut to 20 characters, so the cut falls right
    // after the hyphen.
    EXPECT_EQ(f.HeaderName(), QStringLiteral("Насосный агрегат ПЭ-"));
    EXPECT_EQ(f.Item(1), StringToOem(QStringLiteral("Насосный агрегат ПЭ-")));
    EXPECT_EQ(f.Written(), kNow);
    // A two-stage gearbox on 3-8 has six bearings and lists each of them once; the stage test
    // below shows what happens with two.
    EXPECT_EQ(f.Item(146), Bytes({3, 4, 5, 6, 7, 8}));
    QByteArray temperatures;
    // The parameter lines have 14 places, items 70 to 83. Three shaft speeds take 70 to 72, which
    // leaves 11 temperatures, bearing i in item 72 + i. Bearings 12 to 14 get no line, and item 84
    // must not exist.
    for (int i = 1; i <= 11; ++i)
        temperatures += Bytes({i, 72 + i});
    EXPECT_EQ(f.Item(92), temperatures);
    EXPECT_EQ(f.Item(91), Bytes({70, 71, 72}));
    EXPECT_EQ(f.CountedText(70), QStringLiteral("Обороты вала  1 N1=000000 об/мин"));
    EXPECT_EQ(f.CountedText(72), QStringLiteral("Обороты вала  3 N3=000000 об/мин"));
    EXPECT_EQ(f.CountedText(73), QStringLiteral("Темпер.подш.  1 TT=000000 C"));
    EXPECT_EQ(f.CountedText(83), QStringLiteral("Темпер.подш. 11 TT=000000 C"));
    EXPECT_FALSE(f.Has(84));
    EXPECT_EQ(f.TechParamLines().size(), 14);
    EXPECT_EQ(f.ShaftCount(), 3);
    EXPECT_EQ(f.PointCount(), 14);
    EXPECT_EQ(f.BearingCount(), 14);
    // Exact comparison works here because 742.5 is a sum of powers of two, which the six-byte real
    // holds without loss. The norms further down need a tolerance.
    EXPECT_EQ(f.Real(3, 2), 742.5);
    EXPECT_EQ(f.Real(26, 0), 13);
    EXPECT_EQ(f.Real(26, 1), 1);
    // The motor is mechanism 1 and therefore item 30, followed by its slots. The pump, mechanism
    // 3, appears as 32 in item 45 in the same way.
    EXPECT_EQ(f.Item(47), Bytes({30, 36, 28}));
    EXPECT_FALSE(f.Has(46));
    EXPECT_EQ(f.Item(45), Bytes({32, 7}));
    EXPECT_EQ(f.Item(48), Bytes({20, 20, 40, 40, 21, 21, 42, 42}));
    EXPECT_FALSE(f.Has(49));
    EXPECT_EQ(f.Item(52), Bytes({2, 5, 7}));
    EXPECT_EQ(f.Item(131), Bytes({1, 1, 14, 14}));
    // The string has to be cut by length, as the bytes are points and not text: 2-3 with Z for
    // type 3, then 8-9 with P for type 1.
    EXPECT_EQ(f.Item(65), QByteArray("\x02\x03Z\x08\x09P", 6));
    EXPECT_EQ(f.Item(66), Bytes({1, 12}));
    EXPECT_EQ(f.Item(111), Bytes({2, 3, 8, 9, 4, 5}));
    EXPECT_EQ(f.Item(115), Bytes({2, 3}));
    EXPECT_EQ(f.Item(117), Bytes({8, 9}));
    EXPECT_FALSE(f.Has(113));
    // First and last bearing of the mechanisms that are not gearboxes; 3-8 is missing because the
    // gearbox is in item 146.
    EXPECT_EQ(f.Item(141), Bytes({1, 2, 9, 14}));
    EXPECT_EQ(f.Item(143), Bytes({9, 14}));
    EXPECT_EQ(f.Item(156), Bytes({9, 14}));
    EXPECT_EQ(f.Item(162), Bytes({1, 2}));
    EXPECT_EQ(f.Item(165), Bytes({9, 14}));
    // The sliding bearings 13 and 14, each written twice. Item 191 does the same for the twelve
    // rolling ones, hence 24 bytes.
    EXPECT_EQ(f.Item(181), Bytes({13, 13, 14, 14}));
    EXPECT_EQ(f.Item(191).size(), 24);
    EXPECT_EQ(f.Item(51), QByteArray("KKKKKKKKKKKKSS"));
    EXPECT_EQ(f.CountedText(31, 2), QStringLiteral("Редуктор"));
    EXPECT_EQ(f.Item(31).left(2), Bytes({3, 8}));
    EXPECT_FALSE(f.Has(36));
    // Norms: 7.1 with a decimal comma on bearing 1.
    EXPECT_NEAR(f.Real(201, 0), 2.8441, 1e-4);
    EXPECT_NEAR(f.Real(201, 1), 4.4937, 1e-4);
    // The third real is the norm itself, the two before it are worked out from it. 7.1 has no
    // exact binary form, and a six-byte real between 4 and 8 is good to about 4e-12, so 1e-11 is
    // close but fair.
    EXPECT_NEAR(f.Real(201, 2), 7.1, 1e-11);
    EXPECT_NEAR(f.Real(214, 2), 4.5, 1e-11);
    EXPECT_FALSE(f.Has(215));
    // Brands are trimmed and read back whole through the same conversion.
    EXPECT_EQ(f.Brand(1), QStringLiteral("Ш3601"));
    EXPECT_EQ(f.Brand(12), QStringLiteral("Ш3612"));
    EXPECT_TRUE(f.Brand(13).isEmpty());
    EXPECT_EQ(f.Item(231), Bytes({2}));
    EXPECT_EQ(f.Item(255), Bytes({1}));
    EXPECT_EQ(f.Real(8, 0), Real48ToDouble(reinterpret_cast<const std::uint8_t *>("\x7E\xC3\xF5\x28\x5C\x0F")));
}

// Walks the directory by hand instead of using TPspFile, so a gap or overlap between items shows
// up even if the reader would tolerate it.
TEST(NewPspWriter, ItemsFollowOneAnotherInNumberOrderWithTheFillerAfterTheName)
{
    const QByteArray bytes = WriteNewPassport(BigModel(), kNow);
    const TPspFile f = Written(BigModel());
    auto entry = [&](int item) {
        // A directory entry takes three bytes: the offset, low byte first, and a length of one
        // byte.
        const int at = 100 + 3 * item;
        return std::pair<int, int>(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8), std::uint8_t(bytes[at + 2]));
    };
    // The directory ends where the data begins: the last entry, 255, starts at 100 + 765 = 865 and
    // takes three bytes.
    int end = 868;
    int previous = 0;
    for (int item = 1; item <= 255; ++item) {
        const auto [offset, length] = entry(item);
        // Offset 0 marks an item the passport does not have; it takes no room in the data.
        if (offset == 0)
            continue;
        // The item after item 1 starts one byte late because of the filler; elsewhere an item
        // begins where the one before it ended.
        EXPECT_EQ(offset, end + (previous == 1 ? 1 : 0)) << item;
        end = offset + length;
        previous = item;
    }
    // The picture follows the last item directly, so the final end must meet it.
    EXPECT_EQ(end, f.PictureOffset());
}

// A stage takes four bytes in item 146. A gearbox on two bearings has too few for that, so each is
// written twice: 2-3 gives 2, 2, 3, 3.
TEST(NewPspWriter, GearboxStagesAndOneMechanism)
{
    const struct {
        TMehType type;
        int first, last;
        QByteArray stages;
    } cases[] = {
        {TMehType::mtGearbox1, 3, 6, Bytes({3, 4, 5, 6})},
        {TMehType::mtGearbox2, 3, 8, Bytes({3, 4, 5, 6, 7, 8})},
        {TMehType::mtGearbox1, 2, 3, Bytes({2, 2, 3, 3})},
        {TMehType::mtGearbox2, 1, 6, Bytes({1, 2, 3, 4, 5, 6})},
    };
    for (const auto &c : cases) {
        TNewPspModel m;
        m.Prefix = QStringLiteral("RD_");
        m.FileName = QStringLiteral("G");
        m.ShaftSpeeds = {1000, 500};
        m.Bearings.resize(8);
        m.PointCount = 8;
        m.Mechanisms = {Mechanism(c.type, c.first, c.last)};
        const TPspFile f = Written(m);
        EXPECT_EQ(f.Item(146), c.stages) << c.first << "-" << c.last;
        // The teeth are not filled in, yet the item is written at full size: two wheels per stage,
        // each twice, so 4 or 8 bytes.
        EXPECT_EQ(f.Item(48).size(), c.type == TMehType::mtGearbox2 ? 8 : 4);
        // A lone gearbox: no coupling rows, and the non-gearbox lists are empty.
        for (int item : {65, 66, 111, 113, 114, 115, 116, 117, 118, 119, 141, 45, 46, 47})
            EXPECT_FALSE(f.Has(item)) << item;
    }
}

// Slot and blade records need usable numbers, while the lists of bearings by machine type take the
// mechanism in any case.
TEST(NewPspWriter, MotorsGeneratorsAndBlades)
{
    TNewPspModel m;
    m.Prefix = QStringLiteral("ED_");
    m.FileName = QStringLiteral("M");
    m.ShaftSpeeds = {1500};
    m.Bearings.resize(6);
    m.PointCount = 6;
    // The fan and the generator share bearing 6. The writer accepts this, as overlaps are a matter
    // for the check of the entries.
    m.Mechanisms = {Mechanism(TMehType::mtAsyncMotor, 1, 2), Mechanism(TMehType::mtAsyncMotor, 3, 4), Mechanism(TMehType::mtAsyncMotor, 5, 5),
                    Mechanism(TMehType::mtFan, 6, 6), Mechanism(TMehType::mtSyncGenerator, 6, 6)};
    m.Mechanisms[0].StatorSlots = QStringLiteral("36");
    m.Mechanisms[0].RotorSlots = QStringLiteral("28");
    m.Mechanisms[1].StatorSlots = QStringLiteral("48");
    m.Mechanisms[1].RotorSlots = QStringLiteral("40");
    // One zero is enough to drop the record, even with 20 rotor slots beside it; the generator
    // below has the zero on the other side.
    m.Mechanisms[2].StatorSlots = QStringLiteral("0");  // no record
    m.Mechanisms[2].RotorSlots = QStringLiteral("20");
    m.Mechanisms[3].Blades = QStringLiteral("6x");      // not a whole number
    m.Mechanisms[4].StatorSlots = QStringLiteral("54");
    m.Mechanisms[4].RotorSlots = QStringLiteral("0");
    const TPspFile f = Written(m);
    EXPECT_EQ(f.Item(47), Bytes({30, 36, 28, 31, 48, 40}));
    EXPECT_FALSE(f.Has(46));
    EXPECT_FALSE(f.Has(45));
    // The third motor is listed although it has no slot record, and its single bearing serves as
    // both first and last, 5, 5.
    EXPECT_EQ(f.Item(162), Bytes({1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(f.Item(161), Bytes({6, 6}));
    EXPECT_EQ(f.Item(143), Bytes({6, 6}));
}

// A token may have blanks before its number but not after it, so the 3 in the second case is
// dropped. Zero, signed or not, and empty tokens are left out, and a number above 255 keeps its
// low byte: 300 - 256 = 44.
TEST(NewPspWriter, PointFieldTokens)
{
    const struct {
        const char *field;
        QByteArray bytes;
    } cases[] = {
        {"2, 5,x,0", Bytes({2, 5})},
        {"3 ,4", Bytes({4})},
        {"  ", QByteArray()},
        {"1,,2", Bytes({1, 2})},
        {"+3,-0,300", Bytes({3, 44})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PointTokens(QString::fromLatin1(c.field)), c.bytes) << c.field;
}

// The models in the loop break one limit each: no bearing or more than 14, more than 3 shafts,
// more than 10 mechanisms, a name too long. A refusal is an empty result together with a reason.
TEST(NewPspWriter, ModelsThatCannotBeAPassportAreRefused)
{
    TNewPspModel none = BigModel();
    none.Bearings.clear();
    TNewPspModel fifteen = BigModel();
    fifteen.Bearings.resize(15);
    TNewPspModel shafts = BigModel();
    shafts.ShaftSpeeds = {1, 2, 3, 4};
    TNewPspModel mechanisms = BigModel();
    mechanisms.Mechanisms.resize(11);
    // Ten mechanisms with names of 252 characters, the longest items there are.
    TNewPspModel huge = BigModel();
    // A length byte allows 255 bytes per item. Two bearing bytes, the count byte and 252
    // characters fill it exactly; the 253 characters below would need 256.
    huge.Mechanisms.resize(10);
    for (auto &mech : huge.Mechanisms)
        mech.Name = QString(252, u'Ж');
    TNewPspModel toolong = BigModel();
    toolong.Mechanisms[0].Name = QString(253, u'Ж');
    for (const TNewPspModel *m : {&none, &fifteen, &shafts, &mechanisms, &toolong}) {
        QString why;
        EXPECT_TRUE(WriteNewPassport(*m, kNow, &why).isEmpty());
        EXPECT_FALSE(why.isEmpty());
    }
    // Ten full mechanism items still fit.
    EXPECT_FALSE(WriteNewPassport(huge, kNow).isEmpty());
}

TEST(NewPspWriter, SchemePictureIsPacked)
{
    TNewPspModel m = BigModel();
    m.Scheme = QImage(400, 100, QImage::Format_RGB32);
    m.Scheme.fill(Qt::white);
    // A red that is slightly off: the packed picture gives it back as pure red, 255, 0, 0, so
    // colours are brought to those the format has.
    for (int x = 0; x < 400; ++x)
        m.Scheme.setPixel(x, 40, qRgb(250, 10, 10));
    const TPspFile f = Written(m);
    const QImage back = UnpackSchemePicture(f.Picture());
    EXPECT_EQ(back.pixel(17, 40), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(17, 41), qRgb(255, 255, 255));
    // Without a scheme the block is white.
    const TPspFile blank = Written(BigModel());
    EXPECT_EQ(UnpackSchemePicture(blank.Picture()).pixel(0, 0), qRgb(255, 255, 255));
}
