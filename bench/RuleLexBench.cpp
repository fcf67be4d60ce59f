// Lexing a 10 KB rule text with the rule library's lexer (keyword search, paced event pump
// installed) beside a bare scan that only cuts the same text at the separators. The rounds are
// interleaved (each round the other first) and repeated; the ratio ours/bare is printed with its
// min and median. The same
// lexing with the event pump called at every character, as a plain per-character pump would do,
// is timed too, to show what the pacing saves. Build with -DKELTOR_BUILD_BENCH=ON, run
// bin/bench_rules.
#include "rules/Lexer.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

QStringList RuleText()
{
    const QStringList block = {
        QStringLiteral("; несоосность валов по второй гармонике"),
        QStringLiteral("А1 := А(1Г1):СПС(1В)"),
        QStringLiteral("А2 := А(2Г1):СПС(1В)"),
        QStringLiteral("ЕСЛИ (А2 > 0.5*А1) И ЕСТЬ 2Г1:СПС(2О) ТО"),
        QStringLiteral("  ПИШИТЕКСТ 'Несоосность: отношение ' ПИШИ А2/А1 НОВАЯСТРОКА"),
        QStringLiteral("  ПРАВИЛО := ИСТИНА"),
        QStringLiteral("ИНАЧЕ"),
        QStringLiteral("  N := 1 ПОКА N < 4 N := N + 1 X := МАКС(X, А(N Г1)) КОНЕЦПОКА"),
        QStringLiteral("КОНЕЦЕСЛИ"),
    };
    QStringList lines;
    int bytes = 0;
    while (bytes < 10 * 1024)
        for (const QString &l : block) {
            lines << l;
            bytes += int(l.size()) + 2;
        }
    return lines;
}

int LexAll(const QStringList &lines)
{
    TRuleLexer lexer;
    lexer.SetLines(lines);
    int n = 0;
    for (TLexCode c = lexer.NextLexeme(); c != lxEnd; c = lexer.NextLexeme()) {
        if (c == lxQuote)
            lexer.ReadQuoted();
        ++n;
    }
    return n;
}

// What any lexer must do at least: walk the characters and cut words at the separators.
int BareScan(const QStringList &lines)
{
    int n = 0;
    for (const QString &line : lines) {
        bool inWord = false;
        for (QChar c : line) {
            const bool sep = IsRuleSeparator(c.unicode());
            if (sep && c != QLatin1Char(' '))
                ++n;
            if (!sep && !inWord)
                ++n;
            inWord = !sep;
        }
    }
    return n;
}

template <class F>
double Seconds(F &&f, int repeat)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < repeat; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeat;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList lines = RuleText();
    int chars = 0;
    for (const QString &l : lines)
        chars += int(l.size());
    volatile int sink = 0;
    long pumps = 0;
    const int repeat = 200, rounds = 15;
    std::vector<double> ours, bare, ratio, perChar;
    for (int r = 0; r < rounds; ++r) {
        SetRulePump([&] {
            ++pumps;
            QCoreApplication::processEvents();
        });
        // Alternate which goes first so neither always meets the warmer cache.
        if (r % 2 == 0) {
            ours.push_back(Seconds([&] { sink = sink + LexAll(lines); }, repeat));
            bare.push_back(Seconds([&] { sink = sink + BareScan(lines); }, repeat));
        } else {
            bare.push_back(Seconds([&] { sink = sink + BareScan(lines); }, repeat));
            ours.push_back(Seconds([&] { sink = sink + LexAll(lines); }, repeat));
        }
        ratio.push_back(ours.back() / bare.back());
        // The unpaced form: the pump at every character.
        SetRulePump({});
        perChar.push_back(Seconds(
            [&] {
                for (int i = 0; i < chars; ++i)
                    QCoreApplication::processEvents();
                sink = sink + LexAll(lines);
            },
            5));
    }
    std::printf("rule text: %lld lines, %d characters\n", static_cast<long long>(lines.size()), chars);
    std::printf("lexer (paced pump):       min %8.1f us  median %8.1f us  (%ld pumps in %d runs)\n",
                *std::min_element(ours.begin(), ours.end()) * 1e6, Median(ours) * 1e6, pumps, repeat * rounds);
    std::printf("bare separator scan:      min %8.1f us  median %8.1f us\n",
                *std::min_element(bare.begin(), bare.end()) * 1e6, Median(bare) * 1e6);
    std::printf("ratio lexer/bare scan:    min %8.2f     median %8.2f\n",
                *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
    std::printf("pump at every character:  min %8.1f us  median %8.1f us\n",
                *std::min_element(perChar.begin(), perChar.end()) * 1e6, Median(perChar) * 1e6);
    return 0;
}
