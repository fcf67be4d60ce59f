/*
 * Builds the modal dialogs that edit the archive and registers two of them under names, so that
 * callers exchange data with them only through the request's Fields. Each handler copies the
 * fields into the widgets, runs the dialog and copies the answers back with a result code. The
 * machine unit dialog chains its lists: a group fills the passports, and a passport suggests the
 * name, directory, naming table and picture. The naming table editor keeps its entries as data on
 * tree items, checks them as they are entered, and on OK writes them to an ini file and adds a
 * level for it to the root.
 */
#include "shell/ArchiveDialogs.h"

#include "archive/ArchiveFiles.h"
#include "archive/PathLevels.h"
#include "archive/ProgLevels.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "widgets/Help.h"
#include "widgets/MsgDlg.h"
#include "shell/StrLists.h"
#include "core/IniSave.h"
#include "core/Helpers.h"
#include "core/ResText.h"

#include <QApplication>
#include <spdlog/logger.h>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// OK, Cancel and Help in one row; Help shows the dialog's help topic.
QHBoxLayout *StandardButtons(QDialog *dlg, QPushButton *&ok, QPushButton *&cancel, QPushButton *&help, int helpContext)
{
    ok = new QPushButton(LoadResText(90), dlg);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    cancel = new QPushButton(LoadResText(91), dlg);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    help = new QPushButton(LoadResText(92), dlg);
    help->setObjectName(QStringLiteral("HelpBtn"));
    // OK is left unconnected because the callers need different things from it: a plain accept, a
    // numeric result, or a save that may refuse.
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(help, &QPushButton::clicked, dlg, [helpContext] { ShowHelpContext(helpContext); });
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    row->addWidget(help);
    return row;
}

// With no active window this is null, and the dialog is then shown without an owner.
QWidget *OwnerWindow() { return QApplication::activeWindow(); }

// The item carries a bare pointer and owns nothing. The cast back from void is valid only because
// GroupListBoxClick stores a TPspDBLevel pointer, not a pointer to a base class; keep both ends
// the same. A null item gives null.
TPspDBLevel *PassportOfItem(QListWidgetItem *item)
{
    return item ? static_cast<TPspDBLevel *>(item->data(Qt::UserRole).value<void *>()) : nullptr;
}

// The directory a machine's name suggests: blanks and the characters a file name cannot hold become "_".
QString DirectoryFor(const QString &name)
{
    QString d = name;
    for (QChar c : {u' ', u'"', u'*', u'/', u'?', u'\\'})
        d.replace(c, u'_');
    // The underscore in front is added even when nothing was replaced: "Pump 1/2" gives
    // "_Pump_1_2" and "Pump" gives "_Pump".
    return u'_' + d;
}

}  // namespace

// ---------------------------------------------------------------- TNewStantionDlg

TNewStantionDlg::TNewStantionDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewStantionDlg"));
    setWindowTitle(QStringLiteral("Привязка станции"));
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    DirEdit = new QLineEdit(this);
    DirEdit->setObjectName(QStringLiteral("DirEdit"));
    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(NameEdit, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(DirEdit, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(this, OKBtn, CancelBtn, HelpBtn, 23));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // textEdited fires only for the user's typing, not for setText, so the directory that the
    // handler fills in before showing the dialog is not overwritten by the name it sets.
    connect(NameEdit, &QLineEdit::textEdited, this, [this](const QString &t) { DirEdit->setText(u'_' + t); });
    resize(460, sizeHint().height());
}

// ---------------------------------------------------------------- TNewAgregatDlg

TNewAgregatDlg::TNewAgregatDlg(TStantionDBLevel *level, QWidget *parent) : QDialog(parent), level_(level), root_(RootOf(level))
{
    setObjectName(QStringLiteral("NewAgregatDlg"));
    setWindowTitle(QStringLiteral("Новый агрегат"));
    Label3 = new QLabel(LoadResText(801), this);
    GroupListBox = new TListBoxClear(this);
    GroupListBox->setObjectName(QStringLiteral("GroupListBox"));
    Label4 = new QLabel(LoadResText(802), this);
    MarkListBox = new TListBoxClear(this);
    MarkListBox->setObjectName(QStringLiteral("MarkListBox"));
    Label1 = new QLabel(LoadResText(803), this);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    Label2 = new QLabel(LoadResText(804), this);
    DirEdit = new QLineEdit(this);
    DirEdit->setObjectName(QStringLiteral("DirEdit"));
    GroupBoxNaim = new QGroupBox(LoadResText(805), this);
    ComboBoxNameFile = new TStrComboBox(GroupBoxNaim);
    ComboBoxNameFile->setObjectName(QStringLiteral("ComboBoxNameFile"));
    BitBtnAddName = new QPushButton(LoadResText(806), GroupBoxNaim);
    BitBtnAddName->setObjectName(QStringLiteral("BitBtnAddName"));
    auto *naim = new QHBoxLayout(GroupBoxNaim);
    naim->addWidget(ComboBoxNameFile, 1);
    naim->addWidget(BitBtnAddName);
    GroupBoxPSP = new QGroupBox(LoadResText(802), this);
    BitBtn1 = new QPushButton(LoadResText(807), GroupBoxPSP);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    PspBitBtn = new QPushButton(LoadResText(808), GroupBoxPSP);
    PspBitBtn->setObjectName(QStringLiteral("PspBitBtn"));
    BitBtnDel = new QPushButton(LoadResText(809), GroupBoxPSP);
    BitBtnDel->setObjectName(QStringLiteral("BitBtnDel"));
    auto *psp = new QHBoxLayout(GroupBoxPSP);
    psp->addWidget(BitBtn1);
    psp->addWidget(PspBitBtn);
    psp->addWidget(BitBtnDel);
    PspImage = new QLabel(this);
    PspImage->setObjectName(QStringLiteral("PspImage"));
    PspImage->setFixedSize(400, 100);
    PspImage->setFrameShape(QFrame::Panel);
    PspImage->setAlignment(Qt::AlignCenter);

    auto *grid = new QGridLayout;
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(Label4, 0, 1);
    grid->addWidget(GroupListBox, 1, 0);
    grid->addWidget(MarkListBox, 1, 1);
    grid->addWidget(Label1, 2, 0);
    grid->addWidget(NameEdit, 2, 1);
    grid->addWidget(Label2, 3, 0);
    grid->addWidget(DirEdit, 3, 1);
    grid->addWidget(GroupBoxNaim, 4, 0, 1, 2);
    grid->addWidget(GroupBoxPSP, 5, 0, 1, 2);
    grid->addWidget(PspImage, 6, 0, 1, 2, Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(this, OKBtn, CancelBtn, HelpBtn, 23));

    // The buttons do not act on passports here. Each closes the dialog with its own number, which
    // the "NewAgregat" handler returns together with the field contents, so the caller can do the
    // work and show the dialog again as it was.
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(1); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(4); });
    connect(PspBitBtn, &QPushButton::clicked, this, [this] { done(3); });
    connect(BitBtnDel, &QPushButton::clicked, this, [this] { done(5); });
    // currentRowChanged also fires for changes made by code, so clearing or filling a list can run
    // these handlers as well as a click does.
    connect(GroupListBox, &QListWidget::currentRowChanged, this, [this] { GroupListBoxClick(); });
    connect(MarkListBox, &QListWidget::currentRowChanged, this, [this] { MarkListBoxClick(); });
    // textChanged fires for setText too, unlike textEdited. settingName_ tells the two apart: text
    // set by code must neither count as typed nor replace the directory.
    connect(NameEdit, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (settingName_)
            return;
        nameEdited_ = true;
        DirEdit->setText(u'_' + t);
    });
    connect(BitBtnAddName, &QPushButton::clicked, this, [this] {
        if (!root_)
            return;
        TNameSetupDlg dlg(root_, this);
        // The refill picks up the table that Save has just added to the root. It also puts the
        // choice back to the empty first line.
        if (ExecModal(dlg) == QDialog::Accepted)
            FillNameFiles();
    });
    FillNameFiles();
}

// Rebuilds the list from the root's children and ends on the empty first line, so an earlier
// choice is lost. A caller that wants a table chosen must choose it after this call.
void TNewAgregatDlg::FillNameFiles()
{
    ComboBoxNameFile->clear();
    ComboBoxNameFile->AddItem(QString(), QString());
    if (root_) {
        // The filter belongs to the root and steers First and MoveBy for everyone who walks it, so
        // the former value is kept and put back after the loop.
        const std::uint16_t saved = root_->SetFilter(1u << 2);
        for (TDBLevel *c = root_->First(); !root_->Eof(); c = root_->MoveBy(1))
            if (auto *names = dynamic_cast<TNameSetDBLevel *>(c))
                ComboBoxNameFile->AddItem(names->GetDisplayName(), names->DiskPath());
        root_->SetFilter(saved);
    }
    ComboBoxNameFile->setCurrentIndex(0);
}

void TNewAgregatDlg::SetGroups(const QVariantList &groups, int selected)
{
    GroupListBox->clear();
    for (const QVariant &g : groups) {
        const QVariantMap m = g.toMap();
        auto *item = new QListWidgetItem(m.value(QStringLiteral("Text")).toString(), GroupListBox);
        item->setData(Qt::UserRole, m.value(QStringLiteral("Code")));
        item->setData(Qt::UserRole + 1, m.value(QStringLiteral("Program")));
    }
    // The empty case must be tested first, because clamp with an upper bound of -1 and a lower
    // bound of 0 is undefined. With five groups a selected of 9 becomes 4, and -1 becomes 0.
    GroupListBox->setCurrentRow(groups.isEmpty() ? -1 : std::clamp(selected, 0, int(groups.size()) - 1));
    // Called outright because setCurrentRow emits nothing when the row does not change. With no
    // groups the row stays -1, and the passport list would otherwise keep its former state.
    GroupListBoxClick();
}

void TNewAgregatDlg::SetNameFields(const QString &name, const QString &directory)
{
    // Without the flag, the name's textChanged handler would mark the name as typed and derive a
    // directory from it.
    settingName_ = true;
    NameEdit->setText(name);
    DirEdit->setText(directory);
    settingName_ = false;
}

// Only passports of the current group are in the list, so SetGroups has to run first. Pointers are
// compared and psp is not dereferenced; when nothing matches, null included, the selection stays.
// A changed row runs MarkListBoxClick, which may replace the name, directory and naming table.
void TNewAgregatDlg::SelectPassport(TPspDBLevel *psp)
{
    for (int i = 0; i < MarkListBox->count(); ++i)
        if (PassportOfItem(MarkListBox->item(i)) == psp) {
            MarkListBox->setCurrentRow(i);
            return;
        }
}

int TNewAgregatDlg::SelectedGroup() const { return GroupListBox->currentRow(); }

TPspDBLevel *TNewAgregatDlg::SelectedPassport() const { return PassportOfItem(MarkListBox->currentItem()); }

// Index -1 (nothing selected) and index 0 (the empty line) both mean that no table is chosen.
QString TNewAgregatDlg::NamesFile() const { return ComboBoxNameFile->currentIndex() <= 0 ? QString() : ComboBoxNameFile->GetSelectedString(); }

// Refills the passports for the selected group and selects the first. Signals are blocked
// meanwhile, so that MarkListBoxClick runs once, at the end, on the finished list instead of on
// each intermediate row change.
void TNewAgregatDlg::GroupListBoxClick()
{
    MarkListBox->blockSignals(true);
    MarkListBox->clear();
    QListWidgetItem *group = GroupListBox->currentItem();
    if (group && root_) {
        const QString code = group->data(Qt::UserRole).toString();
        // As in FillNameFiles, the root's filter is borrowed for the walk and restored after it.
        const std::uint16_t saved = root_->SetFilter(1u << 1);
        for (TDBLevel *c = root_->First(); !root_->Eof(); c = root_->MoveBy(1))
            if (auto *p = dynamic_cast<TPspDBLevel *>(c); p && p->HasGroup(code)) {
                auto *item = new QListWidgetItem(p->GetDisplayName(), MarkListBox);
                item->setData(Qt::UserRole, QVariant::fromValue<void *>(p));
            }
        root_->SetFilter(saved);
    }
    MarkListBox->setCurrentRow(MarkListBox->count() > 0 ? 0 : -1);
    MarkListBox->blockSignals(false);
    TPspDBLevel *p = SelectedPassport();
    // These states matter most when the group has no passport: MarkListBoxClick then returns at
    // once, and the null test here is what disables the edit button and the naming controls.
    PspBitBtn->setEnabled(p && p->IsEditable());
    BitBtnAddName->setEnabled(p && p->GroupFlag);
    ComboBoxNameFile->setEnabled(p && p->GroupFlag);
    // Must come before MarkListBoxClick: the refill resets the combo box to its empty line and
    // would wipe out the table chosen to match the passport.
    FillNameFiles();
    MarkListBoxClick();
}

void TNewAgregatDlg::MarkListBoxClick()
{
    TPspDBLevel *p = SelectedPassport();
    if (!p)
        return;
    // A name the user has typed is kept when the passport changes; otherwise one is suggested from
    // the passport.
    if (!nameEdited_) {
        settingName_ = true;
        NameEdit->setText(TrimBlanks(p->GetDisplayName()) + u'-');
        // The directory is built from the text read back from the field, so a name cut to the
        // field's maximum length gives a matching directory. A passport "GT 10" yields the name
        // "GT 10-" and the directory "_GT_10-".
        DirEdit->setText(DirectoryFor(NameEdit->text()));
        settingName_ = false;
    }
    // Cleared even if the typed name was just kept, so typing protects the name for one call only.
    // The next passport change suggests a name again unless the user types in between.
    nameEdited_ = false;
    PspBitBtn->setEnabled(p->Editable);
    BitBtnDel->setEnabled(p->Editable);
    // Hides all three passport buttons together for files with this prefix; the comparison is
    // case-sensitive.
    GroupBoxPSP->setVisible(!p->GetFileName().startsWith(QStringLiteral("NR_")));
    // A naming table named like the passport, in the archive's own PSP folder, is chosen with it.
    if (root_) {
        // Only the last suffix is cut: a passport file "K100.psp" leads to "K100.NAM", and
        // "A.B.psp" to "A.B.NAM".
        const QString base = QFileInfo(p->DiskPath()).completeBaseName();
        const QStringList found = ListNoCase(root_->PspDir(), {base + QStringLiteral(".NAM")}, true, false);
        // Starts at 1 to pass over the empty line. File names are compared without their folders
        // and without regard to case. If no line matches, the present choice stays.
        if (!found.isEmpty())
            for (int i = 1; i < ComboBoxNameFile->count(); ++i)
                if (QFileInfo(ComboBoxNameFile->GetItemString(i)).fileName().compare(QFileInfo(found.first()).fileName(), Qt::CaseInsensitive) == 0)
                    ComboBoxNameFile->setCurrentIndex(i);
    }
    // The size equals the fixed size of PspImage; change them together. A new QImage holds
    // undefined pixels, so it is filled with the button colour before the passport draws on it.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(palette().color(QPalette::Button));
    if (p->DrawPicture(picture))
        PspImage->setPixmap(QPixmap::fromImage(picture));
    else
        PspImage->clear();
}

// ---------------------------------------------------------------- TDlgEditNames

TDlgEditNames::TDlgEditNames(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DlgEditNames"));
    Label1 = new QLabel(LoadResText(5401), this);
    Label2 = new QLabel(LoadResText(5402), this);
    EditFull = new QLineEdit(this);
    EditFull->setObjectName(QStringLiteral("EditFull"));
    // The limits of 60 and 6 characters are applied again in AskEntry, so a change has to be made
    // in both places.
    EditFull->setMaxLength(60);
    EditShort = new QLineEdit(this);
    EditShort->setObjectName(QStringLiteral("EditShort"));
    EditShort->setMaxLength(6);
    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EditFull, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(EditShort, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(StandardButtons(this, OKBtn, CancelBtn, HelpBtn, 23));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

// ---------------------------------------------------------------- TNameSetupDlg

namespace {
// The two names live in item data, not in the visible text, because Refresh rewrites the text
// according to the check boxes and may even leave it empty.
constexpr int kFullRole = Qt::UserRole;
constexpr int kShortRole = Qt::UserRole + 1;

// Counts the ancestors: 0 for the top node, 1 for an entry directly below it, 2 for that entry's
// child. The item must not be null.
int Depth(QTreeWidgetItem *item)
{
    int d = 0;
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++d;
    return d;
}

// The top node is only a heading and carries no names, so having a parent is what marks an entry.
// Null is accepted and gives false.
bool HasEntry(QTreeWidgetItem *item) { return item && item->parent(); }
}  // namespace

TNameSetupDlg::TNameSetupDlg(TProgDBLevel *root, QWidget *parent) : QDialog(parent), root_(root)
{
    setObjectName(QStringLiteral("NameSetupDlg"));
    setWindowTitle(LoadResText(9401));
    EditNaim = new QLineEdit(this);
    EditNaim->setObjectName(QStringLiteral("EditNaim"));
    EditNaim->setMaxLength(60);
    EditFileName = new QLineEdit(this);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setMaxLength(60);
    BitBtnAdd = new QPushButton(LoadResText(9404), this);
    BitBtnAdd->setObjectName(QStringLiteral("BitBtnAdd"));
    BitBtnDel = new QPushButton(LoadResText(9405), this);
    BitBtnDel->setObjectName(QStringLiteral("BitBtnDel"));
    BitBtnEdit = new QPushButton(LoadResText(9406), this);
    BitBtnEdit->setObjectName(QStringLiteral("BitBtnEdit"));
    GroupBox1 = new QGroupBox(LoadResText(9407), this);
    RadioButtonFullName = new QCheckBox(LoadResText(9408), GroupBox1);
    RadioButtonFullName->setObjectName(QStringLiteral("RadioButtonFullName"));
    RadioButtonFullName->setChecked(true);
    RadioButtonShortName = new QCheckBox(LoadResText(9409), GroupBox1);
    RadioButtonShortName->setObjectName(QStringLiteral("RadioButtonShortName"));
    auto *show = new QVBoxLayout(GroupBox1);
    show->addWidget(RadioButtonFullName);
    show->addWidget(RadioButtonShortName);
    GroupBox2 = new QGroupBox(LoadResText(9410), this);
    NameTree = new QTreeWidget(GroupBox2);
    NameTree->setObjectName(QStringLiteral("NameTree"));
    NameTree->setHeaderHidden(true);
    auto *example = new QVBoxLayout(GroupBox2);
    example->addWidget(NameTree);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadResText(9402), this), 0, 0);
    grid->addWidget(EditNaim, 0, 1);
    grid->addWidget(new QLabel(LoadResText(9403), this), 1, 0);
    grid->addWidget(EditFileName, 1, 1);
    auto *commands = new QHBoxLayout;
    commands->addWidget(BitBtnAdd);
    commands->addWidget(BitBtnDel);
    commands->addWidget(BitBtnEdit);
    commands->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(commands);
    layout->addWidget(GroupBox1);
    layout->addWidget(GroupBox2, 1);
    layout->addLayout(StandardButtons(this, OKBtn, CancelBtn, HelpBtn, 23));
    OKBtn->setText(LoadResText(90));

    // OK is not tied directly to accept: when Save refuses, the dialog stays open with everything
    // the user has entered.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    connect(BitBtnAdd, &QPushButton::clicked, this, [this] { AddEntry(); });
    connect(BitBtnEdit, &QPushButton::clicked, this, [this] { EditEntry(); });
    connect(BitBtnDel, &QPushButton::clicked, this, [this] { DeleteEntry(); });
    connect(NameTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    connect(RadioButtonFullName, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(RadioButtonShortName, &QCheckBox::toggled, this, [this] { Refresh(); });
    resize(520, 560);
    // Runs last because it reads the check boxes and sets the buttons, and because it creates the
    // top node on which the other methods rely.
    Refresh();
}

void TNameSetupDlg::Refresh()
{
    // Keeps exactly one node at the top, made on the first call and selected so that the first
    // entry can be added at once. AskEntry searches from this node without a null test, and
    // DeleteEntry does not remove it.
    if (NameTree->topLevelItemCount() == 0) {
        auto *top = new QTreeWidgetItem(NameTree, {LoadResText(9411)});
        NameTree->setCurrentItem(top);
    }
    const bool full = RadioButtonFullName->isChecked(), brief = RadioButtonShortName->isChecked();
    std::function<void(QTreeWidgetItem *)> relabel = [&](QTreeWidgetItem *item) {
        if (HasEntry(item)) {
            const QString f = item->data(0, kFullRole).toString(), s = item->data(0, kShortRole).toString();
            // For the names "Bearing" and "BRG", both boxes give "Bearing (BRG)", one box gives
            // just its own name, and neither gives an empty label.
            item->setText(0, full && brief ? f + QStringLiteral(" (") + s + u')' : full ? f : brief ? s : QString());
        }
        // Every refresh opens the whole tree again, including branches the user had closed.
        item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i)
            relabel(item->child(i));
    };
    relabel(NameTree->topLevelItem(0));
    UpdateButtons();
}

void TNameSetupDlg::UpdateButtons()
{
    QTreeWidgetItem *item = NameTree->currentItem();
    const int depth = item ? Depth(item) : -1;
    // Adding under depths 0 to 2 puts entries at depths 1 to 3 and no deeper. AddEntry tests the
    // same limit, so the two must change together.
    BitBtnAdd->setEnabled(item && depth <= 2);
    BitBtnDel->setEnabled(item && depth >= 1);
    BitBtnEdit->setEnabled(item && depth >= 1 && HasEntry(item));
}

// full and shortName supply the starting text and are overwritten only on success; after a cancel
// they are as they came. except is the entry being edited, left out of the duplicate search so
// that it does not clash with its own names; it is null for a new entry.
bool TNameSetupDlg::AskEntry(const QString &caption, QString &full, QString &shortName, QTreeWidgetItem *except)
{
    TDlgEditNames dlg(this);
    dlg.setWindowTitle(caption);
    dlg.EditFull->setText(full);
    dlg.EditShort->setText(shortName);
    // The same dialog object is shown again after an error, so the user corrects the typed text
    // instead of starting over.
    for (;;) {
        if (ExecModal(dlg) != QDialog::Accepted)
            return false;
        const QString f = dlg.EditFull->text().trimmed().left(60), s = dlg.EditShort->text().trimmed().left(6);
        int error = 0;
        if (f.isEmpty())
            error = 9413;
        else if (s.isEmpty())
            error = 9414;
        else {
            // Walks the whole tree depth first, not just the siblings, since both names must be
            // unique across the table. The match is exact, including case. The first clash ends
            // the walk with the number of the message to show; 0 means no clash.
            std::function<int(QTreeWidgetItem *)> search = [&](QTreeWidgetItem *item) -> int {
                if (item != except && HasEntry(item)) {
                    if (item->data(0, kFullRole).toString() == f)
                        return 9415;
                    if (item->data(0, kShortRole).toString() == s)
                        return 9416;
                }
                for (int i = 0; i < item->childCount(); ++i)
                    if (int e = search(item->child(i)))
                        return e;
                return 0;
            };
            error = search(NameTree->topLevelItem(0));
        }
        if (error) {
            ShowMsgDlg(LoadResText(error), mtError, mbOK | mbHelp);
            continue;
        }
        full = f;
        shortName = s;
        return true;
    }
}

bool TNameSetupDlg::AddEntry()
{
    QTreeWidgetItem *parent = NameTree->currentItem();
    // Repeats the button's condition because the method is public and can be called without the
    // button.
    if (!parent || Depth(parent) > 2)
        return false;
    QString full, shortName;
    if (!AskEntry(LoadResText(9412), full, shortName, nullptr))
        return false;
    auto *item = new QTreeWidgetItem(parent);
    item->setData(0, kFullRole, full);
    item->setData(0, kShortRole, shortName);
    Refresh();
    return true;
}

bool TNameSetupDlg::EditEntry()
{
    QTreeWidgetItem *item = NameTree->currentItem();
    // Refuses both a missing selection and the top heading, whose names do not exist.
    if (!HasEntry(item))
        return false;
    QString full = item->data(0, kFullRole).toString(), shortName = item->data(0, kShortRole).toString();
    if (!AskEntry(LoadResText(9406), full, shortName, item))
        return false;
    item->setData(0, kFullRole, full);
    item->setData(0, kShortRole, shortName);
    Refresh();
    return true;
}

void TNameSetupDlg::DeleteEntry()
{
    QTreeWidgetItem *item = NameTree->currentItem();
    if (!item || Depth(item) < 1)
        return;
    if (ShowMsgDlg(LoadResText(9417), mtConfirmation, mbYes | mbNo | mbHelp) != mrYes)
        return;
    // Deleting a tree item takes it out of its parent and destroys all its children too, so a
    // whole branch goes with one confirmation.
    delete item;
    Refresh();
}

// Does all its checks before touching the disk, then writes the table and adds its level to the
// root. A refusal shows a message and returns false; without a root it returns false silently.
bool TNameSetupDlg::Save()
{
    if (!root_)
        return false;
    const QString name = TrimBlanks(EditNaim->text()).left(60);
    QString file = TrimBlanks(EditFileName->text()).left(60);
    if (name.isEmpty()) {
        ShowMsgDlg(LoadResText(9418), mtError, mbOK);
        return false;
    }
    if (file.isEmpty()) {
        ShowMsgDlg(LoadResText(9419), mtError, mbOK);
        return false;
    }
    // "Pumps" becomes "Pumps.nam", while a name that already contains a dot, such as "Pumps.v2",
    // is left as typed.
    if (!file.contains(u'.'))
        file += QStringLiteral(".nam");
    // Tested before the name is joined to the PSP folder, so that it stays a single part of that
    // path.
    if (!IsSafePathPart(file)) {
        ShowMsgDlg(FormatResText(99001, {file}), mtError, mbOK);
        return false;
    }
    // The root keeps full paths: compare the table's full path, not its bare file name.
    const QString path = root_->PspDir() + u'/' + file;
    const int clash = root_->FindClash(nullptr, name, path);
    // The disk is looked at only when no level clashes, which leaves a clash of 2 to its own
    // message below. A file can exist without a level in the tree; this test keeps it from being
    // overwritten, and lets the failure branch below remove the path knowing it was not there
    // before.
    if (clash == 1 || (clash == 0 && ExistsNoCase(root_->PspDir(), file))) {
        ShowMsgDlg(FormatResText(9420, {file}), mtError, mbOK);
        return false;
    }
    if (clash == 2) {
        ShowMsgDlg(QStringLiteral("Такое наименование уже есть"), mtError, mbOK);
        return false;
    }
    QTreeWidgetItem *top = NameTree->topLevelItem(0);
    if (!top || top->childCount() == 0) {
        ShowMsgDlg(QStringLiteral("Вы не ввели ни одного наименования"), mtError, mbOK);
        return false;
    }
    TIniFile ini(path);
    TIniBatch batch(ini);
    bool ok = ini.WriteString(QStringLiteral("Title"), QStringLiteral("Name"), name);
    // Sections are numbered from 1, each parent before its children. With A holding A1, followed
    // by B, section 1 is A (Point 1, Node 0), 2 is A1 (Point 0, Node 1), 3 is B (both 0), and
    // Count is 3. Node is 1 only at depth 2, so an entry at depth 3 gets 0 again.
    int section = 0;
    std::function<void(QTreeWidgetItem *)> write = [&](QTreeWidgetItem *item) {
        if (ok && HasEntry(item)) {
            const QString s = QString::number(++section);
            ok = ini.WriteString(s, QStringLiteral("FullName"), item->data(0, kFullRole).toString()) &&
                 ini.WriteString(s, QStringLiteral("ShortName"), item->data(0, kShortRole).toString()) &&
                 ini.WriteInteger(s, QStringLiteral("Point"), item->childCount() > 0 ? 1 : 0) &&
                 ini.WriteInteger(s, QStringLiteral("Node"), Depth(item) == 2 ? 1 : 0);
        }
        // Once a write has failed, ok stops the loops and no further sections are written.
        for (int i = 0; ok && i < item->childCount(); ++i)
            write(item->child(i));
    };
    // The top node gets no section of its own; it only starts the walk.
    write(top);
    // The count is known only after the walk, so it is written last. The chain stops at the first
    // failure, and then Commit is not called.
    ok = ok && ini.WriteInteger(QStringLiteral("Title"), QStringLiteral("Count"), section) && batch.Commit();
    if (!ReportIniSave(ini, ok)) {
        // A new table that could not be written whole leaves no file behind.
        QFile::remove(path);
        return false;
    }
    try {
        // Done after the file is written, since the level is constructed from its path. The
        // unique_ptr hands ownership over to AdoptChild. A failure to open the file is only
        // logged, and Save still returns true.
        AdoptChild(root_, std::make_unique<TNameSetDBLevel>(root_, path), path);
    } catch (const EFailOpenFile &e) {
        // The table is written; it shows in the tree at the next load.
        ProgramLog().warn("naming table {}: no tree level ({})", path.toStdString(), e.Message.toStdString());
    }
    return true;
}

// ---------------------------------------------------------------- registration

void RegisterArchiveDialogs()
{
    RegisterDialog(QStringLiteral("NewStantion"), [](TDialogRequest &r) {
        TNewStantionDlg dlg(OwnerWindow());
        dlg.setWindowTitle(r.Fields.value(QStringLiteral("Caption")).toString());
        dlg.Label1->setText(r.Fields.value(QStringLiteral("NameLabel")).toString());
        dlg.Label2->setText(r.Fields.value(QStringLiteral("DirLabel")).toString());
        // A missing or zero MaxLength leaves the field's default limit. The limit is set before
        // the text, so a longer name is cut as it is put in.
        const int max = r.Fields.value(QStringLiteral("MaxLength")).toInt();
        if (max > 0)
            dlg.NameEdit->setMaxLength(max);
        dlg.NameEdit->setText(r.Fields.value(QStringLiteral("Name")).toString());
        dlg.DirEdit->setText(r.Fields.value(QStringLiteral("Directory")).toString());
        // A cancel returns before the fields are written, so the caller finds its own values
        // unchanged.
        if (ExecModal(dlg) != QDialog::Accepted)
            return int(mrCancel);
        r.Fields[QStringLiteral("Name")] = dlg.NameEdit->text();
        r.Fields[QStringLiteral("Directory")] = dlg.DirEdit->text();
        return int(mrOk);
    });
    RegisterDialog(QStringLiteral("NewAgregat"), [](TDialogRequest &r) {
        // The pointer travels as void, so the caller must have stored it as a TStantionDBLevel
        // pointer for this cast to be valid.
        auto *level = static_cast<TStantionDBLevel *>(r.Fields.value(QStringLiteral("Level")).value<void *>());
        TNewAgregatDlg dlg(level, OwnerWindow());
        dlg.setWindowTitle(r.Fields.value(QStringLiteral("Caption")).toString());
        dlg.Label2->setText(r.Fields.value(QStringLiteral("DirLabel")).toString());
        dlg.Label4->setText(r.Fields.value(QStringLiteral("MarkLabel")).toString());
        const int max = r.Fields.value(QStringLiteral("MaxLength")).toInt();
        if (max > 0)
            dlg.NameEdit->setMaxLength(max);
        const bool again = r.Fields.value(QStringLiteral("Shown")).toBool();
        // On the first showing the fields are set before the lists. Selecting a passport then
        // replaces them with the suggested name and directory, so the given values remain only
        // when no passport is selected.
        if (!again)
            dlg.SetNameFields(r.Fields.value(QStringLiteral("Name")).toString(), r.Fields.value(QStringLiteral("Directory")).toString());
        dlg.SetGroups(r.Fields.value(QStringLiteral("Groups")).toList(), r.Fields.value(QStringLiteral("GroupIndex")).toInt());
        if (again) {
            // Shown again as the user left it.
            dlg.SelectPassport(static_cast<TPspDBLevel *>(r.Fields.value(QStringLiteral("Psp")).value<void *>()));
            // Restored after SelectPassport, whose row change may have suggested another name. The
            // naming table follows for the same reason: MarkListBoxClick may have chosen one. If
            // the saved table is no longer listed, the empty line is taken.
            dlg.SetNameFields(r.Fields.value(QStringLiteral("Name")).toString(), r.Fields.value(QStringLiteral("Directory")).toString());
            dlg.ComboBoxNameFile->SelectString(r.Fields.value(QStringLiteral("NamesFile")).toString());
            if (dlg.ComboBoxNameFile->currentIndex() < 0)
                dlg.ComboBoxNameFile->setCurrentIndex(0);
        }
        // Stored in the request itself, so a caller that passes the same request again gets the
        // restoring branch above.
        r.Fields[QStringLiteral("Shown")] = true;
        const int result = ExecModal(dlg);
        // Unlike in "NewStantion", the fields are written back whatever the result, a cancel
        // included, because the passport buttons also close the dialog and its state is needed for
        // the next showing.
        r.Fields[QStringLiteral("Name")] = dlg.NameEdit->text();
        r.Fields[QStringLiteral("Directory")] = dlg.DirEdit->text();
        r.Fields[QStringLiteral("GroupIndex")] = dlg.SelectedGroup();
        r.Fields[QStringLiteral("Psp")] = QVariant::fromValue<void *>(dlg.SelectedPassport());
        r.Fields[QStringLiteral("NamesFile")] = dlg.NamesFile();
        // Only the rejected result is translated; 1, 3, 4 and 5 from the buttons pass through
        // unchanged.
        return result == QDialog::Rejected ? int(mrCancel) : result;
    });
}
