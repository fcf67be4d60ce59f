#pragma once
// The header of a signal carried by a level, and the request for a derived signal.
// Both are packed little-endian records; FromBytes/ToBytes give their exact bytes.
#include "platform/DateTime.h"

#include <QByteArray>
#include <array>
#include <cstdint>

// Signal type codes.
enum : std::int32_t {
    stSkz = 1, stSignal = 2, stSpectr = 4, stPowerSpectr = 8, stPartSpectr = 16, stOgibSpectr = 32,
    stGarm = 64, stKepstr = 128, stPowBand = 256, stOgib = 512
};
// Units codes.
enum : std::int32_t {
    euDisplacement = 1, euVelocity = 2, euAcceleration = 4, euVoltage = 16, euCurrent = 32,
    euResistance = 64, euTonne = 256, euPower = 512, euTemperature = 1024, euForce = 2048, euDecibel = 4096
};

// Time kinds have the x axis in seconds, spectrum kinds in hertz.
bool IsTimeKind(std::int32_t type);
bool IsSpectrumKind(std::int32_t type);
// Spectra whose points may be amplitude/phase pairs (header Flags bit 0).
bool IsPairSpectrumKind(std::int32_t type);

struct TSignalHeader {
    static constexpr int Size = 101;

    std::int32_t SignalType = 0;
    std::int32_t Units = 0;
    TDateTime DateTime = 0;
    double Skz = 0;
    double Peak = 0;
    double PhaseOffsetA = 0;
    double XFirst = 0;
    double XLast = 0;
    double DX = 0;
    std::uint8_t Flags = 0;
    std::int32_t PointCount = 0;
    double Aux1 = 0;
    std::array<std::uint8_t, 8> Aux2{};
    double PhaseOffsetB = 0;
    std::array<std::uint8_t, 8> Aux3{};

    bool IsPairs() const { return (Flags & 1) != 0; }

    static TSignalHeader FromBytes(const char *bytes);
    QByteArray ToBytes() const;
    bool operator==(const TSignalHeader &) const = default;
};

struct TPreobrParams {
    static constexpr int Size = 421;

    std::uint8_t Kind = 0;
    std::int32_t TargetType = 0;
    std::int32_t TargetUnits = 0;
    double BeginTime = 0;
    double EndTime = 0;
    double BeginFreq = 0;
    double EndFreq = 0;
    double StepFreq = 0;
    std::uint8_t Polosa = 0;
    double MinFreq = 0;
    double MaxFreq = 0;
    std::uint8_t Sposob = 0;
    double Usredn = 0;
    double MaxOgibFreq = 0;
    double BandRatio = 0;
    std::uint8_t PowType = 0;
    std::uint8_t CountFreq = 0;
    std::array<std::array<double, 2>, 15> Bands{};
    std::array<std::array<std::int32_t, 2>, 10> Pairs{};
    std::int32_t SourceType = 0;
    std::int32_t SourceUnits = 0;

    static TPreobrParams FromBytes(const char *bytes);
    QByteArray ToBytes() const;
    bool operator==(const TPreobrParams &) const = default;
};
