#include "rules/Lexer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <utility>
#include <vector>

namespace {

using Lexemes = std::vector<std::pair<TLexCode, QString>>;

// A lexer as the interpreter drives it: a quote is followed by the literal it opens. Records the
// new-line flag of every lexeme.
class TRecordingLexer : public TRuleLexer {
public:
    std::vector<bool> newLines;
    int linesStarted = 0;

    Lexemes ReadAll(int limit = 1000)
    {
        Lexemes out;
        for (int i = 0; i < limit; ++i) {
            const TLexCode code = NextLexeme();
            out.emplace_back(code, Lexeme);
            if (code == lxEnd)
                break;
            if (code == lxQuote) {
                const QString text = ReadQuoted();
                out.emplace_back(Code, text);
            }
        }
        return out;
    }

protected:
    void LineStarted() override { ++linesStarted; }
    void DebugStep(bool newLine) override { newLines.push_back(newLine); }
};

Lexemes Lex(const QStringList &lines)
{
    TRecordingLexer lexer;
    lexer.SetLines(lines);
    return lexer.ReadAll();
}

TEST(RuleLexer, LexemeStreamOfAShortRule)
{
    const QStringList rule = {
        QStringLiteral("; отношение второй гармоники к первой"),
        QStringLiteral("X := А(2Г1):СПС(1П)/1.5"),
        QString(),
        QStringLiteral("ЕСЛИ X>=0,5 ТО ПИШИТЕКСТ 'Расцентровка \"муфты' КонецЕсли ; конец"),
    };
    const Lexemes expected = {
        {lxWord, "X"}, {lxColon, ":"}, {lxEquals, "="}, {lxAmpOf, "А"}, {lxLeftParen, "("},
        {lxWord, "2Г1"}, {lxRightParen, ")"}, {lxColon, ":"}, {lxSpectrVel, "СПС"}, {lxLeftParen, "("},
        {lxWord, "1П"}, {lxRightParen, ")"}, {lxDivide, "/"}, {lxWord, "1.5"},
        {lxIf, "ЕСЛИ"}, {lxWord, "X"}, {lxGreater, ">"}, {lxEquals, "="}, {lxWord, "0"}, {lxComma, ","},
        {lxWord, "5"}, {lxThen, "ТО"}, {lxWriteText, "ПИШИТЕКСТ"}, {lxQuote, "'"},
        {lxString, "Расцентровка "},  // ends at the other kind of quote
        {lxWord, "муфты"}, {lxQuote, "'"},
        {lxString, " КонецЕсли ; конец"},  // to the line end: no comment inside a literal
        {lxEnd, ""},
    };
    const Lexemes got = Lex(rule);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, expected[i].first) << i << " " << got[i].second.toStdString();
        EXPECT_EQ(got[i].second, expected[i].second) << i;
    }
}

TEST(RuleLexer, NewLineFlagOnTheFirstLexemeOfEachLine)
{
    TRecordingLexer lexer;
    lexer.SetLines({QStringLiteral("A := 1"), QStringLiteral("  ; только комментарий"), QStringLiteral("   B")});
    const Lexemes got = lexer.ReadAll();
    ASSERT_EQ(got.size(), 6u);  // A : = 1 B, end
    EXPECT_EQ(got[4].second, QStringLiteral("B"));
    EXPECT_EQ(got[5].first, lxEnd);
    const std::vector<bool> expected = {true, false, false, false, true, false};
    EXPECT_EQ(lexer.newLines, expected);
    EXPECT_EQ(lexer.linesStarted, 3);
}

TEST(RuleLexer, WordsCasesAndLineEnds)
{
    const struct {
        QStringList lines;
        Lexemes expected;
    } cases[] = {
        // a tab does not separate: two words and the tab are one word
        {{QStringLiteral("ЕСЛИ\tX")}, {{lxWord, "ЕСЛИ\tX"}, {lxEnd, ""}}},
        // letter case does not matter; a Latin E makes a plain word
        {{QStringLiteral("если ЕсЛи EСЛИ")}, {{lxIf, "если"}, {lxIf, "ЕсЛи"}, {lxWord, "EСЛИ"}, {lxEnd, ""}}},
        // the point, the underscore and digits belong to words; the caret and brackets separate
        {{QStringLiteral("A_1.5^[Q]")},
         {{lxWord, "A_1.5"}, {lxWord, "^"}, {lxLeftBracket, "["}, {lxWord, "Q"}, {lxRightBracket, "]"}, {lxEnd, ""}}},
        // a single Latin letter that looks Cyrillic is a keyword like its look-alike
        {{QStringLiteral("b c")}, {{lxSignal, "b"}, {lxGarmSliding, "c"}, {lxEnd, ""}}},
        // a minus separates, so an exponent cannot carry one
        {{QStringLiteral("1E-5")}, {{lxWord, "1E"}, {lxMinus, "-"}, {lxWord, "5"}, {lxEnd, ""}}},
        // an empty literal takes the closing quote as its first character
        {{QStringLiteral("'' ab\" q")}, {{lxQuote, "'"}, {lxString, "' ab"}, {lxWord, "q"}, {lxEnd, ""}}},
        // a literal cannot span lines
        {{QStringLiteral("\"ab"), QStringLiteral("cd")}, {{lxQuote, "\""}, {lxString, "ab"}, {lxWord, "cd"}, {lxEnd, ""}}},
        // a quote at the end of a line opens an empty literal
        {{QStringLiteral("'")}, {{lxQuote, "'"}, {lxString, ""}, {lxEnd, ""}}},
        // empty and comment-only lines give nothing
        {{QString(), QStringLiteral(";x"), QString(), QStringLiteral("  ")}, {{lxEnd, ""}}},
        {{}, {{lxEnd, ""}}},
    };
    for (const auto &c : cases) {
        const Lexemes got = Lex(c.lines);
        EXPECT_EQ(got, c.expected) << c.lines.join(QLatin1Char('|')).toStdString();
    }
}

TEST(RuleLexer, EndOfTextRepeats)
{
    TRuleLexer lexer;
    lexer.SetLines({QStringLiteral("X")});
    EXPECT_EQ(lexer.NextLexeme(), lxWord);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(lexer.NextLexeme(), lxEnd);
    EXPECT_TRUE(lexer.EndOfText);
}

TEST(RuleLexer, LongLineReadAsItsFirst255Characters)
{
    const QString line = QString(254, QLatin1Char('A')) + QStringLiteral("BC");
    const Lexemes got = Lex({line, QStringLiteral("D")});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].second, QString(254, QLatin1Char('A')) + QLatin1Char('B'));
    EXPECT_EQ(got[1].second, QStringLiteral("D"));
}

TEST(RuleLexer, MoveToContinuesAfterARememberedPosition)
{
    TRuleLexer lexer;
    // The remembered word ends its line in the second case: the current character is then 0.
    for (const QString &first : {QStringLiteral("ПОКА X < 3"), QStringLiteral("ПОКА")}) {
        lexer.SetLines({first, QStringLiteral("X < 3 X := X + 1 КОНЕЦПОКА")});
        ASSERT_EQ(lexer.NextLexeme(), lxWhile);
        const int line = lexer.LineIndex, column = lexer.Column;
        const QChar current = lexer.Ch;
        while (lexer.NextLexeme() != lxEndWhile) {
        }
        lexer.MoveTo(line, column, current);
        EXPECT_EQ(lexer.NextLexeme(), lxWord);
        EXPECT_EQ(lexer.Lexeme, QStringLiteral("X"));
        EXPECT_EQ(lexer.NextLexeme(), lxLess);
        EXPECT_EQ(lexer.LexemeColumn, first.size() > 4 ? 7 : 2);
    }
}

TEST(RuleLexer, RuleFileLinesFromWindows1251)
{
    const QByteArray bytes = QByteArray("\xc5\xd1\xcb\xc8 X\r\n\r\n;\xea\r\nY\n");  // ЕСЛИ X, empty, ;к, Y
    EXPECT_EQ(RuleTextLines(bytes),
              (QStringList{QStringLiteral("ЕСЛИ X"), QString(), QStringLiteral(";к"), QStringLiteral("Y")}));
}

// The pump runs while a long text is read, but at a bounded rate, not per character.
TEST(RuleLexer, PumpsAtAPacedRate)
{
    int pumps = 0;
    SetRulePump([&] { ++pumps; });
    class TSlowLexer : public TRuleLexer {
    protected:
        void DebugStep(bool) override
        {
            if (++steps == 1)
                QThread::msleep(20);  // time passes: the next characters must pump
        }
        int steps = 0;
    } lexer;
    QStringList lines;
    for (int i = 0; i < 4000; ++i)
        lines << QStringLiteral("X := X + А(2Г1):СПС(1В) ; строка %1").arg(i);
    lexer.SetLines(lines);
    QElapsedTimer timer;
    timer.start();
    while (lexer.NextLexeme() != lxEnd) {
    }
    const qint64 elapsed = timer.elapsed();
    SetRulePump({});
    EXPECT_GE(pumps, 1);
    EXPECT_LE(pumps, elapsed / 15 + 1);
}

}  // namespace
