/*
 * Edits a measuring route as a tree, and supplies the dialogs for choosing a collector and
 * correcting a name. Each node below the root carries its packed route record as bytes; the root
 * carries none, and much of the code tells it apart by that. Init must follow construction: it
 * fills the lists and loads the file into the tree. The editors then exchange values with the
 * records through ShowParams and ReadParams, and SaveRoute walks the tree to write the file anew.
 * InstallRouteWindows makes the editor, the dialogs and the collector exchanges available to the
 * rest of the program.
 */
#include "IMPORT/ui/RouteDialog.h"

#include "IMPORT/ui/KvarzForms.h"
#include "IMPORT/ui/OrselForms.h"
#include "IMPORT/ui/MicrologForms.h"
#include "IMPORT/ui/VikForms.h"

#include "analysis/SelectLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/PathLevels.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/ShortNumbers.h"
#include "core/SignalTypes.h"
#include "platform/DialogSeam.h"
#include "platform/WholeFile.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <spdlog/logger.h>

namespace {

// The role under which a node keeps its record bytes, apart from the text shown in the tree.
constexpr int kItemRole = Qt::UserRole + 1;

QComboBox *ValueCombo(QWidget *parent, const QList<std::pair<QString, int>> &entries)
{
    auto *c = new QComboBox(parent);
    for (const auto &[text, value] : entries)
        c->addItem(text, value);
    return c;
}

// The length limit binds what is typed, so it must cover the longest listed entry: the limit of 5
// for the line count just fits 51200.
QComboBox *TextCombo(QWidget *parent, const QStringList &entries, int maxLength)
{
    auto *c = new QComboBox(parent);
    c->setEditable(true);
    c->addItems(entries);
    c->lineEdit()->setMaxLength(maxLength);
    return c;
}

int ChosenValue(const QComboBox *c, int none) { return c->currentIndex() < 0 ? none : c->currentData().toInt(); }

// A value that is not in the list gives index -1, which leaves the combo without a choice;
// ChosenValue then answers with its fallback.
void SelectValue(QComboBox *c, int value) { c->setCurrentIndex(c->findData(value)); }

// On failure value becomes 0, not its former content, so a caller that preset a default must check
// the result before using it.
bool WholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

}  // namespace

TRouteDialog::TRouteDialog(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(LoadResText(20006));
    setObjectName(QStringLiteral("RouteDialog"));
    TreeRoute = new QTreeWidget(this);
    TreeRoute->setHeaderHidden(true);
    // The editors hold what the route file keeps: a shorter limit would cut a stored name on
    // display, and Apply or Save would write the cut text back.
    EditName = new QLineEdit(this);
    EditName->setMaxLength(kRouteNameLength);
    EditId = new QLineEdit(this);
    EditId->setMaxLength(kRouteNameLength);
    EditDeskr = new QLineEdit(this);
    EditDeskr->setEnabled(false);
    TipComboBox = ValueCombo(this, {});
    EdIzmComboBox = ValueCombo(this, {});
    AvgCountComboBox = ValueCombo(this, {});
    ComboBoxAllSpectr = TextCombo(this, {}, 5);
    // The band edges are shown 7 characters wide; their editors take all of them.
    ComboBoxF0 = TextCombo(this, {}, 7);
    ComboBoxFN = TextCombo(this, {}, 7);
    CheckBoxStamper = new QCheckBox(LoadResText(20020), this);
    BitBtnAdd = new QPushButton(LoadResText(20023), this);
    BitBtnDel = new QPushButton(LoadResText(20024), this);
    BitBtnApply = new QPushButton(LoadResText(20021), this);
    BitBtnRetry = new QPushButton(LoadResText(20022), this);
    OKBtn = new QPushButton(LoadResText(20025), this);
    CancelBtn = new QPushButton(LoadResText(91), this);
    HelpBtn = new QPushButton(LoadResText(92), this);
    // In a dialog an auto-default button takes over the Enter key while it has focus. Switching
    // this off keeps Enter on Apply, the one default button.
    for (QPushButton *b : {BitBtnAdd, BitBtnDel, BitBtnRetry, OKBtn, CancelBtn, HelpBtn})
        b->setAutoDefault(false);
    BitBtnApply->setDefault(true);

    auto *form = new QGridLayout;
    int row = 0;
    // The label uses the current row and the editor advances it, so both land in the same row and
    // the next call starts below them.
    auto addRow = [&](int text, QWidget *w) {
        form->addWidget(new QLabel(LoadResText(text), this), row, 0);
        form->addWidget(w, row++, 1, 1, 3);
    };
    addRow(20012, EditId);
    addRow(20013, EditDeskr);
    addRow(20014, TipComboBox);
    form->addWidget(EdIzmComboBox, row++, 1, 1, 3);
    addRow(20015, ComboBoxAllSpectr);
    form->addWidget(new QLabel(LoadResText(20016), this), row++, 0, 1, 4);
    form->addWidget(new QLabel(LoadResText(20017), this), row, 0);
    auto *f0 = new QHBoxLayout;
    f0->addWidget(ComboBoxF0, 1);
    f0->addWidget(new QLabel(LoadResText(303), this));
    form->addLayout(f0, row, 1);
    form->addWidget(new QLabel(LoadResText(20018), this), row, 2);
    auto *fn = new QHBoxLayout;
    fn->addWidget(ComboBoxFN, 1);
    fn->addWidget(new QLabel(LoadResText(303), this));
    form->addLayout(fn, row++, 3);
    addRow(20019, AvgCountComboBox);
    form->addWidget(CheckBoxStamper, row++, 0, 1, 4);
    auto *edit = new QHBoxLayout;
    for (QPushButton *b : {BitBtnApply, BitBtnRetry})
        edit->addWidget(b);
    form->addLayout(edit, row++, 0, 1, 4);

    auto *name = new QHBoxLayout;
    name->addWidget(new QLabel(LoadResText(20011), this));
    name->addWidget(EditName, 1);
    auto *treeButtons = new QHBoxLayout;
    treeButtons->addWidget(BitBtnAdd);
    treeButtons->addWidget(BitBtnDel);
    auto *left = new QVBoxLayout;
    left->addWidget(TreeRoute, 1);
    left->addLayout(treeButtons);
    auto *middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    right->addLayout(form);
    right->addStretch(1);
    middle->addLayout(right);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    for (QPushButton *b : {OKBtn, CancelBtn, HelpBtn})
        bottom->addWidget(b);
    auto *all = new QVBoxLayout(this);
    all->addLayout(name);
    all->addLayout(middle, 1);
    all->addLayout(bottom);
    resize(760, 480);

    connect(BitBtnAdd, &QPushButton::clicked, this, &TRouteDialog::AddClick);
    connect(BitBtnDel, &QPushButton::clicked, this, &TRouteDialog::DelClick);
    connect(BitBtnApply, &QPushButton::clicked, this, &TRouteDialog::ApplyClick);
    connect(BitBtnRetry, &QPushButton::clicked, this, &TRouteDialog::RetryClick);
    connect(OKBtn, &QPushButton::clicked, this, &TRouteDialog::OkClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // The builder has no help topic of its own: Help opens the help's contents.
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
    // The signal also arrives with a null node when the tree loses its current item; ShowParams
    // then falls back to the root.
    connect(TreeRoute, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        ShowParams(node);
        UpdateButtons();
    });

    // The choice of machine is held as a replaceable function, and AddClick does nothing if it is
    // empty. A cancelled selection returns null, which AddClick also takes as nothing to add.
    PickMachine = [this](TDBLevel *station) -> TDBLevel * {
        TDBLevel *picked = nullptr;
        if (!SelectLevel(this, station, station, picked, std::uint16_t((1u << 0) | (1u << 1)), 7))
            return nullptr;
        return picked;
    };
}

TRouteDialog::~TRouteDialog() = default;

// May be called again on the same dialog, since each list is cleared before it is filled. The
// order matters: a combo selects its first entry when filled from empty, so the choices are reset
// after filling, and the route is loaded last so that its values are not wiped by that reset.
void TRouteDialog::Init(TDBLevel *station, const QString &path)
{
    TipComboBox->clear();
    for (int t : {2, 4})
        TipComboBox->addItem(GetTipName(t), t);
    EdIzmComboBox->clear();
    for (int u : {4, 2, 1})
        EdIzmComboBox->addItem(GetEdIzmName(u), u);
    AvgCountComboBox->clear();
    // One average is displayed as a dash, but its data value stays 1, and the data value is what
    // goes into the record.
    for (int a : {1, 2, 4, 8})
        AvgCountComboBox->addItem(a == 1 ? QStringLiteral("-") : QString::number(a), a);
    ComboBoxAllSpectr->clear();
    for (int n : {100, 200, 400, 800, 1600, 3200, 6400, 12800, 25600, 51200})
        ComboBoxAllSpectr->addItem(QString::number(n));
    ComboBoxF0->clear();
    ComboBoxF0->addItems({QStringLiteral("0"), QStringLiteral("10")});
    ComboBoxFN->clear();
    for (int n : {100, 200, 400, 800, 1600, 3200, 6400, 10000})
        ComboBoxFN->addItem(QString::number(n));
    // Nothing chosen until a route point shows its values: Add then takes the defaults.
    for (QComboBox *c : {TipComboBox, EdIzmComboBox, AvgCountComboBox, ComboBoxAllSpectr, ComboBoxF0, ComboBoxFN})
        c->setCurrentIndex(-1);
    station_ = station;
    path_ = path;
    LoadRoute();
}

// Fails for a null node, for the root and for bytes of the wrong length. The length check keeps
// the copy within the fixed array of the record, and callers use the failure to recognise a node
// without a record.
bool TRouteDialog::ItemOf(QTreeWidgetItem *node, TRouteItem &item)
{
    if (!node)
        return false;
    const QByteArray bytes = node->data(0, kItemRole).toByteArray();
    if (bytes.size() != kRouteItemSize)
        return false;
    std::copy(bytes.begin(), bytes.end(), item.Bytes.begin());
    return true;
}

// The record is stored as a copy, so a changed item takes effect only once it is put back through
// this method.
void TRouteDialog::SetItemOf(QTreeWidgetItem *node, const TRouteItem &item)
{
    node->setData(0, kItemRole, QByteArray(reinterpret_cast<const char *>(item.Bytes.data()), kRouteItemSize));
}

// Reads depth first: a record, then its children, then its next sibling. The position is shared by
// all levels of the recursion, so after the children it already stands at the sibling. Example: A
// (children, next), A1 (next), A2, B. A is read, the inner call takes A1 and A2 and returns, and
// the outer loop goes on with B because A has a next.
void TRouteDialog::ReadChain(const QByteArray &bytes, qsizetype &at, QTreeWidgetItem *parent, bool legacy)
{
    for (;;) {
        // A file that ends early ends the chain here; the nodes already read stay in the tree. A
        // partial record at the end is not used.
        if (at + kRouteItemSize > bytes.size())
            return;
        std::vector<TRouteItem> one = ParseRouteItems(bytes.mid(at, kRouteItemSize), 0, legacy);
        at += kRouteItemSize;
        const TRouteItem &item = one.front();
        auto *node = new QTreeWidgetItem(parent, {item.Name()});
        SetItemOf(node, item);
        if (item.HasChildren())
            ReadChain(bytes, at, node, legacy);
        if (!item.HasNext())
            return;
    }
}

void TRouteDialog::LoadRoute()
{
    TreeRoute->clear();
    // Clearing the tree deleted the earlier root with its nodes, so a new one is made on each
    // load. It gets no record, which protects it from deletion and renaming.
    Root = new QTreeWidgetItem(TreeRoute, {LoadResText(20006)});
    ShowParams(Root);
    QFile f(path_);
    if (!path_.isEmpty() && f.open(QIODevice::ReadOnly)) {
        if (f.size() > kMaxRouteFileSize) {
            ProgramLog().warn("route {}: too large to edit", path_.toStdString());
        } else {
            const QByteArray bytes = f.readAll();
            TRouteFileHeader header;
            // If the header is not recognised, neither the name nor the tree is filled and only
            // the root remains.
            if (ParseRouteHeader(bytes, header)) {
                EditName->setText(header.Name);
                qsizetype at = kRouteHeaderSize;
                ReadChain(bytes, at, Root, header.Legacy);
            }
        }
        Root->setExpanded(true);
        ShowParams(Root);
    }
    TreeRoute->setCurrentItem(Root);
    UpdateButtons();
}

// Writes the given node and the siblings after it, each followed at once by its children, which is
// the order ReadChain expects. The node must have a parent and must not be null, so callers check
// the child count first.
void TRouteDialog::WriteChain(QByteArray &out, QTreeWidgetItem *first)
{
    QTreeWidgetItem *parent = first->parent();
    for (int i = parent->indexOfChild(first); i < parent->childCount(); ++i) {
        QTreeWidgetItem *node = parent->child(i);
        TRouteItem item;
        if (!ItemOf(node, item))
            continue;
        item.SetName(node->text(0).left(kRouteNameLength));
        // Both link flags are worked out again from the tree, so adding and deleting nodes need
        // not maintain them. Of three siblings the first two get the next flag and the third does
        // not.
        item.SetHasNext(i + 1 < parent->childCount());
        item.SetHasChildren(node->childCount() > 0);
        // The updated record is stored in the node too, so the tree and the written bytes agree.
        SetItemOf(node, item);
        out.append(reinterpret_cast<const char *>(item.Bytes.data()), kRouteItemSize);
        if (node->childCount() > 0)
            WriteChain(out, node->child(0));
    }
}

bool TRouteDialog::SaveRoute()
{
    // A new route has no path until its first save, when the station supplies a file name. The
    // path is then kept, so a later save goes to the same file. With no station, or one that gives
    // no name, the user is told and nothing is written.
    if (path_.isEmpty()) {
        auto *station = dynamic_cast<TPathDBLevel *>(station_);
        const QString name = station ? station->MakeFileName(u'R') : QString();
        if (name.isEmpty()) {
            ShowMsgDlg(LoadResText(20007), mtError, mbOK);
            return false;
        }
        path_ = name;
    }
    QByteArray out = PackRouteHeader(EditName->text().left(kRouteNameLength));
    if (Root->childCount() > 0)
        WriteChain(out, Root->child(0));
    // The route is replaced whole: a failure leaves the route file as it was.
    QString reason;
    if (!WriteFileWhole(path_, out, &reason)) {
        ProgramLog().warn("route {} not written: {}", path_.toStdString(), reason.toStdString());
        ShowMsgDlg(LoadResText(20008) + u'\n' + reason, mtError, mbOK);
        return false;
    }
    return true;
}

int TRouteDialog::ShowModal() { return ExecModal(*this) == QDialog::Accepted ? mrOk : mrCancel; }

QString TRouteDialog::RouteName() { return TrimBlanks(EditName->text()); }

// Starts from a copy of the template, so the measuring parameters carry over, and then sets names,
// kind and place from the level. The kind is the level number; AddClick replaces it for measuring
// points.
TRouteItem TRouteDialog::MakeItem(TDBLevel *level, const TRouteItem &templ)
{
    TRouteItem item = templ;
    const QString name = level->GetLevelText(0).left(kRouteNameLength);
    item.SetName(name);
    item.SetText(TRouteItem::oObjectName, name);
    item.SetKind(level->GetLevel());
    item.SetText(TRouteItem::oStation, level->GetLevelText(2));
    item.SetText(TRouteItem::oLevel3, level->GetLevelText(3));
    item.SetText(TRouteItem::oLevel4, level->GetLevelText(4));
    item.SetText(TRouteItem::oMachine, level->GetLevelText(7));
    return item;
}

// Only a line count that is not a whole number makes this fail, and that is tested before any
// field of the item is written. Empty editors are accepted and take defaults: signal type 4, units
// 2, 800 lines, a band from 0 to 1000 and 1 average.
bool TRouteDialog::ReadParams(TRouteItem &item) const
{
    int lines = 800;
    const QString linesText = TrimBlanks(ComboBoxAllSpectr->currentText());
    if (!linesText.isEmpty() && !WholeNumber(linesText, lines))
        return false;
    const QString f0 = TrimBlanks(ComboBoxF0->currentText());
    const QString fn = TrimBlanks(ComboBoxFN->currentText());
    item.SetInt(TRouteItem::oSignalType, ChosenValue(TipComboBox, 4));
    item.SetInt(TRouteItem::oUnits, ChosenValue(EdIzmComboBox, 2));
    item.SetInt(TRouteItem::oLines, lines);
    item.SetDouble(TRouteItem::oF0, f0.isEmpty() ? 0 : TextToFloat(f0));
    item.SetDouble(TRouteItem::oFN, fn.isEmpty() ? 1000 : TextToFloat(fn));
    item.SetInt(TRouteItem::oAverages, ChosenValue(AvgCountComboBox, 1));
    item.Bytes[TRouteItem::oTachoStart] = CheckBoxStamper->isChecked() ? 1 : 0;
    return true;
}

void TRouteDialog::AddClick()
{
    TRouteItem templ;
    // The parameters are read before the machine is asked for, so a wrong line count stops the
    // action without opening the selection.
    if (!ReadParams(templ) || !station_ || !PickMachine)
        return;
    TDBLevel *picked = PickMachine(station_);
    auto *machine = dynamic_cast<TAgregatDBLevel *>(picked);
    if (!machine)
        return;
    QList<TDBLevel *> path;
    // Climbs from the machine towards the station, leaving the station out, and prepends so that
    // the list runs from the top down. For a machine M in a workshop W of the station the path is
    // W, M. If the station itself is picked, the path is empty and the points go directly under
    // the root.
    for (TDBLevel *l = machine; l && l != station_; l = l->Parent)
        path.prepend(l);
    QTreeWidgetItem *parent = Root;
    // New nodes are made for the whole path on each call, without looking for equal ones already
    // in the tree. After the loop parent is the machine's node, which receives the points.
    for (TDBLevel *l : path) {
        auto *node = new QTreeWidgetItem(parent);
        const TRouteItem item = MakeItem(l, templ);
        node->setText(0, item.Name());
        SetItemOf(node, item);
        node->setExpanded(true);
        parent = node;
    }
    // Channels count from 1 up to and including the channel count. Those without info and those
    // flagged IsPoint get no node.
    for (int c = 1; c <= machine->GetChannelCount(); ++c) {
        TNaprInfo info;
        if (!machine->GetChannelInfo(c, info) || info.IsPoint)
            continue;
        // Beginning with the machine's item gives the point the same station, machine and
        // parameters; the channel, both names and the kind are then replaced by its own.
        TRouteItem item = MakeItem(machine, templ);
        item.SetInt(TRouteItem::oChannel, c);
        const QString name = machine->GetChannelText(c, 14).left(kRouteNameLength);
        item.SetName(name);
        item.SetText(TRouteItem::oObjectName, name);
        item.SetKind(kRouteKindPoint);
        SetItemOf(new QTreeWidgetItem(parent, {name}), item);
    }
    Root->setExpanded(true);
    // The selected node may have gained its first point, for instance the root of an empty route,
    // so the editors are filled again.
    ShowParams(TreeRoute->currentItem());
    UpdateButtons();
}

// Shows the parameters of the first point found by following first children downwards, so a
// machine or the root shows those of its first point. If that descent meets no point, the
// parameter editors keep what they held.
void TRouteDialog::ShowParams(QTreeWidgetItem *node)
{
    if (!node) {
        node = Root;
        // Selecting the root raises the tree's change signal, so this method is entered once more
        // for the root before the present call goes on and fills the same values.
        if (node)
            TreeRoute->setCurrentItem(node);
    }
    if (!node)
        return;
    TRouteItem point;
    for (QTreeWidgetItem *n = node; n; n = n->childCount() ? n->child(0) : nullptr) {
        TRouteItem item;
        if (ItemOf(n, item) && item.Kind() == kRouteKindPoint) {
            SelectValue(TipComboBox, item.Int(TRouteItem::oSignalType));
            SelectValue(EdIzmComboBox, item.Int(TRouteItem::oUnits));
            SelectValue(AvgCountComboBox, item.Int(TRouteItem::oAverages));
            ComboBoxAllSpectr->setEditText(QString::number(item.Int(TRouteItem::oLines)));
            ComboBoxF0->setEditText(TrimBlanks(FloatToShortText(7, item.Double(TRouteItem::oF0))));
            ComboBoxFN->setEditText(TrimBlanks(FloatToShortText(7, item.Double(TRouteItem::oFN))));
            CheckBoxStamper->setChecked(item.Bytes[TRouteItem::oTachoStart] != 0);
            break;
        }
    }
    TRouteItem own;
    // The root has no record, so its name editor is emptied and disabled. For other nodes the
    // object name is shown for reference only, while the editable field holds the route's own
    // name.
    if (ItemOf(node, own)) {
        EditDeskr->setText(own.ObjectName());
        EditId->setText(own.Name());
        EditId->setEnabled(true);
    } else {
        EditDeskr->clear();
        EditId->clear();
        EditId->setEnabled(false);
    }
}

// The name goes to the selected node alone, the parameters to that node and everything below it;
// with the root selected they reach the whole route. The parameters are read first, so a wrong
// line count leaves the name unchanged as well.
void TRouteDialog::ApplyClick()
{
    QTreeWidgetItem *node = TreeRoute->currentItem();
    if (!node)
        return;
    TRouteItem params;
    if (!ReadParams(params))
        return;
    TRouteItem own;
    if (ItemOf(node, own)) {
        const QString name = TrimBlanks(EditId->text()).left(kRouteNameLength);
        own.SetName(name);
        SetItemOf(node, own);
        // The visible text must follow the record, because WriteChain takes the name from the text
        // when saving.
        node->setText(0, name);
    }
    // A lambda can call itself only through a named object, hence the std::function. It captures
    // by reference and is used only until this method returns.
    std::function<void(QTreeWidgetItem *)> apply = [&](QTreeWidgetItem *n) {
        TRouteItem item;
        if (ItemOf(n, item)) {
            item.CopyParams(params);
            SetItemOf(n, item);
        }
        for (int i = 0; i < n->childCount(); ++i)
            apply(n->child(i));
    };
    apply(node);
}

void TRouteDialog::RetryClick() { ShowParams(TreeRoute->currentItem()); }

void TRouteDialog::DelClick()
{
    QTreeWidgetItem *node = TreeRoute->currentItem();
    TRouteItem item;
    // Fails for the root and for no selection, so neither can be deleted.
    if (!ItemOf(node, item))
        return;
    if (ShowMsgDlg(LoadResText(20009), mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    // Deleting the item removes its whole branch and detaches it from the tree, which picks
    // another current item or none. The current item is therefore asked for again instead of using
    // the old pointer.
    delete node;
    ShowParams(TreeRoute->currentItem());
    UpdateButtons();
}

// Only checks that the route has a name and closes the dialog. Nothing is written here: the file
// changes only when SaveRoute is called.
void TRouteDialog::OkClick()
{
    if (TrimBlanks(EditName->text()).isEmpty()) {
        ShowMsgDlg(LoadResText(20010), mtError, mbOK);
        return;
    }
    accept();
}

// Delete is available only for nodes with a record. The Delete key relies on this state too, so it
// must be refreshed after each change of selection or tree.
void TRouteDialog::UpdateButtons()
{
    TRouteItem item;
    BitBtnDel->setEnabled(ItemOf(TreeRoute->currentItem(), item));
}

// Keys arrive here only when the focused widget has not used them, so Delete in a text editor
// still removes a character there.
void TRouteDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Insert && BitBtnAdd->isEnabled()) {
        AddClick();
        return;
    }
    if (event->key() == Qt::Key_Delete && BitBtnDel->isEnabled()) {
        DelClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- collector choice

TSelectPriborRouteDlg::TSelectPriborRouteDlg(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(LoadResText(6501));
    SourceListBox = new QListWidget(this);
    // The number beside each name is the collector type given to the caller. It is the same number
    // that indexes the exchange table, for example 2 and 7 for Microlog and 6 for Orsel.
    const QList<std::pair<QString, int>> entries = {
        {LoadResText(6505), 1}, {LoadResText(6507), 2}, {LoadResText(6504), 3}, {QString::fromUtf8("СК-1100 (СКС)"), 4},
        {QString::fromUtf8("Ziz-Adare (ВиКонт)"), 5}, {LoadResText(6517), 6}, {LoadResText(6519), 7}};
    for (const auto &[text, value] : entries) {
        auto *item = new QListWidgetItem(text, SourceListBox);
        item->setData(Qt::UserRole, value);
    }
    // The setting holds the row, not the collector type: row 2 stands for type 3. Reordering the
    // entries would therefore change what a stored setting selects. A row outside the list falls
    // back to the first.
    const int index = MainIni ? MainIni->ReadInteger(QStringLiteral("Import"), QStringLiteral("RouteDevice"), 0) : 0;
    SourceListBox->setCurrentRow(index >= 0 && index < SourceListBox->count() ? index : 0);
    auto *ok = new QPushButton(LoadResText(90), this);
    auto *cancel = new QPushButton(LoadResText(91), this);
    auto *help = new QPushButton(LoadResText(92), this);
    ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {ok, cancel, help})
        buttons->addWidget(b);
    auto *all = new QVBoxLayout(this);
    all->addWidget(SourceListBox, 1);
    all->addLayout(buttons);
    resize(680, 260);
    connect(ok, &QPushButton::clicked, this, &TSelectPriborRouteDlg::OkClick);
    connect(SourceListBox, &QListWidget::itemDoubleClicked, this, &TSelectPriborRouteDlg::OkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(164); });
}

// Returns 0 when no row is current, a number none of the entries uses.
int TSelectPriborRouteDlg::Value() const
{
    const QListWidgetItem *item = SourceListBox->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TSelectPriborRouteDlg::OkClick()
{
    // The row is remembered only on acceptance, by button or double click; cancelling leaves the
    // setting alone.
    if (MainIni)
        MainIni->WriteInteger(QStringLiteral("Import"), QStringLiteral("RouteDevice"), SourceListBox->currentRow());
    accept();
}

// ---------------------------------------------------------------- name correction

TFormCorrectRouteItem::TFormCorrectRouteItem(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QString::fromUtf8("Исправить"));
    EditName1 = new QLineEdit(this);
    EditName1->setEnabled(false);
    EditName2 = new QLineEdit(this);
    auto *ok = new QPushButton(LoadResText(90), this);
    auto *cancel = new QPushButton(LoadResText(91), this);
    ok->setDefault(true);
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QString::fromUtf8("Есть имя"), this), 0, 0);
    grid->addWidget(EditName1, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("Исправить имя"), this), 1, 0);
    grid->addWidget(EditName2, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &TFormCorrectRouteItem::OkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The names are what the user compares: both fields grow to show the existing name whole.
    connect(EditName1, &QLineEdit::textChanged, this, [this](const QString &name) {
        const QFontMetrics fm(EditName1->font());
        // At least 20 average characters wide, plus two characters and 16 pixels of margin. With
        // an average of 7 pixels, a name of 200 pixels gives 200 + 14 + 16 = 230, and a short one
        // gives 140 + 30 = 170.
        const int width = std::max(fm.horizontalAdvance(name), fm.averageCharWidth() * 20) + fm.averageCharWidth() * 2 + 16;
        EditName1->setMinimumWidth(width);
        EditName2->setMinimumWidth(width);
    });
}

// Both names are compared after trimming, so a change of surrounding blanks alone does not count
// as a new name. After either message the dialog stays open with the text as typed.
void TFormCorrectRouteItem::OkClick()
{
    const QString newName = TrimBlanks(EditName2->text());
    if (newName.isEmpty()) {
        ShowMsgDlg(QString::fromUtf8("Имя не должно быть пустым !"), mtError, mbOK);
        return;
    }
    if (TrimBlanks(EditName1->text()) == newName) {
        ShowMsgDlg(QString::fromUtf8("Имена не должны совпадать !"), mtError, mbOK);
        return;
    }
    accept();
}

// ---------------------------------------------------------------- installation

void InstallRouteWindows()
{
    InstallRouteLevel();
    InstallMicrologExchange();
    InstallKvarzExchange();
    InstallVik3Exchange();
    InstallOrselExchange();
    RouteEditorFactory = [](TDBLevel *station, const QString &path) -> std::unique_ptr<TRouteEditor> {
        QObject *owner = station ? station->GetOwnerForm() : nullptr;
        auto dlg = std::make_unique<TRouteDialog>(qobject_cast<QWidget *>(owner));
        // The editor is loaded before it is handed out, so the caller receives it ready to show.
        // Without a station, or with an owner form that is no widget, it has no parent window.
        dlg->Init(station, path);
        return dlg;
    };
    RegisterDialog(QStringLiteral("SelectPriborRoute"), [](TDialogRequest &r) {
        // The level travels as a bare void pointer, so the requester must store it as a TDBLevel
        // pointer; the cast back cannot adjust a pointer of a derived type.
        auto *level = static_cast<TDBLevel *>(r.Fields.value(QStringLiteral("Level")).value<void *>());
        TSelectPriborRouteDlg dlg(level ? qobject_cast<QWidget *>(level->GetOwnerForm()) : nullptr);
        if (ExecModal(dlg) != QDialog::Accepted)
            return int(mrCancel);
        r.Fields.insert(QStringLiteral("Value"), dlg.Value());
        return int(mrOk);
    });
    RegisterDialog(QStringLiteral("CorrectRouteItem"), [](TDialogRequest &r) {
        TFormCorrectRouteItem dlg;
        dlg.setWindowTitle(r.Fields.value(QStringLiteral("Caption")).toString());
        dlg.EditName1->setText(r.Fields.value(QStringLiteral("Name1")).toString());
        dlg.EditName2->setText(r.Fields.value(QStringLiteral("Name2")).toString());
        // The limit is set after the text, and QLineEdit then cuts a longer name to it. Without a
        // limit in the request 60 characters are allowed.
        dlg.EditName2->setMaxLength(r.Fields.value(QStringLiteral("MaxLength"), 60).toInt());
        const int result = ExecModal(dlg);
        if (result != QDialog::Accepted)
            return int(mrCancel);
        // The name field is overwritten only on acceptance, so after a cancel the request still
        // holds the name it came with.
        r.Fields.insert(QStringLiteral("Name2"), dlg.EditName2->text());
        return int(mrOk);
    });
}
