// The result file: its layout and sizes, a byte-identical round trip, never overwriting, the
// proposed and listed names, and the refusal of files whose head, length or values do not hold.
#include "Wavelet/WavletFile.h"
#include "platform/Extended80.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <gtest/gtest.h>

namespace {

// An unopenable file gives an empty array, just as an empty file does, so callers compare the size
// or the bytes afterwards.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncation lets a test reuse one name for file after file. A failed ASSERT_TRUE leaves only this
// helper; the calling test goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds the number from its lowest byte up, whatever the byte order of the host: 64 00 00 00
// gives 100. There is no bounds check, so at + 4 must lie within the array.
std::int32_t I32At(const QByteArray &b, int at)
{
    std::uint32_t u = 0;
    // The step through uint8_t matters where char is signed: a byte of 0x80 or more would
    // otherwise widen with its sign and set all the higher bits.
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return std::int32_t(u);
}

// A value takes ten bytes in the file, so at + 10 must not pass the end of the array.
long double ExtAt(const QByteArray &b, int at) { return DecodeExtended80(reinterpret_cast<const std::uint8_t *>(b.constData()) + at); }

// Samples 501..1500 of a 6000-sample signal transformed on 20 lines.
struct TSaved {
    QTemporaryDir dir;
    // Ends in a slash because the tests append file names to it directly.
    QString folder;
    std::vector<long double> signal;
    TWavlet w;
    // Leaves a complete transform, ready to be saved. The checks are EXPECT because a constructor
    // cannot use ASSERT, which returns from the function.
    TSaved(int lines = 20)
    {
        folder = dir.path() + QLatin1Char('/');
        signal.resize(6000);
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] = std::sin(0.05L * i) + 0.001L * i;
        EXPECT_EQ(w.SetParams(lines, 1000, 3, 12, 0.002L, 501, 1500), 0);
        // SetSample counts from 1 and the vector from 0: k = 1 takes signal[500], which is sample
        // 501, and k = 1000 takes signal[1499].
        for (int k = 1; k <= 1000; ++k)
            w.SetSample(k, signal[std::size_t(500 + k - 1)]);
        // The transform has to run to its end here, since saving refuses one that is not Complete.
        EXPECT_EQ(CalcWavlet(w, nullptr), 0);
        w.Head.Note = QString::fromUtf8("Насос, точка 1");
    }
};

}  // namespace

TEST(WavletFile, LayoutOfAStretchAndAByteIdenticalRoundTrip)
{
    TSaved s;
    ASSERT_EQ(SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.001"), s.signal), 0);
    const QByteArray bytes = ReadAll(s.folder + QStringLiteral("w20261220.001"));
    // 100 bytes of head, 6000 signal values, then 20 lines of 1000 sines and as many cosines, at
    // ten bytes a value: 100 + 60000 + 200000 + 200000.
    ASSERT_EQ(bytes.size(), 460100);
    EXPECT_EQ(std::uint8_t(bytes[0]), 1);
    // Both counts are 16-bit, low byte first: 1000 is E8 03. The first is the length of the
    // stretch, the second that of the whole signal.
    EXPECT_EQ(std::uint8_t(bytes[1]) | (std::uint8_t(bytes[2]) << 8), 1000);
    EXPECT_EQ(std::uint8_t(bytes[3]) | (std::uint8_t(bytes[4]) << 8), 6000);
    EXPECT_EQ(I32At(bytes, 5), 3);
    EXPECT_EQ(I32At(bytes, 9), 12);
    EXPECT_EQ(I32At(bytes, 13), 20);
    EXPECT_EQ(ExtAt(bytes, 17), 501);
    EXPECT_EQ(ExtAt(bytes, 27), 1500);
    EXPECT_EQ(ExtAt(bytes, 37), 0.002L);
    // The three offsets follow from the block sizes: 100 + 60000 = 60100 for the sines, and 200000
    // more for the cosines.
    EXPECT_EQ(I32At(bytes, 47), 100);
    EXPECT_EQ(I32At(bytes, 51), 60100);
    EXPECT_EQ(I32At(bytes, 55), 260100);
    // The note's length in bytes, one per character; UTF-8 would need 24 for this text.
    EXPECT_EQ(std::uint8_t(bytes[59]), 14);
    // Index 4321 lies outside the stretch, which shows that the whole signal is stored.
    EXPECT_EQ(ExtAt(bytes, 100 + 10 * 4321), s.signal[4321]);
    // Rows follow one another line by line: index 33 of row 7 is value 7033 of the block. A double
    // widens to the extended format without loss, so exact equality holds.
    EXPECT_EQ(double(ExtAt(bytes, 60100 + 10 * (1000 * 7 + 33))), s.w.SinRows[7][33]);
    // The last value of the last row, in the final ten bytes of the file.
    EXPECT_EQ(double(ExtAt(bytes, 260100 + 10 * (1000 * 19 + 999))), s.w.CosRows[19][999]);

    TWavlet loaded;
    ASSERT_EQ(LoadWavletFile(loaded, s.folder, QStringLiteral("w20261220.001")), 0);
    ASSERT_EQ(loaded.Samples.size(), 1000u);
    EXPECT_EQ(loaded.Samples[0], s.signal[500]);
    EXPECT_EQ(loaded.Samples[999], s.signal[1499]);
    // Times count from the start of the whole signal, so the first loaded sample is number 501,
    // not 1.
    EXPECT_EQ(loaded.SampleTime(1), 501 * 0.002L);
    EXPECT_EQ(loaded.Head.Note, QString::fromUtf8("Насос, точка 1"));
    EXPECT_EQ(loaded.SinRows, s.w.SinRows);
    EXPECT_EQ(loaded.CosRows, s.w.CosRows);
    EXPECT_TRUE(loaded.Complete);
    // The file ends with the cosine sums, so modulus and phase have to be worked out from the
    // loaded sums.
    ASSERT_EQ(loaded.CalcModulePhase(), 0);

    // Saved again from the loaded transform (the window now holds only the stretch): the same
    // signal block and first-sample number, so the same bytes.
    std::vector<long double> stretch(loaded.Samples.begin(), loaded.Samples.end());
    ASSERT_EQ(SaveWavletFile(loaded, s.folder, QStringLiteral("w20261220.002"), stretch), 0);
    // Had the 1000 samples passed in been written as the signal block, the file would be 50000
    // bytes shorter.
    EXPECT_EQ(ReadAll(s.folder + QStringLiteral("w20261220.002")), bytes);
}

// A transform saved onto a disk that refuses the write: -1 with the reason, no file under its name
// nor a work file beside it.
TEST(WavletFile, ASaveTheDiskRefusesLeavesNoFile)
{
    TSaved s(3);
    // Comparing whole listings catches a leftover under any name, not just the one asked for.
    const QStringList before = writefail::Entries(s.folder);
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        // The && runs left to right, so the save has returned before its error code and reason are
        // read.
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            QString why;
            return SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.001"), s.signal, &why) == -1 && s.w.ErrorCode == wavCannotCreate &&
                   why == writefail::ReasonAt(p.Point);
        });
        EXPECT_EQ(rc, 0) << "the save did not fail with its reason";
        EXPECT_EQ(writefail::Entries(s.folder), before);
    }
}

TEST(WavletFile, SavingNeverOverwritesNorSavesAStoppedTransform)
{
    TSaved s(3);
    const QString name = QStringLiteral("w20261220.001");
    ASSERT_EQ(SaveWavletFile(s.w, s.folder, name, s.signal), 0);
    const QByteArray first = ReadAll(s.folder + name);
    // The changed note makes the second save differ in content; without it an overwrite would
    // leave the same bytes and go unnoticed.
    s.w.Head.Note = QStringLiteral("other");
    EXPECT_EQ(SaveWavletFile(s.w, s.folder, name, s.signal), -1);
    EXPECT_EQ(s.w.ErrorCode, wavFileExists);
    EXPECT_EQ(ReadAll(s.folder + name), first);
    // A folder of that name counts as taken too.
    QDir(s.folder).mkdir(QStringLiteral("w20261220.009"));
    EXPECT_EQ(SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.009"), s.signal), -1);
    EXPECT_EQ(s.w.ErrorCode, wavFileExists);

    // Cleared by hand to stand for a stopped run. The name used next is still free, so the refusal
    // can only come from the flag.
    s.w.Complete = false;
    EXPECT_EQ(SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.003"), s.signal), -1);
    EXPECT_EQ(s.w.ErrorCode, wavPartial);
    EXPECT_FALSE(QFile::exists(s.folder + QStringLiteral("w20261220.003")));
    // Set again so that the refusals below are about the folder and the name, not about a partial
    // transform.
    s.w.Complete = true;

    // A folder that does not exist, and names that would leave the folder.
    EXPECT_EQ(SaveWavletFile(s.w, s.folder + QStringLiteral("missing/"), name, s.signal), -1);
    EXPECT_EQ(s.w.ErrorCode, wavCannotCreate);
    for (const char *bad : {"../w20261220.004", "sub/w1", "", ".."}) {
        EXPECT_EQ(SaveWavletFile(s.w, s.folder, QString::fromUtf8(bad), s.signal), -1) << bad;
        EXPECT_EQ(s.w.ErrorCode, wavCannotCreate) << bad;
    }
    EXPECT_FALSE(QFile::exists(s.dir.path() + QStringLiteral("/../w20261220.004")));
}

TEST(WavletFile, NoteIsCutToFortyCharacters)
{
    TSaved s(2);
    s.w.Head.Note = QString(55, QChar(0x0416));  // Cyrillic, one byte each in the file
    ASSERT_EQ(SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.001"), s.signal), 0);
    const QByteArray bytes = ReadAll(s.folder + QStringLiteral("w20261220.001"));
    // Forty bytes after the length byte fill 60 to 99, right up to the signal block at 100.
    EXPECT_EQ(std::uint8_t(bytes[59]), 40);
    TWavlet loaded;
    ASSERT_EQ(LoadWavletFile(loaded, s.folder, QStringLiteral("w20261220.001")), 0);
    EXPECT_EQ(loaded.Head.Note, QString(40, QChar(0x0416)));
}

TEST(WavletFile, ProposedAndListedNames)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // A fixed day keeps the expected names independent of the clock.
    const QDate day(2026, 12, 20);
    EXPECT_EQ(ProposeWavletFileName(folder, day), QStringLiteral("w20261220.001"));
    // The highest number that counts is 007, from an older date, so 008 comes next; wabc.012 would
    // have led to 013. In w20261340.005 the month is 13, which keeps it off the list.
    for (const char *name : {"w20251101.007", "w2025110x.abc", "M3240101.001", "w20261219.003", "w20261340.005", "wabc.012"})
        WriteAll(folder + QString::fromLatin1(name), "x");
    // Any date counts for the number, a name that is not a number does not.
    EXPECT_EQ(ProposeWavletFileName(folder, day), QStringLiteral("w20261220.008"));
    // The list takes valid dates only.
    EXPECT_EQ(ListWavletFiles(folder), (QStringList{QStringLiteral("w20251101.007"), QStringLiteral("w20261219.003")}));
    // 999 is the last three-digit number, so no name is left to propose, even though that file's
    // date is years back.
    WriteAll(folder + QStringLiteral("w20200101.999"), "x");
    EXPECT_EQ(ProposeWavletFileName(folder, day), QString());

    struct TCase {
        const char *name;
        bool ok;
    };
    // 2024 is a leap year and 2023 is not, so 29 February holds only in the first. In
    // w2026122.0010 the total length is right but the dot sits one place early.
    for (const TCase &c : {TCase{"w20261220.001", true}, TCase{"W20240229.010", true}, TCase{"w20230229.010", false},
                           TCase{"w2026122.0010", false}, TCase{"w20261220.01", false}, TCase{"w20261220.0a1", false},
                           TCase{"x20261220.001", false}})
        EXPECT_EQ(IsWavletFileName(QString::fromLatin1(c.name)), c.ok) << c.name;
}

TEST(WavletFile, HeadsLengthsAndValuesThatDoNotHoldAreRefused)
{
    TSaved s(2);
    ASSERT_EQ(SaveWavletFile(s.w, s.folder, QStringLiteral("w20261220.001"), s.signal), 0);
    // Two lines make 100100 bytes: sines from 60100, cosines from 80100.
    const QByteArray good = ReadAll(s.folder + QStringLiteral("w20261220.001"));

    TWavlet none;
    EXPECT_EQ(LoadWavletFile(none, s.folder, QStringLiteral("w20261220.077")), -1);
    EXPECT_EQ(none.ErrorCode, wavNoFile);

    // Works on a copy, so good stays intact for the next case.
    auto patched = [&](int at, std::initializer_list<std::uint8_t> bytes) {
        QByteArray b = good;
        int i = at;
        for (std::uint8_t v : bytes)
            b[i++] = char(v);
        return b;
    };
    auto ext = [&](int at, long double v) {
        QByteArray b = good;
        EncodeExtended80(v, reinterpret_cast<std::uint8_t *>(b.data()) + at);
        return b;
    };
    struct TCase {
        const char *what;
        QByteArray bytes;
    };
    // The limits follow from the good file, a stretch of 1000 from sample 501 in a signal of 6000.
    // The stretch can start at 5001 at the latest, so 5002 is refused; a source of 0x0010 = 16
    // samples cannot hold it; and the last sample must be 501 + 1000 - 1 = 1500, not 1499. The bad
    // signal value at index 77 lies before the stretch, so the whole block has to be checked, and
    // the last case spoils the final cosine.
    const TCase cases[] = {
        {"cut inside the head", good.left(60)},
        {"cut after the head", good.left(100)},
        {"one byte short", good.left(good.size() - 1)},
        {"one byte more", good + QByteArray(1, '\0')},
        {"version 2", patched(0, {2})},
        {"count 0", patched(1, {0, 0})},
        {"count above the rows", patched(1, {0x00, 0x80})},
        {"source shorter than the stretch", patched(3, {0x10, 0x00})},
        {"no line", patched(13, {0, 0, 0, 0})},
        {"negative lines", patched(13, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"period 1", patched(5, {1, 0, 0, 0})},
        {"periods reversed", patched(9, {2, 0, 0, 0})},
        {"first sample 0", ext(17, 0)},
        {"first sample past the block", ext(17, 5002)},
        {"first sample not whole", ext(17, 501.5L)},
        {"last sample lying", ext(27, 1499)},
        {"step 0", ext(37, 0)},
        {"step not a number", ext(37, std::nanl(""))},
        {"signal offset", patched(47, {101, 0, 0, 0})},
        {"sine offset", patched(51, {0, 0, 0, 0})},
        {"cosine offset", patched(55, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"note of 41 bytes", patched(59, {41})},
        {"a signal value not a number", ext(100 + 10 * 77, std::numeric_limits<long double>::infinity())},
        {"a sum not a number", ext(int(good.size()) - 10, std::nanl(""))},
    };
    for (const TCase &c : cases) {
        WriteAll(s.folder + QStringLiteral("w20261220.002"), c.bytes);
        TWavlet w;
        w.ErrorCode = 0;
        // Gives the target a valid ten-sample transform first, so that a load which changes it
        // before refusing the file shows up below.
        ASSERT_EQ(w.SetParams(2, 10, 3, 12, 0.001L, 1, 10), 0);
        QString reason;
        EXPECT_EQ(LoadWavletFile(w, s.folder, QStringLiteral("w20261220.002"), &reason), -1) << c.what;
        EXPECT_EQ(w.ErrorCode, wavBadFile) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
        // Nothing but the error code changed.
        EXPECT_EQ(w.Head.Count, 10) << c.what;
        EXPECT_EQ(w.Samples.size(), 10u) << c.what;
        // The same bytes go straight to the parser with an empty target, which must still have no
        // arrays after the refusal.
        TWavlet fromBytes;
        EXPECT_FALSE(ReadWavletBytes(c.bytes, fromBytes, reason)) << c.what;
        EXPECT_FALSE(fromBytes.HasArrays()) << c.what;
    }
}
