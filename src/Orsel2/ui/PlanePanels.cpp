/*
 * Builds and runs the two small panels of the graph-analytic weight adjustment. The mass panel
 * keeps its angle twice, in a spin box and in the indicator, carries a change of one over to the
 * other and announces it through Raschet. The vibration panel takes four values and a scale, and
 * turns them into figures and coloured bars at the next repaint. Mass panel events count only
 * after the host attaches them, and the host detaches them while it writes values of its own.
 */
#include "Orsel2/ui/PlanePanels.h"

#include "Orsel2/ui/MassIndicator.h"
#include "signal/NumberText.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <cmath>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

QLabel *Label(QWidget *parent, const QString &text, int x, int y, int w = -1, int h = 12)
{
    auto *l = new QLabel(text, parent);
    if (w < 0)
        w = l->sizeHint().width();
    l->setGeometry(x, y, w, h);
    return l;
}

// The panels' plain small font: their layout is in pixels.
QFont PanelFont(const QWidget *w)
{
    // A pixel size, unlike a point size, keeps the text in step with the fixed pixel geometry
    // whatever the screen's DPI.
    QFont f = w->font();
    f.setPixelSize(10);
    return f;
}
}  // namespace

TGistMass::TGistMass(QWidget *parent) : QGroupBox(parent)
{
    setFixedSize(PanelWidth, PanelHeight);
    setFont(PanelFont(this));
    Label(this, U("Груз"), 5, 16, 46);
    massEdit_ = new QDoubleSpinBox(this);
    massEdit_->setGeometry(4, 32, 48, 22);
    massEdit_->setRange(0, 10000);
    massEdit_->setSingleStep(0.1);
    massEdit_->setDecimals(1);
    Label(this, U("Угол"), 55, 16, 46);
    angleEdit_ = new QSpinBox(this);
    angleEdit_->setGeometry(54, 32, 47, 22);
    // The range passes a full turn at both ends so that the arrows can step across zero: 0 goes
    // down to -1 and 359 up to 360, and AngleEditChange folds both. A range of 0..359 would stop
    // the arrows there.
    angleEdit_->setRange(-1, 100000);
    for (QAbstractSpinBox *b : {static_cast<QAbstractSpinBox *>(massEdit_), static_cast<QAbstractSpinBox *>(angleEdit_)}) {
        b->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        b->setKeyboardTracking(true);
    }
    indicator_ = new TGstMass(this);
    indicator_->move(8, 64);
    strategy_ = Label(this, U("Стратегия для T01"), 3, PanelHeight - 20, PanelWidth - 5);
    connect(indicator_, &TGstMass::Faza, this, &TGistMass::IndicatorFaza);
    connect(angleEdit_, &QSpinBox::valueChanged, this, &TGistMass::AngleEditChange);
    connect(massEdit_, &QDoubleSpinBox::valueChanged, this, &TGistMass::MassEditChange);
}

void TGistMass::AngleEditChange()
{
    if (!attached_)
        return;
    int v = angleEdit_->value();
    int folded = v;
    if (v == -1)
        folded = 359;
    else if (v == 360)
        folded = 0;
    else if (v > 360 || v < 0)
        folded = std::abs(v) % 360;
    if (folded != v) {
        // Without the block setValue would call this slot again from inside itself. An entry of
        // 725 becomes 5 here.
        const QSignalBlocker block(angleEdit_);
        angleEdit_->setValue(folded);
    }
    // The edit already holds the folded angle, so a Faza raised by SetAngle would find the two
    // equal and IndicatorFaza would stop. An entry that folds to the indicator's present angle
    // raises no Raschet.
    if (folded != indicator_->Angle()) {
        indicator_->SetAngle(folded);
        emit Raschet();
    }
}

void TGistMass::IndicatorFaza()
{
    if (!attached_ || indicator_->Angle() == angleEdit_->value())
        return;
    {
        const QSignalBlocker block(angleEdit_);
        angleEdit_->setValue(indicator_->Angle());
    }
    emit Raschet();
}

void TGistMass::MassEditChange()
{
    if (attached_)
        emit Raschet();
}

double TGistMass::Mass() const { return massEdit_->value(); }
int TGistMass::Angle() const { return angleEdit_->value(); }

void TGistMass::SetMass(double mass)
{
    // The box holds one decimal within 0..10000, so Mass() can differ from what was set: 12.34
    // reads back as 12.3.
    massEdit_->setValue(mass);
}

void TGistMass::SetAngle(int angle)
{
    // While detached this changes the edit alone, since AngleEditChange returns at once; the
    // indicator has to be set separately.
    angleEdit_->setValue(angle);
}

void TGistMass::SetStrategyPoint(int point) { strategy_->setText(U("Стратегия для T") + Two(point)); }
QString TGistMass::StrategyText() const { return strategy_->text(); }
void TGistMass::SetPlaneCaption(QChar letter, int number) { setTitle(U("Плоскость ") + letter + Two(number)); }

std::uint32_t BarColor(double value, double scale)
{
    // Both limits are strict. At scale 21.3 they are 7.1 and about 4.49, so 8 is red, 5 is yellow
    // and 4 is green.
    if (value > scale / 3)
        return 0x0000FF;
    if (value > scale / 4.74)
        return 0x00FFFF;
    return 0x00FF00;
}

TGistVibr::TGistVibr(QWidget *parent) : QGroupBox(parent)
{
    setFixedSize(PanelWidth, PanelHeight);
    setFont(PanelFont(this));
    Label(this, U("Вибрация (мм/с)"), 5, 16, PanelWidth - 8);
    const char *letters[] = {"В", "П", "О", "М"};
    const char *rows[] = {"Верт.  -", "Попер. -", "Осевая -", "Модуль -"};
    for (int i = 0; i < 4; ++i) {
        auto *l = Label(this, U(letters[i]), 17 + 20 * i, ChartTop() - 12, 12, 11);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        Label(this, U(rows[i]), 5, 32 + 12 * i, 54);
        valueLabels_[std::size_t(i)] = Label(this, RealToStrFit(5, TReal48(0.0)), 60, 32 + 12 * i, 40);
    }
}

QString TGistVibr::ValueText(int i) const { return valueLabels_[std::size_t(i)]->text(); }

void TGistVibr::SetValues(const std::array<double, 4> &values)
{
    // The fourth value, the modulus, is shown as given and not computed from the other three.
    values_ = values;
    for (int i = 0; i < 4; ++i)
        valueLabels_[std::size_t(i)]->setText(RealToStrFit(5, TReal48(values_[std::size_t(i)])));
    update();
}

void TGistVibr::SetScale(double scale)
{
    scale_ = scale;
    update();
}

void TGistVibr::SetPointCaption(int point) { setTitle(U(" Точка T") + Two(point) + QLatin1Char(' ')); }

QRect TGistVibr::BarRect(int i) const
{
    const int x1 = 17 + 20 * i, x2 = x1 + 10;
    const double v = values_[std::size_t(i)];
    // A value over the scale is cut to the inside of the frame, rows 96 to 154. With a zero scale,
    // positive values leave here too.
    if (v > scale_)
        return QRect(QPoint(x1, ChartTop() + 1), QPoint(x2, ChartBottom() - 1));
    // Rows count downwards, so the height is taken off the bottom row: 8 at scale 21.3 gives
    // round(59 * 8 / 21.3) = 22 and a top at 154 - 22 = 132.
    const int top = ChartBottom() - 1 - int(std::nearbyint((ChartBottom() - ChartTop() - 1) * (scale_ > 0 ? v / scale_ : 0)));
    return QRect(QPoint(x1, top), QPoint(x2, ChartBottom() - 1));
}

void TGistVibr::paintEvent(QPaintEvent *e)
{
    QGroupBox::paintEvent(e);
    QPainter p(this);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(QRect(QPoint(5, ChartTop()), QPoint(width() - 5, ChartBottom())));
    for (int i = 0; i < 4; ++i) {
        const QRect bar = BarRect(i);
        // Zero gives a rectangle one row high and a negative value even less; neither is drawn.
        if (bar.height() <= 1)
            continue;
        const QColor c = BalansColor(BarColor(values_[std::size_t(i)], scale_));
        p.setPen(c);
        p.setBrush(c);
        p.drawRect(bar);
    }
    p.setPen(Qt::black);
    // The line lies a third of the way up, at row 134, the height at which a bar turns red.
    const int y = ChartBottom() - 1 - int(std::nearbyint((ChartBottom() - ChartTop()) / 3.0));
    p.drawLine(6, y, width() - 6, y);
}
