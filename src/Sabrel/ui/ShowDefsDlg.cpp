/*
 * Shows the merged result of a bearing diagnosis as coloured bar gauges and markers on a drawing,
 * and starts the report from it. The dialog's constructor builds the widgets and then fills them
 * through TShowDefsDlg::ShowGauge: the elements, the selected element's defects, then the overall
 * state. A radio button leads to RadioButton1Click, which takes its pictures, codes and hints from
 * kElements. The input is in the globals DiagResult, PorogActive and DiagVars, and filling the
 * state gauge writes DiagKurtosis and DiagState back. The printed report takes its score from that
 * gauge, so the gauge has to be filled before SpravBtnClick runs.
 */
#include "Sabrel/ui/ShowDefsDlg.h"

#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "Sabrel/ui/BearingPictures.h"
#include "Sabrel/ui/SbrReportDlg.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "reports/Report.h"
#include "widgets/Help.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace {

constexpr QSize kDefectPicture(72, 56);
constexpr int kShowDefsHelpContext = 328;

// What each element shows: pictures, gauge codes and hints of the five image/gauge pairs (-1
// keeps what the pair showed before; it is hidden then), whether pairs 3..5 are visible, and the
// element whose markers are shown (-1 none).
struct TElementView {
    std::array<int, 5> Pictures, Codes, Hints;
    std::array<bool, 3> Visible;
    int Markers;
};
// The row number is the radio button's index, so rows and buttons must stay in the same order. Row
// 1, for example, gives pair 3 picture 23, gauge code 13 and hint 6826, and hides pair 5.
const TElementView kElements[5] = {
    {{11, 2, 13, 4, 15}, {8, 11, 12, 7, 15}, {6821, 6824, 6825, 6820, 6828}, {true, true, true}, 0},
    {{21, 2, 23, 4, -1}, {10, 11, 13, 7, -1}, {6823, 6824, 6826, 6820, -1}, {true, true, false}, 1},
    {{31, 2, 33, 4, -1}, {9, 11, 14, 7, -1}, {6822, 6824, 6827, 6820, -1}, {true, true, false}, 2},
    {{31, 2, -1, -1, -1}, {9, 11, -1, -1, -1}, {6822, 6824, -1, -1, -1}, {false, false, false}, 3},
    {{51, 52, 53, 54, 55}, {1, 2, 3, 4, 5}, {6815, 6816, 6817, 6818, 6819}, {true, true, true}, -1},
};

// Runs f at the end of a scope.
template <class F>
struct TAtExit {
    F f;
    // Also runs while an exception unwinds the scope. A destructor is noexcept by default, so an f
    // that throws would end the program.
    ~TAtExit() { f(); }
};
// Lets the type be deduced from a braced lambda, which an aggregate does not allow by itself in
// C++17.
template <class F>
TAtExit(F) -> TAtExit<F>;

}  // namespace

QColor GaugeColor(TGaugeColor c)
{
    // There is no default label, so the compiler can warn when a colour is added. Lime leaves the
    // switch and shares the final return, which also gives a result for a value outside the
    // enumeration.
    switch (c) {
    case TGaugeColor::Yellow: return QColor(Qt::yellow);
    case TGaugeColor::Red: return QColor(Qt::red);
    case TGaugeColor::Lime: break;
    }
    return QColor(0, 255, 0);
}

TGauge::TGauge(Qt::Orientation orientation, QWidget *parent) : QWidget(parent), orientation_(orientation)
{
    // The gauge stretches along its bar only; across it the size stays at what sizeHint gives.
    setSizePolicy(orientation == Qt::Horizontal ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                  orientation == Qt::Horizontal ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}

void TGauge::SetValue(const TGaugeValue &v)
{
    value_ = v;
    update();
}

QSize TGauge::sizeHint() const
{
    const int h = fontMetrics().height() + 8;
    return orientation_ == Qt::Horizontal ? QSize(200, h) : QSize(fontMetrics().horizontalAdvance(QStringLiteral("1000 %")) + 16, 240);
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // drawRect with a one-pixel pen covers one pixel more than its rectangle to the right and
    // below, so the frame needs a rectangle smaller by one to stay inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, Qt::white);
    // The cast avoids integer division, and a Max of zero or less gives an empty bar. A value of
    // 150 out of 100 is clamped to a full bar, while Text() still writes "150 %".
    const double share = value_.Max > 0 ? std::clamp(double(value_.Value) / value_.Max, 0.0, 1.0) : 0;
    // The bar starts inside the frame. In a gauge 202 pixels wide it has 200 pixels to fill, so 50
    // of 100 gives a width of 100. A vertical bar keeps its bottom and moves its top, so that it
    // grows upwards.
    QRect bar = r.adjusted(1, 1, 0, 0);
    if (orientation_ == Qt::Horizontal)
        bar.setWidth(int(bar.width() * share));
    else
        bar.setTop(bar.bottom() - int(bar.height() * share));
    p.fillRect(bar, GaugeColor(value_.Color));
    p.setPen(Qt::gray);
    p.drawRect(r);
    p.setPen(Qt::black);
    p.drawText(r, Qt::AlignCenter, Text());
}

QString TGauge::Text() const { return QString::number(value_.Value) + QStringLiteral(" %"); }

TBearingView::TBearingView(QWidget *parent) : QWidget(parent)
{
    colors_.fill(GaugeColor(TGaugeColor::Lime));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(220, 220);
}

void TBearingView::SetElement(int element)
{
    element_ = element;
    update();
}

// An element outside 0..3 is ignored: the fifth element, the mounting, has no markers on the
// drawing.
void TBearingView::SetMarkerColor(int element, const QColor &c)
{
    if (element >= 0 && element < 4)
        colors_[std::size_t(element)] = c;
    update();
}

void TBearingView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    // The drawing is kept square and centred: a widget of 400 by 300 gives a side of 300 and an
    // origin of (50, 0). MarkerPlace knows only the square's size, so its shapes are moved by the
    // same origin below.
    const int side = std::min(width(), height());
    const QPoint origin((width() - side) / 2, (height() - side) / 2);
    const QSize size(side, side);
    p.drawImage(origin, LoadBearingPicture(0, size));
    if (element_ < 0 || element_ > 3)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    const TMarkerPlace m = MarkerPlace(element_, size);
    const QColor c = colors_[std::size_t(element_)];
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawEllipse(m.Circle.translated(origin));
    p.drawRect(m.Rect.translated(origin));
}

TShowDefsDlg::TShowDefsDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShowDefsDlg"));
    setWindowTitle(LoadResText(7511));
    setWindowState(windowState() | Qt::WindowMaximized);

    // Every widget here gets a parent or is placed in a layout that gives it one, and Qt deletes
    // it with that parent. The pointers kept in the members own nothing.
    view_ = new TBearingView(this);
    view_->setObjectName(QStringLiteral("Image6"));

    auto *group1 = new QGroupBox(LoadResText(7512), this);
    group1->setObjectName(QStringLiteral("GroupBox1"));
    auto *g1 = new QGridLayout(group1);
    for (int i = 0; i < 5; ++i) {
        images_[std::size_t(i)] = new QLabel(group1);
        images_[std::size_t(i)]->setObjectName(QStringLiteral("Image%1").arg(i + 1));
        images_[std::size_t(i)]->setAlignment(Qt::AlignCenter);
        images_[std::size_t(i)]->setFixedSize(kDefectPicture + QSize(4, 4));
        defectGauges_[std::size_t(i)] = new TGauge(Qt::Horizontal, group1);
        defectGauges_[std::size_t(i)]->setObjectName(QStringLiteral("Gauge%1").arg(i + 1));
        g1->addWidget(images_[std::size_t(i)], i, 0);
        g1->addWidget(defectGauges_[std::size_t(i)], i, 1);
    }

    auto *group2 = new QGroupBox(LoadResText(7513), this);
    group2->setObjectName(QStringLiteral("GroupBox2"));
    auto *g2 = new QGridLayout(group2);
    for (int i = 0; i < 5; ++i) {
        radios_[std::size_t(i)] = new QRadioButton(LoadResText(7516 + i), group2);
        radios_[std::size_t(i)]->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
        elementGauges_[std::size_t(i)] = new TGauge(Qt::Horizontal, group2);
        elementGauges_[std::size_t(i)]->setObjectName(QStringLiteral("Gauge%1").arg(i + 6));
        g2->addWidget(radios_[std::size_t(i)], i, 0);
        g2->addWidget(elementGauges_[std::size_t(i)], i, 1);
        // i is captured by value, because the loop variable is gone when the button is clicked.
        // The connection uses clicked, which a check made by code does not emit.
        connect(radios_[std::size_t(i)], &QRadioButton::clicked, this, [this, i] { RadioButton1Click(i); });
    }
    g2->setColumnStretch(1, 1);

    auto *group3 = new QGroupBox(QStringLiteral("Общее состояние"), this);
    group3->setObjectName(QStringLiteral("GroupBox3"));
    auto *g3 = new QVBoxLayout(group3);
    stateGauge_ = new TGauge(Qt::Vertical, group3);
    stateGauge_->setObjectName(QStringLiteral("Gauge11"));
    g3->addWidget(stateGauge_, 1, Qt::AlignHCenter);

    sprav_ = new QPushButton(LoadResText(7515), this);
    sprav_->setObjectName(QStringLiteral("SpravBtn"));
    sprav_->setDefault(true);
    connect(sprav_, &QPushButton::clicked, this, [this] { SpravBtnClick(); });
    auto *cancel = new QPushButton(LoadResText(7020), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *right = new QVBoxLayout;
    right->addWidget(group1);
    right->addWidget(group2);
    auto *top = new QHBoxLayout;
    top->addWidget(view_, 3);
    top->addLayout(right, 3);
    top->addWidget(group3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sprav_);
    buttons->addWidget(cancel);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);

    // The elements first (their colours mark the drawing), then the outer ring's defects and the
    // overall state.
    for (int i = 0; i < 5; ++i)
        ShowGauge(elementGauges_[std::size_t(i)], kGaugeOuterRing + i);
    // Four of the five elements have markers, so the fifth gauge's colour is not passed on.
    for (int e = 0; e < 4; ++e)
        view_->SetMarkerColor(e, GaugeColor(elementGauges_[std::size_t(e)]->Value().Color));
    radios_[0]->setChecked(true);
    // Called by hand because setChecked does not emit clicked; without it the defect pairs would
    // stay empty until the first click.
    RadioButton1Click(0);
    // Must come after the element gauges are filled: ShowGauge reads their values back and hands
    // them to the calculation, which would otherwise get zeros.
    ShowGauge(stateGauge_, kGaugeState);
    sprav_->setFocus();
    // F1: the display's page of the program's one help file.
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [] { ShowHelpContext(kShowDefsHelpContext); });
}

void TShowDefsDlg::RadioButton1Click(int tag)
{
    if (tag < 0 || tag > 4)
        return;
    const TElementView &v = kElements[tag];
    for (int i = 0; i < 5; ++i) {
        // The first two pairs are shown for every element; Visible describes pairs 3 to 5, hence
        // the index i - 2. A hidden pair reports code 0 in shownCodes_, whatever its gauge still
        // holds.
        const bool visible = i < 2 || v.Visible[std::size_t(i - 2)];
        images_[std::size_t(i)]->setVisible(visible);
        defectGauges_[std::size_t(i)]->setVisible(visible);
        shownCodes_[std::size_t(i)] = visible ? v.Codes[std::size_t(i)] : 0;
        if (v.Pictures[std::size_t(i)] >= 0)
            images_[std::size_t(i)]->setPixmap(QPixmap::fromImage(LoadBearingPicture(v.Pictures[std::size_t(i)], kDefectPicture)));
        if (v.Codes[std::size_t(i)] >= 0)
            ShowGauge(defectGauges_[std::size_t(i)], v.Codes[std::size_t(i)]);
        if (v.Hints[std::size_t(i)] >= 0)
            images_[std::size_t(i)]->setToolTip(LoadResText(v.Hints[std::size_t(i)]));
    }
    view_->SetElement(v.Markers);
}

// Every gauge of the dialog is filled through here. For kGaugeState the call does more than
// display: it updates DiagKurtosis and DiagState.
void TShowDefsDlg::ShowGauge(TGauge *gauge, int code)
{
    std::array<int, 5> elements{};
    for (int i = 0; i < 5; ++i)
        elements[std::size_t(i)] = elementGauges_[std::size_t(i)] ? elementGauges_[std::size_t(i)]->Value().Value : 0;
    // The leading :: is needed, since the plain name would find this member function instead of
    // the free one that does the calculation.
    TGaugeValue g = ::ShowGauge(code, DiagResult[0].Defect, PorogActive, elements);
    if (code == kGaugeState) {
        TDiagSettings fallback;
        if (!DiagVars)
            ProgramLog().warn("bearing state shown without a work record: default alarm levels");
        // The reference lets both cases share the code below. Without a work record the settings
        // are a local default object, so whatever is changed in it is dropped at the end of the
        // call.
        TDiagSettings &d = DiagVars ? DiagVars->DiagSettings : fallback;
        AdjustPorogByDin(d);
        DiagKurtosis = MergedKurtosis(DiagResult);
        std::array<int, 4> levels{};
        for (int j = 0; j < 4; ++j)
            levels[std::size_t(j)] = BandLevel(DiagResult[0], j);
        // The gauge value computed above is only an input here. It is turned into the residual
        // resource and then into a score, and the score replaces value, maximum and colour on the
        // gauge.
        const double r = ResidualResource(g.Value, DiagKurtosis, levels, d);
        DiagState = StateScore(r, d.YelZone);
        g = {DiagState, 100, StateColor(DiagState)};
    }
    gauge->SetValue(g);
}

int BearingReportKind()
{
    // The program's own MAIN.INI, open for the whole run; read from its folder when it is not.
    if (MainIni)
        return MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0);
    const TIniFile ini(IniDir + QStringLiteral("MAIN.INI"));
    return ini.ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0);
}

QString BearingReportTemplate()
{
    const QString def = TSabrelVars::SabrelBaseDir() + QStringLiteral("/INI/sabrel.dotx");
    if (MainIni)
        return MainIni->ReadString(QStringLiteral("View"), QStringLiteral("SabrelTemplate"), def);
    const TIniFile ini(IniDir + QStringLiteral("MAIN.INI"));
    return ini.ReadString(QStringLiteral("View"), QStringLiteral("SabrelTemplate"), def);
}

// A document kind is tried first and ends the method when its template opens. Any other kind, or a
// template that does not open, leads to the print preview.
void TShowDefsDlg::SpravBtnClick()
{
    const int kind = BearingReportKind();
    if (kind == rkWord || kind == rkWriter) {
        if (OpenTemplateReport(kind, BearingReportTemplate(), this) && CurReport) {
            FillWordReport(*CurReport);
            try {
                CurReport->Close();
                RestoreProgramDir();
            } catch (...) {
                LogCaught("TShowDefsDlg::SpravBtnClick");
            }
            return;
        }
        ProgramLog().warn("bearing report: the template {} did not open, the print report is shown", BearingReportTemplate().toStdString());
    }
    // SbrReportDlg can point at one form only, so a press while a preview is open does nothing.
    if (SbrReportDlg)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool busy = true;
    // Override cursors form a stack, so one restore too many could remove a cursor set elsewhere.
    // The flag makes the second call, from the scope's end, do nothing.
    auto endBusy = [&] {
        if (busy)
            QApplication::restoreOverrideCursor();
        busy = false;
    };
    try {
        SetProgramDir();
    } catch (...) {
        LogCaught("TShowDefsDlg::SpravBtnClick");
    }
    {
        TSbrReportDlg form(stateGauge_->Value().Value, qApp);
        SbrReportDlg = &form;
        // Declared after form and so destroyed before it: the global pointer is cleared while the
        // form still exists, also when the preview throws.
        TAtExit clear{[&] {
            SbrReportDlg = nullptr;
            endBusy();
        }};
        Delay(300);
        // The wait cursor ends before the modal preview, where the user has to work with the
        // mouse.
        endBusy();
        form.Preview(this);
        Delay(300);
    }
    try {
        RestoreProgramDir();
    } catch (...) {
        LogCaught("TShowDefsDlg::SpravBtnClick");
    }
}
