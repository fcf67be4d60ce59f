// The rule library on any rule text: the lexer ends after at most one lexeme per character read,
// never gives an empty lexeme, a comment or a code outside the table, and keeps giving the end;
// the variable collector walks the same text to its end or to an error without crashing.
#include "fuzz/FuzzSupport.h"
#include "rules/Interpreter.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool ready = [] {
        fuzz::ScratchDir();
        SetRuleLog([](const QString &) {});
        return true;
    }();
    (void)ready;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = RuleTextLines(bytes);

    TRuleLexer lexer;
    lexer.SetLines(lines);
    qsizetype chars = 0;
    for (const QString &l : lines)
        chars += std::min<qsizetype>(l.size(), TRuleLexer::MaxLineLength);
    qsizetype lexemes = 0;
    for (;;) {
        const TLexCode code = lexer.NextLexeme();
        FUZZ_CHECK(++lexemes <= chars + 1);
        if (code == lxEnd)
            break;
        FUZZ_CHECK(!lexer.Lexeme.isEmpty());
        FUZZ_CHECK(lexer.Lexeme.size() <= TRuleLexer::MaxLineLength);
        FUZZ_CHECK(code != lxSemicolon);
        const TLexCode keyword = KeywordCode(lexer.Lexeme, TRuleLexer::MaxLineLength);
        FUZZ_CHECK(code == (keyword == 0 ? lxWord : keyword));
        if (code == lxQuote) {
            lexer.ReadQuoted();
            FUZZ_CHECK(lexer.Code == lxString);
        }
    }
    FUZZ_CHECK(lexer.NextLexeme() == lxEnd);

    const QString rule = fuzz::ScratchDir() + QStringLiteral("rule.rul");
    fuzz::WriteFile(rule, bytes);
    TSignalManager signalManager(nullptr, 1, 0, 0, 0, rule, QString());
    TInterpreter interpreter(nullptr, &signalManager, rule, fuzz::ScratchDir() + QStringLiteral("out.txt"));
    TVarList list;
    interpreter.CollectVars(&list);
    for (int i = 0; i < list.Count(); ++i)
        FUZZ_CHECK(list.Objects(i) != nullptr);
    return 0;
}
