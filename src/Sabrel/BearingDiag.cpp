/*
 * Carries one measuring point through a whole bearing diagnosis, with several stages able to end
 * it early. DiagPodshPoint turns away a nested start, opens a TRunScope and calls Run, which fills
 * the global DiagVars, settles and saves the thresholds, and copies the samples into the work
 * block. TSearchScope then connects the defect search to RunBearingDiagPass, and the result
 * reaches the display through DiagResult and ParamRep. The order matters, because the work block
 * is built from what the earlier steps left in DiagVars.
 */
#include "Sabrel/BearingDiag.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/BearingPass.h"
#include "Sabrel/DefectSearch.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "Sabrel/PrepareZamer.h"
#include "Sabrel/QzvSettings.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "core/ResText.h"
#include "platform/DialogSeam.h"

namespace {

bool running = false;

// Frees what a run made, whatever way it ends.
struct TRunScope {
    TRunScope() { running = true; }
    ~TRunScope()
    {
        // An exception in the pass destroys the gauge during unwinding, so the global pointer to
        // it must be cleared here as well.
        DiagGauge = nullptr;
        ParamRep.reset();
        if (DiagVars) {
            DiagVars->ClearSignals();
            DiagVars.reset();
        }
        DiagCursor(false);
        running = false;
    }
};

// While alive, the main pass's defect search runs on this diagnosis's work tables.
class TSearchScope {
public:
    // The hook holds search by reference, so search must outlive this object; Run declares it
    // first and so destroys it last.
    explicit TSearchScope(TDefectSearch &search)
    {
        SearchBearingDefectsEntry = [&search](const TDefectSearchInput &in) {
            // The leading 0 moves the flags to indices 1..3: the pass's {0, 0, 1} becomes {0, 0,
            // 0, 1}.
            search.DirFlags = {0, DirFlags[0], DirFlags[1], DirFlags[2]};
            std::array<TBearingDiagResult, 2> &result = *in.Result;
            // The degrees go to slot 0; the velocity RMS read is the searched signal's own.
            TBearingDiagResult signal = result[0];
            signal.VRms = result[DirFlags[2] ? 1 : 0].VRms;
            SearchBearingDefects(search, std::span<const double>(in.Spectrum, size_t(in.LineCount)),
                                 std::span<const double>(in.Envelope, size_t(in.EnvCount)), in.LineCount, signal, *in.Work, in.EnvCount,
                                 in.EnvDf, in.Df);
            result[0].Defect = signal.Defect;
        };
    }
    ~TSearchScope() { SearchBearingDefectsEntry = nullptr; }
    TSearchScope(const TSearchScope &) = delete;
    TSearchScope &operator=(const TSearchScope &) = delete;
};

bool Ask(const char *name, double shaftFreq)
{
    TDialogRequest r{QString::fromLatin1(name), {}};
    r.Fields[QStringLiteral("ShaftFreq")] = shaftFreq;
    return RunDialog(r) == mrOk;
}

bool SaveThresholds(const TPodshPointArgs &a)
{
    if (SavePorog(a.UnitAPath, a.PointNo))
        return true;
    ProgramLog().warn("bearing diagnosis: thresholds of point {} not written to {}", a.PointNo, a.UnitAPath.toStdString());
    ShowMsgDlg(LoadResText(7506), mtError, mbOK);
    return false;
}

void Run(const TPodshPointArgs &a)
{
    if (!DiagVars)
        DiagVars = std::make_unique<TACPVars>();
    TACPVars &v = *DiagVars;
    v.ClearSignals();
    v.Work.Marka = a.Marka.left(15);
    v.ShaftFreq = a.ShaftFreq;

    // Not fatal: after the warning the run goes on with the settings v holds.
    if (!LoadQzvSettings(v))
        ShowMsgDlg(LoadResText(7504) + QStringLiteral("\r\n") + LoadResText(7505), mtWarning, mbOK);
    if (!PrepareZamer(a.ZamerPath, a.PointNo))
        return;
    if (!LoadPorog(a.UnitAPath, a.PointNo)) {
        if (!Ask(kSetPorogDlgName, v.ShaftFreq))
            return;
        if (!SaveThresholds(a))
            return;
    }
    if (!Ask(kStartDiagDlgName, v.ShaftFreq))
        return;
    // Reached with loaded thresholds too, so a failed write stops the run before the pass in
    // either case.
    if (!SaveThresholds(a))
        return;

    TWorkBlock &w = v.Work;
    // Both bounds belong to the range: samples 100..1123 make 1024.
    w.AllX = v.LastSample - v.FirstSample + 1;
    w.dX = v.Dt;
    w.ShaftFreq = v.ShaftFreq;
    // A direction without samples becomes a block of zeros, so the pass finds both blocks present.
    w.SigR = std::make_shared<TSampleBlock>(v.DirBuf[0] ? *v.DirBuf[0] : TSampleBlock(size_t(w.AllX), 0.0));
    w.SigO = std::make_shared<TSampleBlock>(v.DirBuf[1] ? *v.DirBuf[1] : TSampleBlock(size_t(w.AllX), 0.0));

    // The work tables of the defect search, zero-filled, for this diagnosis only.
    auto search = std::make_unique<TDefectSearch>();
    search->In = CurrentDefectSearchInputs();
    TSearchScope searching(*search);

    bool done = false;
    {
        DiagProgress = 0;
        std::unique_ptr<TDiagGauge> gauge = MakeDiagGauge ? MakeDiagGauge() : nullptr;
        DiagGauge = gauge.get();
        TDiagProgressScope progress;
        DiagCursor(true);
        done = RunBearingDiagPass(w, DiagResult);
        DiagCursor(false);
        // Cleared before the end of the block destroys the gauge it points to.
        DiagGauge = nullptr;
    }
    if (done) {
        ParamRep = std::make_unique<TParamRep>();
        ParamRep->StanName = a.StanName.left(255);
        ParamRep->CehName = a.CehName.left(255);
        ParamRep->PodrName = a.PodrName.left(255);
        ParamRep->AgrName = a.AgrName.left(255);
        // Keeps the low byte: point 300 becomes 44.
        ParamRep->PointNo = std::uint8_t(a.PointNo & 0xFF);
        TDialogRequest show{QString::fromLatin1(kShowDefsDlgName), {}};
        if (!DialogRegistered(show.Name))
            ProgramLog().warn("bearing diagnosis: no state display installed, the result of point {} is not shown", a.PointNo);
        RunDialog(show);
        ParamRep.reset();
    }
    w.SigR.reset();
    w.SigO.reset();
}

}  // namespace

bool BearingDiagRunning() { return running; }

bool DiagPodshPoint(const TPodshPointArgs &args)
{
    // The pass is tested separately because it keeps its own flag and can be started without this
    // function.
    if (running || BearingDiagPassRunning()) {
        ProgramLog().warn("bearing diagnosis: one is running, point {} refused", args.PointNo);
        return false;
    }
    TRunScope scope;
    try {
        Run(args);
    } catch (...) {
        LogCaught("DiagPodshPoint");
    }
    return false;
}
