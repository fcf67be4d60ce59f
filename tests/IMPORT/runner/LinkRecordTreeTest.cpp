// The record list as the link window arranges it: entries normalised, the tree of each link
// version's folder rules, node texts, and the file a downloaded record goes to.
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkRecordTree.h"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct E {
    std::uint16_t type = 0;
    std::uint16_t number = 0;
    std::uint16_t address = 0;
    std::int32_t parent = 0;
    const char *name = "";
    std::uint8_t minute = 0;
    std::uint16_t addressHigh = 255;
};

TDeviceRecordEntry Entry(const E &e)
{
    TDeviceRecordEntry r{};
    LinkPutWord(&r[0], e.address);
    LinkPutWord(&r[2], e.number);
    LinkPutWord(&r[4], e.type);
    r[8] = e.minute;
    r[9] = 14;
    LinkPutWord(&r[10], 2009);
    r[12] = 3;
    r[13] = 5;
    for (int i = 0; i < 4; ++i)
        r[14 + i] = std::uint8_t(std::uint32_t(e.parent) >> (8 * i));
    std::memcpy(&r[18], e.name, std::min<std::size_t>(std::strlen(e.name), 29));
    LinkPutWord(&r[48], e.addressHigh);
    return r;
}

std::vector<TDeviceRecordEntry> List(std::initializer_list<E> entries)
{
    std::vector<TDeviceRecordEntry> v;
    for (const E &e : entries)
        v.push_back(Entry(e));
    return v;
}

// The tree as text: each node by its list entry's number (folders by name), indented by depth.
std::string Shape(const std::vector<TLinkTreeItem> &items, const std::vector<TDeviceRecordEntry> &records)
{
    std::vector<int> depth(items.size(), 0);
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        depth[i] = items[i].Parent < 0 ? 0 : depth[std::size_t(items[i].Parent)] + 1;
        const std::uint8_t *e = records[std::size_t(items[i].Entry)].data();
        out += std::string(std::size_t(depth[i]), '.') +
               (IsLinkFolderType(LinkEntryType(e)) ? LinkEntryName(e).toStdString() : std::to_string(LinkEntryNumber(e))) + ' ';
    }
    return out;
}
}  // namespace

TEST(LinkRecordTree, Version107FoldersHoldTheEntriesAfterThem)
{
    auto records = List({{0, 1}, {8, 0, 0, 0, "dev"}, {9, 0, 10, 0, "A"}, {0, 2}, {0, 3}, {9, 0, 11, 0, "B"}, {0, 4}});
    const auto items = BuildLinkRecordTree(107, records, int(records.size()));
    // Records before the first folder hang under the device node; the device entry is never shown.
    EXPECT_EQ(Shape(items, records), "1 A .2 .3 B .4 ");
}

TEST(LinkRecordTree, Version150FoldersByListPosition)
{
    // Entry 5 names position 2 (folder A, address 10); 6 names position 9 (past the list): device node;
    // the high word of the parent field is dropped; 255 and 8 entries are left out.
    auto records = List({{9, 0, 11, 0, "B"}, {9, 0, 10, 0, "A"}, {0, 5, 20, 2}, {0, 6, 21, 9}, {0, 7, 22, 0x10001},
                         {255}, {8}});
    const auto items = BuildLinkRecordTree(150, records, int(records.size()));
    EXPECT_EQ(Shape(items, records), "B A .5 6 .7 ");
}

TEST(LinkRecordTree, Version200SortsByFolderNewestFirst)
{
    // Two records of folder 10 come newest first; a record whose folder address matches nothing
    // is placed under the device node; a folder inside a folder.
    auto records = List({{0, 1, 30, 10, "", 1}, {9, 0, 10, 0, "A"}, {0, 2, 31, 10, "", 5}, {0, 3, 32, 77},
                         {9, 0, 12, 10, "C"}, {0, 4, 33, 12}, {255, 0, 0, 10}});
    const auto items = BuildLinkRecordTree(201, records, int(records.size()));
    EXPECT_EQ(Shape(items, records), "A .2 .1 .C ..4 3 ");
}

TEST(LinkRecordTree, CountBeyondTheListIsClamped)
{
    auto records = List({{0, 1}});
    EXPECT_EQ(BuildLinkRecordTree(107, records, 5).size(), 1u);
    EXPECT_TRUE(BuildLinkRecordTree(201, records, -3).empty());
}

TEST(LinkRecordTree, EntriesAreNormalised)
{
    struct Case {
        std::uint16_t year;
        std::uint8_t month, day, hour, minute, second, hundredths;
        std::uint16_t wantYear;
        std::uint8_t wantMonth, wantDay, wantHour;
    };
    const Case cases[] = {
        {9, 0, 0, 25, 0, 0, 0, 2009, 1, 1, 1},
        {2009, 13, 35, 23, 0, 0, 0, 2009, 1, 3, 23},
        {1999, 12, 31, 0, 0, 0, 0, 2099, 12, 31, 0},
    };
    for (const Case &c : cases) {
        TDeviceRecordEntry e{};
        LinkPutWord(&e[10], c.year);
        e[12] = c.month;
        e[13] = c.day;
        e[9] = c.hour;
        e[8] = 61;
        e[7] = 75;
        e[6] = 150;
        NormaliseLinkRecordEntry(e);
        EXPECT_EQ(LinkGetWord(&e[10]), c.wantYear) << c.year;
        EXPECT_EQ(e[12], c.wantMonth) << int(c.month);
        EXPECT_EQ(e[13], c.wantDay) << int(c.day);
        EXPECT_EQ(e[9], c.wantHour) << int(c.hour);
        EXPECT_EQ(e[8], 1);
        EXPECT_EQ(e[7], 15);
        EXPECT_EQ(e[6], 50);
    }
}

TEST(LinkRecordTree, NodeTextsByType)
{
    ResetLinkTexts();
    const QString date = QStringLiteral(", от 05.03.2009, в 14:02:00");
    struct Case {
        E entry;
        std::uint32_t kind;
        QString want;
    };
    const Case cases[] = {
        {{0, 7, 0, 0, "", 2}, 10, QStringLiteral("(-) Замер №007") + date},
        {{0, 7, 0, 0, "", 2}, 40, QStringLiteral("(-) Сигнал №007") + date},
        {{0, 0, 12, 0, "", 2}, 10, QStringLiteral("(-) Замер №012") + date},   // no number: the address
        {{0, 0, 0, 0, "", 2}, 10, QStringLiteral("(-) Замер") + date},
        {{1, 3, 0, 0, "cfg", 2}, 10, QStringLiteral("(-) Config \"cfg\" №003") + date},
        {{2, 3, 0, 0, "x", 2}, 10, QStringLiteral("(-) Статистика") + date},
        {{5, 3, 0, 0, "  Route A ", 2}, 10, QStringLiteral("(-) Маршрут \"Route A\"") + date},
        {{9, 0, 0, 0, "Line1", 2}, 10, QStringLiteral("Line1")},
        {{0, 1234, 0, 0, "", 2}, 10, QStringLiteral("(-) Замер №1234") + date},
    };
    for (const Case &c : cases) {
        const TDeviceRecordEntry e = Entry(c.entry);
        EXPECT_EQ(LinkNodeText(c.kind, e.data()), c.want) << c.want.toStdString();
    }
    EXPECT_EQ(LinkReadNodeText(QStringLiteral("(-) Замер №007")), QStringLiteral("(+) Замер №007"));
}

TEST(LinkRecordTree, LoadFollowsTheSelectedType)
{
    for (int t : {1, 5, 6, 10, 13, 14, 15, 16, 17, 20, 21, 29, 255})
        EXPECT_FALSE(LinkLoadEnabledForType(t)) << t;
    for (int t : {0, 2, 3, 4, 7, 8, 9, 11, 12, 18, 19, 22, 28})
        EXPECT_TRUE(LinkLoadEnabledForType(t)) << t;
}

TEST(LinkRecordTree, RecordFileNames)
{
    ResetLinkTexts();
    const TDeviceRecordEntry e = Entry({0, 7, 0, 0, "", 2});
    EXPECT_EQ(LinkRecordRelativePath(10, {QStringLiteral("Line1")}, e.data()).value_or(QString()),
              QStringLiteral("Line1/Замер#007_20090305_140200.msm"));
    EXPECT_EQ(LinkRecordRelativePath(10, {QStringLiteral("A"), QString(), QStringLiteral("B")}, e.data()).value_or(QString()),
              QStringLiteral("A/B/Замер#007_20090305_140200.msm"));
    // Folder names the device sends are path parts: nothing may leave the work folder.
    for (const char *bad : {"..", ".", "a/b", "a\\b", "../x"})
        EXPECT_FALSE(LinkRecordRelativePath(10, {QString::fromLatin1(bad)}, e.data()).has_value()) << bad;
}
