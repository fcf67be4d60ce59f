// The runs of a calculation read from the machine unit's measurements.
#include "Orsel2/BalansData.h"

#include "Orsel2/Iso1940.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "signal/Garm.h"

#include <cmath>
#include <spdlog/logger.h>

using namespace balans;

namespace {

// The run of row i of the run list.
int RunOfRow(const TBalansRaschet &r, int i)
{
    // Row 0 is the zero run, the next rows are the trial runs, one per plane, and then come the
    // optional control run and the final run. With two planes and the control flag set, rows 0 to
    // 4 give runs 0, 1, 2, ControlRun and FinalRun; without the flag, row 3 is already FinalRun.
    const int planes = r.PlaneCount;
    if (r.Kind == rkByKoeff)
        return i == 0 ? 0 : FinalRun;
    if (i <= planes)
        return i;
    if (i == planes + 1)
        return r.ControlRunFlag == 1 ? ControlRun : FinalRun;
    return FinalRun;
}

void ClearRun(TBalansRaschet &r, int run)
{
    // Run numbers start at -2, so the shift by 2 makes them array indices: -2 becomes 0 and the
    // zero run becomes 2.
    for (TRunBlock &block : r.Blocks->Runs[std::size_t(run + 2)])
        block = TRunBlock{};
}

constexpr double kTwoPi = 6.283185307179586;

// A harmonic at frequency hz (of a run measured in units) as vibration velocity, mm/s: the
// calculation's results are shown and judged against the norms in velocity. Acceleration (m/s2)
// is divided by 2 pi f and lags 90 degrees more, displacement (um) is multiplied by 2 pi f and
// lags 90 degrees less, as the conversion of a spectrum does it. False for a value that is not a
// number or a frequency at which the conversion has no meaning.
bool VelocityHarmonic(std::int32_t units, double hz, double &amp, double &faza)
{
    if (!std::isfinite(amp) || !std::isfinite(faza))
        return false;
    if (units == euAcceleration || units == euDisplacement) {
        if (!(hz > 0) || !std::isfinite(hz))
            return false;
        // The division by 1000 serves both conversions, m/s2 to mm/s and um to mm/s. At 50 Hz w is
        // about 0.314, so 1 m/s2 becomes about 3.18 mm/s and 10 um about 3.14 mm/s.
        const double w = kTwoPi * hz / 1000;
        amp = units == euAcceleration ? amp / w : amp * w;
        faza = NormFazaD(faza + (units == euAcceleration ? 90 : -90));
    }
    // Finite input can still overflow in the conversion, so the result is checked as well.
    return std::isfinite(amp);
}

const char *const kDirLetters[] = {"В", "П", "О"};

}  // namespace

// Reads one measurement per row of the run list into velocity vectors. Returns 0 when every row is
// read, or -1 at the first failure, after telling the user; rows read before the failure keep
// their new vectors.
int TBalansData::LoadRuns(const QStringList &names)
{
    TBalansRaschet &r = Raschet;
    if (!r.HasBlocks())
        r.AllocBlocks();
    // The count must agree with the row order in RunOfRow. The 1 stands for the zero run, which is
    // always required.
    const int rows = r.Kind == rkByKoeff ? r.FinalRunFlag + 1 : r.PlaneCount + r.ControlRunFlag + r.FinalRunFlag + 1;
    const int N = std::min<int>(r.PointCount, MaxPoints);
    RunUnits = 0;
    QString unitsOf;  // the measurement that set RunUnits
    for (int i = 0; i < rows; ++i) {
        const int run = RunOfRow(r, i);
        // A list of names shorter than the rows ends in the same message as a measurement that
        // isn't found.
        TZamerDBLevel *zamer = i < names.size() ? FindZamer(names[i]) : nullptr;
        if (!zamer) {
            ShowMsgDlg(RunNotDefinedText(run), mtError, mbOK);
            return -1;
        }
        const QString display = zamer->GetLevelText(8);
        const double f = zamer->GetRotFreq(1);
        // The negated test also catches a speed that is not a number. It comes before ClearRun, so
        // a measurement refused here leaves the run's previous vectors in place.
        if (!(f > 0)) {
            ShowMsgDlg(display + LoadResText(8701), mtError, mbOK);
            return -1;
        }
        // A run read again keeps nothing of an earlier measurement.
        ClearRun(r, run);
        for (int c = 1; c <= N; ++c) {
            const int pt = UsedPointNumber(c);
            if (pt == 0)
                continue;
            for (int d = 1; d <= Directions; ++d) {
                if (!r.DirFlags[std::size_t(pt - 1)][std::size_t(d - 1)])
                    continue;
                TNaprPreobrDBLevel *dir = zamer->FindNapr(pt, d);
                if (!dir) {
                    ShowMsgDlg(FormatResText(8702, {names[i]}), mtError, mbOK);
                    return -1;
                }
                TSignalHeader h;
                dir->GetHeader(h);
                // A damaged channel header gives no vectors: a value that is not a number would
                // enter the calculation as a zero vector.
                const QString channel = QStringLiteral("T%1%2").arg(pt, 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(kDirLetters[d - 1]));
                // Returns -1 so that a caller can report and leave LoadRuns in one statement. It
                // opens a dialog, so the line-reading branch calls it only after unlocking the
                // data.
                auto refuse = [&](const char *what) {
                    ProgramLog().warn("balancing: {} channel {}: {}", display.toStdString(), channel.toStdString(), what);
                    ShowMsgDlg(FormatResText(8703, {display}) + QString::fromUtf8("\nКанал ") + channel +
                                   QString::fromUtf8(": в заголовке или в данных канала нечисловые значения."),
                               mtError, mbOK);
                    return -1;
                };
                if (!std::isfinite(h.PhaseOffsetA) || !std::isfinite(h.DX) || !std::isfinite(h.XFirst) || !std::isfinite(h.XLast))
                    return refuse("a header value is not a number");
                // RunUnits is 0 until a channel sets it; from then on every channel of every run
                // must have the same units.
                if (RunUnits == 0) {
                    RunUnits = h.Units;
                    unitsOf = display;
                } else if (h.Units != RunUnits) {
                    ProgramLog().warn("balancing: {} is in units {}, {} in units {}", display.toStdString(), h.Units, unitsOf.toStdString(), RunUnits);
                    ShowMsgDlg(FormatResText(8713, {GetEdIzmText(RunUnits), GetEdIzmText(h.Units)}), mtError, mbOK);
                    return -1;
                }
                const double offset = h.PhaseOffsetA;
                if (h.SignalType == stSignal) {
                    int count = r.HarmCount;
                    TGarmArray amp{}, faza{};
                    CalcGarmAll(dir, f, count, amp, faza);
                    // A channel that yields fewer harmonics lowers the count for the whole
                    // calculation, so channels read later are asked for no more than that.
                    if (count < r.HarmCount)
                        r.HarmCount = count;
                    for (int k = 1; k <= count; ++k) {
                        double a = amp[std::size_t(k - 1)], p = faza[std::size_t(k - 1)] + offset;
                        if (!VelocityHarmonic(h.Units, k * f, a, p))
                            return refuse("a harmonic is not a number");
                        MakeVector(r.Run(run, k, pt, d), a, NormFazaD(p));
                    }
                } else if (h.SignalType == stSpectr || h.SignalType == stGarm) {
                    // A spectrum's lines (a harmonic set's entries) at the multiples of the speed.
                    const double dx = h.DX;
                    dir->LockData();
                    int n = 0;
                    bool finite = true;
                    // Stores one line as harmonic k, converted at the line's own frequency hz. On
                    // a bad value it only records the failure and returns false, which lets the
                    // loops stop and the data be unlocked before the refusal.
                    auto put = [&](int k, double hz, double a, double p) {
                        p += offset;
                        if (!VelocityHarmonic(h.Units, hz, a, p)) {
                            finite = false;
                            return false;
                        }
                        MakeVector(r.Run(run, k, pt, d), a, NormFazaD(p));
                        return true;
                    };
                    try {
                        if (h.SignalType == stGarm) {
                            for (int s = 1; s <= h.PointCount && n < MaxHarmonics; ++s) {
                                const double x = dir->GetX(s);
                                // An entry is taken as the next harmonic when that multiple of the
                                // speed lies within half a step of it. With f = 25 and dx = 1, the
                                // first harmonic needs an entry between 24.5 and 25.5, and only
                                // then is 50 looked for.
                                if (x - dx / 2 < (n + 1) * f && (n + 1) * f < x + dx / 2) {
                                    ++n;
                                    if (!put(n, x, dir->GetY(s), dir->GetPhase(s)))
                                        break;
                                }
                            }
                        } else {
                            const int wanted = std::clamp<int>(r.HarmCount, 1, MaxHarmonics);
                            // Without a positive step no line can be matched, and the loop is
                            // skipped.
                            for (int k = 1; k <= wanted && dx > 0; ++k) {
                                const int s = dir->IndexOfX(dx / 2, k * f);
                                if (s < 1)
                                    break;
                                if (!put(k, dir->GetX(s), dir->GetY(s), dir->GetPhase(s)))
                                    break;
                                n = k;
                            }
                            // Only harmonics actually stored count, but HarmCount never drops
                            // below 1 here, even when no line was found.
                            if (n < r.HarmCount)
                                r.HarmCount = std::max(n, 1);
                        }
                    } catch (...) {
                        // The lock must be released on this path too, before the exception goes on
                        // to the caller.
                        dir->UnlockData();
                        throw;
                    }
                    dir->UnlockData();
                    if (!finite)
                        return refuse("a line is not a number");
                } else {
                    ShowMsgDlg(FormatResText(8703, {display}), mtError, mbOK);
                    return -1;
                }
            }
        }
    }
    return 0;
}

bool TBalansData::LoadRunMasses(const QString &name, int run)
{
    // The run number selects the storage for the masses, so one outside the range is refused,
    // without a message.
    if (run < FirstRun || run > MaxPlanes)
        return false;
    TZamerDBLevel *zamer = FindZamer(name);
    if (!zamer) {
        ShowMsgDlg(RunNotDefinedText(run), mtError, mbOK);
        return false;
    }
    // Zero-filled, so planes beyond the end of a shorter block don't read leftover memory.
    char block[MaxPlanes * TPolarVector::Size] = {};
    std::int32_t size = -1;
    try {
        TZamerFile file(zamer->DiskPath());
        file.ReadBlock(1, block, std::int32_t(sizeof block), size);
    } catch (...) {
        LogCaught("TBalansData::LoadRunMasses");
        ShowMsgDlg(FormatResText(8702, {name}), mtError, mbOK);
        return false;
    }
    // Masses change only after a successful read. A size still negative means zero masses for all
    // planes, not a failure. Records are 12 bytes apart, so plane 3 starts at byte 24.
    for (int p = 1; p <= MaxPlanes; ++p)
        Raschet.Mass(run, p) = size < 0 ? TPolarVector{} : TPolarVector::FromBytes(block + 12 * (p - 1));
    return true;
}
