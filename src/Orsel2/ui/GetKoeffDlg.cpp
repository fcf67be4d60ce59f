/*
 * Lays out the coefficient grids and runs the dialog that edits the influence coefficients of the
 * model's calculation. The constructor makes sure the coefficient blocks exist, copies them into
 * kept_ and shows the first harmonic in the grid. Typed values stay in the cells until done() has
 * StoreKoeff check and store them. The two load buttons work the other way: CopyKoeff writes a
 * matching saved calculation into the model at once and refills the cells. Any result other than
 * Accepted puts kept_ back, so the copy has to be taken before anything can change the model.
 */
#include "Orsel2/ui/GetKoeffDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/Iso1940.h"
#include "analysis/SelectLevel.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ShortNumbers.h"
#include "platform/PathNoCase.h"
#include "signal/NumberText.h"
#include "widgets/Help.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <spdlog/logger.h>

using namespace balans;

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

constexpr int LabelWidth = 64;  // the plane labels' column
constexpr int ValueWidth = 62;  // each modulus and phase column
constexpr int RowHeight = 20;

// The scroll bars are off because the surrounding scroll area does the scrolling; the grid
// therefore has to be given its full size by FitToCells, or its last rows and columns would be out
// of reach.
QTableWidget *BareGrid(QWidget *parent, const char *name)
{
    auto *g = new QTableWidget(0, 0, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(RowHeight);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return g;
}

// With ItemIsEnabled alone the cell can be neither selected nor edited, even in a grid whose other
// cells are editable. The grid takes ownership of the item.
void PutFixed(QTableWidget *g, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    g->setItem(row, column, item);
}

// Call it after the row count and column widths are set, since the size is fixed from them. Three
// rows of 20 pixels give 3 + 3 * 21 = 66 in height.
void FitToCells(QTableWidget *g)
{
    int h = 3, w = 4;
    for (int r = 0; r < g->rowCount(); ++r)
        h += g->rowHeight(r) + 1;
    for (int c = 0; c < g->columnCount(); ++c)
        w += g->columnWidth(c);
    g->setFixedSize(w, h);
}

// A coefficient value as the grid shows it: at most six characters, "0.0" for zero.
QString KoeffText(double v) { return v == 0 ? QStringLiteral("0.0") : DelBlanks(DoubleToStrFit(6, v)); }

}  // namespace

// The order of the result is the column order of both grids, and filling and storing walk the same
// vector. Points and directions count from 1 while the flag arrays count from 0. Direction flags
// of a point that is not used are ignored.
std::vector<TKoeffPair> KoeffPairs(const TBalansProtokolHeader &h, const TDirFlags &dirs)
{
    std::vector<TKoeffPair> pairs;
    for (int p = 1; p <= MaxPoints; ++p) {
        if (!h.PointUsed[std::size_t(p - 1)])
            continue;
        for (int d = 1; d <= Directions; ++d)
            if (h.DirFlags[std::size_t(p - 1)][std::size_t(d - 1)] && dirs[std::size_t(p - 1)][std::size_t(d - 1)])
                pairs.push_back({p, d});
    }
    return pairs;
}

QString KoeffPairCaption(const TKoeffPair &pair) { return U("Точка T") + TwoDigits(pair.Point) + DirLetter(pair.Dir); }

// Two neighbouring positions share a number: 1 gives P01, 2 gives M01, 3 gives P02 and 28 gives
// M14, since (28 + 1) / 2 is 14.
QString KoeffPlaneLabel(int position) { return (position % 2 ? QStringLiteral("P") : QStringLiteral("M")) + TwoDigits((position + 1) / 2); }

// The grids come back without rows or columns; BuildKoeffGridHeaders must run before cells are
// touched. The struct holds plain pointers, the widgets belong to their Qt parents.
TKoeffGrids MakeKoeffGrids(QWidget *parent, bool editable)
{
    TKoeffGrids g;
    auto *area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("KoeffArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    auto *inner = new QWidget(area);
    g.HeaderKoeffGrid = BareGrid(inner, "HeaderKoeffGrid");
    g.HeaderKoeffGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g.HeaderKoeffGrid->setFocusPolicy(Qt::NoFocus);
    g.HeaderKoeffGrid->setSelectionMode(QAbstractItemView::NoSelection);
    g.KoeffGrid = BareGrid(inner, "KoeffGrid");
    if (!editable) {
        g.KoeffGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g.KoeffGrid->setSelectionMode(QAbstractItemView::NoSelection);
    }
    auto *l = new QVBoxLayout(inner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(g.HeaderKoeffGrid);
    l->addWidget(g.KoeffGrid);
    l->addStretch();
    // The inner widget follows the fixed sizes of the two grids whenever they are rebuilt. The
    // scroll area does not resize it, as setWidgetResizable is false, so without this it would
    // keep an outdated size.
    l->setSizeConstraint(QLayout::SetFixedSize);
    area->setWidget(inner);
    g.Area = area;
    return g;
}

// May be called again for another set of pairs or planes: clear() removes the old cells but keeps
// the dimensions, which is why the counts are set anew each time.
void BuildKoeffGridHeaders(const TKoeffGrids &g, const std::vector<TKoeffPair> &pairs, const TPlaneFlags &planes)
{
    QTableWidget *header = g.HeaderKoeffGrid, *koeff = g.KoeffGrid;
    const int k = int(pairs.size());
    // Column 0 as wide as its caption, whatever the font.
    const int labelWidth = std::max(LabelWidth, QFontMetrics(koeff->font()).horizontalAdvance(U("Плоскость")) + 12);
    header->clear();
    header->setRowCount(1);
    header->setColumnCount(k + 1);
    PutFixed(header, 0, 0, QString());
    header->setColumnWidth(0, labelWidth);
    for (int c = 1; c <= k; ++c) {
        PutFixed(header, 0, c, KoeffPairCaption(pairs[std::size_t(c - 1)]));
        // A caption stands over a modulus and a phase column, so it is 2 * 62 = 124 pixels wide.
        // Both grids also share the width of column 0, which keeps captions and values aligned.
        header->setColumnWidth(c, 2 * ValueWidth);
    }
    int rows = 0;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos)
        rows += planes[std::size_t(pos - 1)] ? 1 : 0;
    koeff->clear();
    koeff->setRowCount(rows + 1);
    // One label column and two columns per pair: three pairs give 2 * 4 - 1 = 7.
    koeff->setColumnCount(2 * (k + 1) - 1);
    PutFixed(koeff, 0, 0, U("Плоскость"));
    koeff->setColumnWidth(0, labelWidth);
    for (int c = 1; c < koeff->columnCount(); ++c) {
        PutFixed(koeff, 0, c, c % 2 ? U("Модуль") : U("Фаза"));
        koeff->setColumnWidth(c, ValueWidth);
    }
    // Rows are numbered by the set flags, not by flag position: with positions 1 and 4 set, rows 1
    // and 2 are labelled P01 and M02.
    int row = 1;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos)
        if (planes[std::size_t(pos - 1)])
            PutFixed(koeff, row++, 0, KoeffPlaneLabel(pos));
    // Every value cell gets an item here, because FillKoeffGrid writes through item() without
    // testing for null.
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c < koeff->columnCount(); ++c)
            koeff->setItem(r, c, new QTableWidgetItem(QString()));
    FitToCells(header);
    FitToCells(koeff);
}

TGetKoeffDlg::TGetKoeffDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("GetKoeffDlg"));
    setWindowTitle(U("Ручной ввод коэфициентов влияния"));
    Grids = MakeKoeffGrids(this, true);
    HeaderKoeffGrid = Grids.HeaderKoeffGrid;
    KoeffGrid = Grids.KoeffGrid;
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(U("Отмена"), this);
    HelpBtn = new QPushButton(U("&Помощь"), this);
    BtnLoadRaschet = new QPushButton(U("Загрузить"), this);
    BtnLoadRaschet->setToolTip(U("Коэффициенты сохраненного расчета"));
    BtnLoadEndRaschet = new QPushButton(U("По умолчанию"), this);
    BtnLoadEndRaschet->setToolTip(U("Коэффициенты последнего подходящего расчета"));
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn, BtnLoadRaschet, BtnLoadEndRaschet})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *l = new QHBoxLayout(this);
    l->addWidget(Grids.Area, 1);
    l->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(117); });
    connect(BtnLoadRaschet, &QPushButton::clicked, this, &TGetKoeffDlg::LoadKoeffFromRaschet);
    connect(BtnLoadEndRaschet, &QPushButton::clicked, this, &TGetKoeffDlg::LoadEndRaschet);

    if (!model_.Raschet.HasBlocks())
        model_.Raschet.AllocBlocks();
    // Every harmonic is kept, although the grid shows the first one, because CopyKoeff replaces
    // the others too.
    kept_ = std::make_unique<decltype(TBalansBlocks::Koeff)>(model_.Raschet.Blocks->Koeff);
    pairs_ = KoeffPairs(model_.Header, model_.Header.DirFlags);
    BuildKoeffGridHeaders(Grids, pairs_, model_.Header.PlaneFlags);
    // As wide as all pair columns where the screen has room for them (the buttons beside), at
    // least the first five; the grids scroll only when the screen is narrower than they are.
    int all = HeaderKoeffGrid->columnWidth(0) + 4, five = all;
    for (int c = 1; c < HeaderKoeffGrid->columnCount(); ++c) {
        all += HeaderKoeffGrid->columnWidth(c);
        if (c < 6)
            five += HeaderKoeffGrid->columnWidth(c);
    }
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // 220 pixels are left for what stands beside the grids. With ten pairs and a label column of
    // 64, all is 1308 and five is 688: an available width of 1280 shows 1060 and scrolls, while
    // one of 800 leaves 580 and so is raised to 688.
    const int room = screen ? screen->availableGeometry().width() - 220 : five;
    const int shown = std::max(five, std::min(all, room));
    const bool scrolls = shown < all;
    auto *area = static_cast<QScrollArea *>(Grids.Area);
    // The scroll bar takes its height from the area, so room is added for it when it will appear;
    // otherwise it would cover the last plane row.
    const int high = KoeffGrid->height() + HeaderKoeffGrid->height() + (scrolls ? area->horizontalScrollBar()->sizeHint().height() : 0) + 4;
    area->setMinimumSize(shown + 4, high);
    area->setMaximumHeight(high);
    FillKoeffGrid();
    resize(sizeHint());
}

// Grid row i is passed on as plane i, and the third argument, 1, selects the first harmonic. Pair
// j occupies columns 2j + 1 and 2j + 2. StoreKoeff reads these texts back, so after OK the model
// holds the values as displayed, cut to six characters.
void TGetKoeffDlg::FillKoeffGrid()
{
    TBalansRaschet &r = model_.Raschet;
    const int planes = KoeffGrid->rowCount() - 1;
    for (int i = 1; i <= planes; ++i)
        for (std::size_t j = 0; j < pairs_.size(); ++j) {
            const TPolarVector &v = r.Koeff(i, pairs_[j].Point, 1, pairs_[j].Dir);
            KoeffGrid->item(i, int(2 * j + 1))->setText(KoeffText(v.Amp.ToDouble()));
            KoeffGrid->item(i, int(2 * j + 2))->setText(KoeffText(v.Faza.ToDouble()));
        }
}

// Works in two passes so that a wrong cell leaves the calculation untouched: the first parses
// everything into values, the second writes to the model.
bool TGetKoeffDlg::StoreKoeff()
{
    const int planes = KoeffGrid->rowCount() - 1;
    std::vector<TPolarVector> values;
    for (int i = 1; i <= planes; ++i)
        for (std::size_t j = 0; j < pairs_.size(); ++j) {
            double v[2] = {0, 0};
            for (int part = 0; part < 2; ++part) {
                const int column = int(2 * j + 1) + part;
                const QTableWidgetItem *item = KoeffGrid->item(i, column);
                // ParseDouble reports success with 0. A cell without an item is parsed as an empty
                // text.
                if (ParseDouble(item ? item->text() : QString(), v[part]) != 0) {
                    KoeffGrid->setCurrentCell(i, column);
                    ShowMsgDlg(U("Некорректное заначение коэффициента влияния\n\tПлоскость ") + KoeffGrid->item(i, 0)->text() + QStringLiteral(" - ") +
                                   HeaderKoeffGrid->item(0, int(j) + 1)->text(),
                               mtError, mbOK);
                    return false;
                }
            }
            values.push_back(TPolarVector{TReal48(v[0]), TReal48(v[1])});
        }
    TBalansRaschet &r = model_.Raschet;
    // n relies on this loop visiting planes and pairs in the same order as the parsing loop;
    // change both together.
    std::size_t n = 0;
    for (int i = 1; i <= planes; ++i)
        for (const TKoeffPair &pair : pairs_)
            r.Koeff(i, pair.Point, 1, pair.Dir) = values[n++];
    return true;
}

// OK, Cancel and closing the window all end here. Returning without QDialog::done keeps the dialog
// open, so the user can correct the cell that StoreKoeff made current.
void TGetKoeffDlg::done(int result)
{
    if (result == QDialog::Accepted && !StoreKoeff())
        return;
    if (result != QDialog::Accepted && kept_ && model_.Raschet.HasBlocks())
        model_.Raschet.Blocks->Koeff = *kept_;
    QDialog::done(result);
}

// Equal flags mean that planes and points have the same order in both calculations, which lets
// CopyKoeff copy index by index.
bool TGetKoeffDlg::Matches(const TBalansRaschet &r) const
{
    return r.PlaneFlags == model_.Raschet.PlaneFlags && r.DirFlags == model_.Raschet.DirFlags;
}

// Callers check Matches first. The counts are clamped because they index fixed arrays, and a
// record without blocks changes nothing. kept_ is not updated, so Cancel still undoes a load.
void TGetKoeffDlg::CopyKoeff(const TBalansRaschet &r)
{
    TBalansRaschet &to = model_.Raschet;
    if (!r.HasBlocks())
        return;
    const int planes = std::clamp<int>(to.PlaneCount, 0, MaxPlanes);
    const int points = std::clamp<int>(to.PointCount, 0, MaxPoints);
    for (int p = 0; p < planes; ++p)
        for (int pt = 0; pt < points; ++pt)
            to.Blocks->Koeff[std::size_t(p)][std::size_t(pt)] = r.Blocks->Koeff[std::size_t(p)][std::size_t(pt)];
    FillKoeffGrid();
}

void TGetKoeffDlg::LoadKoeffFromRaschet()
{
    TDBLevel *picked = nullptr;
    // The mask has the single bit of the calculation level's kind. Leaving the selection without a
    // choice ends the load silently.
    if (!SelectArchiveLevel(this, model_.Machine, 8, picked, std::uint16_t(1u << TRaschetDBLevel::LevelKind)) || !picked)
        return;
    auto *level = dynamic_cast<TRaschetDBLevel *>(picked);
    if (!level) {
        ProgramLog().warn("balancing coefficients: the picked level is no calculation");
        return;
    }
    const QString path = level->DiskPath();
    // A record of the dialog's own: the model's calculation and rotors stay as they are.
    TBalansRaschet r;
    if (model_.ReadRaschet(path, r) != rrOk) {
        ProgramLog().warn("balancing coefficients: {} not read: {}", path.toStdString(), model_.LastError.toStdString());
        r.FreeBlocks();
        ShowMsgDlg(U("Не могу считать файл ") + path + U(" !"), mtError, mbOK);
        return;
    }
    // A calculation for other planes or directions is refused before anything is copied, so the
    // grid keeps its values.
    if (!Matches(r)) {
        ShowMsgDlg(U("Расчет от ") + DateToStrShort(r.DateTime) + U(" в ") + TimeToStrLong(r.DateTime) + QStringLiteral("\n") +
                       U("не подходит к текущему протоколу балансировки"),
                   mtInformation, mbOK);
        return;
    }
    CopyKoeff(r);
}

void TGetKoeffDlg::LoadEndRaschet()
{
    const QString dir = model_.MachineDir.endsWith(QLatin1Char('/')) ? model_.MachineDir.chopped(1) : model_.MachineDir;
    QStringList files = dir.isEmpty() ? QStringList() : ListNoCase(dir, {QStringLiteral("raschet.*")}, true, false);
    // Sorting by name without regard to case makes the choice among equal dates independent of the
    // order in which the folder is listed.
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) { return QFileInfo(a).fileName().toUpper() < QFileInfo(b).fileName().toUpper(); });
    TBalansRaschet best;
    bool found = false;
    for (const QString &f : files) {
        TBalansRaschet r;
        // One unreadable file is logged and passed over, so it does not stop the search among the
        // rest.
        if (model_.ReadRaschet(f, r) != rrOk) {
            ProgramLog().warn("balancing coefficients: {} skipped: {}", f.toStdString(), model_.LastError.toStdString());
            continue;
        }
        // The strict comparison keeps the earlier file on equal dates: if raschet.001 and
        // raschet.002 carry the same date, the first stays.
        if (!Matches(r) || (found && !(r.DateTime > best.DateTime)))
            continue;
        best = std::move(r);
        found = true;
    }
    if (!found) {
        ShowMsgDlg(U("Нет файлов с расчетными данными"), mtInformation, mbOK | mbHelp, 113);
        return;
    }
    CopyKoeff(best);
}
