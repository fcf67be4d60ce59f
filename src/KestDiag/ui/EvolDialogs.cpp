/*
 * Builds three fixed-size dialogs and turns what the user does in them into result codes or edited
 * values for the caller. The measurement list keeps its data as text lines: a correction is parsed
 * out of the line, edited in a sub-dialog and written back into it. The misalignment grid is
 * filled first, checked on OK and read back afterwards, all through one cell parser, so the text
 * that OK accepts is the text the read-back stores. The result window shows lines that its caller
 * appends.
 */
#include "KestDiag/ui/EvolDialogs.h"

#include "KestDiag/ColdMisal.h"
#include "KestDiag/EvolData.h"
#include "Metodik/ui/MetodikDialogs.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "platform/DialogSeam.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

QLabel *LabelAt(QWidget *parent, const QString &text, int x, int y, int w)
{
    auto *l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 20);
    return l;
}

QPushButton *ButtonAt(QWidget *parent, const QString &text, int x, int y, int w)
{
    auto *b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, 30);
    return b;
}

QFrame *BevelAt(QWidget *parent, int x, int y, int w, int h)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    f->setGeometry(x, y, w, h);
    return f;
}

void Bold(QWidget *w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

}  // namespace

// ---------------------------------------------------------------- measurement list

TOborListDlg::TOborListDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OborListDlg"));
    setWindowTitle(LoadResText(12061));
    // Set before the children are made: they inherit the bold face unless they get a font of their
    // own, as the list and its header do below.
    Bold(this);
    setFixedSize(560, 282);
    // The bevel comes first because Qt stacks later siblings above earlier ones; made last it
    // would lie over the labels and the list.
    BevelAt(this, 8, 8, 544, 222);
    Label1 = LabelAt(this, LoadResText(12062), 16, 14, 500);
    ListBox1 = new QListWidget(this);
    // The lines are columns of characters: a fixed-pitch face keeps the speeds under their titles.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    ListBox1->setFont(mono);
    // The column titles over the speed fields (characters 35, 43 and 51 of a line).
    const QString titles = LoadResText(12063);
    const int gap = int(titles.indexOf(u' '));
    // The text before the first blank is padded to 31 characters; with the two blanks in front and
    // one behind, 2 + 31 + 1 = 34 characters precede the speed titles, which puts the first at
    // character 35. Without a blank after some leading text the titles are used unchanged.
    const QString header = gap > 0 ? QStringLiteral("  ") + titles.left(gap).leftJustified(31, u' ') + u' ' + titles.mid(gap).trimmed() : titles;
    Label2 = LabelAt(this, header, 16, 36, 528);
    Label2->setFont(mono);
    ListBox1->setGeometry(16, 58, 528, 110);
    Label3 = LabelAt(this, LoadResText(12064), 16, 174, 300);
    Gauge1 = new QProgressBar(this);
    Gauge1->setRange(0, 100);
    Gauge1->setValue(0);
    Gauge1->setGeometry(16, 196, 528, 22);
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar { background: yellow; border: 1px solid gray; text-align: center; color: gray; }"
                                         "QProgressBar::chunk { background: blue; }"));
    OKBtn = ButtonAt(this, LoadResText(12065), 8, 240, 100);
    BitBtnEdit = ButtonAt(this, LoadResText(12066), 118, 240, 100);
    BitBtnREport = ButtonAt(this, LoadResText(12019), 228, 240, 100);
    BitBtnDiag = ButtonAt(this, LoadResText(12061), 338, 240, 100);
    HelpBtn = ButtonAt(this, LoadResText(92), 448, 240, 104);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BitBtnEdit, &QPushButton::clicked, this, &TOborListDlg::BitBtnEditClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TOborListDlg::BitBtnEditClick);
    connect(BitBtnREport, &QPushButton::clicked, this, &TOborListDlg::BitBtnREportClick);
    connect(BitBtnDiag, &QPushButton::clicked, this, &TOborListDlg::BitBtnDiagClick);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}

void TOborListDlg::BitBtnEditClick()
{
    QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    const QString line = item->text();
    // The speed arrays have three places; the clamp keeps the loops below inside them and gives at
    // least one shaft.
    const int shafts = std::clamp(ShaftCount, 1, 3);
    TEditFirstDlg dlg(this);
    // The 31 characters after the first two are the same column that the constructor pads in the
    // header.
    dlg.setWindowTitle(line.mid(2, 31));
    dlg.ShaftCount = shafts;
    // The amount is 50 for each shaft short of three: one shaft gives 100, two give 50, and three
    // leave the dialog at full size.
    if (shafts == 1)
        dlg.Shorten(100);
    else if (shafts == 2)
        dlg.Shorten(50);
    // The speeds come from the line itself, so a second correction starts from the result of the
    // first.
    const std::array<double, 3> rpm = EvolLineSpeedsRpm(line);
    for (int s = 0; s < shafts; ++s) {
        dlg.EditRpm[std::size_t(s)]->setValue(rpm[std::size_t(s)]);
        dlg.ShowShaftRow(s, true);
    }
    if (ExecModal(dlg) != QDialog::Accepted)
        return;
    // Places past the shaft count stay 0; the count is passed along with them below.
    std::array<double, 3> corrected{};
    for (int s = 0; s < shafts; ++s)
        corrected[std::size_t(s)] = dlg.EditRpm[std::size_t(s)]->value();
    // Only the text changes here, no diagnosis runs. The caller collects the texts of the lines
    // when the dialog ends with mrRetry, so a correction not written into the line would be lost.
    item->setText(EvolCorrectedLine(line, corrected, shafts));
    ListBox1->setCurrentItem(item);
}

void TOborListDlg::BitBtnREportClick() { done(mrYes); }
void TOborListDlg::BitBtnDiagClick() { done(mrRetry); }

// ---------------------------------------------------------------- cold misalignment entry

TRascDlg::TRascDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("RascDlg"));
    setWindowTitle(LoadResText(12071));
    Bold(this);
    setFixedSize(431, 303);
    BevelAt(this, 8, 8, 415, 240);
    Label1 = LabelAt(this, LoadResText(12072), 16, 14, 400);
    Label2 = LabelAt(this, LoadResText(12073), 16, 34, 400);
    Label3 = LabelAt(this, LoadResText(12074), 176, 58, 240);
    StringGrid1 = new QTableWidget(this);
    StringGrid1->setColumnCount(3);
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setColumnWidth(0, 154);
    StringGrid1->setColumnWidth(1, 97);
    StringGrid1->setColumnWidth(2, 87);
    StringGrid1->verticalHeader()->setDefaultSectionSize(21);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StringGrid1->setGeometry(16, 80, 360, 160);
    // Key preview: the dialog sees every key before the grid and its editor.
    qApp->installEventFilter(this);
    OKBtn = ButtonAt(this, LoadResText(90), 16, 260, 120);
    CancelBtn = ButtonAt(this, LoadResText(91), 156, 260, 120);
    HelpBtn = ButtonAt(this, LoadResText(92), 296, 260, 120);
    HelpBtn->hide();
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TRascDlg::OKBtnClick()
{
    const QList<QPoint> bad = RefusedCells();
    if (bad.isEmpty()) {
        done(mrOk);
        return;
    }
    QStringList lines;
    // Each QPoint holds the column in x and the row in y. The message names the row by its label,
    // or by its number counted from 1 when the label is missing, then the column and the text as
    // typed.
    for (const QPoint &cell : bad) {
        const QTableWidgetItem *label = StringGrid1->item(cell.y(), 0);
        const QTableWidgetItem *c = StringGrid1->item(cell.y(), cell.x());
        lines << (label ? label->text().simplified() : QString::number(cell.y() + 1)) + QStringLiteral(", ") +
                     QString::fromUtf8(cell.x() == 1 ? "вертикальная" : "поперечная") + QStringLiteral(": \"") + (c ? c->text().trimmed() : QString()) + u'"';
    }
    ShowMsgDlg(QString::fromUtf8("Не приняты значения холодной расцентровки (число мм с десятичной точкой, не более %1 по модулю):\n")
                       .arg(kColdMisalLimit) +
                   lines.join(u'\n'),
               mtError, mbOK);
    // Back on the first cell named, selected, so that typing replaces it. The message box gave
    // the activation away: the dialog takes it back, or the focus would stay where it was (OK).
    StringGrid1->setCurrentCell(bad.front().y(), bad.front().x(), QItemSelectionModel::ClearAndSelect);
    activateWindow();
    StringGrid1->setFocus(Qt::OtherFocusReason);
}

QList<QPoint> TRascDlg::RefusedCells() const
{
    // Rows run from the top and column 1 comes before column 2, so the first entry is the topmost
    // refused cell, the one OKBtnClick returns to. A cell without an item counts as refused.
    QList<QPoint> bad;
    for (int r = 0; r < StringGrid1->rowCount(); ++r)
        for (int column : {1, 2}) {
            double x = 0;
            const QTableWidgetItem *c = StringGrid1->item(r, column);
            if (!c || !ParseCell(c->text(), x))
                bad << QPoint(column, r);
        }
    return bad;
}

void TRascDlg::Fill(int n, const double *v, const double *p)
{
    StringGrid1->setRowCount(n);
    // Couplings count from 1 and grid rows from 0, so coupling k sits in row k - 1. Element 0 of
    // the arrays is not read, and both need at least n + 1 elements.
    for (int k = 1; k <= n; ++k) {
        auto *label = new QTableWidgetItem(LoadResText(12075) + QString::number(k).rightJustified(2, u' '));
        // Enabled but neither selectable nor editable: the label column cannot be typed over.
        label->setFlags(Qt::ItemIsEnabled);
        label->setBackground(palette().button());
        StringGrid1->setItem(k - 1, 0, label);
        // The cell holds a text with three decimals, and ReadBack parses that text even when the
        // user has not touched it. After OK the stored value is therefore the one shown, not the
        // one passed in.
        StringGrid1->setItem(k - 1, 1, new QTableWidgetItem(EvolFixed(v[k], 8, 3)));
        StringGrid1->setItem(k - 1, 2, new QTableWidgetItem(EvolFixed(p[k], 8, 3)));
    }
    if (n > 0)
        StringGrid1->setCurrentCell(0, 1);
}

bool TRascDlg::ParseCell(const QString &text, double &value)
{
    // Fixed-width text can begin with blanks, so they are skipped before the conversion. Only the
    // blank character is skipped, and a cell with nothing else is refused.
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    const QString rest = text.mid(i);
    if (rest.isEmpty())
        return false;
    // Parsed into a local first, so that the caller's value stays untouched when the text or its
    // range is refused.
    double x = 0;
    if (!StrToFloatDot(rest, x) || !ColdMisalInRange(x))
        return false;
    value = x;
    return true;
}

void TRascDlg::ReadBack(int n, double *v, double *p) const
{
    // The smaller of the two counts keeps the loop inside the grid; couplings without a row keep
    // their old values.
    for (int k = 1; k <= std::min(n, StringGrid1->rowCount()); ++k) {
        // Shared by both columns, but read only after a successful parse, so the vertical value
        // cannot slip into the transverse array.
        double x = 0;
        if (const QTableWidgetItem *c = StringGrid1->item(k - 1, 1); c && ParseCell(c->text(), x))
            v[k] = x;
        if (const QTableWidgetItem *c = StringGrid1->item(k - 1, 2); c && ParseCell(c->text(), x))
            p[k] = x;
    }
}

void TRascDlg::keyPressEvent(QKeyEvent *event)
{
    // Escape ends the dialog with the same code as the Cancel button; other keys get the usual
    // treatment of QDialog.
    if (event->key() == Qt::Key_Escape) {
        done(mrCancel);
        return;
    }
    QDialog::keyPressEvent(event);
}

// The filter sits on the application, which outlives the dialog, so it is taken off before the
// base class destroys the child widgets.
TRascDlg::~TRascDlg() { qApp->removeEventFilter(this); }

bool TRascDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The grid's editor keeps Escape for itself; the dialog sees it first.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // The filter sees the events of the whole application, and a watched object may be no
        // widget at all. isAncestorOf holds only within one window, so Escape in a message box
        // above the dialog is left to that box.
        auto *w = qobject_cast<QWidget *>(watched);
        if (w && (w == this || isAncestorOf(w))) {
            // One keystroke can arrive twice, first as ShortcutOverride and then as KeyPress.
            // Accepting the first keeps a shortcut from taking the key; closing only on the second
            // ends the dialog once.
            if (event->type() == QEvent::KeyPress)
                done(mrCancel);
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- misalignment result

TOutRascDlg::TOutRascDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OutRascDlg"));
    setWindowTitle(LoadResText(12081));
    Bold(this);
    setFixedSize(390, 263);
    BevelAt(this, 8, 8, 374, 210);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(9, 9, 372, 200);
    // The text is appended by the caller and cannot be edited by the user.
    Memo1->setReadOnly(true);
    OKBtn = ButtonAt(this, LoadResText(90), 8, 226, 118);
    CancelBtn = ButtonAt(this, LoadResText(91), 136, 226, 118);
    HelpBtn = ButtonAt(this, LoadResText(92), 264, 226, 118);
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(0); });
}
