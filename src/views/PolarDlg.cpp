/*
 * Averages a stretch of a signal in blocks, plots the block means around a circle and marks the
 * centre of the resulting shape. SetData takes a level, fills the fields and calls
 * BitBtnCalkClick, which checks them and turns them into sample indices, angles and block size.
 * The curve is computed in the paint handler, so each repaint with ready_ set runs
 * ComputePolarCurve again; while ready_ is false only the grid is drawn. level_ is a raw pointer
 * read during painting, so the level has to stay alive until SetData replaces it.
 */
#include "views/PolarDlg.h"

#include "core/Log.h"
#include "widgets/WidgetSeam.h"

#include "archive/DBLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "signal/NumUtils.h"
#include "views/ViewDialogs.h"
#include "widgets/Help.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kDegPerRad = 57.29578;
}

// Samples count from 1, and last has to stay within the signal: a block starting at n + 1 would
// end at n and hold zero samples to divide by. An empty range or a failed read returns a curve
// that is not Valid.
TPolarCurve ComputePolarCurve(TDBLevel &level, int first, int last, int perBlock, double angle, double phase)
{
    TPolarCurve c;
    perBlock = std::max(perBlock, 1);
    const int n = level.Header.PointCount;
    if (n < 1 || last <= first)
        return c;
    // Angle per block in radians. With first 1, last 361, perBlock 10 and angle 360 there are 36
    // blocks of 10 degrees, about 0.1745 each. The division is in floating point so that a partial
    // block counts by its share.
    const double step = angle / (double(last - first) / perBlock) / kDegPerRad;
    double phi = phase / kDegPerRad;
    double sum = 0, total = 0, cx = 0, cy = 0;
    level.LockData();
    try {
        for (int i = first; i < last; i += perBlock) {
            // The last block stops at the signal's last sample.
            const int e = std::min(i + perBlock - 1, n);
            double v = 0;
            for (int j = i; j <= e; ++j)
                v += level.GetY(j);
            v /= (e - i + 1);
            sum += v;
            // X takes the sine and Y the cosine, so angle 0 points up and angles grow clockwise.
            // PaintPanelPolarPaint relies on the same convention.
            TPolarCurve::TBlock b{v, phi, std::sin(phi) * v, std::cos(phi) * v};
            if (!c.Blocks.empty()) {
                const TPolarCurve::TBlock &p = c.Blocks.back();
                // The centre is the area-weighted mean of triangles, each spanned by the origin
                // and two neighbouring block points. A triangle's centroid is the sum of its
                // corners over 3, and the origin adds nothing: (0, 3) and (3, 0) give (1, 1) with
                // area 4.5.
                const double a = TriangleArea(TReal48(0.0), TReal48(0.0), TReal48(p.X), TReal48(p.Y), TReal48(b.X), TReal48(b.Y));
                cx += (b.X + p.X) * a / 3;
                cy += (b.Y + p.Y) * a / 3;
                total += a;
            }
            c.Blocks.push_back(b);
            phi += step;
        }
    } catch (...) {
        // The lock must be released on this path too. Dropping the blocks already gathered keeps a
        // partial curve from being used.
        LogCaught("ComputePolarCurve");
        level.UnlockData();
        c.Blocks.clear();
        return c;
    }
    level.UnlockData();
    if (c.Blocks.empty())
        return c;
    // A mean of block means: a short last block weighs as much as a full one.
    c.Mean = sum / double(c.Blocks.size());
    // A single block, or points that all lie on one line through the origin, give no area; the
    // centre then stays at the origin.
    if (total != 0) {
        cx /= total;
        cy /= total;
    }
    c.CentreX = cx;
    c.CentreY = cy;
    c.Valid = true;
    return c;
}

TPolarDlg::TPolarDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PolarDlg"));
    setWindowTitle(LoadResText(1601));
    auto label = [this](const char *name, int text) {
        auto *l = new QLabel(LoadResText(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    EditBegin = new QDoubleSpinBox(this);
    EditEnd = new QDoubleSpinBox(this);
    for (QDoubleSpinBox *e : {EditBegin, EditEnd}) {
        e->setDecimals(4);
        e->setSingleStep(0.001);
        e->setRange(-1e9, 1e9);
    }
    named(EditBegin, "EditBegin");
    named(EditEnd, "EditEnd");
    RxSpinEditOborot = new QSpinBox(this);
    RxSpinEditOborot->setRange(360, 3600);
    RxSpinEditOborot->setSingleStep(30);
    RxSpinEditOborot->setValue(360);
    named(RxSpinEditOborot, "RxSpinEditOborot");
    RxSpinEditFaza = new QSpinBox(this);
    RxSpinEditFaza->setRange(0, 360);
    RxSpinEditFaza->setSingleStep(30);
    named(RxSpinEditFaza, "RxSpinEditFaza");
    RxSpinEditUsredn = new QSpinBox(this);
    RxSpinEditUsredn->setRange(1, 1);
    named(RxSpinEditUsredn, "RxSpinEditUsredn");
    BitBtnCalk = new QPushButton(LoadResText(95), this);
    named(BitBtnCalk, "BitBtnCalk");
    SpinButtonMasshtabUp = new QToolButton(this);
    SpinButtonMasshtabUp->setArrowType(Qt::UpArrow);
    named(SpinButtonMasshtabUp, "SpinButtonMasshtabUp");
    SpinButtonMasshtabDown = new QToolButton(this);
    SpinButtonMasshtabDown->setArrowType(Qt::DownArrow);
    named(SpinButtonMasshtabDown, "SpinButtonMasshtabDown");
    Button1x1 = new QPushButton(QStringLiteral("1:1"), this);
    named(Button1x1, "Button1x1");
    PaintPanelPolar = new TViewPaintPanel(this);
    PaintPanelPolar->setMinimumSize(360, 360);
    named(PaintPanelPolar, "PaintPanelPolar");
    PaintPanelPolar->OnPaint = [this](QPainter &p) { PaintPanelPolarPaint(p); };
    EditSredn = new QLineEdit(QStringLiteral("0"), this);
    EditCentr = new QLineEdit(QStringLiteral("0"), this);
    EditCentrGrad = new QLineEdit(QStringLiteral("0"), this);
    for (QLineEdit *e : {EditSredn, EditCentr, EditCentrGrad})
        e->setEnabled(false);
    named(EditSredn, "EditSredn");
    named(EditCentr, "EditCentr");
    named(EditCentrGrad, "EditCentrGrad");
    OKBtn = new QPushButton(LoadResText(96), this);
    named(OKBtn, "OKBtn");
    HelpBtn = new QPushButton(LoadResText(92), this);
    named(HelpBtn, "HelpBtn");
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(22); });

    auto *params = new QGridLayout;
    params->addWidget(label("Label1", 1602), 0, 0);
    params->addWidget(EditBegin, 0, 1);
    params->addWidget(label("LabelEnd", 1603), 1, 0);
    params->addWidget(EditEnd, 1, 1);
    params->addWidget(label("Label2", 1604), 2, 0);
    params->addWidget(RxSpinEditOborot, 2, 1);
    params->addWidget(label("Label3", 1605), 3, 0);
    params->addWidget(RxSpinEditFaza, 3, 1);
    params->addWidget(label("Label4", 1606), 4, 0);
    params->addWidget(RxSpinEditUsredn, 4, 1);
    params->addWidget(label("Label5", 1607), 4, 2);
    params->addWidget(BitBtnCalk, 5, 0, 1, 3);
    auto *group = new QGroupBox(LoadResText(1608), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *res = new QGridLayout(group);
    res->addWidget(label("Label7", 1609), 0, 0);
    res->addWidget(EditSredn, 0, 1);
    res->addWidget(label("Label8", 1610), 1, 0);
    res->addWidget(label("Label9", 1611), 2, 0);
    res->addWidget(EditCentr, 1, 1);
    res->addWidget(EditCentrGrad, 2, 1);
    res->addWidget(label("Label10", 1612), 2, 2);
    auto *scaleRow = new QHBoxLayout;
    scaleRow->addWidget(label("Label6", 1613));
    scaleRow->addWidget(SpinButtonMasshtabUp);
    scaleRow->addWidget(SpinButtonMasshtabDown);
    scaleRow->addWidget(Button1x1);
    auto *left = new QVBoxLayout;
    left->addLayout(params);
    left->addWidget(group);
    left->addLayout(scaleRow);
    left->addStretch();
    left->addWidget(OKBtn);
    left->addWidget(HelpBtn);
    auto *top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(PaintPanelPolar, 1);

    connect(BitBtnCalk, &QPushButton::clicked, this, &TPolarDlg::BitBtnCalkClick);
    connect(SpinButtonMasshtabUp, &QToolButton::clicked, this, &TPolarDlg::SpinButtonMasshtabUpClick);
    connect(SpinButtonMasshtabDown, &QToolButton::clicked, this, &TPolarDlg::SpinButtonMasshtabDownClick);
    connect(Button1x1, &QPushButton::clicked, this, &TPolarDlg::Button1x1Click);
    // OK closes the dialog through reject, so it gives the same result code as Escape.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::reject);
    BitBtnCalk->setFocus();
}

void TPolarDlg::SetData(TDBLevel *level, int first, int perBlock, int last)
{
    ready_ = false;
    level_ = level;
    if (!level)
        return;
    const int n = level->Header.PointCount;
    // std::clamp requires a lower bound no greater than the upper one, hence max(n, 1) for an
    // empty signal.
    first_ = std::clamp(first, 1, std::max(n, 1));
    last_ = std::clamp(last, 1, std::max(n, 1));
    perBlock_ = std::max(perBlock, 1);
    angle_ = 360;
    phase_ = 0;
    scale_ = 1.0;
    level->LockData();
    const double maxX = level->Header.XLast;
    const double bx = level->GetX(first_), ex = level->GetX(last_);
    level->UnlockData();
    for (QDoubleSpinBox *e : {EditBegin, EditEnd}) {
        // Ranges have to be set before values, because setValue clamps to the range in force,
        // which may still be that of the previous signal.
        e->setRange(std::min(level->Header.XFirst, 0.0), maxX);
        if (level->Header.DX > 0)
            e->setSingleStep(level->Header.DX);
    }
    EditBegin->setValue(bx);
    EditEnd->setValue(ex);
    RxSpinEditOborot->setValue(360);
    RxSpinEditFaza->setValue(0);
    // The limit leaves four blocks to go round: samples 1 to 401 allow 100 per block. setValue
    // cuts a larger perBlock to that, and BitBtnCalkClick then reads the cut value back into
    // perBlock_.
    RxSpinEditUsredn->setMaximum(std::max(1, (last_ - first_) / 4));
    RxSpinEditUsredn->setValue(perBlock_);
    BitBtnCalkClick();
}

void TPolarDlg::BitBtnCalkClick()
{
    ready_ = false;
    if (!level_)
        return;
    level_->LockData();
    const int b = level_->IndexOfX(0, EditBegin->value());
    const int e = level_->IndexOfX(0, EditEnd->value());
    level_->UnlockData();
    // A reversed range is tested first because its negative difference would also meet the length
    // test below and bring up the other message.
    if (e < b) {
        ShowMsgDlg(LoadResText(1614), mtError, mbOK);
        return;
    }
    // The ends must lie at least 10 samples apart: 1 to 11 is accepted, 1 to 10 is not.
    if (e - b <= 9) {
        ShowMsgDlg(LoadResText(1615), mtError, mbOK);
        return;
    }
    first_ = b;
    last_ = e;
    angle_ = RxSpinEditOborot->value();
    phase_ = RxSpinEditFaza->value();
    perBlock_ = std::max(1, RxSpinEditUsredn->value());
    ready_ = true;
    PaintPanelPolar->update();
}

void TPolarDlg::SpinButtonMasshtabUpClick()
{
    // The limit is tested before the step, so the factor can end somewhat above it: exactly 100
    // still grows to 110. The lower limit works the same way.
    if (!(scale_ > 100))
        scale_ *= 1.1;
    PaintPanelPolar->update();
}

void TPolarDlg::SpinButtonMasshtabDownClick()
{
    if (!(scale_ < 0.01))
        scale_ /= 1.1;
    PaintPanelPolar->update();
}

void TPolarDlg::Button1x1Click()
{
    scale_ = 1;
    PaintPanelPolar->update();
}

void TPolarDlg::PaintPanelPolarPaint(QPainter &p)
{
    const int W = PaintPanelPolar->width(), H = PaintPanelPolar->height();
    const int cx = W / 2, cy = H / 2;
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(0, 0, W - 1, H - 1);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(QPoint(cx - 2, cy - 2), QPoint(cx + 2, cy + 2)));
    p.drawEllipse(QRect(QPoint(1, 1), QPoint(W - 1, H - 1)));
    QPen dotted(QColor(0x80, 0x80, 0x80));
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    for (int k = 1; k <= 2; ++k)
        p.drawEllipse(QRect(QPoint(cx - k * (cx / 3), cy - k * (cy / 3)), QPoint(cx + k * (cx / 3), cy + k * (cy / 3))));
    for (int i = 0; i < 12; ++i) {
        const double a = i * 0.5236;
        p.drawLine(cx, cy, cx + int(std::lround(std::sin(a) * (cx - 2))), cy - int(std::lround(std::cos(a) * (cy - 2))));
    }
    if (!ready_ || !level_)
        return;
    const double peak = level_->GetPeak();
    p.setPen(Qt::black);
    // The label gives the amplitude at the outer circle. With peak 10 and scale_ 2 it reads 5, and
    // k below is 0.2, so a block mean of 5 lands at the full radius.
    p.drawText(cx + 70, 6 + p.fontMetrics().ascent(), FloatToShortText(7, peak / scale_) + QLatin1Char(' ') + level_->GetYUnits());
    const TPolarCurve c = ComputePolarCurve(*level_, first_, last_, perBlock_, angle_, phase_);
    if (!c.Valid)
        return;
    // A flat zero stretch has no peak: everything then sits at the centre.
    const double k = peak > 0 ? scale_ / peak : 0;
    QPoint prev(cx, cy);
    for (size_t i = 0; i < c.Blocks.size(); ++i) {
        const auto &b = c.Blocks[i];
        // Width and height scale separately, so in a non-square panel the curve stretches with the
        // elliptical grid. Screen y grows downwards, hence the minus. A negative mean lands on the
        // opposite side of the centre.
        const QPoint pt(cx + int(std::lround(std::sin(b.Angle) * cx * b.Mean * k)), cy - int(std::lround(std::cos(b.Angle) * cy * b.Mean * k)));
        // The first segment, from the centre to the first block, is green and marks where the
        // curve starts; the blue ones join neighbouring blocks.
        p.setPen(i == 0 ? QColor(0, 0x80, 0) : QColor(0, 0, 0xFF));
        p.drawLine(prev, pt);
        prev = pt;
    }
    // These values do not depend on scale_. When the handler returns earlier, the fields keep
    // their previous text.
    EditSredn->setText(FloatToShortText(7, c.Mean));
    EditCentr->setText(FloatToShortText(7, Hypot(c.CentreX, c.CentreY)));
    EditCentrGrad->setText(FloatToShortText(7, VectorAngle(c.CentreX, c.CentreY)));
    p.setPen(QColor(0xFF, 0, 0));
    // The centre is already in Cartesian form, so it needs only the scaling used for the curve.
    const int mx = cx + int(std::lround(cx * c.CentreX * k)), my = cy - int(std::lround(cy * c.CentreY * k));
    p.drawRect(mx - 2, my - 2, 4, 4);
}
