/*
 * Two modal dialogs animate the signals of one measurement: the longitudinal one draws a curve
 * with a square and a value per signal, the two-dimensional one draws two X/Y windows with trails.
 * Each dialog keeps its state in its Anim model, and Anim.Slots is the part both kinds share.
 * Handlers that change the signal, mode, quantity or filter write to Anim.Slots and drop Prepared.
 * The next timer tick sees that, calls Prepare, then Step, then asks the panel to repaint;
 * painting only reads the model. The controls have to be built before WireControls connects them,
 * and the first measurement is filled in last.
 */
#include "modules/ui/AnimForms.h"

#include "analysis/SelectLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/DBLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "core/SignalTypes.h"
#include "widgets/FormPlacement.h"
#include "widgets/SmallControls.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4,
// where std::lround would give 3 and 4.
int RoundEven(double v) { return int(std::nearbyint(v)); }
QString T(int n) { return LoadResText(n); }

void Info(const QString &text) { ShowMsgDlg(text, mtInformation, mbOK); }

// The harmonic list's ticked items.
QStringList Ticked(QListWidget *list)
{
    // The texts come back in list order, and the text is the only thing that identifies a harmonic
    // to ChooseHarmonics, so the items must keep the wording they were filled with.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

void FillCheckList(QListWidget *list, const QStringList &items)
{
    list->clear();
    for (const QString &s : items) {
        // Passing the list to the constructor appends the item and makes the list its owner.
        // Setting flags and check state on an item already in a list emits itemChanged, so a
        // caller with a connected handler has to block the list's signals, as FillHarmonics does.
        auto *it = new QListWidgetItem(s, list);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
}

QGroupBox *BuildMeasurementBox(QWidget *parent, QLabel *(&labels)[5], QPushButton *&select)
{
    // The label and button pointers are taken by reference, so the window's own members are filled
    // here. The labels stay blank until the window writes the five level names into them.
    auto *g = new QGroupBox(T(8810), parent);
    auto *l = new QVBoxLayout(g);
    for (QLabel *&lab : labels) {
        lab = new QLabel(g);
        l->addWidget(lab);
    }
    select = new QPushButton(T(8816), g);
    select->setObjectName(QStringLiteral("BitBtnSelect"));
    l->addWidget(select);
    return g;
}

// The run buttons of both windows ("Старт", "Стоп", "Стереть", "Закрыть"), none of them the
// default button, wired to the window's handlers; the window lays them out.
template <class TWindow>
void BuildRunButtons(TWindow *w, QWidget *parent)
{
    // The template needs a QDialog that has these four button members and the three click handlers
    // accessible. The buttons belong to the given parent, which need not be the window itself.
    auto button = [parent](int text, const char *name) {
        auto *b = new QPushButton(T(text), parent);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog Qt would otherwise let Enter in an edit field press one of these buttons,
        // for example while the filter width is being typed.
        b->setAutoDefault(false);
        return b;
    };
    w->BitBtnStart = button(8802, "BitBtnStart");
    w->BitBtnStop = button(8803, "BitBtnStop");
    w->BitBtnClear = button(8804, "BitBtnClear");
    w->OKBtn = button(8805, "OKBtn");
    QObject::connect(w->BitBtnStart, &QPushButton::clicked, w, [w] { w->BitBtnStartClick(); });
    QObject::connect(w->BitBtnStop, &QPushButton::clicked, w, [w] { w->BitBtnStopClick(); });
    QObject::connect(w->BitBtnClear, &QPushButton::clicked, w, [w] { w->BitBtnClearClick(); });
    // Closing goes through reject, so it ends the dialog the same way as Esc.
    QObject::connect(w->OKBtn, &QPushButton::clicked, w, &QDialog::reject);
}

}  // namespace

QWidget *TAnimSignalPage::BuildSignalPage(QWidget *parent, QWidget *extra)
{
    // Fills the page's member pointers, so it has to run before WireControls, ShowMode or
    // FillHarmonics touches them. The optional extra widget arrives without a parent and is
    // adopted by the page when the grid takes it.
    auto *page = new QWidget(parent);
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setVerticalSpacing(4);
    // Radio buttons exclude each other among those with the same parent. Keeping the modes in this
    // box and the quantities in another lets one of each stay checked.
    auto *modes = new QGroupBox(page);
    auto *ml = new QVBoxLayout(modes);
    RadioButtonAllSign = new QRadioButton(T(8825), modes);
    RadioButtonAllSign->setObjectName(QStringLiteral("RadioButtonAllSign"));
    RadioButtonFiltr = new QRadioButton(T(8826), modes);
    RadioButtonFiltr->setObjectName(QStringLiteral("RadioButtonFiltr"));
    auto *fl = new QHBoxLayout;
    fl->addWidget(RadioButtonFiltr);
    fl->addWidget(new QLabel(T(8822), modes));
    // The same 3 is put back into the field when ParseFilterWidth rejects the typed text.
    EditFiltrCount = new QLineEdit(QStringLiteral("3"), modes);
    EditFiltrCount->setObjectName(QStringLiteral("EditFiltrCount"));
    EditFiltrCount->setFixedWidth(40);
    fl->addWidget(EditFiltrCount);
    fl->addWidget(new QLabel(T(8823), modes));
    fl->addStretch();
    RadioButtonGarmSign = new QRadioButton(T(8830), modes);
    RadioButtonGarmSign->setObjectName(QStringLiteral("RadioButtonGarmSign"));
    ml->addWidget(RadioButtonAllSign);
    ml->addLayout(fl);
    ml->addWidget(RadioButtonGarmSign);
    CheckBoxGarmSinhr = new QCheckBox(T(8827), modes);
    CheckBoxGarmDrobn = new QCheckBox(T(8828), modes);
    CheckBoxGarmAll = new QCheckBox(T(8829), modes);
    CheckBoxGarmSinhr->setChecked(true);
    auto *cl = new QHBoxLayout;
    for (QCheckBox *b : {CheckBoxGarmSinhr, CheckBoxGarmDrobn, CheckBoxGarmAll})
        cl->addWidget(b);
    ml->addLayout(cl);
    grid->addWidget(modes, 0, 0);
    auto *q = new QGroupBox(GetTipName(2), page);
    auto *ql = new QVBoxLayout(q);
    // The numbers 4, 2 and 1 that select the captions are the same ones WireControls passes to
    // QuantityClicked, so a change here has to be made there too.
    RadioButtonAcc = new QRadioButton(GetEdIzmName(4), q);
    RadioButtonVel = new QRadioButton(GetEdIzmName(2), q);
    RadioButtonDis = new QRadioButton(GetEdIzmName(1), q);
    // setChecked does not emit clicked, so this marks the button without going through
    // QuantityClicked; the model's starting Quantity has to agree with it.
    RadioButtonVel->setChecked(true);
    for (QRadioButton *b : {RadioButtonAcc, RadioButtonVel, RadioButtonDis})
        ql->addWidget(b);
    grid->addWidget(q, 0, 1);
    RxCheckListBoxSelGarm = new QListWidget(page);
    RxCheckListBoxSelGarm->setObjectName(QStringLiteral("RxCheckListBoxSelGarm"));
    // Measured from a sample entry in the list's own font, so the minimum width follows the font
    // instead of being a fixed pixel count.
    RxCheckListBoxSelGarm->setMinimumWidth(QFontMetrics(RxCheckListBoxSelGarm->font()).horizontalAdvance(QStringLiteral("  00000.00 Гц - 0.00000  ")) + 30);
    // The list spans both rows of column 2, which leaves row 1 under the two group boxes free for
    // the extra widget.
    grid->addWidget(RxCheckListBoxSelGarm, 0, 2, 2, 1);
    if (extra)
        grid->addWidget(extra, 1, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    return page;
}

void TAnimSignalPage::ShowMode(const TAnimSlots &model, QWidget *harmonicOnly)
{
    // Carries the model's state to the controls, never the other way. The mode buttons are
    // connected through clicked, which setChecked does not emit, so ModeClicked is not entered
    // again from here.
    const int mode = model.Mode;
    // Only the whole and filtered modes can be closed off by the model; the harmonic button is
    // left alone and stays available.
    RadioButtonAllSign->setEnabled(model.WholeModesEnabled);
    RadioButtonFiltr->setEnabled(model.WholeModesEnabled);
    (mode == amWhole ? RadioButtonAllSign : mode == amFiltered ? RadioButtonFiltr : RadioButtonGarmSign)->setChecked(true);
    EditFiltrCount->setEnabled(mode == amFiltered);
    // The harmonic controls are live only in harmonic mode. The longitudinal window also hands in
    // its envelope button, while the two-dimensional one hands in nothing, which is why each
    // pointer is tested.
    for (QWidget *w : std::initializer_list<QWidget *>{CheckBoxGarmSinhr, CheckBoxGarmDrobn, CheckBoxGarmAll, RxCheckListBoxSelGarm, harmonicOnly})
        if (w)
            w->setEnabled(mode == amHarmonics);
}

void TAnimSignalPage::FillHarmonics(TAnimSlots &model, QTimer *clock)
{
    // The timer is held while the list is rebuilt and restarted only if it was running, so
    // refilling the list in a stopped window does not start the animation.
    const bool ran = clock && clock->isActive();
    if (clock)
        clock->stop();
    // Each item added would otherwise emit itemChanged and call HarmonicsChecked, which would
    // choose harmonics from a half-built list. The blocker covers the widget's own signals only,
    // so its view still follows the model.
    QSignalBlocker block(RxCheckListBoxSelGarm);
    FillCheckList(RxCheckListBoxSelGarm, model.FillHarmonicList(CheckBoxGarmSinhr->isChecked(), CheckBoxGarmDrobn->isChecked(), CheckBoxGarmAll->isChecked()));
    if (ran)
        clock->start();
}

void TAnimSignalPage::TakeHarmonics(TAnimSlots &model)
{
    // The choice is stored at once, but the signal is not recomputed here: with Prepared dropped,
    // the next tick or Start does it.
    model.ChooseHarmonics(Ticked(RxCheckListBoxSelGarm));
    model.Prepared = false;
}

// ================================================================ panel and font

TGraphPanel::TGraphPanel(QWidget *parent) : QWidget(parent)
{
    // The panel covers its whole area on each paint, so Qt need not erase it first; erasing would
    // cost time and could flicker between frames.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TGraphPanel::paintEvent(QPaintEvent *)
{
    // Everything goes into an off-screen image first (kept between frames), then onto the panel.
    const QSize s = size().expandedTo(QSize(1, 1));
    if (frame_.size() != s)
        frame_ = QImage(s, QImage::Format_RGB32);
    frame_.fill(Qt::white);
    {
        // The inner block ends this painter before frame_ is drawn onto the panel, so the image is
        // finished by the time it is read.
        QPainter p(&frame_);
        if (OnPaint)
            OnPaint(p);
    }
    QPainter(this).drawImage(0, 0, frame_);
}

void TGraphPanel::resizeEvent(QResizeEvent *)
{
    // The longitudinal window uses this hook to recompute its layout; the two-dimensional window
    // leaves it empty because it derives its geometry from the size at each paint.
    if (OnResize)
        OnResize();
}

QFont AnimLabelFont()
{
    // Worked out once, on the first call, and then handed out as copies. Measuring needs the
    // application object, so the first call must come after that exists.
    static const QFont font = [] {
        QFont f(T(9999));
        // A cell of 12 pixels: the largest pixel size whose line height keeps to it.
        int px = 12;
        f.setPixelSize(px);
        // Shrinks one pixel at a time until the line height fits 12 pixels, and stops at 6 even if
        // it still does not fit.
        while (px > 6 && QFontMetrics(f).height() > 12)
            f.setPixelSize(--px);
        // Digits wider than 5 pixels are condensed towards that width, but never below half. A 7
        // pixel digit gives 100 * 5 / 7, rounded to 71 percent; a 12 pixel digit would give 42 and
        // is held at 50.
        const int digit = QFontMetrics(f).horizontalAdvance(u'0');
        if (digit > 5)
            f.setStretch(std::clamp(int(std::lround(100.0 * 5 / digit)), 50, 100));
        return f;
    }();
    return font;
}

// ================================================================ longitudinal frame

namespace {

// Dotted lines drawn as their points (one on, one off): the dash stroker is the slowest part of
// a frame otherwise.
void DottedH(QPainter &p, int x1, int x2, int y)
{
    // Both ends are included when the distance is even: from 1 to 7 the points are 1, 3, 5 and 7,
    // which is exactly the 6 / 2 + 1 reserved.
    QVector<QPoint> pts;
    pts.reserve((x2 - x1) / 2 + 1);
    for (int x = x1; x <= x2; x += 2)
        pts << QPoint(x, y);
    // One call for the whole line is the point of collecting the dots; a call per dot would lose
    // the gain in speed.
    p.drawPoints(pts.constData(), int(pts.size()));
}

void DottedV(QPainter &p, int x, int y1, int y2)
{
    QVector<QPoint> pts;
    pts.reserve((y2 - y1) / 2 + 1);
    for (int y = y1; y <= y2; y += 2)
        pts << QPoint(x, y);
    p.drawPoints(pts.constData(), int(pts.size()));
}

}  // namespace

void PaintLongBackground(QPainter &p, QSize size, int left, int top, const TLongAnimation &anim)
{
    // The margins are taken off on both sides, so the plot area is centred in the panel.
    // PaintLongFrame repeats the same arithmetic for height and centre, and the two must agree or
    // the curve would leave the grid.
    const int width = size.width() - 2 * left, height = size.height() - 2 * top;
    const int right = left + width, bottom = top + height;
    const int cy = top + height / 2;
    const auto inUse = anim.InUseSet();
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // An outline drawn with a one-pixel pen reaches one pixel past the given width, so one is
    // taken off to keep the right and bottom edges visible.
    p.drawRect(0, 0, size.width() - 1, size.height() - 1);
    p.setPen(QPen(QColor(100, 100, 100), 1, Qt::DashLine));
    p.drawLine(left + 1, cy, right - 2, cy);
    // The zero line above is drawn in any state. The grid waits for a preparation, since the slot
    // positions and the set in use describe a prepared signal.
    if (anim.Slots.Prepared) {
        p.setPen(QColor(100, 100, 100));
        // Lines run outwards from the centre, so the grid is symmetric about zero. With a height
        // of 400 the step is 40 and each side gets lines at 40, 80, 120 and 160; the fifth would
        // fall on the edge and the 5 pixel limit leaves it out.
        const double step = height / 10.0;
        for (double yy = cy + step; yy < bottom - 5; yy += step)
            DottedH(p, left + 1, right - 2, RoundEven(yy));
        for (double yy = cy - step; yy > top + 5; yy -= step)
            DottedH(p, left + 1, right - 2, RoundEven(yy));
        // Slot numbers run from 1 here, both in the set in use and in Layout.X; index 0 is not
        // used.
        for (int k = 1; k <= kLongSlots; ++k)
            if (inUse[std::size_t(k)])
                DottedV(p, anim.Layout.X[std::size_t(k)], top + 1, bottom - 1);
    }
}

QList<QRect> PaintLongFrame(QPainter &p, QSize size, int left, int top, const TLongAnimation &anim, const TLongFrame &frame, bool background)
{
    // Collects the rectangle of each label drawn and returns them in slot order. The list stays
    // empty while nothing is prepared, since then only the optional background is drawn.
    QList<QRect> labels;
    if (background)
        PaintLongBackground(p, size, left, top, anim);
    const int height = size.height() - 2 * top;
    const int cy = top + height / 2;
    // Scale is pixels per unit, and the sign is turned because y grows downwards: with the centre
    // at 200 and a scale of 100, a value of 0.5 lands at 150.
    auto y = [&](double v) { return RoundEven(cy - v * frame.Scale); };
    const bool prepared = anim.Slots.Prepared;
    const auto inUse = anim.InUseSet();
    const TLongLayout &l = anim.Layout;
    // Draws one value per column. Columns are counted from the first slot, so column 1 lies
    // exactly on X[1]. With no columns the reserve is held at 0 and an empty polyline draws
    // nothing.
    auto polyline = [&](auto value) {
        QPolygon poly;
        poly.reserve(std::max(0, l.LastCol - l.FirstCol + 1));
        for (int c = l.FirstCol; c <= l.LastCol; ++c)
            poly << QPoint(l.X[1] + c - 1, y(value(c)));
        p.drawPolyline(poly);
    };
    if (prepared) {
        // A local copy of the pointers lets the current envelope be added after the kept ones, and
        // so drawn over them, without changing the caller's frame. The pointers are borrowed and
        // must outlive this call.
        std::vector<const TOgibClass *> envelopes = frame.Envelopes;
        if (anim.Envelope)
            envelopes.push_back(anim.Envelope.get());
        for (const TOgibClass *e : envelopes) {
            p.setPen(QPen(QColor::fromRgb(e->Color), 1));
            polyline([e](int c) { return e->UpperAt(c); });
            polyline([e](int c) { return e->LowerAt(c); });
        }
        p.setPen(QPen(QColor(0, 0, 255), 1));
        // Columns past the end of the curve are drawn at zero instead of reading beyond the
        // vector.
        polyline([&anim](int c) { return c < int(anim.Curve.size()) ? anim.Curve[std::size_t(c)] : 0.0; });
        p.setBrush(Qt::white);
        for (int k = 1; k <= kLongSlots; ++k) {
            if (!inUse[std::size_t(k)])
                continue;
            // The squares follow the curve in drawing order and are filled white, so they hide the
            // line beneath them and mark the measured points.
            const int x = l.X[std::size_t(k)], yy = y(anim.Values[std::size_t(k)]);
            p.drawRect(QRect(QPoint(x - 3, yy - 3), QPoint(x + 3, yy + 3)));
        }
        // Labels: neighbours that would run into each other go to the next row down.
        const QFont font = AnimLabelFont();
        p.setFont(font);
        const QFontMetrics fm(font);
        p.setPen(QColor(200, 0, 10));
        // For each row, the x from which the next label may start. A label at 100 that is 60 wide
        // ends at 159 and sets the limit to 163; a neighbour at 150 then moves to row 1, while one
        // at 170 stays in row 0.
        std::vector<int> limits;
        const int firstLimit = l.X[1] - 25;
        for (int k = 1; k <= kLongSlots; ++k) {
            if (!inUse[std::size_t(k)])
                continue;
            // Slots.Slots counts from 0 while Layout.X, Values and the set in use count from 1,
            // hence the k - 1.
            const QString text = FloatToTextRightZ(7, anim.Slots.Slots[std::size_t(k - 1)].Value) + u' ' + frame.Units;
            const int x = l.X[std::size_t(k)] - 24;
            std::size_t row = 0;
            // The first row with room wins, so a label returns to the top row as soon as the one
            // before it there has ended.
            while (row < limits.size() && x < limits[row])
                ++row;
            if (row == limits.size())
                limits.push_back(firstLimit);
            const QRect r(x, top + 16 + int(row) * fm.height(), fm.horizontalAdvance(text) + 1, fm.height());
            limits[row] = r.right() + 4;
            // The white fill keeps the curve and grid from showing through the digits.
            p.fillRect(r, Qt::white);
            p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
            labels << r;
        }
    }
    return labels;
}

// ================================================================ longitudinal window

TDlgAnimateForm::TDlgAnimateForm(QWidget *owner, TZamerDBLevel *zamer) : QDialog(owner)
{
    // The name is also the key under which the window's placement is restored below and saved in
    // the destructor, so it must be set before either happens.
    setObjectName(QStringLiteral("DlgAnimateForm"));
    setWindowTitle(T(8851));
    auto *top = new QVBoxLayout(this);
    top->addWidget(BuildPaintPanel(), 1);
    ScrollBarCurTime = new QScrollBar(Qt::Horizontal, this);
    ScrollBarCurTime->setObjectName(QStringLiteral("ScrollBarCurTime"));
    // A single position until Prepare knows the number of frames and sets the real range.
    ScrollBarCurTime->setRange(1, 1);
    top->addWidget(ScrollBarCurTime);

    auto *bottom = new QHBoxLayout;
    TabbedNotebookParam = new QTabWidget(this);
    TabbedNotebookParam->setObjectName(QStringLiteral("TabbedNotebookParam"));
    TabbedNotebookParam->addTab(BuildSignalsPage(TabbedNotebookParam), T(8807));
    TabbedNotebookParam->addTab(BuildParametersPage(TabbedNotebookParam), T(8821));
    // Page 3: the kept envelopes.
    ColorCheckListOgib = new TColorCheckList(TabbedNotebookParam);
    ColorCheckListOgib->setObjectName(QStringLiteral("ColorCheckListOgib"));
    TabbedNotebookParam->addTab(ColorCheckListOgib, T(8852));
    bottom->addWidget(TabbedNotebookParam, 1);
    bottom->addLayout(BuildSidePanel());
    top->addLayout(bottom);

    TimerPaint = new QTimer(this);
    // Matches the slider's starting value of 500, since the interval is 501 minus the slider. The
    // slider is set before its signal is connected, so the interval has to be given here.
    TimerPaint->setInterval(1);
    // BitBtnAddOgibClick gets its colour from this function. QColorDialog returns an invalid
    // colour on cancel, and that is taken as no envelope.
    AskColor = [](QWidget *parent) { return QColorDialog::getColor(Qt::red, parent); };
    // All controls and the timer exist from here on, which the connections need.
    WireControls();

    resize(900, 640);
    RestoreFormPlacement(this, objectName());
    Scale = PaintPanelShow->height() / 2;
    BitBtnStop->setEnabled(false);
    // Comes last because it stops the timer, writes the labels and fills the grid, the menu and
    // the harmonic list.
    SelectMeasurement(zamer);
}


// The plot: the frame's background kept as an image while the size, the layout and the
// preparation stay, the envelopes, curve, squares and labels over it.
TGraphPanel *TDlgAnimateForm::BuildPaintPanel()
{
    PaintPanelShow = new TGraphPanel(this);
    PaintPanelShow->setObjectName(QStringLiteral("PaintPanelShow"));
    PaintPanelShow->setMinimumSize(500, 240);
    // This runs at paint time, not now: it uses ColorCheckListOgib, which the constructor creates
    // only after this panel, so nothing may force a paint before then.
    PaintPanelShow->OnPaint = [this](QPainter &p) {
        TLongFrame f;
        f.Scale = Scale;
        f.Units = GetEdIzmText(Anim.Slots.Quantity);
        // Collects the envelopes ticked on page 3. The pointer was stored as a void pointer under
        // "ogib" by BitBtnAddOgibClick, so the property name and the type must match on both
        // sides.
        for (int i = 0; i < ColorCheckListOgib->count(); ++i)
            if (ColorCheckListOgib->item(i)->checkState() == Qt::Checked)
                if (auto *holder = ColorCheckListOgib->ObjectAt(i))
                    if (auto *e = static_cast<const TOgibClass *>(holder->property("ogib").value<void *>()))
                        f.Envelopes.push_back(e);
        const QSize size = PaintPanelShow->size();
        // The grid changes only with the size, the layout and the preparation: kept as an image.
        const QString key = QStringLiteral("%1x%2 %3 %4").arg(size.width()).arg(size.height()).arg(Anim.Slots.Prepared).arg(Anim.Layout.X[1] * 131 + Anim.Layout.Last * 7 + Anim.Layout.LastCol);
        if (key != backgroundKey_ || background_.size() != size) {
            background_ = QImage(size, QImage::Format_RGB32);
            background_.fill(Qt::white);
            QPainter bp(&background_);
            PaintLongBackground(bp, size, PanelLeft, PanelTop, Anim);
            backgroundKey_ = key;
        }
        p.drawImage(0, 0, background_);
        // Background drawing is switched off because the kept image is already on the panel;
        // repeating it would also spend the time the image saves.
        PaintLongFrame(p, size, PanelLeft, PanelTop, Anim, f, false);
    };
    // The layout works in plot width, the panel less both margins. Prepare and Step are given the
    // same expression, so curve columns and slot positions stay in step.
    PaintPanelShow->OnResize = [this] { Anim.Relayout(PanelLeft, PaintPanelShow->width() - 2 * PanelLeft); };
    return PaintPanelShow;
}

// Page 1: the measurement and the signal grid with its menu.
QWidget *TDlgAnimateForm::BuildSignalsPage(QWidget *parent)
{
    auto *p1 = new QWidget(parent);
    auto *p1l = new QHBoxLayout(p1);
    p1l->addWidget(BuildMeasurementBox(p1, LabelCur, BitBtnSelect));
    RxDrawGridSignal = new TIntStringGrid(p1);
    RxDrawGridSignal->setObjectName(QStringLiteral("RxDrawGridSignal"));
    RxDrawGridSignal->setColumnCount(3);
    // FillSignalGrid, ToggleRow, PutChannel and eventFilter count on these 14 rows; a change has
    // to reach all of them.
    RxDrawGridSignal->setRowCount(14);
    RxDrawGridSignal->setHorizontalHeaderLabels({T(8857), T(8858), T(8859)});
    RxDrawGridSignal->verticalHeader()->hide();
    RxDrawGridSignal->setSelectionBehavior(QAbstractItemView::SelectRows);
    RxDrawGridSignal->setSelectionMode(QAbstractItemView::SingleSelection);
    RxDrawGridSignal->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RxDrawGridSignal->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    // With this policy a right click arrives as a signal, and WireControls answers it by selecting
    // the row and opening PopupMenuSignal.
    RxDrawGridSignal->setContextMenuPolicy(Qt::CustomContextMenu);
    // Space is caught in eventFilter before the table can act on it.
    RxDrawGridSignal->installEventFilter(this);
    p1l->addWidget(RxDrawGridSignal, 1);
    PopupMenuSignal = new QMenu(this);
    return p1;
}

// Page 2: the signal parameters, the envelope button and the repeat box.
QWidget *TDlgAnimateForm::BuildParametersPage(QWidget *parent)
{
    // Created without a parent on purpose: BuildSignalPage puts it into the page's grid, which
    // makes the page its owner.
    auto *extra = new QWidget;
    auto *el = new QHBoxLayout(extra);
    BitBtnAddOgib = new QPushButton(T(8854), extra);
    BitBtnAddOgib->setObjectName(QStringLiteral("BitBtnAddOgib"));
    CheckBoxLoop = new QCheckBox(T(8855), extra);
    CheckBoxLoop->setChecked(true);
    el->addWidget(BitBtnAddOgib);
    el->addWidget(CheckBoxLoop);
    el->addStretch();
    return BuildSignalPage(parent, extra);
}

// Run, scale and time.
QVBoxLayout *TDlgAnimateForm::BuildSidePanel()
{
    auto *side = new QVBoxLayout;
    BuildRunButtons(this, this);
    for (QPushButton *b : {BitBtnStart, BitBtnStop, BitBtnClear, OKBtn})
        side->addWidget(b);
    auto *scale = new QGroupBox(T(8853), this);
    auto *sl = new QHBoxLayout(scale);
    SpinButtonUp = new QPushButton(QStringLiteral("▲"), scale);
    SpinButtonDown = new QPushButton(QStringLiteral("▼"), scale);
    BitBtnMashtab = new QPushButton(QStringLiteral("1:1"), scale);
    for (QPushButton *b : {SpinButtonUp, SpinButtonDown, BitBtnMashtab}) {
        b->setAutoDefault(false);
        sl->addWidget(b);
    }
    side->addWidget(scale);
    auto *time = new QGroupBox(T(8834), this);
    auto *tl = new QVBoxLayout(time);
    LabelTime = new QLabel(time);
    tl->addWidget(LabelTime);
    tl->addWidget(new QLabel(T(8835), time));
    RxSliderSpeed = new QSlider(Qt::Horizontal, time);
    RxSliderSpeed->setObjectName(QStringLiteral("RxSliderSpeed"));
    // The range gives timer intervals from 491 ms at 10 down to 1 ms at 500, so moving right is
    // faster.
    RxSliderSpeed->setRange(10, 500);
    RxSliderSpeed->setValue(500);
    tl->addWidget(RxSliderSpeed);
    side->addWidget(time);
    side->addStretch();
    return side;
}

void TDlgAnimateForm::WireControls()
{
    connect(SpinButtonUp, &QPushButton::clicked, this, [this] { SpinButtonYUpClick(); });
    connect(SpinButtonDown, &QPushButton::clicked, this, [this] { SpinButtonYDownClick(); });
    connect(BitBtnMashtab, &QPushButton::clicked, this, [this] { BitBtnMashtabClick(); });
    connect(RxSliderSpeed, &QSlider::valueChanged, this, [this] { RxSliderSpeedChange(); });
    // sliderMoved comes only from dragging. The tick moves the bar with setValue, and with
    // valueChanged here each tick would write the frame and time back into the model.
    connect(ScrollBarCurTime, &QScrollBar::sliderMoved, this, [this](int v) { ScrollBarCurTimeScroll(v); });
    connect(TimerPaint, &QTimer::timeout, this, [this] { TimerPaintTimer(); });
    connect(BitBtnAddOgib, &QPushButton::clicked, this, [this] { BitBtnAddOgibClick(); });
    connect(RxDrawGridSignal, &QTableWidget::cellClicked, this, [this] { RxDrawGridSignalClick(); });
    connect(RxDrawGridSignal, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // rowAt gives -1 below the last row, which falls back to the first. The row has to be
        // selected before the menu opens, because the menu commands act on the current row.
        RxDrawGridSignal->selectRow(std::max(0, RxDrawGridSignal->rowAt(pos.y())));
        // Brings the first menu entry's text and enabled state up to date for the row just
        // selected.
        RxDrawGridSignalClick();
        // The position of this signal is relative to the viewport, not to the whole table with its
        // header, so it is mapped through the viewport.
        PopupMenuSignal->popup(RxDrawGridSignal->viewport()->mapToGlobal(pos));
    });
    connect(BitBtnSelect, &QPushButton::clicked, this, [this] {
        TDBLevel *picked = nullptr;
        // Cancelling, or picking a level that is not a measurement, leaves the current measurement
        // and its animation as they were.
        if (SelectArchiveLevel(this, Anim.Slots.Measurement(), 8, picked, DefaultKindFilter) && picked)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(picked))
                SelectMeasurement(z);
    });
    // These use clicked, not toggled, so a handler runs once for a user's choice: neither the
    // button being unchecked nor ShowMode setting one triggers it.
    connect(RadioButtonAllSign, &QRadioButton::clicked, this, [this] { ModeClicked(amWhole); });
    connect(RadioButtonFiltr, &QRadioButton::clicked, this, [this] { ModeClicked(amFiltered); });
    connect(RadioButtonGarmSign, &QRadioButton::clicked, this, [this] { ModeClicked(amHarmonics); });
    connect(RadioButtonAcc, &QRadioButton::clicked, this, [this] { QuantityClicked(4); });
    connect(RadioButtonVel, &QRadioButton::clicked, this, [this] { QuantityClicked(2); });
    connect(RadioButtonDis, &QRadioButton::clicked, this, [this] { QuantityClicked(1); });
    for (QCheckBox *b : {CheckBoxGarmSinhr, CheckBoxGarmDrobn, CheckBoxGarmAll})
        connect(b, &QCheckBox::clicked, this, [this] {
            Anim.Slots.Prepared = false;
            FillHarmonicList();
        });
    connect(RxCheckListBoxSelGarm, &QListWidget::itemChanged, this, [this] { HarmonicsChecked(); });
    connect(EditFiltrCount, &QLineEdit::editingFinished, this, [this] { FilterWidthEdited(); });
    // Ticking a kept envelope changes only what is drawn, so a repaint is enough and the
    // preparation stays valid. qOverload picks the update without arguments.
    connect(ColorCheckListOgib, &QListWidget::itemChanged, PaintPanelShow, qOverload<>(&QWidget::update));
}

TDlgAnimateForm::~TDlgAnimateForm()
{
    // Runs while the child widgets still exist; Qt deletes them afterwards in the base destructor.
    // That is why the geometry, the timer and the envelope list can still be used here.
    SaveFormPlacement(this, objectName());
    TimerPaint->stop();
    ClearEnvelopes();
    Anim.Envelope.reset();
    Anim.Slots.Release();
}

// The timer is the only record of whether the animation runs; there is no separate flag to keep in
// step.
bool TDlgAnimateForm::Running() const { return TimerPaint->isActive(); }

void TDlgAnimateForm::ClearEnvelopes()
{
    if (ColorCheckListOgib)
        ColorCheckListOgib->Clear();
}

// T is multiplied by 1000 for display, so 0.0125 is handed to the formatter as 12.5.
void TDlgAnimateForm::ShowTime() { LabelTime->setText(QStringLiteral("t = ") + FloatToShortText(7, Anim.Slots.T * 1000) + T(8836)); }

void TDlgAnimateForm::UpdateModeControls() { ShowMode(Anim.Slots, BitBtnAddOgib); }

void TDlgAnimateForm::SelectMeasurement(TZamerDBLevel *zamer)
{
    // The order matters: the timer stops before the model is emptied, and the envelopes kept from
    // the old measurement go before the new one is set.
    BitBtnStopClick();
    ClearEnvelopes();
    Anim.Clear();
    Anim.Slots.SetMeasurement(zamer);
    const QStringList names = Anim.Slots.LevelNames();
    // value(k) gives an empty string past the end of the list, so a short list also blanks the
    // labels left over from the previous measurement.
    for (int k = 0; k < 5; ++k)
        LabelCur[k]->setText(names.value(k));
    FillSignalGrid();
}

void TDlgAnimateForm::FillSignalGrid()
{
    // Kept as a member because PutChannel later looks up the name of the chosen channel in it.
    offered_ = Anim.Slots.FillSignalList();
    // Every row and its slot are emptied first, so nothing survives from a longer earlier list.
    // Channel 0 means no signal, and Marked counts rows from 1. setItem deletes the cell item it
    // replaces.
    for (int r = 0; r < 14; ++r) {
        RxDrawGridSignal->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        RxDrawGridSignal->setItem(r, 1, new QTableWidgetItem(QString()));
        RxDrawGridSignal->setItem(r, 2, new QTableWidgetItem(QString()));
        Anim.Slots.Slots[std::size_t(r)].Channel = 0;
        Anim.Marked[std::size_t(r + 1)] = false;
    }
    // Clearing deletes the old entries together with their connections. The toggle entry must be
    // added first, as RxDrawGridSignalClick finds it by position 0.
    PopupMenuSignal->clear();
    QAction *first = PopupMenuSignal->addAction(T(8856));
    connect(first, &QAction::triggered, this, [this] { ToggleRow(); });
    for (std::size_t k = 0; k < offered_.size(); ++k) {
        const TAnimChannel &c = offered_[k];
        // The first 14 channels get rows of their own and start marked; all of them go into the
        // menu. With 16 offered, the last two can be reached only by placing them on a row through
        // the menu.
        if (k < 14) {
            RxDrawGridSignal->item(int(k), 1)->setText(c.Name);
            RxDrawGridSignal->item(int(k), 2)->setText(QStringLiteral("X"));
            Anim.Slots.Slots[k].Channel = c.Channel;
            Anim.Marked[k + 1] = true;
        }
        QAction *a = PopupMenuSignal->addAction(c.Name);
        // Copied as a number, because c refers into offered_, which the next fill replaces while
        // the lambda lives on in the menu.
        const int channel = c.Channel;
        connect(a, &QAction::triggered, this, [this, channel] { PutChannel(channel); });
    }
    RxDrawGridSignal->selectRow(0);
    Anim.Slots.Prepared = false;
    UpdateModeControls();
    FillHarmonicList();
}

void TDlgAnimateForm::RxDrawGridSignalClick()
{
    // Without a current row the first one is taken, so the menu entry still gets a definite state.
    const int row = std::max(0, RxDrawGridSignal->currentRow());
    QAction *first = PopupMenuSignal->actions().value(0);
    if (!first)
        return;
    if (Anim.Marked[std::size_t(row + 1)]) {
        first->setText(T(8862));
        first->setEnabled(true);
    } else {
        first->setText(T(8863));
        // An unmarked row can be marked only if it holds a channel; ToggleRow applies the same
        // rule.
        first->setEnabled(Anim.Slots.Slots[std::size_t(row)].Channel > 0);
    }
}

void TDlgAnimateForm::ToggleRow()
{
    const int row = RxDrawGridSignal->currentRow();
    if (row < 0 || row >= 14)
        return;
    // A reference into the model, so flipping it below changes what the animation uses, and the X
    // in the grid merely mirrors it.
    bool &mark = Anim.Marked[std::size_t(row + 1)];
    if (!mark && Anim.Slots.Slots[std::size_t(row)].Channel <= 0)
        return;
    mark = !mark;
    RxDrawGridSignal->item(row, 2)->setText(mark ? QStringLiteral("X") : QString());
    // Kept envelopes were made for the previous set of points and no longer fit once a point is
    // added or removed.
    ClearEnvelopes();
    Anim.Slots.Prepared = false;
}

void TDlgAnimateForm::PutChannel(int channel)
{
    const int row = RxDrawGridSignal->currentRow();
    if (row < 0 || row >= 14)
        return;
    // Placing a channel also marks the row, whatever its state was. A number that is not in the
    // offered list leaves the row unchanged.
    for (const TAnimChannel &c : offered_)
        if (c.Channel == channel) {
            RxDrawGridSignal->item(row, 1)->setText(c.Name);
            RxDrawGridSignal->item(row, 2)->setText(QStringLiteral("X"));
            Anim.Slots.Slots[std::size_t(row)].Channel = channel;
            Anim.Marked[std::size_t(row + 1)] = true;
        }
    ClearEnvelopes();
    Anim.Slots.Prepared = false;
}

bool TDlgAnimateForm::eventFilter(QObject *watched, QEvent *event)
{
    // Space toggles the current row. The key is swallowed even on a row without a channel, so the
    // table's own handling of Space, which acts on the selection, does not run.
    if (watched == RxDrawGridSignal && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        const int row = RxDrawGridSignal->currentRow();
        if (row >= 0 && row < 14 && Anim.Slots.Slots[std::size_t(row)].Channel > 0)
            ToggleRow();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool TDlgAnimateForm::Prepare()
{
    // The timer is held during the preparation and resumed only if it was running, so a call from
    // BitBtnStartClick, which starts the timer itself after its checks, leaves it stopped.
    const bool wasRunning = Running();
    TimerPaint->stop();
    const bool ok = Anim.Prepare(PanelLeft, PaintPanelShow->width() - 2 * PanelLeft);
    if (!ok) {
        // A failed preparation also resets the buttons, so the window does not look as if it were
        // running; callers need only check the result.
        BitBtnStopClick();
        return false;
    }
    // At least one frame, so the bar's range cannot turn empty when the model reports none.
    const int p = std::max(1, Anim.Slots.P);
    ScrollBarCurTime->setRange(1, p);
    // A page is a tenth of the frames, at least 1: 1000 frames give 100 and 5 frames give 1. Above
    // 524288 frames it is fixed at 16384.
    ScrollBarCurTime->setPageStep(p <= 524288 ? std::max(1, p / 10) : 16384);
    ScrollBarCurTime->setValue(1);
    if (wasRunning)
        TimerPaint->start();
    return true;
}

void TDlgAnimateForm::FillHarmonicList()
{
    // The refilled list starts with no ticks, so the earlier choice and the envelope computed from
    // it are dropped with it. Envelopes kept on page 3 are not touched here.
    Anim.Slots.Harmonics.clear();
    Anim.Envelope.reset();
    FillHarmonics(Anim.Slots, TimerPaint);
    UpdateModeControls();
}

void TDlgAnimateForm::HarmonicsChecked()
{
    TakeHarmonics(Anim.Slots);
    // The envelope belonged to the previous choice. Until a new one exists, BitBtnAddOgibClick
    // answers with a message.
    Anim.Envelope.reset();
}

void TDlgAnimateForm::ModeClicked(int mode)
{
    Anim.Slots.Mode = mode;
    Anim.Slots.Prepared = false;
    UpdateModeControls();
    // Entering harmonic mode starts from a fresh, unticked list; the other two modes do not use it
    // and leave it alone.
    if (mode == amHarmonics)
        FillHarmonicList();
}

void TDlgAnimateForm::QuantityClicked(int units)
{
    // Kept envelopes are in the old units and cannot be drawn against the new ones. Clicking the
    // quantity already in use keeps them.
    if (Anim.Slots.Quantity != units)
        ClearEnvelopes();
    Anim.Slots.Quantity = units;
    Anim.Slots.Prepared = false;
    FillHarmonicList();
}

void TDlgAnimateForm::FilterWidthEdited()
{
    bool ok = false;
    Anim.Slots.FilterWidth = ParseFilterWidth(EditFiltrCount->text(), ok);
    if (!ok)
        EditFiltrCount->setText(QStringLiteral("3"));
    Anim.Slots.Prepared = false;
}

void TDlgAnimateForm::TimerPaintTimer()
{
    // A tick that arrives while a preparation is under way is dropped, since the model is only
    // half built then.
    if (Anim.Slots.Preparing)
        return;
    // Settings handlers only drop Prepared, so several changes in a row cost one preparation,
    // here. After a failure Prepare has already stopped the timer.
    if (!Anim.Slots.Prepared && !Prepare())
        return;
    const bool go = Anim.Step(PanelLeft, PaintPanelShow->width() - 2 * PanelLeft);
    ScrollBarCurTime->setValue(Anim.Slots.Frame);
    ShowTime();
    // A false result from Step ends the run; the buttons are put back and the last painted frame
    // stays on the panel.
    if (!go) {
        BitBtnStopClick();
        return;
    }
    PaintPanelShow->update();
}

void TDlgAnimateForm::BitBtnStartClick()
{
    if (!Anim.Slots.Prepared)
        Prepare();
    // Read after the preparation attempt above, so it describes the present channels and marks.
    const auto inUse = Anim.InUseSet();
    if (std::none_of(inUse.begin(), inUse.end(), [](bool b) { return b; })) {
        BitBtnStopClick();
        Info(T(8860));
        return;
    }
    // Only harmonic mode depends on the ticked list; with nothing ticked there is no signal to
    // build.
    if (Anim.Slots.Mode == amHarmonics && Anim.Slots.Harmonics.empty()) {
        Info(T(8861));
        BitBtnStopClick();
        return;
    }
    BitBtnStart->setEnabled(false);
    BitBtnStop->setEnabled(true);
    TimerPaint->start();
}

void TDlgAnimateForm::BitBtnStopClick()
{
    TimerPaint->stop();
    BitBtnStart->setEnabled(true);
    BitBtnStop->setEnabled(false);
}

void TDlgAnimateForm::BitBtnClearClick()
{
    Anim.Clear();
    ScrollBarCurTime->setValue(1);
    // A running animation takes its next step at once instead of waiting for the timer. The label
    // is set to 0 afterwards, because the tick writes its own time into it.
    if (Running())
        TimerPaintTimer();
    LabelTime->setText(QStringLiteral("0"));
    PaintPanelShow->update();
}

void TDlgAnimateForm::RxSliderSpeedChange() { TimerPaint->setInterval(501 - RxSliderSpeed->value()); }

void TDlgAnimateForm::SpinButtonYDownClick()
{
    // Zooming works by factors, with the limit tested before the step, so a scale of 1.05 still
    // goes to 0.945 and then stays. One step up and one down do not cancel exactly: 1.1 * 0.9 =
    // 0.99.
    if (Scale > 1)
        Scale *= 0.9;
}

void TDlgAnimateForm::SpinButtonYUpClick()
{
    // The upper limit follows the panel: at a height of 400 the scale stops growing once it has
    // reached 4000 pixels per unit.
    if (Scale < 10.0 * PaintPanelShow->height())
        Scale *= 1.1;
}

// One unit takes half the panel height, so at 400 pixels a value of 1 is drawn 200 pixels from the
// centre line.
void TDlgAnimateForm::BitBtnMashtabClick() { Scale = PaintPanelShow->height() / 2; }

void TDlgAnimateForm::ScrollBarCurTimeScroll(int position)
{
    Anim.Slots.Frame = position;
    // Positions count from 1, so position 1 is time 0. The time step depends on the mode: with a
    // Dt of 0.001, position 101 in harmonic mode gives 0.1.
    Anim.Slots.T = (position - 1) * (Anim.Slots.Mode == amHarmonics ? Anim.Slots.Dt : Anim.Slots.Dx);
    ShowTime();
}

void TDlgAnimateForm::BitBtnAddOgibClick()
{
    if (Anim.Slots.Harmonics.empty()) {
        Info(T(8861));
        return;
    }
    if (!Anim.Envelope) {
        Info(T(8864));
        return;
    }
    // The colour dialog runs its own event loop, in which ticks would go on changing the model.
    // The animation stays stopped afterwards, even if the choice is cancelled.
    BitBtnStopClick();
    const QColor color = AskColor ? AskColor(this) : QColor();
    if (!color.isValid())
        return;
    // A copy of its own, because Anim.Envelope is reset whenever the harmonics change while the
    // kept one has to stay.
    auto copy = std::make_unique<TOgibClass>(*Anim.Envelope);
    copy->Color = color.rgb();
    // At most ten frequencies are stored: with 12 chosen harmonics the first ten in their stored
    // order are taken, and only those are then sorted upwards.
    copy->Count = int(std::min<std::size_t>(10, Anim.Slots.Harmonics.size()));
    for (int k = 0; k < copy->Count; ++k)
        copy->Freqs[std::size_t(k)] = Anim.Slots.Harmonics[std::size_t(k)].Freq;
    std::sort(copy->Freqs.begin(), copy->Freqs.begin() + copy->Count);
    // The list item owns a holder object; the envelope lives as long as it.
    auto *holder = new QObject;
    TOgibClass *raw = copy.release();
    holder->setProperty("ogib", QVariant::fromValue(static_cast<void *>(raw)));
    // From release on, this connection is what frees the envelope, so deleting the holder deletes
    // the envelope once. Nothing else may delete raw.
    QObject::connect(holder, &QObject::destroyed, [raw] { delete raw; });
    const int index = ColorCheckListOgib->AddColorItemWithObject(EnvelopeCaption(*raw), holder, raw->Color);
    if (QListWidgetItem *it = ColorCheckListOgib->item(index)) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // Starts unticked and so is not drawn until the user ticks it. The itemChanged this emits
        // only causes a repaint.
        it->setCheckState(Qt::Unchecked);
    }
}

// ================================================================ two-dimensional window

TDlgAnimate2D::TDlgAnimate2D(QWidget *owner, TZamerDBLevel *zamer) : QDialog(owner)
{
    // Serves as the key for the saved placement, as in the longitudinal window, and so must differ
    // from that window's name.
    setObjectName(QStringLiteral("DlgAnimate2D"));
    setWindowTitle(T(8801));
    setMinimumSize(755, 561);
    auto *top = new QVBoxLayout(this);
    PaintPanelShow = new TGraphPanel(this);
    PaintPanelShow->setObjectName(QStringLiteral("PaintPanelShow"));
    PaintPanelShow->OnPaint = [this](QPainter &p) { PaintFrame(p, PaintPanelShow->size()); };
    top->addWidget(PaintPanelShow, 1);
    auto *panel1 = new QWidget(this);
    // 216 pixels as designed, more when its controls need more to stay apart.
    panel1->setMinimumHeight(216);
    // The fixed vertical policy gives all spare height to the drawing above.
    panel1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *bottom = new QHBoxLayout(panel1);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *tabs = new QTabWidget(panel1);
    tabs->addTab(BuildSelectorsPage(tabs), T(8807));
    tabs->addTab(BuildParametersPage(tabs), T(8821));
    bottom->addWidget(tabs, 1);
    bottom->addLayout(BuildSidePanel(panel1));
    top->addWidget(panel1);

    TimerPaint = new QTimer(this);
    // Agrees with the slider's starting value, as 220 - 110 = 110; the slider was set before its
    // signal was connected.
    TimerPaint->setInterval(110);
    WireControls();

    resize(900, 700);
    RestoreFormPlacement(this, objectName());
    BitBtnStop->setEnabled(false);
    // A starting length for the trail; Prepare passes on the value of the spin box through
    // RequestedLength.
    Anim.Trail.SetLength(50);
    Anim.Slots.SetMeasurement(zamer);
    const QStringList names = Anim.Slots.LevelNames();
    for (int k = 0; k < 5; ++k)
        LabelCur[k]->setText(names.value(k));
    // Needs the measurement and all controls in place: it picks the four channels and then fills
    // the harmonic list.
    FillSelectors();
}


// Page 1: the X and Y selectors of both windows and the measurement.
QWidget *TDlgAnimate2D::BuildSelectorsPage(QWidget *parent)
{
    auto *p1 = new QWidget(parent);
    auto *p1l = new QHBoxLayout(p1);
    // Builds one window's pair of boxes and stores them through the references, so the members are
    // set by the two calls below.
    auto window = [&](int title, TIntComboBox *&x, TIntComboBox *&y, const char *xName, const char *yName) {
        auto *g = new QGroupBox(T(title), p1);
        auto *gl = new QGridLayout(g);
        x = new TIntComboBox(g);
        y = new TIntComboBox(g);
        x->setObjectName(QString::fromLatin1(xName));
        y->setObjectName(QString::fromLatin1(yName));
        gl->addWidget(new QLabel(QStringLiteral("X"), g), 0, 0);
        gl->addWidget(x, 0, 1);
        gl->addWidget(new QLabel(QStringLiteral("Y"), g), 1, 0);
        gl->addWidget(y, 1, 1);
        p1l->addWidget(g);
    };
    // The names run against the labels: the box beside "X" is held in ComboBoxY1 and the one
    // beside "Y" in ComboBoxX1, and likewise for window 2. Selector and PaintFrame follow this
    // arrangement.
    window(8808, ComboBoxY1, ComboBoxX1, "ComboBoxY1", "ComboBoxX1");
    window(8809, ComboBoxY2, ComboBoxX2, "ComboBoxY2", "ComboBoxX2");
    p1l->addWidget(BuildMeasurementBox(p1, LabelCur, BitBtnSelect));
    return p1;
}

// Page 2: the signal parameters, the trail length and the linked view.
QWidget *TDlgAnimate2D::BuildParametersPage(QWidget *parent)
{
    auto *extra = new QWidget;
    auto *el = new QHBoxLayout(extra);
    el->addWidget(new QLabel(T(8812), extra));
    RxSpinEditOborot = new QSpinBox(extra);
    RxSpinEditOborot->setObjectName(QStringLiteral("RxSpinEditOborot"));
    RxSpinEditOborot->setRange(10, 200);
    RxSpinEditOborot->setValue(100);
    el->addWidget(RxSpinEditOborot);
    auto *link = new QGroupBox(T(8813), extra);
    auto *ll = new QHBoxLayout(link);
    RadioButtonViewOtd = new QRadioButton(T(8814), link);
    RadioButtonViewLink = new QRadioButton(T(8815), link);
    RadioButtonViewOtd->setChecked(true);
    ll->addWidget(RadioButtonViewOtd);
    ll->addWidget(RadioButtonViewLink);
    el->addWidget(link);
    el->addStretch();
    return BuildSignalPage(parent, extra);
}

// Run, scale and time.
QVBoxLayout *TDlgAnimate2D::BuildSidePanel(QWidget *parent)
{
    auto *side = new QVBoxLayout;
    BuildRunButtons(this, parent);
    auto *runs = new QGridLayout;
    runs->addWidget(BitBtnStart, 0, 0);
    runs->addWidget(BitBtnStop, 0, 1);
    runs->addWidget(BitBtnClear, 1, 0);
    runs->addWidget(OKBtn, 1, 1);
    side->addLayout(runs);
    auto *scale = new QGroupBox(T(8806), parent);
    auto *sl = new QHBoxLayout(scale);
    ScrollButton1 = new TScrollButton(scale);
    ScrollButton1->setFixedSize(48, 48);
    BitBtnMashtab = new QPushButton(QStringLiteral("1:1"), scale);
    BitBtnMashtab->setAutoDefault(false);
    sl->addWidget(ScrollButton1);
    sl->addWidget(BitBtnMashtab);
    side->addWidget(scale);
    auto *time = new QGroupBox(T(8834), parent);
    auto *tl = new QVBoxLayout(time);
    LabelTime = new QLabel(time);
    tl->addWidget(LabelTime);
    RxSliderSpeed = new QSlider(Qt::Horizontal, time);
    RxSliderSpeed->setObjectName(QStringLiteral("RxSliderSpeed"));
    // Gives timer intervals from 210 ms at 10 down to 20 ms at 200.
    RxSliderSpeed->setRange(10, 200);
    RxSliderSpeed->setValue(110);
    tl->addWidget(RxSliderSpeed);
    side->addWidget(time);
    return side;
}

void TDlgAnimate2D::WireControls()
{
    connect(BitBtnMashtab, &QPushButton::clicked, this, [this] { BitBtnMashtabClick(); });
    ScrollButton1->OnLeft = [this] { ScaleX(false); };
    ScrollButton1->OnRight = [this] { ScaleX(true); };
    ScrollButton1->OnDown = [this] { ScaleY(false); };
    ScrollButton1->OnUp = [this] { ScaleY(true); };
    connect(RxSliderSpeed, &QSlider::valueChanged, this, [this] { RxSliderSpeedChange(); });
    connect(TimerPaint, &QTimer::timeout, this, [this] { TimerPaintTimer(); });
    // activated is emitted only for a user's choice, so setCurrentIndex in FillSelectors does not
    // lead here. The slot number is captured by value, since the loop variable is gone when the
    // lambda runs.
    for (int s = 1; s <= 4; ++s)
        connect(Selector(s), &QComboBox::activated, this, [this, s] { SelectorChanged(s); });
    connect(RxSpinEditOborot, &QSpinBox::editingFinished, this, [this] { RxSpinEditOborotExit(); });
    connect(BitBtnSelect, &QPushButton::clicked, this, [this] {
        TDBLevel *picked = nullptr;
        if (SelectArchiveLevel(this, Anim.Slots.Measurement(), 8, picked, DefaultKindFilter) && picked)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(picked)) {
                BitBtnStopClick();
                Anim.Slots.SetMeasurement(z);
                const QStringList names = Anim.Slots.LevelNames();
                for (int k = 0; k < 5; ++k)
                    LabelCur[k]->setText(names.value(k));
                FillSelectors();
                // Has to follow FillSelectors: it runs one tick at once, and that tick prepares
                // the new measurement with the channels just selected.
                BitBtnClearClick();
            }
    });
    connect(RadioButtonAllSign, &QRadioButton::clicked, this, [this] { ModeClicked(amWhole); });
    connect(RadioButtonFiltr, &QRadioButton::clicked, this, [this] { ModeClicked(amFiltered); });
    connect(RadioButtonGarmSign, &QRadioButton::clicked, this, [this] { ModeClicked(amHarmonics); });
    connect(RadioButtonAcc, &QRadioButton::clicked, this, [this] { QuantityClicked(4); });
    connect(RadioButtonVel, &QRadioButton::clicked, this, [this] { QuantityClicked(2); });
    connect(RadioButtonDis, &QRadioButton::clicked, this, [this] { QuantityClicked(1); });
    for (QCheckBox *b : {CheckBoxGarmSinhr, CheckBoxGarmDrobn, CheckBoxGarmAll})
        connect(b, &QCheckBox::clicked, this, [this] {
            Anim.Slots.Prepared = false;
            FillHarmonicList();
        });
    connect(RxCheckListBoxSelGarm, &QListWidget::itemChanged, this, [this] { HarmonicsChecked(); });
    connect(EditFiltrCount, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        Anim.Slots.FilterWidth = ParseFilterWidth(EditFiltrCount->text(), ok);
        if (!ok)
            EditFiltrCount->setText(QStringLiteral("3"));
        Anim.Slots.Prepared = false;
    });
    // Choosing either view toggles this button, so one connection covers both directions.
    connect(RadioButtonViewLink, &QRadioButton::toggled, PaintPanelShow, qOverload<>(&QWidget::update));
}

TDlgAnimate2D::~TDlgAnimate2D()
{
    SaveFormPlacement(this, objectName());
    TimerPaint->stop();
    Anim.Slots.Release();
}

TIntComboBox *TDlgAnimate2D::Selector(int slot) const
{
    // Slots 1 and 2 are the horizontal and vertical signal of window 1, slots 3 and 4 those of
    // window 2. Any other number ends at the last box.
    switch (slot) {
    case 1: return ComboBoxY1;
    case 2: return ComboBoxX1;
    case 3: return ComboBoxY2;
    default: return ComboBoxX2;
    }
}

bool TDlgAnimate2D::Running() const { return TimerPaint->isActive(); }

void TDlgAnimate2D::ShowTime() { LabelTime->setText(QStringLiteral("t = ") + FloatToShortText(7, Anim.Slots.T * 1000) + T(8836)); }

void TDlgAnimate2D::UpdateModeControls() { ShowMode(Anim.Slots); }

void TDlgAnimate2D::FillSelectors()
{
    const std::vector<TAnimChannel> offered = Anim.Slots.FillSignalList();
    // Default items: 1 for ComboBoxX1 (slot 2), 2 for ComboBoxY1 (slot 1), 3 for ComboBoxX2
    // (slot 4), 4 for ComboBoxY2 (slot 3).
    const int defaults[5] = {0, 2, 1, 4, 3};
    for (int s = 1; s <= 4; ++s) {
        TIntComboBox *box = Selector(s);
        // The channel chosen before is looked up in the new list, so it survives a change of
        // measurement if it is still offered; otherwise the default takes its place.
        const int before = Anim.Slots.Slots[std::size_t(s - 1)].Channel;
        QSignalBlocker block(box);
        box->clear();
        // Item 0 is a blank entry with channel 0, no signal, so the offered channels start at item
        // 1 and the search below can skip it.
        box->AddItem(QStringLiteral(" "), 0);
        for (const TAnimChannel &c : offered)
            box->AddItem(c.Name, c.Channel);
        int index = -1;
        if (before > 0) {
            for (int i = 1; i < box->count(); ++i)
                if (box->ValueAt(i) == before)
                    index = i;
        }
        // A default that does not exist falls back to the blank item. With two channels offered
        // there are three items: slots 1 and 2 get items 2 and 1, while slots 3 and 4 want 4 and 3
        // and are left blank.
        if (index < 0)
            index = defaults[s] < box->count() ? defaults[s] : 0;
        box->setCurrentIndex(index);
        Anim.Slots.Slots[std::size_t(s - 1)].Channel = box->ValueAt(index);
    }
    Anim.Slots.Prepared = false;
    UpdateModeControls();
    FillHarmonicList();
}

void TDlgAnimate2D::SelectorChanged(int slot)
{
    Anim.Slots.Slots[std::size_t(slot - 1)].Channel = Selector(slot)->SelectedValue();
    Anim.Slots.Prepared = false;
}

void TDlgAnimate2D::RxSpinEditOborotExit()
{
    // Prepared is left as it is, so a new trail length does not make the next tick prepare the
    // signal again.
    Anim.SetTrailLength(RxSpinEditOborot->value());
}

bool TDlgAnimate2D::Prepare()
{
    const bool wasRunning = Running();
    TimerPaint->stop();
    Anim.RequestedLength = std::clamp(RxSpinEditOborot->value(), 1, 200);
    if (!Anim.Prepare()) {
        // After a failure the trail, the chosen harmonics and their list are all emptied, so
        // nothing from the earlier signal stays on display.
        BitBtnStopClick();
        Anim.Clear();
        Anim.Slots.Harmonics.clear();
        RxCheckListBoxSelGarm->clear();
        return false;
    }
    if (wasRunning)
        TimerPaint->start();
    return true;
}

void TDlgAnimate2D::FillHarmonicList()
{
    FillHarmonics(Anim.Slots, TimerPaint);
    UpdateModeControls();
}

void TDlgAnimate2D::HarmonicsChecked()
{
    TakeHarmonics(Anim.Slots);
}

void TDlgAnimate2D::ModeClicked(int mode)
{
    Anim.Slots.Mode = mode;
    Anim.Slots.Prepared = false;
    UpdateModeControls();
    if (mode == amHarmonics)
        FillHarmonicList();
}

void TDlgAnimate2D::QuantityClicked(int units)
{
    Anim.Slots.Quantity = units;
    Anim.Slots.Prepared = false;
    FillHarmonicList();
}

void TDlgAnimate2D::TimerPaintTimer()
{
    if (Anim.Slots.Preparing)
        return;
    if (!Anim.Slots.Prepared && !Prepare())
        return;
    // No end of run is tested here: a prepared animation goes on until something else stops the
    // timer.
    Anim.Step();
    ShowTime();
    PaintPanelShow->update();
}

void TDlgAnimate2D::BitBtnStartClick()
{
    // No preparation or check here: the first tick prepares, and if that fails, Prepare calls
    // BitBtnStopClick and the buttons return to their stopped state.
    BitBtnStart->setEnabled(false);
    BitBtnStop->setEnabled(true);
    TimerPaint->start();
}

void TDlgAnimate2D::BitBtnStopClick()
{
    TimerPaint->stop();
    BitBtnStart->setEnabled(true);
    BitBtnStop->setEnabled(false);
}

void TDlgAnimate2D::BitBtnClearClick()
{
    Anim.Clear();
    // Takes one step even when stopped, so the panel shows a fresh starting point straight away.
    // The label is set afterwards because the tick writes the time.
    TimerPaintTimer();
    LabelTime->setText(QStringLiteral("0"));
}

void TDlgAnimate2D::RxSliderSpeedChange() { TimerPaint->setInterval(220 - RxSliderSpeed->value()); }

void TDlgAnimate2D::ScaleX(bool up)
{
    // The limit is chosen by direction, so at either end the way back stays open. It is tested
    // before the step, so 9.5 still grows to 10.45 and then stops.
    if (up ? Kx < 10 : Kx > 0.1)
        Kx *= up ? 1.1 : 0.9;
    PaintPanelShow->update();
}

void TDlgAnimate2D::ScaleY(bool up)
{
    if (up ? Ky < 10 : Ky > 0.1)
        Ky *= up ? 1.1 : 0.9;
    PaintPanelShow->update();
}

void TDlgAnimate2D::BitBtnMashtabClick()
{
    // With 0.5, a value of 1 reaches from the centre of a window about to its edge, in both
    // directions.
    Kx = Ky = 0.5;
    PaintPanelShow->update();
}

void TDlgAnimate2D::PaintFrame(QPainter &p, QSize size) const
{
    const int W = size.width(), H = size.height(), Lp = 0, Tp = 0;
    // The panel is split into two windows side by side. At a width of 802 each is 400 wide, with
    // centres at 200 and 601, the second being the middle of 401 to 801.
    const int half = W / 2 - 1;
    const QPoint c1(W / 4, H / 2), c2(3 * (W / 4) + 1, H / 2);
    const double sx = half * Kx, sy = H * Ky;
    auto at = [&](QPoint c, double vx, double vy) { return QPoint(RoundEven(c.x() + vx * sx), RoundEven(c.y() - vy * sy)); };
    // A frame from (x1, y1) to (x2, y2) with its right and bottom edges one pixel inside, so
    // the frame of window 2 stays whole at the panel's right and bottom edges.
    auto frameRect = [&p](int x1, int y1, int x2, int y2) { p.drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1)); };
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    frameRect(0, 0, Lp + half, H);
    frameRect(W / 2, 0, W, H);
    p.setPen(QPen(QColor(100, 100, 100), 1, Qt::DotLine));
    p.drawLine(W / 4, Tp, W / 4, Tp + H);
    p.drawLine(Lp, H / 2, Lp + half, H / 2);
    p.drawLine(3 * (W / 4) + 1, Tp, 3 * (W / 4) + 1, Tp + H);
    p.drawLine(W / 2, H / 2, W / 2 + half, H / 2);
    QPoint current[2];
    // Trail entries count from 1, so an index of 0 means no point yet. Before that only the
    // frames, the axes and the value boxes are drawn.
    if (Anim.Slots.Prepared && Anim.Trail.Index() > 0) {
        const auto order = Anim.Trail.DrawOrder();
        for (int w = 0; w < 2; ++w) {
            const QPoint c = w == 0 ? c1 : c2;
            // Window 1 reads trail rows 0 and 1, window 2 rows 2 and 3, horizontal first.
            const int sxRow = 2 * w, syRow = 2 * w + 1;
            p.setPen(QPen(QColor(0, 0, 255), 1));
            QPoint pen;
            // An entry marked moveOnly lifts the pen and starts a new stretch. The first entry has
            // to be one, because pen has no meaningful position before it.
            for (const auto &[entry, moveOnly] : order) {
                const QPoint pt = at(c, Anim.Trail.At(sxRow, entry), Anim.Trail.At(syRow, entry));
                if (!moveOnly)
                    p.drawLine(pen, pt);
                pen = pt;
            }
            // The newest point gets a square, drawn after the trail so that it lies on top.
            current[w] = at(c, Anim.Trail.At(sxRow, Anim.Trail.Index()), Anim.Trail.At(syRow, Anim.Trail.Index()));
            p.setPen(Qt::black);
            p.setBrush(Qt::white);
            p.drawRect(QRect(current[w] - QPoint(3, 3), current[w] + QPoint(3, 3)));
        }
        // The linked view joins the two newest points across the windows. It stays inside this
        // block because current is filled only here.
        if (RadioButtonViewLink->isChecked()) {
            p.setPen(Qt::black);
            p.drawLine(current[0], current[1]);
        }
    }
    // The value boxes come last and are filled white, so a trail passing through the corner does
    // not cross the text.
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    frameRect(Lp + 8, Tp + 8, Lp + 108, Tp + 38);
    frameRect(W / 2 + 8, Tp + 8, W / 2 + 108, Tp + 38);
    p.setFont(AnimLabelFont());
    p.setPen(QColor(200, 0, 10));
    const QString units = GetEdIzmText(Anim.Slots.Quantity);
    auto text = [&](int slot) { return FloatToTextRightZ(7, Anim.Slots.Slots[std::size_t(slot - 1)].Value) + u' ' + units; };
    const int lineH = QFontMetrics(AnimLabelFont()).height();
    auto draw = [&](int x, int y, const QString &s) { p.drawText(QRect(x, y, 90, lineH), Qt::AlignLeft | Qt::AlignVCenter, s); };
    // "Y=" shows the even slots and "X=" the odd ones, the same pairing as the selectors and the
    // trail rows.
    draw(Lp + 16, Tp + 12, QStringLiteral("Y= ") + text(2));
    draw(Lp + 16, Tp + 24, QStringLiteral("X= ") + text(1));
    draw(W / 2 + 16, Tp + 12, QStringLiteral("Y= ") + text(4));
    draw(W / 2 + 16, Tp + 24, QStringLiteral("X= ") + text(3));
}

// ================================================================ commands

void ShowAnimateForm(TDBLevel *level)
{
    // A null level or one that is not a measurement is ignored without a message.
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
    if (!zamer)
        return;
    try {
        // If the owner form is not a widget the cast gives null and the dialog opens without a
        // parent. The dialog lives on the stack, so its destructor saves the placement and
        // releases the model once ExecModal returns.
        TDlgAnimateForm dlg(qobject_cast<QWidget *>(zamer->GetOwnerForm()), zamer);
        ExecModal(dlg);
    } catch (...) {
        // An exception from building or running the dialog ends here in the log and does not reach
        // the caller.
        LogCaught("ShowAnimateForm");
    }
}

void ShowAnimate2D(TDBLevel *level)
{
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
    if (!zamer)
        return;
    try {
        TDlgAnimate2D dlg(qobject_cast<QWidget *>(zamer->GetOwnerForm()), zamer);
        ExecModal(dlg);
    } catch (...) {
        LogCaught("ShowAnimate2D");
    }
}

void InstallAnimationWindows()
{
    // Callers reach the two windows through these pointers, so this has to run before either entry
    // is used.
    ArchiveEntries.ShowAnimateForm = ShowAnimateForm;
    ArchiveEntries.ShowAnimate2D = ShowAnimate2D;
}
