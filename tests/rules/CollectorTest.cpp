/*
 * Checks which names `CollectVars` gathers from a rule without executing it, and in what order.
 * Each test writes rule text to a file, points a `TInterpreter` at it and lets the collector fill
 * a `TVarList`. `Entries` flattens that list into plain values, so one comparison covers names,
 * kinds, defined flags, order and repeats.
 */
#include "RuleFixture.h"

#include <gtest/gtest.h>

namespace {

using rulefixture::TRuleRun;
using rulefixture::WriteRule;

struct Entry {
    QString name;
    int kind;
    bool defined;
    bool operator==(const Entry &) const = default;
};

std::vector<Entry> Entries(const TVarList &list)
{
    std::vector<Entry> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back({list.Names(i), list.Objects(i)->Kind, list.Objects(i)->Defined});
    return out;
}

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of `Entry`; a
// failed comparison then prints name/kind/defined.
void PrintTo(const Entry &e, std::ostream *os) { *os << e.name.toStdString() << "/" << e.kind << "/" << e.defined; }

TEST(RuleCollector, AssignedReadAndReferencedNames)
{
    TRuleRun run;
    const QString nested = run.Path(QStringLiteral("nested.rul"));
    WriteRule(nested, QStringLiteral("Q := 1Л1:СОУ(2О) + Y"));
    WriteRule(run.ruleFile, QStringLiteral("X := 2 * Y + А(2Г1):СПС(1В) - 1.5\n"
                                           "ЕСЛИ ЕСТЬ 3Л2 И Z > 1 ИЛИ ВЫПОЛНИ '%1' ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ\n"
                                           "W := МП(1Г1, 2Г1):СО(2П) + Y ; Y once only\n"
                                           "ПИШИ ПРАВИЛО ПИШИТЕКСТ 'X := Текст'")
                                .arg(nested));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    TVarList list;
    ASSERT_TRUE(in.CollectVars(&list));
    // A name assigned to follows the names its right side reads, so Y and 2Г1 come before X. The
    // nested rule's names stand where ВЫПОЛНИ calls it, between Z and W. ПРАВИЛО comes last and
    // undefined: its assignment on the second line adds nothing, the later ПИШИ does. Comments and
    // quoted text add no names.
    const std::vector<Entry> expected = {
        {"Y", vkNumber, false},
        {"2Г1", vkGarm, false},
        {"X", vkNumber, true},
        {"3.0E+0000Л2:0", vkGarm, false},
        {"Z", vkNumber, false},
        {"1.0E+0000Л1:СОУ2О", vkGarm, false},
        {"Q", vkNumber, true},
        {"1Г1", vkGarm, false},
        {"W", vkNumber, true},
        {"ПРАВИЛО", vkNumber, false},
    };
    EXPECT_EQ(Entries(list), expected);
    // the references carry the signal the rule names
    const TVar *a = list.Objects(1);
    EXPECT_EQ(GarmRefToText(a->Garm), QStringLiteral("2.0E+0000Г1:СПС1В"));
    // Index 7 is 1Г1, the first argument of МП; the signal and the (2П) after the brackets are
    // stored with it.
    const TVar *band = list.Objects(7);
    EXPECT_EQ(band->Garm.Tip, stOgibSpectr);
    EXPECT_EQ(band->Garm.Point, 2);
    EXPECT_EQ(band->Garm.Napr, 2);
    // the second argument of МП is a reference too, already in the list under its text
    EXPECT_EQ(list.IndexOf(QStringLiteral("2Г1")), 1);
}

TEST(RuleCollector, ConstantFrequencyArgumentsAndNumbers)
{
    TRuleRun run;
    WriteRule(run.ruleFile, QStringLiteral("X := А(50) + Ч(F) + 7 + СКЗ:ВСУ(2О) _ := 1 _ := 2"));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    TVarList list;
    ASSERT_TRUE(in.CollectVars(&list));
    // 50 is listed because it is the argument of А, while the plain 7 is not. Both assignments to
    // _ get their own entry, unlike other repeated names.
    const std::vector<Entry> expected = {
        {"50", vkNumber, false}, {"F", vkNumber, false}, {"X", vkNumber, true}, {"_", vkNumber, true},
        {"_", vkNumber, true},
    };
    EXPECT_EQ(Entries(list), expected);
    EXPECT_EQ(list.Objects(0)->Garm.Freq, 50);
    EXPECT_EQ(list.Objects(0)->Garm.GarmKind, gkConstFreq);
}

TEST(RuleCollector, SyntaxErrorKeepsWhatWasFound)
{
    TRuleRun run;
    WriteRule(run.ruleFile, QStringLiteral("X := 1 Y := (2 Z := 3"));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    TVarList list;
    EXPECT_FALSE(in.CollectVars(&list));
    // Y is missing because the unclosed bracket fails its expression before the name is added, and
    // Z is never reached.
    EXPECT_EQ(Entries(list), (std::vector<Entry>{{"X", vkNumber, true}}));
    EXPECT_FALSE(in.CollectVars(nullptr));
}

TEST(RuleCollector, RulesCallingEachOtherEndAtTheDepthGuard)
{
    TRuleRun run;
    const QString other = run.Path(QStringLiteral("other.rul"));
    WriteRule(other, QStringLiteral("Два := 1 ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ").arg(run.ruleFile));
    WriteRule(run.ruleFile, QStringLiteral("Раз := 1 ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ").arg(other));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    TVarList list;
    EXPECT_FALSE(in.CollectVars(&list));
    EXPECT_EQ(list.Count(), 2);  // each name once
}

}  // namespace
