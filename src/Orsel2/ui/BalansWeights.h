#pragma once
// The inputs of the current calculation edited by hand: the weights installed on the correction
// planes during one run (and their saving into the run's measurement file as block 1), and the
// subset of the protocol's control points, directions and correction planes that take part.
#include "Orsel2/BalansRecords.h"

#include <QDialog>
#include <array>

class QLineEdit;
class QListWidget;
class QTableWidget;
class TBalansData;

using TRunMasses = std::array<TPolarVector, balans::MaxPlanes>;

class TSetMassDlg : public QDialog {
public:
    // One grid row per correction plane of the protocol header, in plane-flag order.
    TSetMassDlg(const TBalansProtokolHeader &protokol, QWidget *parent = nullptr);
    void SetZamerName(const QString &name);
    void LoadMasses(const TRunMasses &masses);
    // The vectors of a successful OK (rows beyond the protocol's planes zero).
    const TRunMasses &Masses() const { return masses_; }
    QTableWidget *Grid() const { return grid_; }
    void accept() override;

private:
    int planes_ = 0;
    TRunMasses masses_{};
    QLineEdit *name_ = nullptr;
    QTableWidget *grid_ = nullptr;
};

class TParamStrtDlg : public QDialog {
public:
    // The choice is made on the model's calculation within what its protocol allows; the
    // calculation changes only on a valid OK.
    TParamStrtDlg(TBalansData &model, QWidget *parent = nullptr);
    QListWidget *PointList(int direction) const { return points_[std::size_t(direction - 1)]; }  // 1..3
    QListWidget *PlaneList(bool coupling) const { return coupling ? planesM_ : planesP_; }
    void accept() override;

private:
    TBalansData &m_;
    std::array<QListWidget *, 3> points_{};
    QListWidget *planesP_ = nullptr, *planesM_ = nullptr;
};

// Writes the 14 vectors (168 bytes) as block 1 of the measurement file; a refusal (a file of the
// old version, no room in its directory, a write the system refuses) is told to the user with
// "Ошибка при записи замера !" and false comes back.
bool SaveRunMasses(const QString &zamerPath, const TRunMasses &masses);

// The installed-weights editor of run (-2..14) of the open balancing context: the protocol is
// read again, the dialog edits the run's weights; after OK they go into the run and, when the user
// agrees, into the measurement's file. True after OK.
bool EditRunMasses(QWidget *owner, int run, const QString &zamerName);
// The subset dialog on the open context's calculation; its modal result (0 without a model).
int ShowParamStrt(QWidget *owner);
