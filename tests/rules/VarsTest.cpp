/*
 * Checks the data that rule variables are made of: harmonic references and their text, variables
 * holding a number or such a reference, and the list that keeps variables by name. Ref builds a
 * reference in one call for the text, copy and merge tests. A 0 multiplier, shaft, type or point
 * counts as not given, and the tests fix what takes its place. The list test carries one list from
 * filling through lookup to emptying, so each step relies on those before it.
 */
#include "rules/Verdix.h"

#include <gtest/gtest.h>

namespace {

TGarmRef Ref(double mult, int kind, int shaft, int tip, int edIzm, int point, int napr, double freq = 0)
{
    TGarmRef r;
    r.Mult = mult;
    r.GarmKind = kind;
    r.Shaft = shaft;
    r.Tip = tip;
    r.EdIzm = edIzm;
    r.Point = point;
    r.Napr = napr;
    r.Freq = freq;
    return r;
}

TEST(RuleVars, ReferenceTexts)
{
    // A given multiplier prints with one decimal and a four-digit exponent, so 12345 becomes
    // 1.2E+0004. A constant frequency prints only its frequency with four decimals, so the
    // multiplier 3 leaves no trace in the text.
    const struct {
        TGarmRef ref;
        const char *text;
    } cases[] = {
        {Ref(0, gkBlade, 2, 4, 2, 1, 1), "1Л2:СПС1В"},
        {Ref(2, gkRotational, 1, 4, 2, 1, 1), "2.0E+0000Г1:СПС1В"},
        {Ref(0.5, gkOilWhirl, 3, 32, 4, 2, 2), "5.0E-0001М3:СОУ2П"},
        {Ref(9.96, gkSliding, 1, 16, 1, 4, 3), "1.0E+0001С1:СФП4О"},   // the rounding carries
        {Ref(-1.25, gkGearMesh, 1, 2, 0, 1, 0), "-1.2E+0000Ш1:ВС1"},
        {Ref(12345, gkElectromagnetic, 1, 128, 128, 3, 1), "1.2E+0004Э1:КПN3В"},
        {Ref(0, gkBearingCage, 0, 0, 0, 0, 0), "1ПС1:0"},              // not given: multiplier and shaft 1
        {Ref(0, gkBearingOuter, 0, 1, 16, 1, 9), "1ПН1:СКЗВ1"},        // RMS; voltage; unknown direction
        {Ref(0, gkBearingInner, 0, 8, 2048, 1, 1), "1ПВ1:1В"},         // type and units without letters
        {Ref(3, gkConstFreq, 0, 4, 2, 1, 1, 50), " 50.0000"},
        {Ref(0, gkConstFreq, 0, 0, 0, 0, 0, 1234.56789), " 1234.5679"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GarmRefToText(c.ref), QString::fromUtf8(c.text)) << c.text;
}

TEST(RuleVars, VariableTextOnlyForReferences)
{
    TVar v;
    EXPECT_EQ(v.Kind, vkNone);
    EXPECT_FALSE(v.Defined);
    EXPECT_EQ(v.GetText(), QString());
    v.Kind = vkGarm;
    v.Garm = Ref(0, gkBlade, 2, 4, 2, 1, 1);
    EXPECT_EQ(v.GetText(), QStringLiteral("1Л2:СПС1В"));
    v.Kind = vkNumber;
    EXPECT_EQ(v.GetText(), QString());
}

TEST(RuleVars, AssignCopiesKindValueReferenceAndDefined)
{
    TVar a;
    a.Kind = vkGarm;
    a.Value = 7;
    a.Garm = Ref(2, gkBlade, 3, 32, 4, 2, 3, 11);
    a.Defined = true;
    TVar b, c;
    b.Assign(a);
    a.AssignTo(c);
    for (const TVar *v : {&b, &c}) {
        EXPECT_EQ(v->Kind, vkGarm);
        EXPECT_EQ(v->Value, 7);
        EXPECT_EQ(v->Garm, a.Garm);
        EXPECT_TRUE(v->Defined);
    }
}

TEST(RuleVars, FillMissingSpecTakesOnlyTheFieldsNotGiven)
{
    // Only Tip and Point are 0 here, so they become 16 and 4; EdIzm 4 and Napr 3 stay although the
    // other reference offers 2 and 1.
    TGarmRef target = Ref(2, gkRotational, 1, 0, 4, 0, 3);
    FillMissingSpec(Ref(0, 0, 0, 16, 2, 4, 1), target);
    EXPECT_EQ(target, Ref(2, gkRotational, 1, 16, 4, 4, 3));
}

TEST(RuleVarList, AddFindAndNames)
{
    TVarList list;
    auto x = TVar::MakeNumber(1, true);
    // The raw pointer is taken before the move empties x; the lookup below compares against it to
    // prove that the first object was kept.
    TVar *first = x.get();
    EXPECT_TRUE(list.AddVar(QStringLiteral("Скорость"), std::move(x)));
    EXPECT_TRUE(list.AddVar(QStringLiteral("СКОРОСТЬ"), TVar::MakeNumber(2, true)));  // the same name: kept first
    EXPECT_TRUE(list.AddVar(QStringLiteral("_"), TVar::MakeNumber(3, true)));
    EXPECT_TRUE(list.AddVar(QStringLiteral("_"), TVar::MakeNumber(4, true)));        // "_" is always added
    EXPECT_TRUE(list.AddVar(QStringLiteral("Y"), TVar::MakeNumber(5, false)));
    // Five calls leave four entries, because the repeated name reports success without being
    // stored.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Names(0), QStringLiteral("Скорость"));
    EXPECT_EQ(list.Names(1), QStringLiteral("_"));
    EXPECT_EQ(list.Names(2), QStringLiteral("_"));
    EXPECT_EQ(list.Objects(2)->Value, 4);

    EXPECT_EQ(list.FindVar(QStringLiteral("скорость")), first);
    EXPECT_EQ(list.FindVar(QStringLiteral("_"))->Value, 3);
    EXPECT_EQ(list.FindVar(QStringLiteral("Y")), nullptr);  // present but not defined
    EXPECT_EQ(list.FindVar(QStringLiteral("Z")), nullptr);

    list.InitAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FindVar(QStringLiteral("Скорость")), nullptr);
}

TEST(RuleVars, ShortNamesOfTheKinds)
{
    // Indexed by kind code, so the array needs GarmKindCount entries in the order of the codes.
    const char *names[] = {"Г", "М", "С", "Л", "Ш", "Э", "ПВ", "ПК", "ПН", "ПС"};
    for (int k = 0; k < GarmKindCount; ++k)
        EXPECT_EQ(GarmShortName(k), QString::fromUtf8(names[k]));
    EXPECT_EQ(GarmShortName(-1), QString());
    EXPECT_EQ(GarmShortName(10), QString());
}

}  // namespace
