#pragma once
// The records of field balancing as they lie in its files: the protocol header and the rotor
// data (protocol files "protokol.NNN"), and the calculation (files "RASCHET.NNN": a 1790-byte
// head, the rotor data and the vector blocks). Every field keeps its bytes as read, so a record
// read and written again gives the same file. Packed little-endian; reals are 6-byte reals or
// doubles as each field says; short strings are a length byte and Windows-1251 characters.
//
// Numbering used throughout: rotors 1..7; control points 1..14 with directions 1 vertical,
// 2 transverse, 3 axial; plane flag positions 1..28 (odd: rotor plane Pn, even: coupling plane Mn,
// n = (position + 1) / 2); calculation planes are numbered 1, 2, ... in the order of the set flags;
// runs -2 final, -1 control, 0 zero, 1..14 trial run of plane p; harmonics 1..20.
#include "platform/DateTime.h"
#include "platform/Real48.h"
#include "signal/PolarVector.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

namespace balans {
constexpr int MaxRotors = 7;
constexpr int MaxPoints = 14;
constexpr int MaxPlanes = 14;
constexpr int PlaneFlagCount = 28;
constexpr int Directions = 3;
constexpr int MaxHarmonics = 20;
constexpr int RunCount = 17;  // runs -2 .. 14
constexpr int FirstRun = -2;
constexpr int ControlRun = -1;
constexpr int FinalRun = -2;

constexpr int ProtokolHeaderSize = 184;
constexpr int RotorSize = 54;
constexpr int RotorBlockSize = MaxRotors * RotorSize;  // 378
constexpr int ProtokolV1Size = ProtokolHeaderSize;
constexpr int ProtokolV2Size = ProtokolHeaderSize + RotorBlockSize;  // 562

constexpr int RaschetHeadSize = 1790;
constexpr int RaschetVersion = 3;
constexpr int KoeffBlockSize = MaxHarmonics * Directions * TPolarVector::Size;  // 720
constexpr int PointRowSize = 4 * TPolarVector::Size;                           // 48
// The fixed part: head, rotors, initial and residual vibration, installed masses.
constexpr int RaschetFixedSize = RaschetHeadSize + RotorBlockSize + MaxPoints * 3 * 6 + MaxPoints * 4 * 6 + RunCount * MaxPlanes * TPolarVector::Size;
// The size of a calculation file of P planes and N points.
constexpr int RaschetFileSize(int planes, int points)
{
    return RaschetFixedSize + planes * points * KoeffBlockSize + (planes + 3) * MaxHarmonics * points * PointRowSize +
           MaxHarmonics * points * PointRowSize;
}
constexpr int RaschetMaxFileSize = RaschetFileSize(MaxPlanes, MaxPoints);
}  // namespace balans

// A short string of at most N characters: the length byte and N character bytes, as stored.
template <int N>
struct TShortStr {
    std::array<std::uint8_t, N + 1> Raw{};

    static constexpr int Size = N + 1;
    // The text of the stored length (at most N characters), decoded from Windows-1251.
    QString Text() const;
    // The text cut to N characters, the bytes after it zero.
    void SetText(const QString &text);
    bool operator==(const TShortStr &) const = default;
};

QString ShortStrText(const std::uint8_t *raw, int max);
void ShortStrSet(std::uint8_t *raw, int max, const QString &text);

template <int N>
QString TShortStr<N>::Text() const
{
    return ShortStrText(Raw.data(), N);
}

template <int N>
void TShortStr<N>::SetText(const QString &text)
{
    ShortStrSet(Raw.data(), N, text);
}

// Balancing kinds of the protocol header.
enum : std::uint8_t { bkOwnBearings = 0, bkBalancingMachine = 1 };

struct TBalansProtokolHeader {
    std::uint8_t Version = 0;  // 2 written; 1 a file without rotor data
    TShortStr<25> Name;
    TShortStr<45> Note;
    TDateTime DateTime = 0;
    std::int32_t PointCount = 0;  // used control points
    std::int32_t PlaneCount = 0;  // set plane flags
    std::array<std::uint8_t, balans::MaxPoints> PointUsed{};
    std::array<std::uint8_t, balans::PlaneFlagCount> PlaneFlags{};
    std::uint8_t Scheme = 0;  // 0..6: 1..7 rotors
    std::array<std::array<std::uint8_t, balans::Directions>, balans::MaxPoints> DirFlags{};
    std::uint8_t Kind = bkOwnBearings;
    std::array<std::uint8_t, 9> Reserved{};

    bool operator==(const TBalansProtokolHeader &) const = default;
};

struct TRotorParams {
    double Mass = 0;   // kg
    double Speed = 0;  // rpm
    // Radii of the rotor's planes P(2r-1), P(2r), M(2r-1), M(2r), mm.
    std::array<double, 4> Radius{};
    std::uint8_t IsoGrade = 0;   // 0..8
    std::uint16_t Split = 0;     // share of the mass on the second support, thousandths
    std::array<std::uint8_t, 3> Reserved{};

    bool operator==(const TRotorParams &) const = default;
};

using TRotorBlock = std::array<TRotorParams, balans::MaxRotors>;

// The header and rotor data as the bytes of a version-2 protocol file (562 bytes).
QByteArray ProtokolToBytes(const TBalansProtokolHeader &header, const TRotorBlock &rotors);
// The header alone (184 bytes) and the rotor block (378 bytes).
QByteArray ProtokolHeaderToBytes(const TBalansProtokolHeader &header);
// The first 184 bytes as a header (missing bytes read as zero).
TBalansProtokolHeader ProtokolHeaderFromBytes(const QByteArray &bytes);
QByteArray RotorBlockToBytes(const TRotorBlock &rotors);
TRotorBlock RotorBlockFromBytes(const char *bytes);
// A whole protocol file: version 1 of exactly 184 bytes (rotors all zero) or version 2 of exactly
// 562 bytes. Anything else is refused with the reason (a user text) and leaves both untouched.
bool ParseProtokol(const QByteArray &file, TBalansProtokolHeader &header, TRotorBlock &rotors, QString *reason = nullptr);

// Influence coefficients of one plane at one point: harmonics 1..20 x directions 1..3.
using TKoeffBlock = std::array<std::array<TPolarVector, balans::Directions>, balans::MaxHarmonics>;
// Vibration of one run at one harmonic: points 1..14 x directions 1..3 and a fourth slot.
using TRunBlock = std::array<std::array<TPolarVector, 4>, balans::MaxPoints>;

// The vector blocks of a calculation, allocated together.
struct TBalansBlocks {
    std::array<std::array<TKoeffBlock, balans::MaxPoints>, balans::MaxPlanes> Koeff{};         // [p-1][pt-1]
    std::array<std::array<TKoeffBlock, balans::MaxPoints>, balans::MaxPlanes> ControlKoeff{};  // never stored
    std::array<std::array<TRunBlock, balans::MaxHarmonics>, balans::RunCount> Runs{};          // [r+2][h-1]
    std::array<TRunBlock, balans::MaxHarmonics> Residual{};                                     // [h-1]
};

// Strategies and calculation kinds of the head.
enum : std::uint8_t { bsBalancing = 0, bsDamping = 1 };
enum : std::uint8_t { rkFull = 0, rkByKoeff = 1 };

// The head fields of a calculation file in order, and the data stored after the head.
struct TBalansRaschetFields {
    std::uint8_t Version = 0;
    TDateTime DateTime = 0;
    std::uint8_t PointCount = 0;  // N of the protocol
    std::uint8_t PlaneCount = 0;  // P of the protocol
    std::uint8_t Scheme = 0;
    std::array<std::uint8_t, 2> Reserved12{};
    std::uint8_t FinalRunFlag = 0;
    std::uint8_t ControlRunFlag = 0;
    std::uint8_t NormIndex = 0;
    std::int32_t SelPoints = 0;  // points taking part
    std::int32_t SelPlanes = 0;  // planes taking part (n)
    std::int32_t HarmCount = 0;  // 1..20
    std::array<std::uint8_t, balans::PlaneFlagCount> PlaneFlags{};
    std::array<std::array<std::uint8_t, balans::Directions>, balans::MaxPoints> DirFlags{};
    std::uint8_t Strategy = bsBalancing;
    std::uint8_t Kind = rkFull;
    std::uint8_t Criterion = 0;
    double Efficiency1 = 0;    // percent
    double EfficiencyAll = 0;  // percent
    std::array<TPolarVector, balans::MaxPlanes> Corrections{};       // calculation planes 1..14
    std::array<TPolarVector, balans::MaxPlanes> FinalCorrections{};  // from the final run
    std::array<TReal48, balans::MaxPlanes> Sensitivity{};
    std::array<TReal48, balans::MaxPlanes> Reserved538{};
    std::array<std::array<TReal48, balans::Directions>, 2 * balans::MaxPoints> NonLinearity{};  // [c-1][d-1]
    std::array<TReal48, balans::MaxPlanes> Reliability{};
    TShortStr<25> ProtokolName;
    TShortStr<12> ProtokolFile;
    std::array<TShortStr<30>, balans::RunCount> RunNames;  // [r+2]
    std::array<std::uint8_t, 14> Reserved1776{};

    // The data stored with the calculation after the head.
    TRotorBlock Rotors{};
    std::array<std::array<TReal48, 3>, balans::MaxPoints> InitVibr{};   // RMS of the zero run
    std::array<std::array<TReal48, 4>, balans::MaxPoints> ResidVibr{};  // predicted RMS, fourth the combined
    std::array<std::array<TPolarVector, balans::MaxPlanes>, balans::RunCount> Masses{};  // [r+2][q-1]
};

// One balancing calculation: its fields and the vector blocks (between AllocBlocks and
// FreeBlocks). Copies copy the blocks.
struct TBalansRaschet : TBalansRaschetFields {
    std::unique_ptr<TBalansBlocks> Blocks;

    TBalansRaschet() = default;
    TBalansRaschet(const TBalansRaschet &other);
    TBalansRaschet &operator=(const TBalansRaschet &other);
    TBalansRaschet(TBalansRaschet &&) = default;
    TBalansRaschet &operator=(TBalansRaschet &&) = default;

    // Zero-filled blocks (kept when already there, then zeroed).
    void AllocBlocks();
    // Frees the blocks and sets every field to zero.
    void FreeBlocks();
    bool HasBlocks() const { return Blocks != nullptr; }

    // Element access (needs the blocks); p plane ordinal 1..14, pt point 1..14, h 1..20, d 1..3 (runs 1..4).
    TPolarVector &Koeff(int p, int pt, int h, int d) { return Blocks->Koeff[p - 1][pt - 1][h - 1][d - 1]; }
    TPolarVector &ControlKoeff(int p, int pt, int h, int d) { return Blocks->ControlKoeff[p - 1][pt - 1][h - 1][d - 1]; }
    TPolarVector &Run(int r, int h, int pt, int d) { return Blocks->Runs[r + 2][h - 1][pt - 1][d - 1]; }
    TPolarVector &Residual(int h, int pt, int d) { return Blocks->Residual[h - 1][pt - 1][d - 1]; }
    TPolarVector &Mass(int r, int q) { return Masses[r + 2][q - 1]; }
    TShortStr<30> &RunName(int r) { return RunNames[r + 2]; }
};

// The 1790 bytes of the head.
QByteArray RaschetHeadToBytes(const TBalansRaschet &r);
// The head from the first 1790 bytes (missing bytes read as zero); no blocks.
void RaschetHeadFromBytes(const QByteArray &bytes, TBalansRaschet &r);
// The whole file: the head, the stored data and the blocks of the head's P planes and N points
// (rows 1..N). Needs the blocks.
QByteArray RaschetToBytes(const TBalansRaschet &r);

// Results of reading a calculation.
enum : int { rrOk = 0, rrNoFile = -2, rrNoHead = -3, rrVersion = -4, rrSize = -5 };
// A whole calculation file into the record (zeroed first). rrNoHead for fewer than 1790 bytes,
// rrVersion for a version other than 3 (the head stays), rrSize for counts beyond 14 or a file
// whose length is not the one its counts give (the record stays zero). The reason is a user text.
int ParseRaschet(const QByteArray &file, TBalansRaschet &r, QString *reason = nullptr);
