#pragma once
// The one-page printed conclusion of a bearing diagnosis: a page header, the conclusion with the
// defect table, the state, the residual resource and the acceleration levels, and a page footer,
// laid out on an A4 portrait page and previewed or printed through QPrinter (a PDF file where
// there is no printer). And the filling of the bookmarks of the document report.
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QString>

class QPainter;
class QPrinter;
class QWidget;
class TReport;

class TSbrReportDlg : public QObject {
public:
    // residual: the value of the state display's overall gauge.
    explicit TSbrReportDlg(int residual, QObject *owner = nullptr);

    // One label of the report: its name, text, font and the row and column it is placed at.
    struct TLabel {
        QString Name;
        QString Text;
        QFont Font;
        QColor Color;
        int Row = 0;     // rows of the band, top to bottom
        int Column = 0;  // 0 left, 1 value column
        int Band = 1;    // 0 page header, 1 detail, 2 page footer
    };

    QString Caption() const { return caption_; }
    // The labels' texts from the diagnosis globals, while the fill flag is set; clears it.
    void ReportNeedData();
    // Before printing: the labels are filled again for the printed copy.
    void ReportBeforePrint() { fillPending_ = true; }
    const QList<TLabel> &Labels() const { return labels_; }
    QString Text(const QString &name) const;
    // Paints the page on the printer (one page).
    void Print(QPrinter &printer);
    // Shows the print preview modally (through ExecModal).
    int Preview(QWidget *parent);

private:
    void Add(const QString &name, const QString &text, int band, int row, int column, int pointSize = 10, bool bold = false,
             bool italic = false, QColor color = Qt::black);

    int residual_ = 0;
    bool fillPending_ = true;
    QString caption_;
    QList<TLabel> labels_;
};

// The report form while its preview is open (none otherwise).
extern TSbrReportDlg *SbrReportDlg;

// Fills the bookmarks of the open document report from the diagnosis globals; an error inside
// ends the filling (logged).
void FillWordReport(TReport &report);
