#include "RuleFixture.h"

#include "rules/RuleErrors.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using rulefixture::TRuleRun;
using rulefixture::WriteRule;

struct RuleCase {
    const char *rule;
    const char *output;
    int verdict;
};

TEST(RuleInterpreter, SnippetsWriteTheirOutputAndVerdict)
{
    const RuleCase cases[] = {
        {"X := -1 + 2 ПИШИ X", "1       ", mrFalse},
        {"ПРАВИЛО := ИСТИНА", "", mrTrue},
        {"правило := 2 * 3 - 6", "", mrFalse},
        {"ПИШИ 7 / 2 ПИШИ -2 * -3 ПИШИ 2 + 3 * 4", "3.5     6       14      ", mrFalse},
        {"ПИШИ 10 - 2 - 3 ПИШИ 1.5 ПИШИ 1234.5678", "5       1.5     1234.568", mrFalse},
        {"ЕСЛИ 1 ТО ПИШИТЕКСТ 'да' ИНАЧЕ ПИШИТЕКСТ 'нет' КОНЕЦЕСЛИ", "да", mrFalse},
        {"ЕСЛИ 0 ТО ПИШИТЕКСТ 'да' ИНАЧЕ ПИШИТЕКСТ 'нет' КОНЕЦЕСЛИ", "нет", mrFalse},
        {"ЕСЛИ -0.5 ТО ПИШИТЕКСТ 'да' КОНЕЦЕСЛИ", "да", mrFalse},
        {"ЕСЛИ Y > 0 ТО ПИШИТЕКСТ 'a' ИНАЧЕ ПИШИТЕКСТ 'b' КОНЕЦЕСЛИ ПИШИ Y", "b0       ", mrFalse},
        // the untaken part is skipped with what it nests and the keywords inside its literals
        {"ЕСЛИ 0 ТО ЕСЛИ 1 ТО ПИШИТЕКСТ 'x' КОНЕЦЕСЛИ ПИШИТЕКСТ 'Иначе КонецЕсли' ИНАЧЕ ПИШИТЕКСТ 'e' КОНЕЦЕСЛИ", "e",
         mrFalse},
        {"ЕСЛИ 1 ТО ПИШИТЕКСТ 't' ИНАЧЕ ЕСЛИ 1 ТО ПИШИТЕКСТ 'x' КОНЕЦЕСЛИ ПИШИТЕКСТ 'КонецЕсли' КОНЕЦЕСЛИ ПИШИТЕКСТ '.'",
         "t.", mrFalse},
        {"ЕСЛИ 0 ТО ИНАЧЕ КОНЕЦЕСЛИ ПИШИТЕКСТ 'пусто'", "пусто", mrFalse},
        {"ЕСЛИ НЕ 0 И (1 ИЛИ 0) ТО ПИШИТЕКСТ 'a' КОНЕЦЕСЛИ", "a", mrFalse},
        {"ЕСЛИ НЕ 1 ИЛИ 0 ТО ПИШИТЕКСТ 'a' ИНАЧЕ ПИШИТЕКСТ 'b' КОНЕЦЕСЛИ", "b", mrFalse},
        {"ЕСЛИ ИСТИНА И НЕ ЛОЖЬ ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ", "", mrTrue},
        {"ЕСЛИ 2*(1+2) > 5 ТО ПИШИТЕКСТ 'a' КОНЕЦЕСЛИ", "a", mrFalse},
        {"N := 0 ПОКА N < 3 N := N + 1 ПИШИ N КОНЕЦПОКА", "1       2       3       ", mrFalse},
        // a loop whose condition is false at once skips its body, nested loops and literals included
        {"ПОКА 0 ЕСЛИ 1 ТО ПИШИТЕКСТ 'КонецПока' КОНЕЦЕСЛИ ПОКА 1 КОНЕЦПОКА КОНЕЦПОКА ПИШИТЕКСТ 'после'", "после",
         mrFalse},
        // an inner loop entered a hundred times: each loop frees its mark when it ends
        {"I := 0 СУММА := 0 ПОКА I < 100 I := I + 1 J := 0 ПОКА J < 2 J := J + 1 СУММА := СУММА + 1 КОНЕЦПОКА КОНЕЦПОКА "
         "ПИШИ СУММА",
         "200     ", mrFalse},
        {"ПИШИТЕКСТ 'a' ПИШИТЕКСТ \"b\" НОВАЯСТРОКА ПИШИТЕКСТ 'c'", "ab\r\nc", mrFalse},
        {"ПИШИ МАКС(1, 5, 3) ПИШИ МИН(4, -2) ПИШИ МАКС(7)", "5       -2      7       ", mrFalse},
        {"; только комментарий\nПИШИТЕКСТ 'x' ; и ещё\n\nПИШИТЕКСТ 'y'", "xy", mrFalse},
        {"X := 1 ЕСЛИ X = 1.000001 ТО ПИШИТЕКСТ '=' КОНЕЦЕСЛИ ЕСЛИ X <> 1.000001 ТО ПИШИТЕКСТ '<>' КОНЕЦЕСЛИ", "=",
         mrFalse},
    };
    for (const RuleCase &c : cases) {
        TRuleRun run;
        EXPECT_EQ(run.Run(QString::fromUtf8(c.rule)), c.verdict) << c.rule;
        EXPECT_EQ(run.Output(), QString::fromUtf8(c.output)) << c.rule;
        EXPECT_TRUE(run.errors.isEmpty()) << c.rule << " " << run.errors.join(' ').toStdString();
    }
}

TEST(RuleInterpreter, TheNineComparisons)
{
    const struct {
        double l;
        const char *sign;
        double r;
        bool result;
    } cases[] = {
        {1, "<", 2, true},   {2, "<", 2, false},  {2, "<=", 2, true},  {3, "<=", 2, false}, {1, "<>", 1.00002, true},
        {1, "<>", 1.000001, false}, {3, ">", 2, true}, {2, ">", 2, false}, {2, ">=", 2, true}, {1, ">=", 2, false},
        {1, "><", 2, true},  {2, "><", 2, false}, {2, "=", 2.000001, true}, {2, "=", 2.1, false}, {2, "=<", 2, true},
        {3, "=<", 2, false}, {2, "=>", 2, true},  {1, "=>", 2, false},
    };
    for (const auto &c : cases) {
        TRuleRun run;
        const QString rule = QStringLiteral("ЕСЛИ %1 %2 %3 ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ")
                                 .arg(c.l, 0, 'g', 10).arg(QString::fromUtf8(c.sign)).arg(c.r, 0, 'g', 10);
        EXPECT_EQ(run.Run(rule), c.result ? mrTrue : mrFalse) << rule.toStdString();
    }
}

TEST(RuleInterpreter, FunctionsGiveTheTrueValues)
{
    const struct {
        const char *expression;
        double value;
    } cases[] = {
        {"СИН(0.5)", std::sin(0.5)},       {"SIN(1)", std::sin(1.0)},     {"КОС(2)", std::cos(2.0)},
        {"АРКСИН(0.5)", std::asin(0.5)},   {"АРКСИН(1)", M_PI / 2},       {"АРКСИН(-1)", -M_PI / 2},
        {"АРККОС(-0.5)", 2 * M_PI / 3},    {"АРККОС(0)", M_PI / 2},       {"АРККОС(1)", 0},
        {"ТАН(1)", std::tan(1.0)},         {"TG(0.3)", std::tan(0.3)},    {"АРКТАН(1)", M_PI / 4},
        {"КОРЕНЬ(16)", 4},                 {"SQRT(2)", std::sqrt(2.0)},   {"КВАДРАТ(-3)", 9},
        {"SQR(1.5)", 2.25},                {"ЦЕЛОЕ(2.5)", 2},             {"ЦЕЛОЕ(3.5)", 4},
        {"ЦЕЛОЕ(-2.6)", -3},               {"LG(1000)", 3},               {"LN(EXP(2))", 2},
        {"ABS(-4)", 4},                    {"МАКС(1, -2, 3) - МИН(1, -2, 3)", 5},
        {"-(2 + 3) * 2", -10},             {"+2 - -3", 5},               {"Y + 1", 1},
        {"0,5", 0},  // the comma separates: "0" then "," is left over
    };
    for (const auto &c : cases) {
        TRuleRun run;
        const QString rule = QStringLiteral("X := ") + QString::fromUtf8(c.expression);
        const int verdict = run.Run(rule);
        if (QByteArray(c.expression) == "0,5") {
            EXPECT_EQ(verdict, mrClosed);  // text remains after the last statement
            continue;
        }
        EXPECT_EQ(verdict, mrFalse) << c.expression << " " << run.errors.join(' ').toStdString();
        EXPECT_NEAR(run.interpreter->GetNumVar(QStringLiteral("X")), c.value, 1e-9) << c.expression;
    }
}

// Each error text is reached by a rule that causes it; the report names the rule file.
TEST(RuleInterpreter, ErrorsReachedByRules)
{
    QString deep = QStringLiteral("X := ");
    for (int i = 0; i < 1000; ++i)
        deep += i % 50 == 49 ? QStringLiteral("(\n") : QStringLiteral("(");
    deep += u'1';
    for (int i = 0; i < 1000; ++i)
        deep += u')';
    QString loops;
    for (int i = 0; i < 20; ++i)
        loops += QStringLiteral("ПОКА 1 ");
    const struct {
        QString rule;
        TRuleErrorCode error;
    } cases[] = {
        {QStringLiteral("X := ТО"), reStackEmpty},
        {loops, reNoMoreMarks},
        {QStringLiteral("ЕСЛИ 2Г1 ТО КОНЕЦЕСЛИ"), reBooleanExpected},
        {QStringLiteral("ЕСЛИ 0 ТО X := 1"), reElseExpected},
        {QStringLiteral("ЕСЛИ 1 ТО X := 1"), reElseExpected},
        {QStringLiteral("ПОКА 1 X := 1"), reElseExpected},
        {QStringLiteral("ЕСЛИ 1 X := 2 КОНЕЦЕСЛИ"), reToExpected},
        {QStringLiteral("ЕСЛИ 0 ТО ИНАЧЕ X := 1"), reEndIfExpected},
        {QStringLiteral("ЕСЛИ 1 ТО ИНАЧЕ X := 1"), reEndIfExpected},
        {QStringLiteral("ПОКА 0 X := 1"), reEndIfExpected},
        {QString(), reUnknownIdintifier},
        {QStringLiteral("ТО"), reUnknownIdintifier},
        {QStringLiteral("X := 1 + 2 > 3"), reUnknownIdintifier},
        {QStringLiteral("X = 1"), reSetExpected},
        {QStringLiteral("ПИШИТЕКСТ X"), reKavichkaExpected},
        {QStringLiteral("X := 1 / 0"), reZeroDivide},
        {QStringLiteral("X := 1 / (2 - 2)"), reZeroDivide},
        {QStringLiteral("X := ТАН(0) / ТАН(0)"), reZeroDivide},
        {QStringLiteral("X := СИН 1"), reLeftSkobkaExpected},
        {QStringLiteral("X := (1 + 2"), reRightSkobkaExpected},
        {QStringLiteral("X := А(2Г1"), reRightSkobkaExpected},
        {QStringLiteral("X := 1 КОНЕЦЕСЛИ"), reUnknownEnd},
        {QStringLiteral("X := МП(1 2)"), reZptExpected},
        {QStringLiteral("X := А(2Г1):(1В)"), rePointExpected},
        {QStringLiteral("X := 2Г1:СПС 1В"), reLeftSkobkaExpected},
        {deep, reStackOverflow},
    };
    for (const auto &c : cases) {
        TRuleRun run;
        EXPECT_EQ(run.Run(c.rule), mrClosed) << c.rule.left(60).toStdString();
        ASSERT_EQ(run.errors.size(), 1) << c.rule.left(60).toStdString();
        EXPECT_EQ(run.errors[0], QStringLiteral("Ошибка выполнения правила main.rul! ") + RuleErrorText(c.error))
            << c.rule.left(60).toStdString();
    }
}

TEST(RuleInterpreter, FloatingPointFaultsKeepTheirOwnMessage)
{
    for (const char *expression : {"КОРЕНЬ(-1)", "LN(0)", "LG(-2)", "АРКСИН(1.5)", "АРККОС(-1.01)", "EXP(1000)"}) {
        TRuleRun run;
        EXPECT_EQ(run.Run(QStringLiteral("X := ") + QString::fromUtf8(expression)), mrClosed) << expression;
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].contains(QStringLiteral("плавающей точкой"))) << run.errors[0].toStdString();
    }
}

TEST(RuleInterpreter, OutputWrittenBeforeAnErrorStays)
{
    TRuleRun run;
    EXPECT_EQ(run.Run(QStringLiteral("ПИШИТЕКСТ 'до' X := 1/0 ПИШИТЕКСТ 'после'")), mrClosed);
    EXPECT_EQ(run.Output(), QStringLiteral("до"));
}

TEST(RuleInterpreter, HarmonicReferencesAndMultipliersFromVariables)
{
    TRuleRun run;
    ASSERT_EQ(run.Run(QStringLiteral("N := 2 X := N Г Y := 0.5Г1:СОС(3П) Л2 := 7 Z := Л2 W := ОБ")), mrFalse)
        << run.errors.join(' ').toStdString();
    TInterpreter &in = *run.interpreter;
    const TVar *x = in.FindVar(QStringLiteral("X"));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->Kind, vkGarm);
    EXPECT_EQ(x->Garm.Mult, 2);
    EXPECT_EQ(x->Garm.GarmKind, gkRotational);
    const TVar *y = in.FindVar(QStringLiteral("Y"));
    ASSERT_TRUE(y);
    EXPECT_EQ(y->Garm.Mult, 0.5);  // a sub-harmonic keeps its multiplier
    EXPECT_EQ(GarmRefToText(y->Garm), QStringLiteral("5.0E-0001Г1:СОС3П"));
    // a word of a kind name and digits is a reference, even where a variable has its name
    const TVar *z = in.FindVar(QStringLiteral("Z"));
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Kind, vkGarm);
    EXPECT_EQ(z->Garm.GarmKind, gkBlade);
    EXPECT_EQ(z->Garm.Shaft, 2);
    EXPECT_EQ(in.FindVar(QStringLiteral("W"))->Garm.GarmKind, gkRotational);
}

struct NestedCase {
    const char *caller;  // %1 stands for the nested rule's file
    const char *nested;
    const char *output;
    int verdict;
};

TEST(RuleInterpreter, NestedRules)
{
    const NestedCase cases[] = {
        // the nested verdict is the value of ВЫПОЛНИ; the output goes on the same line
        {"ПИШИТЕКСТ '[' ЕСЛИ ВЫПОЛНИ '%1' ТО ПИШИТЕКСТ 'да' КОНЕЦЕСЛИ ПИШИТЕКСТ ']'",
         "ПИШИТЕКСТ 'вложенное ' ПРАВИЛО := ИСТИНА", "[вложенное да]", mrFalse},
        // starting a nested rule leaves the caller's verdict as it was
        {"ПРАВИЛО := ИСТИНА ЕСЛИ ВЫПОЛНИ '%1' ТО ПИШИТЕКСТ 'нет' КОНЕЦЕСЛИ", "X := 1", "", mrTrue},
        {"ЕСЛИ ВЫПОЛНИ '%1' ТО ПРАВИЛО := ИСТИНА КОНЕЦЕСЛИ", "ПРАВИЛО := 0", "", mrFalse},
        // an assignment to a name the caller assigned changes the caller's variable; names first
        // assigned in the nested rule stay its own
        {"X := 1 ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ ПИШИ X ПИШИ Y", "X := 5 Y := 3", "5       0       ", mrFalse},
        // the nested rule reads only its own variables
        {"X := 4 ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ", "ПИШИ X", "0       ", mrFalse},
    };
    for (const NestedCase &c : cases) {
        TRuleRun run;
        const QString nested = run.Path(QStringLiteral("nested.rul"));
        WriteRule(nested, QString::fromUtf8(c.nested));
        EXPECT_EQ(run.Run(QString::fromUtf8(c.caller).arg(nested)), c.verdict) << c.caller;
        EXPECT_EQ(run.Output(), QString::fromUtf8(c.output)) << c.caller;
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(' ').toStdString();
    }
}

// A nested rule named as rules written for this program name it: with the rule folder, with
// either separator, in any letter case, or by its file name alone (the rule folder's file).
TEST(RuleInterpreter, NestedRuleNamesReachTheRuleFolder)
{
    TRuleRun run;
    const QString oldCurrent = QDir::currentPath();
    QDir().mkpath(run.Path(QStringLiteral("RULES")));
    QDir::setCurrent(run.dir.path());
    run.ruleFile = run.Path(QStringLiteral("RULES/MAIN.RUL"));
    WriteRule(run.Path(QStringLiteral("RULES/SUB.RUL")), QStringLiteral("ПИШИТЕКСТ 'вложенное' ПРАВИЛО := ИСТИНА"));
    for (const char *name : {"RULES\\SUB.RUL", "RULES/sub.rul", "rules\\Sub.Rul", "SUB.RUL", "sub.rul"}) {
        SCOPED_TRACE(name);
        QFile(run.outFile).resize(0);
        run.errors.clear();
        run.Run(QStringLiteral("ЕСЛИ ВЫПОЛНИ '%1' ТО ПИШИТЕКСТ ' да' КОНЕЦЕСЛИ").arg(QString::fromUtf8(name)));
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(' ').toStdString();
        EXPECT_EQ(run.Output(), QStringLiteral("вложенное да"));
    }
    QDir::setCurrent(oldCurrent);
}

TEST(RuleInterpreter, ErrorInANestedRuleNamesItsFile)
{
    TRuleRun run;
    const QString nested = run.Path(QStringLiteral("inner.rul"));
    WriteRule(nested, QStringLiteral("X := 1/0"));
    EXPECT_EQ(run.Run(QStringLiteral("ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ ПИШИТЕКСТ 'дальше'").arg(nested)), mrFalse);
    ASSERT_EQ(run.errors.size(), 1);
    EXPECT_EQ(run.errors[0], QStringLiteral("Ошибка выполнения правила inner.rul! Деление на 0"));
    EXPECT_EQ(run.Output(), QStringLiteral("дальше"));  // the failed nested rule counts as false
}

TEST(RuleInterpreter, RuleCallingItselfStopsAtTheDepthGuard)
{
    TRuleRun run;
    const QString self = run.ruleFile;
    EXPECT_EQ(run.Run(QStringLiteral("ПИШИТЕКСТ '.' ЕСЛИ ВЫПОЛНИ '%1' ТО КОНЕЦЕСЛИ").arg(self)), mrFalse);
    ASSERT_FALSE(run.errors.isEmpty());
    EXPECT_TRUE(run.errors[0].endsWith(RuleErrorText(reStackOverflow)));
}

TEST(RuleInterpreter, ResetFreesTheMarksAndEmptiesTheStack)
{
    TRuleRun run;
    ASSERT_EQ(run.Run(QStringLiteral("N := 0 ПОКА N < 2 N := N + 1 КОНЕЦПОКА")), mrFalse);
    TInterpreter &in = *run.interpreter;
    EXPECT_EQ(in.FreeMarks(), TInterpreter::MarkCount - 1);  // only the current-line mark is held
    EXPECT_EQ(in.Stack.Count(), 0);
    in.Reset();
    EXPECT_EQ(in.FreeMarks(), TInterpreter::MarkCount);
    EXPECT_FALSE(in.GetBoolVar(QStringLiteral("ПРАВИЛО")));
    EXPECT_TRUE(in.FindVar(QStringLiteral("ПРАВИЛО")));
    EXPECT_EQ(in.FindVar(QStringLiteral("N")), nullptr);
}

// The debugger's window sees every lexeme in step mode, and closing it ends the run.
TEST(RuleInterpreter, DebuggerStepsAndClose)
{
    TRuleRun run;
    WriteRule(run.ruleFile, QStringLiteral("X := 1\nY := 2\nZ := 3"));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    QStringList seen;
    in.Debugger = [&](TInterpreter &i) {
        seen << i.Lexeme;
        if (seen.size() == 1) {
            i.StepMode = smStepLine;  // "Шаг"
            i.Paused = false;
        } else if (seen.size() < 3) {
            i.Paused = false;
        } else {
            i.ModalResult = mrClosed;
        }
    };
    EXPECT_EQ(in.Execute(rmEditor), mrClosed);
    EXPECT_EQ(seen, (QStringList{"X", "Y", "Z"}));
    // Y's value was read, but the run stopped at the lexeme after it, before the assignment
    EXPECT_EQ(in.GetNumVar(QStringLiteral("X")), 1);
    EXPECT_EQ(in.FindVar(QStringLiteral("Y")), nullptr);
}

TEST(RuleInterpreter, EditorModeWithoutAWindowEndsAtOnce)
{
    TRuleRun run;
    WriteRule(run.ruleFile, QStringLiteral("ПИШИТЕКСТ 'x'"));
    TInterpreter in(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
    EXPECT_EQ(in.Execute(rmEditor), mrClosed);
    EXPECT_EQ(run.Output(), QString());
}

}  // namespace

// A loop reads its lexemes from the text on the first pass and replays them after: what a later
// pass writes, the error it meets and where, are those of the text, as on a first pass.
TEST(RuleInterpreter, ALoopsLaterPassesMeetTheTextAsTheFirst)
{
    const auto loop = [](int failingPass) {
        return QStringLiteral("N := 0\r\n"
                              "ПОКА N < 4\r\n"
                              "  ; счёт\r\n"
                              "  N := N + 1\r\n"
                              "\r\n"
                              "  ПИШИ N ПИШИТЕКСТ 'ш' ПИШИ 2Г1\r\n"
                              "  ЕСЛИ N = %1 ТО\r\n"
                              "    X := N / (N - N)\r\n"
                              "  КОНЕЦЕСЛИ\r\n"
                              "КОНЕЦПОКА\r\n")
            .arg(failingPass);
    };
    struct TSeen {
        QString output, error;
        int line, column;
    };
    auto run = [&](int failingPass) {
        TRuleRun r;
        EXPECT_EQ(r.Run(loop(failingPass)), mrClosed);
        EXPECT_EQ(r.errors.size(), 1);
        return TSeen{r.Output(), r.errors.value(0), r.interpreter->ErrorLine, r.interpreter->ErrorColumn};
    };
    const TSeen first = run(1), third = run(3);
    EXPECT_EQ(third.error, first.error);
    EXPECT_EQ(third.line, first.line);
    EXPECT_EQ(third.column, first.column);
    EXPECT_EQ(first.line, 8);  // the division is judged at the lexeme after it, КОНЕЦЕСЛИ
    // Each pass writes what the first one wrote, with its own number.
    const QString pass1 = first.output;
    ASSERT_TRUE(pass1.startsWith(QStringLiteral("1       ш")));
    QString expected;
    for (int n = 1; n <= 3; ++n)
        expected += QString(pass1).replace(0, 1, QString::number(n));
    EXPECT_EQ(third.output, expected);

    // Without a failing pass the loop runs out and the rule ends well.
    TRuleRun r;
    EXPECT_EQ(r.Run(loop(9)), mrFalse) << r.errors.join(' ').toStdString();
    EXPECT_EQ(r.interpreter->GetNumVar(QStringLiteral("N")), 4);
}

// A loop's plain arithmetic (numbers and variables, + - * / and brackets, comparisons of such
// sums) is worked out from the lexemes kept from its first pass. Such a run must end as the same
// run does with the stack window open, where every value passes the window on its way: the same
// values to the last bit, output, errors and where they arose, marks and lexer position.
TEST(RuleInterpreter, LoopArithmeticEndsAsWithTheStackWatched)
{
    const QString sub = QStringLiteral("N := 0\r\nПОКА N < 3\r\n  N := N + 1\r\n  X := X + N * 2\r\nКОНЕЦПОКА\r\n");
    const struct {
        QString text;
        bool quick;  // some of it runs in the quick form
        QString output = {};
    } cases[] = {
        {QStringLiteral("N := 0 СУММА := 0 J := 0\r\n"
                        "ПОКА N < 50\r\n"
                        "  N := N + 1\r\n"
                        "  ; счёт\r\n\r\n"
                        "  СУММА := СУММА + N * 2\r\n"
                        "  J := СУММА - N / 4   X := -(N - 3) * (J + 0.5) / -N + - 1.25 * +N\r\n"
                        "  ЕСЛИ N = 3 ТО ПИШИТЕКСТ 'три' ИНАЧЕ ПИШИ X КОНЕЦЕСЛИ\r\n"
                        "КОНЕЦПОКА\r\n"
                        "ПИШИ СУММА ПИШИ J\r\nЕСЛИ СУММА > 100 ТО ПРАВИЛО := 1 КОНЕЦЕСЛИ\r\n"),
         true, QStringLiteral("-5.75   -5.5    три")},
        // a division by zero on the third pass, judged at the lexeme after the divisor
        {QStringLiteral("N := 0\r\nПОКА N < 5\r\n  N := N + 1\r\n  X := 2 / (N - 3)\r\n  Y := X\r\nКОНЕЦПОКА\r\n"), true},
        // every comparison, and a sum's own truth
        {QStringLiteral("ZA := 0 ПОКА ZA <> 6 ZA := ZA + 1 КОНЕЦПОКА ZB := 9 ПОКА ZB >= 2 ZB := ZB - 1.5 КОНЕЦПОКА\r\n"
                        "ZC := 0 ПОКА ZC =< 3 ZC := ZC + 1 КОНЕЦПОКА ZD := 0 ПОКА ZD <= 3 ZD := ZD + 0.5 КОНЕЦПОКА\r\n"
                        "ZE := 4 ПОКА ZE ZE := ZE - 1 КОНЕЦПОКА ZF := 0 ПОКА 3 > ZF ZF := ZF + 1 КОНЕЦПОКА\r\n"
                        "ZG := 10 ПОКА ZG => 7 ZG := ZG - 1 КОНЕЦПОКА ZH := 0 ПОКА ZH >< 5 ZH := ZH + 1 КОНЕЦПОКА\r\n"
                        "ZK := 0 ПОКА (ZK < 4) ZK := ZK + 1 КОНЕЦПОКА ZL := 0 ПОКА ZL < 3 И ZL < 9 ZL := ZL + 1 КОНЕЦПОКА\r\n"
                        "ZM := 0 ПОКА НЕ ZM = 2 ZM := ZM + 1 КОНЕЦПОКА ZP := 0.000001 ПОКА ZP = 0 ZP := 1 КОНЕЦПОКА\r\n"
                        "ПИШИ ZA ПИШИ ZB ПИШИ ZC ПИШИ ZD ПИШИ ZE ПИШИ ZF ПИШИ ZG ПИШИ ZH ПИШИ ZK ПИШИ ZL ПИШИ ZM ПИШИ ZP\r\n"),
         true, QStringLiteral("6       1.5     4       3.5     0       3       6       5       4       3")},
        // blocks skipped: untaken branches, nested ones, a loop that never runs, the loops' ends
        {QStringLiteral("N := 0 ZCH := 0\r\nПОКА N < 20\r\n  N := N + 1\r\n  ЕСЛИ N > 15 ТО\r\n    ZCH := ZCH + 1\r\n"
                        "    ЕСЛИ N > 18 ТО ZCH := ZCH + 100 КОНЕЦЕСЛИ\r\n  ИНАЧЕ\r\n"
                        "    ЕСЛИ N < 3 ТО ZCH := ZCH - 1 ИНАЧЕ ZCH := ZCH * 1 ПОКА 0 КОНЕЦПОКА КОНЕЦЕСЛИ\r\n"
                        "  КОНЕЦЕСЛИ\r\n  ПОКА 0 ZCH := ZCH + 1000 ЕСЛИ 1 ТО КОНЕЦЕСЛИ КОНЕЦПОКА\r\nКОНЕЦПОКА\r\n"
                        "ПИШИ ZCH ПИШИ N\r\nЕСЛИ N > 1 ТО ПИШИ 1 ИНАЧЕ\r\n"),
         true, QStringLiteral("203     20      1")},
        // names defined on a later pass, never defined, predefined, and references
        {QStringLiteral("ZR := 2Г1 N := 0\r\nПОКА N < 4\r\n  ЕСЛИ N > 1 ТО ZY := ZZ + 1 КОНЕЦЕСЛИ\r\n  ZZ := N * 10 + ZQ\r\n"
                        "  ZW := ZR + N  ZV := N1 + N  ZT := N Г  N := N + 1\r\nКОНЕЦПОКА\r\nПИШИ ZY ПИШИ ZW ПИШИ ZV\r\n"),
         true},
        // a nested rule's loop: its own variables, and the caller's X it writes to (reading its own,
        // undefined X as 0)
        {QStringLiteral("X := 1 ЕСЛИ ВЫПОЛНИ 'sub.rul' ТО КОНЕЦЕСЛИ ПИШИ X ПИШИ N\r\n"), false, QStringLiteral("6       0")},
        // a loop the text ends in
        {QStringLiteral("N := 0 ПОКА N < 3 N := N + 1\r\n"), false},
    };
    struct TEnd {
        int verdict;
        QString output;
        QStringList errors, vars;
        int errorLine, errorColumn, freeMarks, lexemeLine, lexemeColumn, lineIndex, column;
        TLexCode code;
        bool operator==(const TEnd &) const = default;
    };
    for (const auto &c : cases) {
        int quickRuns = 0;
        const auto run = [&](bool watched) {
            TRuleRun r;
            WriteRule(r.Path(QStringLiteral("sub.rul")), sub);
            WriteRule(r.ruleFile, c.text);
            TInterpreter in(nullptr, r.signalManager.get(), r.ruleFile, r.outFile);
            int changes = 0;
            if (watched)
                in.Stack.OnChange = [&](TStack &) { ++changes; };
            QStringList errors;
            in.OnError = [&](TInterpreter &, const QString &message) { errors << message; };
            TEnd end{in.Execute(rmRun), r.Output(), errors, {}, in.ErrorLine, in.ErrorColumn, in.FreeMarks(),
                     in.LexemeLine, in.LexemeColumn, in.LineIndex, in.Column, in.Code};
            for (int i = 0; i < in.Vars.Count(); ++i) {
                const TVar *v = in.Vars.Objects(i);
                end.vars << QStringLiteral("%1 %2 %3 %4 %5")
                                .arg(in.Vars.Names(i))
                                .arg(v->Kind)
                                .arg(v->Defined)
                                .arg(v->Value, 0, 'g', 17)
                                .arg(GarmRefToText(v->Garm));
            }
            if (watched)
                EXPECT_EQ(in.QuickRuns(), 0);
            else
                quickRuns = in.QuickRuns();
            return end;
        };
        const TEnd watched = run(true), plain = run(false);
        EXPECT_EQ(plain.verdict, watched.verdict) << c.text.toStdString();
        EXPECT_EQ(plain.output, watched.output) << c.text.toStdString();
        EXPECT_EQ(plain.errors, watched.errors) << c.text.toStdString();
        EXPECT_EQ(plain.vars, watched.vars) << c.text.toStdString();
        EXPECT_TRUE(plain == watched) << c.text.toStdString();
        EXPECT_EQ(quickRuns > 0, c.quick) << quickRuns << " " << c.text.toStdString();
        EXPECT_TRUE(plain.output.startsWith(c.output)) << plain.output.toStdString();
    }
}
