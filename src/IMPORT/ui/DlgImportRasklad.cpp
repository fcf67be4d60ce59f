/*
 * Puts one TImportRasklad, the Layout member, into Qt controls and turns clicks into calls on it.
 * Most handlers follow one path: TakeSelections copies the current rows into Layout, a Layout
 * method does the work, and Refresh rebuilds the controls from the result. Layout is thus the one
 * source of truth, and the controls can be refilled at any time. Selection changes also flow back
 * into Layout, except while refreshing_ is set, when the signals come from Refresh itself. The
 * source readers and the unattended saves work on the same Layout, so the window shows their
 * outcome as well.
 */
#include "IMPORT/ui/DlgImportRasklad.h"

#include "IMPORT/rasklad/ImportSources.h"
#include "analysis/SelectLevel.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"

#include <spdlog/logger.h>
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Starts with no rows, since FillGrid sizes the grid to its cells. Single whole-row selection lets
// currentRow() alone stand for the choice, whichever of the two columns was clicked.
QTableWidget *MakeGrid(QWidget *parent, const QString &name)
{
    auto *grid = new QTableWidget(0, 2, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(0, 110);
    grid->verticalHeader()->setDefaultSectionSize(20);
    return grid;
}

QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    b->setAutoDefault(false);
    return b;
}

// Writes Name into column 0 and Title into column 1, reusing the items that exist and creating the
// others. A current row outside the grid clears the selection: with 3 cells, current 2 selects the
// last row, while 3 or -1 selects none.
void FillGrid(QTableWidget *grid, const std::vector<TRaskladCell> &cells, int current)
{
    grid->setRowCount(int(cells.size()));
    for (int r = 0; r < int(cells.size()); ++r) {
        for (int c = 0; c < 2; ++c) {
            const QString text = c == 0 ? cells[std::size_t(r)].Name : cells[std::size_t(r)].Title;
            if (QTableWidgetItem *item = grid->item(r, c))
                item->setText(text);
            else
                grid->setItem(r, c, new QTableWidgetItem(text));
        }
    }
    if (current >= 0 && current < grid->rowCount())
        grid->setCurrentCell(current, 1);
    else
        grid->setCurrentCell(-1, -1);
}

}  // namespace

TDlgImportRasklad::TDlgImportRasklad(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DlgImportRasklad"));
    setWindowTitle(LoadResText(8401));
    SrcLabel = new QLabel(LoadResText(8402), this);
    DstLabel = new QLabel(LoadResText(8403), this);
    SrcList = new QListWidget(this);
    SrcList->setObjectName(QStringLiteral("SrcList"));
    SrcList->setMinimumWidth(240);
    DstList = MakeGrid(this, QStringLiteral("DstList"));
    StList = MakeGrid(this, QStringLiteral("StList"));
    IncludeBtn = MakeButton(this, QStringLiteral("IncludeBtn"), QStringLiteral(">"));
    IncAllBtn = MakeButton(this, QStringLiteral("IncAllBtn"), QStringLiteral(">>"));
    ExcludeBtn = MakeButton(this, QStringLiteral("ExcludeBtn"), QStringLiteral("<"));
    ExAllBtn = MakeButton(this, QStringLiteral("ExAllBtn"), QStringLiteral("<<"));
    ExcludeStBtn = MakeButton(this, QStringLiteral("ExcludeStBtn"), QStringLiteral("<"));
    CheckBoxStamper = new QCheckBox(QStringLiteral("Отметчик"), this);
    CheckBoxStamper->setObjectName(QStringLiteral("CheckBoxStamper"));
    BitBtnSelAgr = MakeButton(this, QStringLiteral("BitBtnSelAgr"), LoadResText(9662));
    OKBtn = MakeButton(this, QStringLiteral("OKBtn"), LoadResText(8404));
    CancelBtn = MakeButton(this, QStringLiteral("CancelBtn"), LoadResText(8405));
    for (QPushButton *b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn, ExcludeStBtn})
        b->setFixedWidth(40);

    auto *left = new QVBoxLayout;
    left->addWidget(SrcLabel);
    left->addWidget(SrcList, 1);
    auto *middle = new QVBoxLayout;
    middle->addStretch(1);
    for (QPushButton *b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn})
        middle->addWidget(b);
    middle->addStretch(1);
    middle->addWidget(ExcludeStBtn);
    auto *right = new QVBoxLayout;
    right->addWidget(DstLabel);
    right->addWidget(DstList, 3);
    right->addWidget(CheckBoxStamper);
    right->addWidget(StList, 2);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(middle);
    columns->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnSelAgr);
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto *all = new QVBoxLayout(this);
    all->addLayout(columns, 1);
    all->addLayout(buttons);
    resize(620, 440);

    connect(IncludeBtn, &QPushButton::clicked, this, &TDlgImportRasklad::IncludeBtnClick);
    connect(IncAllBtn, &QPushButton::clicked, this, &TDlgImportRasklad::IncAllBtnClick);
    connect(ExcludeBtn, &QPushButton::clicked, this, &TDlgImportRasklad::ExcludeBtnClick);
    connect(ExAllBtn, &QPushButton::clicked, this, &TDlgImportRasklad::ExcAllBtnClick);
    connect(ExcludeStBtn, &QPushButton::clicked, this, &TDlgImportRasklad::ExcludeStBtnClick);
    connect(BitBtnSelAgr, &QPushButton::clicked, this, &TDlgImportRasklad::BitBtnSelAgrClick);
    connect(CheckBoxStamper, &QCheckBox::clicked, this, &TDlgImportRasklad::CheckBoxStamperClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDlgImportRasklad::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SrcList, &QListWidget::itemDoubleClicked, this, &TDlgImportRasklad::IncludeBtnClick);
    connect(DstList, &QTableWidget::cellDoubleClicked, this, &TDlgImportRasklad::ExcludeBtnClick);
    connect(StList, &QTableWidget::cellDoubleClicked, this, &TDlgImportRasklad::ExcludeStBtnClick);
    // Ignores the signals that Refresh causes while it refills the lists. For a move made by the
    // user it stores the new rows first, because SetButtons judges by the rows in Layout.
    auto selectionMoved = [this] {
        if (!refreshing_) {
            TakeSelections();
            SetButtons();
        }
    };
    connect(SrcList, &QListWidget::currentRowChanged, this, selectionMoved);
    connect(DstList, &QTableWidget::currentCellChanged, this, selectionMoved);
    connect(StList, &QTableWidget::currentCellChanged, this, selectionMoved);
    // The focused list receives key presses before the dialog does, so Space has to be caught by a
    // filter on the list.
    SrcList->installEventFilter(this);

    // The picked level is passed on only when SelectArchiveLevel reports success; otherwise the
    // caller gets null and leaves the layout alone.
    PickAgregat = [this](TDBLevel *current) -> TDBLevel * {
        TDBLevel *picked = nullptr;
        return SelectArchiveLevel(this, current, 7, picked, 2) ? picked : nullptr;
    };
    // Comes last because it touches all the lists, the check box and the buttons. It also sets
    // their first visibility and enabled state.
    Refresh();
}

// Goes straight to Layout instead of the dialog's own ClearBlocks, so the controls are not
// refilled just before they are destroyed.
TDlgImportRasklad::~TDlgImportRasklad() { Layout.ClearBlocks(); }

bool TDlgImportRasklad::eventFilter(QObject *watched, QEvent *event)
{
    // The space key in the read-block list places the selected block.
    if (watched == SrcList && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space) {
        IncludeBtnClick();
        // Reporting the key as handled keeps the list from acting on Space itself.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The caller gives the block up. SetItem and Refresh run after each added block, so the window is
// up to date between calls.
void TDlgImportRasklad::AddBlock(const QString &title, TImportZamerPtr &&block)
{
    Layout.AddBlock(title, std::move(block));
    Layout.SetItem();
    Refresh();
}

void TDlgImportRasklad::SetAgregat(TAgregatDBLevel *agregat)
{
    Layout.SetAgregat(agregat);
    // The title is rebuilt from the resource text each time, so a second unit replaces the first
    // name in brackets instead of adding to it. A null unit leaves the plain title.
    setWindowTitle(LoadResText(8401) + (agregat ? QStringLiteral(" [") + agregat->GetDisplayName() + QStringLiteral("]") : QString()));
    Refresh();
}

// Only the two sources named here have a reader to run. For another value of source nothing is
// read, the unit is simply bound and the result is true. After a cancelled or failed read the
// previously bound unit stays.
bool TDlgImportRasklad::ReadFromSource(TAgregatDBLevel *agregat, int source)
{
    Layout.Source = source;
    bool cancelled = false;
    std::function<bool(QObject *, TImportRasklad &)> entry;
    if (source == isOrselSerial)
        entry = ImportSourceEntries.OrselSerial;
    else if (source == isHalden)
        entry = ImportSourceEntries.Halden;
    if (source == isOrselSerial || source == isHalden) {
        // Calling an empty std::function would throw, so a source without an entry is logged and
        // handled like a cancelled read.
        if (!entry) {
            ProgramLog().warn("DlgImportRasklad: source {} is not part of this build", source);
            cancelled = true;
        } else {
            try {
                // An exception from the reader ends here: it is logged and the caller sees false,
                // just as after a cancel.
                cancelled = !entry(this, Layout);
            } catch (...) {
                LogCaught("TDlgImportRasklad::ReadFromSource");
                cancelled = true;
            }
        }
    }
    if (!cancelled)
        SetAgregat(agregat);
    // Reset on both paths, after the reader and SetAgregat have worked on the layout. SetAgregat
    // has already refreshed with the earlier value, so another Refresh is needed to hide the tacho
    // grid.
    Layout.StamperOn = false;
    Refresh();
    return !cancelled;
}

bool TDlgImportRasklad::AutoSaveToAgregat(TAgregatDBLevel *agregat)
{
    const bool written = Layout.AutoSaveToAgregat(agregat);
    Refresh();
    return written;
}

// Runs the readings through the same steps as manual use: clear, add each block, save. The entries
// must not be null, because each title is read from its block.
bool TDlgImportRasklad::AutoSaveReadings(TAgregatDBLevel *agregat, TImportZamerList &readings)
{
    ClearBlocks();
    for (TImportZamerPtr &z : readings) {
        // Copied out first, because AddBlock takes the title by reference and the block that owns
        // it is being moved away.
        const QString title = z->Title;
        AddBlock(title, std::move(z));
    }
    readings.clear();
    return AutoSaveToAgregat(agregat);
}

void TDlgImportRasklad::ClearBlocks()
{
    Layout.ClearBlocks();
    Refresh();
}

// Shows the window at least once, even with no blocks. In this class accept() is called only by
// OKBtnClick after a successful save, so a further round means that a measurement was written and
// SrcList still has entries. Cancel ends the loop with blocks possibly left.
int TDlgImportRasklad::ShowWhileBlocks()
{
    int result = QDialog::Rejected;
    do {
        // Each round starts again at the first channel, if there are channels.
        if (!Layout.DstList.empty())
            Layout.DstRow = 0;
        Refresh();
        result = ExecModal(*this);
    } while (result == QDialog::Accepted && !Layout.SrcList.empty());
    return result;
}

// The source index is taken as it is, -1 included. The grid rows are taken only when a row is
// current, so a grid without a selection does not wipe the row that Layout remembers.
void TDlgImportRasklad::TakeSelections()
{
    Layout.SrcIndex = SrcList->currentRow();
    if (DstList->currentRow() >= 0)
        Layout.DstRow = DstList->currentRow();
    if (StList->currentRow() >= 0)
        Layout.StRow = StList->currentRow();
}

void TDlgImportRasklad::Refresh()
{
    // Must be set before clear(), which moves the current row to -1. Without it TakeSelections
    // would store that -1 in Layout.SrcIndex before the line below restores the selection from it.
    refreshing_ = true;
    SrcList->clear();
    for (const TImportBlockItem &item : Layout.SrcList)
        SrcList->addItem(item.Title);
    SrcList->setCurrentRow(Layout.SrcIndex);
    FillGrid(DstList, Layout.DstList, Layout.DstRow);
    FillGrid(StList, Layout.StList, Layout.StRow);
    CheckBoxStamper->setVisible(Layout.StamperAvailable);
    // Does not run CheckBoxStamperClick: that handler hangs on clicked, which setChecked does not
    // emit.
    CheckBoxStamper->setChecked(Layout.StamperOn);
    StList->setVisible(Layout.StamperOn);
    ExcludeStBtn->setVisible(Layout.StamperOn);
    refreshing_ = false;
    // Needed here because the selection signals that would normally update the buttons were
    // ignored above.
    SetButtons();
}

void TDlgImportRasklad::SetButtons()
{
    const bool any = !Layout.SrcList.empty();
    IncludeBtn->setEnabled(any);
    IncAllBtn->setEnabled(any);
    // True only for a valid row whose cell has a block. With a block on row 2 alone, the exclude
    // button is enabled on row 2 and disabled on row 0.
    auto holds = [](const std::vector<TRaskladCell> &cells, int row) {
        return row >= 0 && row < int(cells.size()) && cells[std::size_t(row)].Block;
    };
    ExcludeBtn->setEnabled(holds(Layout.DstList, Layout.DstRow));
    ExcludeStBtn->setEnabled(holds(Layout.StList, Layout.StRow));
    ExAllBtn->setEnabled(Layout.AssignedCount() > 0);
}

// Also reached by a double click in the list and by the Space key, neither of which looks at the
// button's enabled state.
void TDlgImportRasklad::IncludeBtnClick()
{
    TakeSelections();
    Layout.IncludeSelected();
    Refresh();
}

void TDlgImportRasklad::IncAllBtnClick()
{
    TakeSelections();
    Layout.IncludeAll();
    Refresh();
}

void TDlgImportRasklad::ExcludeBtnClick()
{
    TakeSelections();
    Layout.ExcludeCurrent();
    Refresh();
}

// Needs no selection, as it applies to the whole layout.
void TDlgImportRasklad::ExcAllBtnClick()
{
    Layout.ExcludeAll();
    Refresh();
}

void TDlgImportRasklad::ExcludeStBtnClick()
{
    TakeSelections();
    Layout.ExcludeCurrentTacho();
    Refresh();
}

void TDlgImportRasklad::BitBtnSelAgrClick()
{
    TakeSelections();
    TDBLevel *picked = PickAgregat ? PickAgregat(Layout.Agregat) : nullptr;
    // The cast turns both a cancelled pick and a level that is not a machine unit into null, and
    // then nothing changes. Otherwise the blocks are excluded while the old unit is still bound,
    // before SetAgregat brings in the new one.
    if (auto *agregat = dynamic_cast<TAgregatDBLevel *>(picked)) {
        Layout.ExcludeAll();
        SetAgregat(agregat);
    }
}

void TDlgImportRasklad::CheckBoxStamperClick()
{
    Layout.SetStamper(CheckBoxStamper->isChecked());
    Refresh();
}

// Closes only after a successful save; otherwise the window stays open, refreshed to whatever
// state Save left. After accept(), ShowWhileBlocks decides whether to show it again.
void TDlgImportRasklad::OKBtnClick()
{
    TakeSelections();
    const bool written = Layout.Save();
    Refresh();
    if (written)
        accept();
}
