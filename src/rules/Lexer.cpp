#include "rules/Lexer.h"

#include "platform/TextCodec.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_set>

QStringList RuleTextLines(const QByteArray &fileBytes)
{
    QString text = AnsiToString(fileBytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line end starts no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

namespace {

// The characters of the texts kept for replays. They are never freed, so a QString viewing them
// stays valid wherever it is copied to; the bound keeps a process that reads ever new rules from
// growing without end (past it, texts are copied as usual).
struct TKeptTexts {
    static constexpr std::size_t MaxChars = std::size_t(4) << 20;
    std::mutex lock;
    std::unordered_set<std::u16string> texts;
    std::size_t chars = 0;
};

TKeptTexts &KeptTexts()
{
    static TKeptTexts *const kept = new TKeptTexts;
    return *kept;
}

}  // namespace

QString TRuleLexer::KeptText(const QString &text)
{
    if (text.isEmpty())
        return text;
    TKeptTexts &kept = KeptTexts();
    const std::u16string chars(reinterpret_cast<const char16_t *>(text.constData()), std::size_t(text.size()));
    const std::lock_guard<std::mutex> hold(kept.lock);
    auto it = kept.texts.find(chars);
    if (it == kept.texts.end()) {
        if (kept.chars + chars.size() > TKeptTexts::MaxChars)
            return text;
        it = kept.texts.insert(chars).first;
        kept.chars += chars.size();
    }
    return QString::fromRawData(reinterpret_cast<const QChar *>(it->data()), qsizetype(it->size()));
}

void TRuleLexer::SetLines(const QStringList &lines)
{
    lines_ = lines;
    current_ = nullptr;
    jumpEntry_ = nullptr;
    read_.clear();
    cutLines_.clear();
    ++textChanges_;
    ResetLexer();
}

const QString &TRuleLexer::CutLine(int index)
{
    if (cutLines_.size() != std::size_t(lines_.size()))
        cutLines_.assign(std::size_t(lines_.size()), QString());
    QString &line = cutLines_[std::size_t(index)];
    if (line.isNull())
        line = KeptText(lines_.at(index).left(MaxLineLength));
    return line;
}

void TRuleLexer::ResetLexer()
{
    Line.clear();
    Column = 0;
    LineIndex = -1;
    NextLine = 0;
    EndOfText = false;
    Ch = QChar(0);
    Lexeme.clear();
    Code = lxNone;
    LexemeLine = -1;
    LexemeColumn = 0;
}

QChar TRuleLexer::NextChar()
{
    pacer_.Tick();
    if (Column < Line.size())
        return Line.at(Column++);
    return QChar(0);
}

bool TRuleLexer::ReadSourceLine(QString &line, int maxLength)
{
    while (NextLine < lines_.size() && lines_.at(NextLine).isEmpty())
        ++NextLine;
    if (NextLine >= lines_.size()) {
        EndOfText = true;
        return true;
    }
    LineIndex = NextLine++;
    line = lines_.at(LineIndex).left(maxLength);
    Column = 0;
    return false;
}

[[gnu::always_inline]] inline void TRuleLexer::ApplyReplayInline(TReadLexeme &read)
{
    current_ = nullptr;
    // Each line begun on the way is begun again, in the state the reading had there.
    for (const int index : read.StartedLines) {
        Lexeme.clear();
        LineIndex = index;
        NextLine = index + 1;
        const QString &line = std::size_t(index) < cutLines_.size() && !cutLines_[std::size_t(index)].isNull()
                                  ? cutLines_[std::size_t(index)] : CutLine(index);
        Line = QString(line);
        Column = 0;
        Ch = QChar(0);
        LineStarted();
    }
    // (Copied through a temporary: the copy and the move are inline, and a kept text has no
    // reference count to change.)
    Lexeme = QString(read.Lexeme);
    // Line is always the text of LineIndex's line.
    if (LineIndex != read.LineIndex || !read.StartedLines.empty())
        Line = QString(read.Line);
    // The end of the text met without a lexeme (or a comment) on the way leaves the last position.
    if (read.Positioned) {
        LexemeLine = read.LexemeLine;
        LexemeColumn = read.LexemeColumn;
    }
    LineIndex = read.LineIndex;
    NextLine = read.LineIndex + 1;
    Column = read.Column;
    Ch = read.Ch;
    EndOfText = read.EndOfText;
    Code = read.Code;
    current_ = &read;
}

void TRuleLexer::ApplyReplay(TReadLexeme &read) { ApplyReplayInline(read); }

[[gnu::always_inline]] inline TLexCode TRuleLexer::Replay(TReadLexeme &read)
{
    pacer_.Tick();
    ApplyReplayInline(read);
    // The debugger may give the lexer a new text (and drop what was read) while it is paused.
    const TLexCode code = read.Code;
    DebugStep(read.NewLine);
    return code;
}

TLexCode TRuleLexer::NextLexeme()
{
    // Text read outside every stretch that may be read again is read as it comes.
    if (keepRead_ == 0 && read_.empty()) {
        current_ = nullptr;
        const TLexCode code = ReadLexeme();
        DebugStep(newLine_);
        return code;
    }
    const std::uint64_t key = StateKey();
    // Mostly the lexeme that followed the last one last time follows it again.
    TReadLexeme *const before = current_ && current_->EndKey == key ? current_ : nullptr;
    if (before && before->Next)
        return Replay(*before->Next);
    // A loop's jump back meets the same lexeme every pass: the last one looked up is tried first.
    if (jumpEntry_ && jumpKey_ == key) {
        if (before)
            before->Next = jumpEntry_;
        return Replay(*jumpEntry_);
    }
    if (const auto it = read_.find(key); it != read_.end()) {
        if (before)
            before->Next = &it->second;
        jumpKey_ = key;
        jumpEntry_ = &it->second;
        return Replay(it->second);
    }
    startedLines_.clear();
    positioned_ = false;
    current_ = nullptr;
    const TLexCode code = ReadLexeme();
    if (keepRead_ == 0) {
        DebugStep(newLine_);
        return code;
    }
    TReadLexeme &read = read_[key];
    if (before)
        before->Next = &read;
    current_ = &read;
    read.Code = code;
    // The current lexeme and line become the kept copies (the same text), so the facts the
    // interpreter works out of this first reading are kept too.
    read.Lexeme = KeptText(Lexeme);
    Lexeme = read.Lexeme;
    read.Line = LineIndex >= 0 && CutLine(LineIndex) == Line ? CutLine(LineIndex) : Line;
    Line = read.Line;
    read.LexemeLine = LexemeLine;
    read.LexemeColumn = LexemeColumn;
    read.LineIndex = LineIndex;
    read.Column = Column;
    read.Ch = Ch;
    read.EndOfText = EndOfText;
    read.NewLine = newLine_;
    read.StartedLines = startedLines_;
    read.Positioned = positioned_;
    read.EndKey = StateKey();
    DebugStep(newLine_);
    return code;
}

TLexCode TRuleLexer::ReadLexeme()
{
    bool &newLine = newLine_;
    newLine = false;
    TLexCode code = lxEnd;
    for (;;) {
        Lexeme.clear();
        bool atEnd = false;
        while (Ch == QLatin1Char(' ') || Ch.isNull()) {
            if (EndOfText) {
                atEnd = true;
                break;
            }
            Ch = NextChar();
            if (Ch.isNull()) {
                if (ReadSourceLine(Line, MaxLineLength)) {
                    atEnd = true;
                    break;
                }
                startedLines_.push_back(LineIndex);
                LineStarted();
                Ch = NextChar();
                newLine = true;
            }
        }
        if (atEnd) {
            code = lxEnd;
            break;
        }
        LexemeLine = LineIndex;
        LexemeColumn = Column - 1;
        positioned_ = true;
        if (Ch == QLatin1Char(';')) {
            // A comment runs to the end of the line.
            Column = int(Line.size());
            Ch = QChar(0);
            newLine = false;
            continue;
        }
        if (IsRuleSeparator(Ch.unicode())) {
            AddLexemeChar(Ch);
            Ch = NextChar();
        } else {
            // The word runs from its first character up to the separator that ends it.
            const int start = Column - 1;
            int end = Column;
            do {
                end = Column;
                Ch = NextChar();
            } while (!IsRuleSeparator(Ch.unicode()));
            Lexeme = Line.mid(start, end - start);
        }
        code = KeywordCode(Lexeme, MaxLineLength);
        if (code == 0)
            code = lxWord;
        break;
    }
    Code = code;
    return code;
}

QString TRuleLexer::ReadQuoted()
{
    Lexeme.clear();
    // The first character belongs to the literal whatever it is, also a quote (so '' runs on to
    // the next quote); the end of the line adds nothing.
    if (!Ch.isNull())
        AddLexemeChar(Ch);
    Ch = NextChar();
    while (!Ch.isNull() && Ch != QLatin1Char('\'') && Ch != QLatin1Char('"')) {
        AddLexemeChar(Ch);
        Ch = NextChar();
    }
    Ch = NextChar();
    Code = lxString;
    return Lexeme;
}

void TRuleLexer::MoveTo(int lineIndex, int column, QChar current)
{
    if (lineIndex < 0 || lineIndex >= lines_.size())
        return;
    LineIndex = lineIndex;
    NextLine = lineIndex + 1;
    Line = QString(CutLine(lineIndex));
    Column = std::clamp(column, 0, int(Line.size()));
    EndOfText = false;
    Ch = current;
}
