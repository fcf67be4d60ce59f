#include "RuleFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

using rulefixture::TRuleRun;
using rulefixture::WriteRule;

TEST(RuleExports, RunAddVarsAndTheFailuresOfInitRule)
{
    TRuleRun files;
    WriteRule(files.ruleFile, QStringLiteral("X := 2 * Y ПИШИТЕКСТ 'вывод' ПИШИ X + 1"));
    QObject *owner = QCoreApplication::instance();

    EXPECT_EQ(InitRule(nullptr, nullptr, files.ruleFile, files.outFile, QString(), true, 0, 0, 0, 1), -1);
    DoneRule();
    EXPECT_EQ(InitRule(owner, nullptr, files.ruleFile, files.Path(QStringLiteral("none.txt")), QString(), false, 0, 0, 0, 1), -2);
    RunRule();   // nothing: no rule context
    TVarList list;
    AddVars(&list);
    EXPECT_EQ(list.Count(), 0);
    DoneRule();

    // without a measurement every measured value is 0, and the rule runs
    ASSERT_EQ(InitRule(owner, nullptr, files.ruleFile, files.outFile, QString(), true, 50, 0, 0, 1), 0);
    RunRule();
    AddVars(&list);
    AddVars(nullptr);
    EditRule();  // no editor window: returns
    DoneRule();
    EXPECT_EQ(files.Output(), QStringLiteral("вывод1       "));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Names(0), QStringLiteral("Y"));
    EXPECT_EQ(list.Names(1), QStringLiteral("X"));

    // a false keepOutFile deletes the output file; what the rule writes then reaches only the window
    ASSERT_EQ(InitRule(owner, nullptr, files.ruleFile, files.outFile, QString(), false, 0, 0, 0, 1), 0);
    RunRule();
    DoneRule();
    EXPECT_FALSE(QFile::exists(files.outFile));
}

}  // namespace
