/*
 * Answers questions that several defect rules ask, working from arguments and passport items alone
 * and keeping no state between calls. A rule can gather its finds into one direction flag and
 * later ask that flag about a direction. The other helpers derive motor slip from speed, spread
 * the flow mechanisms over a table indexed by point, and match the passport's file name with a
 * group.
 */
#include "diagnosis/RuleSupport.h"

#include "NewPsp/PspFile.h"

#include <algorithm>
#include <cmath>

namespace diagrules {

// The result depends on the order of calls: directions 1, 2, 3 in turn give 1, 4, 7, while a
// vertical find added last resets the flag to 1.
int AddDirection(int flag, int d)
{
    switch (d) {
    case 1: return 1;
    case 2: return flag != 0 ? 4 : 2;
    case 3:
        switch (flag) {
        case 0: return 3;
        case 1: return 5;
        case 2: return 6;
        case 4: return 7;
        default: return flag;
        }
    default: return flag;
    }
}

bool FlagHasDirection(int flag, int d)
{
    switch (flag) {
    case 1: return d == 1;
    case 2: return d == 2;
    case 3: return d == 3;
    case 4: return d == 1 || d == 2;
    case 5: return d == 1 || d == 3;
    case 6: return d == 2 || d == 3;
    case 7: return d >= 1 && d <= 3;
    default: return false;
    }
}

TSlip InductionSlip(double rpm)
{
    TSlip slip;
    if (!(rpm > 0))
        return slip;
    if (rpm > 1500) {
        slip.E = 1;
        slip.S = 3000 - rpm;
    } else if (rpm > 750) {
        slip.E = 2;
        slip.S = 1500 - rpm;
    } else {
        // At 700 rpm 3000 / 700 is 4.28, so E is 4 and S is 750 - 700 = 50.
        slip.E = int(std::floor(3000 / rpm));
        slip.S = 3000.0 / slip.E - rpm;
    }
    return slip;
}

bool BladeWheels(const psp::TPspFile &psp, int points, std::vector<TBladeWheel> &wheels)
{
    // One element more than there are points, so that a point number indexes directly. After a
    // false return the table may be partly filled.
    wheels.assign(std::size_t(std::max(points, 0) + 1), TBladeWheel{});
    const TPspItem list = ReadPspItem(psp, 45);
    if (!list.Present())
        return false;
    for (int i = 0; i < list.Length; i += 2) {
        const int id = list[i];
        const TPspItem mechanism = ReadPspItem(psp, id);
        if (!mechanism.Present())
            return false;
        for (int p = std::max<int>(mechanism[0], 1); p <= std::min<int>(mechanism[1], points); ++p)
            wheels[std::size_t(p)] = {id, list[i + 1]};
    }
    return true;
}

bool PassportOfGroup(const QString &pspFileName, const QString &group)
{
    const qsizetype cut = std::max(pspFileName.lastIndexOf(u'/'), pspFileName.lastIndexOf(u'\\'));
    return pspFileName.mid(cut + 1).toUpper().startsWith(group.toUpper());
}

}  // namespace diagrules
