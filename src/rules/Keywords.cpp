#include "rules/Keywords.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <vector>

namespace {

// Entries are compared in the order below, last first; the order decides which keyword a
// beginning of a word stands for. Names with Latin letters are the look-alikes a typist may use.
const TKeyword Table[KeywordCount] = {
    {u"ЭЛЕКТРОМАГНИТНАЯ", 136},  // harmonic kind 5 electromagnetic
    {u"ШЕСТЕРЕНЧАТАЯ", 135},  // harmonic kind 4 gear mesh
    {u"НОВАЯСТРОКА", 141},  // new line
    {u"ЛОПАТОЧНАЯ", 134},  // harmonic kind 3 blade
    {u"СКОЛЬЖЕНИЯ", 133},  // harmonic kind 2 sliding
    {u"КОНЕЦЕСЛИ", 94},  // end if
    {u"КОНЕЦПОКА", 143},  // end while
    {u"ОБОРОТНАЯ", 131},  // harmonic kind 0 rotational
    {u"ПИШИТЕКСТ", 98},  // write text
    {u"ЗУБЧАТАЯ", 135},  // harmonic kind 4 gear mesh
    {u"МАСЛЯНАЯ", 132},  // harmonic kind 1 oil whirl
    {u"ВЫПОЛНИ", 64},  // run nested rule
    {u"КВАДРАТ", 28},  // square
    {u"ПРАВИЛО", 63},  // rule result variable
    {u"АРККОС", 24},  // arc cosine
    {u"АРКСИН", 22},  // arc sine
    {u"АРКТАН", 26},  // arc tangent
    {u"ИСТИНА", 53},  // true
    {u"КОРЕНЬ", 27},  // square root
    {u"ПВНЕШН", 138},  // harmonic kind 8 bearing outer race
    {u"ПВНУТР", 137},  // harmonic kind 6 bearing inner race
    {u"ПСЕПАР", 140},  // harmonic kind 9 cage
    {u"ИНАЧЕ", 93},  // else
    {u"ЦЕЛОЕ", 29},  // nearest integer
    {u"SQRT", 27},  // square root
    {u"ЕСЛИ", 91},  // if
    {u"ЕСТЬ", 61},  // harmonic present
    {u"ЛОЖЬ", 52},  // false
    {u"МАКС", 34},  // maximum
    {u"ПИШИ", 99},  // write number
    {u"ПКАЧ", 139},  // harmonic kind 7 rolling elements
    {u"ПОКА", 142},  // while
    {u"ABS", 33},  // absolute value
    {u"COS", 23},  // cosine
    {u"EXP", 32},  // exponential
    {u"MAX", 34},  // maximum
    {u"MIN", 35},  // minimum
    {u"SIN", 21},  // sine
    {u"SQR", 28},  // square
    {u"TG", 25},  // tangent
    {u"БГЛ", 86},  // left sideband
    {u"БГП", 87},  // right sideband
    {u"ВСП", 119},  // time signal, displacement
    {u"ВСС", 118},  // time signal, velocity
    {u"ВСУ", 117},  // time signal, acceleration
    {u"ИЛИ", 50},  // or
    {u"КОС", 23},  // cosine
    {u"КПП", 124},  // cepstrum, displacement
    {u"КПС", 123},  // cepstrum, velocity
    {u"КПУ", 122},  // cepstrum, acceleration
    {u"МИН", 35},  // minimum
    {u"НЕТ", 62},  // harmonic absent
    {u"СИН", 21},  // sine
    {u"СКЗ", 88},  // RMS value
    {u"СОП", 109},  // envelope spectrum, displacement
    {u"СОС", 108},  // envelope spectrum, velocity
    {u"СОУ", 107},  // envelope spectrum, acceleration
    {u"СПО", 106},  // envelope spectrum
    {u"СПП", 104},  // spectrum, displacement
    {u"СПС", 103},  // spectrum, velocity
    {u"СПУ", 102},  // spectrum, acceleration
    {u"СПФ", 111},  // Fourier spectrum
    {u"СФП", 114},  // Fourier spectrum, displacement
    {u"СФС", 113},  // Fourier spectrum, velocity
    {u"СФУ", 112},  // Fourier spectrum, acceleration
    {u"ТАН", 25},  // tangent
    {u"LG", 30},  // decimal logarithm
    {u"LN", 31},  // natural logarithm
    {u"БГ", 85},  // sidebands
    {u"ВС", 116},  // time signal
    {u"BC", 116},  // time signal
    {u"ВC", 116},  // time signal
    {u"BС", 116},  // time signal
    {u"КП", 121},  // cepstrum
    {u"KП", 121},  // cepstrum
    {u"МЛ", 132},  // harmonic kind 1 oil whirl
    {u"MЛ", 132},  // harmonic kind 1 oil whirl
    {u"МП", 84},  // band power
    {u"MП", 84},  // band power
    {u"НЕ", 51},  // not
    {u"HЕ", 51},  // not
    {u"ПВ", 137},  // harmonic kind 6 bearing inner race
    {u"ПB", 137},  // harmonic kind 6 bearing inner race
    {u"ПК", 139},  // harmonic kind 7 rolling elements
    {u"ПK", 139},  // harmonic kind 7 rolling elements
    {u"ПН", 138},  // harmonic kind 8 bearing outer race
    {u"ПH", 138},  // harmonic kind 8 bearing outer race
    {u"ПС", 140},  // harmonic kind 9 cage
    {u"ПC", 140},  // harmonic kind 9 cage
    {u"СО", 106},  // envelope spectrum
    {u"CO", 106},  // envelope spectrum
    {u"СП", 101},  // spectrum
    {u"CП", 101},  // spectrum
    {u"СФ", 111},  // Fourier spectrum
    {u"CФ", 111},  // Fourier spectrum
    {u"ТО", 92},  // then
    {u"TO", 92},  // then
    {u"+", 40},  // plus
    {u"-", 41},  // minus
    {u"*", 42},  // times
    {u"/", 43},  // divided by
    {u"(", 44},  // left parenthesis
    {u")", 45},  // right parenthesis
    {u"\"", 55},  // string quote
    {u"'", 55},  // string quote
    {u":", 56},  // colon
    {u";", 57},  // semicolon (comment)
    {u"[", 58},  // left bracket
    {u"]", 59},  // right bracket
    {u"<", 46},  // less than
    {u">", 47},  // greater than
    {u"=", 48},  // equals
    {u",", 54},  // comma
    {u"А", 81},  // amplitude of
    {u"A", 81},  // amplitude of
    {u"Г", 131},  // harmonic kind 0 rotational
    {u"И", 49},  // and
    {u"З", 135},  // harmonic kind 4 gear mesh
    {u"Л", 134},  // harmonic kind 3 blade
    {u"М", 132},  // harmonic kind 1 oil whirl
    {u"M", 132},  // harmonic kind 1 oil whirl
    {u"О", 131},  // harmonic kind 0 rotational
    {u"O", 131},  // harmonic kind 0 rotational
    {u"С", 133},  // harmonic kind 2 sliding
    {u"C", 133},  // harmonic kind 2 sliding
    {u"Ф", 82},  // phase of
    {u"Ч", 80},  // frequency of
    {u"Ш", 135},  // harmonic kind 4 gear mesh
    {u"Э", 136},  // harmonic kind 5 electromagnetic
};

}  // namespace

const TKeyword *KeywordTable() { return Table; }

int GarmKindOfCode(TLexCode code)
{
    switch (code) {
    case lxGarmRotational: return 0;
    case lxGarmOilWhirl: return 1;
    case lxGarmSliding: return 2;
    case lxGarmBlade: return 3;
    case lxGarmGearMesh: return 4;
    case lxGarmElectro: return 5;
    case lxGarmBearingInner: return 6;
    case lxGarmBearingBalls: return 7;
    case lxGarmBearingOuter: return 8;
    case lxGarmBearingCage: return 9;
    default: return -1;
    }
}

namespace {

char16_t NormalChar(char16_t u)
{
    if ((u >= u'a' && u <= u'z') || (u >= u'а' && u <= u'я'))
        return char16_t(u - 32);
    if (u == u'\t' || u == u'\n' || u == u'\r')
        return u' ';
    return u;
}

}  // namespace

QString NormalizeLexeme(const QString &text)
{
    QString s = text;
    for (QChar &c : s)
        c = QChar(NormalChar(c.unicode()));
    return s;
}

namespace {

QStringView TrimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b] == QLatin1Char(' '))
        ++b;
    while (e > b && s[e - 1] == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

// The table's entries by their first character, each list in search order (last entry first).
// Every name begins with an ASCII character or an upper-case Cyrillic letter.
int Bucket(char16_t c)
{
    if (c < 128)
        return c;
    if (c >= u'А' && c <= u'я')
        return 128 + (c - u'А');
    return -1;
}

struct TFirstCharIndex {
    std::array<std::vector<std::uint8_t>, 192> entries;
    TFirstCharIndex()
    {
        for (int i = KeywordCount - 1; i >= 0; --i)
            entries[Bucket(Table[i].Name[0])].push_back(std::uint8_t(i));
    }
};

const TFirstCharIndex &FirstCharIndex()
{
    static const TFirstCharIndex index;
    return index;
}

}  // namespace

TLexCode KeywordCode(const QString &text, int maxLength)
{
    const QStringView t = TrimBlanks(QStringView(text));
    const qsizetype n = std::min<qsizetype>(t.size(), std::max(maxLength, 0));
    if (n == 0)
        return Table[KeywordCount - 1].Code;  // the empty text begins every name
    if (n > MaxKeywordLength)
        return 0;
    char16_t normal[MaxKeywordLength];
    for (qsizetype i = 0; i < n; ++i)
        normal[i] = NormalChar(t[i].unicode());
    const int bucket = Bucket(normal[0]);
    if (bucket < 0)
        return 0;
    for (std::uint8_t i : FirstCharIndex().entries[bucket]) {
        const char16_t *name = Table[i].Name;
        qsizetype k = 0;
        while (k < n && name[k] != 0 && name[k] == normal[k])
            ++k;
        if (k == n)
            return Table[i].Code;
    }
    return 0;
}
