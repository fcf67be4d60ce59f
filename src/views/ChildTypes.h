#pragma once
// Records of the signal view: its markers and screen columns, and what views exchange with the
// main window for cursor linking, common y ranges and tiling.
#include <QString>
#include <cstdint>

class TFormChildAxs;

constexpr int kMaxColumns = 2048;
constexpr int kMarkerCount = 24;
// Marker slots with a role of their own.
enum : int { mkSecondCursor = 0, mkMainCursor = 1, mkBPFO = 12, mkBPFI = 13, mkBSF = 14, mkFTF = 15 };

// Colours are RGB values with red in the low byte, as they are stored.
struct TChildMarker {
    bool Shown = false;
    std::int32_t Index = 0;  // 1-based sample
    double Multiplier = 0;
    double Offset = 0;
    QString Name;  // at most 7 characters
    std::int32_t Color = 0;
    double X = 0;
    double Y = 0;      // displayed value
    double Phase = 0;  // degrees
    std::int32_t ScreenX = 0;
    std::int32_t ScreenY = 0;
};

// Per screen column, each multiplied by the amplitude factor.
struct TColumnStats {
    double Rep = 0;  // signed value of the sample with the largest magnitude
    double Mean = 0;
    double Min = 0;
    double Max = 0;
};

struct TCursorLink {
    std::uint8_t Mode = 0;  // 0 off, 1 linked, 2 synchronised with offsets
    TFormChildAxs *Master = nullptr;
    std::int32_t MasterType = 0;
    double MasterX = 0;
};

struct TCursorMove {
    TFormChildAxs *Sender = nullptr;
    std::int32_t SenderType = 0;
    double X = 0;
};

struct TYRangeSync {
    bool Set = false;
    std::int32_t Type = 0;
    std::int32_t Units = 0;
    double YMin = 0;
    double YMax = 0;
};

struct TTileParams {
    bool PointsHorizontal = false;
    std::int32_t PointCount = 2;
    std::int32_t DirCount = 3;
};

// Kinds whose x values are evenly spaced by dx.
bool IsUniformKind(std::int32_t type);
// False when both are spectra or the two are equal: such views share cursors and y ranges.
bool KindDiffers(std::int32_t a, std::int32_t b);
// Units shown in decibels on a logarithmic y axis.
bool IsDecibelUnitsCode(std::int32_t units);

// A colour value (red in the low byte) as RGB components.
inline std::uint32_t ColorRed(std::int32_t c) { return std::uint32_t(c) & 0xFF; }
inline std::uint32_t ColorGreen(std::int32_t c) { return (std::uint32_t(c) >> 8) & 0xFF; }
inline std::uint32_t ColorBlue(std::int32_t c) { return (std::uint32_t(c) >> 16) & 0xFF; }
