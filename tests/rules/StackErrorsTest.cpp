/*
 * Checks the interpreter's error texts and its value stack, which meet in the exceptions that the
 * stack throws. Error numbers, exception classes and the text finally shown have to agree, so the
 * texts are compared both by number and through a real throw and catch. The stack tests push
 * numbers, booleans and harmonic references, then pop them as the same or another kind, and follow
 * the item count and the change notifications. Each stack test works through one stack from start
 * to end, so its later checks depend on what the earlier calls left there.
 */
#include "rules/RuleErrors.h"
#include "rules/Stack.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(RuleErrors, TextsByNumber)
{
    const char *texts[] = {
        "Пустой Стек", "Нет свободных пометок", "Ожидается логическое выражение",
        "Ожидается гармоника или частота", "Ожидается Иначе или КонецЕсли", "Ожидается То или КонецЕсли",
        "Ожидается КонецЕсли", "Ошибка в операторе", "Ожидается :=", "Ожидается кавычка", "Деление на 0",
        "Ожидается (", "Ожидается )", "Неожиданный конец файла", "Ожидается ,", "Ожидается точка/направление",
        "Ops ! Переполнение стека транслятора"};
    // Adding an error number without its text here, or the reverse, stops compilation before the
    // loop could run past the array.
    static_assert(std::size(texts) == RuleErrorCount);
    for (int n = 1; n <= RuleErrorCount; ++n)
        EXPECT_EQ(RuleErrorText(n), QString::fromUtf8(texts[n - 1])) << n;
    // Numbers start at 1, so 0 and 18 are the nearest ones outside the table of 17; both give an
    // empty text.
    EXPECT_EQ(RuleErrorText(0), QString());
    EXPECT_EQ(RuleErrorText(RuleErrorCount + 1), QString());
}

// E needs a default constructor and std::exception as a base; otherwise the throw would not
// compile or would pass the handler by.
template <class E>
QString MessageOf()
{
    try {
        throw E();
    } catch (const std::exception &e) {
        return RuleErrorMessage(e);
    }
}

TEST(RuleErrors, EachClassShowsItsTableText)
{
    EXPECT_EQ(MessageOf<EStackEmpty>(), RuleErrorText(reStackEmpty));
    EXPECT_EQ(MessageOf<ENoMoreMarks>(), RuleErrorText(reNoMoreMarks));
    EXPECT_EQ(MessageOf<EBooleanExpected>(), RuleErrorText(reBooleanExpected));
    EXPECT_EQ(MessageOf<EGarmonExpected>(), RuleErrorText(reGarmonExpected));
    EXPECT_EQ(MessageOf<EElseExpected>(), RuleErrorText(reElseExpected));
    EXPECT_EQ(MessageOf<EToExpected>(), RuleErrorText(reToExpected));
    EXPECT_EQ(MessageOf<EEndIfExpected>(), RuleErrorText(reEndIfExpected));
    EXPECT_EQ(MessageOf<EUnknownIdintifier>(), RuleErrorText(reUnknownIdintifier));
    EXPECT_EQ(MessageOf<ESetExpected>(), RuleErrorText(reSetExpected));
    EXPECT_EQ(MessageOf<EKavichkaExpected>(), RuleErrorText(reKavichkaExpected));
    EXPECT_EQ(MessageOf<EZeroDivide>(), RuleErrorText(reZeroDivide));
    EXPECT_EQ(MessageOf<ELeftSkobkaExpected>(), RuleErrorText(reLeftSkobkaExpected));
    EXPECT_EQ(MessageOf<ERightSkobkaExpected>(), RuleErrorText(reRightSkobkaExpected));
    EXPECT_EQ(MessageOf<EUnknownEnd>(), RuleErrorText(reUnknownEnd));
    EXPECT_EQ(MessageOf<EZptExpected>(), RuleErrorText(reZptExpected));
    EXPECT_EQ(MessageOf<EPointExpected>(), RuleErrorText(rePointExpected));
    EXPECT_EQ(MessageOf<EStackOverflow>(), RuleErrorText(reStackOverflow));
    // An abort has no text to show, unlike the errors above.
    EXPECT_EQ(MessageOf<ERuleAbort>(), QString());
    EXPECT_STREQ(EZeroDivide().what(), "Деление на 0");
}

TEST(RuleErrors, OtherExceptionsKeepTheirMessage)
{
    EXPECT_EQ(RuleErrorMessage(std::runtime_error("Invalid floating point operation")),
              QStringLiteral("Invalid floating point operation"));
    EXPECT_EQ(RuleErrorMessage(ERuleMessage(QStringLiteral("Корень из отрицательного"))),
              QStringLiteral("Корень из отрицательного"));
}

// The kind and shaft are set so that the reference can be recognised when it comes back from the
// stack.
TGarmRef Blade()
{
    TGarmRef r;
    r.GarmKind = gkBlade;
    r.Shaft = 2;
    return r;
}

TEST(RuleStack, KindsOfPoppedValues)
{
    TStack s;
    s.PushGarm(Blade());
    EXPECT_THROW(s.PopBool(), EBooleanExpected);
    // The item is removed before its kind is checked, so a failed pop cannot be repeated with
    // another type.
    EXPECT_EQ(s.Count(), 0);  // the item is gone all the same
    s.PushNum(2);
    EXPECT_THROW(s.PopGarm(), EGarmonExpected);

    s.PushGarm(Blade());
    EXPECT_EQ(s.PopNum(), 0.0);  // no signal behind the stack: amplitude 0
    int asked = 0;
    // With a handler set, popping a reference as a number asks it for the amplitude instead of
    // giving 0.
    s.GarmAmp = [&](TGarmRef &r) {
        ++asked;
        EXPECT_EQ(r.GarmKind, gkBlade);
        return 0.25;
    };
    s.PushGarm(Blade());
    EXPECT_EQ(s.PopNum(), 0.25);
    EXPECT_EQ(asked, 1);

    s.PushBool(true);
    s.PushBool(false);
    s.PushNum(-0.001);
    // Values come back in reverse order: -0.001 first, then false, then true.
    EXPECT_TRUE(s.PopBool());   // any non-zero number is true
    EXPECT_FALSE(s.PopBool());
    EXPECT_TRUE(s.PopBool());
    s.PushGarm(Blade());
    EXPECT_EQ(s.PopGarm(), Blade());
    // This also shows that the failed PopGarm above removed its 2; otherwise that number would
    // still be here to pop.
    EXPECT_THROW(s.Pop(), EStackEmpty);
    EXPECT_THROW(s.Top(), EStackEmpty);
    EXPECT_THROW(s.PopNum(), EStackEmpty);
}

TEST(RuleStack, ItemsFromTheBottomTopAndChanges)
{
    TStack s;
    int changes = 0;
    s.OnChange = [&](TStack &) { ++changes; };
    s.PushNum(1);
    s.PushNum(2);
    s.PushNum(3);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(s.Item(1)->Value, 1);
    EXPECT_EQ(s.Item(3)->Value, 3);
    EXPECT_EQ(s.Item(0), nullptr);
    EXPECT_EQ(s.Item(4), nullptr);
    EXPECT_EQ(s.Top()->Value, 3);
    EXPECT_EQ(s.Count(), 3);
    EXPECT_EQ(changes, 3);  // reading changes nothing
    EXPECT_EQ(s.PopNum(), 3);
    EXPECT_EQ(changes, 4);

    s.FreeItem(1);  // the top place is now empty
    // A freed place still counts: Item gives null for it, yet Count stays at 2.
    EXPECT_EQ(s.Item(2), nullptr);
    EXPECT_EQ(s.Count(), 2);
    // An empty top place is treated like an empty stack, even though an item remains below it.
    EXPECT_THROW(s.Pop(), EStackEmpty);
    s.ClearAll();
    EXPECT_EQ(s.Count(), 0);
    // FreeItem, the failed Pop and ClearAll together add just one notification.
    EXPECT_EQ(changes, 5);
}

}  // namespace
