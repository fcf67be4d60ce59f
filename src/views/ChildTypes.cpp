/*
 * Classifies signal kinds and unit codes so that callers can decide on even x spacing, shared
 * cursors and y ranges, and decibel display.
 */
#include "views/ChildTypes.h"

#include "archive/SignalHeader.h"

bool IsUniformKind(std::int32_t type)
{
    switch (type) {
    case stSignal: case stSpectr: case stPowerSpectr: case stPartSpectr: case stOgibSpectr: case stKepstr: case stOgib:
        return true;
    default:
        return false;
    }
}

bool KindDiffers(std::int32_t a, std::int32_t b)
{
    // Equal kinds never differ, even when neither is a spectrum.
    if (a == b)
        return false;
    return !(IsSpectrumKind(a) && IsSpectrumKind(b));
}

bool IsDecibelUnitsCode(std::int32_t units)
{
    return units == euVoltage || units == euCurrent || units == euResistance || units == euPower;
}
