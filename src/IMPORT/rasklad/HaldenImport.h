#pragma once
// Measurements of a Halden collector through its maker's link library, which lies outside this
// program and is loaded by name: the library calls back once per measurement block, and each
// block becomes a read block of the layout import.
//
// The library's side, as this program calls it (C calling convention):
//   int32 EntryPoint(int32 a, int32 b, THaldenBlockCallback callback)   -- called as (2, 1, cb)
//   bool callback(int32 number, double dateTime, IHaldenBlock *block)   -- answered false
// where IHaldenBlock is a reference-counted object whose first member points to its table of
// operations, each taking the object as its first argument (IHaldenBlockVtbl below).
#include <QString>
#include <cstdint>

class TImportRasklad;

extern "C" {
struct IHaldenBlock;
struct IHaldenBlockVtbl {
    void *QueryInterface;                          // 0, not used
    std::uint32_t (*AddRef)(IHaldenBlock *self);   // 1
    std::uint32_t (*Release)(IHaldenBlock *self);  // 2
    double (*Rate)(IHaldenBlock *self);            // 3: the x step is 1 / rate
    std::int32_t (*Count)(IHaldenBlock *self);     // 4: number of values
    void *Unused5, *Unused6, *Unused7, *Unused8;   // 5-8
    double (*Scale)(IHaldenBlock *self);           // 9
    const void *(*Values)(IHaldenBlock *self);     // 10: floats (spectrum) or int16 (time signal)
    std::uint8_t (*Kind)(IHaldenBlock *self);      // 11
    std::int32_t (*Channel)(IHaldenBlock *self);   // 12
};
struct IHaldenBlock {
    const IHaldenBlockVtbl *Vtbl;
};
typedef bool (*THaldenBlockCallback)(std::int32_t number, double dateTime, IHaldenBlock *block);
typedef std::int32_t (*THaldenEntryPoint)(std::int32_t a, std::int32_t b, THaldenBlockCallback callback);
}

// The most values a block may announce (a larger count is refused, not allocated).
constexpr std::int32_t kHaldenMaxValues = 1 << 24;

// The library's file: MAIN.INI [Import] "HaldenLibrary", by default "libHaldenWyrLink.so" in the
// program's folder.
QString HaldenLibraryPath();
// Loads the library, lets it offer its blocks into the layout's read blocks, frees it again.
// False when the library or its entry is missing (then `missing` says which), or no block came in.
bool RunHaldenImport(TImportRasklad &layout, const QString &libraryPath = HaldenLibraryPath(), QString *missing = nullptr);
// One block as the callback takes it (tests call it directly): false, as the library expects.
bool HaldenBlockCallback(std::int32_t number, double dateTime, IHaldenBlock *block);
