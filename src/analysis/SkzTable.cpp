/*
 * Shows a modal two-tab table of one measurement: the RMS values, and the first harmonic of its
 * time signals. SetZamer lays out rows and columns and calls FillCell for each channel it finds;
 * FillCell writes the RMS text at once but keeps the harmonic as numbers in harm_.
 * RadioButtonSClick turns those numbers into text in the picked units, so it has to run after the
 * filling. WriteReport prints the texts of the grids as they stand. DisplayUnits stays 0 until a
 * channel with a vibration signal turns up, and until then the unit switch does nothing.
 */
#include "analysis/SkzTable.h"

#include "core/Log.h"
#include "widgets/WidgetSeam.h"

#include "reports/Report.h"

#include "archive/AgregatLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"
#include "signal/Garm.h"
#include "widgets/Help.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Fixed notation with one decimal and the program's decimal comma, right-aligned in width.
QString Fixed1(double v, int width) { return QString::number(v, 'f', 1).replace('.', ',').rightJustified(width); }

// Starts with 2 by 2 cells and is grown later by EnsureSize. As the titles are ordinary cells, the
// loops over values start at 1, while WriteReport starts at 0 and so prints the titles too.
QTableWidget *Grid(const QString &name, QWidget *parent)
{
    auto *g = new QTableWidget(2, 2, parent);
    g->setObjectName(name);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row 0 and column 0 are the title row and column, as cells of the grid.
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    return g;
}

}  // namespace

// Each step towards displacement divides by w and adds 90 degrees; each step back multiplies by w
// and takes 90 off. At f = 50, w is 314.16, so an acceleration of 1 gives a velocity of 1000 /
// 314.16 = 3.18 and a displacement of 1000000 / 98696 = 10.13. f must not be 0, since w is a
// divisor. The phase is not wrapped here; the caller normalises it.
void ConvertFirstHarmonic(int from, int to, double f, double &a, double &ph)
{
    const double w = 2 * M_PI * f;
    if (from == 4 && to == 2) { a = a * 1000 / w; ph += 90; }
    else if (from == 4 && to == 1) { a = a * 1000000 / (w * w); ph += 180; }
    else if (from == 2 && to == 4) { a = a / 1000 * w; ph -= 90; }
    else if (from == 2 && to == 1) { a = a * 1000 / w; ph += 90; }
    else if (from == 1 && to == 4) { a = a * w * w / 1000000; ph -= 180; }
    else if (from == 1 && to == 2) { a = a / 1000 * w; ph -= 90; }
}

TSKZDlg::TSKZDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SKZDlg"));
    const QString caption = LoadResText(1701) + QStringLiteral(" (") + GetEdIzmText(2) + ')';
    setWindowTitle(caption);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    SKZStringGrid = Grid(QStringLiteral("SKZStringGrid"), this);
    auto *afPage = new QWidget;
    StringGridAF = Grid(QStringLiteral("StringGridAF"), afPage);
    // The common parent afPage makes the three buttons exclude one another.
    RadioButtonA = new QRadioButton(LoadResText(519), afPage);
    RadioButtonA->setObjectName(QStringLiteral("RadioButtonA"));
    RadioButtonV = new QRadioButton(LoadResText(520), afPage);
    RadioButtonV->setObjectName(QStringLiteral("RadioButtonV"));
    RadioButtonS = new QRadioButton(LoadResText(521), afPage);
    RadioButtonS->setObjectName(QStringLiteral("RadioButtonS"));
    // A default that holds until FillCell checks the button of the first vibration channel's own
    // units.
    RadioButtonV->setChecked(true);
    auto *radios = new QHBoxLayout;
    for (QRadioButton *r : {RadioButtonA, RadioButtonV, RadioButtonS})
        radios->addWidget(r);
    auto *afLayout = new QVBoxLayout(afPage);
    afLayout->addWidget(StringGridAF);
    afLayout->addLayout(radios);
    PageControl->addTab(SKZStringGrid, caption);
    PageControl->addTab(afPage, LoadResText(6005));
    // Stays hidden until FillCell stores a first harmonic.
    PageControl->setTabVisible(1, false);

    OKBtn = new QPushButton(LoadResText(96), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(207); });
    BitBtnPrint = new QPushButton(LoadResText(19), this);
    BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] {
        if (!BeginReport(QString(), parentWidget()))
            return;
        // Caught here so that EndReport below still runs when writing fails halfway.
        try {
            TReport *r = CurReport;
            WriteReport([r](const QString &t) { r->WriteText(t); }, [r](const QString &t) { r->WriteLine(t); });
        } catch (...) {
            LogCaught("TSKZDlg::TSKZDlg");
        }
        EndReport();
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {OKBtn, HelpBtn, BitBtnPrint})
        buttons->addWidget(b);
    auto *main = new QVBoxLayout(this);
    main->addWidget(PageControl);
    main->addLayout(buttons);
    resize(560, 420);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// Grows the table to hold the cell and returns a reference into it. A later call may reallocate
// the vectors, so the reference must not be kept across another Harm call. Entries created on the
// way have Amp = -1, which RadioButtonSClick shows as an empty cell.
TSKZDlg::THarm &TSKZDlg::Harm(int row, int col)
{
    if (int(harm_.size()) <= row)
        harm_.resize(row + 1);
    auto &r = harm_[row];
    if (int(r.size()) <= col)
        r.resize(col + 1);
    return r[col];
}

// A cell that was never set has no item and reads as empty text.
QString TSKZDlg::Cell(const QTableWidget *grid, int row, int col) const
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

// Creates the item on first use and hands it to the grid, which owns it. The cell must already
// exist, so EnsureSize comes first. Values are right-aligned; titles in row 0 and column 0 are
// not.
void TSKZDlg::SetCell(QTableWidget *grid, int row, int col, const QString &text)
{
    auto *item = grid->item(row, col);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, col, item);
    }
    item->setText(text);
    if (row > 0 && col > 0)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Both grids grow together and never shrink, so one row and column pair addresses the same channel
// in either.
void TSKZDlg::EnsureSize(int rows, int cols)
{
    for (QTableWidget *g : {SKZStringGrid, StringGridAF}) {
        if (g->rowCount() < rows)
            g->setRowCount(rows);
        if (g->columnCount() < cols)
            g->setColumnCount(cols);
    }
}

// Fills the table in one of two layouts. With a naming table, row c is channel c and there is one
// value column: 3 channels make 4 rows by 2 columns. Otherwise the row is the point number and the
// column the direction number. harm_ and firstTime_ are reset first so that nothing of an earlier
// measurement decides the units.
void TSKZDlg::SetZamer(TDBLevel *level)
{
    Zamer = dynamic_cast<TZamerDBLevel *>(level);
    DisplayUnits = 0;
    named_ = false;
    harm_.clear();
    firstTime_ = true;
    if (!Zamer)
        return;
    try {
        auto *agregat = dynamic_cast<TAgregatDBLevel *>(Zamer->GetAncestor(7));
        if (agregat && agregat->NameSet) {
            const int n = agregat->GetChannelCount();
            EnsureSize(n + 1, 2);
            // One value column: its title says what it holds.
            named_ = true;
            SetCell(SKZStringGrid, 0, 0, LoadResText(8518).trimmed());
            SetCell(StringGridAF, 0, 0, LoadResText(8518).trimmed());
            SetCell(SKZStringGrid, 0, 1, LoadResText(501) + QStringLiteral(", ") + GetEdIzmText(2));
            for (int c = 1; c <= n; ++c) {
                TNaprPreobrDBLevel *d = Zamer->FindNaprByChannel(c);
                // Channels without data in this measurement keep an empty row, so row numbers
                // still match channel numbers.
                if (d && d->GetLevel() > 9) {
                    SetCell(SKZStringGrid, c, 0, d->GetLevelText(0));
                    SetCell(StringGridAF, c, 0, d->GetLevelText(0));
                    FillCell(c, 1, d);
                }
            }
        } else {
            for (TDBLevel *p = Zamer->First(); p && !Zamer->Eof(); p = Zamer->MoveBy(1)) {
                auto *point = dynamic_cast<TPointDBLevel *>(p);
                if (!point || p->GetLevel() != 9)
                    continue;
                const int row = point->PointNo;
                EnsureSize(row + 1, 2);
                SetCell(SKZStringGrid, row, 0, p->GetLevelText(9));
                SetCell(StringGridAF, row, 0, p->GetLevelText(9));
                for (TDBLevel *d = p->First(); d && !p->Eof(); d = p->MoveBy(1)) {
                    if (d->GetLevel() <= 9)
                        continue;
                    const int col = d->GetDirNo();
                    EnsureSize(row + 1, col + 1);
                    // The first channel met in a direction gives the column its title; later
                    // points leave it alone.
                    if (Cell(SKZStringGrid, 0, col).isEmpty()) {
                        SetCell(SKZStringGrid, 0, col, d->GetLevelText(12));
                        SetCell(StringGridAF, 0, col, d->GetLevelText(12));
                    }
                    FillCell(row, col, d);
                }
            }
        }
    } catch (...) {
        LogCaught("TSKZDlg::SetZamer");
        FitTitleColumn();
        return;  // the cells filled so far stay; the units handler stays detached
    }
    FitTitleColumn();
    // clicked comes from the user and not from setChecked, so the button set in FillCell does not
    // run the handler. UniqueConnection keeps a repeated SetZamer from connecting it twice.
    for (QRadioButton *r : {RadioButtonA, RadioButtonV, RadioButtonS})
        connect(r, &QRadioButton::clicked, this, &TSKZDlg::RadioButtonSClick, Qt::UniqueConnection);
    // Draws the harmonics stored by FillCell for the first time.
    RadioButtonSClick();
}

// Writes the RMS text and, for a time signal in vibration units, stores the harmonic in the
// channel's own units. Conversion is left to RadioButtonSClick.
void TSKZDlg::FillCell(int row, int col, TDBLevel *d)
{
    const double rms = d->GetSkz();
    // An RMS of 0 is shown as an empty cell.
    SetCell(SKZStringGrid, row, col, rms != 0 ? Fixed1(GetAmplFactor(2, 2) * rms, 5) : QString());
    if (d->Header.SignalType != stSignal)
        return;
    const int units = d->Header.Units;
    // The first harmonic is a vibration value: a tacho mark or another voltage has none.
    if (units != 1 && units != 2 && units != 4)
        return;
    // The first channel that gets this far decides the units shown at the start; channels in other
    // units are converted to them.
    if (firstTime_) {
        if (units == 4)
            RadioButtonA->setChecked(true);
        else if (units == 2)
            RadioButtonV->setChecked(true);
        else if (units == 1)
            RadioButtonS->setChecked(true);
        DisplayUnits = units;
        firstTime_ = false;
    }
    // Every channel gets its harmonic: the table grows with the machine unit.
    THarm &h = Harm(row, col);
    CalcFirstGarmAuto(d, h.Freq, h.Amp, h.Phase);
    // The offset can carry the phase out of its range, hence the normalising after the sum.
    h.Phase = NormalizeAngle(h.Phase + d->Header.PhaseOffsetB);
    h.Units = units;
    PageControl->setTabVisible(1, true);
}

// Fits all columns of both grids to their texts. It runs again after each change of units, because
// the harmonic texts change their length.
void TSKZDlg::FitTitleColumn()
{
    // Row titles are whole channel or point names: never cut them off.
    for (QTableWidget *g : {SKZStringGrid, StringGridAF})
        for (int c = 0; c < g->columnCount(); ++c)
            g->resizeColumnToContents(c);
}

// Rewrites the harmonic grid from harm_ and not from the shown text, so switching units back and
// forth adds up no rounding errors.
void TSKZDlg::RadioButtonSClick()
{
    if (DisplayUnits == 0)
        return;
    DisplayUnits = RadioButtonA->isChecked() ? 4 : RadioButtonV->isChecked() ? 2 : 1;
    PageControl->setTabText(1, LoadResText(6005) + QStringLiteral(" ( ") + LoadResText(6205) + GetEdIzmText(DisplayUnits) + QStringLiteral(" / ") +
                                   LoadResText(6206) + ')');
    if (named_)
        SetCell(StringGridAF, 0, 1, LoadResText(6205) + GetEdIzmText(DisplayUnits) + QStringLiteral(" / ") + LoadResText(6206));
    for (int r = 1; r < StringGridAF->rowCount(); ++r)
        for (int c = 1; c < StringGridAF->columnCount(); ++c) {
            // harm_ may have fewer rows, or shorter ones, than the grid; what lies beyond reads as
            // an empty harmonic.
            const THarm h = (r < int(harm_.size()) && c < int(harm_[r].size())) ? harm_[r][c] : THarm();
            // Freq must be positive because the conversion divides by it. Writing an empty text
            // also clears what the cell held before.
            if (h.Amp < 0 || h.Freq <= 0) {
                SetCell(StringGridAF, r, c, QString());
                continue;
            }
            double a = h.Amp, ph = h.Phase;
            ConvertFirstHarmonic(h.Units, DisplayUnits, h.Freq, a, ph);
            // A value of 12.34 after scaling and a phase of 87.6 read " 12,3/ 88".
            const QString text = Fixed1(GetAmplFactor(4, DisplayUnits) * a, 5) + '/' + QString::number(std::lrint(NormalizeAngle(ph))).rightJustified(3);
            SetCell(StringGridAF, r, c, text.left(60));
        }
    FitTitleColumn();
}

// Reads the shown texts, so the harmonics come out in the units picked at that moment. The two
// writers are passed in, which keeps the layout independent of where the text goes.
void TSKZDlg::WriteReport(const std::function<void(const QString &)> &writeText, const std::function<void(const QString &)> &writeLine) const
{
    auto rows = [&](const QTableWidget *g) {
        for (int r = 0; r < g->rowCount(); ++r) {
            writeLine(QStringLiteral(" "));
            for (int c = 0; c < g->columnCount(); ++c)
                writeText(PadLeft(Cell(g, r, c), 20));
        }
    };
    // Which machine the values belong to: its station levels and the machine unit, then the
    // measurement.
    QStringList owners;
    // Climbs from the measurement's parent and stops before the topmost level. Prepending puts the
    // highest owner first, as in "station / unit".
    for (TDBLevel *l = Zamer ? Zamer->Parent : nullptr; l && l->Parent; l = l->Parent)
        owners.prepend(l->GetDisplayName());
    if (!owners.isEmpty())
        writeLine(owners.join(QStringLiteral(" / ")));
    writeLine(PadRight(Zamer ? Zamer->GetLevelText(8) : QString(), 64));
    writeLine(QStringLiteral(" "));
    writeLine(PageControl->tabText(0));
    writeLine(QStringLiteral(" "));
    rows(SKZStringGrid);
    writeLine(QStringLiteral(" "));
    writeLine(QStringLiteral(" "));
    if (PageControl->isTabVisible(1)) {
        writeLine(PageControl->tabText(1));
        writeLine(QStringLiteral(" "));
        rows(StringGridAF);
    }
}

// A null level is accepted: the dialog then has no owner and its grids stay empty.
void ShowSkzTable(TDBLevel *zamer)
{
    TSKZDlg dlg(qobject_cast<QWidget *>(zamer ? zamer->GetOwnerForm() : nullptr));
    dlg.SetZamer(zamer);
    ExecModal(dlg);
}
