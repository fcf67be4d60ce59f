#pragma once
// The trend window of a machine unit: the RMS value of each channel and each technological
// parameter over the measurements' dates, one line series each, and its text report.
#include "platform/DateTime.h"

#include <QDialog>
#include <QList>
#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QListWidget;
class QPushButton;
class QMenu;
class TDBLevel;
class TAgregatDBLevel;
class TZamerDBLevel;
class TTrendChartView;

// One series of the trend, as the chart shows it and the report prints it.
struct TTrendSeries {
    QString Title;
    std::vector<std::pair<TDateTime, double>> Points;  // in measurement list order
    bool Active = false;                                // false: no points, hidden
    bool RightAxis = false;                             // technological parameters
};

// What a refresh plots: the ticked measurements (list order), channels and parameters.
struct TTrendSelection {
    std::vector<TZamerDBLevel *> Zamers;
    std::vector<int> Channels;    // channel numbers
    std::vector<int> Parameters;  // technological parameters 1..50
    bool Normalize = false;
};

// The series of a machine unit for a selection; norms by channel 1..42 (index 0 unused).
std::vector<TTrendSeries> BuildTrendSeries(TAgregatDBLevel *agregat, const TTrendSelection &selection, const std::array<float, 43> &norms);
// Channel norms from passport items 201..214 (the 6-byte real at byte 12 of each), three
// channels per item.
std::array<float, 43> ReadTrendNorms(TAgregatDBLevel *agregat);
// The text report: the machine unit's name, a title row, then one row per date met in any
// active series (in order of first appearance), each series' value at that date or blanks.
void WriteTrendReport(const QString &agregatName, const std::vector<TTrendSeries> &series, const std::function<void(const QString &)> &writeText,
                      const std::function<void(const QString &)> &writeLine);
// The date-time text of a report row.
QString TrendDateTimeText(TDateTime t);

class TTrendDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTrendDlg(QWidget *owner = nullptr);
    ~TTrendDlg() override;

    void SetAgregat(TDBLevel *level);
    // The print: the chart and a table of the series through the report writer.
    void BitBtnPrintClick();
    void Refresh();
    TTrendSelection Selection() const;
    void ApplyMarks();
    // The selected measurement's date (0 without one).
    TDateTime SelectedDate() const;

    QListWidget *CheckListBoxZam = nullptr;     // items: measurements
    QListWidget *CheckListBoxPoints = nullptr;  // items carry their channel number
    QListWidget *CheckListBoxTP = nullptr;      // items carry their parameter number
    QCheckBox *CheckBoxNorm = nullptr, *CheckBoxPoints = nullptr;
    QPushButton *BitBtnRefresh = nullptr, *BitBtnPrint = nullptr, *CancelBtn = nullptr;
    TTrendChartView *ChartTrend = nullptr;

    TAgregatDBLevel *Agregat = nullptr;
    std::array<float, 43> Norms{};
    // The series of the last refresh (the chart's content).
    std::vector<TTrendSeries> Series;

private:
    void MarksMenu(QListWidget *list, const QString &all, const QString &clear, const QString &invert, bool refreshByParams);
    bool AutoRefresh(bool byParams) const;
};

void ShowTrend(TDBLevel *agregat);
