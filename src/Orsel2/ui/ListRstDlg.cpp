/*
 * Shows the saved calculations, one row per file, and hands back the name of the selected file;
 * opening the calculation itself is left to the caller, who asks ChosenFile after Run has returned
 * 1. Fill builds the rows and keeps empty_ and the buttons in step with them, both at construction
 * and after a deletion. Deleting is done by the model, and the table is then read again from the
 * files.
 */
#include "Orsel2/ui/ListRstDlg.h"

#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <array>
#include <spdlog/logger.h>

namespace {
QString U(const char *s) { return QString::fromUtf8(s); }
}  // namespace

TListRstDlg::TListRstDlg(TBalansData &model, QWidget *parent) : QDialog(parent), model_(model)
{
    setObjectName(QStringLiteral("ListRstDlg"));
    setWindowTitle(U("Cписок проведенных расчетов"));
    RstList = new QTableWidget(0, 6, this);
    RstList->setObjectName(QStringLiteral("RstList"));
    RstList->setHorizontalHeaderLabels({U("Номер расчета"), U("Дата"), U("Время"), U("Наименование протокола"), QString(), QString()});
    for (int c = 0; c < 6; ++c)
        RstList->setColumnWidth(c, std::array<int, 6>{178, 87, 78, 407, 64, 64}[std::size_t(c)]);
    // The two file names serve the list itself.
    RstList->setColumnHidden(4, true);
    // Column 5 is the key of a row: ChosenFile returns it for opening and for deleting. Column 4
    // is the protocol file named inside the calculation.
    RstList->setColumnHidden(5, true);
    RstList->setSelectionBehavior(QAbstractItemView::SelectRows);
    RstList->setSelectionMode(QAbstractItemView::SingleSelection);
    RstList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RstList->verticalHeader()->hide();
    RstList->verticalHeader()->setDefaultSectionSize(20);
    RstList->horizontalHeader()->setStretchLastSection(false);
    RstList->setMinimumSize(780, 260);
    HelpBtn = new QPushButton(U("Помощь"), this);
    OpenBtn = new QPushButton(U("Открыть"), this);
    CancelBtn = new QPushButton(U("&Отменить"), this);
    DeleteBtn = new QPushButton(U("Удалить"), this);
    OpenBtn->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(DeleteBtn);
    buttons->addStretch();
    buttons->addWidget(OpenBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *main = new QVBoxLayout(this);
    main->addWidget(RstList);
    main->addLayout(buttons);
    connect(OpenBtn, &QPushButton::clicked, this, [this] {
        if (RstList->currentRow() >= 0)
            accept();
    });
    // A double click lands on an existing cell, so the test for a current row that the button
    // makes is not needed here.
    connect(RstList, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(112); });
    connect(DeleteBtn, &QPushButton::clicked, this, &TListRstDlg::Delete);
    // Comes last because Fill enables or disables the Open and Delete buttons, which must exist by
    // then.
    Fill();
}

void TListRstDlg::Fill()
{
    RstList->setRowCount(0);
    for (const QString &f : model_.BalansFiles(QStringLiteral("raschet."))) {
        const QString file = QFileInfo(f).fileName();
        // A record of the list's own: the model's calculation and rotors stay as they are.
        TBalansRaschet r;
        QString reason;
        const int result = ReadRaschetFile(f, r, &reason);
        // A result of rrVersion is logged as well, although its head is good enough to show the
        // date, time and protocol name in the row.
        if (result != rrOk)
            ProgramLog().warn("balancing calculation list: {} not read: {}", file.toStdString(), reason.toStdString());
        // A file without a readable head is still listed, so that it can be deleted.
        const bool head = result == rrOk || result == rrVersion;
        const int row = RstList->rowCount();
        RstList->insertRow(row);
        // The prefix "raschet." is 8 characters long, so mid(8, 3) takes the number after it:
        // "raschet.007" is shown with 007. Without a usable head the protocol name column gives
        // the reason for the failure instead.
        const QStringList texts = {U("Расчет №") + file.mid(8, 3), head ? DateToStrShort(r.DateTime) : QString(), head ? TimeToStrLong(r.DateTime) : QString(),
                                   head ? r.ProtokolName.Text() : reason, head ? r.ProtokolFile.Text() : QString(), file};
        for (int c = 0; c < 6; ++c)
            RstList->setItem(row, c, new QTableWidgetItem(texts[c]));
    }
    empty_ = RstList->rowCount() == 0;
    if (!empty_)
        RstList->selectRow(0);
    // Once the last calculation has been deleted both buttons go grey, and the dialog can then
    // only be cancelled.
    OpenBtn->setEnabled(!empty_);
    DeleteBtn->setEnabled(!empty_);
}

void TListRstDlg::Delete()
{
    const QString file = ChosenFile();
    if (file.isEmpty())
        return;
    // The rows are rebuilt only when the model reports the deletion done; otherwise the table and
    // its selection stay as they were.
    if (model_.DeleteRaschetLevel(file))
        Fill();
}

QString TListRstDlg::ChosenFile() const
{
    const int row = RstList->currentRow();
    // currentRow() is -1 when nothing is selected; that case, and a cell without an item, both
    // give an empty name, which Delete and Run take as no choice.
    const QTableWidgetItem *item = row >= 0 ? RstList->item(row, 5) : nullptr;
    return item ? item->text() : QString();
}

int TListRstDlg::Run()
{
    // empty_ was set by the constructor's Fill, so the message can replace the list before
    // anything is shown.
    if (empty_) {
        ShowMsgDlg(U("Нет файлов с расчетными данными !"), mtInformation, mbOK | mbHelp);
        return 2;
    }
    return ExecModal(*this) == QDialog::Accepted && !ChosenFile().isEmpty() ? 1 : 2;
}
