/*
 * Turns the harmonic references of a rule into numbers read from spectra. Construction fixes the
 * shaft frequencies, point map, base frequencies and presence threshold, and the later calls read
 * these shared settings. A measured value takes one path: the reference is normalised, its point
 * and direction lead to a signal, a spectrum is derived from that or taken from the cache, and the
 * lines around the computed frequency are searched for the largest. Side bands reuse that search
 * at a sum or difference of two frequencies, while band power asks for a signal of its own.
 * References are passed by reference and come back changed.
 */
#include "rules/SignalManager.h"

#include "core/ShortNumbers.h"
#include "platform/IniFile.h"

#include <QFileInfo>
#include <cmath>

namespace {

const QString SectionParams = QStringLiteral("Параметры");
const QString SectionRules = QStringLiteral("Правила");

// The nearest whole number, halves to the even neighbour.
long long RoundEven(double x) { return std::llrint(x); }

// With no separator all three searches give -1, so the cut lands at 0 and the whole string is
// returned.
QString NameOnly(const QString &path)
{
    const qsizetype cut = std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
    return path.mid(cut + 1);
}

QString TrimUpper(const QString &s) { return s.trimmed().toUpper(); }

}  // namespace

TSignalManager::TSignalManager(TRuleHost *host, int ruleNo, double v1, double v2, double v3, const QString &ruleFile,
                               const QString &mtdFile)
    : Host(host), MtdFile(mtdFile), RuleFile(ruleFile), RuleNo(ruleNo)
{
    // Slot 0 is filler, so that the index equals the shaft number.
    const double v[4] = {0, v1, v2, v3};
    for (int s = 1; s <= 3; ++s)
        F[s] = !host ? 0.0 : v[s] > 0 ? v[s] : host->GetRotFreq(s);
    // Must follow the loop above: a base frequency row may be a multiple of a shaft frequency and
    // reads F.
    ReadSettings();
}

TSignalManager::~TSignalManager() = default;

void TSignalManager::ReadSettings()
{
    Harmonics.InitAll();
    // Without a method file this stays 0, and so do the search ranges and the point map; the
    // threshold then comes out as 0.
    double percent = 0;
    if (!MtdFile.isEmpty()) {
        const TIniFile ini(MtdFile);
        percent = TextToFloat(ini.ReadString(SectionParams, QStringLiteral("УровеньНаличияГармоники"), QStringLiteral("5")));
        SyncRange = TextToFloat(ini.ReadString(SectionParams, QStringLiteral("ДиапазонСинхронных"), QStringLiteral("0.5")));
        NonSyncRange = TextToFloat(ini.ReadString(SectionParams, QStringLiteral("ДиапазонНеСинхронных"), QStringLiteral("1.0")));
        for (int i = 1; i <= 4; ++i)
            P[i] = i;
        const QString rule = QStringLiteral("Правило%1").arg(RuleNo);
        // The map applies only if the method names this rule file under this rule number, ignoring
        // case, outer spaces and folder. Otherwise rule point i stays measuring point i.
        if (TrimUpper(ini.ReadString(SectionRules, rule + QStringLiteral("Файл"), QString())) == TrimUpper(NameOnly(RuleFile)))
            for (int i = 1; i <= 4; ++i)
                P[i] = ini.ReadInteger(SectionRules, rule + QStringLiteral("Точка%1").arg(i), i);

        // Rows are numbered from 1 and the first empty one ends the list, so a gap in the
        // numbering hides the rows after it.
        for (int i = 1;; ++i) {
            const QString row = ini.ReadString(SectionParams, QStringLiteral("Гармоника%1").arg(i), QString());
            if (row.isEmpty())
                break;
            const qsizetype dash = row.indexOf(u'-');
            const QString name = dash < 0 ? row : row.left(dash);
            const QString freqPart = dash < 0 ? QString() : row.mid(dash + 1);
            auto var = std::make_unique<TVar>();
            var->Kind = vkNumber;
            var->Garm.GarmKind = gkConstFreq;
            // "1<kind><shaft>" names a base frequency of that kind for that shaft.
            for (int k = 0; k < GarmKindCount; ++k) {
                const QString head = QStringLiteral("1") + GarmShortName(k).trimmed();
                bool ok = false;
                const int shaft = name.startsWith(head) ? name.mid(head.size()).toInt(&ok) : 0;
                // Rebuilding the name from the parsed number rejects spellings that toInt accepts,
                // such as a shaft written "02"; such a row stays a plain named frequency.
                if (ok && shaft >= 1 && shaft <= 3 && name == head + QString::number(shaft)) {
                    var->Kind = vkGarm;
                    var->Garm.GarmKind = k;
                    var->Garm.Mult = 1;
                    var->Garm.Shaft = shaft;
                    break;
                }
            }
            double f = 0;
            // Text that is not a plain number may be a multiple of a shaft frequency: "2Г1" with
            // shaft 1 at 25 Hz gives 50. Anything else leaves the frequency at 0.
            if (ParseDouble(freqPart, f) != 0) {
                f = 0;
                const qsizetype g = freqPart.indexOf(u'Г');
                double k = 0, s = 0;
                if (g >= 0 && ParseDouble(freqPart.left(g), k) == 0 && ParseDouble(freqPart.mid(g + 1), s) == 0) {
                    const int shaft = int(s);
                    // Refuses a fractional shaft: 1.5 truncates to 1, which no longer equals 1.5.
                    if (shaft == s && shaft >= 1 && shaft <= 3)
                        f = k * F[shaft];
                }
            }
            var->Garm.Freq = f;
            var->Value = 0;
            Harmonics.AddVar(name, std::move(var));
        }
    }
    // The threshold is a percentage of the largest RMS value over the mapped points and their
    // directions 1 to 3: with 8 as the largest and 5 percent it is 0.4.
    Threshold = 0;
    if (Host) {
        double largest = 0;
        for (int i = 1; i <= 4; ++i) {
            if (P[i] == 0)
                continue;
            for (int d = 1; d <= 3; ++d)
                if (TDBLevel *n = Host->FindNapr(P[i], d))
                    largest = std::max(largest, std::fabs(n->GetSkz()));
        }
        Threshold = largest * percent / 100;
    }
}

// The comparison is strict, so a value equal to the threshold counts as absent, and so does 0 when
// the threshold is 0.
bool TSignalManager::GarmPresent(double value) { return std::fabs(value) > Threshold; }

// Changes the caller's reference in place, and repeating it changes nothing more. Apart from the
// multiplier and kind only zeros are replaced, so an out-of-range point or shaft passes through
// and is left to the callers' own checks.
void TSignalManager::Normalize(TGarmRef &r)
{
    if (r.Mult <= 0)
        r.Mult = 1;
    if (r.GarmKind < gkConstFreq)
        r.GarmKind = gkConstFreq;
    if (r.Shaft == 0)
        r.Shaft = 1;
    if (r.Point == 0)
        r.Point = 1;
    if (r.Napr == 0)
        r.Napr = 1;
    if (r.Tip == 0)
        r.Tip = stSpectr;
    if (r.EdIzm == 0)
        r.EdIzm = euVelocity;
}

TDBLevel *TSignalManager::FindDirection(const TGarmRef &r) const
{
    // Rule points beyond the four of the point map lead to no direction.
    if (!Host || r.Point < 1 || r.Point > 4)
        return nullptr;
    TDBLevel *d = Host->FindNapr(P[r.Point], r.Napr);
    // The fallback swaps roles: the mapped number is looked up as a direction of point 0.
    if (!d)
        d = Host->FindNapr(0, P[r.Point]);
    return d;
}

double TSignalManager::GarmFreq(TGarmRef &r)
{
    Normalize(r);
    if (r.GarmKind == gkConstFreq)
        return r.Freq;
    if (r.GarmKind == gkRotational)
        return r.Shaft >= 1 && r.Shaft <= 3 ? F[r.Shaft] * r.Mult : 0.0;
    // The method's base frequency of that kind for the reference's own shaft; the later row wins.
    for (int i = Harmonics.Count() - 1; i >= 0; --i) {
        const TVar *v = Harmonics.Objects(i);
        if (v->Kind == vkGarm && v->Garm.GarmKind == r.GarmKind && v->Garm.Shaft == r.Shaft)
            return v->Garm.Freq * r.Mult;
    }
    // With no row for this kind and shaft the reference's own Freq is returned, without the
    // multiplier.
    return r.Freq;
}

void TSignalManager::LineRange(const TGarmRef &r, double step, int &first, int &last) const
{
    const double f = r.Freq;
    if (step == 0 || !std::isfinite(f / step)) {
        first = last = 1;
        return;
    }
    const long long c = RoundEven(f / step) + 1;
    // For shaft-related kinds the half-width grows with the multiplier, as an error in the shaft
    // frequency does.
    const double half = r.GarmKind == gkConstFreq ? step * NonSyncRange : step * SyncRange * r.Mult;
    long long lo = RoundEven((f - half) / step) + 1;
    long long hi = RoundEven((f + half) / step) + 1;
    // At least one neighbour on each side is searched, even when the half-width rounds away to the
    // centre line.
    if (lo == c)
        lo = c - 1;
    if (hi == c)
        hi = c + 1;
    first = int(std::clamp<long long>(lo, 1, 1 << 30));
    last = int(std::clamp<long long>(hi, 1, 1 << 30));
}

void TSignalManager::SetCacheSpectra(bool on)
{
    cache_ = on;
    if (!on)
        ClearCache();
}

void TSignalManager::ClearCache() { cached_.clear(); }

// The result is borrowed: it lives until the cache is cleared or the holder is destroyed. The key
// holds the direction's address, type, units and first band only, so requests that differ in
// another field would share one entry.
TDBLevel *TSignalManager::Derived(TDBLevel *direction, TPreobrParams &request, std::unique_ptr<TDBLevel> &holder)
{
    const TKey key{direction, request.TargetType, request.TargetUnits, request.Bands[0][0], request.Bands[0][1]};
    if (cache_) {
        const auto it = cached_.find(key);
        if (it != cached_.end())
            return it->second.get();
    }
    // Counted before the outcome is known. A null result is not cached, so the same request is
    // made again next time.
    ++spectraMade_;
    std::unique_ptr<TDBLevel> made(direction->MakePreobr(request));
    if (!made)
        return nullptr;
    TDBLevel *level = made.get();
    if (cache_)
        cached_[key] = std::move(made);
    else
        holder = std::move(made);
    return level;
}

template <class TTake>
bool TSignalManager::AtLargestLine(TGarmRef &r, double start, TTake &&take, double &value)
{
    Normalize(r);
    TDBLevel *d = FindDirection(r);
    if (!d)
        return false;
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = r.Tip;
    request.TargetUnits = r.EdIzm;
    std::unique_ptr<TDBLevel> holder;
    TDBLevel *level = Derived(d, request, holder);
    if (!level)
        return false;
    r.Freq = GarmFreq(r);
    TSignalHeader h;
    level->GetHeader(h);
    int first = 0, last = 0;
    LineRange(r, h.DX, first, last);
    // A range beyond the spectrum collapses onto its last line: 900 to 902 with 800 points becomes
    // 800 to 800. With no points both ends are 0 and the loop reads nothing.
    first = std::min(first, h.PointCount);
    last = std::min(last, h.PointCount);
    if (last < first)
        last = first;
    level->LockData();
    double best = start;
    int line = -1;
    for (int n = std::max(first, 1); n <= last; ++n) {
        const double y = level->GetY(n);
        // Strictly greater, so among equal lines the lowest wins and a line that only equals the
        // start value is not chosen.
        if (y > best) {
            best = y;
            line = n;
        }
    }
    // Runs before the unlock because it may read more of the chosen line's data.
    value = take(level, line, best);
    level->UnlockData();
    return true;
}

double TSignalManager::GarmAmp(TGarmRef &r)
{
    double v = 0;
    return AtLargestLine(r, 0.0, [](TDBLevel *, int, double best) { return best; }, v) ? v : 0.0;
}

// The very low start value lets a line be chosen even where the levels are zero or negative. No
// chosen line gives 180, no spectrum gives 0.
double TSignalManager::GarmPhase(TGarmRef &r)
{
    double v = 0;
    const auto take = [](TDBLevel *level, int line, double) { return line > 0 ? level->GetPhase(line) + 180 : 180.0; };
    return AtLargestLine(r, -2.1e9, take, v) ? v : 0.0;
}

double TSignalManager::GarmPower(TGarmRef &r)
{
    double v = 0;
    const auto take = [](TDBLevel *level, int line, double) { return line > 0 ? level->GetExtra(line) : 0.0; };
    return AtLargestLine(r, -2.1e9, take, v) ? v : 0.0;
}

// Reads the direction's own RMS value without deriving a signal, so type, units and frequency have
// no effect.
double TSignalManager::Skz(TGarmRef &r)
{
    Normalize(r);
    TDBLevel *d = FindDirection(r);
    return d ? d->GetSkz() : 0.0;
}

double TSignalManager::BandPower(TGarmRef &where, TGarmRef &from, TGarmRef &to)
{
    Normalize(where);
    TDBLevel *d = FindDirection(where);
    if (!d)
        return 0;
    TPreobrParams request;
    request.Kind = 1;
    request.TargetType = stPowBand;
    request.TargetUnits = where.EdIzm;
    request.PowType = 1;
    request.CountFreq = 1;
    // Only the frequencies of from and to matter here; point, direction and units come from where.
    // The band is part of the cache key, so different bands get separate entries.
    request.Bands[0] = {GarmFreq(from), GarmFreq(to)};
    std::unique_ptr<TDBLevel> holder;
    TDBLevel *level = Derived(d, request, holder);
    if (!level)
        return 0;
    if (const double skz = level->GetSkz(); skz != 0)
        return skz;
    // The program's band-power signal carries the band's value on the lines of the band and
    // leaves its header's RMS value at 0: the value is then its largest line.
    TSignalHeader h;
    level->GetHeader(h);
    level->LockData();
    double best = 0;
    for (int n = 1; n <= h.PointCount; ++n)
        best = std::max(best, level->GetY(n));
    level->UnlockData();
    return best;
}

double TSignalManager::LeftSideBand(TGarmRef &carrier, TGarmRef &modulation)
{
    const double f1 = GarmFreq(carrier), f2 = GarmFreq(modulation);
    // Works on a copy, so the carrier keeps its kind and frequency. As a constant frequency the
    // difference is used as it stands, 300 and 25 Hz giving 275, and is searched with the
    // non-synchronous range.
    TGarmRef side = carrier;
    side.GarmKind = gkConstFreq;
    side.Freq = f1 - f2;
    return GarmAmp(side);
}

double TSignalManager::RightSideBand(TGarmRef &carrier, TGarmRef &modulation)
{
    const double f1 = GarmFreq(carrier), f2 = GarmFreq(modulation);
    TGarmRef side = carrier;
    side.GarmKind = gkConstFreq;
    side.Freq = f1 + f2;
    return GarmAmp(side);
}

double TSignalManager::SideBands(TGarmRef &carrier, TGarmRef &modulation)
{
    return std::max(LeftSideBand(carrier, modulation), RightSideBand(carrier, modulation));
}

double TSignalManager::EvalRequest(const TGarmRequest &q)
{
    // The number goes into both Mult and Freq because the kind decides which is read: 50 as a
    // constant frequency is 50 Hz, 2 as a rotational harmonic is twice the shaft frequency.
    // Building fresh references leaves the request unchanged for repeated evaluation.
    auto reference = [&q](double number, std::int32_t kind, std::int32_t shaft) {
        TGarmRef r;
        r.Mult = number;
        r.Freq = number;
        r.GarmKind = kind;
        r.Shaft = shaft;
        r.Point = q.Point;
        r.Napr = q.Napr;
        r.Tip = q.Tip;
        r.EdIzm = q.EdIzm;
        return r;
    };
    TGarmRef a = reference(q.Garm1, q.Kind1, q.Shaft1), b = reference(q.Garm2, q.Kind2, q.Shaft2);
    switch (q.Func) {
    case 0: return GarmAmp(a);
    case 1: return GarmFreq(a);
    case 2: return GarmPhase(a);
    case 3: return GarmPower(a);
    case 4: {
        TGarmRef where = reference(0, gkConstFreq, 0);
        return BandPower(where, a, b);
    }
    case 5: return Skz(a);
    case 6: return SideBands(a, b);
    case 7: return LeftSideBand(a, b);
    case 8: return RightSideBand(a, b);
    default: return 0;
    }
}

// Point names are tried first and so hide a base frequency of the same name. The caller owns the
// new variable, and changing it leaves the settings alone.
std::unique_ptr<TVar> TSignalManager::FindPredefVar(const QString &name) const
{
    for (int i = 1; i <= 4; ++i) {
        const QString n = QString::number(i);
        if (name == QStringLiteral("ТОЧКА") + n || name == QStringLiteral("N") + n || name == QStringLiteral("n") + n) {
            auto v = TVar::MakeNumber(P[i]);
            v->Garm.Freq = P[i];
            return v;
        }
    }
    for (int i = 0; i < Harmonics.Count(); ++i)
        if (Harmonics.Names(i) == name)
            return TVar::MakeNumber(Harmonics.Objects(i)->Garm.Freq);
    return nullptr;
}
