/*
 * Shows a measurement's parameter rows as a three-column table in which only the value column can
 * be edited, with a note field below. SetParams builds the rows and comes first, because SetValues
 * and GetValues work on the rows already there. The cells can then be read back as text through
 * GetParamLines or as numbers through GetValues. Accepting closes the dialog and stores nothing by
 * itself. PrintParams prints the cells as they stand, accepted or not.
 */
#include "reports/TechParamDlg.h"

#include "archive/DBLevel.h"
#include "core/Log.h"
#include "reports/Report.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "widgets/Help.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Rows the grid can take; the line at index 50, just past them, carries the note in
// TTechParamLines.
constexpr int kMaxRows = 50;
constexpr int kNoteLength = 50;
}  // namespace

TTechParamDlg::TTechParamDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TechParamDlg"));
    setWindowTitle(LoadResText(1001));
    ParamStringGrid = new QTableWidget(1, 3, this);
    ParamStringGrid->setObjectName(QStringLiteral("ParamStringGrid"));
    ParamStringGrid->setHorizontalHeaderLabels({LoadResText(1002), LoadResText(1003), LoadResText(1004)});
    ParamStringGrid->verticalHeader()->hide();
    ParamStringGrid->setColumnWidth(0, 246);
    ParamStringGrid->setColumnWidth(1, 88);
    ParamStringGrid->setColumnWidth(2, 86);
    ParamStringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ParamStringGrid->setEditTriggers(QAbstractItemView::AllEditTriggers);
    auto *label = new QLabel(LoadResText(1005), this);
    label->setObjectName(QStringLiteral("LabelComment"));
    EditComment = new QLineEdit(this);
    EditComment->setObjectName(QStringLiteral("EditComment"));
    EditComment->setMaxLength(kNoteLength);
    OKBtn = new QPushButton(LoadResText(93), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    BitBtnCancel = new QPushButton(LoadResText(91), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    BitBtn1 = new QPushButton(LoadResText(19), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { PrintParams(); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {OKBtn, BitBtnCancel, HelpBtn, BitBtn1})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ParamStringGrid);
    layout->addWidget(label);
    layout->addWidget(EditComment);
    layout->addLayout(buttons);
    resize(460, 420);
}

// The focus test looks at the grid alone, so Enter in the note field goes on to QDialog with the
// other keys.
void TTechParamDlg::keyPressEvent(QKeyEvent *event)
{
    // Enter in the grid records; Escape anywhere cancels.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && ParamStringGrid->hasFocus()) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// A cell without an item, as in the constructor's single row before SetParams runs, reads as an
// empty text.
QString TTechParamDlg::CellText(int row, int col) const
{
    const QTableWidgetItem *item = ParamStringGrid->item(row, col);
    return item ? item->text() : QString();
}

// The rows end at the first empty line, or after 50. Every value is reset here, so SetValues has
// to follow this call. The level is kept as a plain pointer for PrintParams and must stay valid as
// long as the dialog may print; null leaves its heading out.
void TTechParamDlg::SetParams(const TTechParamLines &lines, TDBLevel *level, double rotFreq)
{
    level_ = level;
    // Hz times 60 gives revolutions per minute, so 25 Hz becomes 1500; the text is cut to 10
    // characters.
    const QString rpm = FloatToShortText(10, rotFreq * 60).left(10);
    int rows = 0;
    for (int i = 0; i < kMaxRows && !lines.Lines[size_t(i)].isEmpty(); ++i)
        rows = i + 1;
    // One row stays even when there are no lines, so cell (0, 1), made current below, exists.
    ParamStringGrid->setRowCount(std::max(rows, 1));
    for (int r = 0; r < ParamStringGrid->rowCount(); ++r)
        for (int c = 0; c < 3; ++c) {
            auto *item = new QTableWidgetItem;
            // Name and units lose their edit and select flags, which keeps typing in the value
            // column.
            if (c != 1)
                item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsSelectable));
            ParamStringGrid->setItem(r, c, item);
        }
    for (int i = 0; i < rows; ++i) {
        const QString &line = lines.Lines[size_t(i)];
        // "Load=000 kW" has its '=' at 4 and its last '0' at 7, which gives the name "Load" and
        // the units " kW". A line without '=' becomes the name as a whole.
        const qsizetype eq = line.indexOf(u'=');
        const qsizetype lastZero = line.lastIndexOf(u'0');
        ParamStringGrid->item(i, 0)->setText(eq < 0 ? line : line.left(eq));
        ParamStringGrid->item(i, 1)->setText(i == 0 ? rpm : QStringLiteral("0"));
        ParamStringGrid->item(i, 2)->setText(line.mid(lastZero + 1));
    }
    ParamStringGrid->setCurrentCell(0, 1);
    EditComment->clear();
}

// The lines passed in must still be those the rows were made from: an empty one ends the loop, and
// each is tested before its value text replaces it.
void TTechParamDlg::GetParamLines(TTechParamLines &lines) const
{
    for (int i = 0; i < kMaxRows && i < ParamStringGrid->rowCount() && !lines.Lines[size_t(i)].isEmpty(); ++i)
        lines.Lines[size_t(i)] = CellText(i, 1);
    lines.Lines[50] = EditComment->text().left(kNoteLength);
}

void TTechParamDlg::SetValues(const TTechParamValues &values)
{
    for (int i = 0; i < ParamStringGrid->rowCount() && i < kMaxRows; ++i) {
        // SetParams gives each cell an item, but the constructor's first row has none until then.
        if (!ParamStringGrid->item(i, 1))
            ParamStringGrid->setItem(i, 1, new QTableWidgetItem);
        ParamStringGrid->item(i, 1)->setText(FloatToShortText(8, values.Values[size_t(i)]));
    }
    EditComment->setText(values.Note);
}

void TTechParamDlg::GetValues(TTechParamValues &values) const
{
    for (int i = 0; i < ParamStringGrid->rowCount() && i < kMaxRows; ++i) {
        bool ok = false;
        // The C locale keeps the reading independent of the system's decimal separator. An empty
        // cell leaves ok false and so counts as 0.
        const double v = QLocale::c().toDouble(TrimBlanks(CellText(i, 1)), &ok);
        values.Values[size_t(i)] = ok ? v : 0;
    }
    values.Note = EditComment->text().left(kNoteLength);
}

void TTechParamDlg::SetCaptionSuffix(const QString &text) { setWindowTitle(LoadResText(1001) + QStringLiteral(" [") + text + u']'); }

// Runs from a button click, so exceptions are caught and logged here instead of passing through
// Qt's event loop.
void TTechParamDlg::PrintParams()
{
    try {
        // CurReport is used only after BeginReport has succeeded; when it refuses, there is no
        // report to end.
        if (!BeginReport(QString(), parentWidget()))
            return;
        CurReport->WriteLine(PadRight(LoadResText(9051), 64));
        if (level_)
            CurReport->WriteLine(PadRight(level_->GetLevelText(8), 64));
        CurReport->WriteLine(QStringLiteral(" "));
        for (int i = 0; i < ParamStringGrid->rowCount(); ++i)
            CurReport->WriteLine(PadRight(CellText(i, 0) + CellText(i, 1) + CellText(i, 2), 64));
        EndReport();
    } catch (...) {
        LogCaught("TTechParamDlg::PrintParams");
    }
}
