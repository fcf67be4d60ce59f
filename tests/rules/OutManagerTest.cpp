#include "rules/OutManager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RuleOutput, AppendsWindows1251TextWithCrLf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("userdiag.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("head\r\n");
    }
    {
        TOutManager out(path);
        ASSERT_TRUE(out.IsOpen());
        out.WriteText(QStringLiteral("Дефект"));
        out.WriteText(QStringLiteral(" 1.5     "));
        // each write reaches the file at once: the program may read it while the rule runs
        EXPECT_EQ(ReadAll(path), QByteArray("head\r\n\xc4\xe5\xf4\xe5\xea\xf2 1.5     "));
        out.WriteText(QStringLiteral("\r\n"));
        out.WriteText(QStringLiteral("ёЁ№"));
    }
    EXPECT_EQ(ReadAll(path), QByteArray("head\r\n\xc4\xe5\xf4\xe5\xea\xf2 1.5     \r\n\xb8\xa8\xb9"));
}

// Each run's output starts on a line of its own: an earlier run (or another rule of a method)
// that ended without a line break is not continued.
TEST(RuleOutput, EachRunStartsOnAFreshLine)
{
    const struct {
        QByteArray Before, After;
    } cases[] = {
        {"first run", "first run\r\nsecond"},
        {"first run\r\n", "first run\r\nsecond"},
        {"", "second"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("userdiag.txt"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Before);
        }
        {
            TOutManager idle(path);  // a run that writes nothing adds nothing
        }
        EXPECT_EQ(ReadAll(path), c.Before);
        {
            TOutManager out(path);
            out.WriteText(QStringLiteral("second"));
            EXPECT_EQ(out.Rows(), QStringList{QStringLiteral("second")});
        }
        EXPECT_EQ(ReadAll(path), c.After) << c.Before.constData();
    }
}

TEST(RuleOutput, RowsOfTheOutputWindow)
{
    const struct {
        QStringList writes;
        QStringList rows;
    } cases[] = {
        {{"А", "Б"}, {"АБ"}},                           // no line break: one row
        {{"\r\n", "Текст"}, {"", "Текст"}},             // a first line break leaves an empty first row
        {{"X", "\r\n", "\r\n", "Y"}, {"X", "", "Y"}},
        {{"X", "\r\n"}, {"X", ""}},
        {{"\n", "\r"}, {"\n\r"}},                       // only CR LF is a line break
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        TOutManager out(dir.filePath(QStringLiteral("none.txt")));
        QStringList told;
        out.OnRowsChanged = [&](const QStringList &rows) { told = rows; };
        EXPECT_FALSE(out.RowsShown());
        for (const QString &w : c.writes)
            out.WriteText(w);
        EXPECT_EQ(out.Rows(), c.rows) << c.writes.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(told, c.rows);
        EXPECT_TRUE(out.RowsShown());
    }
}

TEST(RuleOutput, MissingFileReceivesNothingAndIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing.txt"));
    {
        TOutManager out(path);
        EXPECT_FALSE(out.IsOpen());
        out.WriteText(QStringLiteral("Текст"));
        out.Reset();
        EXPECT_FALSE(out.WriteFailed());
        EXPECT_EQ(out.Rows(), QStringList{QStringLiteral("Текст")});
    }
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
