/*
 * Lets the user browse, sort, edit and pick a bearing of the catalogue, and returns the picked
 * brand. SelectPodshMarka creates DiagVars, loads Rows and runs the list window; on OK the window
 * leaves the picked record in the global CurPodsh, where the brand is read from. Adding and
 * changing go through TNewPodshDlg, which checks its fields into CurPodsh, stores them and has the
 * list reload. The editor borrows CurPodsh for this and puts the earlier record back afterwards.
 * The table is a copy of Rows in the same order, so a row number serves for both once ShowRows has
 * run.
 */
#include "Sabrel/ui/PodshDlg.h"

#include "Sabrel/DiagVars.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/BusyCursor.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {


// Caption texts of the first ten columns, in column order; the eleventh column has its caption as
// a literal.
constexpr int kSortTexts[10] = {7006, 7007, 7008, 7009, 7010, 7011, 7012, 7013, 7014, 7015};

}  // namespace

TPodshDlg::TPodshDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PodshDlg"));
    setWindowTitle(LoadResText(7001));
    lbPodsh = new QTableWidget(0, 11, this);
    lbPodsh->setObjectName(QStringLiteral("lbPodsh"));
    lbPodsh->horizontalHeader()->hide();
    lbPodsh->verticalHeader()->hide();
    lbPodsh->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbPodsh->setSelectionMode(QAbstractItemView::SingleSelection);
    lbPodsh->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbPodsh->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lbPodsh->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter sees keys before the table does, so typing can search by brand instead of
    // starting the table's own search.
    lbPodsh->installEventFilter(this);
    lbPodsh->setMinimumSize(900, 320);

    sortGroup_ = new QButtonGroup(this);
    sortGroup_->setExclusive(true);
    auto *heads = new QHBoxLayout;
    heads->setSpacing(0);
    for (int i = 0; i < 11; ++i) {
        auto *b = new QToolButton(this);
        b->setCheckable(true);
        b->setText(i < 10 ? LoadResText(kSortTexts[i]) : QStringLiteral("Допуст.Кск"));
        static const char *names[11] = {"sbMarka", "sbDIRing", "sbDORing", "sbNRoll", "sbDRoll", "sbBetta", "sbBPFO", "sbBPFI", "sbBSF", "sbFTF", "sbKsk"};
        b->setObjectName(QString::fromLatin1(names[i]));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The button id is the sort mode, the column number plus one: mode 1 sorts by brand.
        // SortMode reads it back from the group.
        sortGroup_->addButton(b, i + 1);
        heads->addWidget(b, i == 0 ? 2 : 1);
        SortButtons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] {
            SortButtons[i]->setChecked(true);
            SortBy(i + 1);
        });
    }
    // setChecked does not emit clicked, so nothing is sorted here; it only makes SortMode return
    // 1.
    SortButtons[0]->setChecked(true);
    // The eleventh column is kept in the data but not shown; ShowRows hides the column to match.
    SortButtons[10]->hide();
    Panel2 = new QLabel(LoadResText(7004), this);
    Panel3 = new QLabel(LoadResText(7005), this);
    for (QLabel *p : {Panel2, Panel3}) {
        p->setAlignment(Qt::AlignCenter);
        p->setFrameShape(QFrame::Panel);
    }
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto *panels = new QHBoxLayout;
    panels->setSpacing(0);
    panels->addStretch(2);
    panels->addWidget(Panel2, 5);
    panels->addWidget(Panel3, 4);

    bbNew = new QPushButton(LoadResText(7016), this);
    bbChange = new QPushButton(LoadResText(7017), this);
    bbDelete = new QPushButton(LoadResText(7018), this);
    OKBtn = new QPushButton(LoadResText(7019), this);
    CancelBtn = new QPushButton(LoadResText(7020), this);
    HelpBtn = new QPushButton(LoadResText(7021), this);
    bbNew->setObjectName(QStringLiteral("bbNew"));
    bbChange->setObjectName(QStringLiteral("bbChange"));
    bbDelete->setObjectName(QStringLiteral("bbDelete"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    OKBtn->setDefault(true);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {bbNew, bbChange, bbDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn})
        buttons->addWidget(b);

    pmListPodsh = new QMenu(this);
    pmListPodsh->setObjectName(QStringLiteral("pmListPodsh"));
    pmListPodsh->addAction(LoadResText(7016), this, &TPodshDlg::bbNewClick)->setObjectName(QStringLiteral("New"));
    pmListPodsh->addAction(LoadResText(7017), this, &TPodshDlg::bbChangeClick)->setObjectName(QStringLiteral("Change"));
    pmListPodsh->addAction(LoadResText(7018), this, &TPodshDlg::bbDeleteClick)->setObjectName(QStringLiteral("Delete"));
    // For a scroll area the signal's point is in viewport coordinates, so it is mapped through the
    // viewport and not the table.
    connect(lbPodsh, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) { pmListPodsh->popup(lbPodsh->viewport()->mapToGlobal(p)); });

    auto *main = new QVBoxLayout(this);
    main->addLayout(panels);
    main->addLayout(heads);
    main->addWidget(lbPodsh);
    main->addLayout(buttons);

    connect(bbNew, &QPushButton::clicked, this, &TPodshDlg::bbNewClick);
    connect(bbChange, &QPushButton::clicked, this, &TPodshDlg::bbChangeClick);
    connect(bbDelete, &QPushButton::clicked, this, &TPodshDlg::bbDeleteClick);
    connect(OKBtn, &QPushButton::clicked, this, &TPodshDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(317); });
    connect(lbPodsh, &QTableWidget::cellDoubleClicked, this, [this] { OKBtnClick(); });
    connect(lbPodsh, &QTableWidget::cellClicked, this, [this] { lbPodshClick(); });
    // One empty row stands for an empty list; the same placeholder is used when loading fails.
    Rows = {QStringList()};
    ShowRows();
    SelectRow(0);
    ClearTypeAhead();
}

// Rebuilds the whole table from Rows and keeps the selection by row number, not by brand. After a
// reorder that number points at another bearing, which is why SortBy selects again by brand.
void TPodshDlg::ShowRows()
{
    const int current = SelectedRow();
    lbPodsh->setRowCount(int(Rows.size()));
    for (int r = 0; r < Rows.size(); ++r)
        for (int c = 0; c < 11; ++c) {
            // value(c) gives an empty text for a row with fewer than eleven fields, so the
            // placeholder row needs no special case.
            auto *item = new QTableWidgetItem(Rows[r].value(c));
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces.
            lbPodsh->setItem(r, c, item);
        }
    lbPodsh->setColumnWidth(0, 160);
    for (int c = 1; c < 10; ++c)
        lbPodsh->setColumnWidth(c, 80);
    lbPodsh->setColumnHidden(10, true);
    if (current >= 0 && current < Rows.size())
        SelectRow(current);
}

// Leaves the rows in the order they were loaded. The add, change and delete handlers call SortBy
// afterwards to restore the order the user chose.
void TPodshDlg::ReloadPodshList()
{
    Rows.clear();
    bool ok = false;
    {
        // The inner block ends the busy cursor before a message can appear.
        TBusyCursor wait;
        ok = LoadPodshGrid(Rows);
    }
    if (!ok) {
        Rows = {QStringList()};
        ShowMsgDlg(LoadResText(7503), mtError, mbOK);
    }
    ShowRows();
}

// checkedId is -1 when no button is checked; max turns that into mode 1.
int TPodshDlg::SortMode() const { return std::max(1, sortGroup_->checkedId()); }

// The brand is remembered before sorting because row numbers change with the order. If it can't be
// found again, the first row is selected. The checked button is not changed here, so a caller
// passing another mode has to check it too.
void TPodshDlg::SortBy(int mode)
{
    const QString selected = SelectedRow() >= 0 ? Rows.value(SelectedRow()).value(0) : QString();
    {
        TBusyCursor wait;
        SortPodshRows(Rows, mode);
    }
    ShowRows();
    const int row = FindPodshRow(Rows, selected);
    SelectRow(row >= 0 ? row : 0);
    ClearTypeAhead();
}

void TPodshDlg::SelectRow(int row)
{
    if (row < 0 || row >= lbPodsh->rowCount())
        return;
    // Both calls matter: SelectedRow takes the row from the current cell and then requires the
    // whole row to be selected.
    lbPodsh->setCurrentCell(row, 0);
    lbPodsh->selectRow(row);
}

// Gives -1 when nothing is selected or the table's row lies beyond Rows, so callers can index Rows
// with any result that is not negative.
int TPodshDlg::SelectedRow() const
{
    const int r = lbPodsh->currentRow();
    return r >= 0 && r < Rows.size() && lbPodsh->selectionModel()->isRowSelected(r, QModelIndex()) ? r : -1;
}

void TPodshDlg::ClearTypeAhead()
{
    typed_.clear();
    typedRow_ = -1;
    restore_ = false;
}

// Searches by brand as the user types, only while the list is sorted by brand. The typed letters
// are matched, case included, against the start of each brand without its leading blanks, and the
// first hit is selected. With brands 205 and 306, typing 3 selects 306; a following 6 looks for
// "36", finds nothing and empties the typed text, so the selection stays on 306 and the next key
// begins a new search.
void TPodshDlg::lbPodshKeyPress(QChar c)
{
    if (SortMode() == 1) {
        const QString prefix = typed_ + c;
        int found = -1;
        for (int r = 0; r < Rows.size() && found < 0; ++r) {
            QString brand = Rows[r].value(0);
            while (brand.startsWith(u' '))
                brand.remove(0, 1);
            if (brand.startsWith(prefix))
                found = r;
        }
        if (found >= 0) {
            typed_ = prefix.left(15);
            SelectRow(found);
        } else {
            typed_.clear();
        }
    } else {
        typed_.clear();
    }
    typedRow_ = SelectedRow();
    restore_ = true;
}

void TPodshDlg::lbPodshClick()
{
    if (!restore_)
        return;
    restore_ = false;
    SelectRow(typedRow_);
}

// Returning true keeps a key from the table. Navigation keys return false so the table still moves
// the selection, but they first drop the typed text, since the next letter should begin a new
// search from the user's point of view.
bool TPodshDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lbPodsh && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        switch (k->key()) {
        case Qt::Key_Delete:
            bbDeleteClick();
            ClearTypeAhead();
            return true;
        case Qt::Key_Insert:
            bbNewClick();
            ClearTypeAhead();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            ClearTypeAhead();
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OKBtnClick();
            return true;
        default:
            break;
        }
        const QString t = k->text();
        if (t.size() == 1 && t[0].isPrint()) {
            lbPodshKeyPress(t[0]);
            return true;
        }
    } else if (watched == lbPodsh && event->type() == QEvent::MouseButtonPress) {
        ClearTypeAhead();
    }
    return QDialog::eventFilter(watched, event);
}

// With no row selected the window stays open. A brand equal to the one in CurPodsh keeps that
// record and the buffers; a different one empties DirBuf, since its content belongs to the
// previous bearing, and then reads the record from the catalogue.
void TPodshDlg::OKBtnClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString brand = Rows[row].value(0);
    if (brand != CurPodsh.Marka) {
        // DiagVars may be null, so it is tested before use.
        if (DiagVars)
            for (auto &b : DiagVars->DirBuf)
                b.reset();
        const QString line = FindPodshLine(brand);
        if (!line.isEmpty())
            ParsePodshLine(line, CurPodsh);
    }
    accept();
}

void TPodshDlg::bbNewClick()
{
    TNewPodshDlg dlg(this);
    // The title is more than a caption: IsNew compares it to tell adding from changing, so it has
    // to be set before the window runs.
    dlg.setWindowTitle(LoadResText(7101));
    dlg.SetNewMode();
    dlg.eMarka->clear();
    // The field is hidden in the editor, so a new bearing keeps this value unless code changes it.
    dlg.meKsk->setValue(0.7);
    // The editor has already reloaded the list by now, which lost the sort order.
    if (ExecModal(dlg) == QDialog::Accepted)
        SortBy(SortMode());
    lbPodsh->setFocus();
}

void TPodshDlg::bbChangeClick()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString brand = Rows[row].value(0);
    TNewPodshDlg dlg(this);
    dlg.setWindowTitle(LoadResText(7102));
    const QString line = FindPodshLine(brand);
    // The record goes through CurPodsh, since that is where the parsed line is put before
    // SetRecord copies it into the fields.
    if (!line.isEmpty())
        ParsePodshLine(line, CurPodsh);
    dlg.eMarka->setText(brand);
    dlg.SetRecord(CurPodsh);
    // The brand is the key by which Store finds the catalogue line and the diagnosis folder, so it
    // can't be edited for an existing bearing.
    dlg.eMarka->setReadOnly(true);
    if (ExecModal(dlg) == QDialog::Accepted)
        SortBy(SortMode());
    lbPodsh->setFocus();
}

void TPodshDlg::bbDeleteClick()
{
    const int row = SelectedRow();
    // The row is tested first, so no question is asked when nothing is selected.
    if (row >= 0 && ShowMsgDlg(LoadResText(7025), mtWarning, mbYes | mbNo) == mrYes) {
        if (DeletePodshLine(Rows, Rows[row].value(0)))
            ReloadPodshList();
        else
            ShowMsgDlg(LoadResText(7026), mtError, mbOK);
        SortBy(SortMode());
    }
    lbPodsh->setFocus();
}

// The list window is both parent and data source: Store works on its Rows and calls its reload
// without a null test, so list must be a live window.
TNewPodshDlg::TNewPodshDlg(TPodshDlg *list) : QDialog(list), list_(list)
{
    setObjectName(QStringLiteral("NewPodshDlg"));
    auto *box = new QGroupBox(LoadResText(7003), this);
    box->setObjectName(QStringLiteral("GroupBox1"));
    eMarka = new QLineEdit(this);
    eMarka->setObjectName(QStringLiteral("eMarka"));
    // The same 15-character limit is applied to the brand that SelectPodshMarka returns.
    eMarka->setMaxLength(15);
    auto intSpin = [this](const char *name, int max) {
        auto *s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, max);
        return s;
    };
    auto realSpin = [this](const char *name, int decimals, double max) {
        auto *s = new QDoubleSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setDecimals(decimals);
        s->setRange(0, max);
        s->setSingleStep(decimals >= 3 ? 0.001 : 0.1);
        return s;
    };
    // The ranges are those the catalogue's columns can hold.
    meDIRing = intSpin("meDIRing", 9999);
    meDORing = intSpin("meDORing", 9999);
    meNRoll = intSpin("meNRoll", 999);
    meDRoll = realSpin("meDRoll", 2, 999.99);
    meBetta = realSpin("meBetta", 1, 99.9);
    meBPFO = realSpin("meBPFO", 3, 99.999);
    meBPFI = realSpin("meBPFI", 3, 99.999);
    meBSF = realSpin("meBSF", 3, 99.999);
    meFTF = realSpin("meFTF", 3, 99.999);
    meKsk = realSpin("meKsk", 3, 1);
    Label14 = new QLabel(QStringLiteral("Допуст.Кск"), this);
    sbGeom = new QToolButton(this);
    sbGeom->setObjectName(QStringLiteral("sbGeom"));
    sbGeom->setText(LoadResText(7004));
    sbFrec = new QToolButton(this);
    sbFrec->setObjectName(QStringLiteral("sbFrec"));
    sbFrec->setText(LoadResText(7005));
    for (QToolButton *b : {sbGeom, sbFrec}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Checking from code does not emit clicked; SetGeometryEnabled(false) at the end of the
    // constructor puts the fields into the matching state.
    sbFrec->setChecked(true);

    auto *g = new QGridLayout(box);
    g->addWidget(new QLabel(LoadResText(7103), this), 0, 0);
    g->addWidget(eMarka, 0, 1, 1, 3);
    g->addWidget(sbGeom, 1, 0, 1, 2);
    g->addWidget(sbFrec, 1, 2, 1, 2);
    const std::pair<int, QWidget *> geometry[5] = {{7104, meDIRing}, {7105, meDORing}, {7106, meNRoll}, {7107, meDRoll}, {7108, meBetta}};
    const std::pair<int, QWidget *> freqs[4] = {{7109, meBPFO}, {7110, meBPFI}, {7111, meBSF}, {7112, meFTF}};
    for (int i = 0; i < 5; ++i) {
        g->addWidget(new QLabel(LoadResText(geometry[i].first), this), 2 + i, 0);
        g->addWidget(geometry[i].second, 2 + i, 1);
    }
    for (int i = 0; i < 4; ++i) {
        g->addWidget(new QLabel(LoadResText(freqs[i].first), this), 2 + i, 2);
        g->addWidget(freqs[i].second, 2 + i, 3);
    }
    g->addWidget(new QLabel(QStringLiteral("b"), this), 6, 2);
    g->addWidget(Label14, 7, 0);
    g->addWidget(meKsk, 7, 1);
    meKsk->hide();
    Label14->hide();

    OKBtn = new QPushButton(LoadResText(7019), this);
    CancelBtn = new QPushButton(LoadResText(7020), this);
    HelpBtn = new QPushButton(LoadResText(7021), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    OKBtn->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn})
        buttons->addWidget(b);
    auto *main = new QVBoxLayout(this);
    main->addWidget(box);
    main->addLayout(buttons);

    connect(sbGeom, &QToolButton::clicked, this, &TNewPodshDlg::sbGeomClick);
    connect(sbFrec, &QToolButton::clicked, this, &TNewPodshDlg::sbFrecClick);
    connect(OKBtn, &QPushButton::clicked, this, &TNewPodshDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(317); });
    SetGeometryEnabled(false);
    eMarka->setFocus();
}

bool TNewPodshDlg::IsNew() const { return windowTitle() == LoadResText(7101); }

// Opens one group of fields and locks the other, so an existing bearing is edited either by
// geometry or by frequencies. SetNewMode lifts this split.
void TNewPodshDlg::SetGeometryEnabled(bool geometry)
{
    for (QWidget *w : std::initializer_list<QWidget *>{meDIRing, meDORing, meNRoll, meDRoll, meBetta})
        w->setEnabled(geometry);
    for (QWidget *w : std::initializer_list<QWidget *>{meBPFO, meBPFI, meBSF, meFTF})
        w->setEnabled(!geometry);
}

void TNewPodshDlg::SetNewMode()
{
    sbGeom->setChecked(true);
    // Without this, pressing either button would lock half of the fields again and run the check
    // on values still being entered. The connections are not restored, so the mode lasts as long
    // as the window.
    disconnect(sbGeom, &QToolButton::clicked, this, nullptr);
    disconnect(sbFrec, &QToolButton::clicked, this, nullptr);
    for (QWidget *w : std::initializer_list<QWidget *>{meDIRing, meDORing, meNRoll, meDRoll, meBetta, meBPFO, meBPFI, meBSF, meFTF})
        w->setEnabled(true);
}

TPodshInput TNewPodshDlg::Input() const
{
    TPodshInput in;
    in.Din = meDIRing->value();
    in.Dout = meDORing->value();
    in.Ns = meNRoll->value();
    in.Ds = meDRoll->value();
    in.BettaDeg = meBetta->value();
    in.BPFO = meBPFO->value();
    in.BPFI = meBPFI->value();
    in.BSF = meBSF->value();
    in.FTF = meFTF->value();
    in.Ksk = meKsk->value();
    return in;
}

// The record keeps Betta in tenths and Ksk in thousandths: 125 shows as 12.5 and 700 as 0.7. The
// brand is not copied; the caller fills eMarka itself.
void TNewPodshDlg::SetRecord(const TPodshRec &r)
{
    meDIRing->setValue(r.Din);
    meDORing->setValue(r.Dout);
    meNRoll->setValue(r.Ns);
    meDRoll->setValue(r.Ds);
    meBetta->setValue(r.Betta / 10.0);
    meBPFO->setValue(r.BPFO);
    meBPFI->setValue(r.BPFI);
    meBSF->setValue(r.BSF);
    meFTF->setValue(r.FTF);
    meKsk->setValue(r.Ksk / 1000.0);
}

// Checks the fields through the free function of the same name and replaces CurPodsh only on
// success; on failure the message is shown and CurPodsh is unchanged. The new record is built from
// the number fields alone, so the caller has to set the brand afterwards.
bool TNewPodshDlg::AcceptPodshValues()
{
    setResult(0);
    TPodshRec rec;
    const QString error = ::AcceptPodshValues(Input(), rec);
    if (!error.isEmpty()) {
        ShowMsgDlg(error, mtError, mbOK);
        return false;
    }
    CurPodsh = rec;
    return true;
}

void TNewPodshDlg::sbGeomClick()
{
    sbGeom->setChecked(true);
    SetGeometryEnabled(true);
    // The check is run only for its message; whatever it put into CurPodsh is undone.
    const TPodshRec saved = CurPodsh;
    AcceptPodshValues();
    CurPodsh = saved;
}

// Switches to the frequency fields and refreshes them from the geometry side: the check builds a
// record in CurPodsh, its frequencies and Ksk are copied into the fields, and the earlier CurPodsh
// is put back. If the check fails, the fields keep their numbers.
void TNewPodshDlg::sbFrecClick()
{
    sbFrec->setChecked(true);
    SetGeometryEnabled(false);
    const TPodshRec saved = CurPodsh;
    if (AcceptPodshValues()) {
        meBPFO->setValue(CurPodsh.BPFO);
        meBPFI->setValue(CurPodsh.BPFI);
        meBSF->setValue(CurPodsh.BSF);
        meFTF->setValue(CurPodsh.FTF);
        meKsk->setValue(CurPodsh.Ksk / 1000.0);
    }
    CurPodsh = saved;
}

// Writes CurPodsh, with its brand already set, into the catalogue and reloads the list. It returns
// false after a failure, which has been reported, or when the user declines the question. The
// updating flag matters only for a changed bearing that has a diagnosis folder: true deletes the
// diagnosis files and rewrites the mark data, false deletes the whole folder.
bool TNewPodshDlg::Store(bool updating)
{
    TPodshRows &rows = list_->Rows;
    if (IsNew()) {
        // Brands are unique in the catalogue, so adding one that is already listed is refused
        // before anything is written.
        if (FindPodshRow(rows, CurPodsh.Marka) >= 0) {
            ShowMsgDlg(QStringLiteral("Подшипник такой марки уже есть в базе !"), mtError, mbOK);
            return false;
        }
        if (!SavePodshLine(rows, QString())) {
            ShowMsgDlg(QStringLiteral("Не могу добавить подшипник в базу !"), mtError, mbOK);
            return false;
        }
        list_->ReloadPodshList();
        return true;
    }
    const QString failed = QStringLiteral("Не могу исправить подшипник в базе !");
    const QString dir = FindPodshDir(CurPodsh.Marka);
    // With no diagnosis folder nothing can be lost, so the change is saved without a question.
    if (dir.isEmpty()) {
        if (!SavePodshLine(rows, CurPodsh.Marka)) {
            ShowMsgDlg(failed, mtError, mbOK);
            return false;
        }
        list_->ReloadPodshList();
        return true;
    }
    const QString question = QStringLiteral("По подшипнику данной марки проводилась диагностика.\r\n"
                                            "При изменении параметров подшипника все данные по диагностике будут потеряны !\r\n"
                                            "Сохранить измененные параметры в базе ?");
    if (ShowMsgDlg(question, mtWarning, mbYes | mbNo) != mrYes)
        return false;
    // CurPodsh was built anew from the fields, so the folder found has to be put into it before it
    // is written.
    CurPodsh.DirName = dir;
    // The order of the chain matters: the diagnosis data is deleted only after the catalogue line
    // has been saved, so a failed save does not cost the user the measurements.
    const bool ok = updating ? SavePodshLine(rows, CurPodsh.Marka) && DeleteDgnFiles(dir) && WriteMarkInf()
                             : SavePodshLine(rows, CurPodsh.Marka) && DeleteFolderTree(dir);
    if (!ok) {
        ShowMsgDlg(failed, mtError, mbOK);
        return false;
    }
    list_->ReloadPodshList();
    return true;
}

// Three outcomes: an empty brand is refused, valid fields are stored as they are, and fields that
// fail the check can still be stored if the user agrees to an incomplete record. The window closes
// only after a successful Store.
void TNewPodshDlg::OKBtnClick()
{
    const TPodshRec saved = CurPodsh;
    const QString brand = eMarka->text().trimmed();
    bool done = false;
    if (brand.isEmpty()) {
        ShowMsgDlg(QStringLiteral("Введите марку подшипника !"), mtError, mbOK);
    } else if (AcceptPodshValues()) {
        CurPodsh.Marka = brand;
        done = Store(true);
    } else {
        const TPodshInput in = Input();
        // The frequency fields have three decimals, so 0.001 is their smallest value above zero:
        // an incomplete record is offered only when all four frequencies are filled in.
        if (in.BPFO >= 0.001 && in.BPFI >= 0.001 && in.BSF >= 0.001 && in.FTF >= 0.001
            && ShowMsgDlg(QStringLiteral("Геометрические параметры введены неверно !\r\nСохранить неполные данные?"), mtWarning, mbYes | mbNo) == mrYes) {
            // The check is repeated for its third argument, which receives the values even though
            // they failed; its error text was already shown by the first attempt.
            TPodshRec collected, unused;
            ::AcceptPodshValues(in, unused, &collected);
            collected.Marka = brand;
            CurPodsh = collected;
            done = Store(false);
        }
    }
    // Put back whether or not storing worked, so the editor leaves no trace in the shared record.
    CurPodsh = saved;
    if (done)
        accept();
    else
        setResult(0);
}

// marka is both the brand to preselect and the result; it changes only when the function returns
// true. An exception is logged and counts as no choice.
bool SelectPodshMarka(QString &marka, QWidget *owner)
{
    bool chosen = false;
    try {
        // Replaces whatever DiagVars held before, and the function leaves it empty at the end, so
        // it must not be called while other code still needs the old content.
        DiagVars = std::make_unique<TACPVars>();
        TPodshDlg dlg(owner);
        bool loaded = false;
        {
            TBusyCursor wait;
            loaded = LoadPodshGrid(dlg.Rows);
        }
        if (!loaded) {
            dlg.Rows = {QStringList()};
            ShowMsgDlg(LoadResText(7503), mtError, mbOK);
        } else {
            dlg.setWindowTitle(LoadResText(7001));
        }
        dlg.ShowRows();
        // Sorting comes before the search for marka, because the row number found is valid only
        // for the final order. Mode 1 agrees with the button checked in the constructor.
        dlg.SortBy(1);
        const int row = FindPodshRow(dlg.Rows, marka);
        dlg.SelectRow(row < 0 ? 0 : row);
        // An empty catalogue lists one empty row: there is nothing to choose.
        const bool any = !dlg.Rows.isEmpty() && !dlg.Rows.front().value(0).isEmpty();
        if (any && ExecModal(dlg) == QDialog::Accepted) {
            marka = CurPodsh.Marka.left(15);
            chosen = true;
        }
    } catch (...) {
        LogCaught("SelectPodshMarka");
    }
    // Placed after the catch so that it also runs when an exception cut the work short; DiagVars
    // can be null if its creation was what failed.
    if (DiagVars)
        DiagVars->ClearSignals();
    DiagVars.reset();
    return chosen;
}
