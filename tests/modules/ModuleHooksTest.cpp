/*
 * Checks which program numbers have a hook after registration, and that several hooks can fill one
 * list of view commands without doubling any. A recording list, which answers whether it holds a
 * command and keeps each addition in order, shows what the hooks did.
 */
#include "Orsel2/BalansModule.h"
#include "diagnosis/DiagModule.h"
#include "platform/IniFile.h"
#include "core/ProgramFunctions.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
struct TList : TCommandCheckList {
    std::vector<std::tuple<QString, int, bool>> items;
    bool HoldsCommand(int command) const override
    {
        for (auto &i : items)
            if (std::get<1>(i) == command)
                return true;
        return false;
    }
    void AddCommand(const QString &caption, int command, bool checked) override { items.emplace_back(caption, command, checked); }
};
}  // namespace

TEST(ModuleHooks, RegistrationMakesProgramsOneTwoAndFourAvailable)
{
    ClearModuleHooks();
    InitDiagModule();
    InitBalansModule();
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(ModuleHookRegistered(i), i == 1 || i == 2 || i == 4) << i;
}

TEST(ModuleHooks, ViewCommandsAddedOnceInOrderWithEnabledMarks)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath("MAIN.INI"));
    // The switch has to be in the ini before LoadProgramFunctions reads it; command 62 is then
    // still added, but unchecked.
    ini.WriteBool("ProgramFunctions", "Enabled62", false);
    LoadProgramFunctions(&ini);
    TList list;
    // Held from the start, 68 keeps its place at the front and is not added again, so the list
    // ends with six items.
    list.AddCommand("mine", 68, false);
    DiagModuleHook(1, &list);
    AddViewCommandChecks(1, &list);  // the second hook finds them all present
    BalansModuleHook(1, &list);
    DiagModuleHook(2, &list);
    ASSERT_EQ(list.items.size(), 6u);
    const std::vector<int> order = {68, 63, 61, 62, 69, 70};
    for (size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(std::get<1>(list.items[k]), order[k]);
    EXPECT_EQ(std::get<0>(list.items[1]), QString::fromUtf8("Просмотр информации"));
    EXPECT_FALSE(std::get<2>(list.items[3]));  // 62 switched off
    EXPECT_TRUE(std::get<2>(list.items[2]));
    LoadProgramFunctions(nullptr);
}
