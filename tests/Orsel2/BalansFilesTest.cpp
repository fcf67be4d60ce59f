// The balancing files: protocols and calculations written and read back byte for byte, the sizes
// their counts give, the files refused (cut short, too long, of another version), the numbering
// of new files whatever the case of the names on disk, and ORSEL.INI.
#include "BalansTestData.h"
#include "Orsel2/BalansFiles.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace baltest;

namespace {

// A file that cannot be opened gives an empty array, so the size and content checks of the callers
// fail rather than pass unnoticed.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An existing file is emptied first, so a test may write the same name again in a loop. The
// assertion leaves this helper only; the calling test goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each test works in a temporary folder of its own, which is removed with the fixture, so file
// numbers and leftovers do not carry over between tests.
class BalansFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString &name) const { return dir.path() + "/" + name; }
};

}  // namespace

TEST_F(BalansFiles, AVersionTwoProtocolRoundTripsByteForByte)
{
    const TBalansProtokolHeader h = Protokol({1, 2, 3, 4}, {1, 3, 4}, 1);
    const TRotorBlock rotors = Rotors();
    ASSERT_TRUE(WriteProtokolFile(Path("protokol.001"), h, rotors));
    const QByteArray bytes = ReadAll(Path("protokol.001"));
    // The header takes 184 bytes and the rotor block the other 378.
    ASSERT_EQ(bytes.size(), 562);
    EXPECT_EQ(std::uint8_t(bytes[0]), 2);
    // The fields at the offsets of the layout.
    EXPECT_EQ(std::uint8_t(bytes[1]), StringToAnsi(h.Name.Text()).size());
    // Flags of 14 points start at byte 89 and those of 28 plane positions at 89 + 14 = 103, which
    // puts the scheme at 103 + 28 = 131. From 132 on come three direction flags per point, so the
    // third direction of point 4 is byte 132 + 9 + 2 = 143.
    EXPECT_EQ(std::uint8_t(bytes[89]), 1) << "point 1 used";
    EXPECT_EQ(std::uint8_t(bytes[103 + 3]), 1) << "plane position 4 (M2)";
    EXPECT_EQ(std::uint8_t(bytes[131]), 1) << "scheme";
    EXPECT_EQ(std::uint8_t(bytes[132 + 3 * 3 + 2]), 1) << "point 4 axial";

    TBalansProtokolHeader back;
    TRotorBlock backRotors{};
    ASSERT_TRUE(ReadProtokolFile(Path("protokol.001"), back, backRotors));
    EXPECT_EQ(back, h);
    EXPECT_EQ(backRotors, rotors);

    // Whatever the bytes after a short text or in the reserved places, a file read and written
    // again is the same file.
    QByteArray odd = bytes;
    // Byte 1 holds the length of the name, so this byte is behind the text and comparing names as
    // text would not notice it. The record must keep its raw bytes for the copy to come out the
    // same.
    odd[1 + 20] = char(0x7f);    // behind the name's text
    odd[175 + 4] = char(0x55);   // the reserved bytes of the header
    odd[184 + 51 + 1] = char(3); // a reserved byte of rotor 1
    WriteAll(Path("protokol.002"), odd);
    ASSERT_TRUE(ReadProtokolFile(Path("protokol.002"), back, backRotors));
    ASSERT_TRUE(WriteProtokolFile(Path("protokol.003"), back, backRotors));
    EXPECT_EQ(ReadAll(Path("protokol.003")), odd);
}

TEST_F(BalansFiles, AVersionOneProtocolReadsWithoutRotors)
{
    TBalansProtokolHeader h = Protokol({1, 2}, {1, 2}, 0);
    h.Version = 1;
    // Only the header is written, because a version 1 file ends there.
    WriteAll(Path("protokol.001"), ProtokolHeaderToBytes(h));
    TBalansProtokolHeader back;
    // Filled beforehand, so that the check below can tell cleared rotor data from data that were
    // never touched.
    TRotorBlock rotors = Rotors();
    ASSERT_TRUE(ReadProtokolFile(Path("protokol.001"), back, rotors));
    EXPECT_EQ(back, h);
    EXPECT_EQ(rotors, TRotorBlock{}) << "the rotor data of the model are cleared";
}

// Size is the length of the whole file after cutting or padding, not a difference from the right
// length.
struct TBadProtokol {
    const char *Case;
    int Version;
    int Size;
};

class BalansBadProtokol : public BalansFiles, public ::testing::WithParamInterface<TBadProtokol> {};

TEST_P(BalansBadProtokol, IsRefusedWithAReasonAndChangesNothing)
{
    const TBadProtokol &c = GetParam();
    QByteArray bytes = ProtokolToBytes(Protokol({1, 2}, {1, 2}, 0), Rotors());
    bytes[0] = char(c.Version);
    // The version byte is set before the resize, because the empty case has no bytes left to set.
    // A longer file is padded with a filler byte, a shorter one loses its end.
    bytes.resize(c.Size, '\x11');
    WriteAll(Path("protokol.001"), bytes);
    // The header differs from the one in the file, so a reader that filled it in before refusing
    // would be caught.
    TBalansProtokolHeader h = Protokol({5}, {7}, 3);
    const TBalansProtokolHeader before = h;
    TRotorBlock rotors = Rotors();
    QString reason;
    EXPECT_FALSE(ReadProtokolFile(Path("protokol.001"), h, rotors, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(h, before);
    EXPECT_EQ(rotors, Rotors());
}

// Version 2 is accepted at exactly 562 bytes, so 561 and 563 test both sides of the limit.
// Versions 0 and 3 have that same length and must be refused for the version alone.
INSTANTIATE_TEST_SUITE_P(Files, BalansBadProtokol,
                         ::testing::Values(TBadProtokol{"Empty", 2, 0}, TBadProtokol{"HalfAHeader", 2, 100},
                                           TBadProtokol{"VersionTwoWithoutRotors", 2, 184}, TBadProtokol{"OneByteShort", 2, 561},
                                           TBadProtokol{"OneByteLong", 2, 563}, TBadProtokol{"Oversized", 2, 100000},
                                           TBadProtokol{"VersionOneWithMore", 1, 200}, TBadProtokol{"VersionThree", 3, 562},
                                           TBadProtokol{"VersionZero", 0, 562}),
                         [](const auto &info) { return std::string(info.param.Case); });

// Files of the right size and version whose values no protocol can hold: counts out of range,
// values that are not numbers, a body of 0xFF bytes.
TEST_F(BalansFiles, AProtocolHoldingValuesOutOfRangeIsRefusedWithAReason)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::function<void(TBalansProtokolHeader &, TRotorBlock &)> damage;
    };
    // Each entry damages one field of an otherwise valid protocol, so a refusal can come from that
    // field only. The counts lie just outside their ranges: 15 points where 14 fit, 29 planes
    // where 28 fit, and -1 below both.
    const Case cases[] = {
        {"point count -1", [](auto &h, auto &) { h.PointCount = -1; }},
        {"point count 15", [](auto &h, auto &) { h.PointCount = 15; }},
        {"plane count -1", [](auto &h, auto &) { h.PlaneCount = -1; }},
        {"plane count 29", [](auto &h, auto &) { h.PlaneCount = 29; }},
        {"scheme 7", [](auto &h, auto &) { h.Scheme = 7; }},
        {"kind 2", [](auto &h, auto &) { h.Kind = 2; }},
        {"name length 255", [](auto &h, auto &) { h.Name.Raw[0] = 0xFF; }},
        {"date NaN", [nan](auto &h, auto &) { h.DateTime = nan; }},
        {"rotor mass NaN", [nan](auto &, auto &r) { r[0].Mass = nan; }},
        {"rotor speed Inf", [inf](auto &, auto &r) { r[3].Speed = inf; }},
        {"radius M2 -Inf", [inf](auto &, auto &r) { r[6].Radius[3] = -inf; }},
        {"grade 9", [](auto &, auto &r) { r[1].IsoGrade = 9; }},
        {"split 1001", [](auto &, auto &r) { r[0].Split = 1001; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBalansProtokolHeader h = Protokol({1, 2}, {1, 3}, 0);
        TRotorBlock rotors = Rotors();
        c.damage(h, rotors);
        // The bytes are built and written directly, not through WriteProtokolFile, so the outcome
        // rests on the reader's own checks.
        WriteAll(Path("protokol.001"), ProtokolToBytes(h, rotors));
        TBalansProtokolHeader back;
        TRotorBlock backRotors{};
        QString reason;
        EXPECT_FALSE(ReadProtokolFile(Path("protokol.001"), back, backRotors, &reason));
        EXPECT_FALSE(reason.isEmpty());
        // The header passed in was empty and must still be so: values are judged before any of
        // them reach the caller.
        EXPECT_EQ(back, TBalansProtokolHeader{});
    }
    // A body of 0xFF bytes behind a good version byte.
    QByteArray ff(balans::ProtokolV2Size, '\xFF');
    // The version and the length are now both right, so the file gets as far as the checks of its
    // values.
    ff[0] = 2;
    WriteAll(Path("protokol.001"), ff);
    TBalansProtokolHeader back;
    TRotorBlock backRotors{};
    QString reason;
    EXPECT_FALSE(ReadProtokolFile(Path("protokol.001"), back, backRotors, &reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(BalansFiles, ACalculationHoldingValuesOutOfRangeIsRefusedWithAReason)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::function<void(TBalansRaschet &)> damage;
    };
    // As with the protocols, one field is damaged at a time. Harmonics 0 and 21 lie on either side
    // of the range 1 to 20, and norm 13 is one past the last index, 12.
    const Case cases[] = {
        {"efficiency NaN", [nan](auto &r) { r.Efficiency1 = nan; }},
        {"efficiency Inf", [inf](auto &r) { r.EfficiencyAll = inf; }},
        {"date NaN", [nan](auto &r) { r.DateTime = nan; }},
        {"rotor mass NaN", [nan](auto &r) { r.Rotors[0].Mass = nan; }},
        {"radius Inf", [inf](auto &r) { r.Rotors[2].Radius[1] = inf; }},
        {"harmonics 0", [](auto &r) { r.HarmCount = 0; }},
        {"harmonics 21", [](auto &r) { r.HarmCount = 21; }},
        {"selected points -1", [](auto &r) { r.SelPoints = -1; }},
        {"selected planes 15", [](auto &r) { r.SelPlanes = 15; }},
        {"norm 13", [](auto &r) { r.NormIndex = 13; }},
        {"scheme 7", [](auto &r) { r.Scheme = 7; }},
        {"final flag 2", [](auto &r) { r.FinalRunFlag = 2; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TBalansRaschet r = FilledRaschet(2, 4);
        c.damage(r);
        QFile::remove(Path("RASCHET.001"));
        WriteAll(Path("RASCHET.001"), RaschetToBytes(r));
        TBalansRaschet back;
        QString reason;
        // Any code other than rrOk will do here; the codes for a wrong size, version or head are
        // fixed in a later test.
        EXPECT_NE(ReadRaschetFile(Path("RASCHET.001"), back, &reason), rrOk);
        EXPECT_FALSE(reason.isEmpty());
        // A refused file must not leave the record half filled, with blocks that callers would
        // take for a loaded calculation.
        EXPECT_FALSE(back.HasBlocks());
    }
}

TEST_F(BalansFiles, AMissingProtocolIsRefused)
{
    TBalansProtokolHeader h;
    TRotorBlock r{};
    QString reason;
    EXPECT_FALSE(ReadProtokolFile(Path("protokol.404"), h, r, &reason));
    // The reason has to name the file, since it is what the user gets to see.
    EXPECT_TRUE(reason.contains("protokol.404"));
}

TEST_F(BalansFiles, ACalculationOfTwoPlanesAndFourPointsIs34412BytesAndReadsBackEqual)
{
    TBalansRaschet r = FilledRaschet(2, 4);
    ASSERT_TRUE(WriteRaschetFile(Path("RASCHET.001"), r));
    const QByteArray bytes = ReadAll(Path("RASCHET.001"));
    ASSERT_EQ(bytes.size(), 34412);
    EXPECT_EQ(balans::RaschetFileSize(2, 4), 34412);
    // 2 x 4 coefficient blocks of 720 bytes, 5 runs x 20 harmonics and 20 residual blocks of 4 x 48.
    EXPECT_EQ(bytes.size() - 5612, 2 * 4 * 720 + 5 * 20 * 192 + 20 * 192);
    // The first 1790 bytes are the head, which can be produced by itself. Bytes 9 and 10 hold the
    // points and then the planes, the reverse of the order in which FilledRaschet takes them.
    EXPECT_EQ(bytes.left(1790), RaschetHeadToBytes(r));
    EXPECT_EQ(std::uint8_t(bytes[9]), 4);
    EXPECT_EQ(std::uint8_t(bytes[10]), 2);
    // Run names of 31 bytes from offset 1249, the final run first: the zero run third.
    EXPECT_EQ(bytes.mid(1249 + 31 * 2, 31), QByteArray(reinterpret_cast<const char *>(r.RunNames[2].Raw.data()), 31));
    // One byte further than the line before, past the length byte, to compare the text itself.
    EXPECT_EQ(bytes.mid(1250 + 31 * 2, 5), StringToAnsi(r.RunName(0).Text()).left(5));

    // It starts with other counts and other contents, so blocks of the old shape that survived the
    // read would show in the comparison of bytes below.
    TBalansRaschet back = FilledRaschet(3, 3, 99);  // anything in it beforehand goes
    ASSERT_EQ(ReadRaschetFile(Path("RASCHET.001"), back), rrOk);
    EXPECT_EQ(RaschetToBytes(back), bytes);
    EXPECT_EQ(back.Rotors, r.Rotors);
    EXPECT_EQ(back.Masses, r.Masses);
    // The values are read through the copy as well, so copying a record must carry its blocks
    // along and not just its plain fields.
    TBalansRaschet copy = back;
    for (int p = 1; p <= 2; ++p)
        for (int pt = 1; pt <= 4; ++pt)
            for (int h = 1; h <= 20; ++h)
                for (int d = 1; d <= 3; ++d) {
                    ASSERT_EQ(back.Koeff(p, pt, h, d), copy.Koeff(p, pt, h, d));
                    ASSERT_EQ(back.Koeff(p, pt, h, d), r.Koeff(p, pt, h, d));
                    ASSERT_EQ(back.ControlKoeff(p, pt, h, d), TPolarVector{}) << "never stored";
                }
    // The highest indices stored for this shape, in the earliest run: a wrong stride or a row left
    // out would show here first.
    EXPECT_EQ(back.Run(-2, 20, 4, 4), r.Run(-2, 20, 4, 4));
    EXPECT_EQ(back.Residual(7, 3, 2), r.Residual(7, 3, 2));
    EXPECT_EQ(back.Run(0, 1, 5, 1), TPolarVector{}) << "rows beyond N are not stored";
}

TEST_F(BalansFiles, ACalculationIsNeverWrittenOverAnExistingFile)
{
    // The name differs from the one written below in case only. The writer must treat the two as
    // the same file even where the file system does not.
    WriteAll(Path("raschet.001"), "keep");
    QString reason;
    EXPECT_FALSE(WriteRaschetFile(Path("RASCHET.001"), FilledRaschet(1, 1), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(ReadAll(Path("raschet.001")), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(Path("RASCHET.001")));
}

struct TBadRaschet {
    const char *Case;
    // Negative values cut the file and positive ones lengthen it, counted from the size for two
    // planes and four points.
    int Delta;          // bytes added to the right size
    int Version;
    int Planes, Points;
    int Expected;
};

class BalansBadRaschet : public BalansFiles, public ::testing::WithParamInterface<TBadRaschet> {};

TEST_P(BalansBadRaschet, IsRefusedWithItsCode)
{
    const TBadRaschet &c = GetParam();
    TBalansRaschet r = FilledRaschet(2, 4);
    QByteArray bytes = RaschetToBytes(r);
    // The version and the counts are changed in the finished bytes, so the body keeps the shape of
    // two planes and four points whatever the head now claims.
    bytes[0] = char(c.Version);
    bytes[10] = char(c.Planes);
    bytes[9] = char(c.Points);
    bytes.resize(bytes.size() + c.Delta, '\0');
    WriteAll(Path("RASCHET.001"), bytes);
    TBalansRaschet back;
    QString reason;
    EXPECT_EQ(ReadRaschetFile(Path("RASCHET.001"), back, &reason), c.Expected);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(back.HasBlocks());
}

// The two cut files differ by one byte: 1790 bytes hold a whole head and fail on size, 1789 do not
// and get rrNoHead. Four planes and two points need as many coefficient blocks as two and four,
// but their runs and residuals take 15360 bytes instead of 23040, so the size still gives them
// away.
INSTANTIATE_TEST_SUITE_P(Files, BalansBadRaschet,
                         ::testing::Values(TBadRaschet{"OneByteShort", -1, 3, 2, 4, rrSize}, TBadRaschet{"OneByteLong", 1, 3, 2, 4, rrSize},
                                           TBadRaschet{"BodyMissing", 1790 - 34412, 3, 2, 4, rrSize},
                                           TBadRaschet{"HeadCutShort", 1789 - 34412, 3, 2, 4, rrNoHead},
                                           TBadRaschet{"Oversized", 500000, 3, 2, 4, rrSize},
                                           TBadRaschet{"OtherVersion", 0, 2, 2, 4, rrVersion},
                                           TBadRaschet{"FifteenPlanes", 0, 3, 15, 4, rrSize},
                                           TBadRaschet{"CountsOfAnotherShape", 0, 3, 4, 2, rrSize}),
                         [](const auto &info) { return std::string(info.param.Case); });

TEST_F(BalansFiles, AMissingCalculationIsRefused)
{
    TBalansRaschet r;
    // Called without a place for the reason, which is optional; the code alone tells that there is
    // no file.
    EXPECT_EQ(ReadRaschetFile(Path("RASCHET.404"), r), rrNoFile);
}

struct TNumbering {
    const char *Case;
    std::vector<const char *> Files;
    const char *Prefix;
    // An empty string means that no number is left to give.
    const char *Next;
};

class BalansNumbering : public BalansFiles, public ::testing::WithParamInterface<TNumbering> {};

TEST_P(BalansNumbering, NewNamesFollowTheLargestNumberWhateverTheCase)
{
    const TNumbering &c = GetParam();
    // The content does not matter, because numbering goes by the names alone.
    for (const char *f : c.Files)
        WriteAll(Path(QString::fromLatin1(f)), "x");
    EXPECT_EQ(NextBalansFileName(dir.path(), QString::fromLatin1(c.Prefix)), QString::fromLatin1(c.Next));
}

// The next number is one more than the largest found, so a gap such as 002 to 006 is not filled. A
// suffix that is no number counts as 0, and a name without the full prefix, dot included, is
// passed over. After 999 there is no three-digit number left.
INSTANTIATE_TEST_SUITE_P(
    Folders, BalansNumbering,
    ::testing::Values(TNumbering{"EmptyFolder", {}, "protokol.", "protokol.001"},
                      TNumbering{"ProtocolsOneAndSeven", {"protokol.001", "protokol.007"}, "protokol.", "protokol.008"},
                      TNumbering{"UpperCaseProtocol", {"PROTOKOL.007", "Protokol.002"}, "protokol.", "protokol.008"},
                      TNumbering{"NoNumberCountsAsZero", {"protokol.abc"}, "protokol.", "protokol.001"},
                      TNumbering{"LowerCaseCalculation", {"raschet.005", "RASCHET.002"}, "RASCHET.", "RASCHET.006"},
                      TNumbering{"OtherFilesIgnored", {"RASCHET", "M3240101.009", "protokol.003"}, "RASCHET.", "RASCHET.001"},
                      TNumbering{"AllNumbersTaken", {"raschet.999"}, "RASCHET.", ""}),
    [](const auto &info) { return std::string(info.param.Case); });

TEST_F(BalansFiles, TheNormIndexLivesInOrselIni)
{
    // IniDir is shared by the whole program, so it is kept here and put back at the end for the
    // tests that follow.
    const QString saved = IniDir;
    IniDir = dir.path() + "/";
    EXPECT_EQ(ReadIndexNorm(), 8) << "no ORSEL.INI";
    ASSERT_TRUE(WriteIndexNorm(3));
    EXPECT_EQ(TIniFile(dir.path() + "/ORSEL.INI").ReadInteger("Main", "IndexNorm", -1), 3);
    EXPECT_EQ(ReadIndexNorm(), 3);
    // Written straight into the file to get a bad value there. The valid indices are 0 to 12, and
    // the reader falls back to 8 just as it does when the file is missing.
    TIniFile(dir.path() + "/ORSEL.INI").WriteInteger("Main", "IndexNorm", 13);
    EXPECT_EQ(ReadIndexNorm(), 8) << "beyond the 13 norms";
    IniDir = saved;
}
