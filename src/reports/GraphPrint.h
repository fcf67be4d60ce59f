#pragma once
// Printing of the signal views on one A4 page: the user places the graph area on a model of the
// page, may add a caption under the graphs, and prints or previews. Each view draws itself at
// its own place inside the graph area, so the page keeps the arrangement of the views in the
// main window's child area. Under the graphs the page can carry the technological parameters
// and the long note of the measurement shown.
#include <QDialog>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPainter;
class QPrinter;
class QPushButton;
class TDBLevel;

// What can be printed on the graph page (the signal views implement it).
class TPrintableGraph {
public:
    virtual ~TPrintableGraph() = default;
    // Draws into the painter. area: the whole child area of the main window as placed on the
    // page (the view finds its own part of it); sizeValue: the width of that area in inches.
    // Graph units are tenths of a millimetre of the painter's device.
    virtual void PrintGraph(QPainter &painter, const QRectF &area, double sizeValue) = 0;
    // The data level shown; none when none.
    virtual TDBLevel *PrintedLevel() const = 0;
};

// The page layout of the last print: all views or the active one, and the placement of the
// graph area as fractions of the page's graph area.
extern bool PrintAllViews;
extern double PlaceLeft, PlaceTop, PlaceWidth, PlaceHeight;

// The page model window ("Окно управления печатью графиков"): the page drawn in the panel and
// the graph window the user moves and sizes on it. Results: 1 print, 3 preview, Rejected.
class TPrintPosSetupForm : public QDialog {
public:
    explicit TPrintPosSetupForm(QWidget *owner = nullptr);
    ~TPrintPosSetupForm() override;

    // Lays out the page model for graphs of the aspect (width / height) on a page of the ratio.
    void SetPage(double aspect, double pageRatio);
    // The graph window's place as fractions of the page, and the caption when it is on.
    void GetPlacement(double &left, double &top, double &width, double &height, QString &caption, int maxLength) const;
    // "Ровнять": as wide as the page, the height by the aspect, the top kept.
    void AllignSpeedButtonClick();
    // Caption on or off; turning it on asks for the text.
    void BitBtnNoteClick();
    void done(int result) override;

    QMdiArea *PrintSetupPanel;
    QMdiSubWindow *GraphWindow = nullptr;
    QPushButton *PrintSpeedButton, *ViewBitBtn, *BitBtnNote, *AllignSpeedButton, *QuitSpeedButton;
    int PageLeft = 10, PageTop = 10, PageHeight = 0, PageWidth = 0;
    double Aspect = 1;
    double ScaleX = 1, ScaleY = 1;
    bool NoteOn = false;
    QString NoteText;
};

// Entry of the caption under the graphs.
class TDlgMemoNote : public QDialog {
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    explicit TDlgMemoNote(QWidget *owner = nullptr);
    QLineEdit *EditNote;
};

// What to do: results 1 print the active view, 3 all views, 4 printer set-up, 5 what to print.
class TPreparePrintDlg : public QDialog {
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    explicit TPreparePrintDlg(QWidget *owner = nullptr);
    QPushButton *OneBtn, *AllBtn, *SetupBtn, *WhatBitBtn, *CancelBtn, *HelpBtn;
};

// Which elements to print: six bits of MAIN.INI [View] PrintParam.
class TDlgPrintMark : public QDialog {
public:
    // The form's help context (0: the help file opens at its start).
    static constexpr int kHelpContext = 0;
    explicit TDlgPrintMark(QWidget *owner = nullptr);
    // Writes the six bits (all others 0) to MAIN.INI (the OK button).
    void Save();
    QCheckBox *CheckBox[6];
};

// The printed page.
class TFormGraphReport {
public:
    // Lays the page out for the printer: A4, margins of 10 mm, the page header band, the
    // detail band and the graph area at the child area's aspect.
    void PrepareReport(QPrinter &printer, QSize childArea);
    // Paints the page: the header, the graphs at the placement, the caption and the lines of the
    // measurement's parameters and long note under them.
    void Paint(QPainter &painter, const QList<TPrintableGraph *> &graphs);
    // Lines under the graphs for the measurement of the views (bits 4 and 5 of PrintParam).
    QStringList MemoLines(const QList<TPrintableGraph *> &graphs) const;

    QString Caption;
    QString ProgText;   // four blanks and the archive root's name
    QString FirmName = QStringLiteral("Keltor");
    QRectF HeaderBand, DetailBand, GraphArea;  // in the painter's device pixels, inside the margins
    double DotsPerMm = 1;
};

// A technological parameter line "name=mask units" with its value ("Частота=000.00 Гц", 50 ->
// "Частота= 50.00 Гц"); empty when the line has no '=' or no blank after the mask.
QString FormatTechParamLine(const QString &line, double value);

// Prints the views on one page (the main window's print command): the page model window in a
// loop of previews until the user prints or cancels. True when the user cancelled before
// anything was printed or previewed (the caller asks again), also when there is no printer.
bool PrintGraphReport(bool allViews, const QList<TPrintableGraph *> &graphs, QSize childArea, const QString &rootName, QWidget *mainWindow);

// The main window's print loop: the preparation dialog again and again; print one, print all,
// printer set-up, what to print; anything else, or printing reporting failure, ends it.
// views(all) gives the active view (all = false) or every view not minimised, in child order.
void RunGraphPrinting(const std::function<QList<TPrintableGraph *>(bool all)> &views, QSize childArea, const QString &rootName, QWidget *mainWindow);
