// The hand adjustment of balancing corrections and the small input dialogs: the mass indicator's
// angle pick, the plane and point panels, the graph-analytic dialog's recalculation and colour
// maps against the norm, its Cancel, the installed weights (grid and their saving into the
// measurement file) and the calculation subset, whose refused or cancelled choice leaves the
// calculation as it was.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/ui/BalansGraphDlg.h"
#include "Orsel2/ui/BalansHarmDlg.h"
#include "Orsel2/ui/BalansWeights.h"
#include "Orsel2/ui/MassIndicator.h"
#include "Orsel2/ui/PlanePanels.h"
#include "archive/ZamerFile.h"
#include "fixtures/ArchiveFixture.h"
#include "platform/DialogSeam.h"
#include "signal/PolarVector.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }
// The low byte is red and the next one green, so yellow is both together.
constexpr std::uint32_t kRed = 0x0000FF, kYellow = 0x00FFFF, kGreen = 0x00FF00;

void Click(QWidget *w, QPoint at, QEvent::Type type = QEvent::MouseButtonPress)
{
    // A move event names no changed button but reports the left one as held, which is how Qt tells
    // a drag. The event is sent synchronously, so the widget's state can be checked right after
    // the call.
    const Qt::MouseButtons held = type == QEvent::MouseMove ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held | Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A calculation on the protocol's points and planes with one harmonic: the zero run zero and
// every coefficient 1 at 0 degrees, so the residual at a point in a direction is the amplitude of
// the sum of the corrections.
class BalansAdjust : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    TBalansData m{nullptr};
    QStringList messages;
    std::vector<int> answers;  // message box answers in order (then OK)

    void SetUp() override
    {
        // Each message box takes the next answer off the front of the list, so a test sets answers
        // just before the click that asks. An empty list means OK.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            if (answers.empty())
                return int(mrOk);
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    void TearDown() override
    {
        // Both hooks may hold references into a finished test, so they are removed before the next
        // one starts. The global calculation pointer is cleared with them.
        SetExecModalHook({});
        SetDialogScript({});
        BalansData = nullptr;
    }
    // Points with their directions, plane flag positions; the calculation takes all of them.
    void Build(const std::vector<std::pair<int, std::array<int, 3>>> &points, const std::vector<int> &planes)
    {
        // The header must be complete before InitRaschet, which takes the calculation's points and
        // planes from it. Flags are only set here and not cleared, so a second Build needs an
        // empty header.
        TBalansProtokolHeader &h = m.Header;
        h.PointCount = std::uint8_t(points.size());
        h.PlaneCount = std::uint8_t(planes.size());
        for (const auto &[pt, dirs] : points) {
            h.PointUsed[std::size_t(pt - 1)] = 1;
            for (int d = 0; d < 3; ++d)
                h.DirFlags[std::size_t(pt - 1)][std::size_t(d)] = std::uint8_t(dirs[std::size_t(d)]);
        }
        for (int pos : planes)
            h.PlaneFlags[std::size_t(pos - 1)] = 1;
        m.InitRaschet(m.Raschet);
        // Index 8 is the norm of 7.1 mm/s that the colour and scale checks count on.
        m.Raschet.NormIndex = 8;
        // Coefficients take the plane by its order among the planes in use, counted from 1, but
        // the point by its own number. Planes {1, 4} are therefore 1 and 2 here.
        for (int p = 1; p <= int(planes.size()); ++p)
            for (const auto &pp : points)
                for (int d = 1; d <= 3; ++d)
                    MakeVector(m.Raschet.Koeff(p, pp.first, 1, d), 1, 0);
    }
    // The plane index j counts from 0, unlike the plane argument of Koeff.
    void Correction(int j, double amp, double faza) { MakeVector(m.Raschet.Corrections[std::size_t(j)], amp, faza); }
};

}  // namespace

TEST(BalansMassIndicator, TheRingsPointsGiveTheirAnglesAndOtherPointsKeepTheAngle)
{
    // The centre is (54, 34), and angles grow clockwise from the top. A distance of 31 pixels
    // still picks and 32 does not. For (53, 3) the point lies 1 left and 31 up, about 1.85 degrees
    // before the top, so 358.
    struct Case {
        int x, y, current, expected;
    };
    // The centre pixel and the pick circle's edge keep the current angle; a point on the ring
    // between gives its own, whatever the current one.
    const Case cases[] = {{54, 24, 45, 0},  {64, 34, 45, 90},  {54, 44, 45, 180},  {44, 34, 45, 270}, {53, 3, 45, 358},
                          {54, 34, 45, 45}, {54, 2, 45, 45},   {86, 34, 45, 45},   {54, 3, 45, 0},    {70, 18, 200, 45},
                          {70, 18, 0, 45},  {54, 34, 200, 200}, {86, 34, 300, 300}, {54, 24, 200, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(TGstMass::AngleAt(c.x, c.y, c.current), c.expected) << c.x << "," << c.y << " from " << c.current;

    TGstMass ind;
    int faza = 0;
    // Counts how often the signal is raised, whether or not the angle changed.
    QObject::connect(&ind, &TGstMass::Faza, [&] { ++faza; });
    // The last click falls on the centre, so the angle stays at the 358 picked before it.
    const std::pair<QPoint, int> clicks[] = {{{54, 14}, 0}, {{74, 34}, 90}, {{54, 54}, 180}, {{34, 34}, 270}, {{53, 3}, 358}, {{54, 34}, 358}};
    for (const auto &[at, angle] : clicks) {
        Click(&ind, at);
        EXPECT_EQ(ind.Angle(), angle) << at.x() << "," << at.y();
    }
    EXPECT_EQ(faza, 6) << "a pick outside the circle is told as well";
    Click(&ind, {64, 34}, QEvent::MouseMove);
    EXPECT_EQ(ind.Angle(), 90) << "dragging with the button held";
    EXPECT_EQ(faza, 7);
}

TEST(BalansPanels, TheAngleEditFoldsIntoATurnAndRaisesOnlyOnAChange)
{
    TGistMass panel;
    // The panel raises its recalculation only while its events are attached, so this comes before
    // any edit.
    panel.AttachEvents();
    int raschet = 0;
    QObject::connect(&panel, &TGistMass::Raschet, [&] { ++raschet; });
    // Whole turns are taken off or added: 725 - 720 = 5 and -1 + 360 = 359. Each entry differs
    // from the angle before it, so each must raise exactly one recalculation, even where the
    // folded value is written back into the edit.
    const std::pair<int, int> typed[] = {{361, 1}, {360, 0}, {-1, 359}, {725, 5}, {90, 90}};
    for (const auto &[in, shown] : typed) {
        panel.AngleEdit()->setValue(in);
        EXPECT_EQ(panel.AngleEdit()->value(), shown) << in;
        EXPECT_EQ(panel.Indicator()->Angle(), shown) << in;
    }
    EXPECT_EQ(raschet, 5);
    panel.AngleEditChange();
    EXPECT_EQ(raschet, 5) << "the edit's angle is the indicator's";
    // A pick at the top moves the edit from 90 to 0, and the two controls together raise one
    // recalculation and not two.
    Click(panel.Indicator(), {54, 14});
    EXPECT_EQ(panel.AngleEdit()->value(), 0);
    EXPECT_EQ(raschet, 6);
    panel.MassEdit()->setValue(2.5);
    EXPECT_EQ(raschet, 7);
    panel.DetachEvents();
    panel.MassEdit()->setValue(3.5);
    panel.AngleEdit()->setValue(20);
    EXPECT_EQ(raschet, 7) << "detached, the host writes without a recalculation";
    panel.SetPlaneCaption(u'M', 2);
    EXPECT_EQ(panel.title(), U("Плоскость M02"));
}

TEST(BalansPanels, BarsAreColouredAgainstAThirdOfTheScale)
{
    // Scale 21.3 is 3 x the norm 7.1: red above 7.1, green up to 21.3 / 4.74.
    const std::pair<double, std::uint32_t> cases[] = {{7.2, kRed}, {7.1, kYellow}, {4.5, kYellow}, {21.3 / 4.74, kGreen}, {4.4, kGreen}, {0, kGreen}};
    // The limits themselves fall to the milder colour: 7.1 is still yellow, and 21.3 / 4.74, about
    // 4.494, is still green while 4.5 is not.
    for (const auto &[v, c] : cases)
        EXPECT_EQ(BarColor(v, 21.3), c) << v;
    TGistVibr panel;
    // The four values cover nothing, more than the scale, half of it and a third of it.
    panel.SetValues({0, 30, 10.65, 7.1});
    EXPECT_EQ(panel.BarRect(0).height(), 1) << "a zero leaves the column empty";
    EXPECT_EQ(panel.BarRect(1), QRect(QPoint(37, panel.ChartTop() + 1), QPoint(47, panel.ChartBottom() - 1))) << "above the scale fills it";
    // 10.65 is half of 21.3 and stands 30 pixels high.
    EXPECT_EQ(panel.BarRect(2).top(), panel.ChartBottom() - 1 - 30);
    // The bar stops at the scale's top, but the label keeps the real value.
    EXPECT_EQ(panel.ValueText(1), U("30.00"));
    panel.SetPointCaption(4);
    EXPECT_EQ(panel.title(), U(" Точка T04 "));
}

TEST_F(BalansAdjust, ASpinChangeRecomputesTheResidualAndTheMapsFollowTheNorm)
{
    // Plane P3 with points 1, 2 and 4: its strategy point is 2.
    Build({{1, {1, 0, 0}}, {2, {1, 0, 0}}, {4, {1, 0, 0}}}, {5});
    // With every coefficient 1 at 0 degrees, a mass of 8 leaves a residual of 8 at each point,
    // just over the norm of 7.1.
    Correction(0, 8, 0);
    TGraphAnalDlg dlg(m);
    ASSERT_EQ(dlg.MassPanels().size(), 1u);
    ASSERT_EQ(dlg.VibrPanels().size(), 3u);
    TGistMass *panel = dlg.MassPanels()[0];
    EXPECT_EQ(panel->title(), U("Плоскость P03"));
    EXPECT_EQ(panel->StrategyText(), U("Стратегия для T02"));
    EXPECT_EQ(dlg.VibrPanels()[2]->title(), U(" Точка T04 "));
    EXPECT_DOUBLE_EQ(panel->Mass(), 8);
    EXPECT_NEAR(dlg.VibrPanels()[1]->Values()[3], 8, 1e-6);
    EXPECT_DOUBLE_EQ(dlg.VibrPanels()[0]->Scale(), 3 * 7.1);

    // The mass map: the residual of mass i x 1 - 0.5 against 7.1 (green up to 4.49).
    const auto bar = panel->Indicator()->BarColors();
    // At mass 8 a segment is one unit wide and judged at its middle. Segments 1 to 4 (up to 3.5)
    // are green, 5 to 7 (4.5 to 6.5) yellow, and from 8 on (7.5) red.
    for (int i = 1; i <= 16; ++i) {
        const double v = i - 0.5;
        EXPECT_EQ(bar[std::size_t(i - 1)], v > 7.1 ? kRed : v > 7.1 / 1.58 ? kYellow : kGreen) << i;
    }
    // Every angle leaves the same residual here: 8 is red.
    for (std::uint32_t c : panel->Indicator()->RingColors())
        EXPECT_EQ(c, kRed);

    // A smaller mass narrows the segments in proportion, so the sixteenth now stands for 15.5 *
    // 3.5 / 8 = 6.78, which is under 7.1.
    panel->MassEdit()->setValue(3.5);
    EXPECT_NEAR(dlg.VibrPanels()[1]->Values()[3], 3.5, 1e-6) << "a spin change recomputes";
    EXPECT_NEAR(m.Raschet.Corrections[0].Amp.ToDouble(), 3.5, 1e-9);
    EXPECT_EQ(panel->Indicator()->BarColors()[15], kYellow) << "the maps follow the mass (15.5 x 3.5 / 8)";

    // A wider norm (index 10, 18 mm/s) rescales the bars and recolours the maps.
    SetExecModalHook([](QDialog &d) {
        // The cast to a reference throws if any other dialog is opened, so the hook also checks
        // which one the button runs.
        auto &n = dynamic_cast<TNormInputDlg &>(d);
        EXPECT_TRUE(n.Item(8)->isChecked());
        n.Item(10)->setChecked(true);
        return int(QDialog::Accepted);
    });
    dlg.NormBtnClick();
    EXPECT_EQ(m.Raschet.NormIndex, 10);
    // The choice is also stored outside the calculation, where ReadIndexNorm finds it.
    EXPECT_EQ(ReadIndexNorm(), 10);
    // The scale stays three times the norm: 3 * 18 = 54. The highest map value, 6.78, is below the
    // green limit of 18 / 1.58 = 11.39, so all segments turn green.
    EXPECT_DOUBLE_EQ(dlg.VibrPanels()[0]->Scale(), 54);
    for (std::uint32_t c : panel->Indicator()->BarColors())
        EXPECT_EQ(c, kGreen);

    // With the hint off the maps stay as they are; on again they are recomputed at once.
    dlg.AutoHelpItemClick();
    EXPECT_TRUE(dlg.AutoHintOff());
    EXPECT_FALSE(dlg.AutoHelpItem()->isChecked());
    // The norm is changed behind the dialog's back. If the maps were recomputed with the hint off,
    // the first segment would turn red at the next mass change, as it does once the hint is back
    // on.
    m.Raschet.NormIndex = 0;
    panel->MassEdit()->setValue(3.6);
    EXPECT_EQ(panel->Indicator()->BarColors()[0], kGreen);
    EXPECT_NEAR(dlg.VibrPanels()[1]->Values()[3], 3.6, 1e-6) << "the bars still follow";
    dlg.AutoHelpItemClick();
    EXPECT_TRUE(dlg.AutoHelpItem()->isChecked());
    EXPECT_EQ(panel->Indicator()->BarColors()[0], kRed);
}

TEST_F(BalansAdjust, CancelRestoresTheCorrectionsAndUndoAsksFirst)
{
    Build({{1, {1, 1, 0}}, {2, {1, 0, 0}}}, {1, 4});
    Correction(0, 2, 30);
    Correction(1, 1, 300);
    // A copy taken before any dialog opens, to compare with after Cancel.
    const auto opened = m.Raschet.Corrections;
    {
        TGraphAnalDlg dlg(m);
        Click(dlg.MassPanels()[1]->Indicator(), {74, 34});
        EXPECT_EQ(dlg.MassPanels()[1]->Angle(), 90);
        // The dialog works directly on the calculation, so a pick shows there before OK is
        // pressed. Cancel therefore has to write the old values back.
        EXPECT_NEAR(m.Raschet.Corrections[1].Faza.ToDouble(), 90, 1e-9);
        // The first answer refuses the question and must change nothing; the second brings back
        // the angle of 300 that the dialog opened with.
        answers = {mrNo};
        dlg.UndoBtnClick();
        EXPECT_EQ(dlg.MassPanels()[1]->Angle(), 90);
        answers = {mrYes};
        dlg.UndoBtnClick();
        EXPECT_EQ(dlg.MassPanels()[1]->Angle(), 300);
        EXPECT_EQ(messages.last(), U(" Желаете вернуться к расчитанным массам ? "));
        // The mass is changed again after the undo, so Cancel has something to restore.
        dlg.MassPanels()[0]->MassEdit()->setValue(5);
        dlg.CancelBtnClick();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    // Compared exactly and for all planes, so the old vectors must come back as they were and not
    // through the rounded values of the edits.
    EXPECT_EQ(m.Raschet.Corrections, opened);
    {
        TGraphAnalDlg dlg(m);
        dlg.MassPanels()[0]->MassEdit()->setValue(5);
        dlg.OkButton()->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_NEAR(m.Raschet.Corrections[0].Amp.ToDouble(), 5, 1e-9) << "OK keeps what was adjusted";
}

TEST_F(BalansAdjust, TheDialogsPanelsDoNotOverlapAtEitherSize)
{
    // Fourteen points and seven planes: the rows scroll; two points: the dialog is narrow.
    for (int points : {14, 2}) {
        TBalansData model(nullptr);
        std::vector<std::pair<int, std::array<int, 3>>> pts;
        for (int p = 1; p <= points; ++p)
            pts.push_back({p, {1, 1, 1}});
        // Puts an empty header into the fixture's calculation, since Build would leave the flags
        // of an earlier pass standing.
        std::swap(m.Header, model.Header);
        Build(pts, points == 14 ? std::vector<int>{1, 3, 5, 7, 9, 11, 13} : std::vector<int>{1, 2});
        // All seven corrections are set even when only two planes are in use, which gives the
        // panels differing masses and angles to draw.
        for (int j = 0; j < 7; ++j)
            Correction(j, 1.5 + j, 40.0 * j);
        TGraphAnalDlg dlg(m);
        dlg.show();
        // The pending show and layout events must run before the geometry is measured.
        QApplication::processEvents();
        const QString shot = QStringLiteral("%1/graph_%2.png").arg(fx.root).arg(points);
        EXPECT_TRUE(dlg.grab().save(shot));
        // Setting this variable to a folder keeps a copy of the pictures there; the one under the
        // fixture's root is saved in any case.
        if (qEnvironmentVariableIsSet("KELTOR_SHOTS"))
            dlg.grab().save(qEnvironmentVariable("KELTOR_SHOTS") + QStringLiteral("/graph_%1.png").arg(points));
        std::vector<QWidget *> panels(dlg.MassPanels().begin(), dlg.MassPanels().end());
        panels.insert(panels.end(), dlg.VibrPanels().begin(), dlg.VibrPanels().end());
        for (QWidget *panel : panels) {
            // Only direct children are compared. The inner parts of a spin box lie within it and
            // would count as overlapping.
            const auto kids = panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            for (std::size_t a = 0; a < kids.size(); ++a) {
                EXPECT_TRUE(panel->rect().contains(kids[a]->geometry())) << kids[a]->metaObject()->className();
                // A label's rectangle can fit while its text is cut off, so the text's width is
                // measured too, with one pixel of tolerance.
                if (auto *l = qobject_cast<QLabel *>(kids[a]))
                    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width() + 1) << l->text().toStdString();
                // Starting at a + 1 compares each pair once and no widget with itself.
                for (std::size_t b = a + 1; b < kids.size(); ++b)
                    EXPECT_FALSE(kids[a]->geometry().intersects(kids[b]->geometry()))
                        << kids[a]->metaObject()->className() << " / " << kids[b]->metaObject()->className();
            }
        }
        // The blocks and the header of this pass are dropped so the next one builds its own shape
        // from nothing.
        m.Raschet.FreeBlocks();
        m.Header = {};
    }
}

TEST_F(BalansAdjust, TheWeightsGridRefusesWhatIsNoNumber)
{
    Build({{1, {1, 0, 0}}, {2, {1, 0, 0}}}, {1, 4});
    TSetMassDlg dlg(m.Header);
    QTableWidget *g = dlg.Grid();
    // One row for each plane in use. Odd flag positions are P planes and even ones M planes, so
    // position 1 is P01 and position 4 is M02.
    ASSERT_EQ(g->rowCount(), 2);
    EXPECT_EQ(g->verticalHeaderItem(0)->text(), "P01");
    EXPECT_EQ(g->verticalHeaderItem(1)->text(), "M02");
    TRunMasses in{};
    MakeVector(in[0], 12.26, 90);
    MakeVector(in[1], 3, 180.5);
    dlg.LoadMasses(in);
    // Weights are shown with one decimal, so 12.26 appears as 12.3.
    EXPECT_EQ(g->item(0, 0)->text(), "12.3");
    EXPECT_EQ(g->item(1, 1)->text(), "180.5");
    // The entries are a decimal comma, nothing at all, trailing letters, a blank after the sign
    // and a number too large for a double. Each must give one message and leave the dialog open,
    // which its result of 0 shows.
    for (const char *bad : {"1,5", "", "1.5x", "- 2", "1e999"}) {
        g->item(1, 0)->setText(U(bad));
        messages.clear();
        dlg.accept();
        EXPECT_EQ(dlg.result(), 0) << bad;
        EXPECT_EQ(messages, QStringList{U("Неверно введены массы !")}) << bad;
    }
    // No weight has a negative mass: refused naming its plane, not stored as typed.
    g->item(1, 0)->setText("  -2.5e1");
    messages.clear();
    dlg.accept();
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(messages, QStringList{U("Масса груза в плоскости M02 не может быть отрицательной !")});
    // The grid moves to the row at fault.
    EXPECT_EQ(g->currentRow(), 1);
    g->item(1, 0)->setText("  2.5e1");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(dlg.Masses()[1].Amp.ToDouble(), 25);
    // Planes without a row in the grid come back as empty vectors.
    EXPECT_EQ(dlg.Masses()[2], TPolarVector{});
}

TEST_F(BalansAdjust, SavedWeightsAreReadBackAndARefusedSaveIsShown)
{
    const QString path = fx.root + "/run.zmr";
    fixture::WriteMeasurement(path, 2, 0, {1}, EncodeDate(2024, 1, 2));
    TRunMasses w{};
    // The first and last of the 14 slots are filled, so an error in the offset or the length would
    // show at one end.
    MakeVector(w[0], 4.5, 120);
    MakeVector(w[13], 1, 350);
    EXPECT_TRUE(SaveRunMasses(path, w));
    EXPECT_TRUE(messages.isEmpty());
    {
        // A new file object reads the block back from disk. The size starts at -1 so that a read
        // which leaves it untouched fails the check.
        TZamerFile file(path);
        char block[168] = {};
        std::int32_t size = -1;
        file.ReadBlock(1, block, 168, size);
        ASSERT_EQ(size, 168);
        EXPECT_EQ(TPolarVector::FromBytes(block), w[0]);
        // Slot 13 starts at byte 156 and takes the last 12 of the 168 bytes.
        EXPECT_EQ(TPolarVector::FromBytes(block + 13 * 12), w[13]);
    }
    // A measurement gone meanwhile, and a file that is no measurement.
    const QString junk = fx.root + "/junk.zmr";
    fixture::WriteBytes(junk, QByteArray(40, 'x'));
    // Both failures must return false and show the same single message, and neither may pass
    // silently.
    for (const QString &p : {fx.root + "/gone.zmr", junk}) {
        messages.clear();
        EXPECT_FALSE(SaveRunMasses(p, w));
        EXPECT_EQ(messages, QStringList{U("Ошибка при записи замера !")});
    }
}

TEST_F(BalansAdjust, TheSubsetIsStoredOnlyWhenValidAndCancelKeepsIt)
{
    Build({{1, {1, 1, 0}}, {3, {1, 0, 1}}}, {1, 2, 3});
    const auto before = m.Raschet;
    auto untick = [](QListWidget *l, int row) { l->item(row)->setCheckState(Qt::Unchecked); };
    {
        TParamStrtDlg dlg(m);
        // Each direction lists just the points that use it: both points in direction 1, only T03
        // in direction 3. The planes at positions 1 and 3 go to the P list, and the one at
        // position 2 is M01.
        EXPECT_EQ(dlg.PointList(1)->count(), 2);
        EXPECT_EQ(dlg.PointList(3)->item(0)->text(), "T03");
        EXPECT_EQ(dlg.PlaneList(false)->count(), 2);
        EXPECT_EQ(dlg.PlaneList(true)->item(0)->text(), "M01");
        // With the M plane unticked as well, no correction plane is left.
        for (int i = 0; i < 2; ++i)
            untick(dlg.PlaneList(false), i);
        untick(dlg.PlaneList(true), 0);
        dlg.accept();
        EXPECT_EQ(messages.last(), U("Должна быть отмечена хоть одна\n\"плоскость коррекции\""));
        EXPECT_EQ(dlg.result(), 0);
        EXPECT_EQ(m.Raschet.PlaneFlags, before.PlaneFlags) << "a refused choice is not stored";
        dlg.reject();
    }
    EXPECT_EQ(m.Raschet.PlaneFlags, before.PlaneFlags);
    EXPECT_EQ(m.Raschet.SelPlanes, before.SelPlanes);
    {
        // One direction of one point against two planes.
        TParamStrtDlg dlg(m);
        // What stays ticked is direction 1 of point 1 and the planes P01 and P02: one control
        // value for two unknown corrections, which is refused.
        untick(dlg.PointList(1), 1);
        untick(dlg.PointList(2), 0);
        untick(dlg.PointList(3), 0);
        untick(dlg.PlaneList(true), 0);
        dlg.accept();
        EXPECT_EQ(messages.last(), U("Число \"точек контроля\" должно быть\nне меньше числа \"плоскостей коррекции\""));
        EXPECT_EQ(m.Raschet.DirFlags, before.DirFlags);
        // Dropping P02 leaves one value for one plane, the smallest choice allowed. The same
        // dialog goes on after the refusal with its ticks kept.
        untick(dlg.PlaneList(false), 1);
        dlg.accept();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    // The stored counts follow the choice, while the flags keep their places: plane position 1
    // stays set and positions 2 and 3 are cleared.
    EXPECT_EQ(m.Raschet.SelPoints, 1);
    EXPECT_EQ(m.Raschet.SelPlanes, 1);
    EXPECT_EQ(m.Raschet.PlaneFlags[0], 1);
    EXPECT_EQ(m.Raschet.PlaneFlags[1], 0);
    EXPECT_EQ(m.Raschet.PlaneFlags[2], 0);
    EXPECT_EQ(m.Raschet.DirFlags[0][0], 1);
    EXPECT_EQ(m.Raschet.DirFlags[2][2], 0);
    EXPECT_EQ(m.Raschet.DirFlags[2][0], 0);
    EXPECT_EQ(m.Raschet.DirFlags[0][1], 0);
}

TEST_F(BalansAdjust, TheRunHarmonicsTableShowsWhatTheCalculationHolds)
{
    // Two points, three directions at point 1 and one at point 2; two planes.
    Build({{1, {1, 1, 1}}, {2, {0, 0, 1}}}, {1, 3});
    // The arguments are run, harmonic, point and direction. Point 1 fills columns 0 to 2, so the
    // single direction of point 2 lands in column 3.
    MakeVector(m.Raschet.Run(0, 1, 1, 2), 3.25, 40);
    MakeVector(m.Raschet.Run(2, 1, 2, 3), 1.5, 300);
    MakeVector(m.Raschet.Run(-2, 1, 1, 1), 0.5, 10);
    m.Raschet.FinalRunFlag = 1;
    struct Case {
        int kind, row, column;
        const char *text;
    };
    // Rows 0 to 2 are the zero and trial runs, row 3 the control run and row 4 the final one, kept
    // under -2. The control run is not flagged and shows as absent. By coefficients the trial rows
    // do too, although their vectors are still held.
    const Case cases[] = {{rkFull, 0, 1, "3.250/40.00"}, {rkFull, 2, 3, "1.500/300.0"}, {rkFull, 3, 0, "нет"}, {rkFull, 4, 0, "0.500/10.00"},
                          {rkByKoeff, 2, 3, "нет"}, {rkByKoeff, 0, 1, "3.250/40.00"}};
    for (const Case &c : cases) {
        m.Raschet.Kind = std::uint8_t(c.kind);
        TGarmPuskDlg dlg(m);
        ASSERT_EQ(dlg.Grid->columnCount(), 4);
        ASSERT_EQ(dlg.Grid->rowCount(), 5);
        EXPECT_EQ(dlg.Grid->horizontalHeaderItem(3)->text(), U("Точка 02О"));
        EXPECT_EQ(dlg.Grid->verticalHeaderItem(0)->text(), U("Пуск №00"));
        EXPECT_EQ(dlg.Grid->verticalHeaderItem(4)->text(), U("Заключительный"));
        EXPECT_EQ(dlg.Grid->item(c.row, c.column)->text(), U(c.text)) << c.kind << " " << c.row << "," << c.column;
    }
}

TEST_F(BalansAdjust, AWeightIsSplitOntoTwoAnglesOrTheUserToldWhy)
{
    struct Case {
        const char *mass, *angle;
        int a1, a2;
        const char *m1, *m2, *message;
    };
    // 10 at 45 degrees splits into 10 * cos 45 = 7.07107 on each axis. At 5 degrees, 350 and 20
    // lie 15 to either side, giving 10 / (2 cos 15) = 5.17638. The texts are cut and not rounded,
    // hence 7.0710 and 5.1763. An angle of 0 lies outside 20 to 100, which would need a negative
    // mass.
    const Case cases[] = {{"10", "45", 0, 90, "7.0710", "7.0710", nullptr},
                          {"10", "5", 350, 20, "5.1763", "5.1763", nullptr},
                          {"10", "5", 20, 20, "0.0", "0.0", "\"Угол 1\" не может быть равен \"Угол 2\""},
                          {"10", "0", 100, 20, "0.0", "0.0", "Не корректный \"Угол 1\""}};
    for (const Case &c : cases) {
        TSetGruz dlg(QStringLiteral("P01"), U(c.mass), U(c.angle));
        // The first angle starts at the weight's own angle.
        EXPECT_EQ(dlg.EditAngle1->value(), U(c.angle).toInt());
        dlg.EditAngle1->setValue(c.a1);
        dlg.EditAngle2->setValue(c.a2);
        messages.clear();
        dlg.BtnSetMassTo2Click();
        EXPECT_EQ(dlg.EditGruz1->text(), U(c.m1)) << c.a1 << "/" << c.a2;
        EXPECT_EQ(dlg.EditGruz2->text(), U(c.m2));
        // A successful split shows no message, and a refused one shows exactly its own and leaves
        // both masses at 0.0.
        EXPECT_EQ(messages, c.message ? QStringList{U(c.message)} : QStringList{});
    }
}

// Each adjustment dialog's help button opens the dialog's own topic.
TEST_F(BalansAdjust, TheHelpButtonsOpenTheirTopics)
{
    Build({{1, {1, 0, 0}}, {2, {1, 0, 0}}}, {1, 4});
    Correction(0, 8, 0);
    std::vector<int> help;
    // The hook records the topic in place of opening help. It refers to a local list, so it is
    // removed at the end of the test.
    SetHelpHook([&](int context) { help.push_back(context); });
    // Finds the button by its caption. Leaving the loop without a match is a failure, so a dialog
    // that has no such button cannot pass.
    auto press = [](QDialog &dlg) {
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            if (b->text() == U("&Помощь")) {
                ASSERT_TRUE(b->isEnabled());
                b->click();
                return;
            }
        ADD_FAILURE() << "no help button in " << dlg.windowTitle().toStdString();
    };
    struct Case {
        std::function<std::unique_ptr<QDialog>()> make;
        int topic;
    };
    // Each entry builds its dialog only when its turn comes, so one dialog exists at a time.
    const Case cases[] = {
        {[&] { return std::make_unique<TGraphAnalDlg>(m); }, 104},
        {[&] { return std::make_unique<TSetMassDlg>(m.Header); }, 109},
        {[&] { return std::make_unique<TParamStrtDlg>(m); }, 107},
        {[] { return std::make_unique<TNormInputDlg>(); }, 18},
        {[] { return std::make_unique<TSetGruz>(QStringLiteral("P01"), QStringLiteral("10"), QStringLiteral("45")); }, 103},
    };
    for (const Case &c : cases) {
        help.clear();
        std::unique_ptr<QDialog> dlg = c.make();
        press(*dlg);
        // Comparing the whole list also catches a button that asks for help twice.
        EXPECT_EQ(help, std::vector<int>{c.topic}) << dlg->windowTitle().toStdString();
    }
    SetHelpHook({});
}
