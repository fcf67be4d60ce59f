#pragma once
// The lexeme codes of the rule language and its keyword table.
#include "rules/VerdixExport.h"

#include <QString>
#include <cstdint>

using TLexCode = std::uint16_t;

// Lexeme codes. Several keywords share a code (КОС and COS, the Latin look-alikes, ...).
enum : TLexCode {
    lxNone = 0,
    lxSin = 21, lxArcSin = 22, lxCos = 23, lxArcCos = 24, lxTan = 25, lxArcTan = 26, lxSqrt = 27,
    lxSqr = 28, lxRound = 29, lxLg = 30, lxLn = 31, lxExp = 32, lxAbs = 33, lxMax = 34, lxMin = 35,
    lxPlus = 40, lxMinus = 41, lxTimes = 42, lxDivide = 43, lxLeftParen = 44, lxRightParen = 45,
    lxLess = 46, lxGreater = 47, lxEquals = 48,
    lxAnd = 49, lxOr = 50, lxNot = 51, lxFalse = 52, lxTrue = 53,
    lxComma = 54, lxQuote = 55, lxColon = 56, lxSemicolon = 57, lxLeftBracket = 58, lxRightBracket = 59,
    lxPresent = 61, lxAbsent = 62, lxRule = 63, lxRun = 64,
    lxFreqOf = 80, lxAmpOf = 81, lxPhaseOf = 82, lxBandPower = 84, lxSideBands = 85,
    lxLeftSideBand = 86, lxRightSideBand = 87, lxSkz = 88,
    lxIf = 91, lxThen = 92, lxElse = 93, lxEndIf = 94, lxWriteText = 98, lxWrite = 99,
    // signal kinds of the signal part of a reference (":СПС(1В)")
    lxSpectr = 101, lxSpectrAcc = 102, lxSpectrVel = 103, lxSpectrDisp = 104,
    lxOgib = 106, lxOgibAcc = 107, lxOgibVel = 108, lxOgibDisp = 109,
    lxFourier = 111, lxFourierAcc = 112, lxFourierVel = 113, lxFourierDisp = 114,
    lxSignal = 116, lxSignalAcc = 117, lxSignalVel = 118, lxSignalDisp = 119,
    lxKepstr = 121, lxKepstrAcc = 122, lxKepstrVel = 123, lxKepstrDisp = 124,
    // harmonic kinds (the kind number of each code: GarmKindOfCode)
    lxGarmRotational = 131, lxGarmOilWhirl = 132, lxGarmSliding = 133, lxGarmBlade = 134,
    lxGarmGearMesh = 135, lxGarmElectro = 136, lxGarmBearingInner = 137, lxGarmBearingOuter = 138,
    lxGarmBearingBalls = 139, lxGarmBearingCage = 140,
    lxNewLine = 141, lxWhile = 142, lxEndWhile = 143,
    lxWord = 250, lxString = 251, lxEnd = 255
};

constexpr bool IsGarmKindCode(TLexCode code) { return code >= lxGarmRotational && code <= lxGarmBearingCage; }
// The harmonic kind (0..9) a harmonic-kind keyword selects; -1 for any other code.
VERDIX_EXPORT int GarmKindOfCode(TLexCode code);

struct TKeyword {
    const char16_t *Name;
    TLexCode Code;
};
constexpr int KeywordCount = 129;
// The table in its search order (searched from the last entry back to the first).
VERDIX_EXPORT const TKeyword *KeywordTable();

constexpr int MaxKeywordLength = 20;

// The copy of a lexeme the table is searched with: Latin and Cyrillic letters in upper case
// (ё stays), tab, line feed and carriage return as blanks.
VERDIX_EXPORT QString NormalizeLexeme(const QString &text);
// The code of the last table entry that the text (blanks trimmed, normalised, cut to maxLength)
// begins or equals; 0 when the text is no keyword. So "ПИШ" is ПИШИ and a single "П" is ПС.
VERDIX_EXPORT TLexCode KeywordCode(const QString &text, int maxLength = MaxKeywordLength);
