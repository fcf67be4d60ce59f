#include "signal/Preobr.h"

#include "archive/LevelLife.h"
#include "archive/ArchiveGlobals.h"
#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "signal/Garm.h"
#include "signal/PreobrTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cmath>
#include <memory>

std::uint8_t SpectrumWindowKind = 1;

namespace {

std::int64_t (*PacingClock)() = nullptr;

std::int64_t NowMs()
{
    if (PacingClock)
        return PacingClock();
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The least time between two event pumps of a conversion, in milliseconds of the pacing clock.
constexpr std::int64_t kPumpEveryMs = 15;

bool Running = false;

class TRunningScope {
public:
    TRunningScope() { Running = true; }
    ~TRunningScope() { Running = false; }
};

// Two parentless work levels with their buffers locked for the whole chain.
struct TWorkLevels {
    std::unique_ptr<TDBLevel> W1{new TDBLevel(nullptr)}, W2{new TDBLevel(nullptr)};
    TWorkLevels()
    {
        W1->LockBuffer();
        W2->LockBuffer();
    }
    ~TWorkLevels()
    {
        W1->UnlockBuffer();
        W2->UnlockBuffer();
    }
};

// Makes W1 the input of the next step, as a copy of W2 would be. W2 already holds the last
// result, so the two levels trade places instead of copying it; W2 takes the input's header
// and keeps its old block, which the step reallocates (zero-filled) before it writes.
void PrepareStep(TWorkLevels &work)
{
    TDBLevel &last = *work.W2;
    const bool exact = last.DataBlock && last.DataSize == last.BlockBytesFor(last.Header.PointCount);
    if (!exact) {
        // A result without its block, or with a block of another size than its header
        // asks for, is copied point by point as before.
        work.W1->Assign(work.W2.get());
        return;
    }
    std::swap(work.W1, work.W2);
    work.W2->Header = work.W1->Header;
}

void FillUntouchedTarget(TWorkLevels &work)
{
    const TSignalHeader header = work.W2->Header;
    work.W2->Assign(work.W1.get());
    work.W2->Header = header;
}

bool IsStepCode(std::uint8_t code)
{
    switch (code) {
    case psIntegrate:
    case psDifferentiate:
    case psSpectrum:
    case psGarm:
    case psPartSpectrum:
    case psOgib:
    case psPowBand: return true;
    default: return false;
    }
}

// Runs one step from w1 into w2; false when the conversion is to be abandoned.
bool RunStep(std::uint8_t code, TDBLevel *w1, TDBLevel *w2, const TPreobrParams &request)
{
    switch (code) {
    case psIntegrate: IntegrateSignal(w1, w2); return true;
    case psDifferentiate: DifferentiateSignal(w1, w2); return true;
    case psSpectrum: CalcFftSpectrum(w1, w2); return true;
    case psGarm: CalcGarmSpectrum(w1, w2); return true;
    case psPartSpectrum: CalcBandSpectrum(w1, w2, request); return true;
    case psOgib: return CalcOgibSpectrum(w1, w2, request);
    case psPowBand: CalcBandPower(w1, w2, request); return true;
    default: return true;
    }
}

}  // namespace

TPreobrPacer::TPreobrPacer(bool dueAtOnce) : startMs_(NowMs() - (dueAtOnce ? kPumpEveryMs : 0)) {}

void TPreobrPacer::Tick()
{
    // Reading the clock costs more than a multiply-add: look at it every 1024 items only.
    if ((++count_ & 1023) != 0)
        return;
    const std::int64_t now = NowMs();
    if (now - startMs_ < kPumpEveryMs)
        return;
    PumpEvents();
    startMs_ = NowMs();
}

void TPreobrPacer::Step()
{
    if (NowMs() - startMs_ < kPumpEveryMs)
        return;
    PumpEvents();
    startMs_ = NowMs();
}

bool PreobrInProgress() { return Running; }

void SetPreobrPacingClock(std::int64_t (*clock)()) { PacingClock = clock; }

bool RunPreobr(TDBLevel *source, TDBLevel *target, TPreobrParams &request)
{
    if (!source)
        return false;
    if (request.Kind == 0) {
        TSignalHeader h;
        source->GetHeader(h);
        request.Kind = 1;
        request.TargetType = h.SignalType;
        request.TargetUnits = h.Units;
        return true;
    }
    if (!target || Running)
        return false;
    TRunningScope running;
    TLevelLife sourceLife(source), targetLife(target);
    auto alive = [&] { return sourceLife.Alive() && targetLife.Alive(); };
    // The events are pumped at a bounded rate, the first time at once, so that a short conversion
    // still lets the window answer and sees a level closed meanwhile; whether the levels still
    // live is asked every time.
    TPreobrPacer pacer(true);
    auto pump = [&] {
        pacer.Step();
        return alive();
    };

    if (request.TargetType == 0 && request.TargetUnits == 0) {
        target->LockBuffer();
        source->AssignTo(target);
        target->UnlockBuffer();
        if (!alive() || !pump())
            return false;
        target->Params() = request;
        return pump();
    }

    TSignalHeader h;
    source->GetHeader(h);
    if (request.TargetUnits == 0)
        request.TargetUnits = h.Units;
    if (request.TargetType == 0)
        request.TargetType = h.SignalType;
    if (PreobrStep(h.SignalType, request.TargetType, h.Units, request.TargetUnits, 1) == psImpossible)
        return false;

    if (!pump())
        return false;
    TWorkLevels work;
    if (!pump())
        return false;
    // W1 is made a copy of W2 before every step, so only W2 needs the source now.
    work.W2->Assign(source);
    if (!pump())
        return false;

    for (int k = 1; k <= kPreobrSteps; ++k) {
        const std::uint8_t code = PreobrStep(h.SignalType, request.TargetType, h.Units, request.TargetUnits, k);
        if (code == psImpossible)
            break;
        if (IsStepCode(code)) {
            PrepareStep(work);
            const std::uint32_t generation = work.W2->BlockGeneration();
            const bool go = RunStep(code, work.W1.get(), work.W2.get(), request);
            // A step that left its target alone leaves the copy of its input there.
            if (work.W2->BlockGeneration() == generation)
                FillUntouchedTarget(work);
            if (!go)
                return false;
        }
        if (!pump())
            return false;
    }

    target->LockBuffer();
    work.W2->AssignTo(target);
    target->UnlockBuffer();
    if (!alive() || !pump())
        return false;
    target->Params() = request;
    return pump();
}

bool ConvertSignal(TDBLevel *source, TDBLevel *target, std::int32_t targetType, std::int32_t targetUnits)
{
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = targetType;
    request.TargetUnits = targetUnits;
    return RunPreobr(source, target, request);
}

double CalcSkzVelocity(TDBLevel *level)
{
    if (!level)
        return 0;
    double rms = 0;
    try {
        TSignalHeader h;
        level->GetHeader(h);
        if (!TypesConvertible(h.SignalType, stSpectr) || !UnitsConvertible(h.Units, euVelocity))
            return 0;
        const bool fromSpectrum = h.SignalType == stSpectr;
        TLevelLife life(level);
        TDBLevel work(nullptr);
        // A conversion that stopped or failed before its spectrum step must not leave the
        // rectangular window behind for the next, unrelated spectrum: restored on every path.
        TSpectrumWindowScope window(fromSpectrum ? 1 : 0);
        const bool converted = ConvertSignal(level, &work, stSpectr, euVelocity);
        if (!converted || !life.Alive())
            return 0;

        const int lines = work.Header.PointCount;
        int first = work.IndexOfX(0, 10);
        if (work.GetX(first) < 10)
            ++first;
        first = std::max(first, 1);
        int last = 0;
        if (h.Units == euDisplacement)
            last = work.IndexOfX(0, 300);
        else
            last = work.IndexOfX(0, CalibrationMode ? 1020 : 1000);
        last = std::min(last, lines);

        work.LockData();
        double sum = 0;
        for (int i = first; i <= last; ++i) {
            const double y = work.GetY(i);
            if (fromSpectrum) {
                if ((i > 1 && work.GetY(i - 1) / 5 > y) || (i < lines && work.GetY(i + 1) / 5 > y))
                    continue;
            }
            sum += y * y;
        }
        work.UnlockData();
        rms = std::sqrt(sum / 2);
        level->Header.Skz = rms;
        return rms;
    } catch (...) {
        LogCaught("CalcSkzVelocity");
        return rms;
    }
}

void InstallConversionEngine() { RunPreobrHook = RunPreobr; }
