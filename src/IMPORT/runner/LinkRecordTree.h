#pragma once
// The device's record list as the link window shows it: the entries normalised, arranged into
// a tree by the link version's folder rules, the text of each node, the file a downloaded
// record is written to, and which node types can be downloaded. No widgets here: the window
// turns the items into tree nodes.
#include "IMPORT/link/Link.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Record types with a role in the list.
enum TLinkEntryType : std::uint16_t {
    letConfig = 1, letFolder4 = 4, letRoute = 5, letDevice = 8, letFolder = 9, letAllTypes = 14, letEmpty = 255
};
constexpr int kLinkEntryNameOffset = 18;
constexpr int kLinkEntryNameMax = 29;
constexpr int kLinkEntryStampOffset = 6;

std::uint16_t LinkEntryType(const std::uint8_t *entry);
std::uint16_t LinkEntryNumber(const std::uint8_t *entry);
std::uint32_t LinkEntryAddress(const std::uint8_t *entry);
std::int32_t LinkEntryParent(const std::uint8_t *entry);
QString LinkEntryName(const std::uint8_t *entry);
bool IsLinkFolderType(int type);  // 4, 8 and 9: nodes whose children are downloaded together

// Brings the date and time of an entry into range: year mod 100 + 2000, month 1..12, day
// 1..31, hour, minute, second and hundredths below 24, 60, 60 and 100.
void NormaliseLinkRecordEntry(TDeviceRecordEntry &entry);

// One node of the record tree: the index of its parent among the items before it (-1: the
// device node) and the index of its entry in the record list.
struct TLinkTreeItem {
    int Parent = -1;
    int Entry = 0;
};
// Arranges the first count entries of records under the device node, by the link version:
// up to 107 each folder (type 9) holds the entries after it; 108..199 an entry names its
// folder by its position in the list; from 200 by the folder's record address, the list being
// sorted first by folder and newest first within one folder (records is reordered). Device
// entries (type 8) are left out, from 108 on empty entries (255) too. n log n in the count.
std::vector<TLinkTreeItem> BuildLinkRecordTree(std::uint32_t linkVersion, std::vector<TDeviceRecordEntry> &records,
                                               int count);

// The text of an entry's node ("(-) Замер №007, от 05.03.09, в 14:02:09" and so on).
QString LinkNodeText(std::uint32_t kind, const std::uint8_t *entry);
// The node text of a downloaded record: "(+)" in place of its first three characters.
QString LinkReadNodeText(const QString &text);
// Whether the download button is enabled for a selected node of this type.
bool LinkLoadEnabledForType(int type);

// The file a record is downloaded to, relative to the work folder: the names of its folders
// (top first), then T#NNN_YYYYMMDD_HHMMSS.msm. Nothing when a folder name the device sent is
// not a safe path part (a separator, "." or ".."); empty folder names add no level.
std::optional<QString> LinkRecordRelativePath(std::uint32_t kind, const QStringList &folders, const std::uint8_t *entry);
