/*
 * Checks how a level stores its samples and hands them out: block layout per signal type, lookup
 * by x, range statistics, nested locks, copying, and derived levels that are made once and then
 * reused. Tests mostly fill a level through FillSignal, which leaves it unlocked, so they lock it
 * again before reading. Locks are counted, and Data is set only while at least one is held. The
 * derived-level test replaces the global RunPreobrHook and clears it at its end.
 */
#include "archive/ArchiveGlobals.h"
#include "archive/DBLevel.h"

#include <gtest/gtest.h>

namespace {

// Returning false tells the level that the view stays attached, so one view can collect a whole
// sequence of events.
class TCountingView : public TLevelView {
public:
    bool LevelNotify(TDBLevel *, int event, void *) override
    {
        events.push_back(event);
        return false;
    }
    std::vector<int> events;
};

// Fills a level with a signal of the given type: y(i) = i, phase(i) = 10 i.
void FillSignal(TDBLevel &level, int type, int points, bool pairs = false)
{
    // Type and pair flag must be set before AllocData, which sizes the block from them: 1000
    // points take 8000 bytes as stSignal but 32000 as stGarm.
    level.Header.SignalType = type;
    level.Header.Flags = pairs ? 1 : 0;
    level.Header.XFirst = 0;
    level.Header.DX = 0.5;
    level.Header.XLast = 0.5 * (points - 1);
    level.AllocData(points);
    level.LockBuffer();
    for (int i = 1; i <= points; ++i) {
        // Only some types store x. For stGarm, GetX(3) gives back 6; for a pair spectrum it is
        // computed from the header as 0 + 2 * 0.5 = 1.
        level.SetX(i, i * 2.0);
        level.SetY(i, i);
        level.SetPhase(i, 10.0 * i);
    }
    level.UnlockBuffer();
}

}  // namespace

TEST(SignalLayout, BlockSizesAndIndexingPerType)
{
    struct Case {
        int type;
        bool pairs;
        int bytes;
        int rawOfY;  // raw index that holds GetY(1000)
    };
    // Raw indices count doubles from 1. A plain spectrum keeps its y values together, so point
    // 1000 is at 1000; pairs interleave y and phase, giving 2 * 999 + 1 = 1999; harmonics use four
    // doubles per point with y second, giving 4 * 999 + 2 = 3998.
    const Case cases[] = {{stSpectr, false, 16000, 1000}, {stSpectr, true, 16000, 1999}, {stGarm, false, 32000, 3998}, {stSignal, false, 8000, 1000}};
    for (const Case &c : cases) {
        TDBLevel level(nullptr);
        FillSignal(level, c.type, 1000, c.pairs);
        EXPECT_EQ(level.DataSize, c.bytes) << c.type;
        level.LockData();
        EXPECT_DOUBLE_EQ(level.GetY(1000), 1000.0);
        EXPECT_DOUBLE_EQ(level.GetRaw(c.rawOfY), 1000.0) << c.type;
        EXPECT_DOUBLE_EQ(level.GetRaw(c.bytes / 8 + 1), 0.0);  // beyond the block
        level.UnlockData();
        EXPECT_DOUBLE_EQ(level.GetY(1000), 0.0);  // unlocked reads give 0, the block stays
        EXPECT_EQ(level.DataSize, c.bytes);
    }
}

TEST(SignalLayout, PhasesOfPairSpectraAndHarmonics)
{
    TDBLevel pairs(nullptr);
    FillSignal(pairs, stSpectr, 40, true);
    pairs.Header.PhaseOffsetB = 20;
    pairs.Header.PhaseOffsetA = 5;
    pairs.LockData();
    // Phases wrap at 360, so 370 reads as 10.
    EXPECT_DOUBLE_EQ(pairs.GetPhase(35), 10.0);     // 350 + 20
    EXPECT_DOUBLE_EQ(pairs.GetPhaseAbs(35), 35.0);  // 10 + 5 + 20
    EXPECT_DOUBLE_EQ(pairs.GetX(3), 1.0);
    pairs.UnlockData();

    TDBLevel garm(nullptr);
    FillSignal(garm, stGarm, 5);
    garm.LockData();
    EXPECT_DOUBLE_EQ(garm.GetX(3), 6.0);
    EXPECT_DOUBLE_EQ(garm.GetPhase(3), 30.0);
    garm.UnlockData();
}

TEST(SignalLayout, IndexOfXNearestPointAndTolerance)
{
    TDBLevel level(nullptr);
    FillSignal(level, stSignal, 11);  // x = 0, 0.5 .. 5
    level.LockData();
    // 1.24 / 0.5 = 2.48 rounds to 2, and indices start at 1, hence 3.
    EXPECT_EQ(level.IndexOfX(0, 1.24), 3);
    EXPECT_EQ(level.IndexOfX(0, 1.25), 3);  // 2.5 rounds to even
    // With tolerance 0 an x outside the signal is clamped to the nearest end.
    EXPECT_EQ(level.IndexOfX(0, 7.0), 11);
    // A tolerance above 0 rejects far values instead: 7.0 lies 2.0 past the last x of 5.0, more
    // than the 1.0 allowed, so the result is 0.
    EXPECT_EQ(level.IndexOfX(1.0, 7.0), 0);
    EXPECT_EQ(level.IndexOfX(0, -1.0), 1);
    level.UnlockData();
}

TEST(SignalLayout, RangeStats)
{
    TDBLevel level(nullptr);
    level.Header.SignalType = stSignal;
    level.AllocData(5);
    level.LockBuffer();
    for (int i = 1; i <= 5; ++i)
        level.SetY(i, 0);
    double peak, mean, mn, mx;
    int index;
    // The range is clamped to the existing points, here 1 to 4, and the return value is the number
    // of points used.
    EXPECT_EQ(level.GetRangeStats(-3, 4, peak, mean, mn, mx, index), 4);
    EXPECT_EQ(index, 4);  // all zero: the last index of the range
    const double values[] = {1, -7, 3, 7, 2};
    for (int i = 1; i <= 5; ++i)
        level.SetY(i, values[i - 1]);
    EXPECT_EQ(level.GetRangeStats(1, 9, peak, mean, mn, mx, index), 5);
    // The peak is the value of largest magnitude with its sign kept; -7 at 2 and 7 at 4 tie, and
    // the earlier one wins.
    EXPECT_EQ(index, 2);
    EXPECT_DOUBLE_EQ(peak, -7);
    EXPECT_DOUBLE_EQ(mean, 6.0 / 5);
    EXPECT_DOUBLE_EQ(mn, -7);
    EXPECT_DOUBLE_EQ(mx, 7);
    level.UnlockBuffer();
    // Without a lock there are no samples to read, which is reported as -1.
    EXPECT_EQ(level.GetRangeStats(1, 5, peak, mean, mn, mx, index), -1);
}

TEST(SignalLocks, UnlockBufferAlwaysNotifiesAndAllocWhileUnlockedLeavesDataUnset)
{
    TDBLevel level(nullptr);
    TCountingView view;
    level.AttachView(&view);
    level.Header.SignalType = stSignal;
    level.AllocData(4);
    EXPECT_EQ(level.Data, nullptr);
    level.LockBuffer();
    level.LockBuffer();
    level.UnlockBuffer();
    // The first unlock only lowers the count from 2 to 1, so Data must survive it.
    EXPECT_NE(level.Data, nullptr);
    level.UnlockBuffer();
    EXPECT_EQ(level.Data, nullptr);
    // One event per unlock, the inner one included; AllocData adds none although the view was
    // already attached.
    EXPECT_EQ(view.events, std::vector<int>({evSamplesChanged, evSamplesChanged}));
    // The view is destroyed before the level, whose destructor still notifies attached views, so
    // it has to be detached here.
    level.DetachView(&view);
}

TEST(SignalCopy, AssignCopiesHeaderAndSamples)
{
    TDBLevel source(nullptr), target(nullptr);
    FillSignal(source, stGarm, 6);
    source.Header.Skz = 4.5;
    target.Assign(&source);
    EXPECT_EQ(target.Header, source.Header);
    target.LockData();
    EXPECT_DOUBLE_EQ(target.GetX(6), 12.0);
    EXPECT_DOUBLE_EQ(target.GetY(6), 6.0);
    EXPECT_DOUBLE_EQ(target.GetPhase(2), 20.0);
    target.UnlockData();
    // Assign must give back any lock it takes on the source.
    EXPECT_EQ(source.LockCount, 0);
}

TEST(Preobr, MatchingRules)
{
    TDBLevel level(nullptr);
    level.Params().Kind = 1;
    level.Params().TargetType = stPartSpectr;
    level.Params().StepFreq = 1.0;
    TPreobrParams r = level.Params();
    // Frequencies are compared with a tolerance: a difference of 5e-7 still matches, 5e-6 does
    // not.
    r.StepFreq = 1.0 + 5e-7;
    EXPECT_TRUE(level.MatchesPreobr(r));
    r.StepFreq = 1.0 + 5e-6;
    EXPECT_FALSE(level.MatchesPreobr(r));
    r = level.Params();
    r.TargetType = 0;
    r.StepFreq = 99;  // the part-spectrum fields count only when both ask for type 16
    EXPECT_TRUE(level.MatchesPreobr(r));
    r.Kind = 0;
    EXPECT_FALSE(level.MatchesPreobr(r));

    // Starts from default parameters so that the part-spectrum values above cannot decide the next
    // comparison.
    level.Params() = TPreobrParams();
    level.Params().Kind = 1;
    level.Params().TargetType = stPowBand;
    level.Params().PowType = 1;
    level.Params().CountFreq = 1;
    r = level.Params();
    r.Bands[14][0] = 3;  // compared even beyond the count
    EXPECT_FALSE(level.MatchesPreobr(r));
}

TEST(Preobr, FindMakesOnceThenReusesAndRemoveFreesUnlocked)
{
    int runs = 0;
    // Stands in for the real transformation; returning false means no level could be made, which
    // type 999 triggers on purpose.
    RunPreobrHook = [&](TDBLevel *source, TDBLevel *target, TPreobrParams &request) {
        ++runs;
        if (request.TargetType == 999)
            return false;
        if (request.Kind == 0) {
            request.Kind = 1;
            request.TargetType = source->Header.SignalType;
        }
        target->Header = source->Header;
        target->Header.SignalType = request.TargetType;
        // The derived level keeps the request it was made from, the parameters that MatchesPreobr
        // compares.
        target->Params() = request;
        target->AllocData(3);
        return true;
    };
    TDBLevel source(nullptr);
    FillSignal(source, stSignal, 8);
    source.Params().Kind = 1;
    source.Params().TargetType = stSignal;

    TPreobrParams spectrum;
    spectrum.Kind = 1;
    spectrum.TargetType = stSpectr;
    TDBLevel *d1 = source.FindPreobr(spectrum);
    ASSERT_NE(d1, nullptr);
    // FindPreobr returns the level already locked, and each further hit adds a lock that the
    // caller must release through RemovePreobr.
    EXPECT_EQ(d1->LockCount, 1);
    EXPECT_EQ(d1->Parent, &source);
    TDBLevel *d2 = source.FindPreobr(spectrum);
    EXPECT_EQ(d1, d2);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(d1->LockCount, 2);

    TPreobrParams self;
    self.Kind = 1;
    self.TargetType = stSignal;
    // A request equal to the source's own parameters yields the source itself, so RemovePreobr
    // then only unlocks it.
    EXPECT_EQ(source.FindPreobr(self), &source);
    source.RemovePreobr(&source);
    EXPECT_EQ(source.LockCount, 0);

    TPreobrParams failing = spectrum;
    failing.TargetType = 999;
    EXPECT_EQ(source.FindPreobr(failing), nullptr);
    // The failed request must leave no half-made child behind; only d1 remains.
    EXPECT_EQ(source.Children->Count(), 1);

    source.RemovePreobr(d1);  // still locked once: kept
    EXPECT_EQ(source.Children->Count(), 1);
    source.RemovePreobr(d1);
    EXPECT_EQ(source.Children->Count(), 0);
    // The hook captures the local run counter by reference, so it must not outlive this test.
    RunPreobrHook = nullptr;
}

TEST(SignalCopy, ElementCopyOfPairSpectrumKeepsThePhase)
{
    // A source whose block is larger than the target's forces the element-by-element copy.
    TDBLevel source(nullptr), target(nullptr);
    FillSignal(source, stSpectr, 8, true);
    // A nonzero offset exposes a copy that stores GetPhase results as raw phases: 10 + 20 = 30
    // would be stored and read back as 50.
    source.Header.PhaseOffsetB = 20;
    // The header brings type, pair flag and phase offset; AllocData then replaces the copied point
    // count of 8 with 4.
    target.Header = source.Header;
    target.AllocData(4);
    source.LockData();
    target.LockBuffer();
    target.CopyData(&source);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_DOUBLE_EQ(target.GetY(i), source.GetY(i));
        EXPECT_DOUBLE_EQ(target.GetPhase(i), source.GetPhase(i)) << i;
    }
    target.UnlockBuffer();
    source.UnlockData();
}
