#pragma once
// The preview of a text report: the lines of a text file on A4 pages under a header with the
// report title and the firm's name, the frame characters of the text tables drawn as lines,
// previewed and printed through Qt's print preview.
#include <QObject>
#include <QString>
#include <QStringList>

class QPainter;
class QPrinter;
class QWidget;

// Turns the frame characters of a text table line into drawn lines: '-' and 0xAC become em
// dashes, 0xA6 a bar, 'T'/'L' before '-' an em dash, '+' a bar or a dash by its neighbours.
QString ConvertFrameLine(const QString &line);

class TDiagReportForm : public QObject {
public:
    explicit TDiagReportForm(QObject *owner = nullptr);

    // The report's lines as the preview shows them (each behind three blanks): empty lines and
    // lines starting with a form feed are left out and the frame characters converted, unless
    // RawText is set. A file that cannot be read gives no lines.
    QStringList ReadLines();
    // Lays the report out on the printer's pages and paints them.
    void Print(QPrinter &printer);
    // Shows the print preview modally (through ExecModal); its result.
    int Preview(QWidget *parent);

    QString Caption;
    QString ReportTitle = QStringLiteral("KESTREL+");
    QString FirmName;
    Qt::Alignment MemoAlignment = Qt::AlignHCenter;
    bool NeedMore = true;
    bool RawText = false;
    QString FileName;

private:
    QStringList lines_;
};

// Previews a text report file (used when a text report ends): waits 200 ms, shows the preview,
// waits 200 ms and makes the program directory current again.
void PreviewTextReport(const QString &fileName, QWidget *parent);
