/*
 * Draws the spectra of a list's lines as a waterfall of strips shifted along a slanted depth axis,
 * with a cursor, harmonics, zoom and a choice of units. Setup takes the list and goes through
 * SetUnits to Compute, which looks up one spectrum per line and sets the window of shown values;
 * ReleaseLevels gives the locks back. Buttons, keys and clicks change the current line, the
 * markers or the window and ask for a repaint. Painting calls RenderPicture, which gets its pixel
 * geometry from Fit; ClickAt uses the same Fit, so a click lands on the point drawn there.
 */
#include "analysis/Waterfall.h"

#include "archive/DBLevel.h"
#include "archive/ZamerLevels.h"
#include "widgets/FormPlacement.h"
#include "widgets/WidgetSeam.h"
#include "core/Log.h"
#include "platform/IniFile.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "analysis/WaterfallData.h"
#include "widgets/CommandIcons.h"
#include "core/IniSave.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Setup reads the axes from this ini section and SaveGeometry writes them back under the same
// keys.
const QString kSection = QStringLiteral("Waterfall");

// Follows the current rounding mode, by default to the nearest even number at a tie: 2.5 gives 2
// and 3.5 gives 4.
int Round(double v) { return int(std::lrint(v)); }

// Round without the library call: on x86-64 std::lrint is this one conversion (the current
// rounding mode, the same value out of range).
inline int RoundFast(double v)
{
#if defined(__SSE2__) && defined(__x86_64__)
    return int(_mm_cvtsd_si64(_mm_set_sd(v)));
#else
    return Round(v);
#endif
}

// target[i] &= from[i] for n pixels.
void AndPixels(QRgb *target, const QRgb *from, int n)
{
    int i = 0;
#if defined(__SSE2__)
    // Four pixels at a time with unaligned loads, because the rows start at an arbitrary column.
    // The plain loop below takes the rest: for n = 10 two blocks are done here and two pixels are
    // left.
    for (; i + 4 <= n; i += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(target + i));
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + i), _mm_and_si128(t, f));
    }
#endif
    for (; i < n; ++i)
        target[i] &= from[i];
}

// AND-combines the part `from` of a white-backed sheet into the picture, the sheet's corner at
// `shift` (what falls outside the picture is left out): white leaves the picture, lines darken
// it. The part is left white again.
void AndInto(QImage &picture, QImage &sheet, const QRect &from, const QPoint &shift)
{
    // Clipped to the picture but not to the sheet, so the caller must pass a part that lies inside
    // the sheet. When nothing overlaps, the rectangle is empty, its bottom is above its top and
    // the loop does not run. Both images must hold 32-bit pixels, as the rows are read as QRgb.
    const QRect into = from.translated(shift) & picture.rect();
    for (int y = into.top(); y <= into.bottom(); ++y)
        AndPixels(reinterpret_cast<QRgb *>(picture.scanLine(y)) + into.left(),
                  reinterpret_cast<const QRgb *>(sheet.constScanLine(y - shift.y())) + into.left() - shift.x(), into.width());
    // The whole part is whitened, also what fell outside the picture; otherwise its lines would
    // turn up in the next strip drawn on the same sheet.
    for (int y = from.top(); y <= from.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb *>(sheet.scanLine(y)) + from.left(), from.width(), QRgb(0xFFFFFFFF));
}

// Colours of the spectra behind the current one, by depth position (up to six lines).
constexpr QRgb kDepthColors[6] = {qRgb(0, 0, 255), qRgb(128, 0, 255), qRgb(255, 0, 255), qRgb(0, 128, 255), qRgb(128, 128, 0), qRgb(0, 128, 128)};

// The font of the picture's texts.
QFont PictureFont()
{
    QFont font(LoadResText(9999));
    // A size in pixels does not depend on the screen's resolution, so what Fit measures agrees
    // with what RenderPicture draws.
    font.setPixelSize(15);
    return font;
}

// Texts placed one by one; a text that would cover one placed before it is left out.
class TLabelPlacer {
public:
    // The metrics are taken from the painter here, so its font must be set before the placer is
    // made. The painter is held by reference and must outlive it.
    TLabelPlacer(QPainter &p, const QRect &bounds) : p_(p), fm_(p.font()), bounds_(bounds) {}
    // Places the text with its rectangle's corner or centre at the point, by `align`
    // (Qt::AlignLeft/Right/HCenter with Qt::AlignTop/VCenter); false when left out.
    bool Place(const QString &text, QPoint at, Qt::Alignment align, const QColor &color, bool whiteBack = false)
    {
        const QString shown = text.trimmed();
        if (shown.isEmpty())
            return false;
        // Whatever its width, the text's rectangle holds the anchor's column: a text that would
        // cover another one there is left out before it is measured.
        const int top = (align & Qt::AlignVCenter) ? at.y() - fm_.height() / 2 : at.y();
        const QRect column(at.x(), top, 1, fm_.height());
        if (!bounds_.contains(column))
            return false;
        for (const TFormWaterfall::TLabel &l : placed_)
            if (l.Rect.intersects(column))
                return false;
        // Two pixels wider than the text, which is drawn centred and so keeps about a pixel free
        // on either side.
        QRect r(0, 0, fm_.horizontalAdvance(shown) + 2, fm_.height());
        if (align & Qt::AlignRight)
            r.moveRight(at.x());
        else if (align & Qt::AlignHCenter)
            r.moveLeft(at.x() - r.width() / 2);
        else
            r.moveLeft(at.x());
        if (align & Qt::AlignVCenter)
            r.moveTop(at.y() - r.height() / 2);
        else
            r.moveTop(at.y());
        if (!bounds_.contains(r))
            return false;
        for (const TFormWaterfall::TLabel &l : placed_)
            if (l.Rect.intersects(r))
                return false;
        if (whiteBack)
            p_.fillRect(r, Qt::white);
        p_.setPen(color);
        p_.drawText(r, Qt::AlignCenter, shown);
        // Remembered for the tests above: earlier texts win, so the order of the calls is the
        // order of importance.
        placed_.push_back({r, shown});
        return true;
    }
    const std::vector<TFormWaterfall::TLabel> &Placed() const { return placed_; }

private:
    QPainter &p_;
    QFontMetrics fm_;
    QRect bounds_;
    std::vector<TFormWaterfall::TLabel> placed_;
};

}  // namespace

// The drawing surface of the form. It holds no picture of its own: a paint renders the picture
// anew from the form's state, so a change there needs no more than update() to show.
class TWaterfallArea : public QWidget {
public:
    explicit TWaterfallArea(TFormWaterfall *owner) : QWidget(owner), owner_(owner)
    {
        setObjectName(QStringLiteral("WaterfallArea"));
        setAttribute(Qt::WA_OpaquePaintEvent);  // the picture is painted whole
        setMinimumSize(560, 460);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawImage(0, 0, owner_->RenderPicture(size()));
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // The position is relative to this widget, the same coordinates in which the form's
        // ClickAt computes the geometry.
        if (e->button() == Qt::LeftButton)
            owner_->ClickAt(e->position().toPoint().x(), e->position().toPoint().y());
    }

private:
    TFormWaterfall *owner_;
};

// Builds the tool bar, the menus and the drawing area and connects them. No spectra are looked up
// here; that begins with Setup.
TFormWaterfall::TFormWaterfall(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormWaterfall"));
    setWindowTitle(LoadResText(9701));
    toolPanel_ = new QWidget(this);
    toolPanel_->setObjectName(QStringLiteral("ToolPanel"));
    auto *tools = new QHBoxLayout(toolPanel_);
    tools->setContentsMargins(2, 2, 2, 2);
    tools->setSpacing(1);
    auto button = [&](QToolButton *&b, const QString &name, const QString &glyph, int hint) {
        b = new QToolButton(toolPanel_);
        b->setObjectName(name);
        b->setText(glyph);
        // A hint number of 0 means there is no hint text, and the button's own text serves as its
        // tool tip.
        b->setToolTip(hint ? LoadResText(hint) : glyph);
        // The buttons must not take the focus, or they could take keys such as the arrows and Tab
        // that the form handles itself.
        b->setFocusPolicy(Qt::NoFocus);
        tools->addWidget(b);
    };
    button(RxSpeedButtonExit, QStringLiteral("RxSpeedButtonExit"), QStringLiteral("✕"), 9702);
    button(RxSpeedButtonBack, QStringLiteral("RxSpeedButtonBack"), QStringLiteral("↩"), 9703);
    button(SpeedButtonHome, QStringLiteral("SpeedButtonHome"), QStringLiteral("|◀"), 35);
    button(SpeedButtonPgDown, QStringLiteral("SpeedButtonPgDown"), QStringLiteral("◀◀"), 36);
    button(SpeedButtonLeft, QStringLiteral("SpeedButtonLeft"), QStringLiteral("◀"), 37);
    button(SpeedButtonRight, QStringLiteral("SpeedButtonRight"), QStringLiteral("▶"), 38);
    button(SpeedButtonPgUp, QStringLiteral("SpeedButtonPgUp"), QStringLiteral("▶▶"), 39);
    button(SpeedButtonEnd, QStringLiteral("SpeedButtonEnd"), QStringLiteral("▶|"), 40);
    button(SpeedButtonScaleXMore, QStringLiteral("SpeedButtonScaleXMore"), QStringLiteral("↔+"), 41);
    button(SpeedButtonScaleXLess, QStringLiteral("SpeedButtonScaleXLess"), QStringLiteral("↔−"), 42);
    button(SpeedButtonScaleYMore, QStringLiteral("SpeedButtonScaleYMore"), QStringLiteral("↕+"), 43);
    button(SpeedButtonScaleYLess, QStringLiteral("SpeedButtonScaleYLess"), QStringLiteral("↕−"), 44);
    button(SpeedButtonGarmOn, QStringLiteral("SpeedButtonGarmOn"), QStringLiteral("H"), 48);
    SpeedButtonGarmOn->setCheckable(true);
    button(RxSpeedButtonNext, QStringLiteral("RxSpeedButtonNext"), QStringLiteral("▼"), 9704);
    button(RxSpeedButtonPrev, QStringLiteral("RxSpeedButtonPrev"), QStringLiteral("▲"), 9705);
    button(RxSpeedButtonEdIzm, QStringLiteral("RxSpeedButtonEdIzm"), QString(), 9706);
    button(RxSpeedButtonAxs, QStringLiteral("RxSpeedButtonAxs"), LoadResText(9551), 0);
    tools->addStretch();
    // Pictures on the buttons (the main window's where it has the command too); the hints name them.
    const std::pair<QToolButton *, const char *> pictures[] = {
        {SpeedButtonHome, "SpeedButtonHome"},       {SpeedButtonPgDown, "SpeedButtonPgUp"},
        {SpeedButtonLeft, "SpeedButtonLeft"},       {SpeedButtonRight, "SpeedButtonRight"},
        {SpeedButtonPgUp, "SpeedButtonPgDown"},     {SpeedButtonEnd, "SpeedButtonEnd"},
        {SpeedButtonScaleXMore, "SpeedButtonScaleXMore"}, {SpeedButtonScaleXLess, "SpeedButtonScaleXLess"},
        {SpeedButtonScaleYMore, "SpeedButtonScaleYMore"}, {SpeedButtonScaleYLess, "SpeedButtonScaleYLess"},
        {SpeedButtonGarmOn, "SpeedButtonGarmOn"},           {RxSpeedButtonExit, "RxSpeedButtonExit"},
        {RxSpeedButtonBack, "RxSpeedButtonBack"},           {RxSpeedButtonNext, "RxSpeedButtonNext"},
        {RxSpeedButtonPrev, "RxSpeedButtonPrev"},           {RxSpeedButtonAxs, "RxSpeedButtonAxs"},
    };
    // The two page buttons take each other's picture name: SpeedButtonPgDown moves the cursor back
    // 20 points and shows the picture named SpeedButtonPgUp. The units button is not in the table,
    // as it shows the name of the chosen unit.
    for (const auto &[b, name] : pictures) {
        b->setIcon(CommandIcon(QString::fromLatin1(name)));
        b->setIconSize(QSize(22, 22));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }

    auto *units = new QMenu(RxSpeedButtonEdIzm);
    // The numbers 4, 2 and 1 are the unit codes that SetUnits gets from the same actions below;
    // name and code of an action must stay in step.
    N1 = units->addAction(GetEdIzmName(4));
    N3 = units->addAction(GetEdIzmName(2));
    N2 = units->addAction(GetEdIzmName(1));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N3->setObjectName(QStringLiteral("N3"));
    RxSpeedButtonEdIzm->setMenu(units);
    RxSpeedButtonEdIzm->setPopupMode(QToolButton::InstantPopup);
    connect(N1, &QAction::triggered, this, [this] { SetUnits(4); });
    connect(N3, &QAction::triggered, this, [this] { SetUnits(2); });
    connect(N2, &QAction::triggered, this, [this] { SetUnits(1); });

    Export1 = new QAction(LoadResText(703), this);
    Export1->setObjectName(QStringLiteral("Export1"));
    Export1->setVisible(false);
    Export2 = new QAction(LoadResText(704), this);
    Export2->setObjectName(QStringLiteral("Export2"));
    connect(Export2, &QAction::triggered, this, &TFormWaterfall::CopyToClipboard);
    // With this policy Qt builds the context menu from the widget's own actions, so addAction is
    // all an entry needs.
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(Export1);
    addAction(Export2);

    area_ = new TWaterfallArea(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolPanel_);
    layout->addWidget(area_, 1);
    resize(800, 600);
    // Comes after resize, so that 800 by 600 is the size where no placement is restored. The
    // object name is the key, and done() saves under the same one.
    RestoreFormPlacement(this, objectName());

    // The two ways out differ in the dialog's result: this button rejects, the next one accepts.
    connect(RxSpeedButtonExit, &QToolButton::clicked, this, &QDialog::reject);
    connect(RxSpeedButtonBack, &QToolButton::clicked, this, &QDialog::accept);
    // Points are numbered from 1, so 1 is the first and the point count the last. The steps of 1
    // and 20 need no range check here because CursorTo clamps them.
    connect(SpeedButtonHome, &QToolButton::clicked, this, [this] { CursorTo(1); });
    connect(SpeedButtonPgDown, &QToolButton::clicked, this, [this] { CursorTo(Markers[1].Index - 20); });
    connect(SpeedButtonLeft, &QToolButton::clicked, this, [this] { CursorTo(Markers[1].Index - 1); });
    connect(SpeedButtonRight, &QToolButton::clicked, this, [this] { CursorTo(Markers[1].Index + 1); });
    connect(SpeedButtonPgUp, &QToolButton::clicked, this, [this] { CursorTo(Markers[1].Index + 20); });
    connect(SpeedButtonEnd, &QToolButton::clicked, this, [this] { CursorTo(CurrentPointCount()); });
    connect(SpeedButtonScaleXMore, &QToolButton::clicked, this, [this] { ZoomX(true); });
    connect(SpeedButtonScaleXLess, &QToolButton::clicked, this, [this] { ZoomX(false); });
    connect(SpeedButtonScaleYMore, &QToolButton::clicked, this, [this] { ZoomY(true); });
    connect(SpeedButtonScaleYLess, &QToolButton::clicked, this, [this] { ZoomY(false); });
    connect(SpeedButtonGarmOn, &QToolButton::toggled, this, &TFormWaterfall::SetShowHarmonics);
    connect(RxSpeedButtonNext, &QToolButton::clicked, this, [this] { NextSpectrum(1); });
    connect(RxSpeedButtonPrev, &QToolButton::clicked, this, [this] { NextSpectrum(-1); });
    connect(RxSpeedButtonAxs, &QToolButton::clicked, this, &TFormWaterfall::ShowAxesDialog);
}

TFormWaterfall::~TFormWaterfall() { ReleaseLevels(); }

// Turns the axis proportions into pixels for a picture of this size. Margins for the labels are
// taken off first, then LenX with CosX and LenY with CosY are stretched over what is left,
// separately in width and height. With LenX 430, CosX 250 and 340 pixels free, the scale is 0.5,
// giving 215 and 125. The form's own BaseX and BaseY play no part; the base point is worked out
// anew.
TFormWaterfall::TGeometry TFormWaterfall::Fit(const QSize &size) const
{
    const QFontMetrics fm(PictureFont());
    const int pad = 4, gap = fm.averageCharWidth();
    // The widest spectrum label and amplitude label.
    // (the spectra's labels change only with the spectra: measured once after each Compute, each
    // text once, as the lines of one point and direction share theirs)
    if (widestRowLabel_ < 0) {
        // Five digits are the least width reserved, also when there are no spectra yet.
        widestRowLabel_ = fm.horizontalAdvance(QStringLiteral("00000"));
        QSet<QString> measured;
        for (int row = 0; List && row < List->count(); ++row)
            if (TDBLevel *l = LevelAt(row)) {
                const QString text = l->GetLevelText(14).trimmed();
                if (!measured.contains(text)) {
                    measured.insert(text);
                    widestRowLabel_ = std::max(widestRowLabel_, fm.horizontalAdvance(text));
                }
            }
    }
    const int rowLabel = widestRowLabel_;
    const int amplLabel = fm.horizontalAdvance(QStringLiteral("0000000"));
    const int halfFreq = fm.horizontalAdvance(QStringLiteral("0000000")) / 2;
    int left = 0, right = 0;
    // Spectrum labels stand on the side the base lines start from when the depth axis leans right,
    // and on the other side when it leans left; amplitude labels take the side left over.
    // RenderPicture chooses the sides by the same sign, so the two must be changed together. Half
    // a frequency label is reserved because those labels are centred on the ends of the axis.
    if (CosX > 0) {
        left = rowLabel + gap + pad;
        right = std::max(amplLabel + gap, halfFreq) + pad;
    } else {
        left = std::max(amplLabel + gap, halfFreq) + pad;
        right = rowLabel + gap + pad;
    }
    // The topmost amplitude label is centred on the frame's upper edge, so half its height stands
    // above it.
    const int top = fm.height() / 2 + pad;
    // Below the front frame: the frequency labels, the cursor read-out and the current line.
    const int bottom = 3 * fm.height() + 16 + pad;
    const double modelW = double(std::abs(LenX)) + std::abs(CosX), modelH = double(std::abs(LenY)) + std::abs(CosY);
    // A window smaller than the margins gives a scale of 0 and not a negative one. The lengths
    // then become 0, which ClickAt and the strip drawing test for.
    const double sx = modelW > 0 ? std::max(0.0, double(size.width() - left - right)) / modelW : 0;
    const double sy = modelH > 0 ? std::max(0.0, double(size.height() - top - bottom)) / modelH : 0;
    TGeometry g;
    g.LenX = Round(std::abs(LenX) * sx);
    g.CosX = Round(CosX * sx);
    g.LenY = Round(std::abs(LenY) * sy);
    g.CosY = Round(CosY * sy);
    // With a depth axis leaning left the base moves right by the whole lean, so that the farthest
    // strip still starts at the margin: for CosX = -100 the base is at left + 100.
    g.BaseX = left + (g.CosX < 0 ? -g.CosX : 0);
    g.BaseY = top + g.LenY + (g.CosY < 0 ? -g.CosY : 0);
    return g;
}

// QDialog leads both accept and reject through here, so the placement is saved whichever way the
// form is closed.
void TFormWaterfall::done(int result)
{
    SaveFormPlacement(this, objectName());
    QDialog::done(result);
}

QWidget *TFormWaterfall::DrawingArea() const { return area_; }
int TFormWaterfall::ToolPanelHeight() const { return toolPanel_->sizeHint().height(); }

// Null stands for a row outside the list, a line without an object and a spectrum that was not
// found alike; callers must test for it.
TDBLevel *TFormWaterfall::LevelAt(int row) const
{
    if (!List || row < 0 || row >= List->count())
        return nullptr;
    TZamObject *o = TFormWaterfallData::ObjectOf(List->item(row));
    return o ? o->Level : nullptr;
}

int TFormWaterfall::CurrentPointCount() const
{
    TDBLevel *l = LevelAt(Current);
    return l ? l->Header.PointCount : 0;
}

// The spectra stay children of their directions; only the locks taken by the lookup end here.
void TFormWaterfall::ReleaseLevels()
{
    if (!List)
        return;
    for (int i = 0; i < List->count(); ++i)
        if (TZamObject *o = TFormWaterfallData::ObjectOf(List->item(i)); o && o->Level) {
            // Clearing the pointer right after the unlock lets this run again, from Compute or the
            // destructor, without unlocking the same spectrum twice.
            o->Level->UnlockData();
            o->Level = nullptr;
        }
}

// Puts the form into its starting state for a list and computes the spectra; true when at least
// one was found. Without an ini file the axes keep the values they have.
bool TFormWaterfall::Setup(QListWidget *list)
{
    List = list;
    widestRowLabel_ = -1;
    if (MainIni) {
        CosX = MainIni->ReadInteger(kSection, QStringLiteral("CosX"), 250);
        CosY = MainIni->ReadInteger(kSection, QStringLiteral("CosY"), 218);
        BaseX = MainIni->ReadInteger(kSection, QStringLiteral("BaseX"), 39);
        BaseY = MainIni->ReadInteger(kSection, QStringLiteral("BaseY"), 168);
        LenX = MainIni->ReadInteger(kSection, QStringLiteral("LenX"), 430);
        LenY = MainIni->ReadInteger(kSection, QStringLiteral("LenY"), 149);
    }
    DepthStep = 0.1;
    Markers[1] = {0, -1, 0};
    ShowHarmonics = false;
    Current = 0;
    // No unit has this code, so SetUnits below sees a change and does not return before computing.
    Units = -1;
    return SetUnits(2);
}

void TFormWaterfall::SaveGeometry()
{
    if (!MainIni)
        return;
    TIniBatch batch(*MainIni);
    // The && chain stops at the first write that fails, so Commit is reached when all six values
    // were accepted. The result is reported either way.
    const bool ok = MainIni->WriteInteger(kSection, QStringLiteral("CosX"), CosX) && MainIni->WriteInteger(kSection, QStringLiteral("CosY"), CosY) &&
                    MainIni->WriteInteger(kSection, QStringLiteral("BaseX"), BaseX) && MainIni->WriteInteger(kSection, QStringLiteral("BaseY"), BaseY) &&
                    MainIni->WriteInteger(kSection, QStringLiteral("LenX"), LenX) && MainIni->WriteInteger(kSection, QStringLiteral("LenY"), LenY) &&
                    batch.Commit();
    ReportIniSave(*MainIni, ok);
}

bool TFormWaterfall::SetUnits(int units)
{
    if (units == Units)
        return true;
    // Set before Compute, which reads it for the amplitude factor and for the spectrum request.
    Units = units;
    RxSpeedButtonEdIzm->setText(GetEdIzmName(units));
    return Compute();
}

// Looks up the spectra in the current unit, finds the common value range, drops failed lines and
// puts the cursor on the first point. It resets the zoom, as the window is set to the full range
// again.
bool TFormWaterfall::Compute()
{
    Count = 0;
    Failures = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Starting from 0 keeps 0 inside the window: XMin can move down and XMax up from there.
    XMin = XMax = YMax = YMin = XLimit = YLimit = 0;
    AmplFactor = GetAmplFactor(4, Units);
    // The old locks must be given back before the loop overwrites the pointers through which they
    // are reached.
    ReleaseLevels();
    for (int i = 0; List && i < List->count(); ++i) {
        TZamObject *o = TFormWaterfallData::ObjectOf(List->item(i));
        // A line with no measurement, or with no direction for its channel, is passed over and
        // counts neither as a spectrum nor as a failure.
        if (!o || !o->Zamer)
            continue;
        TNaprPreobrDBLevel *napr = o->Zamer->FindNaprByChannel(o->Channel);
        if (!napr)
            continue;
        TPreobrParams request;
        request.Kind = 1;
        request.TargetType = stSpectr;
        request.TargetUnits = Units;
        // An exception makes this one line a failure and the loop goes on; it also may not skip
        // the restoring of the cursor below.
        try {
            o->Level = napr->FindPreobr(request);
        } catch (...) {
            LogCaught("TFormWaterfall::Compute");
            o->Level = nullptr;
        }
        if (!o->Level) {
            ++Failures;
            continue;
        }
        const TSignalHeader &h = o->Level->Header;
        XMin = std::min(XMin, h.XFirst);
        XMax = std::max(XMax, h.XLast);
        YMax = std::max(YMax, h.Peak);
        ++Count;
    }
    XLimit = XMax;
    // The peaks were compared as stored. Curves and cursor values are multiplied by the same
    // factor when read, so window and values are in one unit.
    YMax *= AmplFactor;
    double tick = 0, step = 0;
    CalcAxisStep(3, 0, YMax, tick, step);
    // A zero step (all spectra zero) leaves the window at the first tick: a flat picture.
    while (step > 0 && tick < YMax)
        tick += step;
    // The top of the window is the first tick at or above the highest peak. If first tick and step
    // were both 10, a peak of 47 would give 10, 20, 30, 40, 50 and a top of 50. The max keeps the
    // peak itself inside when the loop did not run.
    YLimit = YMax = std::max(tick, YMax);

    // Lines whose spectrum failed leave the list before the cursor looks at them.
    if (Failures > 0 && List)
        for (int i = List->count() - 1; i >= 0; --i) {
            // Backwards, so that removing a line does not shift the ones still to be looked at.
            TZamObject *o = TFormWaterfallData::ObjectOf(List->item(i));
            if (!o || !o->Level)
                TFormWaterfallData::RemoveLine(List, i);
        }
    // A paint while the spectra were being computed measured a part of them.
    widestRowLabel_ = -1;
    // The inner max keeps the upper bound from falling below the lower one when no spectrum was
    // found, which std::clamp does not allow.
    Current = std::clamp(Current, 0, std::max(0, Count - 1));
    Markers[1].Index = 1;
    // Spreads the strips evenly over the depth axis from 0 to 1: five spectra give 0.25 and depths
    // 0, 0.25, 0.5, 0.75 and 1. A single spectrum lies at depth 0, whatever the step.
    DepthStep = Count >= 2 ? 1.0 / (Count - 1) : 1.0;
    CursorUpdate();
    QApplication::restoreOverrideCursor();
    UpdateButtons();
    area_->update();
    // Shown last: the message lets paints through while it is open, and by now the list, the
    // window and the mouse cursor are in order again.
    if (Failures > 0)
        ShowMsgDlg(LoadResText(9708) + QString::number(Failures), mtError, mbOK);
    return Count > 0;
}

void TFormWaterfall::UpdateButtons()
{
    RxSpeedButtonNext->setEnabled(Count >= 2);
    RxSpeedButtonPrev->setEnabled(Count >= 2);
}

void TFormWaterfall::CursorTo(int index)
{
    const int n = CurrentPointCount();
    if (n <= 0)
        return;
    // From point 5 a step of -20 asks for -15 and ends on 1; past the end it stops on the last
    // point.
    Markers[1].Index = std::clamp(index, 1, n);
    CursorUpdate();
}

// Reads the cursor's values from its point number, moves the window if the cursor has left it,
// places the harmonics and asks for a repaint. To be called after a change of the point number,
// the current spectrum or the amplitude factor.
void TFormWaterfall::CursorUpdate()
{
    TDBLevel *l = LevelAt(Current);
    if (!l)
        return;
    TMarker &c = Markers[1];
    // The points are read between lock and unlock, as wherever GetX, GetY or IndexOfX is called in
    // this form.
    l->LockData();
    c.X = l->GetX(c.Index);
    c.Y = l->GetY(c.Index) * AmplFactor;
    l->UnlockData();
    // Moves the window to put v in its middle, keeping the width, and pushes it back where it
    // would pass 0 or the limit. With 0 to 100 and a limit of 1000, v = 150 gives 100 to 200 and v
    // = 980 gives 900 to 1000; from 400 to 500, v = 30 gives 0 to 100. A value already inside
    // changes nothing, so the picture stays still while the cursor moves in it.
    auto keepInside = [](double v, double &lo, double &hi, double limit) {
        const double h = (hi - lo) / 2;
        if (v > hi) {
            hi = v + h;
            if (hi > limit) {
                hi = limit;
                lo = limit - 2 * h;
            } else {
                lo = v - h;
                if (lo < 0) {
                    lo = 0;
                    hi = 2 * h;
                }
            }
        } else if (v < lo) {
            lo = v - h;
            if (lo >= 0) {
                hi = v + h;
                if (hi > limit) {
                    hi = limit;
                    lo = limit - 2 * h;
                }
            } else {
                lo = 0;
                hi = 2 * h;
            }
        }
    };
    keepInside(c.X, XMin, XMax, XLimit);
    keepInside(c.Y, YMin, YMax, YLimit);
    if (ShowHarmonics)
        for (int k = 2; k <= 7; ++k) {
            // Marker k stands at k times the cursor's X; -1 marks it as not shown. With the cursor
            // at 50 and a window of 0 to 200, markers 2 to 4 stand at 100, 150 and 200 and the
            // others are hidden.
            const double x = k * c.X;
            Markers[k].X = (x >= XMin && x <= XMax) ? x : -1;
        }
    area_->update();
}

namespace {

// Halves or doubles the window around the centre. With a limit of 1000 and 0 to 400 around 200,
// zooming in gives 100 to 300. Zooming out gives -200 to 600, so the low end becomes 0 and the
// high end the smaller of 1800 and 1000.
void Zoom(bool in, double centre, double &lo, double &hi, double limit)
{
    if (in) {
        // A window of a twentieth of the limit or less is not narrowed further: with a limit of
        // 1000, zooming in stops at a width of 50.
        if (limit / 20 >= hi - lo)
            return;
        const double b = (hi - lo) / 4;
        lo = centre - b;
        hi = centre + b;
        // At an edge the other end is put two quarters from the centre: 0 to 400 around 50 would
        // give -50 to 150 and becomes 0 to 250.
        if (lo < 0) {
            lo = 0;
            hi = std::min(centre + 2 * b, limit);
        }
        if (hi > limit) {
            hi = limit;
            lo = std::max(centre - 2 * b, 0.0);
        }
        return;
    }
    const double w = hi - lo;
    // Already as wide as the full range: nothing is doubled, the window is just laid back on 0 to
    // the limit if it does not cover that.
    if (w >= limit) {
        if (!(hi >= limit && lo <= 0)) {
            lo = 0;
            hi = limit;
        }
        return;
    }
    lo = centre - w;
    hi = centre + w;
    if (lo < 0) {
        lo = 0;
        hi = std::min(centre + 4 * w, limit);
    }
    if (hi > limit) {
        hi = limit;
        lo = std::max(centre - 4 * w, 0.0);
    }
}

}  // namespace

void TFormWaterfall::ZoomX(bool in)
{
    // The cursor is the centre, so it stays in view after zooming.
    Zoom(in, Markers[1].X, XMin, XMax, XLimit);
    area_->update();
}

void TFormWaterfall::ZoomY(bool in)
{
    Zoom(in, Markers[1].Y, YMin, YMax, YLimit);
    area_->update();
}

void TFormWaterfall::NextSpectrum(int step)
{
    if (Count < 2)
        return;
    Current = (Current + step + Count) % Count;
    if (TDBLevel *l = LevelAt(Current)) {
        l->LockData();
        // Spectra may have their points at different places, so the cursor keeps its X and the
        // point number is looked up anew.
        Markers[1].Index = l->IndexOfX(0, Markers[1].X);
        l->UnlockData();
    }
    CursorUpdate();
}

void TFormWaterfall::SetShowHarmonics(bool on)
{
    ShowHarmonics = on;
    if (!on)
        for (int k = 2; k <= 7; ++k)
            Markers[k].X = -1;
    CursorUpdate();
}

// Moves the cursor to the point of the current spectrum under a click. The height of the click
// does not matter.
void TFormWaterfall::ClickAt(int x, int y)
{
    TDBLevel *l = LevelAt(Current);
    const TGeometry g = Fit(area_->size());
    if (!l || g.LenX == 0)
        return;
    // The strip of the current spectrum is shifted along the depth axis, so its own left edge is
    // needed: with CosX 200, five spectra and row 2 current, the depth is 2 and the edge lies 100
    // pixels right of the base.
    const int frameLeft = Round(g.CosX * DepthStep * (Count - Current - 1) + g.BaseX);
    // The reverse of the drawing: 100 pixels into a frame 400 wide, with 0 to 1000 shown, is 250.
    const double f = XMin + double(x - frameLeft) / g.LenX * (XMax - XMin);
    l->LockData();
    Markers[1].Index = l->IndexOfX(0, f);
    l->UnlockData();
    CursorUpdate();
}

// Keys press the buttons, so a key and its button do the same thing and share the enabled state.
void TFormWaterfall::keyPressEvent(QKeyEvent *e)
{
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    QToolButton *b = nullptr;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Enter and Escape both accept. They must be caught here, as QDialog would reject on Escape.
    case Qt::Key_Escape: b = RxSpeedButtonBack; break;
    case Qt::Key_Home: b = SpeedButtonHome; break;
    // Page Up goes back 20 points and Page Down forward, the reverse of the button names.
    case Qt::Key_PageUp: b = SpeedButtonPgDown; break;
    case Qt::Key_Left: b = SpeedButtonLeft; break;
    case Qt::Key_Right: b = SpeedButtonRight; break;
    case Qt::Key_PageDown: b = SpeedButtonPgUp; break;
    case Qt::Key_End: b = SpeedButtonEnd; break;
    // Plus and minus count on the numeric keypad alone; elsewhere b stays null and the key goes on
    // to QDialog.
    case Qt::Key_Plus: b = keypad ? SpeedButtonScaleXMore : nullptr; break;
    case Qt::Key_Minus: b = keypad ? SpeedButtonScaleXLess : nullptr; break;
    case Qt::Key_Up: b = SpeedButtonScaleYMore; break;
    case Qt::Key_Down: b = SpeedButtonScaleYLess; break;
    default: break;
    }
    if (b) {
        // The key is used up even when its button is disabled.
        if (b->isEnabled())
            b->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TFormWaterfall::event(QEvent *e)
{
    // Tab and Shift+Tab step through the spectra instead of moving the focus.
    if (e->type() == QEvent::KeyPress) {
        // Caught here because QWidget's own event() uses Tab to move the focus before
        // keyPressEvent would see it.
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            // Shift+Tab can arrive as Backtab or as Tab with the Shift modifier; both step back.
            QToolButton *b = (k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier)) ? RxSpeedButtonPrev : RxSpeedButtonNext;
            if (b->isEnabled())
                b->click();
            return true;
        }
    }
    return QDialog::event(e);
}

// The current spectrum is red. With up to six lines the others are coloured by depth, the last
// line taking the first colour; with more they are all blue.
QRgb TFormWaterfall::ColorOf(int row) const
{
    if (row == Current)
        return qRgb(255, 0, 0);
    const int n = List ? List->count() : 0;
    if (n > 6)
        return qRgb(0, 0, 255);
    const int p = n - 1 - row;
    return p >= 0 && p < 6 ? kDepthColors[p] : qRgb(0, 0, 255);
}

// Draws one curve with its base line on the sheet and combines it into the picture at the strip's
// place. The sheet must come in white and goes back white.
void TFormWaterfall::DrawSpectrum(QImage &picture, QImage &sheet, const TGeometry &g, int row, QRgb color) const
{
    TDBLevel *l = LevelAt(row);
    if (!l || g.LenX <= 0 || g.LenY <= 0)
        return;
    const int depth = (List ? List->count() : 0) - 1 - row;
    const double xRange = XMax - XMin, yRange = YMax - YMin;
    // The buffer is kept between calls, so strips after the first seldom need new memory.
    static thread_local QPolygon line;
    l->LockData();
    const int count = std::max(0, l->Header.PointCount);
    line.resize(count);
    QPoint *point = line.data();
    int top = g.LenY, bottom = g.LenY;
    for (int i = 1; i <= count; ++i) {
        // Pixels from the frame's corner, downwards in y: with LenY 200 and 0 to 50 shown, 12.5
        // lies at row 150. Points outside a zoomed window get places beyond the sheet, where
        // drawing is cut off.
        const int px = xRange > 0 ? RoundFast((l->GetX(i) - XMin) * g.LenX / xRange) : 0;
        // Without an amplitude range (every spectrum zero) the curve lies on its base line.
        const int py = yRange > 0 ? RoundFast((l->GetY(i) * AmplFactor - YMin) * (-g.LenY / yRange) + g.LenY) : g.LenY;
        point[i - 1] = QPoint(px, py);
        top = std::min(top, py);
        bottom = std::max(bottom, py);
    }
    l->UnlockData();
    // The strip is drawn on the white sheet; a clip of the sheet's own rectangle lets the raster
    // engine write the pixels of an opaque pen straight away.
    {
        QPainter sp(&sheet);
        sp.setClipRect(sheet.rect());
        sp.setPen(QPen(QColor(color), 1));
        if (line.size() > 1)
            sp.drawPolyline(line);
        sp.drawLine(0, g.LenY, g.LenX, g.LenY);
    }
    // AND-combined into the picture: lines darken it, white leaves it as it was. Only the rows the
    // curve can reach are combined (with two rows to spare for the pen; the base line is the
    // sheet's last but one), and are left white again.
    const int ox = Round(g.CosX * DepthStep * depth + g.BaseX);
    const int oy = Round(g.CosY * DepthStep * depth + g.BaseY - g.LenY);
    // A curve running above the frame makes top negative; the max then starts at row 0, inside the
    // sheet as AndInto needs.
    const int from = std::max(top, 2) - 2;
    // Where a red and a blue line cross, the AND gives black. As AND does not depend on order,
    // neither does the result depend on which strip comes first.
    AndInto(picture, sheet, QRect(0, from, sheet.width(), sheet.height() - from), QPoint(ox, oy));
}

// Draws the cursor and the harmonics, each as a line joining its points on all the strips. They
// are drawn on a sheet of the picture's size and combined in one go.
void TFormWaterfall::DrawMarkers(QImage &picture, const TGeometry &g) const
{
    const int n = List ? List->count() : 0;
    QImage sheet(picture.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    int lowest = INT_MAX, highest = INT_MIN;
    const double xRange = XMax - XMin, yRange = YMax - YMin;
    {
        QPainter sp(&sheet);
        sp.setClipRect(sheet.rect());
        auto drawMarker = [&](int k, QRgb color) {
            const TMarker &m = Markers[k];
            // A harmonic set before a zoom can lie outside the shown range: it is not drawn.
            if (m.X < 0 || xRange <= 0 || (k > 1 && (m.X < XMin || m.X > XMax)))
                return;
            sp.setPen(QPen(QColor(color), 1));
            QPolygon line;
            for (int j = n - 1; j >= 0; --j) {
                TDBLevel *l = LevelAt(j);
                const int p = n - 1 - j;
                const int y0 = Round(g.CosY * DepthStep * p + g.BaseY);
                // The strip's edge is rounded first by itself, as in DrawSpectrum, so that marker
                // and curve are shifted by the same whole pixels.
                const int x = Round(Round(g.CosX * DepthStep * p + g.BaseX) + (m.X - XMin) * g.LenX / xRange);
                // Stays on the base line when the row has no spectrum or its spectrum ends before
                // the marker's X.
                int y = y0;
                if (l && m.X <= l->Header.XLast) {
                    l->LockData();
                    const int index = k > 1 ? l->IndexOfX(0, m.X) : m.Index;
                    // Held within the strip's frame, so that in a zoomed window a high point keeps
                    // its marker on the upper edge.
                    if (yRange > 0)
                        y = std::clamp(Round((l->GetY(index) * AmplFactor - YMin) * (-g.LenY / yRange) + y0), y0 - g.LenY, y0);
                    l->UnlockData();
                }
                line << QPoint(x, y);
                if (k == 1)
                    sp.drawRect(x - 2, y - 2, 4, 4);
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
            }
            // A polyline needs two points to show anything, so a single spectrum gets a dot.
            if (line.size() > 1)
                sp.drawPolyline(line);
            else if (line.size() == 1)
                sp.drawPoint(line[0]);
        };
        if (ShowHarmonics)
            for (int k = 2; k <= 7; ++k)
                drawMarker(k, qRgb(0, 200, 0));
        drawMarker(1, qRgb(100, 100, 0));
    }
    // The bounds were never moved, so no marker was drawn and there is nothing to combine.
    if (lowest > highest)
        return;
    // The squares reach two pixels past the points on either side: points from 100 to 200 need
    // columns 98 to 202, a width of 105. The cut with the sheet is needed as AndInto does not make
    // it.
    const QRect band(lowest - 2, g.BaseY - g.LenY - 2, highest - lowest + 5, g.CosY + g.LenY + 5);
    AndInto(picture, sheet, band & sheet.rect(), QPoint(0, 0));
}

// Paints in layers: frame and grid, the strips, the markers, then the texts. When labels is given,
// it receives the texts that found room and their rectangles.
QImage TFormWaterfall::RenderPicture(const QSize &size, std::vector<TLabel> *labels) const
{
    // At least one pixel each way, because QImage makes a null image of an empty size and could
    // not be painted on.
    QImage picture(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    picture.fill(Qt::white);
    const TGeometry g = Fit(picture.size());
    const int n = List ? List->count() : 0;
    {
        // This painter ends with its block, before the strips and markers write straight into the
        // picture's pixels.
        QPainter p(&picture);
        p.setPen(Qt::black);
        p.drawRect(QRect(QPoint(g.BaseX, g.BaseY - g.LenY), QPoint(g.BaseX + g.LenX, g.BaseY + 1)));
        p.drawLine(g.BaseX, g.BaseY, g.BaseX + g.CosX, g.BaseY + g.CosY);
        p.drawLine(g.BaseX + g.CosX, g.BaseY + g.CosY, g.BaseX + g.CosX + g.LenX, g.BaseY + g.CosY);
        p.drawLine(g.BaseX + g.CosX + g.LenX, g.BaseY + g.CosY, g.BaseX + g.LenX, g.BaseY);
        QPen grid(QColor(150, 150, 150), 1, Qt::DotLine);
        p.setPen(grid);
        double tick = 0, step = 0;
        if (YMax > YMin) {
            CalcAxisStep(3, YMin, YMax, tick, step);
            // The test of the step keeps a zero step from looping for ever. The upper end gets no
            // line, as the frame's edge is there.
            for (double t = tick; step > 0 && t < YMax; t += step) {
                const int y = Round((t - YMin) * (-g.LenY / (YMax - YMin)) + g.BaseY);
                p.drawLine(g.BaseX, y, g.BaseX + g.LenX, y);
            }
        }
        if (XMax > XMin) {
            CalcAxisStep(4, XMin, XMax, tick, step);
            for (double f = tick; step > 0 && f < XMax; f += step) {
                const int x = Round((f - XMin) * g.LenX / (XMax - XMin) + g.BaseX);
                p.drawLine(x, g.BaseY - g.LenY, x, g.BaseY);
                // The grid line goes on from the frame along the depth axis to the lower edge,
                // where its label stands.
                p.drawLine(x, g.BaseY, x + g.CosX, g.BaseY + g.CosY);
            }
        }
    }
    if (g.LenX > 0 && g.LenY > 0) {
        // One white sheet for every strip, each strip's rows made white again after it.
        QImage sheet(g.LenX + 2, g.LenY + 2, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        for (int j = n - 1; j >= 0; --j)
            if (j != Current)
                DrawSpectrum(picture, sheet, g, j, ColorOf(j));
        if (Current >= 0 && Current < n)
            DrawSpectrum(picture, sheet, g, Current, ColorOf(Current));
    }
    DrawMarkers(picture, g);

    // The texts last, each where it does not cover another: the read-out and the axis ends
    // first, then the spectrum labels (the current one first), then the grid labels.
    QPainter p(&picture);
    p.setFont(PictureFont());
    const QFontMetrics fm(p.font());
    const int gap = fm.averageCharWidth();
    TLabelPlacer texts(p, picture.rect());
    const QColor navy(0, 0, 100);
    const int freqTop = g.BaseY + g.CosY + 4;
    const int readTop = freqTop + fm.height() + 4;
    const int readLeft = std::max(2, std::min(g.BaseX, g.BaseX + g.CosX) - 16);
    const TMarker &c = Markers[1];
    const QString xText = QStringLiteral("X=") + FloatToShortText(7, c.X) + ' ' + LoadResText(303);
    texts.Place(xText, QPoint(readLeft, readTop), Qt::AlignLeft | Qt::AlignTop, navy);
    // The second read-out starts at a fixed distance, so it does not jump as the digits change,
    // and moves right when the first text needs more room.
    const int yLeft = std::max(readLeft + 132, readLeft + fm.horizontalAdvance(xText) + 3 * gap);
    texts.Place(QStringLiteral("Y=") + FloatToShortText(7, c.Y) + ' ' + GetEdIzmText(Units), QPoint(yLeft, readTop), Qt::AlignLeft | Qt::AlignTop, navy);
    if (List && Current >= 0 && Current < n)
        texts.Place(List->item(Current)->text(), QPoint(readLeft, readTop + fm.height() + 2), Qt::AlignLeft | Qt::AlignTop, navy);

    const bool labelsLeft = g.CosX < 1;
    auto amplLabel = [&](int y, double v) {
        if (labelsLeft)
            texts.Place(FloatToShortText(7, v), QPoint(g.BaseX - gap, y), Qt::AlignRight | Qt::AlignVCenter, navy);
        else
            texts.Place(FloatToShortText(7, v), QPoint(g.BaseX + g.LenX + gap, y), Qt::AlignLeft | Qt::AlignVCenter, navy);
    };
    amplLabel(g.BaseY - g.LenY, YMax);
    amplLabel(g.BaseY, YMin);
    texts.Place(FloatToShortText(7, XMin), QPoint(g.BaseX + g.CosX, freqTop), Qt::AlignHCenter | Qt::AlignTop, navy);
    texts.Place(FloatToShortText(7, XMax), QPoint(g.BaseX + g.LenX + g.CosX, freqTop), Qt::AlignHCenter | Qt::AlignTop, navy);

    auto rowLabel = [&](int row) {
        TDBLevel *l = LevelAt(row);
        if (!l)
            return;
        const int depth = n - 1 - row;
        const int ox = Round(g.CosX * DepthStep * depth + g.BaseX);
        const int y0 = Round(g.CosY * DepthStep * depth + g.BaseY);
        const QString label = l->GetLevelText(14);
        if (g.CosX <= 0)
            texts.Place(label, QPoint(ox + g.LenX + gap, y0), Qt::AlignLeft | Qt::AlignVCenter, QColor(ColorOf(row)), true);
        else
            texts.Place(label, QPoint(ox - gap, y0), Qt::AlignRight | Qt::AlignVCenter, QColor(ColorOf(row)), true);
    };
    // Among the spectrum labels the current one goes first, so that a neighbour cannot take its
    // place when the strips lie close.
    if (Current >= 0 && Current < n)
        rowLabel(Current);
    for (int j = 0; j < n; ++j)
        if (j != Current)
            rowLabel(j);

    double tick = 0, step = 0;
    if (YMax > YMin) {
        CalcAxisStep(3, YMin, YMax, tick, step);
        for (double t = tick; step > 0 && t < YMax; t += step) {
            const int y = Round((t - YMin) * (-g.LenY / (YMax - YMin)) + g.BaseY);
            // Near the ends the labels of the window's limits already stand. With the base at 300
            // and LenY 200, ticks from 133 to 267 get a label.
            if (g.BaseY - g.LenY + 32 < y && y < g.BaseY - 32)
                amplLabel(y, t);
        }
    }
    if (XMax > XMin) {
        CalcAxisStep(4, XMin, XMax, tick, step);
        for (double f = tick; step > 0 && f < XMax; f += step) {
            const int x = Round((f - XMin) * g.LenX / (XMax - XMin) + g.BaseX);
            // The x is that of the tick on the frame; adding CosX follows its grid line to the
            // lower edge.
            if (g.BaseX + 32 < x && x < g.BaseX + g.LenX - 32)
                texts.Place(FloatToShortText(7, f), QPoint(x + g.CosX, freqTop), Qt::AlignHCenter | Qt::AlignTop, navy);
        }
    }
    if (labels)
        *labels = texts.Placed();
    return picture;
}

void TFormWaterfall::CopyToClipboard()
{
    try {
        const QSize size = area_->size();
        QImage full = RenderPicture(size);
        QImage copy(size, QImage::Format_RGB32);
        copy.fill(Qt::white);
        QPainter p(&copy);
        const TGeometry g = Fit(size);
        // The copy keeps the full size but takes the rows down to 28 below the lower edge; the
        // rest, where the current line's text stands, remains white.
        const int rows = std::min(size.height(), g.BaseY + g.CosY + 28);
        p.drawImage(QPoint(0, 0), full, QRect(0, 0, size.width(), rows));
        // The painter must be finished with the image before it is handed over.
        p.end();
        QApplication::clipboard()->setImage(copy);
    } catch (...) {
        // The exception is logged and ends here, as it must not pass from a slot into Qt's event
        // loop.
        LogCaught("TFormWaterfall::CopyToClipboard");
    }
}

// Scales the lean of the depth axis down to the small dialog, lets the user change it there and
// scales the axes back up. Whole numbers are used both ways: at a width of 800 against 380, a CosX
// of 250 becomes 119 and comes back as 251.
void TFormWaterfall::ShowAxesDialog()
{
    TFormSelectAxes dlg(this);
    const double w = width(), h = height();
    const double dw = dlg.width(), dh = dlg.height() - 40;
    dlg.CosX = Round(dw * CosX / w);
    dlg.CosY = Round(dh * CosY / h);
    // Needed after CosX and CosY are set, as the dialog works out its base and lengths from them.
    dlg.Layout();
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    CosX = Round(w * dlg.CosX / dw);
    CosY = Round(h * dlg.CosY / dh);
    BaseX = Round(w * dlg.BaseX / dw);
    BaseY = Round(h * dlg.BaseY / dh);
    LenX = Round(w * dlg.LenX / dw);
    LenY = Round(h * dlg.LenY / dh);
    area_->update();
}

// The size is fixed because the buttons and the drawing use fixed coordinates. The last argument
// of arrow is the case that Step acts on.
TFormSelectAxes::TFormSelectAxes(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormSelectAxes"));
    setWindowTitle(LoadResText(9551));
    setFixedSize(380, 400);
    auto arrow = [this](QToolButton *&b, const QString &name, const QString &glyph, int x, int y, int which) {
        b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(glyph);
        b->setGeometry(x, y, 28, 28);
        connect(b, &QToolButton::clicked, this, [this, which] { Step(which); });
    };
    arrow(BitBtn1, QStringLiteral("BitBtn1"), QStringLiteral("▼"), 176, 330, 1);
    arrow(BitBtn3, QStringLiteral("BitBtn3"), QStringLiteral("▲"), 176, 300, 3);
    arrow(BitBtn2, QStringLiteral("BitBtn2"), QStringLiteral("◀"), 146, 315, 2);
    arrow(BitBtn4, QStringLiteral("BitBtn4"), QStringLiteral("▶"), 206, 315, 4);
    auto push = [this](QPushButton *&b, const QString &name, int text, int x) {
        b = new QPushButton(LoadResText(text), this);
        b->setObjectName(name);
        b->setGeometry(x, 365, 100, 28);
    };
    push(BitBtn5, QStringLiteral("BitBtn5"), 90, 20);
    push(BitBtn6, QStringLiteral("BitBtn6"), 91, 140);
    push(BitBtn7, QStringLiteral("BitBtn7"), 92, 260);
    BitBtn7->setEnabled(false);
    connect(BitBtn5, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn6, &QPushButton::clicked, this, &QDialog::reject);
    Layout();
}

// Each arrow moves the end of the depth axis by 10 while it is within its bound: CosY 159 still
// goes to 169 and then stops, leaving LenY at 21. Starting within the bounds, CosX stays between
// -129 and 129 and CosY does not fall below 31.
void TFormSelectAxes::Step(int button)
{
    switch (button) {
    case 1: if (CosY <= 159) CosY += 10; break;
    case 3: if (CosY >= 41) CosY -= 10; break;
    case 2: if (CosX >= -119) CosX -= 10; break;
    case 4: if (CosX <= 119) CosX += 10; break;
    default: return;
    }
    Layout();
}

void TFormSelectAxes::Layout()
{
    // A lean to the left starts farther right to have room: at CosX = -129 the axis ends at column
    // 11.
    BaseX = CosX < 0 ? 140 : 20;
    // The lower edge stays at row 200 and the top at row 10 whatever CosY is: 100 gives a base of
    // 100 and a height of 90. A longer depth axis therefore makes the frame lower.
    BaseY = 200 - CosY;
    LenX = 220;
    LenY = 190 - CosY;
    update();
}

void TFormSelectAxes::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(palette().button());
    // The panel behind the drawing ends just above the arrow buttons, which start at row 300.
    p.drawRect(QRect(QPoint(5, 5), QPoint(width() - 12, height() - 103)));
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    // The same frame and slanted floor as in RenderPicture, here in the dialog's own coordinates
    // without scaling.
    p.drawRect(QRect(QPoint(BaseX, BaseY - LenY), QPoint(BaseX + LenX, BaseY)));
    p.drawLine(BaseX, BaseY, BaseX + CosX, BaseY + CosY);
    p.drawLine(BaseX + CosX, BaseY + CosY, BaseX + LenX + CosX, BaseY + CosY);
    p.drawLine(BaseX + LenX + CosX, BaseY + CosY, BaseX + LenX, BaseY);
}
