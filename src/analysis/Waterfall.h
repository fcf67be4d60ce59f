#pragma once
// The waterfall of spectra: one amplitude spectrum per cascade line, drawn one behind the
// other in an oblique projection, with a cursor, harmonic markers, zoom and navigation.
#include <QDialog>
#include <QImage>
#include <array>
#include <vector>

class QListWidget;
class QMenu;
class QToolButton;
class QAction;
class TDBLevel;
class TWaterfallArea;

class TFormWaterfall : public QDialog {
    Q_OBJECT
public:
    struct TMarker {
        std::int32_t Index = 0;
        double X = -1;
        double Y = 0;
    };

    explicit TFormWaterfall(QWidget *owner = nullptr);
    ~TFormWaterfall() override;

    // Takes the cascade list (owned by the data window), reads the geometry and computes the
    // spectra in velocity; true when at least one spectrum was computed.
    bool Setup(QListWidget *list);
    bool SetUnits(int units);
    bool Compute();
    // Writes the geometry back to MAIN.INI [Waterfall].
    void SaveGeometry();

    // Navigation and zoom (the tool buttons and keys).
    void CursorTo(int index);
    void CursorUpdate();
    void ZoomX(bool in);
    void ZoomY(bool in);
    void NextSpectrum(int step);
    void SetShowHarmonics(bool on);
    // A left click at a point of the drawing area.
    void ClickAt(int x, int y);
    void ShowAxesDialog();
    void CopyToClipboard();

    // The picture's geometry in a drawing area of that size: the stored geometry gives the
    // proportions of frame and depth axis, scaled to fill the area inside margins that the
    // labels need.
    struct TGeometry {
        int BaseX = 0, BaseY = 0, LenX = 0, LenY = 0, CosX = 0, CosY = 0;
    };
    TGeometry Fit(const QSize &size) const;
    // A text the picture shows, with the rectangle it covers.
    struct TLabel {
        QRect Rect;
        QString Text;
    };
    // The whole picture of the drawing area (painting draws exactly this); the texts drawn go to
    // `labels` when given. No text is drawn over another one.
    QImage RenderPicture(const QSize &size, std::vector<TLabel> *labels = nullptr) const;
    QWidget *DrawingArea() const;
    int ToolPanelHeight() const;
    // Number of points of the current spectrum (0 without one).
    int CurrentPointCount() const;
    // The spectrum of a cascade line; none when it has none.
    TDBLevel *LevelAt(int row) const;
    // The colour a cascade line is drawn in.
    QRgb ColorOf(int row) const;

    QListWidget *List = nullptr;
    std::int32_t Units = -1;
    double XMin = 0, XMax = 0, YMax = 0, YMin = 0, XLimit = 0, YLimit = 0;
    std::array<TMarker, 8> Markers{};  // 1..7
    bool ShowHarmonics = false;
    double AmplFactor = 1;
    std::int32_t BaseX = 39, BaseY = 168, LenX = 430, LenY = 149, CosX = 250, CosY = 218;
    double DepthStep = 0.1;
    std::int32_t Count = 0;
    std::int32_t Current = 0;
    // Spectra that could not be computed in the last Compute.
    int Failures = 0;

    QToolButton *RxSpeedButtonExit = nullptr, *RxSpeedButtonBack = nullptr, *SpeedButtonHome = nullptr, *SpeedButtonPgDown = nullptr;
    QToolButton *SpeedButtonLeft = nullptr, *SpeedButtonRight = nullptr, *SpeedButtonPgUp = nullptr, *SpeedButtonEnd = nullptr;
    QToolButton *SpeedButtonScaleXMore = nullptr, *SpeedButtonScaleXLess = nullptr, *SpeedButtonScaleYMore = nullptr, *SpeedButtonScaleYLess = nullptr;
    QToolButton *SpeedButtonGarmOn = nullptr, *RxSpeedButtonNext = nullptr, *RxSpeedButtonPrev = nullptr, *RxSpeedButtonEdIzm = nullptr;
    QToolButton *RxSpeedButtonAxs = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *Export1 = nullptr, *Export2 = nullptr;

    // Closing keeps the window's placement for the next waterfall.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void ReleaseLevels();
    void DrawSpectrum(QImage &picture, QImage &sheet, const TGeometry &g, int row, QRgb color) const;
    void DrawMarkers(QImage &picture, const TGeometry &g) const;
    void UpdateButtons();

    TWaterfallArea *area_ = nullptr;
    QWidget *toolPanel_ = nullptr;
    mutable int widestRowLabel_ = -1;  // of the spectra's labels, -1 until measured
};

// The axes dialog: a small model of the picture on which the user turns the depth axis.
class TFormSelectAxes : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectAxes(QWidget *owner = nullptr);
    // Lays out the model from the depth axis and repaints.
    void Layout();
    void Step(int button);  // 1..4: the arrow buttons

    std::int32_t BaseX = 0, BaseY = 0, LenX = 0, LenY = 0, CosX = -60, CosY = 90;
    QToolButton *BitBtn1 = nullptr, *BitBtn2 = nullptr, *BitBtn3 = nullptr, *BitBtn4 = nullptr;
    class QPushButton *BitBtn5 = nullptr, *BitBtn6 = nullptr, *BitBtn7 = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override;
};
