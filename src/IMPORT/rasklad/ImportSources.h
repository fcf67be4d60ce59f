#pragma once
// The measurement sources a machine unit can import from (the source selection of its command
// "Импорт сигналов"), and the entry points through which the import of each source starts.
//
// Each import is built in its own place and fills its entry when it is installed; the source
// selection starts a source through its entry, and tells the user that the protocol is not part of
// this build while the entry is empty.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class TAgregatDBLevel;
class TImportRasklad;

constexpr int kImportSourceCount = 21;

// Source numbers with an import path of their own.
enum TImportSource : int {
    isKestrel = 7,         // Kestrel measurement files
    isOrselSerial = 8,     // the old analyser over its serial line, into the layout import
    isHandHarmonics = 12,  // manual and spreadsheet harmonics
    isLinkImport = 14,     // the link import of the maker's instruments
    isVik3 = 15,           // the same link import
    isKmx24 = 18,          // the networked recorder
    isHalden = 20,         // the Halden library, into the layout import
};

// String-table ids of the source texts (0: the fixed text of ImportSourceFixedText).
extern const std::array<int, kImportSourceCount + 1> ImportSourceTextIds;
// Program masks: bit p stands for program p of the archive.
extern const std::array<std::uint32_t, kImportSourceCount + 1> ImportSourceMasks;
// The texts of the sources (filled from the string table by FillImportSourceNames).
extern std::array<QString, kImportSourceCount + 1> ImportSourceNames;
void FillImportSourceNames();
// The sources a machine unit of this program set sees, in list order.
std::vector<int> ImportSourcesFor(std::uint32_t progSet);

struct TImportSourceEntries {
    // Kestrel file import for the machine unit (owner: the source dialog); its modal result.
    std::function<int(QObject *owner, TAgregatDBLevel *agregat)> Kestrel;
    // The sources that fill the layout import's read blocks (the old analyser, the Halden
    // library): false when the user cancelled.
    std::function<bool(QObject *owner, TImportRasklad &layout)> OrselSerial;
    std::function<bool(QObject *owner, TImportRasklad &layout)> Halden;
    // Manual and spreadsheet harmonics entry; its modal result.
    std::function<int(QObject *owner, TAgregatDBLevel *agregat)> HandHarmonics;
    // The link import of the maker's instruments for the machine unit.
    std::function<void(TAgregatDBLevel *agregat)> LinkImport;
    // The networked recorder's window for the machine unit (owner: the unit's owner form).
    std::function<void(QObject *owner, TAgregatDBLevel *agregat)> Kmx24;
};

extern TImportSourceEntries ImportSourceEntries;
