/*
 * Turns signal type and units codes into the names, axis symbols and amplitude factors shown to
 * the user. Names come from two tables that are built on first use and searched row by row, with
 * an empty string when no row matches. Symbols and factors are worked out on each call, partly
 * from MainSettings, so a changed view mode shows at the next call, while the table names stay as
 * first loaded.
 */
#include "core/SignalTypes.h"

#include "core/ResText.h"
#include "core/Settings.h"

namespace {

constexpr double kInch = 25.4;

}  // namespace

const std::vector<TSignalTypeRow> &SignalTypeTable()
{
    // The first call fills the static and it lives until the program ends, so the string texts
    // must be available by then and returned references stay valid.
    static const std::vector<TSignalTypeRow> rows = [] {
        // Code, text of the long name, text of the short name.
        const int codes[][3] = {{1, 501, 510},  {2, 502, 511},   {4, 503, 512},   {8, 504, 513},   {16, 505, 514},
                                {512, 526, 527}, {32, 506, 515}, {64, 507, 516}, {128, 508, 517}, {256, 509, 518}};
        std::vector<TSignalTypeRow> r;
        for (const auto &s : codes)
            r.push_back({s[0], LoadResText(s[1]).left(30), LoadResText(s[2]).left(4)});
        return r;
    }();
    return rows;
}

const std::vector<TUnitsRow> &UnitsTable()
{
    static const std::vector<TUnitsRow> rows = [] {
        const int codes[][2] = {{4, 519}, {2, 520}, {1, 521}, {16, 522}, {32, 523}, {64, 524}, {512, 525}};
        std::vector<TUnitsRow> r;
        for (const auto &s : codes)
            r.push_back({s[0], LoadResText(s[1]).left(30)});
        // These two have no string-table text.
        r.push_back({1024, QStringLiteral("Температура")});
        r.push_back({2048, QStringLiteral("Сила")});
        return r;
    }();
    return rows;
}

QString GetTipName(int type)
{
    for (const TSignalTypeRow &r : SignalTypeTable())
        if (r.Code == type)
            return r.Name;
    return QString();
}

QString GetTipShortName(int type)
{
    for (const TSignalTypeRow &r : SignalTypeTable())
        if (r.Code == type)
            return r.ShortName;
    return QString();
}

QString GetEdIzmName(int units)
{
    for (const TUnitsRow &r : UnitsTable())
        if (r.Code == units)
            return r.Name;
    return QString();
}

QString GetEdIzmText(int units)
{
    // Codes 256 and 4096 have a symbol here but no row in UnitsTable, so GetEdIzmName returns an
    // empty string for them.
    switch (units) {
    case 4: return LoadResText(321);
    case 2: return MainSettings.VelocityViewMode == 1 ? QStringLiteral("дюйм/с") : LoadResText(322);
    case 1: return LoadResText(323);
    case 16: return LoadResText(324);
    case 32: return LoadResText(325);
    case 64: return LoadResText(326);
    case 256: return LoadResText(327);
    case 512: return LoadResText(328);
    case 1024: return LoadResText(329);
    case 2048: return LoadResText(330);
    case 4096: return LoadResText(331);
    default: return QStringLiteral("?");
    }
}

double GetAmplFactor(int type, int units)
{
    const TMainSettings &s = MainSettings;
    // Time kinds: only the inch conversion applies, whatever the units.
    if (type == 2 || type == 128 || type == 512)
        return s.VelocityViewMode == 1 ? 1.0 / kInch : 1.0;
    auto byMode = [](int mode) { return mode == 0 ? 0.7071 : mode == 2 ? 2.0 : 1.0; };
    switch (units) {
    case 4: return byMode(s.SpectrViewModeA);
    // With VelocityViewMode 1 and SpectrViewMode 0 the factor is 0.7071 / 25.4, about 0.0278;
    // other velocity modes leave out the inch division.
    case 2: return s.VelocityViewMode == 1 ? byMode(s.SpectrViewMode) / kInch : byMode(s.SpectrViewMode);
    case 1: return byMode(s.SpectrViewModeS);
    default: return 1.0;
    }
}

QString GetProgSection(int program)
{
    // The range test must come before the access, because the program number is used directly as
    // the index into ProgramList.
    if (program < 1 || program > kProgramCount)
        return QString();
    return ProgramList[program].Section;
}
