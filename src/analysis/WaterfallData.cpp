/*
 * Builds a list of measurement and channel pairs from three ticked lists and runs the modal loop
 * that hands it to the waterfall. `SetAgregat` fills the pick lists from a machine unit,
 * `BitBtnIncludeClick` turns their ticks into cascade lines, and `ShowWaterfall` passes that list
 * to the view by pointer. Each cascade line owns a `TZamObject`, whereas the pick lists only
 * borrow archive pointers, so the two kinds are emptied in different ways. `Agregat` must be the
 * unit the pick lists were filled from, because the ticked numbers are resolved against it.
 */
#include "analysis/WaterfallData.h"

#include "analysis/CheckLists.h"

#include "widgets/WidgetSeam.h"

#include "archive/AgregatLevel.h"
#include "archive/ZamerLevels.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "analysis/SelectLevel.h"
#include "analysis/Waterfall.h"
#include "widgets/Help.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *Button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    // Buttons in a dialog are auto-default in Qt, so Enter would press whichever one has the
    // focus. Turning that off leaves Enter to the default button set in the constructor.
    b->setAutoDefault(false);
    return b;
}

QListWidget *List(const QString &name, QWidget *parent)
{
    auto *l = new QListWidget(parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

// The cascade list takes multiple selection for deletion and is left out of the event filter, so
// the keypad ticking works in the three pick lists only. OK merely accepts the dialog; whether the
// cascade is empty is checked by `ShowWaterfall`.
TFormWaterfallData::TFormWaterfallData(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FormWaterfallData"));
    setWindowTitle(LoadResText(9651));
    ListBoxZamers = List(QStringLiteral("ListBoxZamers"), this);
    ListBoxPoint = List(QStringLiteral("ListBoxPoint"), this);
    ListBoxNapr = List(QStringLiteral("ListBoxNapr"), this);
    ListBoxList = List(QStringLiteral("ListBoxList"), this);
    ListBoxList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (QListWidget *l : {ListBoxZamers, ListBoxPoint, ListBoxNapr})
        l->installEventFilter(this);

    BitBtnInclude = Button(QStringLiteral("BitBtnInclude"), LoadResText(9653), this);
    BitBtnDelete = Button(QStringLiteral("BitBtnDelete"), LoadResText(9654), this);
    BitBtnDeleteAll = Button(QStringLiteral("BitBtnDeleteAll"), LoadResText(9661), this);
    BitBtnSelAgr = Button(QStringLiteral("BitBtnSelAgr"), LoadResText(9662), this);
    BitBtnAllZamer = Button(QStringLiteral("BitBtnAllZamer"), QStringLiteral("+"), this);
    BitBtnClearZamer = Button(QStringLiteral("BitBtnClearZamer"), QStringLiteral("−"), this);
    BitBtnAllPoint = Button(QStringLiteral("BitBtnAllPoint"), QStringLiteral("+"), this);
    BitBtnClearPoint = Button(QStringLiteral("BitBtnClearPoint"), QStringLiteral("−"), this);
    BitBtnAllNapr = Button(QStringLiteral("BitBtnAllNapr"), QStringLiteral("+"), this);
    BitBtnClearNapr = Button(QStringLiteral("BitBtnClearNapr"), QStringLiteral("−"), this);
    // The order here must follow the text numbers, as the tooltip is found by position: k = 0
    // takes 9655 for `BitBtnAllZamer` and k = 5 takes 9660 for `BitBtnClearNapr`.
    const QList<QPushButton *> marks = {BitBtnAllZamer, BitBtnClearZamer, BitBtnAllPoint, BitBtnClearPoint, BitBtnAllNapr, BitBtnClearNapr};
    for (int k = 0; k < marks.size(); ++k)
        marks[k]->setToolTip(LoadResText(9655 + k));
    BitBtnOk = Button(QStringLiteral("BitBtnOk"), LoadResText(9652), this);
    BitBtnCancel = Button(QStringLiteral("BitBtnCancel"), LoadResText(91), this);
    BitBtnHelp = Button(QStringLiteral("BitBtnHelp"), LoadResText(92), this);
    BitBtnOk->setDefault(true);

    auto column = [this](QListWidget *list, QPushButton *all, QPushButton *clear) {
        auto *box = new QVBoxLayout;
        box->addWidget(list);
        auto *row = new QHBoxLayout;
        row->addWidget(all);
        row->addWidget(clear);
        box->addLayout(row);
        return box;
    };
    auto *picks = new QHBoxLayout;
    picks->addLayout(column(ListBoxZamers, BitBtnAllZamer, BitBtnClearZamer), 2);
    picks->addLayout(column(ListBoxPoint, BitBtnAllPoint, BitBtnClearPoint), 2);
    picks->addLayout(column(ListBoxNapr, BitBtnAllNapr, BitBtnClearNapr), 1);
    auto *listButtons = new QHBoxLayout;
    for (QPushButton *b : {BitBtnInclude, BitBtnDelete, BitBtnDeleteAll, BitBtnSelAgr})
        listButtons->addWidget(b);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton *b : {BitBtnOk, BitBtnCancel, BitBtnHelp})
        bottom->addWidget(b);
    auto *main = new QVBoxLayout(this);
    main->addLayout(picks, 3);
    main->addLayout(listButtons);
    main->addWidget(ListBoxList, 2);
    main->addLayout(bottom);
    resize(760, 560);

    connect(BitBtnInclude, &QPushButton::clicked, this, &TFormWaterfallData::BitBtnIncludeClick);
    connect(BitBtnDelete, &QPushButton::clicked, this, &TFormWaterfallData::BitBtnDeleteClick);
    connect(BitBtnDeleteAll, &QPushButton::clicked, this, &TFormWaterfallData::BitBtnDeleteAllClick);
    connect(BitBtnSelAgr, &QPushButton::clicked, this, &TFormWaterfallData::BitBtnSelAgrClick);
    connect(BitBtnAllZamer, &QPushButton::clicked, this, [this] { TickAll(ListBoxZamers, true); });
    connect(BitBtnClearZamer, &QPushButton::clicked, this, [this] { TickAll(ListBoxZamers, false); });
    connect(BitBtnAllPoint, &QPushButton::clicked, this, [this] { TickAll(ListBoxPoint, true); });
    connect(BitBtnClearPoint, &QPushButton::clicked, this, [this] { TickAll(ListBoxPoint, false); });
    connect(BitBtnAllNapr, &QPushButton::clicked, this, [this] { TickAll(ListBoxNapr, true); });
    connect(BitBtnClearNapr, &QPushButton::clicked, this, [this] { TickAll(ListBoxNapr, false); });
    connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtnHelp, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}

// The cascade objects are not Qt children, so they are freed here, while the list widgets still
// exist; the base class destroys those later.
TFormWaterfallData::~TFormWaterfallData()
{
    ClearPickLists();
    BitBtnDeleteAllClick();
}

// An item without stored data yields 0 and so a null pointer. Only cascade lines may be passed:
// items of `ListBoxZamers` use the same role for a measurement, which would be read as the wrong
// type.
TZamObject *TFormWaterfallData::ObjectOf(QListWidgetItem *item)
{
    return item ? reinterpret_cast<TZamObject *>(item->data(kObjectRole).value<quintptr>()) : nullptr;
}

// `takeItem` gives the item up to the caller, so both it and its object have to be deleted, the
// object first because its address is read from the item.
void TFormWaterfallData::RemoveLine(QListWidget *list, int row)
{
    QListWidgetItem *item = list->takeItem(row);
    delete ObjectOf(item);
    delete item;
}

// A plain clear is enough, since these items own nothing beyond themselves; the measurements
// belong to the archive.
void TFormWaterfallData::ClearPickLists()
{
    ListBoxZamers->clear();
    ListBoxPoint->clear();
    ListBoxNapr->clear();
}

void TFormWaterfallData::TickAll(QListWidget *list, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

bool TFormWaterfallData::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *list = qobject_cast<QListWidget *>(watched);
        // Only the keypad's plus and minus are taken, and returning true keeps them from the list.
        // The same characters on the main keyboard reach it as usual.
        if (list && (key->modifiers() & Qt::KeypadModifier) && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus)) {
            TickAll(list, key->key() == Qt::Key_Plus);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Only the pick lists are replaced. The cascade keeps its lines, so one cascade can combine
// signals of several machine units.
bool TFormWaterfallData::SetAgregat(TDBLevel *level)
{
    auto *agregat = dynamic_cast<TAgregatDBLevel *>(level);
    // Picking the unit already shown changes nothing, which preserves the user's ticks.
    if (agregat && agregat == Agregat)
        return true;
    ClearPickLists();
    Agregat = agregat;
    if (agregat) {
        // The filter belongs to the unit, not to this window, so the previous value is kept and
        // put back after the walk. The walk runs from the last entry backwards, which puts the
        // last measurement at the top of the list.
        const std::uint16_t kept = agregat->SetFilter(1);  // measurements only (kind 0)
        for (TDBLevel *z = agregat->Last(); z && !agregat->Bof(); z = agregat->MoveBy(-1)) {
            if (dynamic_cast<TZamerDBLevel *>(z))
                AddTicked(ListBoxZamers, z->GetLevelText(8), 0)->setData(kObjectRole, QVariant::fromValue(quintptr(z)));
        }
        agregat->SetFilter(kept);
    }
    // A null level or one of another type also ends here, with empty lists, so `agregat` is not
    // null below this block.
    if (ListBoxZamers->count() == 0) {
        ShowMsgDlg(LoadResText(9664), mtError, mbOK);
        UpdateButtons();
        return false;
    }
    // With a name set a channel is chosen directly and the direction list is hidden and left
    // empty. Otherwise a channel results from a point and a direction together.
    const bool nameSet = agregat->NameSet != nullptr;
    ListBoxNapr->setVisible(!nameSet);
    BitBtnAllNapr->setVisible(!nameSet);
    BitBtnClearNapr->setVisible(!nameSet);
    if (nameSet) {
        for (int c = 1; c <= agregat->GetChannelCount(); ++c) {
            const QString text = agregat->GetChannelText(c, 13);
            // Channels without a text are skipped, so the row does not give the channel. If
            // channel 2 of 3 has no text, rows 0 and 1 carry 1 and 3.
            if (!text.isEmpty())
                AddTicked(ListBoxPoint, text, c);
        }
    } else {
        for (int p = 1; p <= agregat->GetPointCount(); ++p)
            AddTicked(ListBoxPoint, agregat->GetPointDirText(p, 0, 9), p);
        for (int d = 1; d <= agregat->GetMaxDirCount(); ++d)
            AddTicked(ListBoxNapr, agregat->GetPointDirText(0, d, 11), d);
    }
    for (QListWidget *l : {ListBoxZamers, ListBoxPoint, ListBoxNapr})
        if (l->count() > 0)
            l->setCurrentRow(0);
    UpdateButtons();
    return true;
}

void TFormWaterfallData::UpdateButtons()
{
    BitBtnDelete->setEnabled(ListBoxList->count() > 0);
    BitBtnDeleteAll->setEnabled(ListBoxList->count() > 0);
    // This looks at whether measurements are listed, not whether any is ticked; with no ticks the
    // button simply adds nothing.
    BitBtnInclude->setEnabled(ListBoxZamers->count() > 0);
}

// Appends one line per ticked combination, with measurements innermost, so the spectra of one
// channel stand next to each other in the cascade. Two points, three directions and four
// measurements give up to 24 lines. Lines already present are not compared, so including again
// appends the same pairs again.
void TFormWaterfallData::BitBtnIncludeClick()
{
    if (!Agregat)
        return;
    const bool nameSet = Agregat->NameSet != nullptr;
    for (int p = 0; p < ListBoxPoint->count(); ++p) {
        QListWidgetItem *point = ListBoxPoint->item(p);
        if (point->checkState() != Qt::Checked)
            continue;
        // With a name set a single pass runs with `dir` null, and the point item's number is
        // itself the channel.
        const int dirCount = nameSet ? 1 : ListBoxNapr->count();
        for (int d = 0; d < dirCount; ++d) {
            QListWidgetItem *dir = nameSet ? nullptr : ListBoxNapr->item(d);
            if (dir && dir->checkState() != Qt::Checked)
                continue;
            const int pointValue = point->data(kValueRole).toInt();
            const int channel = nameSet ? pointValue : Agregat->GetChannelIndex(pointValue, dir->data(kValueRole).toInt());
            for (int z = 0; z < ListBoxZamers->count(); ++z) {
                QListWidgetItem *zi = ListBoxZamers->item(z);
                if (zi->checkState() != Qt::Checked)
                    continue;
                auto *zamer = reinterpret_cast<TZamerDBLevel *>(zi->data(kObjectRole).value<quintptr>());
                // A measurement in which the channel is not found gets no line, so fewer lines
                // than ticked combinations may appear.
                if (!zamer || !zamer->FindNaprByChannel(channel))
                    continue;
                QString text = zi->text() + QStringLiteral("  ") + point->text();
                // The limit of 60 covers the direction part alone, including its two leading
                // spaces; the measurement and point texts stay whole.
                if (dir)
                    text += (QStringLiteral("  ") + dir->text()).left(60);
                // From here the line is the owner of the object, and `RemoveLine` is what frees
                // it. `Level` starts null, as no spectrum has been computed yet.
                auto *obj = new TZamObject{zamer, channel, nullptr};
                auto *line = new QListWidgetItem(text, ListBoxList);
                line->setData(kObjectRole, QVariant::fromValue(quintptr(obj)));
            }
        }
    }
    if (ListBoxList->count() > 0) {
        ListBoxList->clearSelection();
        ListBoxList->setCurrentRow(ListBoxList->count() - 1);
    }
    UpdateButtons();
}

void TFormWaterfallData::BitBtnDeleteClick()
{
    // The row is read before the deletion, which may move the current item.
    const int index = ListBoxList->currentRow();
    // Going from the bottom up keeps the rows still to be visited unchanged: with rows 1 and 3
    // selected, removing 3 leaves row 1 in place.
    for (int i = ListBoxList->count() - 1; i >= 0; --i)
        if (ListBoxList->item(i)->isSelected())
            RemoveLine(ListBoxList, i);
    if (ListBoxList->count() > 0) {
        ListBoxList->clearSelection();
        // The selection stays at the same position if that row still exists, otherwise it goes to
        // the first. With row 3 current and three lines left, row 0 is chosen.
        ListBoxList->setCurrentRow(index >= 0 && index < ListBoxList->count() ? index : 0);
    }
    UpdateButtons();
}

void TFormWaterfallData::BitBtnDeleteAllClick()
{
    while (ListBoxList->count() > 0)
        RemoveLine(ListBoxList, ListBoxList->count() - 1);
    UpdateButtons();
}

void TFormWaterfallData::BitBtnSelAgrClick()
{
    TDBLevel *picked = nullptr;
    // If the picked unit has no measurements, `SetAgregat` reports it and the window stays open
    // with empty pick lists.
    if (SelectArchiveLevel(this, Agregat, 7, picked, 2) && picked)
        SetAgregat(picked);
}

void ShowWaterfall(TDBLevel *agregat)
{
    TFormWaterfallData data(qobject_cast<QWidget *>(agregat ? agregat->GetOwnerForm() : nullptr));
    data.ListBoxList->clear();
    data.Agregat = nullptr;
    if (!data.SetAgregat(agregat))
        return;
    // Each round shows the data window and then the waterfall. The same `data` object serves all
    // rounds, so ticks and cascade lines survive the return from the picture.
    for (;;) {
        data.UpdateButtons();
        if (ExecModal(data) != QDialog::Accepted)
            return;
        if (data.ListBoxList->count() == 0) {
            ShowMsgDlg(LoadResText(9663), mtError, mbOK);
            continue;
        }
        // Starting as accepted means that a failed `Setup` leads back to the data window instead
        // of ending the command.
        int result = QDialog::Accepted;
        {
            // The view works on the list owned by `data`, so it lives in an inner block and is
            // gone before the user can edit or delete lines again.
            TFormWaterfall view(&data);
            if (view.Setup(data.ListBoxList)) {
                result = ExecModal(view);
                view.SaveGeometry();
            }
        }
        // Accepting the waterfall returns to the data window; any other way of closing it ends the
        // command.
        if (result != QDialog::Accepted)
            return;
    }
}
