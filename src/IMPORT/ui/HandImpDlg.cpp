/*
 * Lets the user type harmonics by hand, or merge them from spreadsheets, and writes them as a
 * measurement of one machine unit. LineGrid has a row for each line, with the frequency in column
 * 0 and channel c in column c; RmsGrid below holds one overall value for each channel in the same
 * columns. SetAgregat has to run first, because it creates the channel columns. Table() then turns
 * both grids into a THandTable of plain text, which the RMS update, the sheet import and the OK
 * handler all start from.
 */
#include "IMPORT/ui/HandImpDlg.h"

#include "IMPORT/rasklad/HandHarmonics.h"
#include "IMPORT/rasklad/SheetHarmonics.h"
#include "IMPORT/ui/ImportXLSDlg.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QVariantList>
#include <spdlog/logger.h>

namespace {

// Cells take only digits and the two decimal separators.
class TNumberCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The validator belongs to the editor and goes with it. It limits the characters, not the form
    // of the number: "1,,5" passes, so OKBtnClick still has to check the table.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,.]*")), edit));
        return w;
    }
};

// A cell that was never filled has no item, as in a freshly inserted row, and reads as empty text.
QString CellText(const QTableWidget *grid, int row, int col)
{
    const QTableWidgetItem *item = grid->item(row, col);
    return item ? item->text() : QString();
}

}  // namespace

THandImpDlg::THandImpDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("HandImpDlg"));
    Label1 = new QLabel(LoadResText(8301), this);
    Label2 = new QLabel(LoadResText(8302), this);
    Label3 = new QLabel(LoadResText(8303), this);
    Label4 = new QLabel(LoadResText(8304), this);
    const QDateTime now = QDateTime::currentDateTime();
    DateTimePicker1 = new QDateEdit(now.date(), this);
    DateTimePicker1->setDisplayFormat(QStringLiteral("d MMMM yyyy"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker2 = new QTimeEdit(now.time(), this);
    DateTimePicker2->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    ComboBox1 = new QComboBox(this);
    // The number attached to each entry, not its position, is what OKBtnClick passes on when
    // writing. The preselected index 1 carries 2.
    ComboBox1->addItem(LoadResText(519), 4);
    ComboBox1->addItem(LoadResText(520), 2);
    ComboBox1->addItem(LoadResText(521), 1);
    ComboBox1->setCurrentIndex(1);
    ComboBox2 = new QComboBox(this);
    ComboBox2->addItem(LoadResText(8306));
    ComboBox2->addItem(LoadResText(8307));
    LineGrid = new QTableWidget(1, 1, this);
    LineGrid->setObjectName(QStringLiteral("LineGrid"));
    RmsGrid = new QTableWidget(1, 1, this);
    RmsGrid->setObjectName(QStringLiteral("RmsGrid"));
    RmsGrid->setFixedHeight(64);
    for (QTableWidget *g : {LineGrid, RmsGrid}) {
        // A view does not own its delegate, so the grid is made its parent to have it deleted.
        g->setItemDelegate(new TNumberCellDelegate(g));
        g->verticalHeader()->setDefaultSectionSize(22);
    }
    RmsGrid->verticalHeader()->hide();  // cell (0, 0) carries the row's label
    // Only channel columns trigger the update; a changed frequency does not. UpdateRms writes to
    // RmsGrid alone, so it cannot set off this signal again.
    connect(LineGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item && item->column() > 0)
            UpdateRms();
    });
    // Removing a row changes the sums without changing an item, so it needs its own trigger.
    // Inserted rows are empty and need none.
    connect(LineGrid->model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateRms(); });
    GroupBox1 = new QGroupBox(LoadResText(8305), this);
    ButtonAdd = new QPushButton(LoadResText(8308), GroupBox1);
    ButtonDel = new QPushButton(LoadResText(8309), GroupBox1);
    auto *lineButtons = new QVBoxLayout(GroupBox1);
    lineButtons->addWidget(ButtonAdd);
    lineButtons->addWidget(ButtonDel);
    OKBtn = new QPushButton(LoadResText(90), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(LoadResText(91), this);
    HelpBtn = new QPushButton(LoadResText(92), this);
    for (QPushButton *b : {ButtonAdd, ButtonDel, OKBtn, CancelBtn, HelpBtn})
        b->setAutoDefault(false);

    // The popup menu of the line table.
    LineGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Pairs each menu text's resource number with its handler. The order here is the order in the
    // menu, since LineGrid shows its actions as the context menu.
    const std::pair<int, void (THandImpDlg::*)()> actions[] = {
        {8321, &THandImpDlg::ButtonAddUpClick}, {8322, &THandImpDlg::ButtonAddDownClick}, {8323, &THandImpDlg::ButtonAddClick},
        {8324, &THandImpDlg::ButtonDelCurClick}, {8325, &THandImpDlg::ButtonDelClick},    {8326, &THandImpDlg::ImportClick}};
    for (const auto &[text, slot] : actions) {
        auto *a = new QAction(LoadResText(text), LineGrid);
        connect(a, &QAction::triggered, this, slot);
        LineGrid->addAction(a);
    }

    auto *top = new QGridLayout;
    top->addWidget(Label1, 0, 0);
    top->addWidget(DateTimePicker1, 0, 1);
    top->addWidget(Label3, 0, 2);
    top->addWidget(ComboBox1, 0, 3);
    top->addWidget(Label2, 1, 0);
    top->addWidget(DateTimePicker2, 1, 1);
    top->addWidget(Label4, 1, 2);
    top->addWidget(ComboBox2, 1, 3);
    auto *middle = new QHBoxLayout;
    auto *grids = new QVBoxLayout;
    grids->addWidget(LineGrid, 1);
    grids->addWidget(RmsGrid);
    middle->addLayout(grids, 1);
    auto *side = new QVBoxLayout;
    side->addWidget(GroupBox1);
    side->addStretch(1);
    middle->addLayout(side);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(middle, 1);
    all->addLayout(buttons);
    resize(720, 480);

    connect(ButtonAdd, &QPushButton::clicked, this, &THandImpDlg::ButtonAddClick);
    connect(ButtonDel, &QPushButton::clicked, this, &THandImpDlg::ButtonDelClick);
    connect(OKBtn, &QPushButton::clicked, this, &THandImpDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
}

// A null unit is stored but leaves the grids as they are. Otherwise both grids get one column more
// than the unit has channels: 3 channels give 4 columns, with column 0 for the frequency or the
// row label.
void THandImpDlg::SetAgregat(TAgregatDBLevel *agregat)
{
    agregat_ = agregat;
    if (!agregat)
        return;
    setWindowTitle(agregat->GetLevelText(0));
    const int n = agregat->GetChannelCount();
    QStringList titles{LoadResText(8310)};
    for (int c = 1; c <= n; ++c)
        titles << agregat->GetChannelText(c, 14);
    // The columns must exist before the labels are set, as labels beyond the column count are
    // ignored.
    LineGrid->setColumnCount(n + 1);
    LineGrid->setHorizontalHeaderLabels(titles);
    RmsGrid->setColumnCount(n + 1);
    titles[0] = QString();
    RmsGrid->setHorizontalHeaderLabels(titles);
    auto *fixed = new QTableWidgetItem(LoadResText(8311));
    // The label shares its row with editable values, so it is locked separately.
    fixed->setFlags(fixed->flags() & ~Qt::ItemIsEditable);
    RmsGrid->setItem(0, 0, fixed);
    const std::vector<QString> freq = HandDefaultFrequencies(agregat->InProg(5));
    // The rows have to exist before setItem can place the frequencies in them.
    LineGrid->setRowCount(int(freq.size()));
    for (int r = 0; r < int(freq.size()); ++r)
        LineGrid->setItem(r, 0, new QTableWidgetItem(freq[std::size_t(r)]));
    ComboBox1->setCurrentIndex(1);
    ComboBox2->setCurrentIndex(0);
}

void THandImpDlg::InsertLine(int at)
{
    // Clamping makes any position valid; a position equal to the row count appends.
    LineGrid->insertRow(std::clamp(at, 0, LineGrid->rowCount()));
}

// With no current row, currentRow() is -1 and both commands insert at the top: max(-1, 0) and -1 +
// 1 each give 0. With row 3 current they insert at 3 and at 4.
void THandImpDlg::ButtonAddUpClick() { InsertLine(std::max(LineGrid->currentRow(), 0)); }
void THandImpDlg::ButtonAddDownClick() { InsertLine(LineGrid->currentRow() + 1); }
void THandImpDlg::ButtonAddClick() { InsertLine(LineGrid->rowCount()); }

void THandImpDlg::ButtonDelCurClick()
{
    const int r = LineGrid->currentRow();
    // Both delete commands keep at least one row, so there is always a line to type into.
    if (LineGrid->rowCount() > 1 && r >= 0)
        LineGrid->removeRow(r);
}

void THandImpDlg::ButtonDelClick()
{
    if (LineGrid->rowCount() >= 2)
        LineGrid->removeRow(LineGrid->rowCount() - 1);
}

void THandImpDlg::ImportClick()
{
    TImportXLSDlg dlg(this);
    dlg.SetAgregat(agregat_);
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    QStringList files;
    // Position i in the list belongs to channel i + 1; ImportSheets relies on this order.
    for (int i = 0; i < dlg.ChannelLines(); ++i)
        files << dlg.GetChannelFile(i);
    ImportSheets(files, dlg.EditFreq->text(), dlg.EditVal->text());
}

// Both ranges are parsed before anything is touched, so a bad one leaves the grid unchanged. The
// work table starts from the current grid, so the sheets are merged into the lines already
// entered. The same two ranges apply to each file.
void THandImpDlg::ImportSheets(const QStringList &files, const QString &freqText, const QString &valText)
{
    TCellRange freq, val;
    if (!ParseCellRange(freqText, freq) || !ParseCellRange(valText, val)) {
        ProgramLog().warn("harmonics entry: bad cell ranges '{}' / '{}'", freqText.toStdString(), valText.toStdString());
        // Names the range that failed: if the frequency range parses, the value range is at fault.
        // When both are bad, the frequency range is shown.
        ShowMsgDlg(FormatResText(8345, {ParseCellRange(freqText, freq) ? valText : freqText}), mtError, mbOK);
        return;
    }
    THandTable table = Table();
    THandWork work = HandWorkFromTable(table);
    // Stops at the shorter of the two counts: with 4 channels and 2 files, channels 3 and 4 get
    // nothing from sheets.
    for (int c = 1; c <= table.Channels() && c <= files.size(); ++c) {
        const QString &file = files[c - 1];
        // A channel without a file, or whose file does not exist, is passed over without a
        // message.
        if (file.isEmpty() || !QFileInfo::exists(file))
            continue;
        std::vector<double> f, v;
        QString error;
        if (!ReadSheetChannel(file, freq, val, f, v, error)) {
            // This channel adds nothing; the others are still read.
            ProgramLog().warn("harmonics entry: spreadsheet {} not read: {}", file.toStdString(), error.toStdString());
            ShowMsgDlg(FormatResText(8346, {file}) + u'\n' + error, mtError, mbOK);
            continue;
        }
        MergeSheetChannel(work, c, f, v);
    }
    // Sorted once after all channels are merged, then turned back into text. The grid is resized
    // to the result, whose line count may differ from before.
    SortHandWork(work);
    HandWorkToTable(work, table);
    LineGrid->setRowCount(int(table.Freq.size()));
    for (int r = 0; r < int(table.Freq.size()); ++r) {
        LineGrid->setItem(r, 0, new QTableWidgetItem(table.Freq[std::size_t(r)]));
        for (int c = 1; c <= table.Channels(); ++c)
            LineGrid->setItem(r, c, new QTableWidgetItem(table.Values[std::size_t(r)][std::size_t(c - 1)]));
    }
}

// Tells typed values from computed ones by keeping the last computed text under UserRole. If the
// cell shows "1,250" and UserRole holds the same, it is recomputed; once the user types "2" the
// two differ and the cell is left alone. Emptying the cell hands it back to the computation.
void THandImpDlg::UpdateRms()
{
    const THandTable table = Table();
    for (int c = 1; c < RmsGrid->columnCount(); ++c) {
        QTableWidgetItem *item = RmsGrid->item(0, c);
        // A value the user typed stays; an empty cell or one computed here follows the lines.
        if (item && !item->text().trimmed().isEmpty() && item->data(Qt::UserRole).toString() != item->text())
            continue;
        const double rms = HandLinesRms(table, c);
        // QString::number writes a decimal point whatever the locale, so it is replaced by a
        // comma: 1.25 becomes "1,250". A result of zero leaves the cell empty.
        const QString text = rms > 0 ? QString::number(rms, 'f', 3).replace(u'.', u',') : QString();
        if (!item) {
            item = new QTableWidgetItem;
            RmsGrid->setItem(0, c, item);
        }
        item->setData(Qt::UserRole, text);
        item->setText(text);
    }
}

// Grid column c becomes index c - 1 in Values and Rms, because column 0 goes to Freq. Texts are
// copied unparsed, and every row is included, even an empty one.
THandTable THandImpDlg::Table() const
{
    THandTable t;
    const int n = LineGrid->columnCount() - 1;
    for (int r = 0; r < LineGrid->rowCount(); ++r) {
        t.Freq.push_back(CellText(LineGrid, r, 0));
        std::vector<QString> row;
        for (int c = 1; c <= n; ++c)
            row.push_back(CellText(LineGrid, r, c));
        t.Values.push_back(row);
    }
    for (int c = 1; c <= n; ++c)
        t.Rms.push_back(CellText(RmsGrid, 0, c));
    return t;
}

// Checks the table, then asks for the technical parameters, then writes. A failure or a cancel at
// any step returns with the dialog still open and the entries kept.
void THandImpDlg::OKBtnClick()
{
    const THandTable table = Table();
    const THandCheck check = CheckHandTable(table);
    if (!check.Ok) {
        ShowMsgDlg(LoadResText(8312), mtError, mbOK);
        // Moves to the cell that failed the check. Channel is used directly as the grid column, so
        // 0 would point at the frequency.
        LineGrid->setCurrentCell(check.Line, check.Channel);
        LineGrid->setFocus();
        return;
    }
    if (!check.AnyValue) {
        ShowMsgDlg(LoadResText(8313), mtError, mbOK);
        return;
    }
    TTechParamLines lines;
    // Offers the unit's own lines as the starting values; without a unit they stay as constructed.
    if (agregat_)
        agregat_->GetTechParamLines(lines);
    TDialogRequest request{QStringLiteral("TechParams"), {}};
    QVariantList lineList;
    for (const QString &l : lines.Lines)
        lineList << l;
    request.Fields[QStringLiteral("Level")] = QVariant::fromValue<void *>(nullptr);
    request.Fields[QStringLiteral("Lines")] = lineList;
    request.Fields[QStringLiteral("RotFreq")] = 0.0;
    if (RunDialog(request) != mrOk)
        return;
    // The edited lines come back in the same request field that carried them in.
    const QVariantList out = request.Fields.value(QStringLiteral("Lines")).toList();
    // Bounded by both 51 and the returned length. If 40 lines come back, those from index 40 on
    // keep the values they had before the dialog.
    for (int i = 0; i < 51 && i < out.size(); ++i)
        lines.Lines[std::size_t(i)] = out[i].toString();
    const QDate d = DateTimePicker1->date();
    const QTime t = DateTimePicker2->time();
    // Joins the two separate pickers into one timestamp, with seconds as the finest part passed.
    const TDateTime when = ComposeDateTime(EncodeDate(d.year(), d.month(), d.day()), EncodeTime(t.hour(), t.minute(), t.second()));
    const THandWriteResult result =
        WriteHandHarmonics(agregat_, table, when, ComboBox1->currentData().toInt(), ComboBox2->currentIndex() == 1, lines);
    if (result == THandWriteResult::Written) {
        accept();
        return;
    }
    // Any result other than Written ends here, so the user can correct something and press OK
    // again.
    ShowMsgDlg(LoadResText(615), mtError, mbOK);
}
