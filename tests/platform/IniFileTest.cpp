#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "fixtures/FailedWrites.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file in a fresh folder, written from UTF-8 source text as Windows-1251 bytes.
class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    void SetUp() override { path = dir.filePath(QStringLiteral("TEST.INI")); }
    void Put(const char *utf8) { WriteAll(path, StringToAnsi(QString::fromUtf8(utf8))); }
    QString Disk() const { return AnsiToString(ReadAll(path)); }
};

const char *const kSample =
    "; settings of a machine unit\r\n"
    "[Main]\r\n"
    "Name = Насос 1 \r\n"
    "name=second\r\n"
    "Quoted=\"  with blanks  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    ";Hidden=1\r\n"
    "Empty=\r\n"
    "Hex1=$1F\r\n"
    "Hex2=0x1f\r\n"
    "HexAll=$FFFFFFFF\r\n"
    "Neg=-42\r\n"
    "Plus=+7\r\n"
    "Big=3000000000\r\n"
    "Bad=12abc\r\n"
    "Bool2=2\r\n"
    "BoolText=true\r\n"
    "Comma=4,25\r\n"
    "Dot=4.25\r\n"
    "\r\n"
    "[Точка]\r\n"
    "Направление=Вертикальное\r\n"
    "[main]\r\n"
    "Name=duplicate section\r\n"
    "Only=in second\r\n";

TEST_F(IniFileTest, ReadsByWindowsProfileRules)
{
    Put(kSample);
    const TIniFile ini(path);
    struct Case {
        const char *section, *key, *def, *expected;
    } cases[] = {
        {"Main", "Name", "?", "Насос 1"},              // blanks around name and value trimmed
        {"MAIN", "NAME", "?", "Насос 1"},              // letter case ignored, first key wins
        {"Main", "Quoted", "?", "  with blanks  "},    // matching quotes removed, inner blanks kept
        {"Main", "Single", "?", "x"},
        {"Main", "Half", "?", "\"open"},               // unmatched quote stays
        {"Main", "Hidden", "?", "?"},                  // a comment line is no key
        {"Main", "Empty", "?", ""},                    // present but empty: empty, not the default
        {"Main", "Absent", "dflt", "dflt"},
        {"Nowhere", "Name", "dflt", "dflt"},
        {"точка", "НАПРАВЛЕНИЕ", "?", "Вертикальное"},  // Cyrillic names ignore case too
        {"Main", "Only", "dflt", "dflt"},              // only the first section of a name counts
    };
    for (const Case &c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.def)),
                  QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
}

TEST_F(IniFileTest, ReadsNumbersAndBooleans)
{
    Put(kSample);
    const TIniFile ini(path);
    const QString m = QStringLiteral("Main");
    struct Case {
        const char *key;
        int def, expected;
    } ints[] = {
        {"Hex1", 0, 31}, {"Hex2", 0, 31}, {"HexAll", 0, -1}, {"Neg", 0, -42}, {"Plus", 0, 7},
        {"Big", 5, 5},  // beyond the integer range: default
        {"Bad", 5, 5}, {"Empty", 5, 5}, {"Absent", 5, 5}, {"Name", 5, 5},
    };
    for (const Case &c : ints)
        EXPECT_EQ(ini.ReadInteger(m, QString::fromUtf8(c.key), c.def), c.expected) << c.key;

    EXPECT_TRUE(ini.ReadBool(m, QStringLiteral("Bool2"), false));  // any non-zero integer
    EXPECT_FALSE(ini.ReadBool(m, QStringLiteral("Empty"), false));
    EXPECT_TRUE(ini.ReadBool(m, QStringLiteral("BoolText"), true));  // no integer: the default
    EXPECT_FALSE(ini.ReadBool(m, QStringLiteral("BoolText"), false));
    EXPECT_TRUE(ini.ReadBool(m, QStringLiteral("Absent"), true));

    EXPECT_DOUBLE_EQ(ini.ReadFloat(m, QStringLiteral("Comma"), 0), 4.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(m, QStringLiteral("Dot"), 0), 4.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(m, QStringLiteral("Bad"), 1.5), 1.5);
}

TEST(IniFileParseInt, Texts)
{
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {
        {"0", true, 0},         {"2147483647", true, 2147483647}, {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0}, {"$7fffFFFF", true, INT_MAX},   {"0X10", true, 16},
        {"-$10", true, -16},    {"$100000000", false, 0},         {"$", false, 0},
        {"0x", false, 0},       {"$-5", false, 0},                {"0x0x1", false, 0},
        {"1 2", false, 0},      {"", false, 0},                   {"-", false, 0},
        {"١٢", false, 0},  // digits of other scripts are no number
    };
    for (const Case &c : cases) {
        int v = 12345;
        EXPECT_EQ(TIniFile::ParseInt(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST_F(IniFileTest, WriteChangesOnlyItsOwnLine)
{
    // Mixed line ends, a comment and odd spacing must survive byte for byte.
    const QByteArray before = StringToAnsi(QString::fromUtf8(
        "; комментарий\r\n[Main]\r\n  KEY =  old value\r\nOther=1\n\r\n[Next]\r\nA=1"));
    WriteAll(path, before);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("main"), QStringLiteral("key"), QString::fromUtf8("новое")));
    const QByteArray expected = StringToAnsi(QString::fromUtf8(
        "; комментарий\r\n[Main]\r\nKEY=новое\r\nOther=1\n\r\n[Next]\r\nA=1"));
    EXPECT_EQ(ReadAll(path), expected);
}

TEST_F(IniFileTest, WritesNewKeysAndSections)
{
    struct Case {
        const char *name, *before, *section, *key, *value, *after;
    } cases[] = {
        {"key after the section's last key, before its blank line",
         "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "a", "z", "3", "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"key into the last section without a final line end", "[A]\r\nx=1", "A", "z", "3", "[A]\r\nx=1\r\nz=3\r\n"},
        {"key into an empty section", "[A]\r\n[B]\r\n", "A", "z", "3", "[A]\r\nz=3\r\n[B]\r\n"},
        {"new section at the end after a blank line", "[A]\r\nx=1\r\n", "Б", "ключ", "значение",
         "[A]\r\nx=1\r\n\r\n[Б]\r\nключ=значение\r\n"},
        {"new section in an empty file", "", "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"existing value replaced, line end kept", "[A]\nx=1\nz=2\n", "A", "X", "", "[A]\nx=\nz=2\n"},
    };
    for (const Case &c : cases) {
        Put(c.before);
        TIniFile ini(path);
        ASSERT_TRUE(ini.WriteString(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)))
            << c.name;
        EXPECT_EQ(ReadAll(path), StringToAnsi(QString::fromUtf8(c.after))) << c.name;
    }
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsCreatedByAWrite)
{
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 9), 9);
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("S")));
    EXPECT_TRUE(ini.ReadSections().isEmpty());

    ASSERT_TRUE(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("n"), -5));
    ASSERT_TRUE(ini.WriteBool(QStringLiteral("S"), QStringLiteral("b"), true));
    ASSERT_TRUE(ini.WriteFloat(QStringLiteral("S"), QStringLiteral("f"), 2.5));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("t"), QString::fromUtf8("Ёж")));
    // Windows-1251 bytes: Ё = A8, ж = E6.
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\r\nn=-5\r\nb=1\r\nf=2,5\r\nt=\xA8\xE6\r\n"));
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("S"), QStringLiteral("f"), 0), 2.5);
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFails)
{
    TIniFile ini(dir.filePath(QStringLiteral("no/such/dir/X.INI")));
    EXPECT_FALSE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
}

TEST_F(IniFileTest, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    // Same size, same second: only the bytes tell the change apart.
    Put("[S]\r\nk=1\r\nm=1\r\n");
    TIniFile a(path), b(path);
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("1"));
    ASSERT_TRUE(b.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("2")));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("2"));
    // A write through the first object keeps the second object's change.
    ASSERT_TRUE(a.WriteString(QStringLiteral("S"), QStringLiteral("m"), QStringLiteral("3")));
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\r\nk=2\r\nm=3\r\n"));
}

TEST_F(IniFileTest, AWriteOfTheValueAlreadyThereLeavesTheFileAlone)
{
    Put("[S]\r\nk = 1\r\nm=2\r\n");
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("m"), QStringLiteral("2")));
    struct stat after;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\r\nk = 1\r\nm=2\r\n"));
    // The same value in another spelling of the line is written in the program's form.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\r\nk=1\r\nm=2\r\n"));
}

// Another program changes the file behind an object that has read it; the next read sees it.
TEST_F(IniFileTest, SeesChangesMadeOutsideTheProcess)
{
    struct TCase {
        const char *what;
        std::function<void(const QString &)> change;
        const char *expected;  // the value of S/k afterwards, "-" for the default
    };
    const std::vector<TCase> cases = {
        {"rewritten in place, longer",
         [](const QString &p) { WriteAll(p, "[S]\r\nk=22\r\n"); }, "22"},
        {"rewritten in place, same size, time stamp a nanosecond apart",
         [](const QString &p) {
             struct stat sb;
             ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &sb), 0);
             WriteAll(p, "[S]\r\nk=2\r\n");
             struct timespec times[2] = {sb.st_atim, sb.st_mtim};
             times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
         },
         "2"},
        {"replaced by another file of the same size and time stamp",
         [](const QString &p) {
             struct stat sb;
             ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &sb), 0);
             const QString other = p + QStringLiteral(".new");
             WriteAll(other, "[S]\r\nk=3\r\n");
             struct timespec times[2] = {sb.st_atim, sb.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         },
         "3"},
        {"removed", [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }, "-"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        Put("[S]\r\nk=1\r\n");
        TIniFile ini(path);
        ASSERT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("-")), QStringLiteral("1"));
        c.change(path);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("-")), QString::fromLatin1(c.expected));
    }
    // A file that appears after an object found none.
    QFile::remove(path);
    TIniFile late(path);
    EXPECT_FALSE(late.SectionExists(QStringLiteral("S")));
    Put("[S]\r\nk=5\r\n");
    EXPECT_EQ(late.ReadString(QStringLiteral("S"), QStringLiteral("k"), QString()), QStringLiteral("5"));
}

TEST_F(IniFileTest, ListsDeletesAndErases)
{
    Put("[A]\r\nx=1\r\n;c=0\r\nY = 2\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "B", "a"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("a")), (QStringList{"x", "Y"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("A")), (QStringList{"x=1", "Y=2"}));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("b"), QStringLiteral("Z")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("B"), QStringLiteral("x")));

    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("y")));
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("A"), QStringLiteral("none")));
    EXPECT_EQ(ReadAll(path), QByteArray("[A]\r\nx=1\r\n;c=0\r\n[B]\r\nz=3\r\n[a]\r\nw=4\r\n"));
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("b")));
    EXPECT_EQ(ReadAll(path), QByteArray("[A]\r\nx=1\r\n;c=0\r\n[a]\r\nw=4\r\n"));
}

}  // namespace

namespace {

// The keys a new unit's description gets in one go: a value replaced, keys and sections added, a
// key deleted, every kind of value.
bool WriteUnitKeys(TIniFile &ini)
{
    bool ok = ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QString::fromUtf8("Насос 2"));
    ok = ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Count"), 3) && ok;
    ok = ini.DeleteKey(QStringLiteral("Main"), QStringLiteral("Old")) && ok;
    ok = ini.WriteFloat(QStringLiteral("Diag"), QStringLiteral("Level"), 2.5) && ok;
    ok = ini.WriteBool(QStringLiteral("Diag"), QStringLiteral("Enabled"), true) && ok;
    ok = ini.WriteString(QStringLiteral("Podsh"), QStringLiteral("Psp"), QStringLiteral("A.PSP")) && ok;
    return ok;
}

const char *const kUnit = "; unit\r\n[Main]\r\nName = Насос 1\r\nOld=x\r\nDate=01.01.2024\r\n\r\n[Balans]\r\nSvet=0\r\n";

// The whole-file writes this process makes, counted while it lives.
struct TWriteCounter {
    int Writes = 0;
    TWriteCounter()
    {
        SetWriteStepHook([this](TWriteStep s, const QString &) {
            Writes += s == TWriteStep::Opened;
            return true;
        });
    }
    ~TWriteCounter() { SetWriteStepHook({}); }
};

}  // namespace

// The bytes the unit's keys make when written one by one over `old`, in a file of their own.
static QByteArray BytesOfSingleWrites(const QByteArray &old)
{
    QTemporaryDir scratch;
    const QString single = scratch.filePath(QStringLiteral("SINGLE.INI"));
    WriteAll(single, old);
    TIniFile one(single);
    if (!WriteUnitKeys(one))
        ADD_FAILURE() << "the single writes failed: " << one.LastError().toStdString();
    return ReadAll(single);
}

// A batch writes its keys once, in the very bytes the same writes make one by one; until its
// commit the file is untouched and the object reads the batch's values. An inner batch leaves the
// writing to the outer one; a batch given up writes nothing and forgets its edits.
TEST_F(IniFileTest, ABatchWritesItsKeysAsOneWholeWrite)
{
    Put(kUnit);
    const QByteArray old = ReadAll(path);
    const QByteArray expected = BytesOfSingleWrites(old);
    ASSERT_NE(expected, old);

    {
        SCOPED_TRACE("one batch");
        TWriteCounter counter;
        TIniFile ini(path);
        TIniBatch batch(ini);
        EXPECT_TRUE(WriteUnitKeys(ini));
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QString()), QString::fromUtf8("Насос 2"));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Old")));
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Diag"), QStringLiteral("Level"), 0), 2.5);
        EXPECT_TRUE(batch.Commit());
        EXPECT_TRUE(ini.LastError().isEmpty());
        EXPECT_EQ(counter.Writes, 1);
        EXPECT_EQ(ReadAll(path), expected);
        // Values already there make no write.
        TIniBatch again(ini);
        EXPECT_TRUE(WriteUnitKeys(ini));
        EXPECT_TRUE(again.Commit());
        EXPECT_EQ(counter.Writes, 1);
    }
    {
        SCOPED_TRACE("nested batches");
        WriteAll(path, old);
        TIniFile ini(path);
        TIniBatch outer(ini);
        {
            TIniBatch inner(ini);
            EXPECT_TRUE(WriteUnitKeys(ini));
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_TRUE(outer.Commit());
        EXPECT_EQ(ReadAll(path), expected);
    }
    {
        SCOPED_TRACE("a batch given up");
        WriteAll(path, old);
        TWriteCounter counter;
        TIniFile ini(path);
        {
            TIniBatch batch(ini);
            EXPECT_TRUE(WriteUnitKeys(ini));
        }
        EXPECT_EQ(counter.Writes, 0);
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QString()), QString::fromUtf8("Насос 1"));
        EXPECT_TRUE(ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Old")));
        // The object goes on writing single keys at once.
        EXPECT_TRUE(ini.WriteInteger(QStringLiteral("Balans"), QStringLiteral("Svet"), 2));
        EXPECT_EQ(counter.Writes, 1);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Balans"), QStringLiteral("Svet"), 0), 2);
    }
}

// A batch whose write fails (a full disk at once or midway, a stop before the flush or the
// rename) or whose process dies at any step of it leaves the old file or the new one with every
// key; a failed batch says why, and the object reads what the file holds, as after a failed
// single write.
TEST_F(IniFileTest, ABatchThatFailsOrCrashesLeavesTheOldFileOrTheNewOneWithEveryKey)
{
    Put(kUnit);
    const QByteArray old = ReadAll(path);
    const QByteArray expected = BytesOfSingleWrites(old);

    for (const failed_writes::TFailure f : failed_writes::kFailures) {
        SCOPED_TRACE(failed_writes::FailureName(f));
        WriteAll(path, old);
        const int rc = failed_writes::InFailingChild(f, rlim_t(expected.size() / 2), [&] {
            TIniFile ini(path);
            TIniBatch batch(ini);
            WriteUnitKeys(ini);
            const bool batchFailed = !batch.Commit() && ini.LastError() == failed_writes::FailureReason(f);
            const bool singleFailed = !ini.WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("x")) &&
                                      ini.LastError() == failed_writes::FailureReason(f);
            return batchFailed && singleFailed &&
                   ini.ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QString()) == QString::fromUtf8("Насос 1") &&
                   ini.ValueExists(QStringLiteral("Main"), QStringLiteral("Old")) && !ini.SectionExists(QStringLiteral("Diag"));
        });
        EXPECT_EQ(rc, 0) << "the batch did not fail with its reason, or the object kept edits the file lacks";
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(failed_writes::Entries(dir.path()), QStringList{QStringLiteral("TEST.INI")});
    }

    for (const TWriteStep step : failed_writes::kSteps) {
        SCOPED_TRACE(int(step));
        WriteAll(path, old);
        ASSERT_TRUE(failed_writes::CrashedAtStep(step, 0, [&] {
            TIniFile ini(path);
            TIniBatch batch(ini);
            WriteUnitKeys(ini);
            batch.Commit();
        }));
        EXPECT_EQ(ReadAll(path), step == TWriteStep::Renamed ? expected : old);
        for (const QString &e : failed_writes::Entries(dir.path()))
            if (e != QLatin1String("TEST.INI"))
                QFile::remove(dir.filePath(e));
    }
}
