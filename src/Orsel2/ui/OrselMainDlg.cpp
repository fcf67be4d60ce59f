/*
 * Leads the user from a balancing protocol through its runs to the correction masses.
 * ChooseProtokol opens a protocol and BuildPages starts an empty run list; MoveToRun and ReturnRun
 * pass measurements between the two lists, and Calculate reads the run list back, has the runs
 * loaded and shows the second page through FillResults. The working calculation lives in the
 * model, while a saved one opened for viewing is a separate copy in viewed_, shown by the same
 * FillResults. RunOfRow ties rows of the run list to run numbers, and the second column of that
 * list decides whether a run has a measurement.
 */
#include "Orsel2/ui/OrselMainDlg.h"

#include "Orsel2/BalansCalc.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/Iso1940.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/BalansGraphDlg.h"
#include "Orsel2/ui/BalansHarmDlg.h"
#include "Orsel2/ui/BalansWeights.h"
#include "Orsel2/ui/InputGarmDlg.h"
#include "Orsel2/ui/BalansReportDlg.h"
#include "Orsel2/ui/ListPtlDlg.h"
#include "Orsel2/ui/SchemePicture.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "signal/NumberText.h"
#include "widgets/Help.h"
#include "widgets/HelpComp.h"
#include "widgets/WidgetSeam.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QFileInfo>
#include <cmath>

using namespace balans;

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }
QString TwoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Positions count from 1 and alternate between the two planes of a point: 5 gives "P03", 6 gives
// "M03". Callers holding a zero-based flag index must add 1.
QString PlaneLabel(int position) { return (position % 2 ? QStringLiteral("P") : QStringLiteral("M")) + TwoDigits((position + 1) / 2); }

// Starts without rows, which Put adds as needed. Cells cannot be edited, so what a grid shows
// comes from the code.
QTableWidget *Grid(QWidget *parent, const char *name, int columns, const QStringList &headers)
{
    auto *g = new QTableWidget(0, columns, parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setHorizontalHeaderLabels(headers);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(20);
    return g;
}

// Writes a cell and enlarges the grid when the cell lies outside it, so callers can fill row after
// row from zero. setItem takes over the new item and deletes the one it replaces; pointers to old
// items must not be kept.
void Put(QTableWidget *g, int row, int column, const QString &text)
{
    if (row >= g->rowCount())
        g->setRowCount(row + 1);
    if (column >= g->columnCount())
        g->setColumnCount(column + 1);
    g->setItem(row, column, new QTableWidgetItem(text));
}

// A cell that was not filled reads as an empty text. For the run list this is the same as a run
// without a measurement.
QString Text(const QTableWidget *g, int row, int column)
{
    const QTableWidgetItem *item = g->item(row, column);
    return item ? item->text() : QString();
}

// Masses, amplitudes: 2 decimals, no blanks, "0.0" for a value that shows as zero.
QString Amount(double v)
{
    // The test is made on the rounded text and not on the value: 0.004 becomes "0.00" and is shown
    // as "0.0", while 0.006 stays "0.01".
    const QString t = DelBlanks(RealToStrWD(TReal48(v), 8, 2));
    return t.toDouble() == 0 ? QStringLiteral("0.0") : t;
}
// Rounds to whole degrees, halves away from zero: 44.5 gives "45".
QString Degrees(double v) { return QString::number(std::lround(v)); }
QString Efficiency(double v) { return DelBlanks(DoubleToStrFit(6, v)) + QLatin1Char('%'); }

// A grid as high as its rows (one pixel more each, three for the frame) and, when asked, as wide
// as its columns, so that only the rows and columns in use show.
void FitGrid(QTableWidget *g, int rows, bool width = false)
{
    // The vertical bar is off, so the height has to cover the rows: with a hidden header, two rows
    // of 20 and no horizontal bar it is 3 + 21 + 21 = 45. Call it after the rows are filled and
    // sized, as it measures them as they are.
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    int h = 3 + (g->horizontalHeader()->isHidden() ? 0 : g->horizontalHeader()->sizeHint().height());
    // The caller's count may exceed the rows present, so the smaller one is used.
    for (int r = 0; r < std::min(rows, g->rowCount()); ++r)
        h += g->rowHeight(r) + 1;
    // Room for the horizontal scroll bar of a grid that may be wider than its box.
    if (g->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        h += g->horizontalScrollBar()->sizeHint().height();
    g->setFixedHeight(h);
    // Sets an upper limit and no fixed width, so the layout can still make the grid narrower.
    // Columns of 60 and 70 give 134.
    if (width) {
        int w = 4;
        for (int c = 0; c < g->columnCount(); ++c)
            w += g->isColumnHidden(c) ? 0 : g->columnWidth(c);
        g->setMaximumWidth(w);
    }
}

// The protocol flags a saved calculation is shown with: its protocol when the file is still there
// and the calculation fits it (same scheme and counts, its planes and directions among the
// protocol's), else the planes and points stored in the calculation. The protocol's rotor data
// are read aside: the model keeps its own.
TBalansProtokolHeader HeaderOfRaschet(const TBalansData &m, const TBalansRaschet &r)
{
    // Without a file name or an open machine directory there is nothing to read, and the stored
    // flags are used.
    const QString file = r.ProtokolFile.Text();
    if (!file.isEmpty() && !m.MachineDir.isEmpty()) {
        TBalansProtokolHeader h;
        TRotorBlock rotors{};
        const QString path = m.MachinePath(file);
        // The order of the tests matters: ReadProtokolFile fills h, and just after that can its
        // scheme and counts be compared.
        if (QFileInfo::exists(path) && ReadProtokolFile(path, h, rotors) && h.Scheme == r.Scheme && h.PointCount == r.PointCount
            && h.PlaneCount == r.PlaneCount) {
            // Looks for a subset and not for equality: each plane or direction the calculation
            // uses has to exist in the protocol, while the protocol may have more. A calculation
            // made with some of the protocol's planes therefore still fits.
            bool fits = true;
            for (int f = 0; f < PlaneFlagCount; ++f)
                fits = fits && (!r.PlaneFlags[std::size_t(f)] || h.PlaneFlags[std::size_t(f)]);
            for (int p = 0; p < MaxPoints; ++p)
                for (int d = 0; d < Directions; ++d)
                    fits = fits && (!r.DirFlags[std::size_t(p)][std::size_t(d)] || (h.PointUsed[std::size_t(p)] && h.DirFlags[std::size_t(p)][std::size_t(d)]));
            if (fits)
                return h;
        }
    }
    // Built from the calculation alone. The note and the date are not taken from it and stay as a
    // new header has them.
    TBalansProtokolHeader h;
    h.Name.SetText(r.ProtokolName.Text());
    h.Scheme = r.Scheme;
    h.PointCount = r.PointCount;
    h.PlaneCount = r.PlaneCount;
    h.PlaneFlags = r.PlaneFlags;
    h.DirFlags = r.DirFlags;
    for (int p = 0; p < MaxPoints; ++p) {
        const auto &d = r.DirFlags[std::size_t(p)];
        // The calculation keeps no used mark for points here, so a point counts as used when at
        // least one of its directions is set.
        h.PointUsed[std::size_t(p)] = d[0] || d[1] || d[2];
    }
    return h;
}

}  // namespace

// The build order matters: the popup menu is attached to PuskList, so BuildRunsPage has to run
// before BuildParametersMenu, and the page switch below needs the BtnSetMass made by BuildToolRow.
TOrselMainDlg::TOrselMainDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("OrselMainDlg"));
    setWindowTitle(QStringLiteral("ORSEL 2.02"));
    resize(1000, 728);
    setMinimumSize(1000, 690);

    QMenuBar *menuBar = BuildMenuBar();
    QHBoxLayout *tools = BuildToolRow();
    BuildProtokolPanel();
    QWidget *page1 = BuildRunsPage();
    BuildParametersMenu();
    QWidget *page2 = BuildResultsPage();

    Pages = new QStackedWidget(this);
    Pages->addWidget(page1);
    Pages->addWidget(page2);
    // The splitting command reads MassGrid, which belongs to the second page, so its button
    // follows the page shown.
    connect(Pages, &QStackedWidget::currentChanged, this, [this](int page) { BtnSetMass->setEnabled(page == 1); });
    auto *main = new QVBoxLayout(this);
    main->setMenuBar(menuBar);
    main->addLayout(tools);
    main->addWidget(ProtokolPanel);
    main->addWidget(Pages, 1);

    RefreshProtokol();
    Pages->setCurrentIndex(0);
    // With a protocol already open the pages are filled from the measurements the model holds;
    // ChooseProtokol has them listed anew before it does the same.
    if (!model_.ProtokolFile.isEmpty())
        BuildPages();
}

// The menu: the options with their keys and the help items.
QMenuBar *TOrselMainDlg::BuildMenuBar()
{
    auto *menuBar = new QMenuBar(this);
    QMenu *options = menuBar->addMenu(U("Опции"));
    QAction *newAction = options->addAction(U("Создать протокол балансировки"));
    newAction->setShortcut(Qt::Key_F3);
    options->addSeparator();
    QAction *listAction = options->addAction(U("Список протоколов балансировки"));
    listAction->setShortcut(Qt::Key_F2);
    QAction *reportAction = options->addAction(U("Список проведенных расчетов"));
    reportAction->setShortcut(Qt::Key_F6);
    options->addSeparator();
    QAction *quit = options->addAction(U("Выход"));
    QMenu *help = menuBar->addMenu(U("&Помощь"));
    QAction *contents = help->addAction(U("Содержание"));
    QAction *search = help->addAction(U("&Search for Help On..."));
    QAction *helpOnHelp = help->addAction(U("&Как использовать помощь"));
    help->addSeparator();
    // No about box of its own: the item is there, not offered.
    help->addAction(U("&О программе..."))->setEnabled(false);
    connect(search, &QAction::triggered, this, [] { ShowHelpSearch(); });
    connect(helpOnHelp, &QAction::triggered, this, [] { ShowHelpOnHelp(); });
    // The menu and the tool row share ChooseProtokol and differ in its argument: true makes a new
    // protocol, false picks one from the list.
    connect(newAction, &QAction::triggered, this, [this] { ChooseProtokol(true); });
    connect(listAction, &QAction::triggered, this, [this] { ChooseProtokol(false); });
    connect(reportAction, &QAction::triggered, this, &TOrselMainDlg::OpenRaschetFromList);
    connect(quit, &QAction::triggered, this, &QDialog::reject);
    connect(contents, &QAction::triggered, this, [] { ShowHelpContext(53); });
    return menuBar;
}

// The tool row above the protocol panel.
QHBoxLayout *TOrselMainDlg::BuildToolRow()
{
    BtnProtokol = new QPushButton(U("Список протоколов"), this);
    BtnProtokol->setToolTip(U("Список протоколов балансировки"));
    BtnNewProtokol = new QPushButton(U("Новый протокол"), this);
    BtnNewProtokol->setToolTip(U("Создать протокол балансировки"));
    BtnReport = new QPushButton(U("Список расчетов"), this);
    BtnReport->setToolTip(U("Список проведенных расчетов"));
    connect(BtnReport, &QPushButton::clicked, this, &TOrselMainDlg::OpenRaschetFromList);
    auto *quitBtn = new QPushButton(U("Выход"), this);
    quitBtn->setToolTip(U("Завершение работы с программой"));
    auto *helpBtn = new QPushButton(U("Помощь"), this);
    connect(BtnProtokol, &QPushButton::clicked, this, [this] { ChooseProtokol(false); });
    connect(BtnNewProtokol, &QPushButton::clicked, this, [this] { ChooseProtokol(true); });
    connect(quitBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(helpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(53); });
    auto *searchBtn = new QPushButton(U("Поиск"), this);
    searchBtn->setObjectName(QStringLiteral("SpeedButtonSearch"));
    searchBtn->setToolTip(U("Поиск справки о ..."));
    connect(searchBtn, &QPushButton::clicked, this, [] { ShowHelpSearch(); });
    // The splitting of a calculated mass: enabled while the results page shows.
    BtnSetMass = new QPushButton(U("Разложить"), this);
    BtnSetMass->setObjectName(QStringLiteral("BtnSetMass"));
    BtnSetMass->setToolTip(U("Разложить груза"));
    BtnSetMass->setEnabled(false);
    connect(BtnSetMass, &QPushButton::clicked, this, [this] {
        // currentRow is -1 without a selection, and the first row is taken then. If the grid has
        // no rows, Text gives three empty strings.
        const int row = std::max(0, MassGrid->currentRow());
        ShowSetGruz(this, Text(MassGrid, row, 0), Text(MassGrid, row, 1), Text(MassGrid, row, 2));
    });
    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {helpBtn, quitBtn, BtnProtokol, BtnNewProtokol, BtnReport, searchBtn, BtnSetMass})
        tools->addWidget(b);
    tools->addStretch();
    return tools;
}

// The protocol panel: the protocol's name, note, date and time, and its scheme.
void TOrselMainDlg::BuildProtokolPanel()
{
    ProtokolPanel = new QGroupBox(U(" Протокол "), this);
    EditNaim = new QLineEdit(ProtokolPanel);
    EditPrim = new QLineEdit(ProtokolPanel);
    EditDate = new QLineEdit(ProtokolPanel);
    EditTime = new QLineEdit(ProtokolPanel);
    // The fields just display what ShowHeader puts there.
    for (QLineEdit *e : {EditNaim, EditPrim, EditDate, EditTime})
        e->setReadOnly(true);
    auto *schemeBox = new QGroupBox(U(" Схема протокола "), ProtokolPanel);
    SchemeImage = new QLabel(schemeBox);
    SchemeImage->setAlignment(Qt::AlignCenter);
    SchemeImage->setMinimumSize(509, 85);
    (new QVBoxLayout(schemeBox))->addWidget(SchemeImage);
    auto *pg = new QGridLayout(ProtokolPanel);
    // The labels are created without a parent; the layout of ProtokolPanel hands them to the
    // panel, which then owns them.
    pg->addWidget(new QLabel(U("Наименование :")), 0, 0);
    pg->addWidget(EditNaim, 0, 1);
    pg->addWidget(new QLabel(U("Примечание :")), 1, 0);
    pg->addWidget(EditPrim, 1, 1);
    pg->addWidget(new QLabel(U("Дата создания :")), 2, 0);
    pg->addWidget(EditDate, 2, 1);
    pg->addWidget(new QLabel(U("Время создания :")), 3, 0);
    pg->addWidget(EditTime, 3, 1);
    pg->addWidget(schemeBox, 0, 2, 4, 1);
}

// Page 1: the measurements, the runs they are given to, the strategy and kind, the run commands.
QWidget *TOrselMainDlg::BuildRunsPage()
{
    auto *page1 = new QWidget(this);
    auto *zamerBox = new QGroupBox(U(" Список замеров "), page1);
    ZamerList = new QListWidget(zamerBox);
    ZamerList->setObjectName(QStringLiteral("ZamerList"));
    // The list sorts by name, so an added item can land anywhere and row numbers kept from before
    // an insertion may no longer hold.
    ZamerList->setSortingEnabled(true);
    (new QVBoxLayout(zamerBox))->addWidget(ZamerList);
    ZamerToPusk = new QPushButton(QStringLiteral(">"), page1);
    PuskToZamer = new QPushButton(QStringLiteral("<"), page1);
    AllPuskToZamer = new QPushButton(QStringLiteral("<<"), page1);
    auto *transfer = new QVBoxLayout;
    transfer->addStretch();
    for (QPushButton *b : {ZamerToPusk, PuskToZamer, AllPuskToZamer})
        transfer->addWidget(b);
    transfer->addStretch();
    auto *puskBox = new QGroupBox(U(" Список пусков "), page1);
    PuskList = Grid(puskBox, "PuskList", 3, {QString(), QString(), QString()});
    PuskList->horizontalHeader()->hide();
    PuskList->setColumnWidth(0, 99);
    PuskList->setColumnWidth(1, 167);
    PuskList->setColumnWidth(2, 179);
    // The run names and the measurement names whole, the weights in what the window has beside them.
    PuskList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    PuskList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    PuskList->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    PuskList->horizontalHeader()->setMinimumSectionSize(99);
    // Weights of several planes that do not fit their cell go on to a second line, not cut.
    PuskList->setWordWrap(true);
    PuskList->verticalHeader()->setMinimumSectionSize(20);
    PuskList->setTextElideMode(Qt::ElideNone);
    // A new width of a column changes where the weights wrap, so the row heights are worked out
    // again. The timer of zero length delays this until the event loop runs, and PuskList as its
    // context cancels it if the list is gone by then.
    connect(PuskList->horizontalHeader(), &QHeaderView::sectionResized, PuskList, [this] {
        // Once the columns have their new widths.
        QTimer::singleShot(0, PuskList, [this] { PuskList->resizeRowsToContents(); });
    });
    PuskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PuskList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *strategyBox = new QGroupBox(U(" Стратегия расчета "), puskBox);
    Strategy = new QButtonGroup(this);
    // The choices one above the other: both groups fit beside each other at the least width.
    auto *sl = new QVBoxLayout(strategyBox);
    // The button ids are the values written to Raschet.Strategy, 0 for balancing and 1 for
    // damping. The Kind group below does the same with 0 for the full calculation and 1 for the
    // one by coefficients.
    for (int i = 0; i < 2; ++i) {
        auto *rb = new QRadioButton(i == 0 ? U("Балансировка") : U("Успокоение"), strategyBox);
        Strategy->addButton(rb, i);
        sl->addWidget(rb);
    }
    auto *kindBox = new QGroupBox(U("Вид расчета"), puskBox);
    Kind = new QButtonGroup(this);
    auto *kl = new QVBoxLayout(kindBox);
    for (int i = 0; i < 2; ++i) {
        auto *rb = new QRadioButton(i == 0 ? U("Полный расчет") : U("По коэффициентам"), kindBox);
        Kind->addButton(rb, i);
        kl->addWidget(rb);
    }
    strategyBox->setObjectName(QStringLiteral("StrategyBox"));
    auto *selectors = new QHBoxLayout;
    selectors->addWidget(strategyBox);
    selectors->addWidget(kindBox);
    auto *pl = new QVBoxLayout(puskBox);
    pl->addLayout(selectors);
    pl->addWidget(PuskList);
    RaschetBtn = new QPushButton(U("Расчет"), page1);
    RaschetBtn->setToolTip(U("Произвести расчет грузов"));
    RaschetBtn->setDefault(true);
    auto *page1Help = new QPushButton(U("Помощь"), page1);
    auto *right1 = new QVBoxLayout;
    right1->addWidget(RaschetBtn);
    AddAdjustButtons(page1, right1, false);
    AddKoeffButton(page1, right1);
    right1->addWidget(page1Help);
    BtnBalans = new QPushButton(U("Небаланс"), page1);
    BtnBalans->setObjectName(QStringLiteral("BtnBalans"));
    BtnBalans->setToolTip(U("Остаточная неуравновешенность"));
    right1->addWidget(BtnBalans);
    connect(BtnBalans, &QPushButton::clicked, this, [this] {
        // Column 1 holds the name of the measurement. Without a selected row a null measurement is
        // passed on.
        const QTableWidgetItem *item = PuskList->currentRow() >= 0 ? PuskList->item(PuskList->currentRow(), 1) : nullptr;
        // Disabled for the length of the call, so a second click cannot start it again meanwhile.
        BtnBalans->setEnabled(false);
        ShowResidualUnbalance(this, item ? model_.FindZamer(item->text()) : nullptr);
        BtnBalans->setEnabled(true);
    });
    auto *garmBtn = new QPushButton(U("Гармоники"), page1);
    garmBtn->setObjectName(QStringLiteral("BtnGarm"));
    garmBtn->setToolTip(U("Просмотр гармоник конкретного пуска"));
    right1->addWidget(garmBtn);
    // A true result means the run list may look different, so the transfer buttons are set anew.
    connect(garmBtn, &QPushButton::clicked, this, [this] {
        if (ShowRunGarm(*this, model_))
            EnableButtons();
    });
    right1->addStretch();
    auto *p1 = new QHBoxLayout(page1);
    p1->addWidget(zamerBox, 0);
    p1->addLayout(transfer);
    p1->addWidget(puskBox, 1);
    p1->addLayout(right1);
    connect(ZamerToPusk, &QPushButton::clicked, this, &TOrselMainDlg::MoveToRun);
    // currentRow may be -1, which ReturnRun ignores.
    connect(PuskToZamer, &QPushButton::clicked, this, [this] { ReturnRun(PuskList->currentRow()); });
    connect(AllPuskToZamer, &QPushButton::clicked, this, &TOrselMainDlg::ReturnAll);
    connect(ZamerList, &QListWidget::itemDoubleClicked, this, &TOrselMainDlg::MoveToRun);
    connect(RaschetBtn, &QPushButton::clicked, this, &TOrselMainDlg::Calculate);
    connect(page1Help, &QPushButton::clicked, this, [] { ShowHelpContext(102); });
    // idClicked comes from a click, also one made with click(), but not from setChecked.
    // ApplyStrategy can therefore set the buttons without ending up here again.
    connect(Strategy, &QButtonGroup::idClicked, this, [this](int id) {
        if (model_.Raschet.Strategy != id) {
            model_.Raschet.Strategy = std::uint8_t(id);
            ApplyStrategy();
        }
    });
    // Apart from the strategy buttons this may empty rows of the run list, because a calculation
    // by coefficients has no trial runs.
    connect(Kind, &QButtonGroup::idClicked, this, [this](int id) {
        if (model_.Raschet.Kind != id) {
            model_.Raschet.Kind = std::uint8_t(id);
            ApplyStrategy();
            EnableButtons();
        }
    });
    return page1;
}

// The run list's popup menu: strategy, kind, the criterion, closing.
void TOrselMainDlg::BuildParametersMenu()
{
    SetParametersMenu = new QMenu(PuskList);
    BalansItem = SetParametersMenu->addAction(U("Баласировка"));
    DampingItem = SetParametersMenu->addAction(U("Успокоение"));
    SetParametersMenu->addSeparator();
    FullItem = SetParametersMenu->addAction(U("Полный расчет"));
    ByKoeffItem = SetParametersMenu->addAction(U("Рачет по коэффициентам"));
    // A checkable action flips its own tick when chosen, even if it was ticked already. The choose
    // function below puts the ticks right afterwards.
    for (QAction *a : {BalansItem, DampingItem, FullItem, ByKoeffItem})
        a->setCheckable(true);
    SetParametersMenu->addSeparator();
    QMenu *criteria = SetParametersMenu->addMenu(U("Критерий расчета"));
    for (const char *c : {"Абсолютный минимум вибрации во всех точках контроля", "Абсолютный минимум вибрации в одной точке",
                          "Абсолютный минимум вибрации вблизи плоскостей коррекции", "Минимум усредненной вибрации вблизи плоскостей коррекции",
                          "Минимум воздействия вибрации на опоры вблизи плоскостей коррекции", "Минимум усредненной вибрации во всех точках контроля",
                          "Минимум воздействия вибрации на все опоры"}) {
        // Right after the first action is added the menu's size is 1, later it is 2 to 7. The
        // first criterion is thus ticked and selectable, the other six are greyed out.
        QAction *a = criteria->addAction(U(c));
        a->setCheckable(true);
        // Only the first criterion is calculated.
        a->setChecked(criteria->actions().size() == 1);
        a->setEnabled(criteria->actions().size() == 1);
    }
    SetParametersMenu->addSeparator();
    QAction *close = SetParametersMenu->addAction(U("&Закрыть"));
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(close, &QAction::triggered, this, &QDialog::reject);
    // Goes through the radio button, so the menu and the buttons share one handler. A disabled
    // button, such as a strategy while the calculation runs by coefficients, is not clicked.
    auto choose = [this](QButtonGroup *group, int id) {
        if (QAbstractButton *b = group->button(id); b && b->isEnabled() && !b->isChecked())
            b->click();
        // Needed even when nothing was clicked: it sets the ticks of the menu back to what the
        // model holds.
        ApplyStrategy();
    };
    connect(BalansItem, &QAction::triggered, this, [this, choose] { choose(Strategy, 0); });
    connect(DampingItem, &QAction::triggered, this, [this, choose] { choose(Strategy, 1); });
    connect(FullItem, &QAction::triggered, this, [this, choose] { choose(Kind, 0); });
    connect(ByKoeffItem, &QAction::triggered, this, [this, choose] { choose(Kind, 1); });
    // The custom policy makes the list send a signal with the position, which is relative to the
    // viewport and is mapped from there to the screen.
    PuskList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PuskList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { SetParametersMenu->popup(PuskList->viewport()->mapToGlobal(at)); });
}

// Page 2: masses, residual vibrations and efficiencies, the coefficients, the result commands.
QWidget *TOrselMainDlg::BuildResultsPage()
{
    auto *page2 = new QWidget(this);
    auto *tabs = new QTabWidget(page2);
    auto *massTab = new QWidget(tabs);
    auto *massBox = new QGroupBox(U(" Расчетные массы "), massTab);
    MassGrid = Grid(massBox, "MassGrid", 3, {U("Плоскость"), U("Масса"), U("Угол (*)")});
    MassGrid->setMinimumWidth(230);
    for (int c = 0; c < 3; ++c)
        MassGrid->setColumnWidth(c, 70);
    // With the bar off, FitGrid adds no height for it.
    MassGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *ml = new QVBoxLayout(massBox);
    ml->addWidget(MassGrid);
    ml->addStretch();
    auto *vibrBox = new QGroupBox(U(" Расчетные остаточные вибрации (мм/с) "), massTab);
    BuildResidualGrids(vibrBox);
    EditEffect1 = new QLineEdit(massTab);
    EditEffect2 = new QLineEdit(massTab);
    EditEffect1->setReadOnly(true);
    EditEffect2->setReadOnly(true);
    EditEffect1->setMaximumWidth(120);
    EditEffect2->setMaximumWidth(120);
    auto *labelEffect1 = new QLabel(U("Расчетная\nэффективность\nбалансировки"), massTab);
    LabelEffect2 = new QLabel(U("Расчетная\nэффективность\nуспокоения"), massTab);
    auto *eff = new QVBoxLayout;
    eff->addWidget(labelEffect1);
    eff->addWidget(EditEffect1);
    eff->addWidget(LabelEffect2);
    eff->addWidget(EditEffect2);
    eff->addStretch();
    auto *left = new QVBoxLayout;
    left->addWidget(massBox);
    left->addLayout(eff);
    auto *mt = new QHBoxLayout(massTab);
    mt->addLayout(left, 1);
    mt->addWidget(vibrBox, 2);
    tabs->addTab(massTab, U("Расчетные массы"));
    auto *koeffTab = new QWidget(tabs);
    auto *koeffBox = new QGroupBox(U("  Расчетные коэффициенты влияния  "), koeffTab);
    // The grids are made together as a group. The two members set next are shortcuts to grids
    // inside it, not further widgets.
    KoeffGrids = MakeKoeffGrids(koeffBox, false);
    HeaderKoeffGrid = KoeffGrids.HeaderKoeffGrid;
    KoeffGrid = KoeffGrids.KoeffGrid;
    auto *kl2 = new QVBoxLayout(koeffBox);
    kl2->addWidget(KoeffGrids.Area);
    auto *lineBox = new QGroupBox(U("  Нелинейность коэффициентов влияния  "), koeffTab);
    // One column to begin with; FillResults gives the grid as many as HeaderKoeffGrid has. Its
    // horizontal bar stays available, so FitGrid keeps height for one.
    LineGrid = Grid(lineBox, "LineGrid", 1, {QString()});
    LineGrid->horizontalHeader()->hide();
    auto *ll = new QVBoxLayout(lineBox);
    ll->addWidget(LineGrid);
    ll->addStretch();
    auto *extraBox = new QGroupBox(U("  Дополнительные параметры  "), koeffTab);
    SensGrid = Grid(extraBox, "SensGrid", 2, {U("Плоск"), U("Чувств.")});
    DostGrid = Grid(extraBox, "DostGrid", 2, {U("Пуск"), U("Достов.")});
    // Sized to their columns, the two never scroll sideways: no room is kept for a scroll bar.
    for (QTableWidget *g : {SensGrid, DostGrid})
        g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *el = new QHBoxLayout(extraBox);
    el->addWidget(SensGrid);
    el->addWidget(DostGrid);
    el->addStretch();
    el->setAlignment(Qt::AlignTop);
    auto *kt = new QVBoxLayout(koeffTab);
    kt->addWidget(koeffBox, 2);
    kt->addWidget(lineBox, 1);
    kt->addWidget(extraBox, 2);
    tabs->addTab(koeffTab, U("Коэффициенты влияния"));
    BackBtn = new QPushButton(U("&Список пусков"), page2);
    BackBtn->setToolTip(U("Вернутся к списку пусков"));
    SaveBtn = new QPushButton(U("Сохранить"), page2);
    SaveBtn->setToolTip(U("Сохранить результаты расчета"));
    auto *page2Help = new QPushButton(U("&Помощь"), page2);
    auto *right2 = new QVBoxLayout;
    right2->addWidget(page2Help);
    auto *reportBtn = new QPushButton(U("&Отчет"), page2);
    reportBtn->setObjectName(QStringLiteral("BtnOtchet"));
    reportBtn->setToolTip(U("Отчет об итогах балансировки"));
    right2->addWidget(reportBtn);
    // Reports the calculation on the page, be it the model's or a saved one being viewed. Without
    // Inspecktor the button does nothing.
    connect(reportBtn, &QPushButton::clicked, this, [this] {
        if (Inspecktor)
            Inspecktor->ShowRaschetReport(this, ShownRaschet());
    });
    right2->addWidget(BackBtn);
    right2->addWidget(SaveBtn);
    AddAdjustButtons(page2, right2, true);
    right2->addStretch();
    auto *p2 = new QHBoxLayout(page2);
    p2->addWidget(tabs, 1);
    p2->addLayout(right2);
    // Leaving a saved calculation drops the copy, enables what ViewRaschet had disabled and shows
    // the header of the open protocol again. After a calculation of the model's own, going back is
    // just a change of page, and the run list is as it was.
    connect(BackBtn, &QPushButton::clicked, this, [this] {
        if (viewed_) {
            viewed_.reset();
            SaveBtn->setEnabled(true);
            GraphBtn->setEnabled(true);
            RefreshProtokol();
        }
        Pages->setCurrentIndex(0);
    });
    connect(SaveBtn, &QPushButton::clicked, this, &TOrselMainDlg::Save);
    connect(page2Help, &QPushButton::clicked, this, [] { ShowHelpContext(103); });
    return page2;
}

// Adds one of two sets of commands: with results set, the graphic adjustment and the harmonics
// shortcut for the second page, otherwise the masses and the choice of data for the first. It has
// to be called with true once, because GraphBtn is made there and used by BuildPages and
// ViewRaschet.
void TOrselMainDlg::AddAdjustButtons(QWidget *page, QVBoxLayout *column, bool results)
{
    if (results) {
        // The adjustment works on the model's calculation, not on a saved one viewed.
        GraphBtn = new QPushButton(U("&Графика"), page);
        column->addWidget(GraphBtn);
        // The adjustment may change the model's calculation, so the whole page is filled again
        // when it returns.
        connect(GraphBtn, &QPushButton::clicked, this, [this] {
            ShowGraphAnal(this);
            FillResults(model_.Raschet, model_.Header);
        });
        // The shortcut belongs to the results page, so Ctrl+B works while that page is visible.
        auto *harm = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), page);
        connect(harm, &QShortcut::activated, this, [this] { ShowGarmPusk(this); });
        return;
    }
    auto *mass = new QPushButton(U("Грузы"), page);
    mass->setObjectName(QStringLiteral("MassBtn"));
    auto *subset = new QPushButton(U("Коррекция"), page);
    subset->setObjectName(QStringLiteral("ParamStrtBtn"));
    column->addWidget(mass);
    column->addWidget(subset);
    connect(mass, &QPushButton::clicked, this, [this] {
        // Without a selected row the zero run is taken.
        const int row = std::max(0, PuskList->currentRow());
        const int run = RunOfRow(row);
        const QString name = Text(PuskList, row, 1);
        // Masses are tied to the measurement of a run, so a row without one gives a message
        // instead of the editor.
        if (name.isEmpty())
            ShowMsgDlg(RunNotDefinedText(run), mtError, mbOK | mbHelp);
        else if (EditRunMasses(this, run, name)) {
            // The text is read back from the model, and the row is sized again because a longer
            // text may need a second line.
            Put(PuskList, row, 2, WeightsText(run));
            PuskList->resizeRowToContents(row);
        }
    });
    connect(subset, &QPushButton::clicked, this, [this] { ShowParamStrt(this); });
}

void TOrselMainDlg::AddKoeffButton(QWidget *page, QVBoxLayout *column)
{
    KoeffBtn = new QPushButton(U("Коэфф-ты"), page);
    KoeffBtn->setObjectName(QStringLiteral("KoeffBtn"));
    KoeffBtn->setToolTip(U("Коэффициенты влияния"));
    // Off until ApplyStrategy finds a calculation by coefficients.
    KoeffBtn->setEnabled(false);
    column->addWidget(KoeffBtn);
    connect(KoeffBtn, &QPushButton::clicked, this, [this] {
        // Inspecktor is used when there is one; otherwise the dialog is run here on the model
        // directly.
        if (Inspecktor) {
            Inspecktor->EditKoeff(this);
        } else {
            TGetKoeffDlg dlg(model_, this);
            ExecModal(dlg);
        }
    });
}

namespace {

// The least width of a column, enough for values; a longer caption widens it.
constexpr int VibrColumnWidth = 52;

// A panel caption over grid columns.
QLabel *Panel(QWidget *parent, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return l;
}

// Makes one part of a table put together from several grids. Selection and focus are off, because
// a marked cell in one part would not extend to the others.
QTableWidget *VibrGrid(QWidget *parent, const char *name, const QStringList &headers)
{
    QTableWidget *g = Grid(parent, name, int(headers.size()), headers);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Wide enough for the values and for the caption of the column.
    const QFontMetrics fm(g->horizontalHeader()->font());
    // The frame adds its width on both sides, outside the columns.
    int width = 2 * g->frameWidth();
    for (int c = 0; c < g->columnCount(); ++c) {
        // With a caption of 30 pixels 30 + 16 = 46, so 52 is used; a caption of 50 gives 66.
        g->setColumnWidth(c, std::max(VibrColumnWidth, fm.horizontalAdvance(headers[c]) + 16));
        width += g->columnWidth(c);
    }
    // Fixed, since BuildResidualGrids takes the widths of its layout columns from it.
    g->setFixedWidth(width);
    return g;
}

}  // namespace

void TOrselMainDlg::BuildResidualGrids(QGroupBox *box)
{
    // Four grids stand side by side without gaps and look like one table. FillResidual has to give
    // them equal row counts, or the points would not stand beside their values.
    PointGrid = VibrGrid(box, "PointGrid", {U("Точка")});
    VibrVGrid = VibrGrid(box, "VibrVGrid", {U("СКЗ"), U("Ампл"), U("Фаза (*)")});
    VibrPGrid = VibrGrid(box, "VibrPGrid", {U("Ампл"), U("Фаза (*)")});
    VibrOGrid = VibrGrid(box, "VibrOGrid", {U("Ампл"), U("Фаза (*)")});
    // Layout columns: points, the overall value, then the amplitude and phase of each direction;
    // the first-harmonic panel stands over the amplitude and phase columns only.
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(0);
    g->setVerticalSpacing(0);
    g->addWidget(Panel(box, U("Первая гармоника")), 0, 2, 1, 3);
    g->addWidget(Panel(box, U("Вертикальная")), 1, 1, 1, 2);
    g->addWidget(Panel(box, U("Поперечная")), 1, 3);
    g->addWidget(Panel(box, U("Осевая")), 1, 4);
    g->addWidget(PointGrid, 2, 0, Qt::AlignTop);
    g->addWidget(VibrVGrid, 2, 1, 1, 2, Qt::AlignTop);
    g->addWidget(VibrPGrid, 2, 3, Qt::AlignTop);
    g->addWidget(VibrOGrid, 2, 4, Qt::AlignTop);
    g->setColumnMinimumWidth(0, PointGrid->width());
    // Splits VibrVGrid over two layout columns, so that the first-harmonic panel can start behind
    // the overall value. With columns of 52, 52 and 80 and a frame of 1, the grid is 186 wide: the
    // first part gets 52 + 1 = 53, the second the remaining 133.
    g->setColumnMinimumWidth(1, VibrVGrid->columnWidth(0) + VibrVGrid->frameWidth());
    g->setColumnMinimumWidth(2, VibrVGrid->width() - VibrVGrid->columnWidth(0) - VibrVGrid->frameWidth());
    g->setColumnMinimumWidth(3, VibrPGrid->width());
    g->setColumnMinimumWidth(4, VibrOGrid->width());
    auto *outer = new QVBoxLayout(box);
    auto *row = new QHBoxLayout;
    row->addLayout(g);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
}

void TOrselMainDlg::FillResidual(TBalansRaschet &r, const TBalansProtokolHeader &h)
{
    // A row for every point with a direction in the calculation; its values where the direction
    // is in the protocol too, "  --" elsewhere.
    const QString none = QStringLiteral("  --");
    // The order follows the direction number minus 1, so vibr[d - 1] is the grid of direction d.
    QTableWidget *const vibr[3] = {VibrVGrid, VibrPGrid, VibrOGrid};
    for (QTableWidget *g : {PointGrid, VibrVGrid, VibrPGrid, VibrOGrid})
        g->setRowCount(0);
    int row = 0;
    for (int p = 1; p <= MaxPoints; ++p) {
        const auto &cf = r.DirFlags[std::size_t(p - 1)];
        // The calculation decides which points get a row: one without a direction there is left
        // out, even if the protocol uses it.
        if (!(cf[0] || cf[1] || cf[2]))
            continue;
        Put(PointGrid, row, 0, QStringLiteral("T") + TwoDigits(p));
        // The dashes go in first and the values then replace some of them. A cell without a value
        // is thus filled too, and the three grids get the new row together.
        for (QTableWidget *g : vibr)
            for (int c = 0; c < g->columnCount(); ++c)
                Put(g, row, c, none);
        const bool used = h.PointUsed[std::size_t(p - 1)] != 0;
        bool any = false;
        for (int d = 1; d <= 3; ++d) {
            // A value is shown when the point is used, the calculation has the direction and the
            // protocol has it as well.
            if (!used || !cf[std::size_t(d - 1)] || !h.DirFlags[std::size_t(p - 1)][std::size_t(d - 1)])
                continue;
            any = true;
            // The first grid has the overall value in column 0, so its amplitude and phase start
            // at 1; in the other two they start at 0.
            const int c = d == 1 ? 1 : 0;
            Put(vibr[d - 1], row, c, Amount(r.Residual(1, p, d).Amp.ToDouble()));
            Put(vibr[d - 1], row, c + 1, Degrees(r.Residual(1, p, d).Faza.ToDouble()));
        }
        // The overall value of the point is kept as direction 4, after the three real ones. It is
        // shown when at least one direction of the row has values.
        if (any)
            Put(VibrVGrid, row, 0, Amount(r.Residual(1, p, 4).Amp.ToDouble()));
        // Counts rows with nothing but dashes too, which keeps the four grids level.
        ++row;
    }
    for (QTableWidget *g : {PointGrid, VibrVGrid, VibrPGrid, VibrOGrid})
        FitGrid(g, row);
}

// Rows 0 to PlaneCount carry their own number as the run, and two rows follow for the control and
// the final run. With 2 planes, rows 0 to 2 are runs 0 to 2, row 3 is ControlRun and row 4 is
// FinalRun. PlaneCount has to be the one the rows were built with.
int TOrselMainDlg::RunOfRow(int row) const
{
    const int planes = model_.Raschet.PlaneCount;
    if (row == planes + 1)
        return ControlRun;
    if (row == planes + 2)
        return FinalRun;
    return row;
}

void TOrselMainDlg::RefreshProtokol()
{
    // An empty file name means that no protocol is open; the panel and the pages are hidden then.
    const bool open = !model_.ProtokolFile.isEmpty();
    ProtokolPanel->setVisible(open);
    Pages->setVisible(open);
    if (open)
        ShowHeader(model_.Header);
}

void TOrselMainDlg::ShowHeader(const TBalansProtokolHeader &h)
{
    EditNaim->setText(h.Name.Text());
    EditPrim->setText(h.Note.Text());
    // A zero date stands for none and leaves both fields empty.
    EditDate->setText(h.DateTime != 0 ? DateToStrShort(h.DateTime) : QString());
    EditTime->setText(h.DateTime != 0 ? TimeToStrLong(h.DateTime) : QString());
    TSchemeState s;
    s.Scheme = h.Scheme;
    for (int p = 0; p < MaxPoints; ++p) {
        s.PointUsed[std::size_t(p)] = h.PointUsed[std::size_t(p)] != 0;
        for (int d = 0; d < 3; ++d)
            s.Directions[std::size_t(p)][std::size_t(d)] = h.DirFlags[std::size_t(p)][std::size_t(d)] != 0;
    }
    for (int f = 0; f < PlaneFlagCount; ++f)
        s.Planes[std::size_t(f)] = h.PlaneFlags[std::size_t(f)] != 0;
    // The leading colons call the free function; without them the name would mean the label of
    // this class.
    SchemeImage->setPixmap(QPixmap::fromImage(::SchemeImage(s, palette().color(QPalette::Button))));
}

void TOrselMainDlg::BuildPages()
{
    // Starts anew for the open protocol: a saved calculation being viewed is dropped and the run
    // list becomes empty. The header and the list of measurements must be in the model beforehand.
    viewed_.reset();
    SaveBtn->setEnabled(true);
    GraphBtn->setEnabled(true);
    BackBtn->setEnabled(true);
    Pages->setCurrentIndex(0);
    // Has to come before PlaneCount is read, as the number of rows and RunOfRow both depend on it.
    model_.InitRaschet(model_.Raschet);
    ZamerList->clear();
    for (const auto &z : model_.Zamers)
        ZamerList->addItem(z.Name);
    FitZamerList();
    const int planes = model_.Raschet.PlaneCount;
    // Going through zero removes the old rows with their texts, so no measurement of the previous
    // protocol remains.
    PuskList->setRowCount(0);
    // The zero run, one run for each plane, the control and the final run: 2 planes give 5 rows.
    PuskList->setRowCount(planes + 3);
    for (int r = 0; r < planes + 3; ++r) {
        const int run = RunOfRow(r);
        Put(PuskList, r, 0, run == 0 ? U("Нулевой") : run == ControlRun ? U("Контрольный") : run == FinalRun ? U("Заключительный") : U("Пуск №") + TwoDigits(r));
        Put(PuskList, r, 1, QString());
        Put(PuskList, r, 2, QString());
    }
    PuskList->selectRow(0);
    if (ZamerList->count() > 0)
        ZamerList->setCurrentRow(0);
    // After the rows exist, because it may go through them to return measurements.
    ApplyStrategy();
    EnableButtons();
}

void TOrselMainDlg::FitZamerList()
{
    // As wide as the longest measurement name, so that none is cut.
    const QFontMetrics fm(ZamerList->font());
    // A typical name serves as the least width, so the list keeps a usable size without
    // measurements.
    int widest = fm.horizontalAdvance(U("Замер от 00.00.0000 в 00:00:00"));
    for (const auto &z : model_.Zamers)
        widest = std::max(widest, fm.horizontalAdvance(z.Name));
    // Adds the frame on both sides, room for the vertical bar and a small reserve to the text
    // width.
    ZamerList->setFixedWidth(widest + 2 * ZamerList->frameWidth() + ZamerList->verticalScrollBar()->sizeHint().width() + 12);
}

void TOrselMainDlg::ApplyStrategy()
{
    // Brings the model, the radio buttons and the popup menu into agreement after a change of kind
    // or strategy. It may be repeated: with nothing changed it sets the same states again.
    TBalansRaschet &r = model_.Raschet;
    const bool byKoeff = r.Kind == rkByKoeff;
    // The loop runs from the control row down to the first trial run: with 2 planes rows 3, 2 and
    // 1 are returned, while row 0 and row 4 stay.
    if (byKoeff) {
        // Without trial runs only the zero run and the final run keep their measurements.
        for (int row = r.PlaneCount + 1; row >= 1; --row)
            ReturnRun(row);
        PuskList->selectRow(0);
        // A calculation by coefficients goes with balancing, so a damping choice made earlier is
        // overridden, and the strategy choices are locked below.
        r.Strategy = bsBalancing;
    }
    for (QAbstractButton *b : Strategy->buttons())
        b->setEnabled(!byKoeff);
    if (QAbstractButton *b = Kind->button(r.Kind))
        b->setChecked(true);
    // Damping works on ten harmonics, balancing on the first. This must come after the strategy
    // has been settled above.
    r.HarmCount = r.Strategy == bsDamping ? 10 : 1;
    if (QAbstractButton *b = Strategy->button(r.Strategy))
        b->setChecked(true);
    BalansItem->setChecked(r.Strategy != bsDamping);
    DampingItem->setChecked(r.Strategy == bsDamping);
    BalansItem->setEnabled(!byKoeff);
    DampingItem->setEnabled(!byKoeff);
    FullItem->setChecked(!byKoeff);
    ByKoeffItem->setChecked(byKoeff);
    KoeffBtn->setEnabled(byKoeff);
}

void TOrselMainDlg::EnableButtons()
{
    // The residual unbalance of a measurement: a rotor of two planes on a balancing machine.
    BtnBalans->setVisible(model_.Header.Kind == bkBalancingMachine && model_.Header.Scheme == 0);
    ZamerToPusk->setEnabled(ZamerList->count() > 0);
    // One filled row is enough: both return buttons are on as soon as any run has a measurement.
    bool any = false;
    for (int r = 0; r < PuskList->rowCount(); ++r)
        any = any || !Text(PuskList, r, 1).isEmpty();
    PuskToZamer->setEnabled(any);
    AllPuskToZamer->setEnabled(any);
}

QString TOrselMainDlg::WeightsText(int run) const
{
    // Lists the planes of the protocol that carry a mass in this run as label, mass and angle, in
    // the form "P01-mass/angle; ". Without masses the text is empty.
    QString text;
    int k = 0;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos) {
        if (!model_.Header.PlaneFlags[std::size_t(pos - 1)])
            continue;
        // The masses are stored by the plane's number within the protocol, not by its position:
        // with P01 and P02 in use, positions 1 and 3 become 1 and 2. The count therefore goes up
        // before a zero mass is skipped.
        ++k;
        // The cast is needed because Mass is called on a calculation that is const here; the value
        // is just read.
        const TPolarVector &m = const_cast<TBalansData &>(model_).Raschet.Mass(run, k);
        if (m.Amp.ToDouble() == 0)
            continue;
        text += PlaneLabel(pos) + QLatin1Char('-') + RealToStrFit(5, m.Amp) + QLatin1Char('/') + RealToStrFit(5, m.Faza) + QStringLiteral("; ");
    }
    return text;
}

void TOrselMainDlg::MoveToRun()
{
    QListWidgetItem *item = ZamerList->currentItem();
    if (!item) {
        ShowMsgDlg(U("Выберите замер из списка."), mtError, mbOK);
        return;
    }
    const int row = std::max(0, PuskList->currentRow());
    // By coefficients only the zero run in row 0 and the final run in the last row take a
    // measurement; other rows are passed over without a message.
    if (model_.Raschet.Kind == rkByKoeff && row != 0 && row != PuskList->rowCount() - 1)
        return;
    // Remembered before the item is taken out, to choose the next selection from it.
    const int index = ZamerList->row(item);
    // A run that has a measurement keeps it, and the selection just moves on. To replace it, the
    // run has to be returned first.
    if (Text(PuskList, row, 1).isEmpty()) {
        // Copied, as the item is deleted below while the name is still needed.
        const QString name = item->text();
        const int run = RunOfRow(row);
        // When the masses cannot be loaded the measurement stays in its list and the row stays
        // empty.
        if (model_.LoadRunMasses(name, run)) {
            Put(PuskList, row, 1, name);
            delete ZamerList->takeItem(index);
            if (run == ControlRun)
                model_.Raschet.ControlRunFlag = 1;
            if (run == FinalRun)
                model_.Raschet.FinalRunFlag = 1;
            // The calculation keeps at most 30 characters. The cell holds the full name, and it is
            // the cell that later look-ups use.
            model_.Raschet.RunName(run).SetText(name.left(30));
            Put(PuskList, row, 2, WeightsText(run));
            PuskList->resizeRowToContents(row);
        }
    }
    // Moving to the next row lets the user fill the runs one after another with the same button.
    if (row + 1 < PuskList->rowCount())
        PuskList->selectRow(row + 1);
    ZamerList->setFocus();
    // What followed the moved measurement now has its index and becomes current. If the last of
    // five was moved, index 4 is limited to 3.
    if (ZamerList->count() > 0)
        ZamerList->setCurrentRow(std::min(index, ZamerList->count() - 1));
    EnableButtons();
}

void TOrselMainDlg::ReturnRun(int row)
{
    // Lets callers pass -1 or an empty row: ReturnAll and ApplyStrategy go through their rows
    // without checking them.
    if (row < 0 || Text(PuskList, row, 1).isEmpty())
        return;
    const int run = RunOfRow(row);
    // The flags tell FillResults and the calculation whether these optional runs exist, so they
    // must go with the measurement.
    if (run == ControlRun)
        model_.Raschet.ControlRunFlag = 0;
    if (run == FinalRun)
        model_.Raschet.FinalRunFlag = 0;
    model_.Raschet.RunName(run).SetText(QString());
    // Has to come before the cell is cleared, as the name is read from it.
    ZamerList->addItem(Text(PuskList, row, 1));
    Put(PuskList, row, 1, QString());
    Put(PuskList, row, 2, QString());
    PuskList->resizeRowToContents(row);
    ZamerList->setCurrentRow(ZamerList->count() - 1);
    EnableButtons();
}

void TOrselMainDlg::ReturnAll()
{
    // The number of rows stays the same, as ReturnRun just empties cells, so a forward loop
    // reaches each row.
    for (int r = 0; r < PuskList->rowCount(); ++r)
        ReturnRun(r);
    PuskList->selectRow(0);
}

void TOrselMainDlg::Calculate()
{
    // Rebuilds the run data from the list on screen before calculating. Each early return leaves
    // the first page in place, so the user can correct the runs and try again.
    TBalansRaschet &r = model_.Raschet;
    r.ProtokolName.SetText(model_.Header.Name.Text());
    r.ProtokolFile.SetText(model_.ProtokolFile);
    r.DateTime = NowDateTime();
    const int planes = r.PlaneCount;
    // By coefficients the zero run is enough. A full calculation needs it and a trial run for each
    // plane: with 2 planes rows 0, 1 and 2 must be filled. The control and final runs may be
    // missing.
    const int required = r.Kind == rkByKoeff ? 0 : planes;
    for (int row = 0; row <= required; ++row)
        if (Text(PuskList, row, 1).isEmpty()) {
            // Up to the last trial run the row number equals the run number, so it can be passed
            // as it is.
            ShowMsgDlg(RunNotDefinedText(row), mtError, mbOK | mbHelp);
            return;
        }
    r.ControlRunFlag = Text(PuskList, planes + 1, 1).isEmpty() ? 0 : 1;
    r.FinalRunFlag = Text(PuskList, planes + 2, 1).isEmpty() ? 0 : 1;
    // Cleared first, so that a run without a measurement does not keep a name from before.
    for (auto &name : r.RunNames)
        name.SetText(QString());
    // Collects the full names in row order with the empty rows left out; the names stored in the
    // calculation are cut to 30 characters.
    QStringList names;
    for (int row = 0; row < planes + 3; ++row) {
        const QString name = Text(PuskList, row, 1);
        if (name.isEmpty())
            continue;
        names << name;
        r.RunName(RunOfRow(row)).SetText(name.left(30));
    }
    // Anything but zero means the measurements were not loaded, and the results page stays closed.
    if (model_.LoadRuns(names) != 0)
        return;
    // The leading colons pick the free function that does the arithmetic; the plain name would
    // call this method again.
    if (!::Calculate(model_))
        return;
    // The page is opened first, which also enables BtnSetMass through the page signal.
    Pages->setCurrentIndex(1);
    FillResults(model_.Raschet, model_.Header);
}

void TOrselMainDlg::ViewRaschet(const TBalansRaschet &r)
{
    // Keeps a copy of its own, so the caller's object may go away and the model's calculation is
    // left untouched.
    viewed_ = std::make_unique<TBalansRaschet>(r);
    // FillResults reads residuals and coefficients, so the blocks must exist before it runs.
    if (!viewed_->HasBlocks())
        viewed_->AllocBlocks();
    viewedHeader_ = HeaderOfRaschet(model_, *viewed_);
    // Shown directly, because RefreshProtokol hides the panel and the pages while no protocol is
    // open, and a saved calculation can be viewed then as well.
    ProtokolPanel->setVisible(true);
    ShowHeader(viewedHeader_);
    Pages->setVisible(true);
    Pages->setCurrentIndex(1);
    // A saved calculation is on disk already; the run list belongs to the open protocol.
    SaveBtn->setEnabled(false);
    GraphBtn->setEnabled(false);
    // Without an open protocol there is no run list to go back to.
    BackBtn->setEnabled(!model_.ProtokolFile.isEmpty());
    FillResults(*viewed_, viewedHeader_);
}

void TOrselMainDlg::OpenRaschetFromList()
{
    if (!Inspecktor)
        return;
    TBalansRaschet r;
    // Runs after a confirmed choice; otherwise the window keeps what it shows.
    if (Inspecktor->ChooseRaschet(this, r))
        ViewRaschet(r);
}

// The reference is good until viewed_ is dropped or replaced by the next view, so it should be
// used at once and not stored.
const TBalansRaschet &TOrselMainDlg::ShownRaschet() const { return viewed_ ? *viewed_ : model_.Raschet; }

// Fills the whole second page from a calculation and the header it is shown with, which must
// belong together. Each grid is emptied before it is filled, so it can be called repeatedly. The
// two plane counts used here differ: m and krow number the planes of the calculation, k those of
// the protocol.
void TOrselMainDlg::FillResults(TBalansRaschet &r, const TBalansProtokolHeader &h)
{
    // Masses, in the order of the calculation's planes.
    MassGrid->setRowCount(0);
    // Corrections are packed without gaps. If the protocol has P01, M01 and P02 and the
    // calculation uses P01 and P02, the correction of P02 is entry 1.
    int m = 0;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos)
        if (r.PlaneFlags[std::size_t(pos - 1)]) {
            Put(MassGrid, m, 0, PlaneLabel(pos));
            Put(MassGrid, m, 1, Amount(r.Corrections[std::size_t(m)].Amp.ToDouble()));
            Put(MassGrid, m, 2, Degrees(r.Corrections[std::size_t(m)].Faza.ToDouble()));
            ++m;
        }
    FitGrid(MassGrid, m);
    // Residual vibration of the points taking part, first harmonic.
    FillResidual(r, h);
    // A negative efficiency is shown as it is: the correction would make things worse.
    EditEffect1->setText(Efficiency(r.Efficiency1));
    // The second efficiency belongs to damping, and its label and field are hidden otherwise.
    const bool damping = r.Strategy == bsDamping;
    LabelEffect2->setVisible(damping);
    EditEffect2->setVisible(damping);
    EditEffect2->setText(damping ? Efficiency(r.EfficiencyAll) : QStringLiteral("-"));

    // Coefficients of the first harmonic, their non-linearity, sensitivity and reliability.
    const std::vector<TKoeffPair> columns = KoeffPairs(h, r.DirFlags);
    // Must come before the code below: LineGrid copies its columns and captions, and the
    // coefficient cells have to exist when they are written.
    BuildKoeffGridHeaders(KoeffGrids, columns, r.PlaneFlags);
    LineGrid->setRowCount(0);
    LineGrid->setColumnCount(HeaderKoeffGrid->columnCount());
    for (int c = 0; c < HeaderKoeffGrid->columnCount(); ++c)
        Put(LineGrid, 0, c, Text(HeaderKoeffGrid, 0, c));
    SensGrid->setRowCount(0);
    DostGrid->setRowCount(0);
    // In the example with P01, M01 and P02, plane P02 has k = 3 and krow = 1: its coefficients and
    // sensitivity are read under 3 and shown in the second line.
    int k = 0, krow = 0;
    for (int pos = 1; pos <= PlaneFlagCount; ++pos) {
        if (!h.PlaneFlags[std::size_t(pos - 1)])
            continue;
        // Counted before the next test, because a plane the calculation leaves out still takes up
        // a number in the protocol.
        ++k;
        if (!r.PlaneFlags[std::size_t(pos - 1)])
            continue;
        // Column 0 is skipped, and each point and direction then takes two columns, amplitude and
        // angle. Row 0 is skipped as well, hence krow + 1.
        int c = 1;
        for (const TKoeffPair &pair : columns) {
            const TPolarVector &v = r.Koeff(k, pair.Point, 1, pair.Dir);
            KoeffGrid->item(krow + 1, c++)->setText(RealToStrFit(6, v.Amp));
            KoeffGrid->item(krow + 1, c++)->setText(Degrees(v.Faza.ToDouble()));
        }
        Put(SensGrid, krow, 0, PlaneLabel(pos));
        Put(SensGrid, krow, 1, DelBlanks(RealToStrWD(r.Sensitivity[std::size_t(k - 1)], 7, 2)));
        Put(DostGrid, krow, 0, U("№") + TwoDigits(k));
        // Reliability is shown when there was a control run; without one the cell has dashes.
        Put(DostGrid, krow, 1, r.ControlRunFlag ? DelBlanks(RealToStrWD(r.Reliability[std::size_t(k - 1)], 5, 1)) + QLatin1Char('%') : QStringLiteral("   --"));
        ++krow;
    }
    // The first value goes behind the caption column. lc advances with each value shown, so it
    // follows the order of points and directions and not their numbers.
    int lc = 1;
    for (int c = 1, p = 1; p <= MaxPoints; ++p) {
        if (!h.PointUsed[std::size_t(p - 1)])
            continue;
        // Non-linearity is stored by the point's number among the points in use: with T01 and T03
        // used, T03 is number 2 and is read from entry 1. The number advances even if the
        // calculation has no direction of that point.
        const int ordinal = c++;
        for (int d = 1; d <= 3; ++d)
            if (r.DirFlags[std::size_t(p - 1)][std::size_t(d - 1)] && h.DirFlags[std::size_t(p - 1)][std::size_t(d - 1)])
                Put(LineGrid, 1, lc++, r.ControlRunFlag ? RealToStrFit(5, r.NonLinearity[std::size_t(ordinal - 1)][std::size_t(d - 1)]) : QStringLiteral("  --"));
    }
    // Before FitGrid, which adds up the finished widths.
    LineGrid->resizeColumnsToContents();
    FitGrid(LineGrid, 2, true);
    // Columns as wide as their captions and values, the grid as wide as its columns.
    for (QTableWidget *g : {SensGrid, DostGrid}) {
        g->resizeColumnsToContents();
        FitGrid(g, krow, true);
    }
}

void TOrselMainDlg::Save()
{
    // Any answer but yes, also closing the question, leaves the disk as it is.
    if (ShowMsgDlg(U("Желаете сохранить на диске разультаты\nпроведенного балансировочного расчета ?"), mtConfirmation, mbYes | mbNo | mbHelp) != mrYes)
        return;
    model_.WriteRaschet();
}

void TOrselMainDlg::ChooseProtokol(bool makeNew)
{
    // Kept because a dialog can change the name: the one for a new protocol clears it before
    // saving.
    const QString remembered = model_.ProtokolFile;
    bool chosen = false;
    // Both ways work through Inspecktor if there is one. Without it a new protocol cannot be made,
    // while the list is shown by a dialog created here.
    if (makeNew) {
        chosen = Inspecktor && Inspecktor->NewProtokol(this, model_.MachineDir) == QDialog::Accepted;
    } else if (Inspecktor) {
        chosen = Inspecktor->SelectProtokol(this) == 1;
    } else {
        TListPtlDlg list(model_, this);
        chosen = list.Run() == 1;
    }
    if (!chosen) {
        // After a cancelled choice the name is put back and the protocol read again, as the header
        // may have been overwritten meanwhile. If there was no protocol or it cannot be read, the
        // model is cleared and the panel disappears.
        model_.ProtokolFile = remembered;
        if (remembered.isEmpty() || model_.ReadProtokol() != 0)
            model_.ClearProtokol();
    }
    RefreshProtokol();
    // Reached after a cancelled choice too when the former protocol could be read again. The run
    // list then starts empty, and its measurements are all back in the list on the left.
    if (!model_.ProtokolFile.isEmpty()) {
        model_.BuildZamerList();
        BuildPages();
    }
}
