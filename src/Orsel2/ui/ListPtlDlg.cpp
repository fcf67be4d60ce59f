/*
 * Lists the machine unit's protocols by reading each file through the model itself, and makes the
 * chosen one the model's open protocol. Since that reading overwrites the model's file name and
 * header, Fill puts the earlier protocol back once the rows are built. The constructor fills the
 * table, so Run already knows whether to show the list or to offer creating a protocol. Leaving
 * without a choice goes through Restore, which returns the model to the protocol that was open
 * when the dialog was constructed.
 */
#include "Orsel2/ui/ListPtlDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/ui/BalansEntry.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <spdlog/logger.h>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
}  // namespace

TListPtlDlg::TListPtlDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("ListPtlDlg"));
    setWindowTitle(U("Список протоколов балансировки"));
    PtlList = new QTableWidget(0, 5, this);
    PtlList->setObjectName(QStringLiteral("PtlList"));
    PtlList->setHorizontalHeaderLabels({U("Наименование протокола"), U("Дата"), U("Время"), U("Примечание"), QString()});
    for (int c = 0; c < 5; ++c)
        PtlList->setColumnWidth(c, std::array<int, 5>{257, 87, 80, 327, 64}[std::size_t(c)]);
    // The hidden column holds the file name, by which a row's protocol is found again; the visible
    // name comes from the header, and nothing here makes it unique.
    PtlList->setColumnHidden(4, true);
    PtlList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PtlList->setSelectionMode(QAbstractItemView::SingleSelection);
    PtlList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PtlList->verticalHeader()->hide();
    PtlList->verticalHeader()->setDefaultSectionSize(20);
    PtlList->setMinimumSize(780, 260);
    OkBtn = new QPushButton(U("OK"), this);
    CancelBtn = new QPushButton(U("Отмена"), this);
    HelpBtn = new QPushButton(U("Помощь"), this);
    ViewBtn = new QPushButton(U("Просмотр"), this);
    NewBtn = new QPushButton(U("Новый"), this);
    OkBtn->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ViewBtn);
    buttons->addWidget(NewBtn);
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *main = new QVBoxLayout(this);
    main->addWidget(PtlList);
    main->addLayout(buttons);
    // OK and a double click go to Choose and not straight to accept(), so a protocol that cannot
    // be read leaves the dialog open for another choice.
    connect(OkBtn, &QPushButton::clicked, this, &TListPtlDlg::Choose);
    connect(PtlList, &QTableWidget::cellDoubleClicked, this, &TListPtlDlg::Choose);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(111); });
    connect(ViewBtn, &QPushButton::clicked, this, [this] {
        const int row = PtlList->currentRow();
        if (row < 0 || !Inspecktor)
            return;
        Inspecktor->ViewProtokol(this, model_.MachineDir, PtlList->item(row, 4)->text());
        // Viewing may have changed the protocol, so the rows are read anew; this also moves the
        // selection back to the first row.
        Fill();
    });
    connect(NewBtn, &QPushButton::clicked, this, [this] {
        if (Inspecktor)
            Inspecktor->NewProtokol(this, model_.MachineDir);
        Fill();
    });
    opened_ = model_.ProtokolFile;
    Fill();
}

void TListPtlDlg::Fill()
{
    PtlList->setRowCount(0);
    // The model keeps the protocol it had: a file read for its row is not chosen by that.
    const QString current = model_.ProtokolFile;
    for (const QString &f : model_.BalansFiles(balans::ProtokolPrefix)) {
        // ReadProtokol works on the file named in ProtokolFile, so the name is set first: without
        // its directory and cut to 12 characters, the length of a full 8.3 name.
        model_.ProtokolFile = QFileInfo(f).fileName().left(12);
        const bool read = model_.ReadProtokol() == 0;
        const int row = PtlList->rowCount();
        PtlList->insertRow(row);
        QStringList texts;
        if (read) {
            const TBalansProtokolHeader &h = model_.Header;
            texts = QStringList{h.Name.Text(), DateToStrShort(h.DateTime), TimeToStrLong(h.DateTime), h.Note.Text(), model_.ProtokolFile};
        } else {
            // Its own row says so: the texts of the protocol read before it are not its own.
            ProgramLog().warn("balancing protocol list: {} not read: {}", f.toStdString(), model_.LastError.toStdString());
            texts = QStringList{model_.ProtokolFile + U(": не читается"), QString(), QString(), model_.LastError, model_.ProtokolFile};
        }
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(texts[c]);
            item->setData(Qt::UserRole, read);
            if (!read)
                item->setForeground(QColor(Qt::red));
            PtlList->setItem(row, c, item);
        }
    }
    // After the loop the header is left over from the list's files. The earlier protocol is read
    // again; with none open, or one that fails to read, the header is cleared so that it does not
    // describe some other protocol.
    model_.ProtokolFile = current;
    if (current.isEmpty() || model_.ReadProtokol() != 0)
        model_.ClearHeader();
    // Unreadable files have rows too, so a list made up only of them is not empty and Run still
    // shows it.
    empty_ = PtlList->rowCount() == 0;
    if (!empty_)
        PtlList->selectRow(0);
}

void TListPtlDlg::Choose()
{
    const int row = PtlList->currentRow();
    if (row < 0)
        return;
    const QString file = PtlList->item(row, 4)->text();
    const QString before = model_.ProtokolFile;
    model_.ProtokolFile = file;
    if (model_.ReadProtokol() != 0) {
        ShowMsgDlg(U("Протокол ") + file + U(" не может быть открыт: ") + model_.LastError, mtError, mbOK);
        model_.ProtokolFile = before;
        return;
    }
    // Built only after a successful read and before the dialog closes, so the measurement list
    // already matches the new protocol when the modal loop ends.
    model_.BuildZamerList();
    accept();
}

void TListPtlDlg::Restore()
{
    if (!opened_.isEmpty()) {
        model_.ProtokolFile = opened_;
        model_.ReadProtokol();
        model_.BuildZamerList();
    } else {
        model_.ClearProtokol();
    }
}

int TListPtlDlg::Run()
{
    if (empty_) {
        if (ShowMsgDlg(U("Нет ни одного протокола балансировки !\nСоздать новый протокол ?"), mtConfirmation, mbYes | mbNo | mbHelp) != mrYes) {
            Restore();
            return 2;
        }
        // Without an Inspecktor the result is 0, which equals QDialog::Rejected, so this ends like
        // a cancelled creation.
        const int made = Inspecktor ? Inspecktor->NewProtokol(this, model_.MachineDir) : 0;
        const QString name = model_.ProtokolFile;
        // Brings empty_ up to date for the test below: an accepted creation that left no file in
        // the list also counts as a cancel.
        Fill();
        if (made != QDialog::Accepted || empty_) {
            Restore();
            return 2;
        }
        // The new protocol is the one chosen.
        for (int r = 0; r < PtlList->rowCount(); ++r)
            if (PtlList->item(r, 4)->text().compare(name, Qt::CaseInsensitive) == 0)
                PtlList->selectRow(r);
        Choose();
        return 1;
    }
    if (ExecModal(*this) == QDialog::Accepted)
        return 1;
    Restore();
    return 2;
}
