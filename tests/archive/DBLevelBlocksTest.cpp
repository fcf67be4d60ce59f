// Sample blocks are recycled between levels and allocations: whatever a block held before,
// a level that allocates (or loads) it must read zeros, with its own size.
#include "archive/DBLevel.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Allocates points of the given type and writes a value into every raw slot of the block.
void FillDirty(TDBLevel &level, int type, bool pairs, int points)
{
    level.Header.SignalType = type;
    level.Header.Flags = pairs ? 1 : 0;
    level.AllocData(points);
    level.LockBuffer();
    for (int k = 1; k <= level.DataSize / 8; ++k)
        level.SetRaw(k, 1000.0 + k);
    level.UnlockBuffer();
}

// Counts the raw slots of the block that are not zero.
int NonZeroSlots(TDBLevel &level)
{
    level.LockData();
    int count = 0;
    for (int k = 1; k <= level.DataSize / 8; ++k)
        count += level.GetRaw(k) != 0.0;
    level.UnlockData();
    return count;
}

}  // namespace

TEST(SampleBlocks, EveryAllocationReadsAsZeros)
{
    enum How { SameLevel, AfterDestroyed, AfterFreed, SameLevelLocked };
    struct Case {
        const char *what;
        How how;
        int firstType;
        bool firstPairs;
        int firstPoints;
        int type;
        bool pairs;
        int points;
        int bytes;
    };
    const Case cases[] = {
        {"same size again", SameLevel, stSignal, false, 65536, stSignal, false, 65536, 524288},
        {"smaller within the block", SameLevel, stSignal, false, 65536, stSignal, false, 40000, 320000},
        {"pairs into a signal of equal bytes", SameLevel, stSpectr, true, 25600, stSignal, false, 51200, 409600},
        {"while locked", SameLevelLocked, stSignal, false, 30000, stSignal, false, 29999, 239992},
        {"block of a destroyed level", AfterDestroyed, stSignal, false, 65536, stSpectr, true, 25600, 409600},
        {"block of a freed level", AfterFreed, stGarm, false, 5000, stSignal, false, 19000, 152000},
        {"larger than any freed block", AfterDestroyed, stSignal, false, 20000, stSignal, false, 65536, 524288},
        {"small blocks", AfterDestroyed, stSignal, false, 100, stSignal, false, 90, 720},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto first = std::make_unique<TDBLevel>(nullptr);
        FillDirty(*first, c.firstType, c.firstPairs, c.firstPoints);
        ASSERT_GT(NonZeroSlots(*first), 0);
        TDBLevel other(nullptr);
        TDBLevel *level = first.get();
        if (c.how == AfterDestroyed) {
            first.reset();
            level = &other;
        } else if (c.how == AfterFreed) {
            first->FreeData();
            EXPECT_EQ(first->DataSize, 0);
            level = &other;
        } else if (c.how == SameLevelLocked) {
            first->LockBuffer();
        }
        level->Header.SignalType = c.type;
        level->Header.Flags = c.pairs ? 1 : 0;
        level->AllocData(c.points);
        EXPECT_EQ(level->Header.PointCount, c.points);
        EXPECT_EQ(level->DataSize, c.bytes);
        if (c.how == SameLevelLocked) {
            ASSERT_NE(level->Data, nullptr);
            EXPECT_EQ(level->GetY(c.points), 0.0);
            level->UnlockBuffer();
        }
        EXPECT_EQ(NonZeroSlots(*level), 0);
        // Nothing of the old contents shows beyond the new size either.
        level->LockData();
        EXPECT_EQ(level->GetRaw(c.bytes / 8 + 1), 0.0);
        level->UnlockData();
    }
}

TEST(SampleBlocks, LoadingKeepsTheSizeTheLevelWasGiven)
{
    // A level told its size (as a file level is before reading) gets a block of exactly that
    // size on its first lock, zero-filled even when a dirty block of that size was freed.
    {
        TDBLevel dirty(nullptr);
        FillDirty(dirty, stSignal, false, 20000);
    }
    TDBLevel level(nullptr);
    level.Header.SignalType = stSignal;
    level.Header.PointCount = 20000;
    level.DataSize = 160000;
    level.LockData();
    ASSERT_NE(level.Data, nullptr);
    EXPECT_EQ(level.DataSize, 160000);
    EXPECT_EQ(level.GetY(20000), 0.0);
    level.UnlockData();
    EXPECT_EQ(NonZeroSlots(level), 0);
}

TEST(SampleBlocks, AssignCopiesIntoARecycledBlock)
{
    TDBLevel source(nullptr), target(nullptr);
    FillDirty(source, stSignal, false, 30000);
    FillDirty(target, stSignal, false, 40000);
    target.Assign(&source);
    EXPECT_EQ(target.DataSize, 240000);
    source.LockData();
    target.LockData();
    for (int k : {1, 2, 15000, 30000})
        EXPECT_EQ(target.GetRaw(k), source.GetRaw(k)) << k;
    EXPECT_EQ(target.GetRaw(30001), 0.0);
    target.UnlockData();
    source.UnlockData();
    // A level assigned from itself reads as freshly allocated, as it always has.
    target.Assign(&target);
    EXPECT_EQ(target.DataSize, 240000);
    EXPECT_EQ(NonZeroSlots(target), 0);
}

// A level that names its size but gives no samples when locked (a file that cannot be read).
class TNoSamples : public TDBLevel {
public:
    TNoSamples() : TDBLevel(nullptr) {}
    void LoadData() override {}
};

TEST(SampleBlocks, AssignFromASourceWithoutSamplesLeavesZeros)
{
    // The copy that spares the zero fill must not spare it where nothing is copied.
    TNoSamples source;
    source.Header.SignalType = stSignal;
    source.Header.PointCount = 30000;
    source.DataSize = 240000;
    {
        TDBLevel dirty(nullptr);
        FillDirty(dirty, stSignal, false, 30000);
    }
    TDBLevel target(nullptr);
    target.Assign(&source);
    EXPECT_EQ(target.DataSize, 240000);
    EXPECT_EQ(NonZeroSlots(target), 0);
}

TEST(SampleBlocks, GenerationMovesWithAllocationAndFreeOnly)
{
    TDBLevel level(nullptr);
    std::uint32_t g = level.BlockGeneration();
    level.AllocData(20000);
    EXPECT_NE(level.BlockGeneration(), g);
    g = level.BlockGeneration();
    level.LockBuffer();
    level.SetY(5, 1);
    level.UnlockBuffer();
    level.LockData();
    level.UnlockData();
    EXPECT_EQ(level.BlockGeneration(), g);
    level.FreeData();
    EXPECT_NE(level.BlockGeneration(), g);
    g = level.BlockGeneration();
    level.FreeData();  // nothing left to free
    EXPECT_EQ(level.BlockGeneration(), g);
}
