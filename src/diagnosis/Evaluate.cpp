// The evaluation pass: the rule of every code the passport lists, shaft by shaft, then the
// shares of each point's vibration.
#include "diagnosis/AgregatDiag.h"

#include "NewPsp/PspFile.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <spdlog/logger.h>

namespace {

using TRule = void (TAgregatDiag::*)(const TPspItem &, psp::TPspFile &, int);

// A null Rule still counts as a rule for HasRule; Rule146 takes the code as a further argument, so
// it does not fit TRule.
struct TRuleEntry {
    int Code;
    TRule Rule;  // null for 146 and 147, which go to Rule146 with the code
};

// Every code with a rule.
constexpr TRuleEntry kRules[] = {
    {111, &TAgregatDiag::Rule111}, {113, &TAgregatDiag::Rule113}, {114, &TAgregatDiag::Rule114}, {115, &TAgregatDiag::Rule115},
    {116, &TAgregatDiag::Rule116}, {117, &TAgregatDiag::Rule117}, {118, &TAgregatDiag::Rule118}, {131, &TAgregatDiag::Rule131},
    {141, &TAgregatDiag::Rule141}, {143, &TAgregatDiag::Rule143}, {146, nullptr},                  {147, nullptr},
    {151, &TAgregatDiag::Rule151}, {154, &TAgregatDiag::Rule154}, {155, &TAgregatDiag::Rule155}, {156, &TAgregatDiag::Rule156},
    {157, &TAgregatDiag::Rule157}, {161, &TAgregatDiag::Rule161}, {162, &TAgregatDiag::Rule162}, {165, &TAgregatDiag::Rule165},
    {166, &TAgregatDiag::Rule166}, {171, &TAgregatDiag::Rule171}, {172, &TAgregatDiag::Rule172}, {177, &TAgregatDiag::Rule177},
    {181, &TAgregatDiag::Rule181}, {182, &TAgregatDiag::Rule182},
};

const TRuleEntry *FindRule(int code)
{
    for (const TRuleEntry &e : kRules)
        if (e.Code == code)
            return &e;
    return nullptr;
}

}  // namespace

bool TAgregatDiag::HasRule(int code) { return FindRule(code) != nullptr; }

bool TAgregatDiag::CallRule(int code, const TPspItem &item, psp::TPspFile &psp, int shaft)
{
    const TRuleEntry *e = FindRule(code);
    if (!e)
        return false;
    // Must be tested before the pointer call: the entries of these two codes hold null, and
    // calling through them would be undefined.
    if (code == 146 || code == 147)
        Rule146(item, psp, shaft, code);
    else
        (this->*e->Rule)(item, psp, shaft);
    return true;
}

void TAgregatDiag::Dispatch(psp::TPspFile &psp)
{
    // Codes run in ascending order, each over the running shafts before the next code starts.
    // Rule172 depends on this, since it reads the flag and the raw cell that Rule143 left at row
    // 143.
    for (int code = kDiagFirstRuleCode; code <= kDiagLastCode; ++code) {
        if (!HasRule(code))
            continue;
        const TPspItem item = ReadPspItem(psp, code);
        if (!item.Present())
            continue;
        for (int s = 1; s <= ShaftCount; ++s) {
            if (ShaftFreq[s] == 0)
                continue;
            CallRule(code, item, psp, s);
            // The gear stages are judged once, on the first running shaft.
            if (code == 146 || code == 147)
                break;
        }
    }
}

// Turns the raw degrees and weights of one point into percentages. The steps build on each other:
// M from the degrees, the normal part from the RMS values, the unexplained part from both, and
// last the defects' shares of what is left. It must run once after the rules, because it
// overwrites their weights.
void TAgregatDiag::NormalizePoint(int p, bool typeS)
{
    // Evidence: the mean root of the degrees found.
    int found = 0;
    double rootSum = 0;
    for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c)
        if (const int degree = Results(p, c).Degree; degree != 0) {
            ++found;
            rootSum += std::sqrt(degree / 100.0);
        }
    // Without any degree the point is left as it is, rows 101 and 102 included; this also keeps
    // the division below from meeting 0.
    if (found == 0)
        return;
    // Degrees 36 and 64 give roots 0.6 and 0.8, so M is 0.7. The mean does not grow with the
    // number of defects.
    const double M = rootSum / found;

    // The rules' raw weights as percentages of their sum.
    double S = 0;
    // Raw shares 30 and 90 sum to 120 and become 25 and 75.
    for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c)
        S += Results(p, c).Share;
    if (S != 0)
        for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c)
            if (TDiagCell &cell = Results(p, c); cell.Share != 0)
                cell.Share = ClampToByte(cell.Share / S * 100);

    // The point's level: the largest RMS less a fifth of its spread to the other two.
    std::array<double, 3> rms = {DirRms(p, 1), DirRms(p, 2), DirRms(p, 3)};
    // The sorting is done on a copy, because rms must keep the order V, P, O for the normal parts
    // below.
    std::array<double, 3> sorted = rms;
    std::sort(sorted.begin(), sorted.end());
    const double Min = sorted[0], Mid = sorted[1], Max = sorted[2];
    // RMS values 10, 6 and 5 give 10 - 0.2 * (4 + 5) = 8.2. Equal values give the maximum itself.
    const double L = Max - 0.2 * ((Max - Mid) + (Max - Min));
    const double f = typeS ? 0.1 : 0.3;
    // Used when the level does not exceed f * N: the vibration then counts as wholly normal, but
    // as not normal at all at a type S point.
    const std::uint8_t fallback = typeS ? 0 : 100;
    const double N = PointNorm[p];

    auto normal = [&](double level, double factor) {
        // With N 10 and f 0.3, a level of 6 gives 3 / 6, that is 50 percent. For a norm of 0 or
        // more, the test also keeps the divisor above 0.
        return level - f * N > 0 ? ClampToByte(f * N / level * factor * 100) : fallback;
    };
    TDiagCell &normalShare = Results(p, 101);
    normalShare.Share = normal(L, 1);
    normalShare.V = normal(rms[0], 1);
    normalShare.P = normal(rms[1], 0.85);
    normalShare.O = normal(rms[2], 0.7);

    auto unexplained = [&](std::uint8_t normalPart) {
        // A normal part of 30 and M 0.5 explain 0.8 and leave 20 percent; a sum of 1 or more
        // leaves nothing.
        const double explained = normalPart / 100.0 + M;
        return explained >= 1 ? std::uint8_t(0) : ClampToByte((1 - explained) * 100);
    };
    TDiagCell &unexplainedShare = Results(p, 102);
    unexplainedShare.Share = unexplained(normalShare.Share);
    unexplainedShare.V = unexplained(normalShare.V);
    unexplainedShare.P = unexplained(normalShare.P);
    unexplainedShare.O = unexplained(normalShare.O);

    // What neither part explains is shared among the defects found.
    double T1 = 0, T2 = 0, T3 = 0, T4 = 0;
    // The totals must be complete before the last loop starts overwriting the same cells.
    for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c) {
        const TDiagCell cell = Results(p, c);
        T1 += cell.Share / 100.0;
        T2 += cell.V / 100.0;
        T3 += cell.P / 100.0;
        T4 += cell.O / 100.0;
    }
    // Where something stayed unexplained this comes to about M, otherwise to 1 - n / 100. A normal
    // part of 100 leaves 0, so no defect keeps a share there.
    auto free = [&](std::uint8_t n, std::uint8_t u) { return 1 - n / 100.0 - u / 100.0; };
    const double A1 = free(normalShare.Share, unexplainedShare.Share);
    const double A2 = free(normalShare.V, unexplainedShare.V);
    const double A3 = free(normalShare.P, unexplainedShare.P);
    const double A4 = free(normalShare.O, unexplainedShare.O);
    auto direction = [](std::uint8_t value, double total, double freePart) -> std::uint8_t {
        if (total == 0)
            return 0;
        const std::uint8_t share = ClampToByte(value / 100.0 / total * freePart * 100);
        // Small parts are dropped and not handed to the others. With total 1.6 and free part 0.4,
        // a value of 40 gives about 10 and stays, while 20 gives about 5 and becomes 0.
        return share < 6 ? 0 : share;
    };
    for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c) {
        TDiagCell &cell = Results(p, c);
        cell.Share = T1 != 0 ? ClampToByte(cell.Share / 100.0 / T1 * A1 * 100) : 0;
        cell.V = direction(cell.V, T2, A2);
        cell.P = direction(cell.P, T3, A3);
        cell.O = direction(cell.O, T4, A4);
        // A defect that lost all three directions loses its overall share too, which makes
        // CleanFlags drop its flag.
        if (cell.V == 0 && cell.P == 0 && cell.O == 0)
            cell.Share = 0;
    }
}

// Has to follow NormalizePoint, whose zeroed shares decide which findings are withdrawn.
void TAgregatDiag::CleanFlags()
{
    for (int p = 1; p <= PointCount; ++p)
        for (int c = kDiagFirstRuleCode; c <= kDiagLastCode; ++c)
            if (Flags(p, c) != 0 && Results(p, c).Share == 0)
                Flags(p, c) = 0;
}

bool TAgregatDiag::Evaluate()
{
    if (PointCount == 0)
        return false;
    std::optional<psp::TPspFile> psp = OpenPspFile(PspFileName);
    if (!psp)
        return false;
    // The rules finish for the whole machine before any point is normalized, since they compare
    // points and read each other's raw values.
    Dispatch(*psp);
    // Points of type S (item 51, the letter written either way) have a stricter normal part.
    const TPspItem types = ReadPspItem(*psp, 51);
    // Points count from 1, the letters of the item from 0.
    for (int p = 1; p <= PointCount; ++p)
        NormalizePoint(p, types.Present() && (types[p - 1] == 'S' || types[p - 1] == 's'));
    CleanFlags();
    return true;
}
