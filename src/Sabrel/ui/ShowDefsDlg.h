#pragma once
// The bearing state display: the bearing drawing with the markers of the element being examined,
// the gauges of that element's defects, the gauges of the five elements and the overall state,
// which also gives the state score DiagState; "Справка" writes the report.
#include "Sabrel/BearingState.h"

#include <QDialog>
#include <QImage>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

// A bar gauge: value of max, its colour, the value written on it.
class TGauge : public QWidget {
public:
    explicit TGauge(Qt::Orientation orientation, QWidget *parent = nullptr);
    void SetValue(const TGaugeValue &v);
    const TGaugeValue &Value() const { return value_; }
    // The value as the gauge writes it: per cent (of the defect's threshold; the state gauge's
    // score is per cent too), above 100 on a full bar.
    QString Text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Qt::Orientation orientation_;
    TGaugeValue value_;
};

// The bearing drawing with the markers of one element.
class TBearingView : public QWidget {
public:
    explicit TBearingView(QWidget *parent = nullptr);
    // element 0..3 shows its two markers, any other value none.
    void SetElement(int element);
    int Element() const { return element_; }
    void SetMarkerColor(int element, const QColor &c);
    QColor MarkerColor(int element) const { return colors_[std::size_t(std::clamp(element, 0, 3))]; }
    QSize sizeHint() const override { return {360, 360}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int element_ = 0;
    std::array<QColor, 4> colors_;
};

QColor GaugeColor(TGaugeColor c);

class TShowDefsDlg : public QDialog {
public:
    explicit TShowDefsDlg(QWidget *parent = nullptr);

    // Shows the defects of element tag 0..4 (outer ring, inner ring, rolling elements, cage,
    // mounting).
    void RadioButton1Click(int tag);
    // Sets a gauge from the merged result; code 200 also computes the resource and DiagState.
    void ShowGauge(TGauge *gauge, int code);
    // Writes the report: the document template when MAIN.INI asks for one and it opens, else the
    // print preview.
    void SpravBtnClick();

    TGauge *DefectGauge(int i) const { return defectGauges_[std::size_t(i)]; }    // 0..4: Gauge1..Gauge5
    TGauge *ElementGauge(int i) const { return elementGauges_[std::size_t(i)]; }  // 0..4: Gauge6..Gauge10
    TGauge *StateGauge() const { return stateGauge_; }                            // Gauge11
    QLabel *DefectImage(int i) const { return images_[std::size_t(i)]; }
    TBearingView *BearingView() const { return view_; }
    QRadioButton *Radio(int tag) const { return radios_[std::size_t(tag)]; }
    QPushButton *SpravBtn() const { return sprav_; }
    // The defect codes the gauges of the shown element stand for (0 where a pair is hidden).
    std::array<int, 5> ShownCodes() const { return shownCodes_; }

private:
    TBearingView *view_ = nullptr;
    std::array<QLabel *, 5> images_{};
    std::array<TGauge *, 5> defectGauges_{};
    std::array<TGauge *, 5> elementGauges_{};
    std::array<QRadioButton *, 5> radios_{};
    std::array<int, 5> shownCodes_{};
    TGauge *stateGauge_ = nullptr;
    QPushButton *sprav_ = nullptr;
};

// The report kind MAIN.INI [View] ReportInWord asks for (0 when MAIN.INI cannot be read).
int BearingReportKind();
// The template of the bearing report: [View] SabrelTemplate, by default INI/sabrel.dot of the
// base folder.
QString BearingReportTemplate();
