/*
 * Puts the shaft model on screen in a modal window and turns the user's clicks into changes of
 * that model. A handler typically alters model_, has the shapes computed for the current sample,
 * calls BoxShou->Redraw to render them into a pixmap and then refreshes the read-outs with the
 * Show methods. model_.Index is the position shared by the slider, the step buttons and the timer,
 * which plays the record by drawing one frame per tick and computing the next. The order matters:
 * Redraw paints what the model holds at that moment, so CalcFrame has to come before it.
 * ShowForm3D loads the measurement first and opens the window only if that succeeded.
 */
#include "modules/shaft3d/ui/Form3D.h"

#include "archive/ArchiveEntries.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/SignalTypes.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace shaft3d;

namespace {

constexpr int kHelpContext = 201;

QColor Colour(TShaftColour c)
{
    // The switch has no default, so a compiler can warn when a new colour is added to the enum
    // without a case here. The return after it is reached only by a value outside the enumerators.
    switch (c) {
    case TShaftColour::Blue: return QColor(0, 0, 255);
    case TShaftColour::Green: return QColor(0, 128, 0);
    case TShaftColour::Black: return QColor(0, 0, 0);
    case TShaftColour::Red: return QColor(255, 0, 0);
    }
    return Qt::black;
}

// Arrows and spin buttons change the value; the text cannot be typed.
template <typename Spin>
void NoTyping(Spin *spin)
{
    // The inner line edit is made read-only, not the spin box itself:
    // QAbstractSpinBox::setReadOnly would also turn off stepping by the arrows.
    if (auto *edit = spin->template findChild<QLineEdit *>())
        edit->setReadOnly(true);
}

QToolButton *Tool(const QString &text, const QString &hint, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(hint);
    b->setMinimumSize(28, 26);
    return b;
}

QToolButton *Arrow(Qt::ArrowType type, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setArrowType(type);
    b->setMinimumSize(28, 26);
    return b;
}

QLabel *ValueLabel(const QString &text, QWidget *parent, int minChars = 8)
{
    auto *l = new QLabel(text, parent);
    // The width is reserved for minChars zeros in the label's font, so the layout does not jump as
    // the numbers change during animation. It is a minimum only, and a longer text can still widen
    // the label.
    l->setMinimumWidth(l->fontMetrics().horizontalAdvance(QString(minChars, u'0')));
    return l;
}

QFrame *Sunken(QLabel *label)
{
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

}  // namespace

// ---------------------------------------------------------------- the picture

TShaftBox::TShaftBox(TForm3D *form, QWidget *parent) : QWidget(parent), form_(form)
{
    // LoadZamer falls back on this minimum as the picture size while the window has not been
    // shown, so the model gets a usable width and height even before the first layout.
    setMinimumSize(440, 300);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Renders the whole picture into picture_; paintEvent merely copies it. A change in the model
// therefore stays invisible until this is called, and a plain update() would show the old picture
// again. With fewer than two bearings the result is just the background.
void TShaftBox::Redraw()
{
    const TShaft3DModel &m = form_->Model();
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels while the drawing below stays in widget pixels. At a
    // ratio of 1.5 a 440 by 300 widget gets a 660 by 450 pixmap, and setDevicePixelRatio makes the
    // painter scale accordingly, which keeps lines and text sharp.
    QPixmap pic(size() * dpr);
    pic.setDevicePixelRatio(dpr);
    const QColor face = palette().color(QPalette::Window);
    pic.fill(face);
    texts_.clear();
    if (m.PodshCount >= 2) {
        QPainter p(&pic);
        const TShaftPicture shape = DrawShaft(m);
        for (const TShaftLine &l : shape.Lines) {
            // Width 0 is Qt's cosmetic pen: the line stays one pixel thin whatever scale the
            // painter has.
            p.setPen(QPen(Colour(l.Colour), 0, l.Dotted ? Qt::DotLine : Qt::SolidLine));
            p.drawLine(l.A, l.B);
        }
        // The bearing value boxes along the top, as wide as their texts need.
        const QFontMetrics fm(font());
        const int lineH = std::max(20, fm.height() + 2);
        QStringList lines[5];
        int boxW = 100;
        // The texts are all measured before any box is drawn, because the boxes share one width
        // and the place of box k depends on it. The width starts at 100 and grows to the longest
        // text plus 6 pixels.
        for (int k = 1; k <= 4; ++k) {
            if (k > m.PodshCount)
                continue;
            lines[k] << QStringLiteral("x%1=").arg(k) + Fmt(m.Xh(k, m.Index), 3, 3) << QStringLiteral("y%1=").arg(k) + Fmt(m.Yv(k, m.Index), 3, 3);
            for (const QString &t : lines[k])
                boxW = std::max(boxW, fm.horizontalAdvance(t) + 6);
        }
        p.setFont(font());
        QRect boxes;
        for (int k = 1; k <= m.PodshCount; ++k) {
            // With boxW at 100 the boxes start at 13, 114 and 215. drawRect puts the right border
            // at x0 + boxW, so the border of box 1 at 113 stands directly beside that of box 2 at
            // 114 without overlapping it.
            const int x0 = 13 + (k - 1) * (boxW + 1);
            const QRect box(x0, 5, boxW, 2 * lineH + 4);
            p.setPen(QColor(0, 128, 0));
            p.setBrush(face);
            p.drawRect(box);
            p.setPen(Qt::black);
            for (int r = 0; r < 2; ++r) {
                const QRect text(x0 + 2, 6 + r * lineH, fm.horizontalAdvance(lines[k][r]), fm.height());
                p.drawText(text, Qt::AlignLeft | Qt::AlignTop, lines[k][r]);
                texts_ << text;
            }
            // A default QRect is null, and uniting it with the first box gives that box alone, so
            // the union needs no special first case.
            boxes |= box;
        }
        // The "1" of bearing 1, kept clear of the value boxes.
        QRect one(shape.LabelAt, QSize(fm.horizontalAdvance(QStringLiteral("1")), fm.height()));
        // The boxes are widened by 2 pixels for the test, so the digit may not touch them either.
        // With lineH at 20 a box covers rows 5 to 48, and a digit in the way moves down to row 52,
        // its background starting at 51.
        if (one.intersects(boxes.adjusted(-2, -2, 2, 2)))
            one.moveTop(boxes.bottom() + 4);
        // The shaft lines are already drawn, so the digit gets a patch of background first;
        // otherwise a line could run through it.
        p.fillRect(one.adjusted(-1, -1, 1, 1), face);
        p.setPen(Qt::black);
        p.drawText(one, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("1"));
        texts_ << one;
    }
    picture_ = pic;
    update();
}

void TShaftBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
}

// The model has to learn the new size before Redraw, which creates a pixmap of the new size and
// draws the model's layout into it. In the other order the new pixmap would hold a shaft laid out
// for the old size.
void TShaftBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    form_->Model().Resize(width(), height());
    Redraw();
}

TMuftaBox::TMuftaBox(TForm3D *form, QWidget *parent) : QWidget(parent), form_(form) { setFixedSize(113, 102); }

// Unlike the shaft picture this one is drawn straight from the model at each paint, so update() is
// enough to refresh it. The condition is the same as in ShowMufta; when it fails only the
// background is painted, which also wipes the circles of a coupling just switched off.
void TMuftaBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColor face = palette().color(QPalette::Window);
    p.fillRect(rect(), face);
    const TShaft3DModel &m = form_->Model();
    if (!(m.PodshCount == 4 && m.Gap != 0 && m.MuftaOn))
        return;
    // The point (50, 45) is where the two axis lines below cross. The vertical part is subtracted
    // because widget rows grow downwards: scaled displacements of 12 and 7 put the centre at (62,
    // 38).
    const QPoint c1(50 + Nint(m.MuftaEndX1 * m.MuftaScale), 45 - Nint(m.MuftaEndY1 * m.MuftaScale));
    const QPoint c2(50 + Nint(m.MuftaEndX2 * m.MuftaScale), 45 - Nint(m.MuftaEndY2 * m.MuftaScale));
    auto circle = [&](const QPoint &c, const QPen &pen, bool filled) {
        p.setPen(pen);
        p.setBrush(filled ? QBrush(face) : Qt::NoBrush);
        p.drawEllipse(QRect(c.x() - 10, c.y() - 10, 20, 20));
    };
    // The order gives the overlap its look: the filled red circle covers part of the green one,
    // and the last pass adds the green outline again, dotted and unfilled, so the hidden part can
    // still be traced through the red circle.
    circle(c2, QPen(QColor(0, 128, 0)), true);
    circle(c1, QPen(QColor(255, 0, 0)), true);
    circle(c2, QPen(QColor(0, 128, 0), 0, Qt::DotLine), false);
    p.setPen(QColor(0, 0, 255));
    p.drawLine(50, 1, 50, 89);
    p.drawLine(1, 45, 99, 45);
}

TAngleBox::TAngleBox(TForm3D *form, QWidget *parent) : QWidget(parent), form_(form) { setFixedSize(46, 56); }

void TAngleBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // The factor turns degrees into radians. The hand starts at (20, 25) and points straight up to
    // (20, 5) at angle 0; at -90 it ends at (40, 25), to the right. A falling Angle thus turns
    // clockwise, which is why ShowAngle prints the angle with its sign reversed.
    const double a = form_->Model().Angle * 0.017453292519943295;
    p.setPen(QColor(0, 0, 255));
    p.drawLine(20, 25, 20 - Nint(20 * std::sin(a)), 25 - Nint(20 * std::cos(a)));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(0, 4, 40, 41));
}

// ---------------------------------------------------------------- the window

TForm3D::TForm3D(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("3DViev"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // The font is set before the controls are built because ValueLabel measures its minimum widths
    // at creation, in the font inherited from this window.
    setFont(QFont(QStringLiteral("Segoe UI"), font().pointSize()));
    BuildControls();
    resize(1000, 700);
}

TForm3D::~TForm3D() = default;

// The stop button's enabled state is the running flag itself; there is no separate variable.
// SetRunning and SetPanelOpen set it, so enabling or disabling this button anywhere else would
// change how the gain, gap and slider handlers behave.
bool TForm3D::Running() const { return bitbtnstop->isEnabled(); }

void TForm3D::BuildControls()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    auto *top = new QHBoxLayout;
    main->addLayout(top, 1);

    auto *left = new QVBoxLayout;
    Labelrazmer3 = new QLabel(QStringLiteral("Размерность : мкм"), this);
    left->addWidget(Labelrazmer3);
    BoxShou = new TShaftBox(this, this);
    left->addWidget(BoxShou, 1);
    top->addLayout(left, 1);

    // The right column.
    auto *panel5 = new QVBoxLayout;
    top->addLayout(panel5);
    panel5->addWidget(BuildRotationBox());
    panel5->addWidget(BuildCouplingBox());
    panel5->addWidget(BuildCursorBox());
    panel5->addStretch(1);

    // The bottom row.
    auto *panel1 = new QHBoxLayout;
    main->addLayout(panel1);
    panel1->addLayout(BuildRunControls());
    panel1->addWidget(BuildParameterTabs(), 2);

    // The two panels are children of the window but belong to none of its layouts, so they can
    // float over the picture; PlacePanels positions them by hand. WireControls comes last, when
    // the widgets it connects exist and the initial setValue calls can no longer reach a handler.
    BuildDistancePanel();
    BuildBindingPanel();
    Timer1 = new QTimer(this);
    WireControls();
}

// The shaft's rotation: the angle picture, the frequency, the speed and the angle.
QGroupBox *TForm3D::BuildRotationBox()
{
    auto *rot = new QGroupBox(QStringLiteral("Вращение вала"), this);
    auto *rotL = new QHBoxLayout(rot);
    BoxCircle = new TAngleBox(this, rot);
    rotL->addWidget(BoxCircle);
    auto *rotG = new QGridLayout;
    RxSpinEditChastota = new QSpinBox(rot);
    RxSpinEditChastota->setRange(1, 999);
    RxSpinEditChastota->setValue(20);
    NoTyping(RxSpinEditChastota);
    // The starting text agrees with the spin box above: 20 Hz times 60 is 1200 turns a minute.
    oborot = ValueLabel(QStringLiteral("1200"), rot, 7);
    labugol = ValueLabel(QStringLiteral("0"), rot, 7);
    rotG->addWidget(new QLabel(QStringLiteral("f ="), rot), 0, 0);
    rotG->addWidget(RxSpinEditChastota, 0, 1);
    rotG->addWidget(new QLabel(QStringLiteral("Гц"), rot), 0, 2);
    rotG->addWidget(new QLabel(QStringLiteral("U ="), rot), 1, 0);
    rotG->addWidget(oborot, 1, 1);
    rotG->addWidget(new QLabel(QStringLiteral("об/мин"), rot), 1, 2);
    rotG->addWidget(new QLabel(QStringLiteral("Угол ="), rot), 2, 0);
    rotG->addWidget(labugol, 2, 1);
    rotG->addWidget(new QLabel(QStringLiteral("град."), rot), 2, 2);
    rotL->addLayout(rotG);
    return rot;
}

// The coupling between bearings 2 and 3: its picture, gap, buttons, place and ends.
QGroupBox *TForm3D::BuildCouplingBox()
{
    auto *mufta = new QGroupBox(QStringLiteral("Параметры муфты"), this);
    auto *mL = new QGridLayout(mufta);
    Boxmufta = new TMuftaBox(this, mufta);
    mL->addWidget(Boxmufta, 0, 0, 4, 1);
    auto *gapRow = new QHBoxLayout;
    delta = new QDoubleSpinBox(mufta);
    // The lower limit keeps the gap from this field above zero. A gap of 0 would make
    // TMuftaBox::paintEvent and ShowMufta treat the coupling as not shown.
    delta->setRange(0.01, 5.0);
    delta->setSingleStep(0.01);
    delta->setDecimals(2);
    delta->setValue(0.01);
    NoTyping(delta);
    gapRow->addWidget(new QLabel(QStringLiteral("Зазор="), mufta));
    gapRow->addWidget(delta);
    gapRow->addWidget(new QLabel(QStringLiteral("мм"), mufta));
    mL->addLayout(gapRow, 0, 1);
    muftaready = new QPushButton(QStringLiteral("Муфта"), mufta);
    muftaready->setToolTip(QStringLiteral("Включить муфту"));
    muftaenabled = new QPushButton(QStringLiteral("Отмена"), mufta);
    muftaenabled->setToolTip(QStringLiteral("Отключить муфту"));
    mL->addWidget(muftaready, 1, 1);
    mL->addWidget(muftaenabled, 2, 1);
    auto *mPos = new QHBoxLayout;
    mPos->addWidget(new QLabel(QStringLiteral("Координата\nмуфты ="), mufta));
    muftrasst = ValueLabel(QStringLiteral(" "), mufta, 11);
    mPos->addWidget(muftrasst, 1);
    mL->addLayout(mPos, 4, 0, 1, 2);
    auto *ends = new QGridLayout;
    mx1 = ValueLabel(QStringLiteral("0"), mufta);
    my1 = ValueLabel(QStringLiteral("0"), mufta);
    mx2 = ValueLabel(QStringLiteral("0"), mufta);
    my2 = ValueLabel(QStringLiteral("0"), mufta);
    // The colours tie the numbers to the picture: end 1 is red and end 2 green here, as are the
    // circles TMuftaBox draws for them. Change them in both places together.
    for (QLabel *l : {mx1, my1})
        l->setStyleSheet(QStringLiteral("color: #ff0000"));
    for (QLabel *l : {mx2, my2})
        l->setStyleSheet(QStringLiteral("color: #008000"));
    ends->addWidget(new QLabel(QStringLiteral("X="), mufta), 0, 0);
    ends->addWidget(mx1, 0, 1);
    ends->addWidget(mx2, 0, 2);
    ends->addWidget(new QLabel(QStringLiteral("Y="), mufta), 1, 0);
    ends->addWidget(my1, 1, 1);
    ends->addWidget(my2, 1, 2);
    Labelrazmer = new QLabel(QStringLiteral("мкм"), mufta);
    ends->addWidget(Labelrazmer, 0, 3, 2, 1);
    mL->addLayout(ends, 5, 0, 1, 2);
    return mufta;
}

// The cursor section: its moves, place and deviation.
QGroupBox *TForm3D::BuildCursorBox()
{
    auto *cursor = new QGroupBox(QStringLiteral("Курсор"), this);
    auto *cL = new QVBoxLayout(cursor);
    auto *cButtons = new QHBoxLayout;
    motl = Tool(QStringLiteral("<<"), QStringLiteral("Быстрое перемещение курсор-сечения влево"), cursor);
    motlm = Tool(QStringLiteral("<"), QStringLiteral("Перемещение курсор-сечения влево"), cursor);
    motrm = Tool(QStringLiteral(">"), QStringLiteral("Перемещение курсор-сечения вправо"), cursor);
    motr = Tool(QStringLiteral(">>"), QStringLiteral("Быстрое перемещение курсор-сечения вправо"), cursor);
    for (QToolButton *b : {motl, motlm, motrm, motr})
        cButtons->addWidget(b);
    cL->addLayout(cButtons);
    auto *cPos = new QHBoxLayout;
    otst = ValueLabel(QString(), cursor, 9);
    cPos->addWidget(new QLabel(QStringLiteral("Координата ="), cursor));
    cPos->addWidget(otst, 1);
    cPos->addWidget(new QLabel(QStringLiteral("мм"), cursor));
    cL->addLayout(cPos);
    auto *cDev = new QHBoxLayout;
    cDev->addWidget(new QLabel(QStringLiteral("Отклонение сечения:"), cursor));
    Labelrazmer2 = new QLabel(QStringLiteral("(мкм)"), cursor);
    cDev->addWidget(Labelrazmer2);
    cDev->addStretch(1);
    cL->addLayout(cDev);
    BoxSechenieX = ValueLabel(QString(), cursor, 12);
    BoxSechenieY = ValueLabel(QString(), cursor, 12);
    auto *cXY = new QHBoxLayout;
    cXY->addWidget(Sunken(BoxSechenieX));
    cXY->addWidget(Sunken(BoxSechenieY));
    cL->addLayout(cXY);
    return cursor;
}

// Start, stop, close and help; the view's axes; the time; the magnification and the speed.
QHBoxLayout *TForm3D::BuildRunControls()
{
    auto *row = new QHBoxLayout;
    auto *buttons = new QGridLayout;
    BitBtnStart = new QPushButton(QStringLiteral("Старт"), this);
    BitBtnStart->setToolTip(QStringLiteral("начать анимацию"));
    bitbtnstop = new QPushButton(QStringLiteral("Стоп"), this);
    bitbtnstop->setToolTip(QStringLiteral("остановить анимацию"));
    okBtn = new QPushButton(QStringLiteral("Закрыть"), this);
    okBtn->setDefault(true);
    okBtn->setAutoDefault(true);
    helpBtn = new QPushButton(QStringLiteral("Помощь"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise and take over Enter when
    // focused. These three are excluded, so Enter does not start the animation just because the
    // start button has the focus.
    for (QPushButton *b : {BitBtnStart, bitbtnstop, helpBtn})
        b->setAutoDefault(false);
    buttons->addWidget(BitBtnStart, 0, 0);
    buttons->addWidget(bitbtnstop, 0, 1);
    buttons->addWidget(okBtn, 1, 0);
    buttons->addWidget(helpBtn, 1, 1);
    row->addLayout(buttons);

    auto *axes = new QGroupBox(QStringLiteral("Оси"), this);
    auto *aL = new QGridLayout(axes);
    speedbuttonUp = Arrow(Qt::UpArrow, axes);
    SpeedButtonDown = Arrow(Qt::DownArrow, axes);
    SpeedButtonLeft = Arrow(Qt::LeftArrow, axes);
    SpeedButtonRight = Arrow(Qt::RightArrow, axes);
    aL->addWidget(speedbuttonUp, 0, 1);
    aL->addWidget(SpeedButtonLeft, 1, 0);
    aL->addWidget(SpeedButtonRight, 1, 2);
    aL->addWidget(SpeedButtonDown, 2, 1);
    aL->setSpacing(1);
    row->addWidget(axes);

    auto *time = new QGroupBox(QStringLiteral("Время"), this);
    auto *tL = new QVBoxLayout(time);
    auto *tRow = new QHBoxLayout;
    LabelTime = ValueLabel(QStringLiteral("0.001"), time, 8);
    SpeedButtonrew = Tool(QStringLiteral("◄"), QStringLiteral("На отсчёт назад"), time);
    SpeedButtonff = Tool(QStringLiteral("►"), QStringLiteral("На отсчёт вперёд"), time);
    tRow->addWidget(new QLabel(QStringLiteral("t = "), time));
    tRow->addWidget(LabelTime);
    tRow->addWidget(new QLabel(QStringLiteral("c"), time));
    tRow->addStretch(1);
    tRow->addWidget(SpeedButtonrew);
    tRow->addWidget(SpeedButtonff);
    tL->addLayout(tRow);
    RxSlider_time = new QSlider(Qt::Horizontal, time);
    RxSlider_time->setMinimumWidth(160);
    tL->addWidget(RxSlider_time);
    row->addWidget(time, 1);

    auto *gainSpeed = new QVBoxLayout;
    auto *gain = new QGroupBox(QStringLiteral("М:"), this);
    auto *gL = new QHBoxLayout(gain);
    plus = Tool(QStringLiteral("+"), QStringLiteral(" Раздвинуть по X и Y"), gain);
    minus = Tool(QStringLiteral("−"), QStringLiteral("Сжать  по X и Y"), gain);
    gL->addWidget(plus);
    gL->addWidget(minus);
    gainSpeed->addWidget(gain);
    auto *speed = new QGroupBox(QStringLiteral("Скорость"), this);
    auto *sL = new QHBoxLayout(speed);
    ScrollBar_Speed = new QScrollBar(Qt::Horizontal, speed);
    // The upper end is tied to scrollbar_SpeedChange, which subtracts the value from 1001. A
    // larger maximum would make the timer interval zero or negative.
    ScrollBar_Speed->setRange(0, 1000);
    ScrollBar_Speed->setValue(1000);
    ScrollBar_Speed->setMinimumWidth(100);
    sL->addWidget(ScrollBar_Speed);
    gainSpeed->addWidget(speed);
    row->addLayout(gainSpeed);
    return row;
}

// The pages of the signal choice, the signal parameters and the shaft's parameters.
QTabWidget *TForm3D::BuildParameterTabs()
{
    TabbedNotebookParam = new QTabWidget(this);
    auto *page1 = new QWidget;
    auto *p1L = new QHBoxLayout(page1);
    auto *chosen = new QGroupBox(QStringLiteral(" Выбранный замер "), page1);
    auto *chL = new QGridLayout(chosen);
    chL->setVerticalSpacing(0);
    LabelCurStan = new QLabel(chosen);
    LabelCurCeh = new QLabel(chosen);
    LabelCurPodr = new QLabel(chosen);
    LabelCurAgr = new QLabel(chosen);
    LabelCurZam = new QLabel(chosen);
    LabelCeh = new QLabel(QStringLiteral("Цех :"), chosen);
    LabelPodr = new QLabel(QStringLiteral("Подразделение :"), chosen);
    // The captions in LabelCeh and LabelPodr are members, unlike the other three, because
    // LoadZamer hides them together with their values when the measurement has no such level.
    const std::array<std::pair<QLabel *, QLabel *>, 5> rows{{{new QLabel(QStringLiteral("Станция :"), chosen), LabelCurStan},
                                                            {LabelCeh, LabelCurCeh},
                                                            {LabelPodr, LabelCurPodr},
                                                            {new QLabel(QStringLiteral("Агрегат :"), chosen), LabelCurAgr},
                                                            {new QLabel(QStringLiteral("Замер :"), chosen), LabelCurZam}}};
    for (int r = 0; r < 5; ++r) {
        chL->addWidget(rows[std::size_t(r)].first, r, 0);
        chL->addWidget(rows[std::size_t(r)].second, r, 1);
    }
    chL->setColumnStretch(1, 1);
    p1L->addWidget(chosen, 1);
    auto *sig = new QGroupBox(QStringLiteral(" Сигнал "), page1);
    auto *sigL = new QVBoxLayout(sig);
    RadioButtonAcc = new QRadioButton(QStringLiteral("Ускорение"), sig);
    RadioButtonVel = new QRadioButton(QStringLiteral("Скорость"), sig);
    RadioButtonDis = new QRadioButton(QStringLiteral("Перемещение"), sig);
    RadioButtonDis->setChecked(true);
    // Radio buttons exclude each other within one parent widget. These three share sig, while the
    // smoothing pair on the next page shares page2, so choosing a quantity leaves the smoothing
    // choice alone.
    for (QRadioButton *b : {RadioButtonAcc, RadioButtonVel, RadioButtonDis})
        sigL->addWidget(b);
    p1L->addWidget(sig);
    TabbedNotebookParam->addTab(page1, QStringLiteral("Выбор сигналов"));

    auto *page2 = new QWidget;
    auto *p2L = new QVBoxLayout(page2);
    RadioButtonAllSign = new QRadioButton(QStringLiteral("Весь сигнал"), page2);
    RadioButtonAllSign->setChecked(true);
    RadioButtonFiltr = new QRadioButton(QStringLiteral("С фильтрацией"), page2);
    JvSpin = new QSpinBox(page2);
    JvSpin->setRange(2, 100);
    JvSpin->setValue(3);
    NoTyping(JvSpin);
    auto *fRow = new QHBoxLayout;
    fRow->addWidget(RadioButtonFiltr);
    fRow->addWidget(new QLabel(QStringLiteral("по"), page2));
    fRow->addWidget(JvSpin);
    fRow->addWidget(new QLabel(QStringLiteral("точкам"), page2));
    fRow->addStretch(1);
    p2L->addWidget(RadioButtonAllSign);
    p2L->addLayout(fRow);
    p2L->addStretch(1);
    TabbedNotebookParam->addTab(page2, QStringLiteral("Параметры сигнала"));

    auto *page3 = new QWidget;
    auto *p3L = new QGridLayout(page3);
    SpeedButtonActiv = Tool(QStringLiteral("..."), QStringLiteral("Установить расстояния между точками"), page3);
    bitbtnprivazat = Tool(QStringLiteral("..."), QString(), page3);
    p3L->addWidget(new QLabel(QStringLiteral("Задание расстояний между подшипниками -"), page3), 0, 0);
    p3L->addWidget(SpeedButtonActiv, 0, 1);
    p3L->addWidget(new QLabel(QStringLiteral("Определить точки снятия сигнала к валу -"), page3), 1, 0);
    p3L->addWidget(bitbtnprivazat, 1, 1);
    p3L->setRowStretch(2, 1);
    p3L->setColumnStretch(2, 1);
    TabbedNotebookParam->addTab(page3, QStringLiteral("Параметры вала"));
    return TabbedNotebookParam;
}

// The panel of the distances between the bearings, shown over the picture.
void TForm3D::BuildDistancePanel()
{
    Panel2 = new QFrame(this);
    Panel2->setFrameShape(QFrame::Panel);
    Panel2->setFrameShadow(QFrame::Raised);
    Panel2->setAutoFillBackground(true);
    auto *dL = new QGridLayout(Panel2);
    dL->addWidget(new QLabel(QStringLiteral(" Расстояния между подшипниками"), Panel2), 0, 0, 1, 7);
    for (int k = 0; k < 4; ++k) {
        auto *bearing = new QLabel(QStringLiteral("[%1]").arg(k + 1), Panel2);
        bearing->setAlignment(Qt::AlignCenter);
        bearing->setFrameShape(QFrame::Box);
        bearing->setMinimumSize(34, 30);
        // Bearings take the even columns 0, 2, 4 and 6, and the distance fields below take 1, 3
        // and 5, so each field stands between the two bearings it separates.
        dL->addWidget(bearing, 1, 2 * k);
    }
    // The array holds the addresses of the member pointers, so the loop can store each new spin
    // box in floatx1, floatx2 or floatx3.
    std::array<QDoubleSpinBox **, 3> fields{&floatx1, &floatx2, &floatx3};
    for (int s = 0; s < 3; ++s) {
        auto *span = new QVBoxLayout;
        span->addWidget(new QLabel(QStringLiteral("<  мм  >"), Panel2), 0, Qt::AlignHCenter);
        auto *f = new QDoubleSpinBox(Panel2);
        f->setRange(0.01, 9999.99);
        f->setDecimals(2);
        f->setValue(1000);
        span->addWidget(f);
        *fields[std::size_t(s)] = f;
        dL->addLayout(span, 1, 2 * s + 1);
    }
    BitBtnPrimenit = new QPushButton(QStringLiteral("Применить"), Panel2);
    BitBtnOtmena = new QPushButton(QStringLiteral("Отмена"), Panel2);
    for (QPushButton *b : {BitBtnPrimenit, BitBtnOtmena})
        b->setAutoDefault(false);
    auto *dButtons = new QHBoxLayout;
    dButtons->addStretch(1);
    dButtons->addWidget(BitBtnPrimenit);
    dButtons->addWidget(BitBtnOtmena);
    dL->addLayout(dButtons, 2, 0, 1, 7);
    Panel2->hide();
}

// The panel binding the measuring points to the bearings, shown over the picture.
void TForm3D::BuildBindingPanel()
{
    PanelPrivazki = new QFrame(this);
    PanelPrivazki->setFrameShape(QFrame::Panel);
    PanelPrivazki->setFrameShadow(QFrame::Raised);
    PanelPrivazki->setAutoFillBackground(true);
    auto *bL = new QGridLayout(PanelPrivazki);
    bL->addWidget(new QLabel(QStringLiteral("Определение точек"), PanelPrivazki), 0, 0, 1, 2);
    for (int c = 1; c <= 4; ++c) {
        bL->addWidget(new QLabel(QStringLiteral("%1-").arg(c), PanelPrivazki), c, 0);
        ComboBox[std::size_t(c)] = new QComboBox(PanelPrivazki);
        ComboBox[std::size_t(c)]->setMaxVisibleItems(20);
        bL->addWidget(ComboBox[std::size_t(c)], c, 1);
    }
    BitBtnPrimenPriv = new QPushButton(QStringLiteral("Применить"), PanelPrivazki);
    BitBtnOtmenaPriv = new QPushButton(QStringLiteral("Отмена"), PanelPrivazki);
    for (QPushButton *b : {BitBtnPrimenPriv, BitBtnOtmenaPriv})
        b->setAutoDefault(false);
    auto *pButtons = new QHBoxLayout;
    pButtons->addWidget(BitBtnPrimenPriv);
    pButtons->addWidget(BitBtnOtmenaPriv);
    bL->addLayout(pButtons, 5, 0, 1, 2);
    PanelPrivazki->hide();
}

// The radio buttons are connected through clicked, which setChecked does not emit, so the handlers
// can set a button back after a failure without starting themselves again. The valueChanged
// signals do fire on setValue, hence the QSignalBlockers elsewhere. JvSpin and the binding lists
// have no connection: they are read when smoothing or a binding is applied.
void TForm3D::WireControls()
{
    connect(SpeedButtonRight, &QToolButton::clicked, this, [this] { SpeedButtonRightClick(); });
    connect(SpeedButtonLeft, &QToolButton::clicked, this, [this] { SpeedButtonLeftClick(); });
    connect(speedbuttonUp, &QToolButton::clicked, this, [this] { speedbuttonUpClick(); });
    connect(SpeedButtonDown, &QToolButton::clicked, this, [this] { SpeedButtonDownClick(); });
    connect(plus, &QToolButton::clicked, this, [this] { plusClick(); });
    connect(minus, &QToolButton::clicked, this, [this] { minusClick(); });
    connect(motlm, &QToolButton::clicked, this, [this] { motlmClick(); });
    connect(motrm, &QToolButton::clicked, this, [this] { motrmClick(); });
    connect(motl, &QToolButton::clicked, this, [this] { motlClick(); });
    connect(motr, &QToolButton::clicked, this, [this] { motrClick(); });
    connect(muftaready, &QPushButton::clicked, this, [this] { muftareadyClick(); });
    connect(muftaenabled, &QPushButton::clicked, this, [this] { muftaenabledClick(); });
    connect(delta, &QDoubleSpinBox::valueChanged, this, [this] { deltaChange(); });
    connect(SpeedButtonActiv, &QToolButton::clicked, this, [this] { SpeedButtonActivClick(); });
    connect(BitBtnPrimenit, &QPushButton::clicked, this, [this] { BitBtnPrimenitClick(); });
    connect(BitBtnOtmena, &QPushButton::clicked, this, [this] { BitBtnOtmenaClick(); });
    connect(bitbtnprivazat, &QToolButton::clicked, this, [this] { BitBtnPrivazatClick(); });
    connect(BitBtnPrimenPriv, &QPushButton::clicked, this, [this] { BitBtnPrimenPrivClick(); });
    connect(BitBtnOtmenaPriv, &QPushButton::clicked, this, [this] { BitBtnOtmenaPrivClick(); });
    connect(RadioButtonDis, &QRadioButton::clicked, this, [this] { QuantityClick(1); });
    connect(RadioButtonVel, &QRadioButton::clicked, this, [this] { QuantityClick(2); });
    connect(RadioButtonAcc, &QRadioButton::clicked, this, [this] { QuantityClick(4); });
    connect(RadioButtonFiltr, &QRadioButton::clicked, this, [this] { RadioButtonFiltrClick(); });
    connect(RadioButtonAllSign, &QRadioButton::clicked, this, [this] { RadioButtonAllSignClick(); });
    connect(RxSpinEditChastota, &QSpinBox::valueChanged, this, [this] { RxSpinEditChastotaChange(); });
    connect(BitBtnStart, &QPushButton::clicked, this, [this] { BitBtnStartClick(); });
    connect(bitbtnstop, &QPushButton::clicked, this, [this] { BitBtnStopClick(); });
    connect(okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(helpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(ScrollBar_Speed, &QScrollBar::valueChanged, this, [this] { scrollbar_SpeedChange(); });
    connect(RxSlider_time, &QSlider::valueChanged, this, [this] { RXslider_TimeChange(); });
    connect(SpeedButtonrew, &QToolButton::clicked, this, [this] { SpeedButtonRewClick(); });
    connect(SpeedButtonff, &QToolButton::clicked, this, [this] { SpeedButtonffClick(); });
}

// The panels and the picture are children of the same window, so the picture's geometry can be
// used directly. Each panel sits near the lower left corner, 8 pixels in, and is cut to the
// picture's size less 16 so that it does not spill over the controls in a small window.
void TForm3D::PlacePanels()
{
    const QRect box = BoxShou->geometry();
    for (QFrame *panel : {Panel2, PanelPrivazki}) {
        const QSize s = panel->sizeHint().boundedTo(box.size() - QSize(16, 16));
        panel->setGeometry(box.left() + 8, box.bottom() - s.height() - 8, s.width(), s.height());
        panel->raise();
    }
}

void TForm3D::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlacePanels();
}

void TForm3D::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PlacePanels();
}

// The model is loaded first, and on failure the controls are left untouched. After that the
// controls are set from the model or to their defaults, with the change signals that would
// otherwise run handlers halfway through held back. The read-outs and the picture come last, when
// both sides agree.
bool TForm3D::LoadZamer(TZamerDBLevel *zamer)
{
    // A window not yet shown has no picture size: its smallest one until the first resize.
    const int w = isVisible() ? BoxShou->width() : std::max(BoxShou->width(), BoxShou->minimumWidth());
    const int h = isVisible() ? BoxShou->height() : std::max(BoxShou->height(), BoxShou->minimumHeight());
    if (!model_.LoadZamer(zamer, w, h))
        return false;
    // The lists are filled so that the item index equals the point number and 0 means none. That
    // is why SelPoint can serve as the current index without any lookup.
    const QStringList items = model_.BindingItems();
    for (int c = 1; c <= 4; ++c) {
        QComboBox *box = ComboBox[std::size_t(c)];
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(model_.SelPoint[std::size_t(c)]);
    }
    // One millisecond is what the speed scroll bar's starting value gives: 1001 - 1000.
    Timer1->setInterval(1);
    Timer1->stop();
    SetRunning(false);
    plus->setEnabled(true);
    minus->setEnabled(false);
    {
        // Without the blockers these calls would run RxSpinEditChastotaChange and deltaChange in
        // the middle of loading. Since the handlers do not run, Gap and the frequency are handed
        // to the model explicitly further down.
        const QSignalBlocker b1(RxSpinEditChastota), b2(delta);
        RxSpinEditChastota->setValue(20);
        delta->setValue(0.01);
    }
    model_.Gap = delta->value();
    for (QDoubleSpinBox *f : {floatx1, floatx2, floatx3})
        f->setValue(1000);
    otst->setText(Fmt(model_.Cursor, 3, 3));
    {
        // Slider positions are sample numbers, counted from 1. setRange can itself move the value
        // and emit valueChanged, and RXslider_TimeChange would then change Index and redraw before
        // loading is finished.
        const QSignalBlocker b(RxSlider_time);
        RxSlider_time->setRange(1, model_.SampleCount);
        RxSlider_time->setValue(1);
    }
    UpdateMuftaButton();
    ClearMuftaLabels();
    SetUnitLabels(1);
    unitsShown_ = 1;
    // The names of the measurement and the levels above it.
    LabelCurStan->setText(zamer->GetLevelText(2));
    LabelCurCeh->setText(zamer->GetLevelText(3));
    // A level without a name loses both its caption and its value, so no empty row is shown. Both
    // calls are needed in each direction, because a later measurement may have the name.
    LabelCeh->setVisible(!LabelCurCeh->text().isEmpty());
    LabelCurCeh->setVisible(!LabelCurCeh->text().isEmpty());
    LabelCurPodr->setText(zamer->GetLevelText(4));
    LabelPodr->setVisible(!LabelCurPodr->text().isEmpty());
    LabelCurPodr->setVisible(!LabelCurPodr->text().isEmpty());
    LabelCurAgr->setText(zamer->GetLevelText(7));
    LabelCurZam->setText(zamer->GetLevelText(8));
    model_.SetFreq(RxSpinEditChastota->value());
    ShowAll();
    BoxShou->Redraw();
    return true;
}

// ---------------------------------------------------------------- read-outs

void TForm3D::ShowAll()
{
    ShowSechenie();
    ShowMufta();
    ShowAngle();
}

void TForm3D::ShowSechenie()
{
    // Samples count from 1, so index 0 has no values to show and the old texts stay.
    if (model_.Index == 0)
        return;
    const QPointF v = model_.SectionValue();
    BoxSechenieX->setText(QStringLiteral(" x=") + Fmt(v.x(), 3, 3));
    BoxSechenieY->setText(QStringLiteral(" y=") + Fmt(v.y(), 3, 3));
    otst->setText(Fmt(model_.Cursor, 3, 3));
}

void TForm3D::ShowMufta()
{
    // With the coupling off the last numbers stay in the labels; blanking them is left to
    // ClearMuftaLabels, which the handlers that switch the coupling off call. The box is repainted
    // in either case.
    if (model_.PodshCount == 4 && model_.Gap != 0 && model_.MuftaOn) {
        my1->setText(Fmt(model_.MuftaEndY1, 4, 3));
        my2->setText(Fmt(model_.MuftaEndY2, 4, 3));
        mx1->setText(Fmt(model_.MuftaEndX1, 4, 3));
        mx2->setText(Fmt(model_.MuftaEndX2, 4, 3));
    }
    Boxmufta->update();
}

void TForm3D::ShowAngle()
{
    BoxCircle->update();
    oborot->setText(Fmt(model_.Freq * 60, 4, 2));
    labugol->setText(Fmt(-model_.Angle, 3, 2));
}

// The time is the sample number times the sampling step, so sample 1 stands at one step and not at
// zero. With Dt at 0.0005 sample 200 shows 0.1000.
void TForm3D::ShowTime() { LabelTime->setText(Fmt(model_.Index * model_.Dt, 3, 4)); }

void TForm3D::UpdateMuftaButton() { muftaready->setEnabled(model_.MuftaAllowed()); }

void TForm3D::ClearMuftaLabels()
{
    for (QLabel *l : {muftrasst, my1, my2, mx1, mx2})
        l->setText(QStringLiteral(" "));
    Boxmufta->update();
}

void TForm3D::SetUnitLabels(int units)
{
    const QString u = GetEdIzmText(units);
    Labelrazmer->setText(u);
    Labelrazmer2->setText(QStringLiteral("(") + u + QStringLiteral(")"));
    Labelrazmer3->setText(QStringLiteral("Размерность : ") + u);
}

// Moves the slider to follow Index without a callback. If the signal got through,
// RXslider_TimeChange would assign Index again and, at the last sample, stop and rewind.
void TForm3D::SetSlider(int value)
{
    const QSignalBlocker b(RxSlider_time);
    RxSlider_time->setValue(value);
}

// Switches between playing and standing still: the buttons and the timer change together, so
// Running() matches the timer. Rotation, cursor and step buttons are locked while playing. The
// slider is enabled in both states, which lets the user move through the record during animation.
void TForm3D::SetRunning(bool running)
{
    BitBtnStart->setEnabled(!running);
    bitbtnstop->setEnabled(running);
    for (QToolButton *b : {SpeedButtonLeft, SpeedButtonRight, speedbuttonUp, SpeedButtonDown, motl, motlm, motrm, motr, SpeedButtonrew, SpeedButtonff})
        b->setEnabled(!running);
    RxSlider_time->setEnabled(true);
    if (running)
        Timer1->start();
    else
        Timer1->stop();
}

// Locks the controls while a panel is open and frees them when it closes. Show or hide the panel
// before calling this, because the default button is chosen from isVisible().
void TForm3D::SetPanelOpen(bool open)
{
    if (open) {
        stopRequest_ = false;
        // This has to precede the loop below: SetRunning(false) enables the buttons again, and the
        // loop then disables them for the open panel.
        SetRunning(false);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{BitBtnStart, SpeedButtonLeft, SpeedButtonRight, speedbuttonUp, SpeedButtonDown, motl, motlm, motrm,
                                                       motr, RxSlider_time, ScrollBar_Speed, SpeedButtonrew, SpeedButtonff, RxSpinEditChastota,
                                                       bitbtnprivazat, SpeedButtonActiv})
        w->setEnabled(!open);
    // The button stays off in both directions, as the animation is stopped when a panel opens and
    // does not resume when it closes. Running() therefore gives false from here on.
    bitbtnstop->setEnabled(false);
    // Enter in an open panel applies it instead of closing the window.
    okBtn->setDefault(!open);
    BitBtnPrimenit->setDefault(open && Panel2->isVisible());
    BitBtnPrimenPriv->setDefault(open && PanelPrivazki->isVisible());
}

// ---------------------------------------------------------------- rotation and gain

void TForm3D::SpeedButtonRightClick()
{
    model_.RotateRight();
    BoxShou->Redraw();
}

void TForm3D::SpeedButtonLeftClick()
{
    model_.RotateLeft();
    BoxShou->Redraw();
}

void TForm3D::speedbuttonUpClick()
{
    model_.RotateUp();
    BoxShou->Redraw();
}

void TForm3D::SpeedButtonDownClick()
{
    model_.RotateDown();
    BoxShou->Redraw();
}

void TForm3D::plusClick()
{
    model_.GainPlus();
    minus->setEnabled(model_.MinusEnabled());
    // The gain buttons stay usable during animation. The next timer tick draws the picture anyway,
    // so an extra redraw is needed only when standing still.
    if (!Running())
        BoxShou->Redraw();
}

void TForm3D::minusClick()
{
    model_.GainMinus();
    minus->setEnabled(model_.MinusEnabled());
    if (!Running())
        BoxShou->Redraw();
}

// ---------------------------------------------------------------- cursor

void TForm3D::motlmClick()
{
    model_.CursorLeft(false);
    // Whether the coupling may be switched on depends on the cursor lying between bearings 2 and
    // 3, so the button is checked again after each cursor move. The other three cursor handlers
    // follow the same order.
    UpdateMuftaButton();
    BoxShou->Redraw();
    ShowSechenie();
}

void TForm3D::motrmClick()
{
    model_.CursorRight(false);
    UpdateMuftaButton();
    BoxShou->Redraw();
    ShowSechenie();
}

void TForm3D::motlClick()
{
    model_.CursorLeft(true);
    UpdateMuftaButton();
    BoxShou->Redraw();
    ShowSechenie();
}

void TForm3D::motrClick()
{
    model_.CursorRight(true);
    UpdateMuftaButton();
    BoxShou->Redraw();
    ShowSechenie();
}

// ---------------------------------------------------------------- coupling

void TForm3D::muftareadyClick()
{
    model_.Gap = delta->value();
    model_.MuftaOnAtCursor();
    // The model may refuse, in which case MuftaOn stays false and nothing on screen needs to
    // change. On success the cursor has moved one step to the left, so the button, the picture and
    // the section read-out are all refreshed, and the place is taken from MuftaPos, not from the
    // cursor.
    if (!model_.MuftaOn)
        return;
    UpdateMuftaButton();
    ShowMufta();
    BoxShou->Redraw();
    ShowSechenie();
    muftrasst->setText(Fmt(model_.MuftaPos, 3, 3) + QStringLiteral(" мм"));
}

void TForm3D::muftaenabledClick()
{
    model_.MuftaOff();
    BoxShou->Redraw();
    ShowSechenie();
    ClearMuftaLabels();
}

void TForm3D::deltaChange()
{
    // With a coupling on a still picture the new gap goes through SetGap and is shown at once.
    // Otherwise only the number is stored, with no redraw: without a coupling there is nothing to
    // show, and during animation the timer does the drawing.
    if (model_.MuftaOn && !Running()) {
        model_.SetGap(delta->value());
        BoxShou->Redraw();
        ShowMufta();
    } else {
        model_.Gap = delta->value();
    }
}

// ---------------------------------------------------------------- distances

void TForm3D::SpeedButtonActivClick()
{
    floatx1->setEnabled(true);
    // There is one distance fewer than there are bearings: two bearings use the first field only,
    // three use the first two. Unused fields keep their values and still take part in the check on
    // applying.
    floatx2->setEnabled(model_.PodshCount >= 3);
    floatx3->setEnabled(model_.PodshCount >= 4);
    PlacePanels();
    Panel2->show();
    Panel2->raise();
    SetPanelOpen(true);
    floatx1->setFocus();
}

void TForm3D::BitBtnPrimenitClick()
{
    const double d1 = floatx1->value(), d2 = floatx2->value(), d3 = floatx3->value();
    // Each distance must exceed the sum of the other two divided by 500. For 1000, 1000 and 3 the
    // limit is 2000 / 500 = 4, so the 3 is refused, while 5 would pass. On refusal the fields
    // return to the distances in force and the panel stays open without a message.
    if (!TShaft3DModel::DistancesValid(d1, d2, d3)) {
        floatx1->setValue(model_.Dist[1]);
        floatx2->setValue(model_.Dist[2]);
        floatx3->setValue(model_.Dist[3]);
        return;
    }
    Panel2->hide();
    SetPanelOpen(false);
    // New distances move the cursor and switch the coupling off, so the cursor's place, the
    // coupling button, the picture and the coupling labels all have to be refreshed after this
    // call.
    model_.SetDistances(d1, d2, d3);
    otst->setText(Fmt(model_.Cursor, 3, 3));
    UpdateMuftaButton();
    BoxShou->Redraw();
    ShowSechenie();
    ClearMuftaLabels();
}

void TForm3D::BitBtnOtmenaClick()
{
    Panel2->hide();
    SetPanelOpen(false);
    // The fields show the distances in force again.
    floatx1->setValue(model_.Dist[1]);
    floatx2->setValue(model_.Dist[2]);
    floatx3->setValue(model_.Dist[3]);
    BoxShou->Redraw();
}

// ---------------------------------------------------------------- binding

void TForm3D::BitBtnPrivazatClick()
{
    PlacePanels();
    PanelPrivazki->show();
    PanelPrivazki->raise();
    SetPanelOpen(true);
    for (int c = 1; c <= 4; ++c)
        ComboBox[std::size_t(c)]->setEnabled(true);
    // A measurement with three points cannot fill a fourth bearing, and one with two points can
    // fill neither the third nor the fourth, so those lists are locked.
    if (model_.PointCount == 3)
        ComboBox[4]->setEnabled(false);
    if (model_.PointCount == 2) {
        ComboBox[3]->setEnabled(false);
        ComboBox[4]->setEnabled(false);
    }
    // The choices at opening are kept so that both cancelling and a refused binding can put the
    // lists back.
    for (int c = 1; c <= 4; ++c)
        savedItems_[std::size_t(c)] = ComboBox[std::size_t(c)]->currentIndex();
}

void TForm3D::BitBtnPrimenPrivClick()
{
    std::array<int, 5> sel{}, applied{};
    // An empty selection is reported by QComboBox as -1; it is taken as 0, which means no point.
    for (int c = 1; c <= 4; ++c)
        sel[std::size_t(c)] = std::max(0, ComboBox[std::size_t(c)]->currentIndex());
    auto restore = [this] {
        for (int c = 1; c <= 4; ++c)
            ComboBox[std::size_t(c)]->setCurrentIndex(savedItems_[std::size_t(c)]);
    };
    // applied may differ from sel, since gaps are closed up: an accepted choice of 1, 0, 3, 4
    // comes back as 1, 3, 4, 0. From here on applied is what the model gets.
    if (!model_.CheckBinding(sel, applied)) {
        ShowMsgDlg(MsgBadBinding(), mtError, mbOK);
        restore();
        return;
    }
    model_.Gap = delta->value();
    // A failed SetPodsh leaves the model as it was, so restoring the lists is enough to bring
    // window and model back together. The panel stays open for another try.
    if (!model_.SetPodsh(applied[1], applied[2], applied[3], applied[4])) {
        ShowMsgDlg(MsgUnsuitable(), mtError, mbOK);
        restore();
        return;
    }
    for (int c = 1; c <= 4; ++c)
        model_.SelPoint[std::size_t(c)] = std::uint8_t(applied[std::size_t(c)]);
    PanelPrivazki->hide();
    SetPanelOpen(false);
    UpdateMuftaButton();
    ClearMuftaLabels();
    {
        // The newly bound signals may have another length, so the slider needs a new range; the
        // blocker keeps RXslider_TimeChange from running on half-updated controls.
        const QSignalBlocker b(RxSlider_time);
        RxSlider_time->setRange(1, model_.SampleCount);
        RxSlider_time->setValue(model_.Index);
    }
    otst->setText(Fmt(model_.Cursor, 3, 3));
    // The signals have just been loaded afresh, so the chosen smoothing has to be applied again.
    // RadioButtonFiltrClick also computes the frame and refreshes the display, hence the early
    // return.
    if (RadioButtonFiltr->isChecked()) {
        RadioButtonFiltrClick();
        return;
    }
    model_.CalcFrame(model_.Index);
    BoxShou->Redraw();
    ShowAll();
}

void TForm3D::BitBtnOtmenaPrivClick()
{
    PanelPrivazki->hide();
    SetPanelOpen(false);
    for (int c = 1; c <= 4; ++c)
        ComboBox[std::size_t(c)]->setCurrentIndex(savedItems_[std::size_t(c)]);
}

// ---------------------------------------------------------------- signals

void TForm3D::QuantityClick(int units)
{
    // The clicked button is already checked when this runs. On failure the model keeps its old
    // signals and units, so the button matching unitsShown_ is checked again to tell the truth
    // about what is displayed.
    if (!model_.ReloadSignals(units)) {
        ShowMsgDlg(MsgUnsuitable(), mtError, mbOK);
        (unitsShown_ == 2 ? RadioButtonVel : unitsShown_ == 4 ? RadioButtonAcc : RadioButtonDis)->setChecked(true);
        return;
    }
    unitsShown_ = units;
    SetUnitLabels(units);
    // The scale of the coupling box is worked out over the whole record, so it goes stale once the
    // samples are replaced. It is needed only while a coupling is on.
    if (model_.MuftaOn)
        model_.CalcMuftaScale();
    if (RadioButtonFiltr->isChecked()) {
        RadioButtonFiltrClick();
        return;
    }
    model_.CalcFrame(model_.Index);
    BoxShou->Redraw();
    ShowAll();
}

// Serves as a click handler and as the last step after signals are reloaded. SmoothSignals works
// in place on what is loaded, so a further call without a reload smooths the already smoothed
// samples once more.
void TForm3D::RadioButtonFiltrClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        model_.SmoothSignals(JvSpin->value());
        if (model_.MuftaOn)
            model_.CalcMuftaScale();
        model_.CalcFrame(model_.Index);
        BoxShou->Redraw();
        ShowAll();
    } catch (...) {
        LogCaught("TForm3D::RadioButtonFiltrClick");
    }
    // Standing after the catch block, this also runs when smoothing throws. Qt stacks override
    // cursors, so a missed restore would leave the wait cursor on for the whole application.
    QApplication::restoreOverrideCursor();
}

void TForm3D::RadioButtonAllSignClick()
{
    // Smoothing has overwritten the samples in memory, so the full signal can only be had by
    // loading it again in the same units. If that fails the smoothed samples are still in place,
    // and the smoothing button is checked again to match.
    if (!model_.ReloadSignals(model_.Units)) {
        ShowMsgDlg(MsgUnsuitable(), mtError, mbOK);
        RadioButtonFiltr->setChecked(true);
        return;
    }
    if (model_.MuftaOn)
        model_.CalcMuftaScale();
    model_.CalcFrame(model_.Index);
    BoxShou->Redraw();
    ShowAll();
}

void TForm3D::RxSpinEditChastotaChange()
{
    model_.SetFreq(RxSpinEditChastota->value());
    ShowAngle();
}

// ---------------------------------------------------------------- animation

void TForm3D::BitBtnStartClick()
{
    stopRequest_ = false;
    SetRunning(true);
}

// Only leaves a request; the next timer tick carries it out, so the frame in progress is finished
// and the controls are unlocked in one place, at the end of Timer1Timer.
void TForm3D::BitBtnStopClick() { stopRequest_ = true; }

// The scroll bar is a speed and the timer wants a delay, so the value is turned round: 1000 gives
// 1 ms between ticks, 500 gives 501 ms and 0 gives 1001 ms.
void TForm3D::scrollbar_SpeedChange() { Timer1->setInterval(1001 - ScrollBar_Speed->value()); }

// One step of the animation: show the frame that is ready, update the read-outs, then advance and
// compute the next one. With 100 samples, the tick at Index 99 ends by computing frame 100; the
// following tick draws it, sets Index back to 1 and stops. A record is thus played once and left
// standing at its start.
void TForm3D::Timer1Timer()
{
    // The picture shows the frame computed on the tick before.
    BoxShou->Redraw();
    if (model_.Index < model_.SampleCount) {
        ShowTime();
        SetSlider(model_.Index);
        model_.CalcMuftaEnds(model_.Index);
        ShowMufta();
    }
    if (model_.Index >= model_.SampleCount) {
        model_.Index = 1;
        stopRequest_ = true;
        SetSlider(1);
    }
    ShowSechenie();
    model_.UpdateAngle();
    ShowAngle();
    if (!stopRequest_) {
        ++model_.Index;
        model_.CalcFrame(model_.Index);
        return;
    }
    // The stopping path does not advance Index. The frame is computed again because Index may have
    // just gone back to 1, and the final Redraw brings the picture in line with the slider.
    model_.CalcFrame(model_.Index);
    stopRequest_ = false;
    SetRunning(false);
    BoxShou->Redraw();
}

void TForm3D::RXslider_TimeChange()
{
    // std::clamp requires its lower bound not to exceed the upper one, so a record without samples
    // is given the range 1 to 1. During animation nothing more than Index changes here, and the
    // timer goes on from the new place: moved to 500, the next tick computes frame 501.
    model_.Index = std::clamp(RxSlider_time->value(), 1, std::max(1, model_.SampleCount));
    if (!Running()) {
        model_.CalcFrame(model_.Index);
        BoxShou->Redraw();
        ShowAll();
    }
    // Reaching the last sample means the end of the record here too: the animation is stopped if
    // it was running, and sample 1 is shown. With 1000 samples, position 999 is therefore the last
    // one the slider can rest on.
    if (model_.Index == model_.SampleCount) {
        model_.Index = 1;
        stopRequest_ = false;
        SetRunning(false);
        model_.CalcFrame(model_.Index);
        SetSlider(1);
        BoxShou->Redraw();
        ShowAll();
    }
    ShowTime();
}

void TForm3D::SpeedButtonRewClick()
{
    // The result tells whether there was a sample to step to; at the end of the record the same
    // state is simply shown again. No CalcFrame is called here or in the forward handler, so the
    // step itself has to leave the shapes ready for Redraw.
    model_.StepBack();
    SetSlider(model_.Index);
    BoxShou->Redraw();
    ShowAll();
    ShowTime();
}

void TForm3D::SpeedButtonffClick()
{
    model_.StepForward();
    SetSlider(model_.Index);
    BoxShou->Redraw();
    ShowAll();
    ShowTime();
}

// ---------------------------------------------------------------- entry

void ShowForm3D(TDBLevel *level)
{
    // The cast gives null for a null level and for a level that is not a measurement, and the call
    // then does nothing.
    auto *zamer = dynamic_cast<TZamerDBLevel *>(level);
    if (!zamer)
        return;
    try {
        // The window lives on the stack for the length of the modal call and is destroyed on
        // return. If the owner is not a widget, qobject_cast gives null and the dialog simply has
        // no parent.
        TForm3D form(qobject_cast<QWidget *>(level->GetOwnerForm()));
        // When loading fails the model has already told the user why, so the window is not opened
        // and no second message is needed.
        if (form.LoadZamer(zamer))
            ExecModal(form);
    } catch (...) {
        LogCaught("ShowForm3D");
    }
}

// Hands the entry point to the archive code through a function pointer, so that code can open the
// window without depending on this module. It has to run before the entry is used.
void InstallShaft3DWindow() { ArchiveEntries.ShowForm3D = ShowForm3D; }
