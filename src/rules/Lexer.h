#pragma once
// The lexer of the rule language. It reads the rule text straight from the editor's lines, one
// lexeme at a time as the interpreter asks; there is no token list. The interpreter derives
// from it to follow new lines (its current-line mark) and to stop in the debugger.
// Inside a stretch of text that may be read again (a loop: KeepReadLexemes), a lexeme is read
// from the characters once: what it gave (its text, code and position, the lexer's state after
// it, the lines it started) is kept under the state it began in, and coming back to that state
// replays it, with the same calls of LineStarted and DebugStep, instead of reading the
// characters again. Text read once is read as it comes, with nothing kept.
#include "rules/Keywords.h"
#include "rules/Pump.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <unordered_map>
#include <vector>

// A separator is a lexeme of its own or ends a word. The point, the underscore, digits, the tab
// and all letters are no separators.
constexpr bool IsRuleSeparator(char16_t c)
{
    switch (c) {
    case 0: case u' ': case u'"': case u'\'': case u'(': case u')': case u'*': case u'+': case u',':
    case u'-': case u'/': case u':': case u';': case u'<': case u'=': case u'>': case u'[': case u']':
    case u'^':
        return true;
    default:
        return false;
    }
}

// The lines of a rule file (Windows-1251, lines ended by CR LF, LF or CR).
VERDIX_EXPORT QStringList RuleTextLines(const QByteArray &fileBytes);

class VERDIX_EXPORT TRuleLexer {
public:
    static constexpr int MaxLineLength = 255;

    TRuleLexer() = default;
    virtual ~TRuleLexer() = default;

    // The text to read (the editor's lines); reading starts again at its beginning.
    void SetLines(const QStringList &lines);
    const QStringList &Lines() const { return lines_; }
    // Back to the start of the text: no line, column 0, no current character.
    void ResetLexer();

    // The next character of the current line (0 when it is exhausted); advances the column.
    QChar NextChar();
    // Takes the next non-empty line (cut to maxLength); true when none is left.
    bool ReadSourceLine(QString &line, int maxLength);
    void AddLexemeChar(QChar c) { Lexeme += c; }
    // The code of the next lexeme; its text is left in Lexeme.
    TLexCode NextLexeme();
    // Reads a string literal; the current character is the one after the opening quote. The
    // literal ends at the next quote of either kind or at the end of the line.
    QString ReadQuoted();
    // Continues reading at the given line of the text and column of that line, with the given
    // current character (the one read last before that column, or 0 at the end of the line).
    void MoveTo(int lineIndex, int column, QChar current);

    // What the interpreter works out of a lexeme's text, kept with the lexeme as read so that a
    // replayed lexeme need not be worked out again.
    struct TLexemeFacts {
        bool Known = false;
        int GarmKind = -1;     // the harmonic kind its text names between its numbers, -1 none
        bool IsNumber = false; // the text is a number
        double Number = 0;
        QString Name;          // the text without its blanks
        // The first entry of the variable list named Name, as found when the list had made
        // VarChanges changes (0: not looked up yet).
        struct TVar *Var = nullptr;
        std::uint64_t VarChanges = 0;
        // The interpreter's quick form of the assignment this lexeme begins: 0 not made yet, -1
        // none, else its number.
        int Quick = 0;
        int QuickTest = 0;  // the same for the condition this lexeme begins
        int QuickSkip = 0;  // and for skipping a block from it
    };
    // The facts of the current lexeme while Lexeme still holds its text as read; nullptr after the
    // interpreter has changed Lexeme (or before the first lexeme).
    TLexemeFacts *CurrentFacts()
    {
        if (!current_ || Lexeme.size() != current_->Lexeme.size() || Lexeme.constData() != current_->Lexeme.constData())
            return nullptr;
        return &current_->Facts;
    }
    // Counts the texts given (SetLines): facts fetched before a change of it are gone.
    std::uint64_t TextChanges() const { return textChanges_; }

    // Lexer state.
    QString Line;             // the current line, at most MaxLineLength characters
    int Column = 0;           // characters of Line already read
    int LineIndex = -1;       // the text line Line came from
    int NextLine = 0;         // the next text line to read
    bool EndOfText = false;
    QChar Ch;                 // the current character; 0 at the end of the line
    QString Lexeme;           // the current lexeme as written
    TLexCode Code = lxNone;   // the current lexeme's code
    int LexemeLine = -1;      // where the current lexeme starts
    int LexemeColumn = 0;

    // While one of these lives, the lexemes read are kept for a replay.
    class TKeepReadLexemes {
    public:
        explicit TKeepReadLexemes(TRuleLexer &lexer) : lexer_(lexer) { ++lexer_.keepRead_; }
        ~TKeepReadLexemes() { --lexer_.keepRead_; }
        TKeepReadLexemes(const TKeepReadLexemes &) = delete;
        TKeepReadLexemes &operator=(const TKeepReadLexemes &) = delete;

    private:
        TRuleLexer &lexer_;
    };

protected:
    // A lexeme as it was read, under the state the reading began in.
    struct TReadLexeme {
        TLexCode Code = lxNone;
        QString Lexeme, Line;
        int LexemeLine = -1, LexemeColumn = 0;
        int LineIndex = -1, Column = 0;
        QChar Ch;
        bool EndOfText = false, NewLine = false;
        bool Positioned = false;        // it set the lexeme position (not so at a bare end of text)
        std::vector<int> StartedLines;  // the text lines begun on the way, in order
        TLexemeFacts Facts;
        std::uint64_t EndKey = 0;       // the state it leaves
        TReadLexeme *Next = nullptr;    // the lexeme read from that state, once known
    };
    // The entry the current lexeme came from while the lexer still stands where it left it
    // (nothing moved it, Lexeme is its text); else null.
    TReadLexeme *StandingEntry()
    {
        return current_ && CurrentFacts() && current_->EndKey == StateKey() ? current_ : nullptr;
    }
    // The state the replay of read leaves, with the lines it begins begun again (LineStarted),
    // but no tick of the pacer and no DebugStep.
    void ApplyReplay(TReadLexeme &read);
    // n ticks of the pacer at once, when none of them would look at the clock; else false and
    // nothing counted.
    bool TickQuietly(int n) { return pacer_.TickQuietly(std::uint32_t(n)); }

    // A copy of text whose characters are kept for the life of the process (up to a bound, past
    // which it is text itself): copying it touches no reference count, which a replayed lexeme
    // would otherwise do on every pass.
    static QString KeptText(const QString &text);

    // A new line has been started (the interpreter moves its current-line mark to it).
    virtual void LineStarted() {}
    // Called after every lexeme, with whether it began a new line.
    virtual void DebugStep(bool newLine) {}

private:
    std::uint64_t StateKey() const
    {
        // Line follows from LineIndex (and NextLine is LineIndex + 1); a line holds at most
        // MaxLineLength characters.
        return (std::uint64_t(std::uint32_t(LineIndex + 1)) << 34) | (std::uint64_t(Column & 0xFFFF) << 17) |
               (std::uint64_t(Ch.unicode()) << 1) | std::uint64_t(EndOfText);
    }
    TLexCode ReadLexeme();
    TLexCode Replay(TReadLexeme &read);
    void ApplyReplayInline(TReadLexeme &read);
    // The text line as the lexer reads it (cut to MaxLineLength), kept.
    const QString &CutLine(int index);

    QStringList lines_;
    TRulePacer pacer_;
    std::unordered_map<std::uint64_t, TReadLexeme> read_;
    std::vector<int> startedLines_;
    bool newLine_ = false;
    bool positioned_ = false;
    TReadLexeme *current_ = nullptr;  // the entry the current lexeme came from
    TReadLexeme *jumpEntry_ = nullptr; // the entry last found by its state, and that state
    std::uint64_t jumpKey_ = 0;
    int keepRead_ = 0;
    std::vector<QString> cutLines_;   // by line index, filled as needed
    std::uint64_t textChanges_ = 1;
};
