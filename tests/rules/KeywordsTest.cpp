#include "rules/Keywords.h"

#include <gtest/gtest.h>

namespace {

struct KeywordCase {
    const char *text;  // UTF-8; Latin letters where the case says so
    TLexCode code;
};

// The table is searched from its end, so the beginning of a keyword is the last entry it begins.
const KeywordCase Cases[] = {
    {"ПИШ", lxWrite},             // ПИШИ comes before ПИШИТЕКСТ from the end
    {"ПИШИ", lxWrite},
    {"ПИШИТ", lxWriteText},
    {"ПИШИТЕКСТ", lxWriteText},
    {"П", lxGarmBearingCage},     // the Latin-C ПC is the last entry beginning with П
    {"К", lxKepstr},              // КП
    {"Е", lxPresent},             // ЕСТЬ
    {"Н", lxNot},                 // НЕ
    {"Т", lxThen},                // ТО
    {"ЕСЛИ", lxIf},
    {"если", lxIf},
    {"ЕсЛи", lxIf},
    {"EСЛИ", 0},                  // Latin E: no keyword begins with it
    {"ЕСЛИX", 0},                 // longer than every keyword it begins with
    {" ТО ", lxThen},             // blanks are trimmed
    {"sqrt", lxSqrt},
    {"Sqr", lxSqr},
    {"кос", lxCos},
    {"ОБ", lxGarmRotational},     // ОБОРОТНАЯ
    {"Г", lxGarmRotational},
    {"М", lxGarmOilWhirl},
    {"ЛОП", lxGarmBlade},
    {"ЗУБЧАТАЯ", lxGarmGearMesh},
    {"BC", lxSignal},             // all Latin
    {"ВC", lxSignal},             // Cyrillic В, Latin C
    {"BС", lxSignal},             // Latin B, Cyrillic С
    {"ПH", lxGarmBearingOuter},   // Latin H
    {"HЕ", lxNot},                // Latin H
    {"СПС", lxSpectrVel},
    {"спу", lxSpectrAcc},
    {"СКЗ", lxSkz},
    {"СК", lxSkz},                // СКЗ before СКОЛЬЖЕНИЯ from the end
    {"СКО", lxGarmSliding},
    {"А", lxAmpOf},
    {"A", lxAmpOf},               // Latin A
    {"ПРАВИЛО", lxRule},
    {"ВЫПОЛНИ", lxRun},
    {"КОНЕЦЕСЛИ", lxEndIf},
    {"КОНЕЦ", lxEndWhile},        // КОНЕЦПОКА comes after КОНЕЦЕСЛИ
    {"КОНЕЦПОКА", lxEndWhile},
    {"НОВАЯСТРОКА", lxNewLine},
    {"ИЛИ", lxOr},
    {"И", lxAnd},
    {"ёж", 0},                    // ё is not upper-cased and begins nothing
    {"ЕС\tЛИ", 0},                // a tab becomes a blank inside the text, no keyword has one
    {"+", lxPlus},
    {"\"", lxQuote},
    {"'", lxQuote},
    {";", lxSemicolon},
    {"]", lxRightBracket},
    {"X", 0},
    {"2Г1", 0},
    {"_", 0},
};

TEST(RuleKeywords, PrefixSearchFromTheEndOfTheTable)
{
    for (const KeywordCase &c : Cases)
        EXPECT_EQ(KeywordCode(QString::fromUtf8(c.text)), c.code) << c.text;
}

TEST(RuleKeywords, TextCutToTheMaximumLengthBeforeTheSearch)
{
    EXPECT_EQ(KeywordCode(QStringLiteral("ПИШИТЕКСТ"), 4), lxWrite);
    EXPECT_EQ(KeywordCode(QStringLiteral("ЕСЛИXYZ"), 4), lxIf);
}

TEST(RuleKeywords, NormalisationUpperCasesLatinAndCyrillicOnly)
{
    EXPECT_EQ(NormalizeLexeme(QStringLiteral("abz_AZ09.яаё\tx\r\n")), QStringLiteral("ABZ_AZ09.ЯАё X  "));
    EXPECT_EQ(NormalizeLexeme(QStringLiteral("эюя")), QStringLiteral("ЭЮЯ"));
}

TEST(RuleKeywords, HarmonicKindOfEachKindKeyword)
{
    const struct {
        const char *text;
        int kind;
    } kinds[] = {{"Г", 0}, {"О", 0}, {"МАСЛЯНАЯ", 1}, {"С", 2}, {"Л", 3}, {"Ш", 4}, {"З", 4}, {"Э", 5},
                 {"ПВ", 6}, {"ПК", 7}, {"ПН", 8}, {"ПС", 9}, {"ПСЕПАР", 9}, {"ПКАЧ", 7}, {"ИЛИ", -1}};
    for (const auto &k : kinds)
        EXPECT_EQ(GarmKindOfCode(KeywordCode(QString::fromUtf8(k.text))), k.kind) << k.text;
}

}  // namespace
