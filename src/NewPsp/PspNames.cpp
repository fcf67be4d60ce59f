/*
 * Defines the shared name tables and fills them by index on the first InitPspNameTables call;
 * before that call each entry is an empty string.
 */
#include "NewPsp/PspNames.h"

#include "core/ResText.h"

std::array<QString, kMehTypeCount> MehTypeNames;
std::array<QString, kMuftTypeCount + 1> MuftTypeNames;
std::array<QString, 2> PodshKindNames;
std::array<QString, 2> PresenceNames;

namespace {

// Cuts longer texts and pads shorter ones to exactly width characters.
QString Padded(int text, int width) { return LoadResText(text).left(width).leftJustified(width, u' '); }

}  // namespace

void InitPspNameTables()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int i = 0; i < kMehTypeCount; ++i)
        MehTypeNames[i] = Padded(9852 + i, 20);
    // Entry 0 is a filler that keeps index and coupling type equal.
    constexpr int muftTexts[kMuftTypeCount + 1] = {0, 9528, 9529, 9530, 9531, 9532, 9533, 9540};
    for (int j = 1; j <= kMuftTypeCount; ++j)
        MuftTypeNames[j] = Padded(muftTexts[j], 16);
    PodshKindNames = {Padded(9867, 10), Padded(9868, 10)};
    PresenceNames = {Padded(9869, 4), Padded(9870, 4)};
}
