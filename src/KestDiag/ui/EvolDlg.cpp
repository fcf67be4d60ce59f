/*
 * Drives a window of two linked plots: the contributions over the points for one measurement, and
 * their trend over the measurements at one point. Opening loads the passport, diagnoses the
 * measurements behind a progress list, lets the user correct or repeat them, and only then builds
 * the series. Afterwards a handler stores the new choice, rebuilds the series that depend on it
 * and refreshes labels and panels, in that order, because the labels read the series. The dialog
 * is itself the data object passed to the plots, the misalignment functions and the report. Stored
 * choices count from 1, combo box indexes from 0.
 */
#include "KestDiag/ui/EvolDlg.h"

#include "KestDiag/ColdMisal.h"
#include "KestDiag/TrendReport.h"
#include "KestDiag/ui/EvolDialogs.h"
#include "KestDiag/ui/EvolPlot.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "diagnosis/DiagnosTxt.h"
#include "diagnosis/TextReport.h"
#include "platform/DialogSeam.h"
#include "reports/DiagReportForm.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

namespace {

QLabel *LabelOn(QWidget *parent, const QString &text, int x, int y, int w = 0)
{
    auto *l = new QLabel(text, parent);
    l->move(x, y);
    // A given width fixes the box, so that aligned text can be centred in it; without one the
    // label takes the size of its text.
    if (w > 0)
        l->resize(w, l->sizeHint().height());
    else
        l->adjustSize();
    return l;
}

QComboBox *ComboOn(QWidget *parent, int x, int y, int w)
{
    auto *c = new QComboBox(parent);
    c->setGeometry(x, y, w, 21);
    return c;
}

QString DateText(TDateTime t)
{
    // The date is cut out of a full measurement title, so it has the same format as the titles in
    // the combo boxes.
    const QString title = EvolZamerTitle(QString(), t);
    // dd.mm.yy is the part between " от " and " в ".
    const QString from = LoadResText(12030);
    const int at = int(title.indexOf(from));
    // Eight characters after the marker are the date: in "... от 05.03.98 в ..." the marker is 4
    // long, so the cut starts 4 past its position and gives 05.03.98. Without the marker the
    // result is empty.
    return at >= 0 ? title.mid(at + from.size(), 8) : QString();
}

void SetValueLabel(QLabel *label, int textId, double value)
{
    label->setText(LoadResText(textId) + EvolFixed(value, 4, 1));
    // The labels are created without text and sized to that, so a new text would be cut off
    // without this.
    label->adjustSize();
}

}  // namespace

void TEvolPanel::mousePressEvent(QMouseEvent *event)
{
    // Called for a press of any button, with the position in the panel's own pixels, which the hit
    // test of the point plot expects.
    if (OnMouseDown)
        OnMouseDown(int(event->position().x()), int(event->position().y()));
    TPaintPanel::mousePressEvent(event);
}

TEvolDlg::TEvolDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EvolDlg"));
    setWindowTitle(LoadResText(12001));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setFixedSize(704, 425);

    Panel1 = new QWidget(this);
    Panel1->setGeometry(10, 10, 581, 400);
    PaintPanel1 = new TEvolPanel(Panel1);
    PaintPanel1->setGeometry(0, 0, 581, 201);
    PaintPanel2 = new TEvolPanel(Panel1);
    // The panels share the 400 pixels of Panel1: 201 above and 199 below.
    PaintPanel2->setGeometry(0, 201, 581, 199);
    for (TEvolPanel *p : {PaintPanel1, PaintPanel2}) {
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Raised);
    }

    ComboBoxPrich = ComboOn(PaintPanel1, 30, 5, 311);
    ComboBoxDopPrich = ComboOn(PaintPanel1, 350, 5, 226);
    ComboBoxDopPrich->hide();
    Label4 = LabelOn(PaintPanel1, LoadResText(12004), 5, 36);
    ComboBoxZam1 = ComboOn(PaintPanel1, 222, 34, 354);
    LabelPodsh = LabelOn(PaintPanel1, QString(), 519, 65);
    Label1V = LabelOn(PaintPanel1, QString(), 522, 85);
    Label1P = LabelOn(PaintPanel1, QString(), 522, 105);
    Label1O = LabelOn(PaintPanel1, QString(), 522, 126);
    Label1M = LabelOn(PaintPanel1, QString(), 522, 145);

    ComboBoxTehParam = ComboOn(PaintPanel2, 30, 5, 311);
    Label5 = LabelOn(PaintPanel2, LoadResText(12004), 5, 36);
    ComboBoxZam2 = ComboOn(PaintPanel2, 222, 34, 354);
    LabelZam = LabelOn(PaintPanel2, QString(), 519, 65);
    Label2V = LabelOn(PaintPanel2, QString(), 522, 85);
    Label2P = LabelOn(PaintPanel2, QString(), 522, 105);
    Label2O = LabelOn(PaintPanel2, QString(), 522, 126);
    Label2M = LabelOn(PaintPanel2, QString(), 522, 145);
    // These three get a fixed width of 70, because centring their text needs a box wider than the
    // text.
    Label1 = LabelOn(PaintPanel2, QString(), 2, 181, 70);
    Label2 = LabelOn(PaintPanel2, QString(), 475, 181, 70);
    Label3 = LabelOn(PaintPanel2, QString(), 255, 181, 70);
    for (QLabel *l : {Label1, Label2, Label3})
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The labels right of the plots share 62 pixels: the normal weight keeps "Замер 123" inside.
    for (QLabel *l : {LabelPodsh, LabelZam, Label1V, Label1P, Label1O, Label1M, Label2V, Label2P, Label2O, Label2M}) {
        QFont f = l->font();
        f.setBold(false);
        l->setFont(f);
    }
    // The value labels take the series colours.
    const std::array<QLabel *, 8> values{Label1V, Label1P, Label1O, Label1M, Label2V, Label2P, Label2O, Label2M};
    // The first four labels belong to the point plot and the last four to the trend plot. The
    // remainder gives both the same colours: i = 1 and i = 5 both lead to series 2.
    for (int i = 0; i < 8; ++i) {
        QPalette pal = values[std::size_t(i)]->palette();
        pal.setColor(QPalette::WindowText, EvolSeriesColor(i % 4 + 1));
        values[std::size_t(i)]->setPalette(pal);
    }

    BitBtnR = new QPushButton(LoadResText(12018), this);
    BitBtnRasc = new QPushButton(LoadResText(12026), this);
    BitBtnRep = new QPushButton(LoadResText(12019), this);
    CancelBtn = new QPushButton(LoadResText(91), this);
    HelpBtn = new QPushButton(LoadResText(92), this);
    BitBtnR->setGeometry(601, 5, 95, 30);
    BitBtnRasc->setGeometry(601, 46, 95, 30);
    BitBtnRep->setGeometry(601, 85, 95, 30);
    CancelBtn->setGeometry(601, 122, 95, 30);
    HelpBtn->hide();
    // The combo box starts at the first task; ComboBoxPrichChange enables the button when index 6
    // is chosen.
    BitBtnRasc->setEnabled(false);
    GroupBox1 = new QGroupBox(LoadResText(12020), this);
    GroupBox1->setGeometry(596, 201, 102, 120);
    CheckBoxV = new QCheckBox(LoadResText(12021), GroupBox1);
    CheckBoxP = new QCheckBox(LoadResText(12022), GroupBox1);
    CheckBoxO = new QCheckBox(LoadResText(12023), GroupBox1);
    CheckBoxM = new QCheckBox(LoadResText(12024), GroupBox1);
    int y = 22;
    for (QCheckBox *c : {CheckBoxV, CheckBoxP, CheckBoxO, CheckBoxM}) {
        c->setGeometry(8, y, 90, 22);
        y += 24;
    }
    Label6 = LabelOn(this, LoadResText(12003), 601, 334);
    CheckBoxUrov = new QCheckBox(LoadResText(12025), this);
    CheckBoxUrov->setGeometry(601, 354, 95, 22);
    // The handler hangs on clicked, which only a user's action emits. ComboBoxPrichChange can
    // therefore clear boxes with setChecked without a repaint for each one.
    for (QCheckBox *c : {CheckBoxV, CheckBoxP, CheckBoxO, CheckBoxM, CheckBoxUrov}) {
        c->setChecked(true);
        connect(c, &QCheckBox::clicked, this, &TEvolDlg::CheckBoxClick);
    }
    {
        const QSignalBlocker block(ComboBoxPrich);
        // Seven tasks at indexes 0 to 6. The order matters: FillDopPrich, ComboBoxPrichChange and
        // the plot view all choose by this index.
        for (int i = 12011; i <= 12017; ++i)
            ComboBoxPrich->addItem(LoadResText(i));
    }

    // PlotView is called at each paint, so a changed check box needs no more than an update of the
    // panel to show.
    PaintPanel1->OnPaint = [this](TPaintPanel *panel, QPainter &painter) { DrawPointPlot(painter, panel->width(), panel->height(), *this, PlotView()); };
    PaintPanel2->OnPaint = [this](TPaintPanel *panel, QPainter &painter) { DrawTrendPlot(painter, panel->width(), panel->height(), *this, PlotView()); };
    PaintPanel1->OnMouseDown = [this](int x, int yy) { PaintPanel1MouseDown(x, yy); };
    connect(ComboBoxPrich, &QComboBox::currentIndexChanged, this, &TEvolDlg::ComboBoxPrichChange);
    connect(ComboBoxDopPrich, &QComboBox::currentIndexChanged, this, &TEvolDlg::ComboBoxDopPrichChange);
    connect(ComboBoxZam1, &QComboBox::currentIndexChanged, this, &TEvolDlg::ComboBoxZam1Change);
    connect(ComboBoxZam2, &QComboBox::currentIndexChanged, this, &TEvolDlg::ComboBoxZam2Change);
    connect(ComboBoxTehParam, &QComboBox::currentIndexChanged, this, &TEvolDlg::ComboBoxTehParamChange);
    connect(BitBtnR, &QPushButton::clicked, this, &TEvolDlg::BitBtnRClick);
    connect(BitBtnRasc, &QPushButton::clicked, this, &TEvolDlg::BitBtnRascClick);
    connect(BitBtnRep, &QPushButton::clicked, this, &TEvolDlg::BitBtnRepClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}

TEvolDlg::~TEvolDlg() = default;

QString TEvolDlg::ColdMisalFile() const
{
    // Empty when no machine is open; otherwise the file lies in the machine's own folder.
    return Agregat ? QDir(Agregat->DiskPath()).filePath(QStringLiteral("zmisal.inf")) : QString();
}

QString TEvolDlg::TrendReportFile() const
{
    // The same ancestor that WriteTrendReport takes the division name from. If it is missing or
    // has no folder, the path is empty and BitBtnRepClick reports a failure.
    auto *top = Agregat ? dynamic_cast<TPathDBLevel *>(Agregat->GetAncestor(2)) : nullptr;
    return top ? QDir(top->DiskPath()).filePath(QStringLiteral("trend.txt")) : QString();
}

void TEvolDlg::Open(TAgregatDBLevel *agregat)
{
    // Qualified because the plain name would call this function again.
    TEvolData::Open(agregat);
    if (!Agregat)
        return;
    TPspDBLevel *passport = Agregat->Passport;
    PointCount = passport ? std::clamp(passport->GetPointCount(), 0, kEvolPoints) : 0;
    // PointCount stays at 0 or 1 here, and ShowEvolution tests it afterwards to decide whether the
    // window is shown at all.
    if (PointCount < 2) {
        ShowMsgDlg(LoadResText(12027), mtError, mbOK);
        return;
    }
    // One step serves the number labels, both plot views and the hit test of the mouse, so a click
    // lands on the point drawn there.
    PointStep = EvolPointStep(PaintPanel1->width(), PointCount);
    for (int p = 1; p <= PointCount; ++p) {
        QLabel *l = LabelOn(PaintPanel1, QString::number(p), EvolPointX(p, PointStep), PaintPanel1->height() - 17);
        PointLabels[std::size_t(p)] = l;
    }
    if (const QStringList refused = ReadColdMisal(ColdMisalFile(), *this); !refused.isEmpty())
        ShowMsgDlg(QString::fromUtf8("В файле ") + ColdMisalFile() + QString::fromUtf8(" не приняты значения холодной расцентровки (они приняты равными 0):\n") +
                       refused.join(u'\n'),
                   mtWarning, mbOK);
    LoadPassport([passport](int item) { return passport->ReadParam(item); });
    {
        const QSignalBlocker block(ComboBoxTehParam);
        // Entry 0 selects the dates as abscissa, so the parameters start at index 1; the trend
        // labels rely on this when they add the index to 69.
        ComboBoxTehParam->addItem(LoadResText(12028));
        ComboBoxTehParam->addItems(TehParamNames);
    }

    // Owned here and also a child of the window. Resetting the pointer below takes the list off
    // its parent, so it is not deleted a second time.
    auto list = std::make_unique<TOborListDlg>(this);
    // Shown without waiting while the measurements are diagnosed; the rest of the program takes
    // no input meanwhile, so no level of the walk goes away under it.
    list->setWindowModality(Qt::ApplicationModal);
    list->show();
    PumpEvents();
    CollectZamers([&](int n, const QString &title, const QString &line) {
        {
            // Adding the first item to an empty combo box moves its index from -1 to 0. Unblocked,
            // that would start the change handlers while the measurements are still being
            // collected.
            const QSignalBlocker b1(ComboBoxZam1), b2(ComboBoxZam2);
            ComboBoxZam1->addItem(title);
            ComboBoxZam2->addItem(title);
        }
        list->ListBox1->addItem(line);
        // The conversion to double keeps the fraction: 3 of 7 gives 42.86 and shows as 43, where
        // whole numbers would give 0.
        list->Gauge1->setValue(int(std::nearbyint(double(n) / ZamerCount * 100)));
        list->ShaftCount = ListShaftCount;
        PumpEvents();
    });
    list->ShaftCount = ListShaftCount;
    if (ZamerCount > 0)
        RunListLoop(*list);
    list->hide();
    list.reset();
    // Without measurements no series are built; the labels are still set and the lower ones
    // cleared.
    if (ZamerCount == 0) {
        UpdatePointLabels();
        UpdateTrendLabels();
        return;
    }
    {
        // Blocked so that the four resets do not each rebuild series from choices only partly set.
        // The choices are assigned by hand below and everything is built once.
        const QSignalBlocker b1(ComboBoxPrich), b2(ComboBoxTehParam), b3(ComboBoxZam1), b4(ComboBoxZam2);
        ComboBoxPrich->setCurrentIndex(0);
        ComboBoxTehParam->setCurrentIndex(0);
        ComboBoxZam1->setCurrentIndex(0);
        ComboBoxZam2->setCurrentIndex(0);
    }
    SelZamer1 = SelZamer2 = SelPoint = SelTehParam = Prich = 1;
    DopPrich = 1;
    // Both series must exist before the repaint, since it fills the value labels from them.
    BuildPointSeries();
    BuildTrendSeries();
    RepaintPlots();
}

void TEvolDlg::RunListLoop(TOborListDlg &list)
{
    for (;;) {
        // Qt applies a changed modality only to a hidden window that is shown again, so the list
        // is hidden before each switch. It runs application-modal during diagnoses and through
        // ExecModal while it waits for the user.
        list.hide();
        list.setWindowModality(Qt::NonModal);
        if (list.ListBox1->count() > 0)
            list.ListBox1->setCurrentRow(0);
        const int result = ExecModal(list);
        if (result == mrRetry) {
            list.setWindowModality(Qt::ApplicationModal);
            list.show();
            list.Gauge1->setValue(0);
            // A copy of all the lines, corrected or not, is handed over for the new run.
            QStringList lines;
            for (int i = 0; i < list.ListBox1->count(); ++i)
                lines << list.ListBox1->item(i)->text();
            RerunMarked(lines, [&](int i) {
                // Measurements count from 1, list rows from 0. The lines are captured by
                // reference, so the row takes the text its entry has at this moment.
                list.ListBox1->item(i - 1)->setText(lines[i - 1]);
                list.Gauge1->setValue(int(std::nearbyint(double(i) / ZamerCount * 100)));
                PumpEvents();
            });
            continue;
        }
        if (result == mrYes) {
            // Row 0 is measurement 1. The record and its matrix are both tested before the report
            // is written from them.
            TEvolZamerRec *rec = Rec(list.ListBox1->currentRow() + 1);
            if (rec && rec->Matrix) {
                // A returned false and an exception lead to the same message, but only the
                // exception goes to the log. Neither ends the loop, so the user gets back to the
                // list.
                try {
                    if (!WriteDiagnosTxt(*rec->Matrix, rec->PointCount, rec->Level))
                        ShowMsgDlg(LoadResText(11601), mtError, mbOK);
                } catch (...) {
                    LogCaught("TEvolDlg: diagnos.txt");
                    ShowMsgDlg(LoadResText(11601), mtError, mbOK);
                }
            }
            PreviewTextReport(QDir(Agregat->DiskPath()).filePath(QStringLiteral("diagnos.txt")), this);
            continue;
        }
        // Any other result, be it OK or a plain close, ends the loop, and Open goes on to build
        // the series.
        break;
    }
}

TEvolPlotView TEvolDlg::PlotView() const
{
    TEvolPlotView v;
    // The unused first element lets the series numbers 1 to 4 serve directly as indexes, as they
    // do in Point and Trend.
    v.Series = {false, CheckBoxV->isChecked(), CheckBoxP->isChecked(), CheckBoxO->isChecked(), CheckBoxM->isChecked()};
    v.Levels = CheckBoxUrov->isChecked();
    // This is the index from 0, one less than Prich.
    v.TaskItem = ComboBoxPrich->currentIndex();
    v.PointStep = PointStep;
    // An empty combo box reports -1; that becomes 0, the dates.
    v.TehParamItem = std::max(0, ComboBoxTehParam->currentIndex());
    return v;
}

void TEvolDlg::UpdatePointLabels()
{
    LabelPodsh->setText(LoadResText(12052) + QString::number(SelPoint));
    LabelPodsh->adjustSize();
    // The factor depends on the point alone, so all four values of one point are scaled alike.
    const double n = Norm(SelPoint);
    SetValueLabel(Label1V, 12053, Point(1, SelPoint) * n);
    SetValueLabel(Label1P, 12054, Point(2, SelPoint) * n);
    SetValueLabel(Label1O, 12055, Point(3, SelPoint) * n);
    // The fourth series takes a further factor: a series value of 0.5 with n = 10 shows 7.9, not
    // 5.0. UpdateTrendLabels uses the same 1.58, and the two must change together or the panels
    // would disagree.
    SetValueLabel(Label1M, 12056, Point(4, SelPoint) * n * 1.58);
    const std::array<QCheckBox *, 4> boxes{CheckBoxV, CheckBoxP, CheckBoxO, CheckBoxM};
    const std::array<QLabel *, 4> labels{Label1V, Label1P, Label1O, Label1M};
    for (int s = 0; s < 4; ++s)
        labels[std::size_t(s)]->setEnabled(boxes[std::size_t(s)]->isChecked());
}

void TEvolDlg::UpdateTrendLabels()
{
    // Only the first eight characters of the title are taken, to fit the narrow strip right of the
    // plot.
    LabelZam->setText(ComboBoxZam2->currentText().left(8));
    LabelZam->adjustSize();
    const double n = Norm(SelPoint);
    SetValueLabel(Label2V, 12053, Trend(1, SelZamer2) * n);
    SetValueLabel(Label2P, 12054, Trend(2, SelZamer2) * n);
    SetValueLabel(Label2O, 12055, Trend(3, SelZamer2) * n);
    SetValueLabel(Label2M, 12056, Trend(4, SelZamer2) * n * 1.58);
    const std::array<QCheckBox *, 4> boxes{CheckBoxV, CheckBoxP, CheckBoxO, CheckBoxM};
    const std::array<QLabel *, 4> labels{Label2V, Label2P, Label2O, Label2M};
    for (int s = 0; s < 4; ++s)
        labels[std::size_t(s)]->setEnabled(boxes[std::size_t(s)]->isChecked());
    const int k = ComboBoxTehParam->currentIndex();
    const int count = ZamerCount;
    if (count == 0) {
        for (QLabel *l : {Label1, Label2, Label3})
            l->clear();
    } else if (k >= 1) {
        // Parameter k of the combo box is passport item 69 + k, so the first name is item 70. The
        // same sum picks the decimals and the value.
        const int d = Decimals(69 + k);
        Label1->setText(RemoveBlanks(EvolFixed(TrendXMin, 6, d)));
        // With equal limits the right end would repeat the left one, so it stays empty.
        Label2->setText(TrendXMin == TrendXMax ? QString() : RemoveBlanks(EvolFixed(TrendXMax, 6, d)));
        Label3->setText(RemoveBlanks(EvolFixed(Param(69 + k, SelZamer2), 6, d)));
    } else {
        // The count is at least 1 here, so the first record can be asked for its date. Left and
        // right show the first and last measurement, the middle the chosen one.
        Label1->setText(DateText(Rec(1)->DateTime));
        Label2->setText(count < 2 ? QString() : DateText(Rec(count)->DateTime));
        Label3->setText(Rec(SelZamer2) ? DateText(Rec(SelZamer2)->DateTime) : QString());
    }
}

void TEvolDlg::RepaintPlots()
{
    UpdatePointLabels();
    UpdateTrendLabels();
    // update only queues a paint; the panels are drawn later, when the series and labels already
    // agree.
    PaintPanel1->update();
    PaintPanel2->update();
}

void TEvolDlg::FillDopPrich(int index)
{
    // Clearing the box sets its index to -1. Unblocked, ComboBoxDopPrichChange would then store
    // DopPrich = 0 and rebuild the series in the middle of the filling.
    const QSignalBlocker block(ComboBoxDopPrich);
    ComboBoxDopPrich->clear();
    ComboBoxDopPrich->show();
    // Index 1 offers four sub-causes, indexes 2 and 3 share the same two, and index 4 offers five.
    // The other tasks have none and hide the box.
    if (index == 1)
        for (int i = 12041; i <= 12044; ++i)
            ComboBoxDopPrich->addItem(LoadResText(i));
    else if (index == 2 || index == 3)
        for (int i = 12045; i <= 12046; ++i)
            ComboBoxDopPrich->addItem(LoadResText(i));
    else if (index == 4)
        for (int i = 12047; i <= 12051; ++i)
            ComboBoxDopPrich->addItem(LoadResText(i));
    else
        ComboBoxDopPrich->hide();
    ComboBoxDopPrich->setCurrentIndex(ComboBoxDopPrich->count() > 0 ? 0 : -1);
    // Set by hand because the signals are blocked; tasks without sub-causes also use 1.
    DopPrich = 1;
}

void TEvolDlg::ComboBoxPrichChange(int index)
{
    // An empty selection or the task already shown changes nothing and saves both rebuilds.
    if (index < 0 || index + 1 == Prich)
        return;
    Prich = index + 1;
    // Comes before the rebuild, so that the series are not built with the previous task's
    // sub-cause.
    FillDopPrich(index);
    const bool thermal = index == 5 || index == 6;
    for (QCheckBox *c : {CheckBoxO, CheckBoxM}) {
        // For indexes 5 and 6 the two boxes are cleared and locked. On return to another task they
        // are unlocked but stay cleared until the user ticks them.
        if (thermal)
            c->setChecked(false);
        c->setEnabled(!thermal);
    }
    BitBtnRasc->setEnabled(index == 6);
    BuildPointSeries();
    BuildTrendSeries();
    RepaintPlots();
}

void TEvolDlg::ComboBoxDopPrichChange(int index)
{
    // Needs no test for -1: the box is emptied only in FillDopPrich, where its signals are
    // blocked.
    DopPrich = index + 1;
    BuildPointSeries();
    BuildTrendSeries();
    RepaintPlots();
}

void TEvolDlg::ComboBoxZam1Change(int index)
{
    if (index < 0 || index + 1 == SelZamer1)
        return;
    // This choice concerns the upper plot only, so the trend series and the lower panel are left
    // alone.
    SelZamer1 = index + 1;
    BuildPointSeries();
    UpdatePointLabels();
    PaintPanel1->update();
}

void TEvolDlg::ComboBoxZam2Change(int index)
{
    if (index < 0 || index + 1 == SelZamer2)
        return;
    // The counterpart for the lower plot; the point series keeps its own measurement.
    SelZamer2 = index + 1;
    BuildTrendSeries();
    UpdateTrendLabels();
    PaintPanel2->update();
}

void TEvolDlg::ComboBoxTehParamChange(int index)
{
    if (index < 0 || index + 1 == SelTehParam)
        return;
    // Here 1 means the dates, while PlotView hands the plot the index from 0.
    SelTehParam = index + 1;
    BuildTrendSeries();
    UpdateTrendLabels();
    PaintPanel2->update();
}

void TEvolDlg::CheckBoxClick() { RepaintPlots(); }

void TEvolDlg::PaintPanel1MouseDown(int x, int y)
{
    const int w = PaintPanel1->width(), h = PaintPanel1->height();
    // Clicks outside the plot are ignored: 20 pixels on the left, the label strip of 65 on the
    // right, and the 55 with the combo boxes at the top.
    if (x < 20 || x > w - 65 || y < 55 || y > h)
        return;
    // The nearest point wins: with a step of 40, x = 110 gives 90 / 40 = 2.25, rounded to 2, so
    // point 3. The lower limit of 1 prevents a division by zero.
    const int p = int(std::nearbyint(double(x - 20) / std::max(PointStep, 1))) + 1;
    // Right of the last point the rounding can give a number above PointCount, which is refused
    // here.
    if (p < 1 || p > PointCount || p == SelPoint)
        return;
    SelPoint = p;
    // The point series covers all points and stays valid; the trend belongs to one point and must
    // be rebuilt.
    BuildTrendSeries();
    RepaintPlots();
}

void TEvolDlg::BitBtnRClick()
{
    const int n = CouplingCount();
    if (n == 0) {
        ShowMsgDlg(LoadResText(12076), mtInformation, mbOK);
        return;
    }
    TRascDlg dlg(this);
    dlg.Fill(n, ColdMisalV.data(), ColdMisalP.data());
    if (ExecModal(dlg) != mrOk)
        return;
    // The values change in memory before the file is written. If writing fails, the window goes on
    // with the new values and the user is told why the file was not saved.
    dlg.ReadBack(n, ColdMisalV.data(), ColdMisalP.data());
    QString why;
    if (!WriteColdMisal(ColdMisalFile(), *this, &why))
        ShowMsgDlg(FormatResText(12077, {ColdMisalFile()}) + QStringLiteral(": ") + why, mtError, mbOK);
}

void TEvolDlg::BitBtnRascClick()
{
    double v = 0, p = 0;
    ComputeNeededColdMisal(*this, v, p);
    // 0 means that the point belongs to no coupling; the entered offsets are then shown as 0
    // instead of being read from element 0.
    const int c = Coupling(SelPoint);
    TOutRascDlg dlg(this);
    const QString mm = LoadResText(12086);
    // The first pair of offsets is what the user entered, the second what ComputeNeededColdMisal
    // returned.
    for (const QString &line :
         {LoadResText(12082) + QString::number(SelPoint), LoadResText(12083), LoadResText(12084) + EvolFixed(c ? ColdMisalV[std::size_t(c)] : 0, 7, 3) + mm,
          LoadResText(12085) + EvolFixed(c ? ColdMisalP[std::size_t(c)] : 0, 7, 3) + mm, LoadResText(12087), LoadResText(12084) + EvolFixed(v, 7, 3) + mm,
          LoadResText(12085) + EvolFixed(p, 7, 3) + mm})
        dlg.Memo1->appendPlainText(line);
    // The result is not used: OK and Cancel both just close the window.
    ExecModal(dlg);
}

void TEvolDlg::WriteTrendReport()
{
    TTrendReportNames names;
    if (Agregat) {
        names.Machine = Agregat->GetLevelText(0);
        if (TDBLevel *top = Agregat->GetAncestor(2))
            names.Division = top->GetLevelText(0);
    }
    // Errors are not caught here but pass to the caller; BitBtnRepClick turns them into a message.
    WriteEvolTrendReport(TrendReportFile(), *this, names);
}

void TEvolDlg::BitBtnRepClick()
{
    const QString file = TrendReportFile();
    try {
        // Thrown inside the try block, so a missing folder is logged and reported in the same way
        // as a failed write.
        if (file.isEmpty())
            throw EInOutError("the machine has no top organisational level");
        WriteTrendReport();
    } catch (const ETextReportError &e) {
        // This handler stands before the general one because it can add the exception's own text
        // to the message.
        LogCaught("TEvolDlg::BitBtnRepClick");
        ShowMsgDlg(FormatResText(12078, {file}) + QLatin1Char('\n') + QString::fromStdString(e.what()), mtError, mbOK);
        return;
    } catch (...) {
        LogCaught("TEvolDlg::BitBtnRepClick");
        ShowMsgDlg(FormatResText(12078, {file}), mtError, mbOK);
        return;
    }
    // Reached only after a successful write, so the preview does not open a report left from an
    // earlier run.
    PreviewTextReport(file, this);
}
