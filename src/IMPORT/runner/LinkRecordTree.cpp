/*
 * Turns the raw record entries of a device into a flat list of tree items, their node texts and
 * the relative file paths of downloads. The entry accessors read fields at fixed byte offsets, and
 * the tree builder, the texts and the paths rest on them. Entries should pass
 * NormaliseLinkRecordEntry first, since sorting, texts and file names use the date and time as
 * stored. BuildLinkRecordTree may change or reorder the records, so an item's entry index refers
 * to the list as it stands after the call.
 */
#include "IMPORT/runner/LinkRecordTree.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/runner/LinkVocabulary.h"
#include "platform/PathNoCase.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {
QString Zeros(std::uint32_t v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

// From here the bytes are hundredths, second, minute, hour, a two-byte year, month and day.
const std::uint8_t *Stamp(const std::uint8_t *entry) { return entry + kLinkEntryStampOffset; }

QString NameText(const std::uint8_t *entry)
{
    return entry[kLinkEntryNameOffset] == 0 ? QString() : QStringLiteral(" \"") + LinkEntryName(entry) + u'"';
}

QString NumberText(const std::uint8_t *entry)
{
    // The entry's own number comes first; when it is 0 the record address stands in, and with a
    // zero first word too there is no number text.
    if (LinkEntryNumber(entry) != 0)
        return QStringLiteral(" №") + Zeros(LinkEntryNumber(entry), 3);
    if (LinkGetWord(entry) != 0)
        return QStringLiteral(" №") + Zeros(LinkEntryAddress(entry), 3);
    return {};
}

QString DateText(const std::uint8_t *entry)
{
    const QString main = QStringLiteral("MainForm");
    return QStringLiteral(", ") + LinkText(main, QStringLiteral("AtStr")) + u' ' + LinkPackedDateText(Stamp(entry)) +
           QStringLiteral(", ") + LinkText(main, QStringLiteral("InStr")) + u' ' + LinkPackedTimeText(Stamp(entry));
}

// The record addresses of the nodes added so far, each to the last node that has it.
class TAddressIndex {
public:
    void Add(std::uint32_t address, int item) { last_[address] = item; }
    int Find(std::uint32_t address) const
    {
        // A missing address gives -2, because -1 is already a valid answer: the device node.
        const auto it = last_.find(address);
        return it == last_.end() ? -2 : it->second;
    }

private:
    std::unordered_map<std::uint32_t, int> last_;
};
constexpr int kNotFound = -2;
}  // namespace

std::uint16_t LinkEntryType(const std::uint8_t *entry) { return LinkGetWord(entry + 4); }
std::uint16_t LinkEntryNumber(const std::uint8_t *entry) { return LinkGetWord(entry + 2); }
std::uint32_t LinkEntryAddress(const std::uint8_t *entry) { return LinkRecordAddress(LinkGetWord(entry + 48), LinkGetWord(entry)); }
std::int32_t LinkEntryParent(const std::uint8_t *entry) { return std::int32_t(LinkGetDword(entry + 14)); }
QString LinkEntryName(const std::uint8_t *entry)
{
    // The name takes bytes 18 to 46 at most and so ends before the address word at 48.
    return LinkCharsToText(reinterpret_cast<const char *>(entry + kLinkEntryNameOffset), kLinkEntryNameMax);
}
bool IsLinkFolderType(int type) { return type == letFolder4 || type == letDevice || type == letFolder; }

void NormaliseLinkRecordEntry(TDeviceRecordEntry &e)
{
    // 2009 and 109 both become 2009, while 1998 becomes 2098.
    LinkPutWord(&e[10], std::uint16_t(LinkGetWord(&e[10]) % 100 + 2000));
    // Month 13 wraps to 0 and is then raised to 1; 14 wraps to 1 directly.
    e[12] = std::uint8_t(e[12] % 13);
    if (e[12] == 0)
        e[12] = 1;
    // The mask keeps 0 to 31 and 0 is raised to 1; the day is not matched to the length of the
    // month.
    e[13] = std::uint8_t(e[13] & 31);
    if (e[13] == 0)
        e[13] = 1;
    e[9] = std::uint8_t(e[9] % 24);
    e[8] = std::uint8_t(e[8] % 60);
    e[7] = std::uint8_t(e[7] % 60);
    e[6] = std::uint8_t(e[6] % 100);
}

std::vector<TLinkTreeItem> BuildLinkRecordTree(std::uint32_t v, std::vector<TDeviceRecordEntry> &records, int count)
{
    count = std::clamp(count, 0, int(records.size()));
    std::vector<TLinkTreeItem> items;
    items.reserve(std::size_t(count));
    if (v <= 107) {
        // Folders do not nest here: each goes under the device node and takes over the entries
        // that follow. Types 9, 0, 9, 2 give the parents -1, 0, -1, 2. Entries ahead of the first
        // folder stay under the device node.
        int folder = -1;
        for (int i = 0; i < count; ++i) {
            const std::uint16_t type = LinkEntryType(records[std::size_t(i)].data());
            if (type == letDevice)
                continue;
            if (type == letFolder) {
                items.push_back({-1, i});
                folder = int(items.size()) - 1;
            } else {
                items.push_back({folder, i});
            }
        }
        return items;
    }
    // The device node has address 0 and is found when no later node has it.
    TAddressIndex index;
    index.Add(0, -1);
    // A node enters the index only after it is appended, so a parent found there has a smaller
    // item index than its child.
    auto add = [&](int parent, int i) {
        items.push_back({parent, i});
        index.Add(LinkEntryAddress(records[std::size_t(i)].data()), int(items.size()) - 1);
    };
    auto skipped = [&](int i) {
        const std::uint16_t type = LinkEntryType(records[std::size_t(i)].data());
        return type == letDevice || type == letEmpty;
    };
    if (v <= 199) {
        for (int i = 0; i < count; ++i) {
            std::uint8_t *e = records[std::size_t(i)].data();
            // Clears the high half of the parent dword at 14 in the caller's list: 0x00010003
            // becomes 3. This runs over the whole list before parents are read.
            LinkPutWord(e + 16, 0);  // the parent field keeps its low 16 bits
        }
        for (int i = 0; i < count; ++i) {
            if (skipped(i))
                continue;
            const std::int32_t parent = LinkEntryParent(records[std::size_t(i)].data());
            int node = -1;
            // The position counts from 1, so parent 3 means records[2]. Its address is then looked
            // up rather than its position used, since skipped entries make item and record indexes
            // differ. A position out of range, or a folder not yet added, leads to the device
            // node.
            if (parent >= 1 && parent <= count) {
                const int found = index.Find(LinkEntryAddress(records[std::size_t(parent - 1)].data()));
                node = found == kNotFound ? -1 : found;
            }
            add(node, i);
        }
        return items;
    }
    // Ascending folder reference, newest first within one folder; equal ones keep their order.
    std::stable_sort(records.begin(), records.begin() + count, [](const TDeviceRecordEntry &a, const TDeviceRecordEntry &b) {
        const std::int32_t pa = LinkEntryParent(a.data()), pb = LinkEntryParent(b.data());
        if (pa != pb)
            return pa < pb;
        // Above 0 means a is newer and goes first. Equal stamps give false both ways, which the
        // sort needs for a valid order.
        return CompareLinkPackedTime(Stamp(a.data()), Stamp(b.data())) > 0;
    });
    for (int i = 0; i < count; ++i) {
        if (skipped(i))
            continue;
        const std::int32_t parent = LinkEntryParent(records[std::size_t(i)].data());
        int node = -1;
        // Reference 0 is the device node itself and must not be looked up, because a later node
        // with address 0 would have replaced it in the index. Other references are looked up by
        // their low 16 bits, so 0x00010007 searches for address 7.
        if (parent != 0) {
            const int found = index.Find(std::uint32_t(parent) & 0xFFFF);
            node = found == kNotFound ? -1 : found;
        }
        add(node, i);
    }
    return items;
}

QString LinkNodeText(std::uint32_t kind, const std::uint8_t *entry)
{
    const std::uint16_t type = LinkEntryType(entry);
    const QString t = QStringLiteral("(-) ") + LinkRecordTypeName(kind, type);
    switch (type) {
    case 1: case 11: case 18: case 23: case 24: case 25:
        return t + NameText(entry) + NumberText(entry) + DateText(entry);
    case 2:
        return t + DateText(entry);
    // Folder types show the bare name, without the "(-) " marker.
    case 4: case 8: case 9:
        return LinkEntryName(entry);
    case 5:
        return t + QStringLiteral(" \"") + LinkEntryName(entry) + u'"' + DateText(entry);
    default:
        return t + NumberText(entry) + DateText(entry);
    }
}

// Relies on the three-character marker that LinkNodeText puts in front; the space after it stays,
// so "(-) X" becomes "(+) X".
QString LinkReadNodeText(const QString &text) { return QStringLiteral("(+)") + text.mid(3); }

bool LinkLoadEnabledForType(int type)
{
    switch (type) {
    case 1: case 5: case 6: case 10: case 13: case 14: case 15: case 16: case 17: case 20: case 21:
        return false;
    default:
        // Negative types and those above 28, such as the empty type 255, are disabled as well.
        return type >= 0 && type <= 28;
    }
}

std::optional<QString> LinkRecordRelativePath(std::uint32_t kind, const QStringList &folders, const std::uint8_t *entry)
{
    QString path;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        // One unsuitable folder name drops the whole path, so the record is not placed in some
        // other folder instead.
        if (!IsSafePathPart(folder)) {
            LinkLog()->error("record folder name \"{}\" is not a path part: the record is not written", folder.toStdString());
            return std::nullopt;
        }
        path += folder + u'/';
    }
    const std::uint8_t *s = Stamp(entry);
    // Number 7 of 5 March 2009, 14:02:09 ends in "#007_20090305_140209.msm". Zeros pads but never
    // cuts, so the fixed widths depend on a normalised stamp.
    return path + LinkRecordTypeName(kind, LinkEntryType(entry)) + u'#' + Zeros(LinkEntryNumber(entry), 3) + u'_' +
           Zeros(LinkGetWord(s + 4), 4) + Zeros(s[6], 2) + Zeros(s[7], 2) + u'_' + Zeros(s[3], 2) + Zeros(s[2], 2) +
           Zeros(s[1], 2) + QStringLiteral(".msm");
}
