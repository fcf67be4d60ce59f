/*
 * Small list, grid and drawing widgets. The lists, the combo box and the grid keep a number or an
 * address in Qt item data, so it moves with its item, and an index out of range reads as 0, null
 * or unchecked. TClipImage draws clipped lines into a stored image that its paint event shows.
 * TScrollButton turns mouse and Alt+arrow input into one of five states and calls the matching
 * event when the state changes.
 */
#include "widgets/SmallControls.h"

#include "widgets/TreeIcons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cmath>

namespace {
// Holds the row's integer in the lists and the combo box, and an object's address in column 0 of
// the grid. The combo box relies on this being Qt::UserRole, the role QComboBox uses by default
// for item data.
constexpr int kValueRole = Qt::UserRole;
constexpr int kColorRole = Qt::UserRole + 1;

// Halves go to the even neighbour, as every rounding of the program does.
int Round(double v) { return int(std::nearbyint(v)); }
}  // namespace

// ---------------------------------------------------------------- TIntListBox

int TIntListBox::AddItem(const QString &text, std::int32_t value)
{
    auto *item = new QListWidgetItem(text, this);
    item->setData(kValueRole, value);
    // The row is asked for, not taken as the last one, because a list with sorting on may insert
    // the item elsewhere.
    return row(item);
}

std::int32_t TIntListBox::SelectedValue() const { return ValueAt(currentRow()); }

std::int32_t TIntListBox::ValueAt(int index) const
{
    const QListWidgetItem *i = index >= 0 ? item(index) : nullptr;
    // 0 also stands for "no such row", so a stored 0 cannot be told from a bad index.
    return i ? i->data(kValueRole).toInt() : 0;
}

void TIntListBox::SetValueAt(int index, std::int32_t value)
{
    if (QListWidgetItem *i = index >= 0 ? item(index) : nullptr)
        i->setData(kValueRole, value);
}

int TIntCheckListBox::AddItem(const QString &text, std::int32_t value)
{
    const int index = TIntListBox::AddItem(text, value);
    item(index)->setFlags(item(index)->flags() | Qt::ItemIsUserCheckable);
    // Qt draws a check box only for an item that has a check state, so one is set even though it
    // is Unchecked.
    item(index)->setCheckState(Qt::Unchecked);
    return index;
}

bool TIntCheckListBox::Checked(int index) const
{
    const QListWidgetItem *i = index >= 0 ? item(index) : nullptr;
    return i && i->checkState() == Qt::Checked;
}

void TIntCheckListBox::SetChecked(int index, bool checked)
{
    if (QListWidgetItem *i = index >= 0 ? item(index) : nullptr)
        i->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// ---------------------------------------------------------------- TIntComboBox

int TIntComboBox::AddItem(const QString &text, std::int32_t value)
{
    addItem(text, value);
    return count() - 1;
}

std::int32_t TIntComboBox::SelectedValue() const { return ValueAt(currentIndex()); }

std::int32_t TIntComboBox::ValueAt(int index) const { return index >= 0 && index < count() ? itemData(index).toInt() : 0; }

void TIntComboBox::SetValueAt(int index, std::int32_t value)
{
    if (index >= 0 && index < count())
        setItemData(index, value);
}

// The first match wins among duplicates. An unknown value falls back to the first item: with
// values 5 and 10, asking for 7 selects 5. An empty box gets index -1.
void TIntComboBox::SelectValue(std::int32_t value)
{
    for (int i = 0; i < count(); ++i)
        if (itemData(i).toInt() == value) {
            setCurrentIndex(i);
            return;
        }
    setCurrentIndex(count() > 0 ? 0 : -1);
}

// ---------------------------------------------------------------- TIntStringGrid

void *TIntStringGrid::SelectedRowObject() const { return RowObject(currentRow()); }

// The address lives in the item of column 0, so replacing or removing that item loses it. The grid
// only stores the address and never deletes the object.
void *TIntStringGrid::RowObject(int row) const
{
    const QTableWidgetItem *i = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
    return i ? reinterpret_cast<void *>(i->data(kValueRole).value<quintptr>()) : nullptr;
}

void TIntStringGrid::SetRowObject(int row, void *object)
{
    if (row < 0 || row >= rowCount() || columnCount() < 1)
        return;
    QTableWidgetItem *i = item(row, 0);
    // A table cell has no item until one is set, so an empty first cell gets one here to carry the
    // address; the table then owns it.
    if (!i) {
        i = new QTableWidgetItem;
        setItem(row, 0, i);
    }
    i->setData(kValueRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

// ---------------------------------------------------------------- TColorCheckList

namespace {

// Paints the row as usual and then lays a colour swatch over the blanks that
// AddColorItemWithObject puts before the text.
class TColorItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        auto *obj = reinterpret_cast<TColorObject *>(index.data(kColorRole).value<quintptr>());
        if (!obj)
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : nullptr;
        // The style's text rectangle starts after the check box, which keeps the swatch clear of
        // it in any style.
        const QRect text = style ? style->subElementRect(QStyle::SE_ItemViewItemText, &opt, w) : opt.rect;
        // With the text area at left 20, top 0 and bottom 15, the swatch runs from x 22 to 44 and
        // from y 2 to 12.
        const QRect swatch(QPoint(text.left() + 2, text.top() + 2), QPoint(text.left() + 24, text.bottom() - 3));
        painter->save();
        painter->setPen(Qt::white);
        painter->setBrush(QColor::fromRgb(obj->Color));
        painter->drawRect(swatch);
        painter->restore();
    }
};

}  // namespace

// A view does not own its delegate, so the list is made its parent to have it freed.
TColorCheckList::TColorCheckList(QWidget *parent) : QListWidget(parent) { setItemDelegate(new TColorItemDelegate(this)); }

// Item data holds the colour objects as plain numbers that Qt will not free. They are deleted
// here, while the items still exist; the base destructor removes those afterwards.
TColorCheckList::~TColorCheckList()
{
    for (int i = 0; i < count(); ++i)
        delete ColorObjectAt(i);
}

TColorObject *TColorCheckList::ColorObjectAt(int index) const
{
    const QListWidgetItem *i = index >= 0 ? item(index) : nullptr;
    return i ? reinterpret_cast<TColorObject *>(i->data(kColorRole).value<quintptr>()) : nullptr;
}

int TColorCheckList::AddColorItem(const QString &text, QRgb color) { return AddColorItemWithObject(text, nullptr, color); }

int TColorCheckList::AddColorItemWithObject(const QString &text, QObject *object, QRgb color)
{
    // The blanks reserve room for the swatch and are part of the item's text, so text read back
    // from the item includes them.
    auto *item = new QListWidgetItem(QStringLiteral("       ") + text, this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    auto *obj = new TColorObject;
    obj->Color = color;
    obj->Object.reset(object);
    item->setData(kColorRole, QVariant::fromValue(reinterpret_cast<quintptr>(obj)));
    return row(item);
}

QRgb TColorCheckList::SelectedColor() const { return ColorAt(currentRow()); }
QObject *TColorCheckList::SelectedObject() const { return ObjectAt(currentRow()); }

QRgb TColorCheckList::ColorAt(int index) const
{
    const TColorObject *o = ColorObjectAt(index);
    return o ? o->Color : 0;
}

QObject *TColorCheckList::ObjectAt(int index) const
{
    const TColorObject *o = ColorObjectAt(index);
    return o ? o->Object.get() : nullptr;
}

void TColorCheckList::SetColorAt(int index, QRgb color)
{
    if (TColorObject *o = ColorObjectAt(index)) {
        o->Color = color;
        // The colour sits in the object, not in the item data, so the view gets no change signal
        // and has to be told to repaint.
        viewport()->update();
    }
}

void TColorCheckList::SetObjectAt(int index, QObject *object)
{
    // The row's holder takes over the new object and lets go of the former one.
    if (TColorObject *o = ColorObjectAt(index))
        o->Object.reset(object);
}

// Use this rather than the inherited clear(), which would drop the items without freeing their
// colour objects. A list without a parent widget is left as it is.
void TColorCheckList::Clear()
{
    if (!parentWidget())
        return;
    for (int i = 0; i < count(); ++i) {
        delete ColorObjectAt(i);
        // Zeroed at once, so that a handler or a paint running before clear() finds no object
        // instead of a freed one.
        item(i)->setData(kColorRole, QVariant::fromValue<quintptr>(0));
    }
    clear();
}

// ---------------------------------------------------------------- TPaintPanel

void TPaintPanel::paintEvent(QPaintEvent *event)
{
    // The frame comes first, so OnPaint draws over it.
    QFrame::paintEvent(event);
    if (OnPaint) {
        QPainter p(this);
        OnPaint(this, p);
    }
}

// ---------------------------------------------------------------- TClipImage

TClipImage::TClipImage(QWidget *parent, int width, int height) : QWidget(parent)
{
    resize(width, height);
    Picture = QImage(width, height, QImage::Format_RGB32);
    Picture.fill(Qt::white);
    xMax_ = width;
    yMax_ = height;
}

// Bounds are rounded to whole pixels, halves to even: 2.5 becomes 2 and 3.5 becomes 4.
void TClipImage::SetClipRect(double xMin, double yMin, double xMax, double yMax)
{
    xMin_ = Round(xMin);
    yMin_ = Round(yMin);
    xMax_ = Round(xMax);
    yMax_ = Round(yMax);
}

// Cohen-Sutherland clipping. Each end gets a code of the sides it lies beyond: two zero codes mean
// the segment is inside, a shared bit means it lies wholly beyond one side, and otherwise an outer
// end is moved to an edge and coded again. The ends are changed in place, possibly even when the
// answer is false.
bool TClipImage::ClipSegment(double xMin, double yMin, double xMax, double yMax, double &x1, double &y1, double &x2, double &y2)
{
    // Below means y less than yMin, which is nearer the top of the image.
    enum { Left = 1, Right = 2, Below = 4, Above = 8 };
    auto code = [&](double x, double y) {
        int c = 0;
        if (x < xMin)
            c |= Left;
        else if (x > xMax)
            c |= Right;
        if (y < yMin)
            c |= Below;
        else if (y > yMax)
            c |= Above;
        return c;
    };
    int c1 = code(x1, y1), c2 = code(x2, y2);
    // Two moves per end are normally enough; the bound keeps rounding errors from looping without
    // end, and the last codes then decide.
    for (int guard = 0; guard < 8; ++guard) {
        if (!(c1 | c2))
            return true;
        if (c1 & c2)
            return false;
        const int out = c1 ? c1 : c2;
        double x, y;
        if (out & Left) {
            x = xMin;
            // The divisor is not zero: this end is left of xMin and the other is not, or the
            // shared bit would have ended the loop. The other three edges work alike. For x from 0
            // to 10, the segment (-5, 0) to (5, 10) moves its first end to (0, 5).
            y = y1 + (y2 - y1) * (xMin - x1) / (x2 - x1);
        } else if (out & Right) {
            x = xMax;
            y = y1 + (y2 - y1) * (xMax - x1) / (x2 - x1);
        } else if (out & Below) {
            y = yMin;
            x = x1 + (x2 - x1) * (yMin - y1) / (y2 - y1);
        } else {
            y = yMax;
            x = x1 + (x2 - x1) * (yMax - y1) / (y2 - y1);
        }
        // Equal non-zero codes were rejected above, so this comparison tells for certain which end
        // was moved.
        if (out == c1) {
            x1 = x;
            y1 = y;
            c1 = code(x1, y1);
        } else {
            x2 = x;
            y2 = y;
            c2 = code(x2, y2);
        }
    }
    return !(c1 | c2);
}

// The ends are copies, so clipping does not alter the caller's values. The line goes into Picture
// and therefore survives repaints.
void TClipImage::ClipLine(double x1, double y1, double x2, double y2)
{
    if (!ClipSegment(xMin_, yMin_, xMax_, yMax_, x1, y1, x2, y2))
        return;
    QPainter p(&Picture);
    p.setPen(PenColor);
    p.drawLine(QPoint(Round(x1), Round(y1)), QPoint(Round(x2), Round(y2)));
    update();
}

void TClipImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawImage(0, 0, Picture);
    // Drawn on the widget, not into Picture, so the handler has to draw its marks again at every
    // repaint.
    if (OnPaint)
        OnPaint(this, p);
}

void TClipImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The old picture stays at the top left: growing adds white, shrinking cuts off the rest for
    // good. An empty size is skipped so that a collapsed widget keeps its picture. The clip
    // rectangle does not follow the new size; SetClipRect does that.
    if (Picture.size() != size() && !size().isEmpty()) {
        QImage bigger(size(), QImage::Format_RGB32);
        bigger.fill(Qt::white);
        QPainter p(&bigger);
        p.drawImage(0, 0, Picture);
        Picture = bigger;
    }
}

// ---------------------------------------------------------------- TScrollButton

TScrollButton::TScrollButton(QWidget *parent) : QWidget(parent)
{
    resize(10, 10);
    setFocusPolicy(Qt::StrongFocus);
    // The order is that of the event table in Fire, since one state number indexes both.
    const char *names[5] = {"ALLOFF", "LEFTON", "RIGHTON", "TOPON", "DOWNON"};
    for (int i = 0; i < 5; ++i)
        glyphs_[i] = ScrollGlyphByName(QString::fromLatin1(names[i]));
}

void TScrollButton::SetGlyph(int state, const QPixmap &glyph)
{
    if (state >= 0 && state < 5) {
        glyphs_[state] = glyph;
        update();
    }
}

void TScrollButton::Fire(int state)
{
    // Pointers avoid copying the handlers; an event without a handler is skipped.
    const std::function<void()> *events[5] = {&OnEndScroll, &OnLeft, &OnRight, &OnUp, &OnDown};
    if (state >= 0 && state < 5 && *events[state])
        (*events[state])();
}

void TScrollButton::SetState(int state)
{
    // An unchanged state fires nothing, so a held direction is reported once. Going straight from
    // left to right calls OnRight with no OnEndScroll between.
    if (state == state_ || state < 0 || state > 4)
        return;
    // Stored before Fire, so a handler that reads or sets the state finds the new one.
    state_ = state;
    update();
    Fire(state);
}

void TScrollButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const QPixmap &g = glyphs_[state_];
    if (!g.isNull())
        p.drawPixmap((width() - g.width()) / 2, (height() - g.height()) / 2, g);
    if (Bordered) {
        p.setPen(palette().color(QPalette::WindowText));
        // An outline reaches one pixel past its rectangle's width and height, so both are cut by
        // 1: a 10 × 10 button is framed on pixels 0 to 9.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (ShowFocus && hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void TScrollButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    const int x = int(event->position().x()), y = int(event->position().y());
    // Left and right thirds come first, and the middle is split by height. At 10 × 10, x 0 to 2 is
    // left, 7 to 9 is right, and 3 to 6 is up for y below 5, else down.
    if (x < width() / 3)
        SetState(ssLeft);
    else if (x > width() / 3 * 2)
        SetState(ssRight);
    else if (y < height() / 2)
        SetState(ssUp);
    else
        SetState(ssDown);
}

void TScrollButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press even if the pointer has left it, so
    // the scroll ends there too.
    if (event->button() == Qt::LeftButton)
        SetState(ssNone);
}

void TScrollButton::keyPressEvent(QKeyEvent *event)
{
    // Arrows without Alt are left to the base class.
    if (!(event->modifiers() & Qt::AltModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
        SetState(ssLeft);
        // The left direction repeats on every press, the first one included.
        if (OnLeft)
            OnLeft();
        break;
    // These directions fire once per hold, because repeated presses find the state unchanged.
    case Qt::Key_Right: SetState(ssRight); break;
    case Qt::Key_Up: SetState(ssUp); break;
    case Qt::Key_Down: SetState(ssDown); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void TScrollButton::keyReleaseEvent(QKeyEvent *event)
{
    const int k = event->key();
    if ((event->modifiers() & Qt::AltModifier) && (k == Qt::Key_Left || k == Qt::Key_Right || k == Qt::Key_Up || k == Qt::Key_Down)) {
        // Key repeat sends releases too; only the real release ends the scroll.
        if (!event->isAutoRepeat())
            SetState(ssNone);
        // Repeated releases are accepted too, though they change nothing, so they do not travel on
        // to the parent.
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}
