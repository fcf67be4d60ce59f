/*
 * Lays out graphs on an A4 page and prints or previews them. RunGraphPrinting loops over the
 * choice dialog and hands the chosen views to PrintGraphReport, which alternates between the
 * placement dialog and the output. The dialog's window position becomes fractions in the Place
 * variables, and Paint maps them onto the area that PrepareReport computed, so PrepareReport has
 * to run before Paint for the same printer. Dialog result codes steer both loops, and the settings
 * file carries the note and the print marks from one run to the next.
 */
#include "reports/GraphPrint.h"

#include "archive/DBLevel.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "core/Log.h"
#include <spdlog/logger.h>
#include "platform/TextCodec.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/IniSave.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

bool PrintAllViews = false;
// The placement as fractions of the report's GraphArea; the defaults fill it. PrintGraphReport
// sets these after each confirmed layout and Paint reads them.
double PlaceLeft = 0, PlaceTop = 0, PlaceWidth = 1, PlaceHeight = 1;

namespace {

// The low 14 bits are set, so without a stored value the six boxes of TDlgPrintMark all start
// ticked.
constexpr int kDefaultPrintParam = 16383;
// Limits the caption taken from the settings file, which may be longer than the 150 characters the
// note editor accepts.
constexpr int kCaptionMax = 255;
const QColor kNavy(0, 0, 128);
// Lasts as long as the program runs: each new QPrinter here starts from it, and an accepted page
// setup changes it.
QPageLayout::Orientation GraphOrientation = QPageLayout::Portrait;

// Read from the settings at each call and not cached, so marks changed in TDlgPrintMark count for
// the next report.
int PrintParam() { return MainIni ? MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), kDefaultPrintParam) : kDefaultPrintParam; }

// The page model: the page rectangle drawn on the panel behind the graph window.
class TPageModelArea : public QMdiArea {
public:
    // Must be set before the first paint, since paintEvent uses it without a check.
    TPrintPosSetupForm *Form = nullptr;
    using QMdiArea::QMdiArea;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QMdiArea::paintEvent(event);
        // A QMdiArea is a scroll area, so painting has to go to its viewport. The page coordinates
        // of the form are viewport coordinates as well.
        QPainter p(viewport());
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(Form->PageLeft, Form->PageTop, Form->PageWidth, Form->PageHeight);
    }
};

// The graph window refuses to close.
class TGraphWindow : public QMdiSubWindow {
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    // The form keeps a pointer to this window and reads the placement from its geometry, so the
    // window has to stay until the dialog goes.
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

}  // namespace

// ---------------------------------------------------------------- TPrintPosSetupForm

TPrintPosSetupForm::TPrintPosSetupForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PrintPosSetupForm"));
    setWindowTitle(LoadResText(5201));
    auto *panel = new TPageModelArea(this);
    panel->Form = this;
    PrintSetupPanel = panel;
    PrintSetupPanel->setObjectName(QStringLiteral("PrintSetupPanel"));
    PrintSetupPanel->setFrameShape(QFrame::NoFrame);
    PrintSetupPanel->setFixedSize(420, 560);
    // SetPage computes the page from the viewport's size, which therefore has to be right before
    // the dialog is first laid out.
    PrintSetupPanel->viewport()->setFixedSize(420, 560);
    PrintSetupPanel->setBackground(QColor(128, 128, 128));
    PrintSetupPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PrintSetupPanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PrintSpeedButton = new QPushButton(LoadResText(5202), this);
    PrintSpeedButton->setObjectName(QStringLiteral("PrintSpeedButton"));
    ViewBitBtn = new QPushButton(LoadResText(5203), this);
    ViewBitBtn->setObjectName(QStringLiteral("ViewBitBtn"));
    BitBtnNote = new QPushButton(this);
    BitBtnNote->setObjectName(QStringLiteral("BitBtnNote"));
    BitBtnNote->setToolTip(LoadResText(5204));
    AllignSpeedButton = new QPushButton(LoadResText(5205), this);
    AllignSpeedButton->setObjectName(QStringLiteral("AllignSpeedButton"));
    AllignSpeedButton->setToolTip(LoadResText(5206));
    QuitSpeedButton = new QPushButton(LoadResText(91), this);
    QuitSpeedButton->setObjectName(QStringLiteral("QuitSpeedButton"));
    QuitSpeedButton->setToolTip(LoadResText(5207));
    // PrintGraphReport tells the buttons apart by these codes: 1 prints, 3 previews, and anything
    // else leaves. Both pass through the bounds check in done.
    connect(PrintSpeedButton, &QPushButton::clicked, this, [this] { done(1); });
    connect(ViewBitBtn, &QPushButton::clicked, this, [this] { done(3); });
    connect(BitBtnNote, &QPushButton::clicked, this, [this] { BitBtnNoteClick(); });
    connect(AllignSpeedButton, &QPushButton::clicked, this, [this] { AllignSpeedButtonClick(); });
    connect(QuitSpeedButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {PrintSpeedButton, ViewBitBtn, BitBtnNote, AllignSpeedButton, QuitSpeedButton})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PrintSetupPanel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    NoteOn = MainIni && MainIni->ReadBool(QStringLiteral("Note"), QStringLiteral("Enabled"), false);
    NoteText = MainIni ? MainIni->ReadString(QStringLiteral("Note"), QStringLiteral("Text"), QString()) : QString();
    BitBtnNote->setText(LoadResText(NoteOn ? 5208 : 5209));
}

TPrintPosSetupForm::~TPrintPosSetupForm()
{
    // Kept when the window goes: no message can be shown from here, the log keeps a refusal.
    if (!MainIni)
        return;
    TIniBatch batch(*MainIni);
    // The chain stops at the first refused write, so Commit runs only after both values were
    // accepted.
    if (!(MainIni->WriteBool(QStringLiteral("Note"), QStringLiteral("Enabled"), NoteOn) &&
          MainIni->WriteString(QStringLiteral("Note"), QStringLiteral("Text"), NoteText) && batch.Commit()))
        ProgramLog().error("the print note is not saved: {}", IniNotSavedText(*MainIni).toStdString());
}

// Fits the page model into the panel with a margin of 10 pixels, then the graph window into the
// page. pageRatio is width over height of the printable band and aspect the same for the graphs;
// both have to be above zero.
void TPrintPosSetupForm::SetPage(double aspect, double pageRatio)
{
    const int pw = PrintSetupPanel->viewport()->width(), ph = PrintSetupPanel->viewport()->height();
    PageLeft = 10;
    PageTop = 10;
    PageWidth = pw - 20;
    PageHeight = int(std::nearbyint(pw / pageRatio)) - 20;
    // The full width is tried first. For a ratio of 0.7 on the 420 by 560 panel the height would
    // be 600 - 20 = 580, more than the 540 available, so the height becomes 540 and the width 392
    // - 20 = 372.
    if (ph - 20 < PageHeight) {
        PageHeight = ph - 20;
        PageWidth = int(std::nearbyint(pageRatio * ph)) - 20;
    }
    Aspect = aspect;
    if (!GraphWindow) {
        GraphWindow = new TGraphWindow(PrintSetupPanel);
        GraphWindow->setObjectName(QStringLiteral("GraphWindow"));
        GraphWindow->setWindowTitle(LoadResText(5210));
        GraphWindow->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        GraphWindow->setWidget(new QWidget);
        PrintSetupPanel->addSubWindow(GraphWindow);
    }
    // The full page height is tried first, less 5 pixels on each side. With aspect 1 on a 372 by
    // 540 page the width would be 530, over the limit of 362, so the window becomes 362 by 362.
    int w = int(std::nearbyint(PageHeight * Aspect)) - 10, h = PageHeight - 10;
    if (w > PageWidth - 10) {
        w = PageWidth - 10;
        h = int(std::nearbyint(PageWidth / Aspect)) - 10;
    }
    GraphWindow->setGeometry(PageLeft + 5, PageTop + 5, w, h);
    // The share of the page that the largest rectangle of the graphs' aspect covers: in the
    // example above 372 / 372 = 1 across and 372 / 540 = 0.69 down. GetPlacement divides by it.
    ScaleX = (w + 10.0) / PageWidth;
    ScaleY = (h + 10.0) / PageHeight;
    GraphWindow->show();
}

void TPrintPosSetupForm::GetPlacement(double &left, double &top, double &width, double &height, QString &caption, int maxLength) const
{
    const QRect g = GraphWindow ? GraphWindow->geometry() : QRect();
    // Dividing by the scale turns a fraction of the page into a fraction of that largest
    // rectangle, which GraphArea stands for on paper. The untouched 362 by 362 window gives 362 /
    // 372 = 0.97 both ways, so the graphs keep their proportions.
    width = g.width() / double(PageWidth) / ScaleX;
    height = g.height() / double(PageHeight) / ScaleY;
    left = (g.left() - PageLeft) / double(PageWidth) / ScaleX;
    top = (g.top() - PageTop) / double(PageHeight) / ScaleY;
    caption = NoteOn ? NoteText.left(maxLength) : QString();
}

void TPrintPosSetupForm::AllignSpeedButtonClick()
{
    if (!GraphWindow)
        return;
    // The window takes the page's width and the height that follows from the aspect, at most the
    // page's. Its vertical position is kept, so it may now reach below the page, which done
    // refuses.
    const int h = std::min(int(std::nearbyint(PageWidth / Aspect)) - 10, PageHeight - 10);
    GraphWindow->setGeometry(PageLeft + 5, GraphWindow->y(), PageWidth - 10, h);
}

void TPrintPosSetupForm::BitBtnNoteClick()
{
    // The button works as a switch. Turning the note off keeps its text for the next time, and
    // cancelling the editor leaves the note on with the old text.
    NoteOn = !NoteOn;
    if (!NoteOn) {
        BitBtnNote->setText(LoadResText(5209));
        return;
    }
    TDlgMemoNote dlg(this);
    dlg.EditNote->setText(NoteText);
    if (ExecModal(dlg) == QDialog::Accepted)
        NoteText = dlg.EditNote->text();
    BitBtnNote->setText(LoadResText(5208));
}

void TPrintPosSetupForm::done(int result)
{
    // Leaving with cancel is allowed wherever the window stands. For the other results the window
    // must lie inside the page; otherwise the return skips QDialog::done and the dialog stays
    // open.
    if (result != QDialog::Rejected && GraphWindow) {
        const QRect g = GraphWindow->geometry();
        if (g.left() < PageLeft || g.top() < PageTop || g.top() + g.height() > PageTop + PageHeight || g.left() + g.width() > PageLeft + PageWidth) {
            ShowMsgDlg(LoadResText(5211), mtError, mbOK, 0);
            return;
        }
    }
    QDialog::done(result);
}

// ---------------------------------------------------------------- small dialogs

TDlgMemoNote::TDlgMemoNote(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DlgMemoNote"));
    setWindowTitle(LoadResText(5301));
    EditNote = new QLineEdit(this);
    EditNote->setObjectName(QStringLiteral("EditNote"));
    // QLineEdit also cuts text set from code to this length, so a longer stored note is shortened
    // once it is edited and accepted.
    EditNote->setMaxLength(150);
    auto *ok = new QPushButton(LoadResText(90), this);
    auto *cancel = new QPushButton(LoadResText(91), this);
    auto *help = new QPushButton(LoadResText(92), this);
    help->setObjectName(QStringLiteral("HelpBtn"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(LoadResText(5302), this), 0, 0);
    layout->addWidget(EditNote, 0, 1, 1, 3);
    layout->addWidget(ok, 1, 1);
    layout->addWidget(cancel, 1, 2);
    layout->addWidget(help, 1, 3);
}

TPreparePrintDlg::TPreparePrintDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PreparePrintDlg"));
    setWindowTitle(LoadResText(5101));
    auto *layout = new QGridLayout(this);
    // The three arrays run in parallel: button i gets name i and result i, with label text 5102 +
    // i and button text 5106 + i. RunGraphPrinting acts on the results.
    QPushButton **buttons[] = {&OneBtn, &AllBtn, &SetupBtn, &WhatBitBtn};
    const char *names[] = {"OneBtn", "AllBtn", "SetupBtn", "WhatBitBtn"};
    const int results[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) {
        layout->addWidget(new QLabel(LoadResText(5102 + i), this), i, 0);
        *buttons[i] = new QPushButton(LoadResText(5106 + i), this);
        (*buttons[i])->setObjectName(QLatin1String(names[i]));
        // Copied because the lambda outlives the array, which ends with the constructor.
        const int r = results[i];
        connect(*buttons[i], &QPushButton::clicked, this, [this, r] { done(r); });
        layout->addWidget(*buttons[i], i, 1);
    }
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(LoadResText(92), this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    layout->addWidget(CancelBtn, 4, 0);
    layout->addWidget(HelpBtn, 4, 1);
}

TDlgPrintMark::TDlgPrintMark(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("DlgPrintMark"));
    setWindowTitle(LoadResText(5901));
    auto *group = new QGroupBox(LoadResText(5902), this);
    auto *boxes = new QVBoxLayout(group);
    const int texts[] = {5903, 5904, 5905, 5906, 9051, 189};
    const int bits = PrintParam();
    for (int i = 0; i < 6; ++i) {
        CheckBox[i] = new QCheckBox(LoadResText(texts[i]), group);
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // Box i stands for bit i: a stored value of 48 ticks just the fifth and sixth boxes, whose
        // bits 16 and 32 MemoLines tests.
        CheckBox[i]->setChecked(bits & (1 << i));
        boxes->addWidget(CheckBox[i]);
    }
    auto *ok = new QPushButton(LoadResText(90), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto *cancel = new QPushButton(LoadResText(91), this);
    auto *help = new QPushButton(LoadResText(92), this);
    help->setObjectName(QStringLiteral("HelpBtn"));
    connect(help, &QPushButton::clicked, this, [] { ShowHelpContext(kHelpContext); });
    connect(ok, &QPushButton::clicked, this, [this] {
        Save();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *row = new QHBoxLayout;
    for (QPushButton *b : {ok, cancel, help})
        row->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(row);
}

void TDlgPrintMark::Save()
{
    // Built from zero, so the stored value holds the six boxes' bits and nothing else; all ticked
    // gives 63.
    int bits = 0;
    for (int i = 0; i < 6; ++i)
        if (CheckBox[i]->isChecked())
            bits |= 1 << i;
    if (MainIni)
        ReportIniSave(*MainIni, MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("PrintParam"), bits));
}

// ---------------------------------------------------------------- the page

QString FormatTechParamLine(const QString &line, double value)
{
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return QString();
    const qsizetype blank = line.indexOf(u' ', eq + 1);
    if (blank < 0)
        return QString();
    const QString mask = line.mid(eq + 1, blank - eq - 1);
    const qsizetype point = mask.indexOf(u'.');
    const int decimals = point < 0 ? 0 : int(mask.size() - point - 1);
    // The width is a minimum, so a longer number is not cut. The line's own text is joined outside
    // arg(), which keeps a percent sign in it from being read as a placeholder.
    return line.left(eq + 1) + QStringLiteral("%1").arg(value, int(mask.size()), 'f', decimals) + line.mid(blank);
}

void TFormGraphReport::PrepareReport(QPrinter &printer, QSize childArea)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    // Dots per inch over millimetres per inch; the bands and areas below are in printer dots.
    DotsPerMm = printer.resolution() / 25.4;
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const double availH = paint.height(), availW = paint.width();
    const double headerH = 8 * DotsPerMm;
    HeaderBand = QRectF(0, 0, availW, headerH);
    const double detailH = availH - headerH - 1, detailW = availW - 1;
    DetailBand = QRectF(0, headerH, detailW, detailH);
    // At least 1, because both are divisors below.
    const double aw = std::max(childArea.width(), 1), ah = std::max(childArea.height(), 1);
    // Full width first, then limited to the band's height. In millimetres, a band 190 wide and 269
    // high with an 800 by 600 child area gives 142.5, then 141 after the one percent reduction,
    // and a width of 188.
    double h = detailW * ah / aw;
    if (detailH <= h)
        h = detailH;
    h *= 0.99;
    GraphArea = QRectF(0, headerH, h / ah * aw, h);
}

QStringList TFormGraphReport::MemoLines(const QList<TPrintableGraph *> &graphs) const
{
    QStringList out;
    const int bits = PrintParam();
    // Without either mark there is no need to look for a level or open its file.
    if (!(bits & (16 | 32)))
        return out;
    TZamerDBLevel *zamer = nullptr;
    // The first graph with a matching ancestor supplies the memo for the whole page. A failed cast
    // leaves zamer null and the search goes on.
    for (TPrintableGraph *g : graphs) {
        TDBLevel *level = g ? g->PrintedLevel() : nullptr;
        if (level && (zamer = dynamic_cast<TZamerDBLevel *>(level->GetAncestor(8))))
            break;
    }
    if (!zamer)
        return out;
    if (bits & 16) {
        TTechParamLines lines;
        TTechParamValues values;
        if (zamer->GetTechParamLines(lines) && zamer->ReadTechParams(values)) {
            out << QStringLiteral("    ") + LoadResText(9051) + u':';
            for (int k = 0; k < 50; ++k) {
                // A value of exactly zero counts as not given and its line is left out.
                if (lines.Lines[size_t(k)].isEmpty() || values.Values[size_t(k)] == 0)
                    continue;
                const QString line = FormatTechParamLine(lines.Lines[size_t(k)], values.Values[size_t(k)]);
                if (!line.isEmpty())
                    out << line;
            }
            if (!values.Note.isEmpty())
                out << values.Note;
            out << QStringLiteral(" ");
        }
    }
    if (bits & 32) {
        try {
            TZamerFile file(zamer->DiskPath());
            const std::int32_t size = file.BlockSize(6);
            if (size > 0) {
                // Zero-filled, and the text ends at the first zero byte, so bytes that ReadBlock
                // leaves unwritten do not get into the memo.
                QByteArray buffer(size, '\0');
                std::int32_t read = -1;
                file.ReadBlock(6, buffer.data(), size, read);
                const qsizetype zero = buffer.indexOf('\0');
                QString text = AnsiToString(zero >= 0 ? buffer.left(zero) : buffer);
                // Pairs are replaced first; otherwise each would turn into two line breaks and add
                // an empty line.
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
                if (!text.isEmpty()) {
                    out << QStringLiteral("    ") + LoadResText(189) + u':';
                    out << text.split(u'\n');
                }
            }
        } catch (...) {
            // A failure here costs this section alone; the parameter lines already collected are
            // still returned.
            LogCaught("TFormGraphReport::MemoLines");
        }
    }
    return out;
}

void TFormGraphReport::Paint(QPainter &p, const QList<TPrintableGraph *> &graphs)
{
    // Header band: the program line at the left, the firm at the right.
    QFont head(QStringLiteral("Arial"));
    head.setBold(true);
    head.setPointSizeF(12);
    p.setFont(head);
    p.setPen(kNavy);
    p.drawText(HeaderBand, Qt::AlignLeft | Qt::AlignVCenter, ProgText);
    head.setPointSizeF(10);
    p.setFont(head);
    p.drawText(HeaderBand, Qt::AlignRight | Qt::AlignVCenter, FirmName);

    // The graph area at the placement: a fraction (x, y) lies at area left + width x
    // (PlaceLeft + x PlaceWidth), area top + height x (PlaceTop + y PlaceHeight).
    auto mapX = [&](double x) { return GraphArea.left() + GraphArea.width() * (PlaceLeft + x * PlaceWidth); };
    auto mapY = [&](double y) { return GraphArea.top() + GraphArea.height() * (PlaceTop + y * PlaceHeight); };
    const QRectF placed(QPointF(mapX(0), mapY(0)), QPointF(mapX(1), mapY(1)));
    // DotsPerMm times 25.4 is the resolution again, so this is the printed width in inches.
    const double inches = placed.width() / (DotsPerMm * 25.4);
    for (TPrintableGraph *g : graphs) {
        if (!g)
            continue;
        // Saved and restored around the try block, so a graph that throws does not pass its
        // painter settings on to the next. The graphs share one rectangle and are drawn over each
        // other in list order.
        p.save();
        try {
            g->PrintGraph(p, placed, inches);
        } catch (...) {
            LogCaught("TFormGraphReport::Paint");
        }
        p.restore();
    }

    // The caption just below the graphs.
    if (!Caption.isEmpty()) {
        QFont f(LoadResText(9999));
        f.setPixelSize(std::max(1, int(std::lround(4 * DotsPerMm))));  // 40 graph units
        p.setFont(f);
        p.setPen(kNavy);
        p.setBrush(Qt::white);
        // drawText takes the baseline here; adding the ascent puts the top of the letters at the
        // lower edge of the graphs.
        p.drawText(QPointF(mapX(0.02), mapY(1.0) + QFontMetricsF(f).ascent()), Caption);
    }

    // The memo under the graphs.
    const QStringList lines = MemoLines(graphs);
    if (!lines.isEmpty()) {
        // The memo starts at the graphs' lower edge, or 6 mm further down to clear the caption,
        // whose font is 4 mm high.
        double top = mapY(1.0);
        if (!Caption.isEmpty())
            top += 6 * DotsPerMm;
        const QRectF memo(DetailBand.left(), top, DetailBand.width(), DetailBand.bottom() - top - 10);
        QFont f(QStringLiteral("Arial"));
        f.setPointSizeF(10);
        p.setFont(f);
        p.setPen(kNavy);
        p.drawText(memo, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, lines.join(u'\n'));
    }
}

// ---------------------------------------------------------------- driver

bool PrintGraphReport(bool allViews, const QList<TPrintableGraph *> &graphs, QSize childArea, const QString &rootName, QWidget *mainWindow)
{
    if (!PrinterAvailable())
        return true;
    PrintAllViews = allViews;
    bool result = true;
    TPrintPosSetupForm layout(mainWindow);
    TFormGraphReport report;
    report.ProgText = QStringLiteral("    ") + rootName.left(64);
    QPrinter printer(QPrinter::HighResolution);
    SetupDefaultPrinter(printer);
    printer.setPageOrientation(GraphOrientation);
    report.PrepareReport(printer, childArea);
    // The page model shows the band below the header, not the whole sheet, so PrepareReport must
    // have set DetailBand before this.
    layout.SetPage(double(std::max(childArea.width(), 1)) / std::max(childArea.height(), 1), report.DetailBand.width() / report.DetailBand.height());
    for (;;) {
        const int r = ExecModal(layout);
        if (r != 1 && r != 3)
            break;
        layout.GetPlacement(PlaceLeft, PlaceTop, PlaceWidth, PlaceHeight, report.Caption, kCaptionMax);
        Delay(200);
        try {
            if (r == 1) {
                // Cancelling the choice goes back to the layout dialog with the result unchanged.
                if (!ChoosePrintFile(printer, mainWindow))
                    continue;
                QPainter p;
                if (p.begin(&printer)) {
                    report.Paint(p, graphs);
                    p.end();
                }
            } else {
                QPrintPreviewDialog preview(&printer, mainWindow);
                preview.setObjectName(QStringLiteral("FormGraphReport"));
                preview.setWindowTitle(QStringLiteral("Print Preview"));
                // The preview can ask for painting repeatedly and with changed page settings, so
                // the areas are computed anew each time. The captured references stay valid
                // because the preview runs modally inside this block.
                QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [&](QPrinter *pr) {
                    report.PrepareReport(*pr, childArea);
                    QPainter p(pr);
                    report.Paint(p, graphs);
                });
                ExecModal(preview);
            }
        } catch (...) {
            LogCaught("PrintGraphReport");
        }
        Delay(200);
        // Has its own try block, so a failure here does not keep the result from being set below.
        try {
            RestoreProgramDir();
        } catch (...) {
            LogCaught("PrintGraphReport");
        }
        result = false;
        // Printing ends the loop, while a preview returns to the layout dialog with the graph
        // window where it was left.
        if (r == 1)
            break;
    }
    return result;
}

void RunGraphPrinting(const std::function<QList<TPrintableGraph *>(bool all)> &views, QSize childArea, const QString &rootName, QWidget *mainWindow)
{
    for (;;) {
        TPreparePrintDlg dlg(mainWindow);
        const int r = ExecModal(dlg);
        try {
            if (r == 1 || r == 3) {
                // The same flag selects the views and is passed on as allViews: code 1 is false,
                // code 3 is true.
                if (!PrintGraphReport(r == 3, views(r == 3), childArea, rootName, mainWindow))
                    break;
            } else if (r == 4) {
                QPrinter printer(QPrinter::HighResolution);
                SetupDefaultPrinter(printer);
                printer.setPageOrientation(GraphOrientation);
                QPageSetupDialog setup(&printer, mainWindow);
                if (ExecModal(setup) == QDialog::Accepted)
                    GraphOrientation = printer.pageLayout().orientation();
            } else if (r == 5) {
                TDlgPrintMark marks(mainWindow);
                ExecModal(marks);
            } else {
                break;
            }
        } catch (...) {
            LogCaught("RunGraphPrinting");
            // An exception, also one from the views callback, ends printing instead of showing the
            // dialog again.
            break;
        }
    }
}
