#pragma once
// The trend window of a machine unit: the RMS value of each channel and each technological
// parameter over the measurements' dates, one line series each, and its text report.
#include "platform/DateTime.h"
#include "reports/PageReport.h"

#include <QDialog>
#include <QList>
#include <QRectF>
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
    QString Title;                                      // the report's column title
    std::vector<std::pair<TDateTime, double>> Points;  // in measurement list order
    bool Active = false;                                // false: no points, hidden
    bool RightAxis = false;                             // technological parameters
    QString Name;                                       // the legend's: the whole parameter name (the title when empty)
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
    // Closing keeps the window's placement for the next trend.
    void done(int result) override;

    void SetAgregat(TDBLevel *level);
    // The print: the chart and a table of the series through the report writer.
    void BitBtnPrintClick();
    // The printed page of the text report kind: the machine unit, the chart, the values.
    TPageReport MakePrintPage() const;
    void Refresh();
    TTrendSelection Selection() const;
    void ApplyMarks();
    // The selected measurement's date (0 without one).
    TDateTime SelectedDate() const;

    // A text the chart shows beside its points or under its date axis, with the rectangle it
    // covers in the chart view.
    struct TLabel {
        QRectF Rect;
        QString Text;
    };
    // The value labels of the points ("Метки"): two decimals, each above or below its point
    // inside the plot area, left out where it would cover another one.
    std::vector<TLabel> PointLabels() const;
    // The date axis: one tick and label per measurement date, left out where its label would
    // cover the one before.
    std::vector<TLabel> DateLabels() const;
    // Sets the date axis's ticks for the plot area's current width.
    void LayoutDateLabels();
    // The chart and the widget it is painted on.
    class QChart *Chart() const;
    QWidget *ChartViewport() const;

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
    // Every measurement date the chart shows, ascending (milliseconds since the epoch).
    std::vector<qint64> Dates;

private:
    void MarksMenu(QListWidget *list, const QString &all, const QString &clear, const QString &invert, bool refreshByParams);
    bool AutoRefresh(bool byParams) const;
};

void ShowTrend(TDBLevel *agregat);
