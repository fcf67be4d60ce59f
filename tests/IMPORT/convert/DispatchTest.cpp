// The dispatch of device kinds: the table of kinds, converters and accepted record types,
// LINK.INI's Types written from it, and the received file kept when its record is refused.
#include "Records.h"
#include "IMPORT/convert/Dispatch.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include "IMPORT/link/LinkParams.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

namespace {
// Checks how a device kind is led to its converter and what happens to the received file and
// LINK.INI around it. The fixture gives each test a temporary directory, an empty list and a sink
// pointing at that list; Received writes record bytes to a file there, and ImportConverter or a
// pair from MakeConverterPairs then reads it. A successful import returns 1, fills the list and
// deletes the file, while a refusal returns 0, keeps the file and leaves a reason in the sink. The
// last test stands outside the fixture because it hands over ownership of its sink.
class Dispatch : public ::testing::Test {
protected:
    // Deleted with its contents when the test ends, so files that a refused import keeps do not
    // pile up.
    QTemporaryDir dir;
    // Declared before the sink that points at it, so it is destroyed after the sink.
    TImportZamerList list;
    TConvertSink sink;
    void SetUp() override
    {
        LinkLog()->set_level(spdlog::level::off);
        sink.List = &list;
    }
    // The local QFile closes on return, so the bytes are on disk before a converter opens the
    // path. Calls with the default name reuse one file, and opening it for writing drops the
    // earlier contents.
    QString Received(const QByteArray &bytes, const QString &name = QStringLiteral("_rec.msm"))
    {
        const QString path = dir.path() + "/" + name;
        QFile f(path);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(Dispatch, EveryKindWithAConverterIsPaired)
{
    const TLinkImportPairs pairs = MakeConverterPairs(sink);
    std::vector<std::int32_t> kinds;
    for (const auto &p : pairs)
        kinds.push_back(p.first);
    // Sorting makes the comparison independent of table order; a kind paired twice would still
    // fail, as duplicates stay in the vector.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::int32_t>{10, 11, 12, 20, 50, 51, 60, 61, 70, 71, 120, 140, 200, 210, 220, 230, 240, 243}));
    // Kinds without a converter: their records are downloaded and make nothing.
    for (std::uint32_t kind : {30u, 40u, 90u, 100u, 110u, 111u, 130u, 150u, 160u, 170u, 180u, 190u, 5u}) {
        // A kind may be missing from the table or have a row with no converter; both count as
        // having none, and the null test comes first to guard the member access.
        const TDeviceKindRow *row = FindDeviceKind(kind);
        EXPECT_TRUE(row == nullptr || row->Converter == nullptr) << kind;
    }
    // Kinds that share a family share its converter.
    EXPECT_EQ(FindDeviceKind(20)->Converter, FindDeviceKind(12)->Converter);
    EXPECT_EQ(FindDeviceKind(71)->Converter, FindDeviceKind(140)->Converter);
    EXPECT_EQ(FindDeviceKind(11)->Converter, FindDeviceKind(61)->Converter);
    EXPECT_EQ(FindDeviceKind(240)->Converter, FindDeviceKind(243)->Converter);
    EXPECT_NE(FindDeviceKind(220)->Converter, FindDeviceKind(230)->Converter);
}

TEST_F(Dispatch, AcceptedTypesGoToLinkIniOneSectionPerDevice)
{
    const QString ini = dir.path() + "/LINK.INI";
    EXPECT_EQ(WriteAcceptedRecordTypes(ini, false), lrPathIniFile) << "no LINK.INI: the writes fail, the import goes on";
    // Creates an empty LINK.INI; the temporary QFile closes it at the end of the statement, before
    // the writer opens it.
    ASSERT_TRUE(QFile(ini).open(QIODevice::WriteOnly));
    const struct {
        std::uint32_t Kind;
        const char *Types, *TypesInProgram6;
    } expected[] = {
        {40, "$0E", "$0E"}, {140, "$0E", "$0E"}, {60, "$00", "$00"}, {20, "$00", "$00"}, {10, "$00", "$00"},
        {71, "$00", "$00"}, {12, "$00$0C", "$00$0C"},  // one section with kind 11, which comes later
        {210, "$00", "$00"}, {70, "$09$00$0C", "$09$00$0C"},
        {11, "$00$0C", "$00$0C"}, {51, "$00$0C", "$00$0C"}, {61, "$00$0C", "$00$0C"}, {120, "$00$0C", "$00$0C"},
        {200, "$09$00", "$09$00"}, {240, "$09$00", "$09$00"}, {243, "$09$00", "$09$00"}, {220, "$09$00", "$09$00"},
        {230, "$09$00", "$09$00"}, {50, "$00", "$07"},
    };
    // Both passes write to the same file, so the second must replace values from the first: kind
    // 50 goes from $00 to $07 while the others stay as they were.
    for (bool program6 : {false, true}) {
        EXPECT_EQ(WriteAcceptedRecordTypes(ini, program6), 1);
        TIniFile f(ini);
        // The default "?" matches no expected value, so a missing section or key fails instead of
        // passing unnoticed.
        for (const auto &e : expected)
            EXPECT_EQ(f.ReadString(LinkDeviceName(e.Kind), "Types", "?"), QString(program6 ? e.TypesInProgram6 : e.Types))
                << e.Kind << (program6 ? " in program 6" : "");
    }
    std::set<QString> sections;
    for (const TDeviceKindRow &row : DeviceKindTable())
        sections.insert(LinkDeviceName(row.Kind));
    // The expected table has 19 kinds, and the set merges the shared name of 11 and 12, which
    // leaves 18.
    EXPECT_EQ(sections.size(), std::size(expected) - 1) << "every kind has a section of its own but 11 and 12, which share a name";
}

TEST_F(Dispatch, UnderstoodFileIsDeletedAndItsRecordsAdded)
{
    const QString file = Received(records::Rev1().Bytes());
    EXPECT_EQ(ImportConverter(file, 11, nullptr, sink), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_TRUE(sink.LastFailure.isEmpty());
}

TEST_F(Dispatch, RefusedFileIsKeptWithTheReason)
{
    records::TRec damaged = records::VikAntes();
    // Overwrites the checksum field at 43 with 0 and leaves the header bytes alone, so the
    // mismatch alone causes the refusal.
    damaged.U16(43, 0);
    const struct {
        const char *Name;
        std::int32_t Kind;
        QByteArray Bytes;
    } cases[] = {
        {"bad checksum", 60, damaged.Bytes()},
        {"empty file", 230, QByteArray()},
        {"no items", 12, records::TRec(28).Bytes()},
        {"not an image", 200, QByteArray(100, 'x')},
        {"no converter for the kind", 40, records::Rev1().Bytes()},
        {"unknown kind", 999, records::Rev1().Bytes()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Received(c.Bytes);
        EXPECT_EQ(ImportConverter(file, c.Kind, nullptr, sink), 0);
        EXPECT_TRUE(QFile::exists(file)) << "the data is not lost";
        EXPECT_FALSE(sink.LastFailure.isEmpty());
        // The link window shows the reason in Russian; the converter's words are the detail.
        EXPECT_EQ(LinkImportRefusal, ConvertFailureForUser(sink.LastFailure));
        EXPECT_NE(LinkImportRefusal, ConvertFailureUnknown()) << sink.LastFailure.toStdString();
        EXPECT_FALSE(LinkImportRefusal.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << LinkImportRefusal.toStdString();
        // The list is shared by all cases, so a single record added by one of them would be
        // noticed here.
        EXPECT_TRUE(list.empty());
        // The import leaves the file in place, so the test removes it before the next case writes
        // the same name.
        QFile::remove(file);
    }
    EXPECT_EQ(ImportConverter(dir.path() + "/missing.msm", 11, nullptr, sink), 0);
    EXPECT_FALSE(sink.LastFailure.isEmpty());
}

TEST_F(Dispatch, WithoutARunningImportNothingIsTouched)
{
    // No list is set in this sink, which is how the converters learn that no import is running.
    // One file serves every pair because each call must leave it untouched.
    TConvertSink none;
    const QString file = Received(records::Rev1().Bytes());
    for (const auto &p : MakeConverterPairs(none))
        EXPECT_EQ(p.second(file, p.first, nullptr), 0) << p.first;
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(Dispatch, PairsConvertIntoTheSinkAndTakeTheRecordNumberFromTheEntry)
{
    const TLinkImportPairs pairs = MakeConverterPairs(sink);
    // Looked up by kind, so the test does not depend on the order of the pairs.
    const auto tavro4 = std::find_if(pairs.begin(), pairs.end(), [](const auto &p) { return p.first == 243; });
    ASSERT_NE(tavro4, pairs.end());
    std::array<std::uint8_t, 64> entry{};
    // Byte 2 of the directory entry supplies the number in the title: 42 here gives a title
    // starting with "Замер 42".
    entry[2] = 42;
    const QString file = Received(records::Tavro4Tacho().Bytes());
    EXPECT_EQ(tavro4->second(file, 243, entry.data()), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[1]->Title.startsWith(QString::fromUtf8("Замер 42 отметчик"))) << list[1]->Title.toStdString();
}
}  // namespace

// Pairs made with a shared sink keep it alive after the caller let go of its own reference.
TEST(DispatchShared, PairsKeepTheirSink)
{
    LinkLog()->set_level(spdlog::level::off);
    QTemporaryDir dir;
    TImportZamerList list;
    // The temporary shared pointer is gone after this statement, so the pairs are the sink's only
    // owners. The list is held by plain address and must outlive them, hence its earlier
    // declaration.
    TLinkImportPairs pairs = MakeConverterPairs(std::make_shared<TConvertSink>(TConvertSink{&list, nullptr, {}}));
    const auto rev1 = std::find_if(pairs.begin(), pairs.end(), [](const auto &p) { return p.first == 61; });
    ASSERT_NE(rev1, pairs.end());
    const QString file = dir.path() + "/_r.msm";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(records::Rev1().Bytes());
    // Needed here because f stays in scope during the import; without it, buffered bytes might not
    // be in the file when the converter reads it.
    f.close();
    EXPECT_EQ(rev1->second(file, 61, nullptr), 1);
    EXPECT_EQ(list.size(), 2u);
}
