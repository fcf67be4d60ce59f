#pragma once
// Two small balancing windows over the current calculation: the first-harmonic vectors of every
// run at every control point and direction of the protocol, and the split of one correction
// weight into two weights at two available angles (shown only, nothing is stored).
#include <QDialog>

class QLineEdit;
class QSpinBox;
class QTableWidget;
class TBalansData;

class TGarmPuskDlg : public QDialog {
public:
    TGarmPuskDlg(TBalansData &model, QWidget *parent = nullptr);
    QTableWidget *Grid = nullptr;
};

class TSetGruz : public QDialog {
public:
    // The weight as the results grid shows it: plane, mass and angle texts.
    TSetGruz(const QString &plane, const QString &mass, const QString &angle, QWidget *parent = nullptr);
    void BtnSetMassTo2Click();
    QLineEdit *EditPlosk, *EditGruz, *EditAngle, *EditGruz1, *EditGruz2;
    QSpinBox *EditAngle1, *EditAngle2;
};

// The run harmonics table of the open balancing context (Ctrl+B on the results page).
void ShowGarmPusk(QWidget *owner);
// The weight split for a row of the results page's weights grid.
void ShowSetGruz(QWidget *owner, const QString &plane, const QString &mass, const QString &angle);
