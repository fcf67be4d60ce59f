#pragma once
// TFormChildAxs: the MDI child window that shows one signal of the archive - a time signal, a
// spectrum, a harmonic set, a cepstrum, an envelope or band powers. It is opened on a level,
// asks it for a derived signal by a request, holds one data lock on the derived level while it
// shows it, and follows the level's broadcasts (closed, renamed, samples rewritten).
#include "archive/DBLevel.h"
#include "reports/GraphPrint.h"
#include "views/ChildTypes.h"
#include "views/ScreenColumns.h"
#include "views/ViewScale.h"

#include <QImage>
#include <QWidget>
#include <array>
#include <memory>

class QPainter;
class TViewHost;

class TFormChildAxs : public QWidget, public TLevelView, public TPrintableGraph {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 15;
    // The smallest size of the window with its frame.
    static constexpr int kMinWidth = 140;
    static constexpr int kMinHeight = 77;
    // System menu commands of the window (copy all samples, samples between the cursors, the picture).
    enum : int { cmCopyAllValues = 1139, cmCopyCursorValues = 1140, cmCopyPicture = 1141 };

    explicit TFormChildAxs(TViewHost *host = nullptr, QWidget *parent = nullptr);
    ~TFormChildAxs() override;

    // ---- called by the main window, the transformations window and the levels ----
    // Shows the level with its own stored request; attaches to it unless the load failed with
    // an error. Answers the load's result.
    bool SetDBLevel(TDBLevel *level);
    // Shows the derived signal that the request names; false (nothing changed) when the level
    // offers none, false after an error (the window then closes itself).
    bool LoadPreobr(const TPreobrParams &request);
    void GetPreobrParams(TPreobrParams &request) const { request = Request; }
    bool LevelNotify(TDBLevel *level, int event, void *sender) override;
    void UpdateView();
    void Reactivate() { FormActivate(); }
    void GetTimeInterval(double &t0, double &t1);
    void GetSampleStep(double &dx);
    double DisplayValue(int i);

    // Activation and deactivation as the main window sees them.
    void FormActivate();
    void FormDeactivate();

    // ---- state after a load ----
    void CheckViewState();
    void ResetYRange();
    void LoadBearingMarkers();
    void UpdateStatusLine();
    void UpdateCaption();
    void ReloadData();

    // ---- drawing ----
    void CalcPlotRect();
    void InvalidateView();
    void CalcScreenColumns();
    void UpdateMarkers();
    int ColumnOfSample(int sample) const;
    int ColumnRepOfSample(int sample) const;
    int XToScreen(double x) const { return Scale.XToScreen(x); }
    int YToScreen(double y) const { return Scale.YToScreen(y); }
    double ScreenToX(int pixel) const { return Scale.ScreenToX(pixel); }
    int ScreenToSample(int pixel);
    double DisplayY(double y) const;
    double ToDecibel(double v) const { return Scale.ToDecibel(v); }
    double BandRss();
    bool IsDecibelUnits() const;
    // Draws the whole window into the off-screen image (the paint handler copies it).
    void FormPaintInCanvas();
    // The picture of the last paint (the window's client area).
    const QImage &Picture() const { return picture_; }
    // Renders the window's picture now, whatever the pending state, and answers it.
    QImage RenderPicture();
    // Draws the view into the graph area of a printed page. page: the printable rectangle in
    // the painter's units; sizeValue: the graph report form's size value (titles shown from 1.5
    // and 4). The view's window rectangle in the child area, relative to MdiAreaWidth and
    // MdiAreaHeight, decides where on the page it goes.
    void PrintGraph(QPainter &painter, const QRectF &page, double sizeValue) override;
    TDBLevel *PrintedLevel() const override { return DataLevel; }

    // ---- commands ----
    // Cursor kinds.
    enum TCursorKind { ckSecond = 0, ckMain = 1 };
    void SetCursor(TCursorKind kind, int sample);
    void SetCursorColumn(TCursorKind kind, int column);
    void SetCursorAtX(TCursorKind kind, double x);
    void SetViewX(double xMin, double xMax);
    void SetShowGarm(bool on);
    void SetLogX(bool on);
    void SetLogY(bool on);
    void SetShowPower(bool on);
    void SetFillPower(bool on);
    void SetShowFaza(bool on);
    void SetShowAlone(bool on);
    void SetShowAvg(bool on);
    void SetShowMinMax(bool on);
    void CursorRight();
    void CursorLeft();
    void CursorHome();
    void CursorEnd();
    void CursorPageLeft();
    void CursorPageRight();
    void CursorToMax();
    void ZoomInX();
    void ZoomOutX();
    void ZoomInY();
    void ZoomOutY();
    // Places both cursors again at their samples (the second only when it is on).
    void ReplaceCursors();
    // The polar plot of the samples between the two cursors.
    void ShowPolar();
    // The clipboard text of the samples: all, or from the main cursor to the second cursor
    // (to the last sample when the second cursor is off). Lines "x<TAB>y[<TAB>phase]" CR LF.
    QString ValuesText(bool all);
    void CopyValues(bool all);
    void CopyPicture();
    // The window's system menu commands (copy all samples, samples between cursors, picture).
    void SystemCommand(int command);
    // Sound output of a time signal over the visible samples.
    void PlaySound(int speedStep, bool loop, int volumeStep);
    void StopSound();
    // Fills the player's buffer with 16-bit mono samples at 8000 Hz; answers the bytes filled,
    // 0 when playback has ended.
    qint64 FillSoundBuffer(char *buffer, qint64 size);
    bool SoundPlaying() const;
    // Shows this view's markers in the harmonics window when it is open (active) or empties it.
    void UpdateHarmonicsWindow(bool active);
    // Pans the visible range by dx, stopping at the ends of the data with the width kept.
    void ShiftViewX(double dx);
    // Places the window in the tile grid when it shows a point and direction of the machine
    // unit inside the grid; minimises it otherwise.
    void PlaceInGrid(TDBLevel *agregat, bool pointsHorizontal, int pointCount, int dirCount, int cellWidth, int cellHeight);
    // Common y ranges and display of views of one kind.
    void CollectYRange(TYRangeSync &sync);
    void ApplyYRange(const TYRangeSync &sync);
    void CopyViewFrom(TFormChildAxs *master);
    // Cursor linking between views.
    void StartCursorLink(TCursorLink &link);
    void JoinCursorLink(const TCursorLink &link);
    void RedrawCursor();
    void NotifyCursorMove();
    void FollowCursor(const TCursorMove &move);
    // Runs a main-window command code on this view (button tags); down: the button's new state.
    // Answers false for a code this view does not carry out.
    bool RunCommand(int code, bool down);

    // ---- fields ----
    TDBLevel *Level = nullptr;
    TDBLevel *DataLevel = nullptr;
    TSignalHeader Header;
    TPreobrParams Request;
    TViewScale Scale;  // plot rectangle, visible ranges, LogX, LogY
    std::int32_t FirstVisible = 0, LastVisible = 0;
    std::int32_t PrevType = 0, PrevUnits = 0, PrevPointCount = 0;
    bool ShowGarm = false;
    std::array<TChildMarker, kMarkerCount> Markers;
    bool SecondCursorOn = false;
    bool ShowPower = false, FillPower = false, ShowFaza = false;
    bool Alone = true, Avg = false, MinMax = false;
    bool Decimated = false;
    TScreenColumns Columns;
    std::uint8_t LinkMode = 0;
    double LinkOffset = 0;
    bool Following = false;
    bool MiddleDrag = false;
    std::int32_t MiddleX = 0;
    double AmplFactor = 1.0;
    bool RepaintPending = true;
    std::int32_t SoundPosition = 0;
    std::unique_ptr<class TSoundPlayer> Sound;

    TViewHost &Host() const { return *host_; }
    // The marker table as a new view starts with it.
    static std::array<TChildMarker, kMarkerCount> InitialMarkers();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormClose();
    // A failed load: forget the signal and the level, tell the user, close the window.
    void LoadFailed();
    void MouseSetCursor(TCursorKind kind, int x, int y);
    // Releases the data lock; failures are swallowed.
    void ReleaseDataLevel();
    void CloseLater();

    // Drawing parts (ChildPaint.cpp).
    void PaintAll(QPainter &p);
    void DrawCurves(QPainter &p);
    void DrawGarm(QPainter &p);
    void DrawMarker(QPainter &p, int i);
    void DrawPhaseDial(QPainter &p);
    void DrawXAxis(QPainter &p, bool labels);
    void DrawYAxis(QPainter &p, bool labels);
    void DrawReadouts(QPainter &p);
    QString BandText();
    QFont ViewFont() const;

    TViewHost *host_ = nullptr;
    QImage picture_;
    bool closing_ = false;
    bool destroying_ = false;
};
