/*
 * Checks small widgets and the icon lookup by calling them directly or by sending them made-up
 * mouse and key events. The value lists, the grid and the colour list are probed inside and
 * outside their index range, and line clipping is compared both with worked coordinates and with
 * pixels of the drawn picture. The scroll button tests attach a ScrollLog, whose callbacks add one
 * letter per call, so the whole order of callbacks is compared at once. The icon tests split names
 * into parts and then compare the rendered images with each other.
 */
#include "widgets/SmallControls.h"
#include "widgets/TreeIcons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

// Zero is the answer both for no selection and for an index out of range, so a caller cannot tell
// either from a stored 0.
TEST(SmallControlsTest, ValueListsAnswerZeroWithoutSelectionAndIgnoreNegativeIndexes)
{
    TIntListBox list;
    TIntComboBox combo;
    EXPECT_EQ(list.SelectedValue(), 0);
    EXPECT_EQ(list.AddItem("a", 10), 0);
    EXPECT_EQ(list.AddItem("b", 20), 1);
    // Adding items selects no row: the answer is still 0, not the 10 of the first item.
    EXPECT_EQ(list.SelectedValue(), 0);
    list.setCurrentRow(1);
    EXPECT_EQ(list.SelectedValue(), 20);
    // The write at -1 must be dropped: afterwards row 0 holds its own 11 and index -1 still reads
    // 0, not 99.
    list.SetValueAt(-1, 99);
    list.SetValueAt(0, 11);
    EXPECT_EQ(list.ValueAt(0), 11);
    EXPECT_EQ(list.ValueAt(-1), 0);
    EXPECT_EQ(list.ValueAt(7), 0);

    TIntCheckListBox checks;
    checks.AddItem("x", 5);
    checks.SetChecked(0, true);
    EXPECT_TRUE(checks.Checked(0));
    EXPECT_EQ(checks.ValueAt(0), 5);

    // The value 7 is stored at index 0 and again at index 2, so the lookup below has a duplicate
    // to decide on.
    for (int v : {7, 8, 7})
        combo.AddItem(QString::number(v), v);
    struct Case {
        int value, index;
    } cases[] = {{8, 1}, {7, 0}, {42, 0}};
    for (const Case &c : cases) {
        // Starting at index 2 makes each case a visible move: 8 goes to 1, 7 goes to the first of
        // its two entries, and the missing 42 falls back to 0 instead of leaving 2 selected.
        combo.setCurrentIndex(2);
        combo.SelectValue(c.value);
        EXPECT_EQ(combo.currentIndex(), c.index) << c.value;
    }
    combo.SetValueAt(2, 9);
    combo.setCurrentIndex(2);
    EXPECT_EQ(combo.SelectedValue(), 9);
}

TEST(SmallControlsTest, GridRowsCarryObjectsOnlyInsideTheRowRange)
{
    // Three rows make 0 to 2 the valid range. The writes at 3 and -1 must not spill into a
    // neighbour: row 0 keeps a and row 2 keeps b.
    TIntStringGrid grid(3, 2);
    int a = 1, b = 2;
    grid.SetRowObject(0, &a);
    grid.SetRowObject(2, &b);
    grid.SetRowObject(3, &a);
    grid.SetRowObject(-1, &a);
    EXPECT_EQ(grid.RowObject(0), &a);
    EXPECT_EQ(grid.RowObject(1), nullptr);
    EXPECT_EQ(grid.RowObject(2), &b);
    EXPECT_EQ(grid.RowObject(-1), nullptr);
    EXPECT_EQ(grid.SelectedRowObject(), nullptr);
    // The object belongs to the row, so making column 1 current finds the same object as column 0
    // would.
    grid.setCurrentCell(2, 1);
    EXPECT_EQ(grid.SelectedRowObject(), &b);
}

TEST(SmallControlsTest, ColorCheckListPrefixesTextsOwnsObjectsAndClearsOnlyWithAParent)
{
    QWidget window;
    auto *list = new TColorCheckList(&window);
    // A QPointer turns null when its object is destroyed, which is how the test sees that Clear
    // deletes the objects handed to the list.
    QPointer<QObject> owned = new QObject;
    EXPECT_EQ(list->AddColorItem("red", qRgb(255, 0, 0)), 0);
    EXPECT_EQ(list->AddColorItemWithObject("blue", owned, qRgb(0, 0, 255)), 1);
    EXPECT_EQ(list->item(0)->text(), "       red");
    EXPECT_EQ(list->SelectedColor(), 0u);
    list->setCurrentRow(1);
    EXPECT_EQ(list->SelectedColor(), qRgb(0, 0, 255));
    EXPECT_EQ(list->SelectedObject(), owned.data());
    EXPECT_EQ(list->ColorAt(-1), 0u);
    list->SetColorAt(0, qRgb(1, 2, 3));
    EXPECT_EQ(list->ColorAt(0), qRgb(1, 2, 3));
    list->Clear();
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(owned.isNull());

    // Without a parent widget Clear leaves the items in place, so the count stays 1.
    TColorCheckList orphan;
    orphan.AddColorItem("kept", 1);
    orphan.Clear();
    EXPECT_EQ(orphan.count(), 1);
}

TEST(SmallControlsTest, ClipSegmentCutsToTheRectangle)
{
    // The last four numbers are the clipped ends and are compared only for visible segments. The
    // segment from (-10, 50) to (50, -10) follows x + y = 40, so it enters at (0, 40) and leaves
    // at (40, 0). The last case overlaps the rectangle in both x and y and still misses it: at x =
    // 0 it has already reached y = 103.3.
    struct Case {
        double x1, y1, x2, y2;
        bool visible;
        double cx1, cy1, cx2, cy2;
    } cases[] = {
        {-10, 5, 5, 5, true, 0, 5, 5, 5},
        {5, 5, 50, 50, true, 5, 5, 50, 50},
        {-10, -10, 110, 110, true, 0, 0, 100, 100},
        {50, -20, 50, 120, true, 50, 0, 50, 100},
        {-10, 50, 50, -10, true, 0, 40, 40, 0},
        {-5, -5, -1, 200, false, 0, 0, 0, 0},
        {101, 0, 150, 50, false, 0, 0, 0, 0},
        {-10, 90, 20, 130, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // ClipSegment moves the ends in place, so it gets copies and c keeps the input for the
        // failure message.
        double x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
        const bool v = TClipImage::ClipSegment(0, 0, 100, 100, x1, y1, x2, y2);
        ASSERT_EQ(v, c.visible) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        if (v) {
            EXPECT_DOUBLE_EQ(x1, c.cx1);
            EXPECT_DOUBLE_EQ(y1, c.cy1);
            EXPECT_DOUBLE_EQ(x2, c.cx2);
            EXPECT_DOUBLE_EQ(y2, c.cy2);
        }
    }
}

TEST(SmallControlsTest, ClipLineDrawsOnlyInsideTheRoundedClipRectangle)
{
    TClipImage image(nullptr, 40, 40);
    // The bounds are rounded to whole pixels: 9.6 and 10.4 both become 10, and 20.5 becomes 20,
    // not 21.
    image.SetClipRect(9.6, 10.4, 20.5, 30.0);
    EXPECT_EQ(image.ClipRect(), (std::array<int, 4>{10, 10, 20, 30}));
    // The line spans the full width, but just columns 10 to 20 may turn black, both edges
    // included.
    image.ClipLine(0, 15, 39, 15);
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_NE(image.Picture.pixel(9, 15), black);
    EXPECT_EQ(image.Picture.pixel(10, 15), black);
    EXPECT_EQ(image.Picture.pixel(20, 15), black);
    EXPECT_NE(image.Picture.pixel(21, 15), black);
    image.ClipLine(0, 35, 39, 35);  // below the rectangle: nothing
    for (int x = 0; x < 40; ++x)
        EXPECT_NE(image.Picture.pixel(x, 35), black);
}

namespace {
// The callbacks keep a pointer to this log, so it must not move or be destroyed while the button
// can still receive events.
struct ScrollLog {
    QStringList events;
    void Attach(TScrollButton &b)
    {
        b.OnLeft = [this] { events << "L"; };
        b.OnRight = [this] { events << "R"; };
        b.OnUp = [this] { events << "U"; };
        b.OnDown = [this] { events << "D"; };
        b.OnEndScroll = [this] { events << "E"; };
    }
};
}  // namespace

TEST(SmallControlsTest, ScrollButtonMouseRegionsPickTheDirection)
{
    // On a button 30 pixels wide x = 20 still belongs to the middle, where y picks up or down, and
    // x = 21 belongs to the right. So (20, 14) gives U and (21, 14) gives R.
    struct Case {
        int x, y;
        QString event;
    } cases[] = {{2, 15, "L"}, {29, 15, "R"}, {15, 5, "U"}, {15, 25, "D"}, {20, 14, "U"}, {21, 14, "R"}};
    for (const Case &c : cases) {
        TScrollButton b;
        b.resize(30, 30);
        ScrollLog log;
        log.Attach(b);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&b, &press);
        QApplication::sendEvent(&b, &press);  // the same state again fires nothing
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(c.x, c.y), QPointF(c.x, c.y), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&b, &release);
        EXPECT_EQ(log.events, QStringList({c.event, "E"})) << c.x << "," << c.y;
        EXPECT_EQ(b.State(), 0);
    }
}

TEST(SmallControlsTest, ScrollButtonKeysRepeatOnlyToTheLeft)
{
    // Right and up fire once however many repeats arrive, while left fires four times for one
    // press and two repeat pairs. The single E shows that a release marked as a repeat does not
    // end the scrolling.
    struct Case {
        Qt::Key key;
        QStringList events;
    } cases[] = {
        {Qt::Key_Right, {"R", "E"}},
        {Qt::Key_Up, {"U", "E"}},
        {Qt::Key_Left, {"L", "L", "L", "L", "E"}},
    };
    for (const Case &c : cases) {
        TScrollButton b;
        ScrollLog log;
        log.Attach(b);
        QKeyEvent first(QEvent::KeyPress, c.key, Qt::AltModifier);
        QApplication::sendEvent(&b, &first);
        for (int i = 0; i < 2; ++i) {
            // Key repeat: a release and a press, both marked as repeats.
            QKeyEvent rr(QEvent::KeyRelease, c.key, Qt::AltModifier, QString(), true);
            QApplication::sendEvent(&b, &rr);
            QKeyEvent rp(QEvent::KeyPress, c.key, Qt::AltModifier, QString(), true);
            QApplication::sendEvent(&b, &rp);
        }
        QKeyEvent up(QEvent::KeyRelease, c.key, Qt::AltModifier);
        QApplication::sendEvent(&b, &up);
        EXPECT_EQ(log.events, c.events) << int(c.key);
        // Qt passes an ignored key event on to the parent widget, so the button has to accept the
        // release it acted on.
        EXPECT_TRUE(up.isAccepted());
    }
    // Without Alt the arrows are not the button's.
    TScrollButton b;
    ScrollLog log;
    log.Attach(b);
    QKeyEvent plain(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(&b, &plain);
    EXPECT_TRUE(log.events.isEmpty());
}

TEST(TreeIconsTest, ImageNamesSplitIntoTagStateAndMark)
{
    // A trailing M is the mark and a single letter before it the state: AGR_R_M gives AGR, R and
    // marked. NAPR_SIGN stays whole because SIGN is no state letter. A name without a state gives
    // a null QChar.
    struct Case {
        QString name, stem;
        QChar state;
        bool marked;
    } cases[] = {
        {"ZAM", "ZAM", QChar(), false},       {"AGR_G", "AGR", u'G', false},    {"AGR_R_M", "AGR", u'R', true},
        {"NAPR_SIGN", "NAPR_SIGN", QChar(), false}, {"NAPR_SIGN_B_M", "NAPR_SIGN", u'B', true}, {"PSP_M", "PSP", QChar(), true},
    };
    for (const Case &c : cases) {
        const TImageNameParts p = SplitImageName(c.name);
        EXPECT_EQ(p.Stem, c.stem) << c.name.toStdString();
        EXPECT_EQ(p.State, c.state) << c.name.toStdString();
        EXPECT_EQ(p.Marked, c.marked) << c.name.toStdString();
    }
}

TEST(TreeIconsTest, StatesAndMarksChangeTheImage)
{
    const QImage plain = TreeIconByName("AGR").toImage();
    EXPECT_EQ(plain.size(), QSize(20, 20));
    QList<QImage> variants;
    for (const char *n : {"AGR", "AGR_G", "AGR_Y", "AGR_R", "AGR_B", "AGR_M", "STAN", "ZAM"})
        variants << TreeIconByName(n).toImage();
    // Starting j behind i compares each pair once, 28 comparisons for the 8 images.
    for (int i = 0; i < variants.size(); ++i)
        for (int j = i + 1; j < variants.size(); ++j)
            EXPECT_NE(variants[i], variants[j]) << i << " " << j;
    // The green lamp sits in the lower right corner.
    const QColor lamp = variants[1].pixelColor(15, 15);
    EXPECT_GT(lamp.green(), 120);
    EXPECT_LT(lamp.red(), 60);
    for (const char *n : {"ALLOFF", "LEFTON", "RIGHTON", "TOPON", "DOWNON"})
        EXPECT_FALSE(ScrollGlyphByName(n).isNull()) << n;
    // An unknown glyph name gives a null result, not a substitute picture.
    EXPECT_TRUE(ScrollGlyphByName("OTHER").isNull());
}
