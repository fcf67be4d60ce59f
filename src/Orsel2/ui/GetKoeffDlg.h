#pragma once
// The influence coefficients of the current calculation by hand: modulus and phase of the first
// harmonic per correction plane and control point-direction, typed in, copied from a chosen saved
// calculation, or taken from the newest saved calculation of the machine unit made for the same
// planes and directions. Serves the calculation kind "По коэффициентам", which makes no trial runs.
// Saved calculations are read into records of the dialog's own: the model's rotor data stay.
//
// The coefficient grids themselves (a one-row header of point-direction captions over a grid of
// modulus and phase columns) are shared with the results page of the main window.
#include "Orsel2/BalansRecords.h"

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

class QPushButton;
class QTableWidget;
class QWidget;
class TBalansData;

// One column pair of the coefficient grids: a point (1..14) and a direction (1..3).
struct TKoeffPair {
    int Point = 0;
    int Dir = 0;
    bool operator==(const TKoeffPair &) const = default;
};
using TDirFlags = std::array<std::array<std::uint8_t, balans::Directions>, balans::MaxPoints>;
using TPlaneFlags = std::array<std::uint8_t, balans::PlaneFlagCount>;

// The pairs of the points used in the header whose directions are set both in the header and in
// dirs, point by point, vertical before transverse before axial.
std::vector<TKoeffPair> KoeffPairs(const TBalansProtokolHeader &h, const TDirFlags &dirs);
// "Точка T01В".
QString KoeffPairCaption(const TKoeffPair &pair);
// "P01" for odd flag positions (1..28), "M01" for even ones.
QString KoeffPlaneLabel(int position);

// The two grids of the coefficients side by side in one scroll area: HeaderKoeffGrid (one row:
// column 0 empty, then a caption per pair) over KoeffGrid (row 0 "Плоскость" and alternately
// "Модуль" / "Фаза", then a row per set plane flag with its label). The header's column k spans
// the modulus and phase columns 2k - 1 and 2k below it. Row 0 and column 0 of KoeffGrid are never
// editable; the other cells are when editable is set.
struct TKoeffGrids {
    QWidget *Area = nullptr;  // holds both grids
    QTableWidget *HeaderKoeffGrid = nullptr;
    QTableWidget *KoeffGrid = nullptr;
};
TKoeffGrids MakeKoeffGrids(QWidget *parent, bool editable);
// Captions, plane rows and sizes for these pairs and plane flags; the value cells are emptied.
// Each grid is as high as its rows (one pixel more each, three for the frame) and as wide as its
// columns plus four.
void BuildKoeffGridHeaders(const TKoeffGrids &g, const std::vector<TKoeffPair> &pairs, const TPlaneFlags &planes);

class TGetKoeffDlg : public QDialog {
public:
    TGetKoeffDlg(TBalansData &model, QWidget *parent = nullptr);

    TKoeffGrids Grids;
    QTableWidget *HeaderKoeffGrid, *KoeffGrid;
    QPushButton *OKBtn, *CancelBtn, *HelpBtn, *BtnLoadRaschet, *BtnLoadEndRaschet;

    // The pairs of the columns, in order.
    const std::vector<TKoeffPair> &Pairs() const { return pairs_; }
    // The first-harmonic coefficients of the model's calculation into the cells.
    void FillKoeffGrid();
    // Every cell checked and, when all are numbers, stored into the calculation (first harmonic
    // only); else the user is told which cell is wrong, it is made current, and nothing is stored.
    bool StoreKoeff();
    // "Загрузить": a calculation level chosen anywhere in the archive.
    void LoadKoeffFromRaschet();
    // "По умолчанию": the newest calculation file of the machine folder made for these planes and
    // directions (of equal dates the first found, by file name).
    void LoadEndRaschet();

    void done(int result) override;

private:
    // The calculation's plane and direction flags are those of the current one.
    bool Matches(const TBalansRaschet &r) const;
    // The coefficient blocks (every harmonic) of the current planes and points from r.
    void CopyKoeff(const TBalansRaschet &r);

    TBalansData &model_;
    std::vector<TKoeffPair> pairs_;
    // The coefficients as the dialog found them: a loaded calculation goes into the model at once,
    // and Cancel puts these back.
    std::unique_ptr<decltype(TBalansBlocks::Koeff)> kept_;
};
