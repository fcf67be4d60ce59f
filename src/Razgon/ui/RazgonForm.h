#pragma once
// The run-up/coast-down window ("Разгон-Выбег"): reads one record file whole, drops the points the
// first channel marks invalid and lays out one plot window per channel in its work panel. Its
// check boxes choose the curves; the choice lives in MAIN.INI [RazgonVibeg].
#include "Razgon/ui/RazgonPlot.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <memory>

class QCheckBox;
class QMdiArea;
class QToolButton;
class TDBLevel;
class TFormRazgonVibeg;
class TPaintPanel;
class TRazgonVibegDBLevel;

// The plot window of one channel, inside the record window's work panel.
class TChildRazgon : public QMdiSubWindow {
public:
    TChildRazgon(TFormRazgonVibeg *form, QWidget *parent = nullptr);

    // Binds the channel record and takes the title from the machine unit's channel names.
    void Bind(const TRazgonChannel *channel, TDBLevel *agregat);
    // Marks point index (1-based) with its hint; nothing when it is marked already.
    void Mark(int index);
    int Marked() const { return marker_ ? markerIndex_ : 0; }
    // What the plot draws at its present size.
    TRazgonPlotLayout Layout() const;
    TRazgonPlotModel Model() const;
    QWidget *Plot() const;
    // The copy commands (popup and system menu).
    void CopyValues();
    void CopyPicture();
    // Paints the plot into the painter of a client area of that size.
    void PaintPlot(QPainter &p, int width, int height) const;
    // Where the last paint put its texts (axis words, tick labels, the title).
    const QVector<QRect> &DrawnTexts() const { return drawnTexts_; }

    static constexpr int CopyValuesCommand = 1025, CopyPictureCommand = 1026;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TFormRazgonVibeg *form_;
    TPaintPanel *plot_;
    const TRazgonChannel *channel_ = nullptr;
    bool marker_ = false;
    int markerIndex_ = 0;
    mutable QVector<QRect> drawnTexts_;
};

class TFormRazgonVibeg : public QDialog {
public:
    explicit TFormRazgonVibeg(QWidget *owner = nullptr);
    ~TFormRazgonVibeg() override;

    // Reads the level's file (EFailOpenFile "Ops !" when it cannot be opened) and makes the plots;
    // false, after telling the user, when there is nothing to show.
    bool Load(TRazgonVibegDBLevel *level);
    // Reads the file and makes the plots for the machine unit's channel names.
    bool LoadFile(const QString &path, TDBLevel *agregat);
    // Every plot marks point index.
    void MarkPoint(int index);
    // Lays the plot windows that are not minimised out in the work panel, column by column.
    void Tile();
    // Takes the check boxes into the view state and repaints the plots.
    void CheckBoxClicked();

    const TRazgonViewState &View() const { return view_; }
    const TRazgonVibegRecord &Record() const { return record_; }
    QList<TChildRazgon *> Plots() const;

    QMdiArea *WorkPanel;
    QCheckBox *CheckBox1A, *CheckBox1F, *CheckBox2A, *CheckBox2F, *CheckBox3A, *CheckBox3F, *CheckBoxSKZ, *CheckBoxSplinePhase;
    QToolButton *FileHelp, *FileExit, *WindowTile;

    static constexpr int HelpContext = 1103;

protected:
    void done(int result) override;
    // The plots are laid out again once the work panel has its size on the screen.
    void showEvent(QShowEvent *event) override;

private:
    void ReadSettings();
    void WriteSettings();

    TRazgonVibegRecord record_;
    TRazgonViewState view_;
};

// Shows the record window of the level modally (the level's view command).
void ShowRazgonVibegWindow(QObject *owner, TRazgonVibegDBLevel *level);
// The record level in the machine units and its window behind the view command.
void InstallRazgonWindows();
