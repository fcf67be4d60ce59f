#pragma once
// The data of one evolution view of a machine: one record per selected measurement with the
// result matrix of its diagnosis, the per-point norms, couplings, stand heights and temperature
// parameters of the passport, the technological parameters of every measurement, the user's
// choices, and the two series the evolution plots show:
//  - the point series: for measurement SelZamer1, the contribution of the chosen control task at
//    every point, per direction (1 V, 2 P, 3 O) and as the modulus (4 M), relative to the norm;
//  - the trend series: at point SelPoint, the same four values in every selected measurement,
//    with the range of the chosen abscissa parameter.
// Everything is 1-based: points 1..14, measurements 1..ZamerCount, parameter items 70..84. Every
// accessor reads 0 outside its table, so a choice of 0 (no records) indexes nothing.
#include "diagnosis/DiagMatrix.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TAgregatDBLevel;
class TZamerDBLevel;

constexpr int kEvolPoints = 14;
constexpr int kEvolFirstParam = 70;
constexpr int kEvolLastParam = 84;
constexpr int kEvolParams = kEvolLastParam - kEvolFirstParam + 1;
constexpr int kEvolMaxZamers = 16375;
constexpr int kEvolTasks = 7;

// One selected measurement.
struct TEvolZamerRec {
    std::unique_ptr<TDiagMatrix> Matrix;  // none when its diagnosis gave no result
    int PointCount = 0;                   // diagnosis points of that run
    QString Name;                         // the measurement's file name
    QString Number;                       // its ordinal among all measurements, in 3 characters
    TDateTime DateTime = 0;
    TZamerDBLevel *Level = nullptr;
};

// The measurement's title in the lists: "Замер" + number + " от " + dd.mm.yy + " в " + hh:mm:ss.
QString EvolZamerTitle(const QString &number, TDateTime when);
// A line of the measurement list: a change-mark column, a blank, the title, then per shaft a
// blank and its speed in rpm in 7 characters with 1 decimal (characters 35, 43, 51).
QString EvolListLine(const QString &title, const std::array<double, 3> &speedsHz, int shaftCount);
// The line with corrected speeds (rpm): the grave accent, characters 2..33 of the old line, the
// new speed fields.
QString EvolCorrectedLine(const QString &line, const std::array<double, 3> &rpm, int shaftCount);
// The three speed fields of a line (characters 35, 43, 51, 7 each) in rpm; a field that is no
// number gives 0.
std::array<double, 3> EvolLineSpeedsRpm(const QString &line);
// The same in Hz, as a re-run hands them to the diagnosis (0: the diagnosis keeps the measured one).
std::array<double, 3> EvolLineSpeedsHz(const QString &line);
// A number right-aligned in `width` characters with `decimals` decimals (a longer text is kept).
QString EvolFixed(double value, int width, int decimals);

class TEvolData {
public:
    TEvolData() = default;
    virtual ~TEvolData() = default;
    TEvolData(const TEvolData &) = delete;
    TEvolData &operator=(const TEvolData &) = delete;

    // Stores the machine; the window's open loads the rest.
    virtual void Open(TAgregatDBLevel *agregat) { Agregat = agregat; }

    // ---------------------------------------------------------------- loading
    // The passport's items behind the per-point fields, through `readParam` (item -> bytes, empty
    // when absent): norms (items 200 + p), stand heights (55), temperature parameters (92),
    // couplings (65) and the technological parameters' names and decimals (70..84). Entries naming
    // a point outside 1..14 or a parameter outside 70..84 are left out.
    void LoadPassport(const std::function<QByteArray(int)> &readParam);
    // Sizes the per-measurement arrays for `count` records, all zero and without records.
    void Allocate(int count);
    // Called for each measurement diagnosed during the walk: its record number and list line.
    using TRecordAdded = std::function<void(int n, const QString &title, const QString &line)>;
    // Filters the machine's children to measurements, counts the selected ones (marked, or all of a
    // marked machine) and diagnoses each with zero speeds (so the user confirms the speeds), one
    // record each; restores the filter. ListShaftCount is the shaft count of the last run.
    void CollectZamers(const TRecordAdded &added);
    // Diagnoses again every line whose first character is the grave accent, with the speeds of its
    // fields, and clears the mark; `progress` gets the line number after each line.
    void RerunMarked(QStringList &lines, const std::function<void(int line)> &progress = {});

    // ---------------------------------------------------------------- the series
    void BuildPointSeries();
    void BuildTrendSeries();

    // ---------------------------------------------------------------- readers (0 outside)
    TEvolZamerRec *Rec(int w) const;
    const TDiagRow &Row(int w, int p, int code) const;
    double RelV(int w, int p, int code) const;
    double RelP(int w, int p, int code) const;
    double RelO(int w, int p, int code) const;
    double RelM(int w, int p, int code) const;
    double Norm(int p) const { return p >= 1 && p <= kEvolPoints ? PointNorm[std::size_t(p)] : 0; }
    double Param(int item, int w) const;
    double Point(int s, int p) const;
    double Trend(int s, int w) const;
    int Coupling(int p) const { return p >= 1 && p <= kEvolPoints ? PointCoupling[std::size_t(p)] : 0; }
    int TehParamOf(int p) const { return p >= 1 && p <= kEvolPoints ? PointTehParam[std::size_t(p)] : 0; }
    int Decimals(int item) const;
    // Couplings numbered 1..n in the order of their first point (n counted as the points are walked).
    int CouplingCount() const;

    // ---------------------------------------------------------------- the data
    TAgregatDBLevel *Agregat = nullptr;
    std::vector<std::unique_ptr<TEvolZamerRec>> ZamerRecs;  // record w at w - 1
    int PointCount = 0;                                     // passport points, at most 14
    std::array<double, kEvolPoints + 1> PointNorm{};
    std::array<std::vector<double>, kEvolParams> TehParamValues;  // item k at k - 70, measurement w at w - 1
    int ZamerCount = 0;
    int TehParamCount = 0;
    QStringList TehParamNames;  // of items 70, 71, ... as found
    std::array<std::uint8_t, kEvolPoints + 1> PointTehParam{};
    int SelZamer1 = 0;
    int SelZamer2 = 0;
    int SelPoint = 0;
    int SelTehParam = 0;  // 1 time, k >= 2 parameter item 68 + k
    int Prich = 0;        // control task 1..7
    int DopPrich = 0;     // its sub-choice, from 1
    std::array<std::array<double, kEvolPoints + 1>, 5> PointValues{};  // [series 1..4][point]
    double PointMax = 0;
    std::array<std::vector<double>, 5> TrendValues;  // [series 1..4][w - 1]
    std::array<std::uint8_t, kEvolParams> TehParamDecimals{};
    double TrendMax = 0;
    double TrendXMin = 0;
    double TrendXMax = 0;
    std::array<std::uint8_t, kEvolPoints + 1> PointCoupling{};
    // Cold misalignment per coupling (mm) and the stand height of each point (mm).
    std::array<double, kEvolPoints + 1> ColdMisalV{};
    std::array<double, kEvolPoints + 1> ColdMisalP{};
    std::array<double, kEvolPoints + 1> StandHeight{};
    int ListShaftCount = 1;

private:
    void SetPoint(int s, int p, double v);
    void SetTrend(int s, int w, double v);
    void AddPointDefect(int p, int code);
    void AddTrendDefect(int w, int code);
};
