#include "rules/Lexer.h"

#include "platform/TextCodec.h"

#include <algorithm>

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

void TRuleLexer::SetLines(const QStringList &lines)
{
    lines_ = lines;
    ResetLexer();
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

TLexCode TRuleLexer::NextLexeme()
{
    bool newLine = false;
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
    DebugStep(newLine);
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
    Line = lines_.at(lineIndex).left(MaxLineLength);
    Column = std::clamp(column, 0, int(Line.size()));
    EndOfText = false;
    Ch = current;
}
