/*
 * Runs the wavelet window: it takes a signal, lets two markers choose a range, computes the
 * transform and draws it with its layers, cursor and sections. A modulus or phase picture passes
 * through three images: the bare cells, the same with the layers, and the shown one with the
 * cursor cross, so a later stage can be redrawn without the earlier ones. Events are handled while
 * a computation runs, so computing_ holds back commands that would replace the signal or the
 * transform, and WavletStop ends the run. Samples, lines and the shown range count from 1.
 */
#include "Wavelet/ui/WavletForm.h"

#include "Wavelet/ui/WavletDialogs.h"
#include "Wavelet/ui/WavletGraph.h"
#include "Wavelet/ui/WavletIcons.h"
#include "Wavelet/ui/WavletPrint.h"
#include "reports/GraphPrint.h"
#include "reports/PageReport.h"
#include "reports/PlacedPrint.h"
#include "Wavelet/WavletOverlays.h"

#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/CommandIcons.h"
#include "widgets/Help.h"
#include "widgets/HelpComp.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QColor kSilver(0xC0, 0xC0, 0xC0);

// The hint of a string-table text: the part before "|".
QString Hint(int text) { return LoadResText(text).section(QLatin1Char('|'), 0, 0); }

// The texts are placed by the metrics of this font, so the painter has to be given it before
// QFontMetrics is taken from p.font().
QFont TextFont()
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(8);
    return f;
}

// A number with d decimals, as the axes write it.
QString AxisText(long double v, int decimals)
{
    // A value that rounds to zero is written without a sign.
    if (std::fabs(v) < 0.5L * std::pow(10.0L, -decimals))
        v = 0;
    return QString::number(double(v), 'f', decimals);
}

// A value of the frequency axis, right-aligned left of the tick at y and centred on it.
void DrawAxisLabel(QPainter &p, const QFontMetrics &fm, int y, const QString &text)
{
    // drawText wants the baseline, so half the height is taken off and the ascent added: a font 12
    // high with ascent 10 puts the text of a tick at 100 on baseline 104.
    p.drawText(65 - fm.horizontalAdvance(text), y - fm.height() / 2 + fm.ascent(), text);
}

void Message(int text, TMsgDlgType kind) { ShowMsgDlg(LoadResText(text), kind, mbOK); }

// The object name is also the key of the icon. Without an icon the button carries the short
// fallback text, so it stays usable.
QToolButton *MakeButton(QWidget *parent, const QString &name, int hint, const QString &fallback)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(Hint(hint));
    const QIcon icon = WavletCommandIcon(name);
    if (icon.isNull()) {
        b->setText(fallback);
    } else {
        b->setIcon(icon);
        b->setIconSize(QSize(22, 22));
    }
    b->setAutoRaise(true);
    b->setFixedSize(36, 30);
    return b;
}

// The section windows stay on top of every window: while a modal dialog of the window is open
// they step aside, and those that were shown come back when it closes.
class TSectionsAside {
public:
    // Windows that are hidden already are not recorded, so the destructor does not open a section
    // the user had closed. The object must be created before the dialog runs and live until it has
    // ended.
    TSectionsAside(std::initializer_list<QWidget *> sections)
    {
        for (QWidget *w : sections)
            if (w && w->isVisible()) {
                hidden_.push_back(w);
                w->hide();
            }
    }
    ~TSectionsAside()
    {
        for (QWidget *w : hidden_)
            w->show();
    }
    // A copy would bring the same windows back a second time, at the end of its own life.
    TSectionsAside(const TSectionsAside &) = delete;
    TSectionsAside &operator=(const TSectionsAside &) = delete;

private:
    // The pointers turn null when a window is destroyed in the meantime, and the destructor then
    // passes it by.
    std::vector<QPointer<QWidget>> hidden_;
};

// Paints a kept image into its panel.
void PaintImage(TPaintPanel *panel, const QImage &image)
{
    // The panel keeps a reference to the image, not a copy. Assigning a new picture to the member
    // and calling update() is enough to show it, and the member must live as long as the panel
    // paints.
    panel->OnPaint = [&image](TPaintPanel *, QPainter &p) {
        if (!image.isNull())
            p.drawImage(0, 0, image);
    };
}

}  // namespace

// ---- progress window ----

TStatusRaschetDlg::TStatusRaschetDlg(QWidget *owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // The stop request is shared with the running transform. Building this window clears a request
    // left from an earlier run, so it has to exist before the computation starts.
    WavletStop = false;
    setWindowTitle(LoadResText(4401));
    auto *v = new QVBoxLayout(this);
    auto *line1 = new QHBoxLayout;
    line1->addWidget(new QLabel(LoadResText(4402), this));
    TimeRasch = new QLabel(QStringLiteral("00:00:00"), this);
    line1->addWidget(TimeRasch);
    auto *line2 = new QHBoxLayout;
    line2->addWidget(new QLabel(LoadResText(4403), this));
    TimeEnd = new QLabel(QStringLiteral("00:00:00"), this);
    line2->addWidget(TimeEnd);
    v->addLayout(line1);
    v->addLayout(line2);
    Gauge = new QProgressBar(this);
    Gauge->setValue(0);
    Gauge->setTextVisible(false);
    v->addWidget(Gauge);
    BtnCancel = new QPushButton(LoadResText(91), this);
    v->addWidget(BtnCancel, 0, Qt::AlignHCenter);
    connect(BtnCancel, &QPushButton::clicked, this, [this] {
        // Cancelling only asks for the stop. The window stays until RunWavlet returns and destroys
        // it, and the disabled button shows that the request was taken.
        WavletStop = true;
        BtnCancel->setEnabled(false);
    });
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

void TStatusRaschetDlg::ShowOnTop()
{
    show();
    raise();
    // Paints at once. The caller goes straight on to the computation, and an ordinary update would
    // wait until events are handled again.
    repaint();
}

void TStatusRaschetDlg::SetGauge(int minimum, int maximum, int position)
{
    // The range comes first, because a progress bar ignores a value that lies outside its current
    // range.
    Gauge->setRange(minimum, maximum);
    Gauge->setValue(position);
}

void TStatusRaschetDlg::SetElapsed(const QString &text) { TimeRasch->setText(text); }
void TStatusRaschetDlg::SetPredicted(const QString &text) { TimeEnd->setText(text); }
// Handles waiting events, among them the click on Cancel and an attempt to close the main window.
// User commands can therefore arrive in the middle of a computation, which is why they test
// computing_.
void TStatusRaschetDlg::ProcessEvents() { QCoreApplication::processEvents(); }

void TStatusRaschetDlg::reject()
{
    // Escape counts as a press of Cancel instead of hiding the window while the work goes on.
    // After the first request the button is disabled and nothing more happens.
    if (BtnCancel->isEnabled())
        BtnCancel->click();
}

// ---- the window ----

TWavletMainForm::TWavletMainForm(QWidget *owner) : QDialog(owner)
{
    units_ = LoadResText(4803);
    // A failed reading is reported and the window opens all the same, with what settings_ holds
    // then.
    if (!ReadWavletSettings(WavletIniPath(), settings_))
        Message(4540, mtError);
    BuildWidgets();
    SetTimeUnit(1);
    // Equal markers mean that no range is chosen; BtnRaschClick then computes the range already
    // shown.
    redX_ = greenX_ = 71;
    UpdateButtons();
    WavletStop = false;
}

TWavletMainForm::~TWavletMainForm() = default;

void TWavletMainForm::BuildWidgets()
{
    setWindowTitle(LoadResText(4501));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setMinimumSize(600, 420);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    BuildMenu(top);
    top->addWidget(BuildToolBar());
    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    body->addLayout(BuildPlots(), 1);
    body->addWidget(BuildLayerColumn());
    top->addLayout(body, 1);
    // The last two steps use what the earlier ones made: the sections attach to the image panels,
    // and the commands connect the buttons and menu items. They cannot move further up.
    BuildSections();
    WireCommands();
}

// The menu bar: file, options and help.
void TWavletMainForm::BuildMenu(QVBoxLayout *top)
{
    auto *menu = new QMenuBar(this);
    top->setMenuBar(menu);
    QMenu *file = menu->addMenu(LoadResText(4510));
    ItemFileOpen = file->addAction(LoadResText(4511));
    ItemFileOpen->setShortcut(Qt::Key_F2);
    ItemFileOpen->setStatusTip(QString::fromUtf8("Открыть файл с замером"));
    file->addSeparator();
    ItemWavletLoad = file->addAction(LoadResText(4512));
    ItemWavletLoad->setShortcut(Qt::Key_F3);
    ItemWavletSave = file->addAction(LoadResText(4513));
    ItemWavletSave->setShortcut(Qt::Key_F4);
    file->addSeparator();
    ItemFilePrint = file->addAction(LoadResText(4514));
    ItemFilePrint->setShortcut(Qt::Key_F5);
    ItemFilePrintSetup = file->addAction(LoadResText(4515));
    file->addSeparator();
    ItemFileExit = file->addAction(LoadResText(4516));
    ItemFileExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    ItemFileExit->setStatusTip(LoadResText(4517));
    QMenu *options = menu->addMenu(LoadResText(4518));
    ItemParam = options->addAction(LoadResText(4519));
    ItemParam->setShortcut(Qt::Key_F6);
    options->addSeparator();
    ItemRasch = options->addAction(LoadResText(4520));
    ItemRasch->setShortcut(Qt::Key_F10);
    QMenu *help = menu->addMenu(LoadResText(4521));
    ItemAboutHelp = help->addAction(LoadResText(4565));
    ItemHelpSearch = help->addAction(LoadResText(4523));
    help->addSeparator();
    ItemAbout = help->addAction(LoadResText(4522));
}

// The tool bar along the top: help, search, measurement, result files, print, exit.
QWidget *TWavletMainForm::BuildToolBar()
{
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(2, 2, 2, 2);
    barLayout->setSpacing(1);
    BtnHelp = MakeButton(bar, QStringLiteral("BtnHelp"), 4502, QStringLiteral("?"));
    BtnSearch = MakeButton(bar, QStringLiteral("BtnSearch"), 4503, QStringLiteral("?.."));
    BtnNew = MakeButton(bar, QStringLiteral("BtnNew"), 4504, QString::fromUtf8("Зам"));
    BtnLoad = MakeButton(bar, QStringLiteral("BtnLoad"), 4505, QString::fromUtf8("Откр"));
    BtnSave = MakeButton(bar, QStringLiteral("BtnSave"), 4506, QString::fromUtf8("Сохр"));
    BtnPrint = MakeButton(bar, QStringLiteral("BtnPrint"), 4507, QString::fromUtf8("Печ"));
    BtnPrintSetup = MakeButton(bar, QStringLiteral("BtnPrintSetup"), 4508, QString::fromUtf8("Пр.."));
    BtnExit = MakeButton(bar, QStringLiteral("BtnExit"), 4509, QString::fromUtf8("Вых"));
    for (QToolButton *b : {BtnHelp, BtnSearch, BtnNew, BtnLoad, BtnSave, BtnPrint, BtnPrintSetup, BtnExit})
        barLayout->addWidget(b);
    barLayout->addStretch();
    return bar;
}

// The signal plot above, the modulus and phase images below it, the cursor's read-out last.
QVBoxLayout *TWavletMainForm::BuildPlots()
{
    auto *center = new QVBoxLayout;
    center->setSpacing(0);
    PanelGraf = new QWidget(this);
    PanelGraf->setFixedHeight(136);
    auto *grafLayout = new QVBoxLayout(PanelGraf);
    grafLayout->setContentsMargins(0, 0, 0, 0);
    Graf = new TPaintPanel(PanelGraf);
    grafLayout->addWidget(Graf);
    PaintImage(Graf, graf_);
    // The window handles resizing and mouse clicks of the plot itself, in eventFilter.
    Graf->installEventFilter(this);
    center->addWidget(PanelGraf);
    PanelWav = new QWidget(this);
    PanelWav->setMinimumHeight(120);
    // The two images are in no layout. SetLayout places them by hand whenever PanelWav changes its
    // size, which the event filter on that panel reports.
    WavY = new TPaintPanel(PanelWav);
    WavF = new TPaintPanel(PanelWav);
    PaintImage(WavY, wavY_);
    PaintImage(WavF, wavF_);
    PanelWav->installEventFilter(this);
    center->addWidget(PanelWav, 1);
    LabelTime = new QLabel(this);
    LabelTime->setMinimumHeight(18);
    center->addWidget(LabelTime);
    return center;
}

// The column of commands at the right: zoom, settings, computation, the layers and the sections.
QWidget *TWavletMainForm::BuildLayerColumn()
{
    auto *panel1 = new QWidget(this);
    panel1->setFixedWidth(42);
    auto *column = new QVBoxLayout(panel1);
    column->setContentsMargins(3, 2, 3, 2);
    column->setSpacing(2);
    BtnZoomIn = MakeButton(panel1, QStringLiteral("BtnZoomIn"), 4528, QStringLiteral("<>"));
    BtnZoomOut = MakeButton(panel1, QStringLiteral("BtnZoomOut"), 4529, QStringLiteral("><"));
    BtnParam = MakeButton(panel1, QStringLiteral("BtnParam"), 4530, QString::fromUtf8("Пар"));
    BtnRasch = MakeButton(panel1, QStringLiteral("BtnRasch"), 4531, QString::fromUtf8("Расч"));
    BtnWavelet = MakeButton(panel1, QStringLiteral("BtnWavelet"), 4532, QString::fromUtf8("Вейв"));
    BtnIsoLine = MakeButton(panel1, QStringLiteral("BtnIsoLine"), 4533, QString::fromUtf8("Изол"));
    BtnSkelet = MakeButton(panel1, QStringLiteral("BtnSkelet"), 4534, QString::fromUtf8("Скел"));
    BtnHrebet = MakeButton(panel1, QStringLiteral("BtnHrebet"), 4535, QString::fromUtf8("Хреб"));
    BtnSpectrTime = MakeButton(panel1, QStringLiteral("BtnSpectrTime"), 4536, QStringLiteral("t"));
    BtnSpectrChast = MakeButton(panel1, QStringLiteral("BtnSpectrChast"), 4537, QStringLiteral("f"));
    BtnSpectrHide = MakeButton(panel1, QStringLiteral("BtnSpectrHide"), 4538, QStringLiteral("x"));
    for (QToolButton *b : {BtnZoomIn, BtnZoomOut, BtnParam, BtnRasch, BtnWavelet, BtnIsoLine, BtnSkelet, BtnHrebet, BtnSpectrTime,
                           BtnSpectrChast, BtnSpectrHide})
        column->addWidget(b);
    column->addStretch();
    // The layers are independent switches and can be combined. By the time clicked arrives the
    // button has already changed, so ToggleLayer sees the new state.
    for (QToolButton *b : {BtnWavelet, BtnIsoLine, BtnSkelet, BtnHrebet}) {
        b->setCheckable(true);
        connect(b, &QToolButton::clicked, this, [this, b] { ToggleLayer(b); });
    }
    BtnWavelet->setChecked(true);
    connect(BtnSpectrTime, &QToolButton::clicked, this, &TWavletMainForm::BtnSpectrTimeClick);
    connect(BtnSpectrChast, &QToolButton::clicked, this, &TWavletMainForm::BtnSpectrChastClick);
    connect(BtnSpectrHide, &QToolButton::clicked, this, &TWavletMainForm::BtnSpectrHideClick);
    return panel1;
}

// The mouse on the images and the two section windows, whose cursors move the window's.
void TWavletMainForm::BuildSections()
{
    WavY->installEventFilter(this);
    WavF->installEventFilter(this);
    // Without tracking, move events come only while a mouse button is held, so dragging moves the
    // cursor and mere hovering does not.
    WavY->setMouseTracking(false);
    spectrChast_ = new TSectionDlg(this, 4701);
    spectrTime_ = new TSectionDlg(this, 4711);
    spectrChast_->Image->OnCursorCX = [this](int cx) {
        // The middle of sample cx in pixels, the inverse of CursorSample: at 4 pixels per sample,
        // sample 10 gives 9.5 x 4 + 70 = 108, and 38 / 4 + 0.5 leads back to 10.
        cursorX_ = RoundEven((cx - 0.5L) * sampleScale_) + 70;
        UpdateCursor();
    };
    spectrTime_->Image->OnCursorCX = [this](int cx) {
        if (wavlet_)
            cursorY_ = RoundEven((wavlet_->Head.LineCount - cx + 1 - 0.5L) * lineScale_) + 15;
        UpdateCursor();
    };
}

// The commands of the buttons, the menu items and their keys.
void TWavletMainForm::WireCommands()
{
    connect(BtnRasch, &QToolButton::clicked, this, &TWavletMainForm::BtnRaschClick);
    connect(ItemRasch, &QAction::triggered, this, [this] {
        if (!computing_)
            BtnRaschClick();
    });
    connect(BtnZoomIn, &QToolButton::clicked, this, &TWavletMainForm::BtnZoomInClick);
    connect(BtnZoomOut, &QToolButton::clicked, this, &TWavletMainForm::BtnZoomOutClick);
    connect(BtnExit, &QToolButton::clicked, this, &QDialog::close);
    connect(ItemFileExit, &QAction::triggered, this, &QDialog::close);
    connect(BtnHelp, &QToolButton::clicked, this, [] { ShowHelpContext(HelpContext); });
    connect(ItemAboutHelp, &QAction::triggered, this, [] { ShowHelpContext(602); });
    // Loading another measurement is not offered in a window opened from the archive.
    BtnNew->setEnabled(false);
    connect(BtnSearch, &QToolButton::clicked, this, [] { ShowHelpSearch(); });
    connect(ItemHelpSearch, &QAction::triggered, this, [] { ShowHelpSearch(); });
    connect(BtnPrintSetup, &QToolButton::clicked, this, &TWavletMainForm::BtnPrintSetupClick);
    connect(ItemFilePrintSetup, &QAction::triggered, this, &TWavletMainForm::BtnPrintSetupClick);
    connect(ItemAbout, &QAction::triggered, this, [this] {
        // The guard stands before the dialog, so it is destroyed after it and the sections come
        // back once the dialog is gone.
        const TSectionsAside aside{spectrTime_, spectrChast_};
        TAboutBox about(this);
        ExecModal(about);
    });
    // Ctrl+D: the settings table.
    auto *debug = new QAction(this);
    // This action stands in no menu. Adding it to the window below is what makes its key work.
    debug->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(debug, &QAction::triggered, this, [this] {
        const TSectionsAside aside{spectrTime_, spectrChast_};
        TDebugDlg table(this);
        ExecModal(table);
    });
    addAction(debug);
    connect(BtnPrint, &QToolButton::clicked, this, &TWavletMainForm::BtnPrintClick);
    connect(ItemFilePrint, &QAction::triggered, this, &TWavletMainForm::BtnPrintClick);
    connect(BtnParam, &QToolButton::clicked, this, &TWavletMainForm::BtnParamClick);
    connect(ItemParam, &QAction::triggered, this, &TWavletMainForm::BtnParamClick);
    connect(BtnSave, &QToolButton::clicked, this, &TWavletMainForm::BtnSaveClick);
    connect(ItemWavletSave, &QAction::triggered, this, &TWavletMainForm::BtnSaveClick);
    connect(BtnLoad, &QToolButton::clicked, this, &TWavletMainForm::BtnLoadClick);
    connect(ItemWavletLoad, &QAction::triggered, this, &TWavletMainForm::BtnLoadClick);
    // The menu actions are added to the window as well, so their keys belong to the window and not
    // just to the menu bar.
    for (QAction *a : {ItemFileOpen, ItemWavletLoad, ItemWavletSave, ItemFilePrint, ItemFilePrintSetup, ItemFileExit, ItemParam, ItemRasch,
                       ItemAboutHelp, ItemHelpSearch, ItemAbout})
        addAction(a);
}

void TWavletMainForm::TakeInput(const TWavletInput &input)
{
    // The count is held between 0 and the largest input the tool takes; what lies beyond the limit
    // is cut off.
    const int n = std::clamp(input.Count, 0, kWavletMaxInput);
    dir_ = input.Dir;
    signal_ = {};
    signal_.Samples.assign(std::size_t(n), 0.0L);
    signal_.Step = input.Step;
    sourceName_ = input.FileName;
    units_ = input.Units;
    signal_.MaxAbs = 0;
    // The samples were filled with zeros above, so a list shorter than the count leaves a flat
    // end: a count of 5 with 3 values gives two zeros. MaxAbs is gathered in the same pass and
    // sets the vertical scale.
    for (int i = 0; i < n && i < int(input.Samples.size()); ++i) {
        signal_.Samples[std::size_t(i)] = input.Samples[std::size_t(i)];
        signal_.MaxAbs = std::max(signal_.MaxAbs, std::fabs(input.Samples[std::size_t(i)]));
    }
    // The shown range includes both ends and counts from 1. An empty signal gets 0 to 0.
    signal_.FirstShown = n > 0 ? 1 : 0;
    signal_.LastShown = n;
    // Has to come before DrawSignal, which divides the times by timeFactor_ and writes the unit's
    // name.
    SetTimeUnit(signal_.Step);
    UpdateButtons();
    DrawSignal();
    BtnNew->setEnabled(false);
}

void TWavletMainForm::SetTimeUnit(long double step)
{
    const TWavletTimeUnit u = WavletTimeUnit(step);
    // Times are divided by this factor for display: a step of 0.002 s selects milliseconds, and
    // the fifth sample reads 5 x 0.002 / 0.001 = 10.
    timeFactor_ = u.Factor;
    timeUnit_ = LoadResText(u.Text);
}

void TWavletMainForm::CalcScales()
{
    // Without a usable transform the earlier scales stay in place. The test also keeps the
    // divisions below from a zero count.
    if (!wavlet_ || wavlet_->Head.Count < 1 || wavlet_->Head.LineCount < 1)
        return;
    // The margins are 70 pixels left and right, 15 above and 20 below. A panel of 1140 by 435 with
    // 500 samples and 100 lines gives 2 pixels per sample and 4 per line.
    sampleScale_ = (long double)(WavY->width() - 140) / wavlet_->Head.Count;
    lineScale_ = (long double)(WavY->height() - 35) / wavlet_->Head.LineCount;
    // The frequency range in cycles per sample, shared out over the lines: periods 2 to 100 on 49
    // lines give (0.5 - 0.01) / 49 = 0.01.
    periodStep_ = (1.0L / wavlet_->Head.MinPeriod - 1.0L / wavlet_->Head.MaxPeriod) / wavlet_->Head.LineCount;
}

void TWavletMainForm::UpdateButtons()
{
    // The markers and the zoom-in command work on the whole signal, so the shown range must reach
    // from the first to the last sample.
    const bool whole = signal_.Count() > 0 && signal_.FirstShown == 1 && signal_.LastShown == signal_.Count();
    const TWavletCommands c = WavletCommands(!sourceName_.isEmpty(), whole, wavlet_ != nullptr, computing_);
    BtnSave->setEnabled(c.Save);
    BtnPrint->setEnabled(c.Print);
    BtnZoomIn->setEnabled(c.ZoomIn);
    BtnZoomOut->setEnabled(c.ZoomOut);
    BtnRasch->setEnabled(c.Compute);
    BtnLoad->setEnabled(c.Load);
    BtnParam->setEnabled(c.Params);
    for (QToolButton *b : {BtnWavelet, BtnIsoLine, BtnSkelet, BtnHrebet})
        b->setEnabled(c.Layers);
    for (QToolButton *b : {BtnSpectrTime, BtnSpectrChast, BtnSpectrHide})
        b->setEnabled(c.Sections);
    LabelTime->setVisible(c.ReadOut);
    // At least one layer stays switched on, or the image area would show bare axes; the modulus
    // image is the one to fall back on.
    if (!AnyLayerDown())
        BtnWavelet->setChecked(true);
    // The menu items follow the running computation alone. Whether there is a signal or a
    // transform is tested by the commands they call.
    for (QAction *a : {ItemWavletLoad, ItemWavletSave, ItemParam, ItemRasch})
        a->setEnabled(!computing_);
}

bool TWavletMainForm::AnyLayerDown() const
{
    return BtnWavelet->isChecked() || BtnIsoLine->isChecked() || BtnSkelet->isChecked() || BtnHrebet->isChecked();
}

void TWavletMainForm::ToggleLayer(QToolButton *button)
{
    // The button is already up here. If it was the last one down it is pressed again, so a click
    // cannot switch off the final layer.
    if (!button->isChecked() && !AnyLayerDown())
        button->setChecked(true);
    DrawLayers();
}

void TWavletMainForm::SetLayout(bool showPhase)
{
    // The panel can be very small while the window is being laid out, so the sizes below are held
    // at 1 or more.
    const int cw = PanelWav->width(), ch = PanelWav->height();
    if (!showPhase) {
        WavY->setGeometry(2, 2, std::max(1, cw - 4), std::max(1, ch - 4));
        WavF->setGeometry(2, WavY->y() + WavY->height() + 4, std::max(1, cw - 4), std::max(1, ch / 2 - 4));
        // The disabled state is also a mark for UpdateCursor, which leaves out the cross and the
        // scale mark of a phase image that is not shown.
        WavF->setEnabled(false);
        WavF->setVisible(false);
    } else {
        // Both images get the same height, so one lineScale_ and one cursor position serve the
        // two. A panel 404 high gives images of 198 pixels at y 2 and y 200.
        WavY->setGeometry(2, 2, std::max(1, cw - 4), std::max(1, ch / 2 - 4));
        WavF->setGeometry(2, WavY->height() + 2, std::max(1, cw - 4), std::max(1, ch / 2 - 4));
        WavF->setEnabled(true);
        WavF->setVisible(true);
    }
    // A new size makes the old pixel position meaningless, so the cursor goes back to the left and
    // bottom ends of the plot, the first sample and the lowest frequency.
    cursorX_ = 71;
    cursorY_ = WavY->height() - 21;
    CalcScales();
    // Draws the cells without the layers. The callers run DrawLayers afterwards to put those back.
    DrawWavlet();
    UpdateCursor();
}

// ---- computing ----

void TWavletMainForm::BtnRaschClick()
{
    if (computing_)
        return;
    if (signal_.Samples.empty()) {
        Message(4544, mtError);
        return;
    }
    if (redX_ != greenX_) {
        // Markers that stand apart mean a chosen range that is not yet applied, so the zoom is
        // done first and the transform covers just that range.
        BtnZoomInClick();
        // A successful zoom puts both markers on one place. If they still differ, the zoom was
        // refused and has shown its own message.
        if (redX_ != greenX_)
            return;  // the range was refused
    }
    // Both ends belong to the range: samples 11 to 20 are 10 samples.
    const int n = signal_.LastShown - signal_.FirstShown + 1;
    const int r = RunWavlet(n);
    // The sections get new axes and data after a full success; other results have no finished
    // modulus to show.
    if (r == 0)
        SetSectionData();
    // The result chooses the message: -2 for refused parameters, -5 for a transform with failed
    // lines, whose number is named, and the general text for the rest. A result of -7 passes
    // without one.
    if (r == -2)
        Message(4548, mtError);
    else if (r == -5 && wavlet_)
        ShowMsgDlg(LoadResText(4571).arg(wavlet_->FailedLines).arg(wavlet_->Head.LineCount), mtWarning, mbOK);
    else if (r != 0 && r != -7)
        Message(4549, mtError);
    try {
        UpdateButtons();
        // The cells come first and the layers after them, as DrawLayers starts from the image that
        // DrawWavlet leaves behind.
        DrawWavlet();
        DrawLayers();
    } catch (...) {
        LogCaught("wavelet drawing");
    }
    if (closePending_) {
        closePending_ = false;
        closeConfirmed_ = true;
        // The close was asked for during the run and already confirmed. The timer lets this
        // handler return before the window is closed, so it does not release its data under a
        // running command.
        QTimer::singleShot(0, this, &QDialog::close);
    }
}

int TWavletMainForm::RunWavlet(int n)
{
    // Made before anything else because its constructor clears WavletStop. Living on the stack, it
    // disappears on return, whatever the result.
    TStatusRaschetDlg progress(this);
    FreeWavlet();
    wavlet_ = std::make_unique<TWavlet>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int result = 0;
    if (wavlet_->SetParams(settings_.LineCount, n, settings_.MinPeriod, settings_.MaxPeriod, signal_.Step, signal_.FirstShown,
                           signal_.LastShown) != 0) {
        // Refused parameters leave no transform behind, and the progress window is not shown at
        // all.
        FreeWavlet();
        result = -2;
    } else {
        for (int k = 1; k <= n; ++k)
            wavlet_->SetSample(k, signal_.Samples[std::size_t(signal_.FirstShown + k - 2)]);
        // Set before the computation lets events in, and followed by UpdateButtons so that the
        // buttons show it.
        computing_ = true;
        UpdateButtons();
        progress.ShowOnTop();
        result = CalcWavlet(*wavlet_, &progress, nullptr, &WavletStop);
        computing_ = false;
        // After a stop request the transform is kept as it is, without modulus and phase. The
        // drawing code looks at Complete before it uses those.
        if (!WavletStop.load()) {
            if (result == 0) {
                // The images and sections read modulus and phase, so these are derived from the
                // finished transform before anything is drawn.
                wavlet_->CalcModulePhase();
                CalcScales();
            } else if (result != -5) {
                FreeWavlet();  // a partial transform stays, as a stopped one does
            }
        }
    }
    // Both branches above meet here, so the wait cursor set at the start is taken off once for
    // each run.
    QApplication::restoreOverrideCursor();
    return result;
}

void TWavletMainForm::FreeWavlet() { wavlet_.reset(); }

// ---- closing ----

void TWavletMainForm::closeEvent(QCloseEvent *event)
{
    // A close that follows a stopped computation was confirmed before and does not ask a second
    // time.
    if (!closeConfirmed_) {
        if (ShowMsgDlg(LoadResText(4560), mtInformation, mbYes | mbNo) != mrYes) {
            event->ignore();
            return;
        }
    }
    // Asks a running transform to end. Without one the request does no harm, as the next run
    // clears it.
    WavletStop = true;
    if (computing_) {
        // The transform and the signal stay until the workers have stopped; the compute command
        // closes the window then.
        closePending_ = true;
        event->ignore();
        return;
    }
    // Failure to store the settings is reported with its reason, but it does not keep the window
    // open.
    if (QString why; !WriteWavletSettings(WavletIniPath(), settings_, &why))
        ShowMsgDlg(LoadResText(4539) + QString::fromUtf8(" Причина: ") + why, mtError, mbOK);
    BtnSpectrHideClick();
    FreeWavlet();
    signal_ = {};
    // Reset for the next use of the window, so that closing it asks again.
    closeConfirmed_ = false;
    event->accept();
    // Ends the dialog directly. Going through reject() would lead back to close(), as it is
    // overridden just below.
    QDialog::done(QDialog::Rejected);
}

// Escape takes the same way as the close button, so it asks the question and stops a computation
// too.
void TWavletMainForm::reject() { close(); }

bool TWavletMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == PanelWav && event->type() == QEvent::Resize) {
        // SetLayout redraws the cells for the new size, and the layers have to be laid over them
        // again.
        SetLayout(settings_.ShowPhase);
        DrawLayers();
    } else if (watched == Graf && event->type() == QEvent::Resize) {
        // The new plot comes without markers, so they are drawn anew on top of it. The event then
        // goes on to the normal handling, unlike the mouse events below, which end here.
        DrawSignal();
        DrawZoomMarkers();
    } else if ((watched == WavY || watched == WavF) && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove)) {
        auto *m = static_cast<QMouseEvent *>(event);
        // A press of whichever button moves the cursor, while a drag does so only with the left
        // one held.
        if (event->type() == QEvent::MouseButtonPress || (m->buttons() & Qt::LeftButton))
            WavMouseAt(int(m->position().x()), int(m->position().y()));
        return true;
    } else if (watched == Graf && event->type() == QEvent::MouseButtonPress) {
        auto *m = static_cast<QMouseEvent *>(event);
        GrafMouseDown(m->button(), int(m->position().x()), int(m->position().y()));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- the signal plot ----

void TWavletMainForm::DrawSignal()
{
    const int W = Graf->width(), H = Graf->height();
    // Below this size nothing would be left between the margins; the picture drawn last is kept.
    if (signal_.Samples.empty() || W < 150 || H < 40)
        return;
    graf_ = QImage(W, H, QImage::Format_RGB32);
    graf_.fill(kSilver);
    QPainter p(&graf_);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(69, 14), QPoint(W - 69, H - 19)));
    p.setFont(TextFont());
    const QFontMetrics fm(p.font());
    p.setPen(Qt::blue);
    const QString title = FormatResText(4550, {sourceName_});
    p.drawText((W - fm.horizontalAdvance(title)) / 2, fm.ascent(), title);
    const int n0 = signal_.FirstShown, n1 = signal_.LastShown;
    const long double maxAbs = signal_.MaxAbs;
    if (maxAbs > 0) {
        // Pixels per signal unit. The axis reaches from -maxAbs to maxAbs over the plot height, so
        // a height of 136 and a maximum of 50.5 give 101 / 101 = 1.
        const long double q = (H - 15 - 20) / (2 * maxAbs);
        double a0 = 0, da = 0;
        CalcAxisStep(5, double(maxAbs), double(-maxAbs), a0, da);
        // Five steps to the axis: a maximum of 12 gives 2.4 per step and whole numbers, a maximum
        // of 4 gives 0.8 and two decimals.
        const int d = maxAbs / 5 >= 1 ? 0 : 2;
        const int ym = RoundEven((H - 35) * 0.5L + 15);
        QPen grid(Qt::white);
        grid.setStyle(Qt::DotLine);
        // A step of zero would repeat one place without end, so it skips the loop, and the count
        // is bounded as well. Values rise with i: those below the plot are passed over, and the
        // first one above it ends the loop.
        for (int i = 0; da > 0 && i < 100; ++i) {
            const int y = ym - RoundEven((a0 + i * da) * q);
            if (y < 16)
                break;
            if (y <= H - 20) {
                const QString t = AxisText(a0 + i * da, d);
                p.setPen(Qt::blue);
                p.drawText(70 - fm.horizontalAdvance(t) - 5, y - fm.height() / 2 + fm.ascent(), t);
                p.setPen(grid);
                p.drawLine(71, y, W - 71, y);
            }
        }
    }
    // Time axis.
    const int m = std::max(1, (W - 140) / 80);
    // The axis starts where the first shown sample begins and ends where the last one does:
    // samples 1 to 500 at 0.002 s run from 0 to 1000 ms.
    const long double t0 = (n0 - 1) * signal_.Step / timeFactor_, t1 = n1 * signal_.Step / timeFactor_;
    if (t1 > t0) {
        double f0 = 0, dt = 0;
        CalcAxisStep(m, double(t1), double(t0), f0, dt);
        const int d = t1 / m >= 1 ? 0 : 2;
        const long double px = (W - 140) / (t1 - t0);
        QPen grid(Qt::white);
        grid.setStyle(Qt::DotLine);
        for (int i = 0; dt > 0 && i < 1000; ++i) {
            const int x = 70 + RoundEven((f0 + i * dt) * px - t0 * px);
            // Labels stop half a step before the right edge, where the name of the unit is
            // written. The first one is drawn in any case.
            if (i > 0 && !(x < W - 70 - dt * px * 0.5))
                break;
            const QString t = AxisText(f0 + i * dt, d);
            p.setPen(Qt::blue);
            p.drawText(x - fm.horizontalAdvance(t) / 2, H - 17 + fm.ascent(), t);
            p.setPen(grid);
            p.drawLine(x, 16, x, H - 21);
        }
    }
    p.setPen(Qt::blue);
    p.drawText(W - 70 - fm.horizontalAdvance(timeUnit_), H - 17 + fm.ascent(), timeUnit_);
    // The polyline.
    if (n1 > n0) {
        // The line is spread over the intervals between samples, one less than their number, so
        // the first and last samples stand on the plot's edges: 101 samples over 1000 pixels are
        // 10 apart.
        const long double sx = (long double)(W - 140) / (n1 - n0);
        // A signal of zeros has no scale of its own and is drawn as a straight middle line.
        const long double sy = maxAbs > 0 ? (H - 35) / (2 * maxAbs) : 0;
        const int y0 = (H - 5) / 2;
        QPolygon poly;
        poly.reserve(n1 - n0 + 1);
        for (int i = n0; i <= n1; ++i)
            poly << QPoint(70 + RoundEven((i - n0) * sx), y0 - RoundEven(signal_.Samples[std::size_t(i - 1)] * sy));
        p.setPen(Qt::black);
        p.drawPolyline(poly);
    }
    p.end();
    // Kept without the markers, so that DrawZoomMarkers can start from it each time. The painter
    // is ended first, so the copy holds the finished plot.
    grafClean_ = graf_;
    Graf->update();
}

void TWavletMainForm::DrawZoomMarkers()
{
    if (signal_.Samples.empty() || grafClean_.isNull())
        return;
    // Starting from the clean plot removes the markers of the last call; drawing them onto graf_
    // directly would leave the old lines standing.
    graf_ = grafClean_;
    const int W = graf_.width(), H = graf_.height();
    QPainter p(&graf_);
    p.setFont(TextFont());
    const QFontMetrics fm(p.font());
    const QString word = LoadResText(4554);
    p.setPen(Qt::blue);
    p.drawText((70 - fm.horizontalAdvance(word)) / 2 + W - 70, 1 + fm.ascent(), word);
    const int n0 = signal_.FirstShown, n1 = signal_.LastShown;
    const long double sx = n1 > n0 ? (long double)(W - 140) / (n1 - n0) : 1;
    auto marker = [&](int x, int row, const QColor &color) {
        // The sample nearest to the marker, by the same spacing as the polyline: with 101 samples
        // over 1000 pixels, x = 270 gives 1 + 200 / 10 = 21. The clamp keeps the index inside the
        // signal.
        const int k = std::clamp(n0 + RoundEven((x - 70) / sx), 1, signal_.Count());
        const long double v = signal_.Samples[std::size_t(k - 1)];
        p.setPen(color);
        p.drawText(W - 66, row + fm.ascent(), QStringLiteral("X:") + AxisText(k * signal_.Step / timeFactor_, 0));
        // Values from 1000 upward lose their decimals, so the text fits the narrow margin at the
        // right.
        p.drawText(W - 66, row + fm.height() + fm.ascent(), QStringLiteral("Y:") + AxisText(v, std::fabs(v) >= 1000 ? 0 : 2));
        p.drawLine(x, 16, x, H - 21);
    };
    marker(redX_, 16, QColor(0xFF, 0, 0));
    marker(greenX_, 46, QColor(0, 0x80, 0));
    p.end();
    Graf->update();
}

void TWavletMainForm::GrafMouseDown(Qt::MouseButton button, int x, int y)
{
    const int W = Graf->width(), H = Graf->height();
    // Markers are taken on the whole signal only, because WavletZoomRange turns their places into
    // samples by the full count. On a zoomed plot the same pixel would mean another sample.
    if (signal_.Samples.empty() || signal_.FirstShown != 1 || signal_.LastShown != signal_.Count())
        return;
    if (x < 70 || x > W - 70 || y < 15 || y > H - 20)
        return;
    // The left button sets the red marker and the right one the green. Their order does not
    // matter, as the zoom sorts them.
    if (button == Qt::LeftButton)
        redX_ = x;
    else if (button == Qt::RightButton)
        greenX_ = x;
    else
        return;
    DrawZoomMarkers();
}

void TWavletMainForm::BtnZoomInClick()
{
    int a = 0, b = 0;
    // Markers at one place, an empty signal and a range of one sample are refused with the same
    // message, and the shown range stays as it was.
    if (computing_ || !WavletZoomRange(Graf->width(), signal_.Count(), redX_, greenX_, a, b)) {
        Message(4562, mtError);
        return;
    }
    signal_.FirstShown = a;
    signal_.LastShown = b;
    DrawSignal();
    // Equal markers tell BtnRaschClick that the range was applied. They go to the left edge, the
    // first sample now shown.
    redX_ = greenX_ = 70;
    DrawZoomMarkers();
    UpdateButtons();
}

void TWavletMainForm::BtnZoomOutClick()
{
    if (computing_)
        return;
    // Returns to the full range. The transform and its images are left as they were computed until
    // the next run replaces them.
    signal_.FirstShown = signal_.Count() > 0 ? 1 : 0;
    signal_.LastShown = signal_.Count();
    DrawSignal();
    redX_ = greenX_ = 70;
    DrawZoomMarkers();
    UpdateButtons();
}

// ---- the images ----

void TWavletMainForm::DrawWavAxes(QImage &image, const QString &title)
{
    const int W = image.width(), H = image.height();
    // The background is filled even without a transform, so a new image does not show
    // uninitialised pixels.
    image.fill(kSilver);
    if (!wavlet_)
        return;
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(69, 14), QPoint(W - 69, H - 19)));
    p.setFont(TextFont());
    const QFontMetrics fm(p.font());
    QPen grid(Qt::white);
    grid.setStyle(Qt::DotLine);
    const int N = wavlet_->Head.LineCount;
    const long double fTop = wavlet_->LineFreq(1), fBottom = wavlet_->LineFreq(N);
    if (fTop > fBottom) {
        const int d = fTop / 5 >= 1 ? 0 : 2;
        const long double q = (H - 35) / (fTop - fBottom);
        double f0 = 0, df = 0;
        CalcAxisStep(5, double(fTop), double(fBottom), f0, df);
        std::vector<int> ys;
        int i = 0;
        p.setPen(Qt::blue);
        for (; df > 0 && i < 100; ++i) {
            const int y = (H - 20) - RoundEven((f0 + i * df - fBottom) * q);
            // The loop leaves a quarter of a step free below the top edge for the label written
            // there: with 40 pixels to a step it ends once y is 25 or less. The first value is
            // exempt.
            if (i > 0 && !(y > df * q / 4 + 15))
                break;
            ys.push_back(y);
            p.drawLine(66, y, 70, y);
            // A value too close under the top edge's one keeps its tick; its text would run into
            // the top's.
            if (y - 15 >= fm.height())
                DrawAxisLabel(p, fm, y, AxisText(f0 + i * df, d));
        }
        if (df > 0) {
            // The tick after the last one stands at the top edge with its own value.
            p.drawLine(66, 15, 70, 15);
            DrawAxisLabel(p, fm, 15, AxisText(f0 + i * df, d));
        }
        p.setPen(grid);
        // The grid lines are drawn in a second pass because they need another pen than the ticks.
        // Lines at or above the top edge are left out, except for the first.
        for (std::size_t k = 0; k < ys.size(); ++k)
            if (k == 0 || ys[k] > 15)
                p.drawLine(71, ys[k], W - 71, ys[k]);
    }
    const int m = std::max(1, (W - 140) / 80);
    // The times come from the transform's own header, not from signal_, whose shown range may have
    // been changed by a zoom since the computation.
    const long double t0 = (wavlet_->Head.FirstSample - 1) * wavlet_->Head.Step / timeFactor_;
    const long double t1 = wavlet_->Head.LastSample * wavlet_->Head.Step / timeFactor_;
    if (t1 > t0) {
        const int d = t1 / m >= 1 ? 0 : 2;
        double f0 = 0, dt = 0;
        CalcAxisStep(m, double(t1), double(t0), f0, dt);
        const long double px = (W - 140) / (t1 - t0);
        for (int i = 0; dt > 0 && i < 1000; ++i) {
            const int x = 70 + RoundEven((f0 + i * dt - t0) * px);
            if (i > 0 && !(x < W - 70 - dt * px / 2))
                break;
            const QString t = AxisText(f0 + i * dt, d);
            p.setPen(Qt::blue);
            p.drawLine(x, H - 19, x, H - 16);
            p.drawText(x - fm.horizontalAdvance(t) / 2, H - 16 + fm.ascent(), t);
            p.setPen(grid);
            p.drawLine(x, H - 21, x, 16);
        }
    }
    p.setPen(Qt::blue);
    p.drawText(W - 70 - fm.horizontalAdvance(timeUnit_), H - 16 + fm.ascent(), timeUnit_);
    p.drawText((W - fm.horizontalAdvance(title)) / 2, fm.ascent(), title);
}

void TWavletMainForm::DrawWavImage(QImage &image, const QString &title, long double maximum, const std::vector<std::vector<double>> *rows)
{
    image.fill(kSilver);
    // Called without rows or with a maximum of 0 for an empty picture. Writing the test as a
    // negation catches a maximum that is not a number too.
    if (!rows || rows->empty() || !(maximum > 0) || !wavlet_)
        return;
    DrawWavAxes(image, title);
    const int W = image.width(), H = image.height();
    const int n = wavlet_->Head.Count, N = wavlet_->Head.LineCount;
    // The margins alone need 140 by 35 pixels; at that size or below there is no drawing area for
    // cells.
    if (W <= 140 || H <= 35 || n < 1 || N < 1)
        return;
    // Which sample and line each pixel of the drawing area belongs to, by the cells' own edges.
    std::vector<int> sampleOf(std::size_t(W), -1), lineOf(std::size_t(H), -1);
    for (int j = 1; j <= n; ++j) {
        // The right edge of one cell is computed like the left edge of the next, so there are no
        // gaps or overlaps. At 2.5 pixels per sample the edges are 70, 72, 75 and 78. At less than
        // one pixel some cells get no pixel and are left out.
        const int x0 = 70 + RoundEven(sampleScale_ * (j - 1)), x1 = 70 + RoundEven(sampleScale_ * j);
        // Clipped to the image, because the scales are taken from the modulus image and the other
        // one can have a different height while it is hidden.
        for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
            sampleOf[std::size_t(x)] = j - 1;
    }
    for (int k = 1; k <= N; ++k) {
        const int y0 = 15 + RoundEven(lineScale_ * (k - 1)), y1 = 15 + RoundEven(lineScale_ * k);
        for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
            lineOf[std::size_t(y)] = k - 1;
    }
    const int wavColor = settings_.WavColor;
    std::vector<QRgb> greys(256);
    for (int g = 0; g < 256; ++g)
        greys[std::size_t(g)] = qRgb(g, g, g);
    for (int y = 0; y < H; ++y) {
        const int k = lineOf[std::size_t(y)];
        if (k < 0)
            continue;
        const std::vector<double> &row = (*rows)[std::size_t(k)];
        // Writes whole QRgb values into the line, which needs the 32-bit format that DrawWavlet
        // gives both images.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // No sample has the index -2, so the first pixel of a line computes its grey. Later pixels
        // of the same sample reuse it.
        int last = -2, grey = 0;
        for (int x = 0; x < W; ++x) {
            const int j = sampleOf[std::size_t(x)];
            if (j < 0)
                continue;
            if (j != last) {
                // The grey is an index into a table of 256 entries, so a value beyond the maximum
                // has to be held at its end.
                grey = std::clamp(WavletCellGrey(row[std::size_t(j)], maximum, wavColor), 0, 255);
                last = j;
            }
            line[x] = greys[std::size_t(grey)];
        }
    }
}

void TWavletMainForm::DrawColorScale(QImage &image, long double maximum)
{
    const int W = image.width(), H = image.height();
    QPainter p(&image);
    // The height of one grey step. The bar takes the same rows as the cells beside it, from 15
    // down to H - 20.
    const long double h = (H - 35) / 256.0L;
    for (int i = 0; i < 256; ++i) {
        const int g = std::abs(255 * settings_.WavColor - i);
        // Strip i reaches up from the bottom, with the grey WavletCellGrey gives at i / 255 of the
        // maximum. Neighbouring strips share a row, so a low bar whose steps are thinner than a
        // pixel has no holes.
        const int yTop = (H - 20) - RoundEven((i + 1) * h), yBottom = (H - 20) - RoundEven(i * h);
        p.fillRect(QRect(QPoint(W - 60, yTop), QPoint(W - 10, yBottom)), QColor(g, g, g));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.drawRect(QRect(QPoint(W - 60, (H - 20) - RoundEven(256 * h)), QPoint(W - 10, H - 20)));
    p.setFont(TextFont());
    const QFontMetrics fm(p.font());
    // Adding a half lifts the label to the next whole number: a maximum of 12.3 becomes 12.8 and
    // is written as 13.
    const QString top = AxisText(maximum + 0.5L, 0), bottom = QStringLiteral("0.0");
    p.setPen(Qt::blue);
    // Centres the text on W - 35, the middle of the bar: a text 20 wide starts at W - 45.
    p.drawText(W - (fm.horizontalAdvance(top) + 70) / 2, 15 - fm.height() - 1 + fm.ascent(), top);
    p.drawText(W - (fm.horizontalAdvance(bottom) + 70) / 2, H - 19 + fm.ascent(), bottom);
}

void TWavletMainForm::DrawWavlet()
{
    // A manual scale below the largest modulus cannot hold the values. The switch to automatic
    // changes the settings themselves, so the warning does not come back with the next redraw.
    if (!settings_.AutoScale && wavlet_ && wavlet_->MaxModule > settings_.ManualScale) {
        Message(4551, mtWarning);
        settings_.AutoScale = true;
    }
    // An image without width or height could not be painted on, so a panel that has no size yet
    // gets one pixel.
    const QSize ySize = WavY->size().expandedTo(QSize(1, 1)), fSize = WavF->size().expandedTo(QSize(1, 1));
    wavY_ = QImage(ySize, QImage::Format_RGB32);
    wavF_ = QImage(fSize, QImage::Format_RGB32);
    // DrawWavImage places the cells by these scales, so they must fit the present panel size.
    CalcScales();
    if (wavlet_ && wavlet_->Complete) {
        DrawWavImage(wavY_, LoadResText(4552), wavlet_->MaxModule, &wavlet_->ModuleRows);
        // The phase image has its own height: the same scales serve both, as the layout gives
        // both images one height when the phase is shown.
        DrawWavImage(wavF_, LoadResText(4553), wavlet_->MaxPhase, &wavlet_->PhaseRows);
        if (wavlet_->MaxModule > 0)
            DrawColorScale(wavY_, wavlet_->MaxModule);
        if (wavlet_->MaxPhase > 0)
            DrawColorScale(wavF_, wavlet_->MaxPhase);
    } else {
        // Without a finished transform both images become plain background, which also wipes the
        // picture of an earlier one.
        DrawWavImage(wavY_, QString(), 0, nullptr);
        DrawWavImage(wavF_, QString(), 0, nullptr);
    }
    // The bare cells go to the Calc images for DrawLayers and to the Back images for the cursor,
    // so the cross has a background before the layers are drawn.
    wavYCalc_ = wavYBack_ = wavY_;
    wavFCalc_ = wavFBack_ = wavF_;
    WavY->update();
    WavF->update();
}

namespace {

QColor WindowsColor(std::uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

void TWavletMainForm::DrawSkelet(QImage &image)
{
    if (!wavlet_ || !wavlet_->Complete || !(wavlet_->MaxModule > 0))
        return;
    // The skeleton is derived again for each drawing, so a changed threshold takes effect with the
    // next redraw and needs no new transform.
    wavlet_->CalcSkelet(settings_.SkeletThreshold);
    const std::vector<TSkeletSegment> segments = WavletSkeletSegments(wavlet_->SkeletRows, wavlet_->MaxModule);
    QPainter p(&image);
    const QColor color = WindowsColor(settings_.SkeletColor);
    // Segments join the middles of cells: at 4 pixels per sample and 5 per line, cell 3, 2 has its
    // centre at 70 + 10 and 15 + 8, as 7.5 rounds to the even 8.
    auto centre = [&](int j, int k) { return QPoint(70 + RoundEven((j - 0.5L) * sampleScale_), 15 + RoundEven((k - 0.5L) * lineScale_)); };
    for (const TSkeletSegment &s : segments) {
        QPen pen(color, s.Width);
        pen.setStyle(s.Style == 0 ? Qt::SolidLine : s.Style == 1 ? Qt::DotLine : Qt::DashLine);
        p.setPen(pen);
        p.drawLine(centre(s.J1, s.K1), centre(s.J2, s.K2));
    }
}

void TWavletMainForm::DrawIsolines(QImage &image)
{
    if (!wavlet_ || !wavlet_->Complete || !(wavlet_->MaxModule > 0) || settings_.IsoCount < 1)
        return;
    const TIsolines iso = WavletIsolines(wavlet_->ModuleRows, wavlet_->MaxModule, settings_.IsoCount, settings_.IsoStep);
    QPainter p(&image);
    const QColor colors[3] = {WindowsColor(settings_.IsoColorMax), WindowsColor(settings_.IsoColorAverage), WindowsColor(settings_.IsoColorMin)};
    p.setPen(colors[0]);
    // The right edge of sample j and, below, the lower edge of line k, rounded as in DrawWavImage,
    // so the isolines follow the borders of the cells.
    auto px = [&](int j) { return 70 + RoundEven(j * sampleScale_); };
    auto py = [&](int k) { return 15 + RoundEven(k * lineScale_); };
    // Goes from the highest level number down, so where two isolines share an edge the lower
    // number is seen. A level without a pen of its own keeps the colour set before it, and the
    // first colour is preset for that reason.
    for (int f = settings_.IsoCount; f >= 1; --f) {
        const int pen = WavletIsolinePen(f, settings_.IsoCount, settings_.IsoStep, settings_.IsoType);
        if (pen >= 0)
            p.setPen(colors[pen]);
        for (const TIsoEdge &e : iso.Levels[std::size_t(f - 1)]) {
            // An edge belongs to the cell J, K: either its lower side, drawn from right to left,
            // or its right side, drawn upwards.
            if (e.Lower)
                p.drawLine(px(e.J), py(e.K), px(e.J - 1), py(e.K));
            else
                p.drawLine(px(e.J), py(e.K), px(e.J), py(e.K - 1));
        }
    }
}

void TWavletMainForm::DrawRidge(QImage &image)
{
    if (!wavlet_ || !wavlet_->Complete || !(wavlet_->MaxModule > 0))
        return;
    const TRidge r = WavletRidge(wavlet_->ModuleRows);
    QPainter p(&image);
    QPoint last;
    for (std::size_t j = 0; j < r.Line.size(); ++j) {
        // The stronger the ridge, the darker the blue: 255 without energy, 100 at the maximum, and
        // at half of it 77.5 rounds to 78 and leaves 177.
        const int blue = r.MaxEnergy > 0 ? 255 - RoundEven(r.Energy[j] * 155 / r.MaxEnergy) : 255;
        p.setPen(QPen(QColor(0, 0, blue), 3));
        const QPoint pt(70 + RoundEven((long double)(j + 0.5) * sampleScale_), 15 + RoundEven(r.Line[j] * lineScale_));
        // A piece joins a sample to the one before it and has the colour of the later one. The
        // first sample merely sets the start.
        if (j > 0)
            p.drawLine(last, pt);
        last = pt;
    }
}

void TWavletMainForm::DrawLayers()
{
    if (!wavlet_)
        return;
    if (BtnWavelet->isChecked()) {
        // Starts from the bare cells each time, so a layer that was switched off vanishes without
        // computing the greys again.
        wavY_ = wavYCalc_;
    } else {
        wavY_ = QImage(WavY->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        // Without the modulus layer the other layers are drawn on axes of their own, with the
        // colour scale kept beside them.
        DrawWavAxes(wavY_, LoadResText(4561));
        if (wavlet_->MaxModule > 0)
            DrawColorScale(wavY_, wavlet_->MaxModule);
    }
    // The order decides what covers what: isolines lie lowest, the ridge above them and the
    // skeleton on top.
    if (BtnIsoLine->isChecked())
        DrawIsolines(wavY_);
    if (BtnHrebet->isChecked())
        DrawRidge(wavY_);
    if (BtnSkelet->isChecked())
        DrawSkelet(wavY_);
    wavF_ = wavFCalc_;
    if (BtnSkelet->isChecked() && settings_.SkeletOnPhase)
        DrawSkelet(wavF_);
    // Kept before the cursor is drawn, so UpdateCursor can move the cross by restoring this
    // picture instead of drawing the layers again.
    wavYBack_ = wavY_;
    wavFBack_ = wavF_;
    UpdateCursor();
    WavY->update();
    WavF->update();
}

// ---- the cursor and the sections ----

int TWavletMainForm::CursorSample() const { return sampleScale_ == 0 ? 1 : RoundEven((cursorX_ - 70) / sampleScale_ + 0.5L); }
int TWavletMainForm::CursorLine() const { return lineScale_ == 0 ? 1 : RoundEven((cursorY_ - 15) / lineScale_ + 0.5L); }

void TWavletMainForm::WavMouseAt(int x, int y)
{
    const int W = WavY->width(), H = WavY->height();
    // Clicks on the margins are ignored. The size of the modulus image is used for both, as the
    // two are equally large when the phase is shown.
    if (!wavlet_ || !(x > 70 && x < W - 70 && y >= 16 && y < H - 20))
        return;
    cursorX_ = x;
    cursorY_ = y;
    UpdateCursor();
}

void TWavletMainForm::UpdateCursor()
{
    // A stopped or partial transform has no modulus to read out, so the label and the images stay
    // as they are.
    if (!wavlet_ || !wavlet_->Complete || wavlet_->ModuleRows.empty())
        return;
    // The cursor is kept in pixels and can round to a place beyond the last cell, so both numbers
    // are limited before they index the transform.
    const int a = std::clamp(CursorSample(), 1, int(wavlet_->Head.Count));
    const int b = std::clamp(CursorLine(), 1, wavlet_->Head.LineCount);
    const long double time = wavlet_->SampleTime(a), freq = wavlet_->LineFreq(b);
    const double modulus = wavlet_->Module(b, a), phase = wavlet_->Phase(b, a);
    const QString gap(8, QLatin1Char(' '));
    LabelTime->setText(LoadResText(4555) + AxisText(time / timeFactor_, 2) + QLatin1Char(' ') + timeUnit_ + gap + LoadResText(4556) +
                       AxisText(freq, 2) + LoadResText(4559) + gap + LoadResText(4557) + AxisText(modulus, 2) + gap + LoadResText(4558) +
                       AxisText(phase, 0) + QChar(0x00B0));
    LabelTime->setAlignment(Qt::AlignHCenter);
    auto cross = [&](QImage &image, const QImage &background, TPaintPanel *panel) {
        if (!panel->isEnabled() || background.isNull())
            return;
        // Restoring the picture without a cursor removes the old cross.
        image = background;
        QPainter p(&image);
        p.setPen(Qt::red);
        p.drawLine(cursorX_, 15, cursorX_, image.height() - 20);
        p.drawLine(70, cursorY_, image.width() - 70, cursorY_);
    };
    cross(wavY_, wavYBack_, WavY);
    cross(wavF_, wavFBack_, WavF);
    RefreshSections();
    if (wavlet_->MaxModule > 0) {
        const int G = WavY->height() - 35;
        auto marker = [&](QImage &image, long double v, long double maximum) {
            if (image.isNull() || !(maximum > 0))
                return;
            // The place of the value on the colour scale: the maximum is at 15 and zero at the
            // bottom. With G = 400, a quarter of the maximum gives 15 + 300 = 315.
            const int y = 15 + RoundEven((1 - v / maximum) * G);
            QPainter p(&image);
            p.setPen(QPen(Qt::red, 3));
            p.drawLine(image.width() - 60, y, image.width() - 10, y);
        };
        // The marks follow the crosses, because drawing a cross replaces the whole image and would
        // wipe them out.
        marker(wavY_, modulus, wavlet_->MaxModule);
        if (WavF->isEnabled())
            marker(wavF_, phase, wavlet_->MaxPhase);
    }
    WavY->update();
    WavF->update();
}

void TWavletMainForm::SetSectionData()
{
    if (!wavlet_ || !wavlet_->Complete)
        return;
    TWavlet *w = wavlet_.get();
    const int N = w->Head.LineCount, n = w->Head.Count;
    spectrTime_->Image->SetAxes(LoadResText(4546), units_, double(w->LineFreq(N)), double(w->LineFreq(1)), 0, double(w->MaxModule));
    // The function is called when the section draws and reads the cursor at that time, so moving
    // the cursor needs a redraw but no new data. It goes through wavlet_ instead of the local
    // pointer, since the transform may be released while the section still exists.
    spectrTime_->Image->SetData([this, N](int p) -> long double {
        if (!wavlet_ || wavlet_->ModuleRows.empty())
            return 0;
        return wavlet_->Module(std::clamp(N - p + 1, 1, N), std::clamp(CursorSample(), 1, int(wavlet_->Head.Count)));
    }, N);
    spectrChast_->Image->SetAxes(timeUnit_, units_, double(signal_.FirstShown * signal_.Step / timeFactor_),
                                 double(signal_.LastShown * signal_.Step / timeFactor_), 0, double(w->MaxModule));
    spectrChast_->Image->SetData([this, n](int c) -> long double {
        if (!wavlet_ || wavlet_->ModuleRows.empty())
            return 0;
        // This section holds the line under the cursor fixed and runs over the samples, the other
        // way round from the spectrum above.
        return wavlet_->Module(std::clamp(CursorLine(), 1, wavlet_->Head.LineCount), std::clamp(c, 1, n));
    }, signal_.LastShown - signal_.FirstShown + 1);
}

void TWavletMainForm::RefreshSections()
{
    if (!wavlet_ || !wavlet_->Complete)
        return;
    // Hidden sections are skipped, so the buttons that open one call this after show(); before it
    // the window would not count as visible.
    if (spectrChast_->isVisible()) {
        spectrChast_->Image->SetCursor(CursorSample());
        spectrChast_->Image->Redraw();
        spectrChast_->setWindowTitle(FormatResText(4702, {AxisText(wavlet_->LineFreq(std::clamp(CursorLine(), 1, wavlet_->Head.LineCount)), 2)}));
    }
    if (spectrTime_->isVisible()) {
        // The same mirroring as in SetSectionData, so the mark stands on the value that belongs to
        // the cursor's line.
        spectrTime_->Image->SetCursor(wavlet_->Head.LineCount - CursorLine() + 1);
        spectrTime_->Image->Redraw();
        spectrTime_->setWindowTitle(
            FormatResText(4712, {AxisText(wavlet_->SampleTime(std::clamp(CursorSample(), 1, int(wavlet_->Head.Count))) / timeFactor_, 2), timeUnit_}));
    }
}

namespace {

// A section window opened for the first time stands at the right edge of the images, the
// spectrum above the frequency section, so that neither covers the other.
void PlaceSection(TSectionDlg *d, QWidget *images, int row)
{
    // The mark is kept on the window itself, so a section the user has moved opens again where it
    // was left.
    if (d->property("placed").toBool())
        return;
    // Row 1 starts one window height and 40 pixels below row 0: a window 300 high opens at 20 or
    // at 360 from the top of the images.
    const QPoint corner = images->mapToGlobal(QPoint(images->width() - d->width() - 80, 20 + row * (d->height() + 40)));
    d->move(corner);
    d->setProperty("placed", true);
}

}  // namespace

void TWavletMainForm::BtnSpectrTimeClick()
{
    PlaceSection(spectrTime_, PanelWav, 0);
    spectrTime_->show();
    spectrTime_->raise();
    RefreshSections();
}

void TWavletMainForm::BtnSpectrChastClick()
{
    PlaceSection(spectrChast_, PanelWav, 1);
    spectrChast_->show();
    spectrChast_->raise();
    RefreshSections();
}

void TWavletMainForm::BtnSpectrHideClick()
{
    // The windows are hidden and not destroyed, so their place, axes and data remain for the next
    // opening.
    for (TSectionDlg *d : {spectrTime_, spectrChast_})
        if (d->isVisible())
            d->hide();
}

// ---- settings, saving and loading ----

void TWavletMainForm::WriteSettings()
{
    if (QString why; !WriteWavletSettings(WavletIniPath(), settings_, &why))
        ShowMsgDlg(LoadResText(4539) + QString::fromUtf8(" Причина: ") + why, mtError, mbOK);
}

void TWavletMainForm::BtnParamClick()
{
    if (computing_)
        return;
    // The dialog writes straight into settings_, so the earlier values have to be copied before it
    // opens; the comparisons below depend on this copy.
    const TWavletSettings old = settings_;
    const TSectionsAside aside{spectrTime_, spectrChast_};
    TParamDlg dlg(this);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    try {
        bool redraw = false;
        if (settings_.ShowPhase != old.ShowPhase) {
            // A change of the phase display moves and resizes both images, which draws the cells
            // anew. The layers follow through redraw.
            SetLayout(settings_.ShowPhase);
            redraw = true;
        }
        if (wavlet_) {
            if (settings_.AutoScale != old.AutoScale)
                redraw = true;
            // The skeleton's colour and threshold matter on screen only while that layer is
            // switched on.
            if (BtnSkelet->isChecked() && (settings_.SkeletColor != old.SkeletColor || settings_.SkeletThreshold != old.SkeletThreshold))
                redraw = true;
            if (settings_.WavColor != old.WavColor) {
                // The greys are fixed in the kept cell images, so a new colour direction needs the
                // cells drawn again and not just the layers.
                DrawWavlet();
                redraw = true;
            }
        }
        if (redraw)
            DrawLayers();
    } catch (...) {
        LogCaught("wavelet settings redraw");
    }
}

void TWavletMainForm::BtnSaveClick()
{
    // The menu item stays enabled without a transform, so the command has to test for one itself.
    if (computing_ || !wavlet_)
        return;
    const TSectionsAside aside{spectrTime_, spectrChast_};
    TSaveDlg dlg(this);
    if (ExecModal(dlg) == QDialog::Accepted) {
        // Lets the window repaint where the dialog stood before the message appears. The dialog
        // object still exists, so its file name can be read below.
        QCoreApplication::processEvents();
        ShowMsgDlg(FormatResText(4208, {dlg.EditFile->text().left(kShortStringMax)}), mtInformation, mbOK);
    }
}

void TWavletMainForm::BtnLoadClick()
{
    if (computing_)
        return;
    // The sections are closed for good here, not set aside, because a loaded file replaces the
    // transform they show.
    BtnSpectrHideClick();
    TLoadWavletDlg dlg(this);
    // The constructor has already read the folder, so an empty one is reported without opening the
    // dialog.
    if (dlg.ListFile->count() == 0) {
        Message(4564, mtError);
        return;
    }
    ExecModal(dlg);
}

void TWavletMainForm::TakeLoadedWavlet(std::unique_ptr<TWavlet> w, const QString &path)
{
    try {
        // From here on the window owns the transform. The load dialog has released the previous
        // one before reading the file.
        wavlet_ = std::move(w);
        signal_ = {};
        // The file carries the samples it was computed from, so the signal plot is restored with
        // the transform. The largest value is found again for the vertical scale.
        signal_.Samples = wavlet_->Samples;
        signal_.Step = wavlet_->Head.Step;
        for (long double v : signal_.Samples)
            signal_.MaxAbs = std::max(signal_.MaxAbs, std::fabs(v));
        signal_.FirstShown = 1;
        signal_.LastShown = signal_.Count();
        // The result file records no measurement: the signal title names the file it came from,
        // its folder being the window's.
        sourceName_ = QFileInfo(path).fileName();
        // The order matters: modulus and phase before the images that show them, the time unit
        // before the axis texts, the cells before the layers. DrawLayers comes last and sets the
        // cursor and its read-out.
        wavlet_->CalcModulePhase();
        CalcScales();
        SetTimeUnit(wavlet_->Head.Step);
        DrawWavlet();
        DrawSignal();
        redX_ = greenX_ = 70;
        DrawZoomMarkers();
        UpdateButtons();
        SetSectionData();
        DrawLayers();
    } catch (...) {
        LogCaught("wavelet load");
        Message(4566, mtError);
        // A failure half way must not leave a transform beside a signal that does not belong to
        // it. Both are dropped, the images are blanked and the buttons follow.
        FreeWavlet();
        DrawWavlet();
        signal_ = {};
        UpdateButtons();
    }
}

// ---- printing ----

void TWavletMainForm::BuildPrintReport(TPageReport &report, const QRectF &placement, const QString &caption) const
{
    // The same report can be built again for another placement, so what an earlier call put on it
    // is removed first.
    report.Clear();
    report.Title = LoadResText(4501);
    report.DocName = QStringLiteral("wavelet");
    const TWavletPageData d = PageData();
    const double sx = placement.width(), sy = placement.height();
    // The page data is copied into the function, since it runs later, when the page is drawn.
    report.Place(0, placement, [d, sx, sy](QPainter &p, const QRectF &box, double) { DrawWavletPage(p, box, sx, sy, d); });
    if (!caption.isEmpty())
        report.PlaceText(0, QRectF(placement.left(), std::min(0.95, placement.bottom() + 0.01), placement.width(), 0.04), caption,
                         PageFont(QStringLiteral("Lucida Console"), 9));
}

TWavletPageData TWavletMainForm::PageData() const
{
    TWavletPageData d;
    // A plain pointer, while the other members are copies: the data may be used only as long as
    // the window keeps this transform.
    d.Wavlet = wavlet_.get();
    d.Samples = signal_.Samples;
    d.MaxAbs = signal_.MaxAbs;
    d.Step = signal_.Step;
    d.TimeFactor = timeFactor_;
    d.FirstShown = signal_.FirstShown;
    d.LastShown = signal_.LastShown;
    d.TimeUnit = timeUnit_;
    d.Settings = settings_;
    // The layers are taken from the buttons, so the page shows the same ones as the window.
    d.Cells = BtnWavelet->isChecked();
    d.Isolines = BtnIsoLine->isChecked();
    d.Skelet = BtnSkelet->isChecked();
    d.Ridge = BtnHrebet->isChecked();
    return d;
}

void TWavletMainForm::BtnPrintSetupClick()
{
    // The printer's page set-up; the page's orientation is kept for the prints that follow.
    try {
        const TSectionsAside aside{spectrTime_, spectrChast_};
        QPrinter printer(QPrinter::HighResolution);
        SetupDefaultPrinter(printer);
        // The dialog opens with the orientation in use. It is stored back only after OK, so
        // cancelling changes nothing.
        printer.setPageOrientation(PrintOrientation);
        QPageSetupDialog setup(&printer, this);
        if (ExecModal(setup) == QDialog::Accepted)
            PrintOrientation = printer.pageLayout().orientation();
    } catch (...) {
        LogCaught("wavelet printer set-up");
    }
}

void TWavletMainForm::BtnPrintClick()
{
    if (computing_)
        return;
    if (!wavlet_) {
        Message(4563, mtError);
        return;
    }
    if (!wavlet_->Complete) {
        // A stopped transform has no modulus to print.
        Message(4570, mtError);
        return;
    }
    if (!PrinterAvailable())
        return;
    const TSectionsAside aside{spectrTime_, spectrChast_};
    TPageReport report;
    report.Orientation = PrintOrientation;
    TPlacedPrintJob job;
    // Width over height of the window, so the print keeps its proportions: 1200 by 800 gives 1.5.
    // The lower limit of 1 prevents a division by zero.
    job.Aspect = double(std::max(1, width())) / std::max(1, height());
    // Collects the page data afresh on each call, whereas the thumbnail below works on one copy
    // taken now.
    job.Build = [this](TPageReport &r, const QRectF &placement, const QString &caption) { BuildPrintReport(r, placement, caption); };
    job.Thumbnail = [data = PageData()](QPainter &p, const QRectF &box, const QRectF &placement) {
        DrawWavletPage(p, box, placement.width(), placement.height(), data);
    };
    job.PreviewCaption = windowTitle();
    job.LogName = "wavelet print";
    RunPlacedPrint(this, report, job);
}

// ---- entry ----

void ShowWavletToolWindow(QObject *owner, const TWavletInput &input)
{
    // An owner that is not a widget becomes null here, and the window then opens without a parent.
    TWavletMainForm form(qobject_cast<QWidget *>(owner));
    form.setWindowState(Qt::WindowMaximized);
    form.resize(1200, 800);
    // The signal is handed over before the window is shown. The resize events that come with
    // showing it draw the plots again in their real size.
    form.TakeInput(input);
    ExecModal(form);
}

void InstallWavletWindows()
{
    // Puts the window behind the ShowWavletTool hook, so this function has to run before the tool
    // is opened through it.
    ShowWavletTool = ShowWavletToolWindow;
    InstallWavletEntries();
}
