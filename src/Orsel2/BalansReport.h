#pragma once
// The pages of the four balancing reports as positioned labels: the standard report and the
// extended report of a calculation, the balancing card of a one-rotor calculation, and the
// residual-unbalance report of one measurement. A page is laid out in band pixels (one pixel is
// 25.4 / 96 / 0.8 mm, the report's detail band is 559 x 854 of them) from the band's top-left
// corner; the windows draw it on a printed page. Building a page never changes the model: the
// calculation is the report's own copy, and a second build gives the same page.
#include "Orsel2/BalansRecords.h"

#include <QString>
#include <array>
#include <vector>

class TBalansData;
class TDBLevel;
class TZamerDBLevel;

namespace balrep {
constexpr int BandWidth = 559;
constexpr int BandHeight = 854;
constexpr double PixelMm = 25.4 / 96 / 0.8;
// Label heights: a heading (bold italic 12 pt) and a line of 10 pt.
constexpr int HeadingHeight = 15;
constexpr int TextHeight = 12;
// The scheme picture's box and the picture inside it.
constexpr int SchemeLeft = 79;
constexpr int SchemeBoxWidth = 401;
constexpr int SchemeBoxHeight = 100;
constexpr int SchemePictureHeight = 70;
}  // namespace balrep

enum class TLabelFont { Heading, Text, Italic };
enum class TLabelAlign { Left, Center, Right };

struct TReportLabel {
    QString Name;  // the label's name on the page (Hdr2Label, NVLabelVA1, ...)
    QString Text;
    int Left = 0, Top = 0, Width = 0, Height = 0;
    TLabelAlign Align = TLabelAlign::Left;
    TLabelFont Font = TLabelFont::Text;
    int Bottom() const { return Top + Height; }
};

// What the scheme picture shows: the scheme and, from the flags, the markers of its points and
// planes.
struct TReportScheme {
    int Left = balrep::SchemeLeft, Top = 0;
    int Scheme = 0;
    std::array<std::array<bool, balans::Directions>, balans::MaxPoints> Directions{};
    std::array<bool, balans::PlaneFlagCount> Planes{};
    bool PointUsed(int point) const;
};

struct TBalansReportPage {
    QString Caption;  // the preview window's caption
    std::vector<TReportLabel> Labels;
    TReportScheme Scheme;

    const TReportLabel *Find(const QString &name) const;
    // One line per label: name, left, top, width, alignment letter (L, C, R) and text, in the
    // order they were laid out; then the scheme line. The golden form of the tests.
    QString PositionList() const;
};

// The texts every report shares.
QString PointName(int point);          // "T01".."T14"
QString PlaneFlagName(int flag);       // flag 1..28: "P01", "M01", "P02", ...
QString VibrationCell(const TPolarVector &v, bool measured);  // "  12.3   123.4" or "--      --"
QString VerdictText(bool inTolerance);
// The flag (1..limit) of the next set plane flag after `after`; 0 when there is none.
int NextPlaneFlag(const std::array<std::uint8_t, balans::PlaneFlagCount> &flags, int after, int limit);
// The rotor radius of a plane flag: rotor planes take P1/P2, coupling planes M1/M2, by the
// support (odd plane number: the first support).
double PlaneRadius(const TRotorParams &rotor, int flag);

// The header data of a report from the model: the names of the machine unit's ancestors (the
// level lines of the card and the measurement report; empty names are lines not shown).
struct TReportNames {
    QString StationName, ShopName, MachineName;
    // For archive levels 2, 3 and 7: the kind name of the level ("Предприятие" ...) when the
    // machine unit has an ancestor there; empty otherwise.
    std::array<QString, 3> LevelKinds;
};
TReportNames ReportNames(const TBalansData &m);

// The extended report and the card compare residual unbalance with these.
struct TCardPlane {
    int Flag = 0;              // plane flag 1..14; 0: no plane in this row
    double Installed = 0;      // mass installed in the final run, g
    double Initial = 0;        // g
    double Residual = 0;       // g
    bool FromFinalRun = false;  // the zero and final runs were equally loud: residual from the final run's correction
};
// Rows 1 and 2 of the card's unbalance table from the calculation (and the residual written as
// the amplitude of the final-run correction of the copy).
std::array<TCardPlane, 2> CardUnbalance(TBalansRaschet &r);

// The pages. The calculation reports take the report's copy of the calculation (the fill may
// change it, as the printed figures say).
TBalansReportPage StandardReport(const TBalansRaschet &r, const TReportNames &names);
TBalansReportPage ExtendedReport(TBalansRaschet &r, const TRotorBlock &rotors, const TReportNames &names);
TBalansReportPage RotorCard(TBalansRaschet &r, const TRotorParams &rotor, const TReportNames &names);
// Whether the extended report's residual unbalance is in tolerance for all rotors of the scheme.
bool ExtendedInTolerance(const TBalansRaschet &r, const TRotorBlock &rotors);

// What the measurement report reads of one measurement: the first harmonic at points 1 and 2,
// vertical and transverse ([point-1][direction-1]).
struct TMeasurementReading {
    QString Title;  // the measurement's display text
    QString Units;  // the y-units of its first direction found; empty when none
    std::array<std::array<double, 2>, 2> Amplitude{}, Phase{}, Displacement{};
};
// Amplitude, phase and displacement in micrometres of the first harmonic of one direction of a
// measurement at its rotation frequency 1; zeros without a frequency or a direction level.
void ReadFirstHarmonic(TZamerDBLevel *zamer, int point, int direction, double &amplitude, double &displacement, double &phase);
// The readings of the directions the protocol flags.
TMeasurementReading ReadMeasurement(TZamerDBLevel *zamer, const TBalansProtokolHeader &header);
// The displacement in micrometres of an amplitude of that units code at f Hz.
double DisplacementMicrons(int units, double amplitude, double f);

struct TMeasurementUnbalance {
    double Mass1 = 0, Mass2 = 0;  // kg on the supports (rounded)
    double U1 = 0, U2 = 0;        // permissible, g mm
    double R1 = 0, R2 = 0;        // estimated, g mm
    bool InTolerance = true;
};
TBalansReportPage MeasurementReport(const TMeasurementReading &reading, const TBalansProtokolHeader &header, const TRotorParams &rotor,
                                    const TReportNames &names, TMeasurementUnbalance *result = nullptr);
