#pragma once
// Small controls the forms use in place of the plain ones: lists carrying a value per item,
// a grid carrying an object per row, a colour check list, panels and images with a paint
// event, line drawing clipped to a rectangle, and a four-way scroll button.
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QRgb>
#include <QTableWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QPainter;

// A list box whose items each carry a 32-bit value.
class TIntListBox : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    int AddItem(const QString &text, std::int32_t value);
    std::int32_t SelectedValue() const;  // 0 when nothing is selected
    std::int32_t ValueAt(int index) const;  // 0 for a negative index
    void SetValueAt(int index, std::int32_t value);  // ignored for a negative index
};

// A check list box whose items each carry a 32-bit value.
class TIntCheckListBox : public TIntListBox {
    Q_OBJECT
public:
    using TIntListBox::TIntListBox;
    // Adds a checkable item.
    int AddItem(const QString &text, std::int32_t value);
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
};

// A combo box whose items each carry a 32-bit value.
class TIntComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    int AddItem(const QString &text, std::int32_t value);
    std::int32_t SelectedValue() const;
    std::int32_t ValueAt(int index) const;
    void SetValueAt(int index, std::int32_t value);
    // Selects the first item with the value, or item 0 when none has it.
    void SelectValue(std::int32_t value);
};

// A string grid whose rows each carry an object reference (kept with the cell of column 0).
class TIntStringGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    void *SelectedRowObject() const;  // none when the current row is negative
    void *RowObject(int row) const;   // none for a negative row
    void SetRowObject(int row, void *object);  // ignored outside 0..rowCount-1
};

// The colour of a colour check list item, and an object it owns.
struct TColorObject {
    QRgb Color = 0;
    std::unique_ptr<QObject> Object;
};

// A check list with a colour swatch in front of each item's text.
class TColorCheckList : public QListWidget {
    Q_OBJECT
public:
    explicit TColorCheckList(QWidget *parent = nullptr);
    ~TColorCheckList() override;
    // The item text is seven blanks and the text (room for the swatch).
    int AddColorItem(const QString &text, QRgb color);
    // The item takes ownership of the object.
    int AddColorItemWithObject(const QString &text, QObject *object, QRgb color);
    QRgb SelectedColor() const;      // 0 when nothing is selected
    QObject *SelectedObject() const;  // none when nothing is selected
    QRgb ColorAt(int index) const;
    QObject *ObjectAt(int index) const;
    void SetColorAt(int index, QRgb color);
    void SetObjectAt(int index, QObject *object);
    // Only with a parent window: destroys the items' colour objects, then clears the list.
    void Clear();
    TColorObject *ColorObjectAt(int index) const;
};

// A panel with an event fired after it painted itself.
class TPaintPanel : public QFrame {
    Q_OBJECT
public:
    using QFrame::QFrame;
    std::function<void(TPaintPanel *, QPainter &)> OnPaint;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An image with a clip rectangle and line drawing clipped to it.
class TClipImage : public QWidget {
    Q_OBJECT
public:
    explicit TClipImage(QWidget *parent = nullptr, int width = 100, int height = 100);
    // The picture the lines are drawn on.
    QImage Picture;
    QColor PenColor = Qt::black;
    std::function<void(TClipImage *, QPainter &)> OnPaint;

    // The four values rounded to the nearest integer.
    void SetClipRect(double xMin, double yMin, double xMax, double yMax);
    std::array<int, 4> ClipRect() const { return {xMin_, yMin_, xMax_, yMax_}; }
    // Draws the part of the segment inside the clip rectangle; nothing when it lies outside.
    void ClipLine(double x1, double y1, double x2, double y2);
    // Cohen-Sutherland clipping of the segment to the rectangle; false when nothing is left.
    static bool ClipSegment(double xMin, double yMin, double xMax, double yMax, double &x1, double &y1, double &x2, double &y2);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
};

// A four-way arrow button: pressing or Alt+arrow keys enter a direction, releasing ends it.
class TScrollButton : public QWidget {
    Q_OBJECT
public:
    enum TState { ssNone = 0, ssLeft = 1, ssRight = 2, ssUp = 3, ssDown = 4 };

    explicit TScrollButton(QWidget *parent = nullptr);
    int State() const { return state_; }
    // Enters a state; a new state repaints and fires its event (state 0 fires OnEndScroll).
    void SetState(int state);
    // One glyph per state; by default the drawn "ALLOFF", "LEFTON", "RIGHTON", "TOPON", "DOWNON".
    void SetGlyph(int state, const QPixmap &glyph);
    QPixmap Glyph(int state) const { return glyphs_[state]; }
    bool ShowFocus = true;
    bool Bordered = false;

    std::function<void()> OnLeft, OnRight, OnUp, OnDown, OnEndScroll;

    QSize sizeHint() const override { return QSize(10, 10); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void Fire(int state);
    int state_ = ssNone;
    std::array<QPixmap, 5> glyphs_;
};
