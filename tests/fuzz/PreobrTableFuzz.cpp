// The transform table PREOBR.INI and the transform settings on any bytes: every chain holds only
// known step codes and the pair tables agree with the chains.
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"
#include "signal/PreobrSettings.h"
#include "signal/PreobrTable.h"

namespace {

// The switch names each code instead of testing a range, so a new step code must be added here too
// or the check stops on it. psImpossible counts as known because the loop below tests the steps of
// impossible chains as well.
bool KnownStep(std::uint8_t c)
{
    switch (c) {
    case psImpossible: case psNone: case psIntegrate: case psDifferentiate: case psSpectrum:
    case psGarm: case psPartSpectrum: case psOgib: case psPowBand:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = fuzz::ScratchDir() + QStringLiteral("PREOBR.INI");
    fuzz::WriteFile(path, reinterpret_cast<const char *>(data), qsizetype(size));
    const TIniFile ini(path);
    LoadPreobrTable(ini);
    for (std::size_t i = 0; i < kPreobrTypeRows; ++i)
        for (std::size_t u = 0; u < kPreobrUnitsRows; ++u)
            for (std::size_t j = 0; j < kPreobrTypeRows; ++j)
                for (std::size_t v = 0; v < kPreobrUnitsRows; ++v) {
                    const auto &steps = PreobrTable[i][u][j][v];
                    for (std::uint8_t s : steps)
                        FUZZ_CHECK(KnownStep(s));
                    // The check runs one way: a possible chain needs both its pairs set, but a set
                    // pair proves nothing about a single chain. A possible chain at [0][1][1][0],
                    // for example, needs PreobrTypePairs[0][1] and PreobrUnitsPairs[1][0].
                    if (steps[0] != psImpossible) {
                        FUZZ_CHECK(PreobrTypePairs[i][j]);
                        FUZZ_CHECK(PreobrUnitsPairs[u][v]);
                    }
                }
    ReadPreobrSettings(ini);
    const TPowBandSettings bands = ReadPowBandSettings(ini);
    FUZZ_CHECK(bands.Bands.size() == std::size_t(kPowBandUserBands));
    return 0;
}
