// The passport file: a passport built field by field in the test written back byte for byte,
// the 6-byte reals, damaged files refused, the clamps of the counts and point bytes, the store.
#include "NewPsp/PspFile.h"
#include "fixtures/FailedWrites.h"
#include "NewPsp/PspPicture.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace psp;

namespace {

// Writes the low byte first: 868 is 0x0364 and becomes 0x64, 0x03. Both positions must already
// exist in b.
void Put16(QByteArray &b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Directory entries are three bytes, a 16-bit offset and a one-byte length, hence at most 255
// bytes an item. The entry of item 255 takes bytes 865 to 867, so item data starts at 868. Only
// the entry is written; the data is the caller's concern, which lets the damage cases point it
// anywhere.
void Entry(QByteArray &b, int item, int offset, int length)
{
    Put16(b, 100 + 3 * item, offset);
    b[100 + 3 * item + 2] = char(length);
}

// A passport laid out by hand: header, items 1, 10, 20 and 216 (a Cyrillic brand), and a picture.
struct THandMade {
    QByteArray bytes;
    QByteArray name = StringToOem(QStringLiteral("Насос ЦН-1"));
    QByteArray brand = StringToOem(QStringLiteral("Подш 3612"));
    QByteArray picture;
    QDateTime when{QDate(2026, 12, 26), QTime(22, 5, 9)};

    THandMade()
    {
        // The picture is not uniform: row 50 cycles through the codes, with 0 in place of 10, 11
        // and 12. For example x = 13 gives 13, and x = 27 gives 27 % 16 = 11 and so 0.
        QByteArray codes(kSchemeWidth * kSchemeHeight, char(15));
        for (int x = 0; x < kSchemeWidth; ++x)
            codes[50 * kSchemeWidth + x] = char(x % 16 == 10 || x % 16 == 11 || x % 16 == 12 ? 0 : x % 16);
        picture = PackSchemeCodes(codes);
        // Starting from a zeroed image of full size leaves unused header bytes and directory
        // entries at zero. Each replace below swaps equal lengths, so no later offset shifts.
        bytes = QByteArray(kImageSize, '\0');
        const QByteArray path = "PSP\\NS_PUMP.PSP";
        bytes.replace(0, path.size(), path);
        bytes.replace(60, name.size(), name);
        bytes.replace(80, 11, "NS_PUMP.PSP");
        // Year, month, day, hour, minute, second, one byte each, the year as its last two digits.
        const char date[6] = {26, 12, 26, 22, 5, 9};
        bytes.replace(92, 6, QByteArray(date, 6));
        int at = 868;
        // Writes the entry and the data at the same offset, then moves on. Item 1 lands at 868
        // with 10 bytes, item 10 at 878, item 20 at 879 and item 216 at 880; the damage cases rely
        // on these positions.
        auto item = [&](int n, const QByteArray &data) {
            Entry(bytes, n, at, int(data.size()));
            bytes.replace(at, data.size(), data);
            at += int(data.size());
        };
        item(1, name);
        item(10, QByteArray(1, 2));
        item(20, QByteArray(1, 3));
        item(216, brand);
        // After the last item at is 880 + 9 = 889, which the header records as the picture's
        // offset. The cut to the final size must come after the picture is in.
        Put16(bytes, 98, at);
        bytes.replace(at, kPictureSize, picture);
        bytes.truncate(at + kPictureTail);
    }
};

}  // namespace

TEST(PspFile, AssemblerWritesTheHandMadeLayoutByteForByte)
{
    const THandMade hand;
    TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_PUMP.PSP"), QStringLiteral("Насос ЦН-1"), hand.when);
    ASSERT_TRUE(a.Add(1, hand.name));
    ASSERT_TRUE(a.Add(10, QByteArray(1, 2)));
    ASSERT_TRUE(a.Add(20, QByteArray(1, 3)));
    ASSERT_TRUE(a.Add(216, hand.brand));
    const QByteArray bytes = a.Finish(hand.picture);
    EXPECT_EQ(bytes, hand.bytes);

    const auto file = TPspFile::Parse(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->HeaderName(), QStringLiteral("Насос ЦН-1"));
    EXPECT_EQ(file->MachineName(), QStringLiteral("Насос ЦН-1"));
    EXPECT_EQ(file->FileName(), QStringLiteral("NS_PUMP.PSP"));
    EXPECT_EQ(file->Written(), hand.when);
    EXPECT_EQ(file->Brand(1), QStringLiteral("Подш 3612"));
    EXPECT_EQ(file->ShaftCount(), 2);
    EXPECT_EQ(file->PointCount(), 3);
    EXPECT_EQ(file->Picture(), hand.picture);
    // Unpacking and packing again must give the same bytes, otherwise a picture would change on
    // each pass through the editor.
    EXPECT_EQ(PackSchemePicture(UnpackSchemePicture(file->Picture())), hand.picture);
}

TEST(PspFile, AnEmptyPassportIsHeaderDirectoryAndPicture)
{
    TPspAssembler a;
    a.SetHeader(QStringLiteral("VN_A.PSP"), QString(), QDateTime(QDate(1999, 3, 4), QTime(5, 6, 7)));
    // Even with no picture supplied, Finish adds the full picture part, so the result still
    // parses.
    const QByteArray bytes = a.Finish(QByteArray());
    EXPECT_EQ(bytes.size(), 868 + 20010);
    // The casts keep a byte above 127 from being sign-extended before the two halves are joined.
    EXPECT_EQ(std::uint8_t(bytes[98]) | (std::uint8_t(bytes[99]) << 8), 868);
    EXPECT_EQ(int(bytes[94]), 99);
    const auto file = TPspFile::Parse(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Written().date(), QDate(1999, 3, 4));
    // A missing point count reads as 0 and is accepted, although a count of 15 that is present
    // makes the passport unreadable.
    EXPECT_EQ(file->PointCount(), 0);
}

TEST(PspFile, SixByteReals)
{
    // The first byte is the exponent, where 0x81 means 2^0 and 0 means the value zero; the top bit
    // of the last byte is the sign, and the other 39 bits are the fraction. For 365 the exponent
    // 0x89 gives 256 and the fraction 0x3680 / 0x8000 adds 109.
    const struct {
        std::array<std::uint8_t, 6> bytes;
        double value;
    } cases[] = {
        {{0x7E, 0xC3, 0xF5, 0x28, 0x5C, 0x0F}, 0.14},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x81, 0x00, 0x00, 0x00, 0x00, 0x00}, 1.0},
        {{0x81, 0x00, 0x00, 0x00, 0x00, 0x80}, -1.0},
        {{0x89, 0x00, 0x00, 0x00, 0x80, 0x36}, 365.0},
        {{0x83, 0x33, 0x33, 0x33, 0x33, 0x63}, 7.1},
    };
    for (const auto &c : cases) {
        // 39 fraction bits: within one part in 2^39 of the value.
        EXPECT_NEAR(Real48ToDouble(c.bytes.data()), c.value, std::abs(c.value) * 2e-12) << c.value;
        // Writing must reproduce the exact bytes, not merely a close value, or unedited reals
        // would differ after a save.
        const QByteArray written = Reals({c.value});
        EXPECT_EQ(written, QByteArray(reinterpret_cast<const char *>(c.bytes.data()), 6)) << c.value;
    }
}

TEST(PspFile, DamagedPassportsAreRefused)
{
    const QByteArray good = THandMade().bytes;
    // Applies one change to a fresh copy of the good passport, so each refusal has a single cause.
    auto with = [&](auto &&change) {
        QByteArray b = good;
        change(b);
        return b;
    };
    // The case past the item data limit first grows the file to the full image size, so the item
    // ends inside the file and only the limit can refuse it. Offsets 868 + 10 and 868 + 11 are the
    // data of items 10 and 20, the shaft and point counts.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"truncated in the directory", good.left(500)},
        {"truncated in the picture", good.left(good.size() - 100)},
        {"longer than an image", with([](QByteArray &b) { b.resize(kImageSize + 1); })},
        {"no signature", with([](QByteArray &b) { b[3] = '/'; })},
        {"item past the end", with([](QByteArray &b) { Entry(b, 2, int(b.size()) - 10, 200); })},
        {"item past the item data limit", with([](QByteArray &b) { b.resize(kImageSize); Entry(b, 2, kMaxDataEnd - 5, 20); })},
        {"item inside the directory", with([](QByteArray &b) { Entry(b, 2, 200, 10); })},
        {"picture offset past the file", with([](QByteArray &b) { Put16(b, 98, 40000); })},
        {"picture offset in the header", with([](QByteArray &b) { Put16(b, 98, 50); })},
        {"shaft count 4", with([](QByteArray &b) { b[868 + 10] = 4; })},
        {"shaft count 0", with([](QByteArray &b) { b[868 + 10] = 0; })},
        {"point count 15", with([](QByteArray &b) { b[868 + 11] = 15; })},
        {"point count 255", with([](QByteArray &b) { b[868 + 11] = char(255); })},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(TPspFile::Parse(c.bytes, &why)) << c.what;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
    // The unchanged passport must still parse; without this, a parser that refuses everything
    // would pass the loop.
    EXPECT_TRUE(TPspFile::Parse(good));
}

TEST(PspFile, BytesThatIndexTablesAreClampedWhereRead)
{
    TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_X.PSP"), QStringLiteral("X"), QDateTime(QDate(2026, 1, 1), QTime()));
    a.Add(10, QByteArray(1, 3));
    // The explicit length is needed because the data contains a zero byte, which would otherwise
    // end the string early. The second byte of each pair is the shaft: 9 comes down to 3 and 0
    // goes up to 1.
    a.Add(25, QByteArray("\x01\x09\x02\x00", 4));            // shafts 9 and 0
    // The passport has no item 20, so the upper bound of 14 cannot come from its own point count.
    // The pair 0, 200 is read as 1 to 14.
    a.Add(141, QByteArray("\x00\xC8\x05\x06", 4));           // points 0 and 200
    a.Add(147, QByteArray("\x07", 1));                       // half a pair
    const auto file = TPspFile::Parse(a.Finish(QByteArray()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ShaftOfBearing(1), 3);
    EXPECT_EQ(file->ShaftOfBearing(2), 1);
    const auto pairs = file->PointPairs(141);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].First, 1);
    EXPECT_EQ(pairs[0].Last, 14);
    EXPECT_EQ(pairs[1].First, 5);
    EXPECT_TRUE(file->PointPairs(147).empty());
    // Mechanism items run from 30 to 39, and numbers outside are moved to the nearer end.
    EXPECT_EQ(TPspFile::ClampMechanismItem(0), 30);
    EXPECT_EQ(TPspFile::ClampMechanismItem(250), 39);
    EXPECT_EQ(file->Real(3, 0), 0.0);
    // Numbers with no brand item give an empty text: 0 would lead to item 215 and 99 to item 314,
    // past the directory.
    EXPECT_TRUE(file->Brand(0).isEmpty());
    EXPECT_TRUE(file->Brand(99).isEmpty());
}

TEST(PspFile, AssemblerRefusesItemsPastTheLimitAndOutOfOrder)
{
    TPspAssembler a;
    a.SetHeader(QStringLiteral("NS_X.PSP"), QStringLiteral("X"), QDateTime(QDate(2026, 1, 1), QTime()));
    const QByteArray full(255, 'x');
    int item = 1;
    // Items of 255 bytes fit until the data would pass 29991 bytes: the next one is refused.
    while (a.Position() + 255 <= kMaxDataEnd)
        ASSERT_TRUE(a.Add(item++, full));
    // From 868, 114 items of 255 bytes reach 29938; one more would end at 30193, past the limit.
    EXPECT_FALSE(a.Add(item, full));
    EXPECT_FALSE(a.Ok());
    // A refusal sticks: once Add has failed, Finish returns nothing, so a passport lacking an item
    // cannot be stored by mistake.
    EXPECT_TRUE(a.Finish(QByteArray()).isEmpty());

    const struct {
        const char *what;
        int first, second;
        qsizetype length;
    } refused[] = {{"the same number twice", 5, 5, 1}, {"a lower number", 7, 6, 1}, {"256 bytes", 1, 2, 256}, {"item 256", 1, 256, 1}};
    // A new assembler for each case, since a refusal spoils the one it happened in. The first Add
    // succeeds, which pins the failure on the second.
    for (const auto &c : refused) {
        TPspAssembler b;
        ASSERT_TRUE(b.Add(c.first, QByteArray(1, 'a')));
        EXPECT_FALSE(b.Add(c.second, QByteArray(c.length, 'b'))) << c.what;
        EXPECT_TRUE(b.Finish(QByteArray()).isEmpty()) << c.what;
    }
}

TEST(PspFile, ItemReaderOnFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NS_PUMP.PSP"));
    QByteArray bytes = THandMade().bytes;
    Entry(bytes, 30, 300, 4);  // into the directory: never read
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closing writes out the buffered bytes before the reader opens the same path.
    f.close();
    EXPECT_EQ(ReadPspFileItem(path, 216), StringToOem(QStringLiteral("Подш 3612")));
    EXPECT_EQ(ReadPspFileItem(path, 20), QByteArray(1, 3));
    // -1, 0 and 256 lie outside the directory, item 2 has a zero entry, and item 30 points below
    // 868. Such an entry makes Parse refuse the whole passport, while here the other items stay
    // readable.
    for (int item : {-1, 0, 2, 30, 256})
        EXPECT_TRUE(ReadPspFileItem(path, item).isEmpty()) << item;
    EXPECT_TRUE(ReadPspFileItem(dir.filePath(QStringLiteral("none.PSP")), 1).isEmpty());
}

// A save replaces the passport whole and leaves no file beside it; a "$tmptmp.PSP" an earlier
// interrupted save left may be the only whole copy of a passport and is never deleted by a save.
TEST(PspFile, StoreReplacesWholeAndLeavesAnEarlierLeftover)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NS_PUMP.PSP"));
    const QString temporary = dir.filePath(QStringLiteral("$tmptmp.PSP"));
    ASSERT_TRUE(StorePassport(path, "first"));
    EXPECT_EQ(failed_writes::Entries(dir.path()), QStringList{"NS_PUMP.PSP"});
    {
        // The inner block closes the file, so its contents are on disk before the next store.
        QFile stale(temporary);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    ASSERT_TRUE(StorePassport(path, "second"));
    EXPECT_EQ(failed_writes::ReadAll(path), QByteArray("second"));
    EXPECT_EQ(failed_writes::ReadAll(temporary), QByteArray("stale"));

    QString why;
    // Empty bytes are what a failed Finish returns; storing them must not replace a good passport.
    EXPECT_FALSE(StorePassport(path, QByteArray(), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(StorePassport(dir.filePath(QStringLiteral("missing/NS_X.PSP")), "x", &why));
    EXPECT_EQ(why, QStringLiteral("папка не найдена"));
}

// A save that fails at the start, part way or before the new file is in place leaves the previous
// passport byte for byte, no other file, and gives the reason.
TEST(PspFile, AFailedStoreKeepsThePreviousPassport)
{
    const THandMade hand;
    QByteArray fresh = hand.bytes;
    fresh[92] = char(27);  // a later year
    for (const failed_writes::TFailure failure : failed_writes::kFailures) {
        SCOPED_TRACE(failed_writes::FailureName(failure));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NS_PUMP.PSP"));
        ASSERT_TRUE(StorePassport(path, hand.bytes));
        // Half the new size serves as the limit, so a write can break off part way. The child
        // returns 0 when the store failed and gave the expected reason; the parent then inspects
        // what is left on disk.
        const int rc = failed_writes::InFailingChild(failure, rlim_t(fresh.size() / 2), [&] {
            QString why;
            return !StorePassport(path, fresh, &why) && why == failed_writes::FailureReason(failure);
        });
        EXPECT_EQ(rc, 0) << "the store did not fail with its reason";
        EXPECT_EQ(failed_writes::ReadAll(path), hand.bytes);
        EXPECT_EQ(failed_writes::Entries(dir.path()), QStringList{"NS_PUMP.PSP"});
    }
}

// A program killed at any step of a save leaves a whole passport of that name, the previous or
// the new one.
TEST(PspFile, ACrashAtAnyStepOfAStoreLeavesAWholePassport)
{
    const THandMade hand;
    QByteArray fresh = hand.bytes;
    fresh[92] = char(27);
    for (const TWriteStep step : failed_writes::kSteps) {
        SCOPED_TRACE(int(step));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NS_PUMP.PSP"));
        ASSERT_TRUE(StorePassport(path, hand.bytes));
        ASSERT_TRUE(failed_writes::CrashedAtStep(step, 0, [&] { StorePassport(path, fresh); }));
        const QByteArray now = failed_writes::ReadAll(path);
        EXPECT_TRUE(now == hand.bytes || now == fresh);
        // The rename is the moment of change: a crash at any earlier step shows the old bytes, and
        // one after it the new.
        EXPECT_EQ(now == fresh, step == TWriteStep::Renamed);
        EXPECT_TRUE(TPspFile::Load(path).has_value());
        // Without QDir::Hidden this list leaves out dot files, so it checks only that no visible
        // file of another name remains.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"NS_PUMP.PSP"});
    }
}

// A "$tmptmp.PSP" left by an interrupted save (in any earlier version of the store) holds the
// previous contents of the passport its header names: an empty or cut passport is restored from
// it and the user told; with no passport of that name the user is told where it lies; beside a
// whole passport, and when it is no whole passport or names none, it stays as it is.
TEST(PspFile, ALeftoverOfAnInterruptedSaveRestoresACutPassport)
{
    const THandMade hand;
    // The differing year makes it visible if the leftover were copied over a whole passport.
    QByteArray whole = hand.bytes;
    whole[92] = char(27);
    QByteArray namesNone = hand.bytes;
    namesNone.replace(80, 11, QByteArray(11, ' '));
    const QString kRestored = QStringLiteral("Паспорт PSP\\NS_PUMP.PSP не был записан полностью и восстановлен из прежней версии (файл PSP\\$tmptmp.PSP).");
    // The leftover cut to 900 bytes keeps the header, the directory and all items, which end at
    // 889, but only 11 bytes of picture. It still names its passport and yet must not be used.
    struct TCase {
        const char *name;
        QByteArray passport;  // "<missing>": no passport file
        QByteArray leftover;
        QByteArray passportAfter;
        bool leftoverStays;
        QString notice;
    } cases[] = {
        {"passport missing", "<missing>", hand.bytes, "<missing>", true,
         QStringLiteral("В файле PSP\\$tmptmp.PSP осталась прежняя версия паспорта «Насос ЦН-1» (PSP\\NS_PUMP.PSP), а паспорта PSP\\NS_PUMP.PSP в папке нет.")},
        {"passport empty", "", hand.bytes, hand.bytes, false, kRestored},
        {"passport cut", hand.bytes.left(hand.bytes.size() / 2), hand.bytes, hand.bytes, false, kRestored},
        {"passport whole", whole, hand.bytes, whole, true, QString()},
        {"leftover cut", "", hand.bytes.left(900), "", true, QString()},
        {"leftover names no passport", "", namesNone, "", true, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("NS_PUMP.PSP"));
        const QString leftover = dir.filePath(QStringLiteral("$tmptmp.PSP"));
        // StorePassport refuses empty contents, so the empty passport is made by storing one byte
        // and cutting the file to zero. "<missing>" is not empty and skips both steps.
        if (c.passport != "<missing>")
            ASSERT_TRUE(StorePassport(path, c.passport.isEmpty() ? QByteArray("x") : c.passport));
        if (c.passport.isEmpty())
            QFile(path).resize(0);
        ASSERT_TRUE(StorePassport(leftover, c.leftover));
        const QString notice = RecoverLeftoverPassport(dir.path());
        EXPECT_EQ(failed_writes::ReadAll(path), c.passportAfter);
        // The leftover may go only once its contents are back under the passport's name; in every
        // other case it stays on disk.
        EXPECT_EQ(QFile::exists(leftover), c.leftoverStays);
        EXPECT_EQ(notice, c.notice);
    }
    // With nothing left over there is nothing to do.
    QTemporaryDir dir;
    EXPECT_EQ(RecoverLeftoverPassport(dir.path()), QString());
}

TEST(PspFile, IniForm)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("NS_INI.PSP"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text is converted to the ANSI code page, as the reader expects section names and keys in
    // that encoding.
    f.write(StringToAnsi(QStringLiteral("[ПараметрыКонструкции]\r\nНаименование=Насос\r\nМарка=ЦН-1\r\nКоличествоТочекЗамера=99\r\n"
                                        "[Картинка]\r\nФайлКартинки=a.bmp\r\nЦентр=0\r\n"
                                        "[ТехнологическиеПараметры]\r\nПараметр1Наименование=Давление\r\nПараметр2Наименование=Расход\r\n"
                                        "Параметр4Наименование=Лишний\r\n")));
    f.close();
    TPspIniForm form;
    ASSERT_TRUE(ReadPspIniForm(path, form));
    // The name is put together from two keys, with a blank between them.
    EXPECT_EQ(form.Name, QStringLiteral("Насос ЦН-1"));
    // The 99 in the file is held to 14, the highest point number.
    EXPECT_EQ(form.PointCount, 14);
    EXPECT_EQ(form.PictureFile, QStringLiteral("a.bmp"));
    // The text has no key for this, so true is the default.
    EXPECT_TRUE(form.AutoFormat);
    EXPECT_FALSE(form.Centre);
    // Reading stops at the first missing number: with no third parameter the fourth is not
    // reached. Each name gets the mask "=000000".
    EXPECT_EQ(form.TechParamLines, QStringList({QStringLiteral("Давление=000000"), QStringLiteral("Расход=000000")}));
    EXPECT_FALSE(ReadPspIniForm(dir.filePath(QStringLiteral("none.PSP")), form));
}
