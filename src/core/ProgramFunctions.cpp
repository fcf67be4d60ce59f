/*
 * Holds two process-wide tables, the enable bits of commands 0..255 and the module hooks.
 * LoadProgramFunctions sets the bits that IsFunctionEnabled and FillViewCommandChecks read; until
 * it runs, all of these commands count as enabled.
 */
#include "core/ProgramFunctions.h"

#include "platform/IniFile.h"
#include "core/ResText.h"

#include <array>
#include <bitset>

namespace {
std::bitset<256> &Functions()
{
    static std::bitset<256> f = std::bitset<256>().set();
    return f;
}
std::array<TModuleHook, 21> &Hooks()
{
    // One slot more than the 20 hooks, so indexes 1..20 are used directly; slot 0 stays empty.
    static std::array<TModuleHook, 21> h;
    return h;
}
}  // namespace

void LoadProgramFunctions(const TIniFile *mainIni)
{
    // Drops the result of an earlier load; a null ini therefore enables everything.
    Functions().set();
    if (!mainIni)
        return;
    for (int n = 0; n < 256; ++n)
        if (!mainIni->ReadBool(QStringLiteral("ProgramFunctions"), QStringLiteral("Enabled%1").arg(n), true))
            Functions().reset(n);
}

// The range test must come first, because bitset::test throws for a position outside 0..255.
bool IsFunctionEnabled(int command) { return command >= 0 && command < 256 && Functions().test(command); }

QString ViewCommandCaption(int command)
{
    switch (command) {
    case 61: return LoadResText(110);
    case 62: return LoadResText(156);
    case 63: return LoadResText(301);
    case 68: return LoadResText(160);
    case 69: return LoadResText(161);
    case 70: return LoadResText(163);
    default: return QString();
    }
}

void RegisterModuleHook(int index, TModuleHook hook)
{
    if (index >= 1 && index <= 20)
        Hooks()[index] = std::move(hook);
}

bool ModuleHookRegistered(int index) { return index >= 1 && index <= 20 && bool(Hooks()[index]); }

void ClearModuleHooks()
{
    for (auto &h : Hooks())
        h = nullptr;
}

void FillViewCommandChecks(TCommandCheckList &list)
{
    for (int command : {63, 61, 62, 68, 69, 70})
        if (!list.HoldsCommand(command))
            list.AddCommand(ViewCommandCaption(command), command, IsFunctionEnabled(command));
}
