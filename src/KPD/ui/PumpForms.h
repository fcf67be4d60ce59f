#pragma once
// The pump test windows: the entry of a test ("Данные для расчета характеристик насоса"), which
// computes motor power and efficiency and saves the test file, and the characteristics window
// ("Рабочие характеристики насоса"), which compares up to six tests as head and efficiency
// parabolas over flow, with a cursor readout and printing.
#include "KPD/KpdCalc.h"
#include "KPD/ui/PumpGraph.h"
#include "reports/PageReport.h"

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TColorCheckList;
class TDBLevel;
class TKpdDBLevel;
class TPageReport;

// One listed test: its own copy of the points, so the window does not depend on the level.
struct TKpdTestEntry {
    QString UnitName, FileName, Date, Time, Note;
    std::vector<TKpdPoint> Points;
    QStringList Refused;  // values of the file not taken (TKpdTest::Refused)
};
// The entry of a test level (its machine unit's name, the file name without the folder).
TKpdTestEntry KpdEntryOfLevel(TKpdDBLevel *level);

class TCharacterDlg;

class TDataNasosDlg : public QDialog {
public:
    // A new test saved into folder; owner may be none (tests).
    TDataNasosDlg(TCharacterDlg *owner, const QString &folder);
    // Shows a saved test read-only.
    void ShowTest(const TKpdTestEntry &test);

    // "Расчет КПД": the calculation over the grid; true when it succeeded.
    bool BtnRaschetClick();
    // "Сохранить": false when nothing was written.
    bool BtnSaveClick();
    void BtnInsertClick();
    void BtnDeleteClick();
    // The grid's rows as texts (eight cells each).
    std::vector<QStringList> Rows() const;
    void SetCell(int row, int quantity, const QString &text);

    QTableWidget *GridParam;
    QLineEdit *EditDate, *EditTime, *EditFile, *EditPrim;
    QPushButton *BtnRaschet, *BtnSave, *BtnInsert, *BtnDelete, *BtnClose;
    bool Calculated = false;
    bool Unsaved = false;  // a calculation succeeded and its results are not saved yet
    QString SavedPath;  // the file this dialog wrote last

    // Closing (the button, Escape, the window's frame) with a calculated test not saved asks
    // whether to save it: Yes saves and closes when the file was written, No closes, Cancel stays.
    void reject() override;

    static constexpr int HelpContext = 0;

private:
    TCharacterDlg *owner_;
    QString folder_;
};

// A graph image of the characteristics window: the finished graph as its background, the red
// cursor and the readout over it; a press or a drag with the left button inside the plot area
// moves the cursor.
class TPumpGraphView : public QWidget {
public:
    TPumpGraphView(TCharacterDlg *owner, TPumpGraphKind kind);
    TPumpGraphKind Kind;
    int CursorX = kPumpLeft;
    // The graph redrawn into the background at the present size.
    void Redraw();
    const QImage &Background() const { return background_; }
    // The texts of the last background and of the readout.
    QList<QRect> Texts() const;
    QString Readout() const;
    // Moves the cursor to x when it lies strictly inside the plot area; true when it moved.
    bool MoveCursorTo(int x);
    QSize sizeHint() const override { return QSize(720, 300); }
    QSize minimumSizeHint() const override { return QSize(480, 180); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;

private:
    TCharacterDlg *owner_;
    QImage background_;
    QList<QRect> texts_;
};

class TCharacterDlg : public QDialog {
public:
    // Tests are added from and written into the machine unit's folder (agregat may be none in
    // tests, with the folder given).
    TCharacterDlg(QWidget *owner, TDBLevel *agregat, const QString &folder);

    // Adds a test into the next slot: false, after telling the user, when six are listed or it
    // cannot be fitted. Values its file held but that were not taken are named to the user.
    bool AddTest(const TKpdTestEntry &test);
    // "Выбор", "Просмотр", "Новый", "Печать".
    void BitBtnSelectClick();
    void BtnShowClick();
    void BtnNewClick();
    void BtnPrintClick();
    // The report of the listed tests with the graphs in the placed rectangle (fractions of the
    // page body) and the caption under them.
    void BuildReport(TPageReport &report, const QRectF &placement, const QString &caption) const;
    // The printed page's drawing: both graphs and the legend (under the caption) scaled into a box.
    TPageDrawing PageDrawing(const QString &caption) const;

    // The new-file notification: the level of the saved file in the machine unit (added, or read
    // again when it is there); true when it is a test.
    bool NewFileSaved(const QString &fileName);

    int Count() const { return int(tests_.size()); }
    const TKpdTestEntry &Test(int slot) const { return tests_[std::size_t(slot)]; }
    const TKpdFit &Fit(int slot) const { return fits_[std::size_t(slot)]; }
    double MaxQ = 0, MaxH = 0, MaxEta = 0;
    int Current = 0;  // 1-based; 0 until a test is listed
    bool TreeChanged = false;
    TPumpGraphData GraphData(TPumpGraphKind kind) const;
    static QColor SlotColor(int slot);  // 0-based

    TPumpGraphView *Image1, *Image2;
    TColorCheckList *List;
    QPushButton *BitBtnSelect, *BtnShow, *BtnNew, *BtnPrint, *BtnClose;
    QString Folder;
    TDBLevel *Agregat;
    // Select notification: picks a test level in the archive (tests replace it).
    std::function<std::optional<TKpdTestEntry>()> SelectTest;

    static constexpr int MaxTests = 6;

private:
    std::vector<TKpdTestEntry> tests_;
    std::vector<TKpdFit> fits_;
};

// The machine unit's and the test level's command: the window, modal; true when a test was saved.
bool ShowPumpCharacteristicsWindow(TDBLevel *agregat, TKpdDBLevel *test);

// Installs the pump test level and the window behind its commands.
void InstallPumpWindows();
