/*
 * Plots the values of one machine unit over the dates of its measurements and prints them.
 * SetAgregat fills three tick lists; Refresh reads the ticks through Selection, has
 * BuildTrendSeries make the series and rebuilds the chart from them. Refresh also keeps Series and
 * Dates: the print paths make their table from Series, while LayoutDateLabels thins the axis ticks
 * from Dates. The chart view paints the value labels and the line of the selected date over the
 * finished chart, asking the dialog for both at each repaint. WriteTrendReport puts the same kind
 * of table out through two text writers.
 */
#include "analysis/Trend.h"

#include "analysis/CheckLists.h"

#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "archive/LevelTypes.h"
#include "archive/ZamerLevels.h"
#include "widgets/FormPlacement.h"
#include "widgets/WidgetSeam.h"
#include "core/Log.h"
#include "platform/Real48.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/SignalTypes.h"

#include <QApplication>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include "reports/Report.h"
#include "reports/PageReport.h"
#include <QCategoryAxis>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLineSeries>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QValueAxis>
#include <QVBoxLayout>
#include <cmath>
#include <set>

namespace {

// With this many measurements (or parameters) a tick no longer redraws at once.
constexpr int kAutoRefreshLimit = 32;

// Fixed notation with 2 decimals and the program's decimal comma; beyond 5 significant
// integer digits the exponent form.
QString FixedText(double v)
{
    // 2970 reads "2970,00" and 123456 reads "1,2346E+05".
    QString s = std::fabs(v) >= 1e5 ? QString::number(v, 'E', 4) : QString::number(v, 'f', 2);
    return s.replace('.', ',');
}

// The name of a technological parameter from its line: "name designation=mask unit" (the mask
// of '0' and '.', "Давл. P1=000.00 МПа") reads "name designation, unit"; a line without a mask
// is the name itself.
QString ParameterName(const QString &line)
{
    // "Давл. P1=000.00 МПа" gives "Давл. P1" and "МПа", joined below as "Давл. P1, МПа". The text
    // after '=' must begin with digits or dots, so a line whose '=' is followed by a word does not
    // match and is used whole. The expression is static and thus built once.
    static const QRegularExpression masked(QStringLiteral("^(.*\\S)\\s*=\\s*[0-9.]+(?:\\s+(.*))?$"));
    const QRegularExpressionMatch m = masked.match(line.trimmed());
    if (!m.hasMatch())
        return line.trimmed();
    const QString name = m.captured(1).trimmed(), unit = m.captured(2).trimmed();
    return unit.isEmpty() ? name : name + QStringLiteral(", ") + unit;
}

// A value axis over the data with a little room, never below zero for data that is not, on
// round numbers.
void SetValueRange(QValueAxis *axis, double lo, double hi)
{
    // The margin is a twentieth of the span: data from 2 to 10 gets 0.4 and the range 1.6 to 10.4
    // before rounding. Equal ends have no span, so a tenth of the value is taken, at least 0.1; a
    // single 5 gives 4.5 to 5.5, and a single 0 still gets a range that is not empty.
    const double m = hi > lo ? (hi - lo) * 0.05 : std::max(std::fabs(hi) * 0.1, 0.1);
    double from = lo - m, to = hi + m;
    if (lo >= 0 && from < 0)
        from = 0;
    axis->setRange(from, to);
    axis->applyNiceNumbers();
    // applyNiceNumbers sets new ends, so the lower limit is checked once more.
    if (lo >= 0 && axis->min() < 0)
        axis->setMin(0);
}

// Pixels between the plot and the date labels, and also the least gap between two neighbouring
// date labels.
constexpr int kLabelGap = 2;

// The one test of which channels take part. SetAgregat uses it for the list and BuildTrendSeries
// for the series, so the two agree. info is meant to be read after a true result.
bool ChannelShown(TAgregatDBLevel *agregat, int ch, TNaprInfo &info)
{
    return agregat->GetChannelInfo(ch, info) && !info.IsPoint && !agregat->GetChannelText(ch, 13).isEmpty();
}

}  // namespace

// Draws over the chart what the dialog computes: the value labels and the line of the selected
// date. It holds no data of its own, so a change in the dialog needs just a repaint of the
// viewport.
class TTrendChartView : public QChartView {
public:
    TTrendChartView(QChart *chart, TTrendDlg *owner) : QChartView(chart, owner), owner_(owner) { setObjectName(QStringLiteral("ChartTrend")); }

protected:
    // The selected measurement's date: one dark vertical line through the first point met there.
    void paintEvent(QPaintEvent *e) override
    {
        // The chart is painted first, as the overlay would otherwise be covered by it.
        QChartView::paintEvent(e);
        {
            // The block ends this painter before the next one is opened; a widget takes one active
            // painter at a time.
            QPainter painter(viewport());
            // PointLabels measures its rectangles with this same font, so the texts fit them.
            painter.setFont(chart()->font());
            for (const TTrendDlg::TLabel &l : owner_->PointLabels()) {
                painter.setPen(QColor(0, 0, 90));
                painter.drawText(l.Rect, Qt::AlignCenter, l.Text);
            }
        }
        const TDateTime date = owner_->SelectedDate();
        if (date == 0 || chart()->series().isEmpty())
            return;
        const QRectF area = chart()->plotArea();
        // The same conversion as in Refresh, so the comparison with a point's x below can be
        // exact.
        const qreal x = DateTimeToQt(date).toMSecsSinceEpoch();
        for (QAbstractSeries *s : chart()->series()) {
            auto *line = static_cast<QLineSeries *>(s);
            if (!line->isVisible())
                continue;
            for (const QPointF &p : line->points()) {
                if (p.x() != x)
                    continue;
                const QPointF at = chart()->mapToPosition(p, line);
                // A point on or outside the plot's edge is passed over, and the search goes on in
                // the other points and series.
                if (!area.adjusted(1, 1, -1, -1).contains(at))
                    continue;
                QPainter painter(viewport());
                // XOR keeps what lies under the line visible: white 0xFF becomes 0xC0 and black
                // becomes 0x3F.
                painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                painter.setPen(QPen(QColor(0x3F, 0x3F, 0x3F), 4));
                painter.drawLine(QPointF(at.x(), area.top() + 3), QPointF(at.x(), area.bottom() - 2));
                // One line is enough, and a second one at the same place would undo the first,
                // since XOR applied twice restores the pixels.
                return;
            }
        }
    }

private:
    // The dialog is also the Qt parent of the view and so outlives it.
    TTrendDlg *owner_;
};

// Gives one norm per channel number. Index 0 is unused and 0 means no norm, which is also the
// answer when there is no unit or no passport.
std::array<float, 43> ReadTrendNorms(TAgregatDBLevel *agregat)
{
    std::array<float, 43> norms{};
    if (!agregat || !agregat->Passport)
        return norms;
    for (int i = 1; i <= 14; ++i) {
        const QByteArray item = agregat->Passport->ReadParam(200 + i);
        float norm = 0;
        // The norm is a 6-byte Real48 at offset 12, so an item shorter than 18 bytes cannot hold
        // it and counts as no norm.
        if (item.size() >= 18)
            norm = float(Real48ToDouble(reinterpret_cast<const std::uint8_t *>(item.constData()) + 12));
        // One item serves three channels in a row: i = 1 fills 1 to 3, and i = 14 fills 40 to 42,
        // the last index of the array.
        for (int k = 0; k < 3; ++k)
            norms[3 * i - 2 + k] = norm;
    }
    return norms;
}

// Makes the channel series first and the parameter series after them, each in the order of the
// selection. A series with no points is still returned but is not Active, so it is neither drawn
// nor printed. Points follow the order of sel.Zamers and are not sorted by date.
std::vector<TTrendSeries> BuildTrendSeries(TAgregatDBLevel *agregat, const TTrendSelection &sel, const std::array<float, 43> &norms)
{
    std::vector<TTrendSeries> out;
    if (!agregat)
        return out;
    for (int ch : sel.Channels) {
        TNaprInfo info;
        if (!ChannelShown(agregat, ch, info))
            continue;
        TTrendSeries s;
        s.Title = info.ShortName.left(6);
        double factor = GetAmplFactor(2, 2);
        // Divides by the norm, so with a norm of 4.5 an RMS of 9 is plotted as 2. The test of ch
        // also keeps the index inside norms. A channel without a norm keeps the ordinary factor.
        if (sel.Normalize && ch >= 1 && ch <= 42 && norms[ch] > 0)
            factor = 1.0 / norms[ch];
        for (TZamerDBLevel *z : sel.Zamers)
            if (TNaprPreobrDBLevel *d = z->FindNaprByChannel(ch))
                s.Points.push_back({z->GetDateTime(), d->Header.Skz * factor});
        s.Active = !s.Points.empty();
        out.push_back(std::move(s));
    }
    TTechParamLines lines;
    if (!sel.Parameters.empty() && agregat->GetTechParamLines(lines)) {
        // Each measurement is read once here rather than once per parameter. have marks the reads
        // that succeeded.
        std::vector<TTechParamValues> values(sel.Zamers.size());
        std::vector<bool> have(sel.Zamers.size());
        for (size_t i = 0; i < sel.Zamers.size(); ++i)
            have[i] = sel.Zamers[i]->ReadTechParams(values[i]);
        for (int k : sel.Parameters) {
            // Parameter numbers run from 1 to 50, while the arrays start at 0.
            if (k < 1 || k > 50 || lines.Lines[k - 1].isEmpty())
                continue;
            TTrendSeries s;
            s.Title = lines.Lines[k - 1].left(15);
            s.Name = ParameterName(lines.Lines[k - 1]);
            // Parameters have units of their own and are scaled on the right axis, apart from the
            // channels.
            s.RightAxis = true;
            // A stored 0 gives no point, the same as a measurement whose parameters could not be
            // read.
            for (size_t i = 0; i < sel.Zamers.size(); ++i)
                if (have[i] && values[i].Values[k - 1] != 0)
                    s.Points.push_back({sel.Zamers[i]->GetDateTime(), values[i].Values[k - 1]});
            s.Active = !s.Points.empty();
            out.push_back(std::move(s));
        }
    }
    return out;
}

namespace {
// The trend table of a document: its text width and its date column, in centimetres.
constexpr int kTrendTableCm = 17;
constexpr int kTrendDateColumnCm = 4;

// The values table of a print or a document: the active series side by side, one row per
// measurement date of any of them, in date order.
struct TTrendTable {
    // Points into the series given to the constructor, so that vector must stay alive and
    // unchanged while the table is in use.
    std::vector<const TTrendSeries *> active;
    std::vector<TDateTime> dates;

    explicit TTrendTable(const std::vector<TTrendSeries> &series)
    {
        std::set<TDateTime> seen;
        for (const TTrendSeries &t : series) {
            if (!t.Active)
                continue;
            active.push_back(&t);
            // Dates are compared exactly. Channels and parameters take them from the same
            // GetDateTime, so one measurement gives one row.
            for (const auto &pt : t.Points)
                if (seen.insert(pt.first).second)
                    dates.push_back(pt.first);
        }
        // The dates were gathered series by series: one with days 1 and 3 and another with 2 and 3
        // leave 1, 3, 2 before the sort.
        std::stable_sort(dates.begin(), dates.end());
    }

    // The series' value at a date, empty where it has none.
    static QString ValueText(const TTrendSeries &t, TDateTime d)
    {
        // If a series has two points at the same date, the first one is shown.
        auto it = std::find_if(t.Points.begin(), t.Points.end(), [d](const auto &pt) { return pt.first == d; });
        return it != t.Points.end() ? FixedText(it->second) : QString();
    }
};
}  // namespace

QString TrendDateTimeText(TDateTime t) { return DateToStrShort(t) + ' ' + TimeToStrLong(t); }

// The first 20 characters of a line are the date column; the blanks before the titles and the
// padding of the dates must stay equal, or the titles shift against their values. Inactive series
// get no column.
void WriteTrendReport(const QString &agregatName, const std::vector<TTrendSeries> &series, const std::function<void(const QString &)> &writeText,
                      const std::function<void(const QString &)> &writeLine)
{
    writeLine(agregatName);
    writeLine(QStringLiteral(" "));
    writeText(Spaces(20));
    const TTrendTable table(series);
    // Columns are 6 characters wide; a series with wider values (a speed of 2970,00) gets room for
    // them and one blank, so that no value runs into the one before it.
    std::vector<int> widths;
    for (const TTrendSeries *s : table.active) {
        // "12,50" has 5 characters and leaves the width at 6; "2970,00" has 7 and widens the
        // column to 8.
        int width = 6;
        for (const auto &p : s->Points)
            if (FixedText(p.second).size() >= width)
                width = int(FixedText(p.second).size()) + 1;
        widths.push_back(width);
        writeText(PadCenter(s->Title, width));
    }
    // Rows pair the series by date, so a series that skips a measurement leaves that row blank.
    for (TDateTime d : table.dates) {
        writeLine(QStringLiteral(" "));
        writeText(PadLeft(TrendDateTimeText(d), 20));
        for (size_t k = 0; k < table.active.size(); ++k) {
            const QString text = TTrendTable::ValueText(*table.active[k], d);
            // Blanks of the full width stand for a missing value, so the columns after it stay in
            // place.
            writeText(text.isEmpty() ? Spaces(widths[k]) : PadLeft(text, widths[k]));
        }
    }
}

// Lays out one landscape page: the name, the chart as a picture, and the values table when there
// is an active series.
TPageReport TTrendDlg::MakePrintPage() const
{
    TPageReport page;
    const QString name = Agregat ? Agregat->GetDisplayName() : QString();
    page.Title = LoadResText(11501);
    page.DocName = name;
    page.Orientation = QPageLayout::Landscape;
    page.AddText(name, PageFont(QStringLiteral("Segoe UI"), 12, true));
    page.AddSpace(2);
    // The chart as the user sees it, scaled into the band keeping its proportions.
    QImage picture;
    if (ChartTrend && ChartTrend->width() > 0 && ChartTrend->height() > 0) {
        picture = QImage(ChartTrend->size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it is filled before the chart is drawn on it.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        ChartTrend->render(&painter);
    }
    // The picture is captured by value because the drawing function is called after this method
    // has returned. Without a picture the band stays empty.
    page.AddDrawing(120, [picture](QPainter &p, const QRectF &box, double) {
        if (picture.isNull())
            return;
        const QSizeF size = picture.size();
        // The smaller ratio makes the whole picture fit: 900 by 600 in a box of 250 by 120 gives
        // 0.2, thus 180 by 120, centred with 35 free on either side.
        const double scale = std::min(box.width() / size.width(), box.height() / size.height());
        const QSizeF shown = size * scale;
        p.drawImage(QRectF(QPointF(box.left() + (box.width() - shown.width()) / 2, box.top()), shown), picture);
    });
    page.AddSpace(4);
    // The values, one row per measurement date, the active series side by side.
    const TTrendTable table(Series);
    const auto &active = table.active;
    if (!active.empty()) {
        const QFont font = PageFont(QStringLiteral("Lucida Console"), 8);
        QList<double> widths{0.2};
        // A fifth of the width goes to the dates and the rest is shared evenly; four series get
        // 0.2 each.
        const double share = 0.8 / double(active.size());
        QStringList head{QString()};
        for (const TTrendSeries *t : active) {
            widths << share;
            head << t->Title;
        }
        page.AddRow(head, widths, font, Qt::black, true);
        for (TDateTime d : table.dates) {
            QStringList row{TrendDateTimeText(d)};
            for (const TTrendSeries *t : active)
                row << TTrendTable::ValueText(*t, d);
            page.AddRow(row, widths, font, Qt::black, true);
        }
    }
    return page;
}

// Prints in one of two ways according to the kind of the report that was begun. Kinds 1 and 2 take
// a picture and a real table; for other kinds the report is closed and a page is printed instead.
void TTrendDlg::BitBtnPrintClick()
{
    if (!BeginReport(QString(), parentWidget()))
        return;
    TReport *r = CurReport;
    const QString name = Agregat ? Agregat->GetDisplayName() : QString();
    if (r->Kind == 1 || r->Kind == 2) {
        try {
            r->WriteLine(name);
            r->WriteLine(QStringLiteral(" "));
            QImage picture(ChartTrend->size(), QImage::Format_RGB32);
            picture.fill(Qt::white);
            QPainter painter(&picture);
            ChartTrend->render(&painter);
            // The painter has to let go of the image before the image is passed on.
            painter.end();
            // The picture reaches the report through the clipboard, which replaces what the user
            // had there.
            QGuiApplication::clipboard()->setImage(picture);
            r->Paste();
            r->WriteLine(QStringLiteral(" "));
            r->WriteLine(QStringLiteral(" "));
            // One row per measurement date, the series side by side (paired by date).
            const TTrendTable values(Series);
            const auto &active = values.active;
            const auto &dates = values.dates;
            QVariant table;
            // One more row for the titles and one more column for the dates.
            r->AddTable(int(dates.size()) + 1, int(active.size()) + 1, 1, table);
            // The date column holds a date and a time on one line; the series share the rest
            // of the text width (2 cm would mean the writer's own default share: never asked).
            r->SetCellWidth(kTrendDateColumnCm);
            const int n = std::max<int>(1, int(active.size()));
            // The 13 cm left beside the dates are divided in whole centimetres: 3 series get 4
            // each, 6 would get 2 and are set to 1, and 20 would get 0 and are raised to 1. n is
            // at least 1, so a table without series does not divide by zero.
            int seriesCm = std::max(1, (kTrendTableCm - kTrendDateColumnCm) / n);
            if (seriesCm == 2)
                seriesCm = 1;
            for (const TTrendSeries *t : active) {
                r->NextCell();
                r->SetCellWidth(seriesCm);
                r->TypeText(t->Title);
            }
            for (TDateTime d : dates) {
                r->NextCell();
                r->TypeText(TrendDateTimeText(d));
                for (const TTrendSeries *t : active) {
                    // Moves on even when there is no value, as the cells are filled strictly in
                    // sequence.
                    r->NextCell();
                    const QString text = TTrendTable::ValueText(*t, d);
                    if (!text.isEmpty())
                        r->TypeText(text);
                }
            }
        } catch (...) {
            LogCaught("TTrendDlg::BitBtnPrintClick");
        }
    } else {
        // A text report holds no picture: the chart is printed on a page of its own with its
        // values under it (a PDF file when the system has no printer).
        r->Close();
        try {
            TPageReport page = MakePrintPage();
            // Outcomes other than Failed end without a message.
            if (page.Print(this) == TPageReport::TPrintOutcome::Failed)
                ShowMsgDlg(LoadResText(11505), mtError, mbOK);
        } catch (...) {
            LogCaught("TTrendDlg::BitBtnPrintClick");
            ShowMsgDlg(LoadResText(11505), mtError, mbOK);
        }
        // Leaves before EndReport, because this branch has already closed the report itself.
        return;
    }
    EndReport();
}

TTrendDlg::TTrendDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("TrendDlg"));
    setWindowTitle(LoadResText(11501));
    setMinimumSize(800, 500);
    CheckListBoxZam = new QListWidget(this);
    CheckListBoxZam->setObjectName(QStringLiteral("CheckListBoxZam"));
    CheckListBoxPoints = new QListWidget(this);
    CheckListBoxPoints->setObjectName(QStringLiteral("CheckListBoxPoints"));
    CheckListBoxTP = new QListWidget(this);
    CheckListBoxTP->setObjectName(QStringLiteral("CheckListBoxTP"));
    CheckBoxNorm = new QCheckBox(LoadResText(11503), this);
    CheckBoxNorm->setObjectName(QStringLiteral("CheckBoxNorm"));
    CheckBoxPoints = new QCheckBox(LoadResText(11502), this);
    CheckBoxPoints->setObjectName(QStringLiteral("CheckBoxPoints"));
    // Set before the toggled signal is connected, so ApplyMarks does not run during construction.
    CheckBoxPoints->setChecked(true);
    BitBtnRefresh = new QPushButton(LoadResText(11504), this);
    BitBtnRefresh->setObjectName(QStringLiteral("BitBtnRefresh"));
    BitBtnPrint = new QPushButton(LoadResText(19), this);
    BitBtnPrint->setObjectName(QStringLiteral("BitBtnPrint"));
    connect(BitBtnPrint, &QPushButton::clicked, this, [this] { BitBtnPrintClick(); });
    CancelBtn = new QPushButton(LoadResText(91), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto *chart = new QChart;
    chart->legend()->setVisible(true);
    // A column at the right: a parameter's whole name fits there, where a row above the plot
    // would cut it.
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setBackgroundBrush(Qt::white);
    // The axes write their numbers with the program's decimal comma, as the point labels do.
    chart->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    chart->setLocalizeNumbers(true);
    // The view takes ownership of the chart.
    ChartTrend = new TTrendChartView(chart, this);
    ChartTrend->setRenderHint(QPainter::Antialiasing);

    auto *lists = new QVBoxLayout;
    lists->addWidget(CheckListBoxZam, 3);
    lists->addWidget(CheckListBoxPoints, 2);
    lists->addWidget(CheckListBoxTP, 1);
    lists->addWidget(CheckBoxNorm);
    lists->addWidget(CheckBoxPoints);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnRefresh);
    buttons->addWidget(BitBtnPrint);
    buttons->addWidget(CancelBtn);
    lists->addLayout(buttons);
    auto *main = new QHBoxLayout(this);
    main->addLayout(lists, 1);
    main->addWidget(ChartTrend, 3);
    resize(1000, 600);
    // Comes after resize, so that a stored placement replaces the default size.
    RestoreFormPlacement(this, objectName());

    MarksMenu(CheckListBoxZam, QStringLiteral("Markall1"), QStringLiteral("Clearall1"), QStringLiteral("Inverseall1"), false);
    MarksMenu(CheckListBoxPoints, QStringLiteral("MenuItemN1"), QStringLiteral("MenuItemN2"), QStringLiteral("Inverseall2"), false);
    MarksMenu(CheckListBoxTP, QStringLiteral("MenuItemTP1"), QStringLiteral("MenuItemTP2"), QStringLiteral("MenuItemTP3"), true);

    connect(BitBtnRefresh, &QPushButton::clicked, this, &TTrendDlg::Refresh);
    connect(CheckBoxPoints, &QCheckBox::toggled, this, &TTrendDlg::ApplyMarks);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(CheckBoxNorm, &QCheckBox::toggled, this, [this] {
        if (AutoRefresh(false))
            Refresh();
    });
    for (QListWidget *l : {CheckListBoxZam, CheckListBoxPoints, CheckListBoxTP})
        connect(l, &QListWidget::itemChanged, this, [this] {
            if (AutoRefresh(false))
                Refresh();
        });
    // Another current row just moves the date line, so a repaint will do and the series stay as
    // they are.
    connect(CheckListBoxZam, &QListWidget::currentRowChanged, ChartTrend->viewport(), qOverload<>(&QWidget::update));
    // The date ticks are thinned for the plot's width, so a new width lays them out again.
    connect(chart, &QChart::plotAreaChanged, this, &TTrendDlg::LayoutDateLabels, Qt::QueuedConnection);
}

// Drops the series while the dialog's members still exist; the child widgets are destroyed after
// this body.
TTrendDlg::~TTrendDlg() { ChartTrend->chart()->removeAllSeries(); }

// Accepting, rejecting and closing the window all pass through done, so the placement is saved in
// this one place.
void TTrendDlg::done(int result)
{
    SaveFormPlacement(this, objectName());
    QDialog::done(result);
}

// Counts the rows of the list, ticked or not: 31 still redraw at once, 32 wait for the button.
// byParams picks the parameter list as the measure in place of the measurement list. Without a
// machine unit the answer is false.
bool TTrendDlg::AutoRefresh(bool byParams) const
{
    return Agregat && (byParams ? CheckListBoxTP->count() : CheckListBoxZam->count()) < kAutoRefreshLimit;
}

// Gives a list its context menu of three actions: tick all, clear all, invert. refreshByParams is
// passed on to AutoRefresh and decides which list's length counts.
void TTrendDlg::MarksMenu(QListWidget *list, const QString &all, const QString &clear, const QString &invert, bool refreshByParams)
{
    auto *menu = new QMenu(list);
    const std::pair<QString, int> items[] = {{all, 213}, {clear, 211}, {invert, 214}};
    for (int k = 0; k < 3; ++k) {
        QAction *a = menu->addAction(LoadResText(items[k].second));
        a->setObjectName(items[k].first);
        connect(a, &QAction::triggered, this, [this, list, k, refreshByParams] {
            // Without the blocker each changed item would start a Refresh of its own through
            // itemChanged; this way there is at most one, after the loop.
            const QSignalBlocker block(list);
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                const bool on = k == 0 ? true : k == 1 ? false : item->checkState() != Qt::Checked;
                item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            }
            if (AutoRefresh(refreshByParams))
                Refresh();
        });
    }
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, menu, [menu, list](const QPoint &p) { menu->popup(list->mapToGlobal(p)); });
}

// Fills the lists and draws the first chart. Items are appended, so it is meant to be called once
// per dialog. A level that is not a machine unit leaves Agregat null and the lists empty.
void TTrendDlg::SetAgregat(TDBLevel *level)
{
    Agregat = dynamic_cast<TAgregatDBLevel *>(level);
    if (!Agregat)
        return;
    // Holds back itemChanged while the lists are filled; the single Refresh at the end does the
    // drawing.
    const QSignalBlocker b1(CheckListBoxZam), b2(CheckListBoxPoints), b3(CheckListBoxTP);
    for (TDBLevel *c = Agregat->First(); c && !Agregat->Eof(); c = Agregat->MoveBy(1))
        if (c->GetKind() == 0)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(c))
                AddTicked(CheckListBoxZam, z->GetLevelText(0), 0)->setData(kObjectRole, QVariant::fromValue(quintptr(z)));
    // Needed before Refresh, which passes the norms on to BuildTrendSeries.
    Norms = ReadTrendNorms(Agregat);
    for (int ch = 1; ch <= Agregat->GetChannelCount(); ++ch) {
        TNaprInfo info;
        if (ChannelShown(Agregat, ch, info))
            AddTicked(CheckListBoxPoints, Agregat->GetChannelText(ch, 13), ch);
    }
    TTechParamLines lines;
    // The list ends at the first empty line, even if later lines are filled.
    if (Agregat->GetTechParamLines(lines))
        for (int k = 1; k <= 50 && !lines.Lines[k - 1].isEmpty(); ++k)
            AddTicked(CheckListBoxTP, lines.Lines[k - 1].left(15), k);
    for (QListWidget *l : {CheckListBoxZam, CheckListBoxPoints, CheckListBoxTP})
        if (l->count() > 0)
            l->setCurrentRow(0);
    Refresh();
}

// Collects the ticked rows in list order, which thereby sets the order of the series and of the
// points in each.
TTrendSelection TTrendDlg::Selection() const
{
    TTrendSelection sel;
    sel.Normalize = CheckBoxNorm->isChecked();
    for (int i = 0; i < CheckListBoxZam->count(); ++i)
        if (CheckListBoxZam->item(i)->checkState() == Qt::Checked)
            sel.Zamers.push_back(reinterpret_cast<TZamerDBLevel *>(CheckListBoxZam->item(i)->data(kObjectRole).value<quintptr>()));
    for (int i = 0; i < CheckListBoxPoints->count(); ++i)
        if (CheckListBoxPoints->item(i)->checkState() == Qt::Checked)
            sel.Channels.push_back(CheckListBoxPoints->item(i)->data(kValueRole).toInt());
    for (int i = 0; i < CheckListBoxTP->count(); ++i)
        if (CheckListBoxTP->item(i)->checkState() == Qt::Checked)
            sel.Parameters.push_back(CheckListBoxTP->item(i)->data(kValueRole).toInt());
    return sel;
}

// Takes the current row, whether it is ticked or not. 0 means that no row is current, and the view
// then draws no line.
TDateTime TTrendDlg::SelectedDate() const
{
    QListWidgetItem *item = CheckListBoxZam->currentItem();
    auto *z = item ? reinterpret_cast<TZamerDBLevel *>(item->data(kObjectRole).value<quintptr>()) : nullptr;
    return z ? z->GetDateTime() : 0;
}

// Throws away the series and axes and builds them anew from the ticks. Nothing of the old chart is
// reused, so any change of the selection may simply call it.
void TTrendDlg::Refresh()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QChart *chart = ChartTrend->chart();
    chart->removeAllSeries();
    // removeAxis hands the axis back to the caller, so it has to be deleted here. axes() returns a
    // list of its own, which stays valid during the removal.
    for (QAbstractAxis *a : chart->axes())
        chart->removeAxis(a), delete a;
    Series = BuildTrendSeries(Agregat, Selection(), Norms);

    // The date axis ticks at the measurements' own dates (LayoutDateLabels).
    auto *bottom = new QCategoryAxis;
    bottom->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    bottom->setLabelsAngle(-90);
    auto *left = new QValueAxis;
    QString title = GetEdIzmText(2);
    if (CheckBoxNorm->isChecked())
        title += QStringLiteral(" / ") + LoadResText(11402);
    left->setTitleText(title);
    auto *right = new QValueAxis;
    // Shown further down, once an active parameter series needs it.
    right->setVisible(false);
    chart->addAxis(bottom, Qt::AlignBottom);
    chart->addAxis(left, Qt::AlignLeft);
    chart->addAxis(right, Qt::AlignRight);

    double lo = 0, hi = 0, tlo = 0, thi = 0;
    bool any = false, anyRight = false;
    std::set<qint64> dates;
    for (const TTrendSeries &s : Series) {
        auto *line = new QLineSeries;
        line->setName(s.Name.isEmpty() ? s.Title : s.Name);
        for (const auto &p : s.Points) {
            const qint64 ms = DateTimeToQt(p.first).toMSecsSinceEpoch();
            line->append(qreal(ms), p.second);
            if (s.Active)
                dates.insert(ms);
            // References choose the pair of limits that belongs to the series' axis, so one piece
            // of code keeps both ranges.
            double &l = s.RightAxis ? tlo : lo, &h = s.RightAxis ? thi : hi;
            bool &seen = s.RightAxis ? anyRight : any;
            // The first value seeds both limits. Starting from the initial 0 would pull data
            // between 4 and 6 down to a range from 0.
            l = seen ? std::min(l, p.second) : p.second;
            h = seen ? std::max(h, p.second) : p.second;
            seen = true;
        }
        // The series must be in the chart before it can be attached to the axes, which were added
        // above.
        chart->addSeries(line);
        line->attachAxis(bottom);
        line->attachAxis(s.RightAxis ? right : left);
        line->setVisible(s.Active);
        if (s.RightAxis && s.Active)
            right->setVisible(true);
    }
    // The set has no duplicates and is in ascending order, as LayoutDateLabels needs it.
    Dates.assign(dates.begin(), dates.end());
    // Room of a twentieth of the span (an hour for a single date) on both sides.
    if (!Dates.empty()) {
        const qint64 span = Dates.back() - Dates.front();
        // A span of 20 days leaves one day free at each end; for a single date the span is 0, and
        // an hour keeps the range from being empty.
        const qint64 room = span > 0 ? span / 20 : 3600 * 1000;
        bottom->setRange(qreal(Dates.front() - room), qreal(Dates.back() + room));
        // The first category has to end above the start value, so this is set before any label is
        // appended.
        bottom->setStartValue(qreal(Dates.front() - room));
    } else {
        // Nothing measured: an empty axis, no made-up dates.
        bottom->setRange(0, 1);
        bottom->setLabelsVisible(false);
    }
    if (any)
        SetValueRange(left, lo, hi);
    if (anyRight)
        SetValueRange(right, tlo, thi);
    ApplyMarks();
    // Comes last, since it needs both Dates and the range of the axis.
    LayoutDateLabels();
    QApplication::restoreOverrideCursor();
}

QChart *TTrendDlg::Chart() const { return ChartTrend->chart(); }
QWidget *TTrendDlg::ChartViewport() const { return ChartTrend->viewport(); }

// Computes where the axis labels stand, from the ticks that LayoutDateLabels left on the axis. The
// result is empty while there are no dates or the axis has no width.
std::vector<TTrendDlg::TLabel> TTrendDlg::DateLabels() const
{
    std::vector<TLabel> out;
    QChart *chart = ChartTrend->chart();
    QCategoryAxis *axis = nullptr;
    for (QAbstractAxis *a : chart->axes(Qt::Horizontal))
        if ((axis = qobject_cast<QCategoryAxis *>(a)))
            break;
    if (!axis || Dates.empty() || axis->max() <= axis->min())
        return out;
    const QRectF plot = chart->plotArea();
    const QFontMetricsF fm(axis->labelsFont());
    for (const QString &label : axis->categoriesLabels()) {
        // A linear mapping from time to pixels: with an axis from 0 to 200 and a plot 400 wide
        // starting at 10, a tick at 50 stands at x = 110.
        const double x = plot.left() + (axis->endValue(label) - axis->min()) / (axis->max() - axis->min()) * plot.width();
        // Turned by 90 degrees: as wide as a line is high, as high as the text is long.
        out.push_back({QRectF(x - fm.height() / 2, plot.bottom() + kLabelGap, fm.height(), fm.horizontalAdvance(label)), label});
    }
    return out;
}

// Chooses which measurement dates get a tick, from left to right, leaving out those too close to
// the last one kept. It may run at any time after Refresh and changes the axis just when the
// choice differs.
void TTrendDlg::LayoutDateLabels()
{
    QChart *chart = ChartTrend->chart();
    QCategoryAxis *axis = nullptr;
    for (QAbstractAxis *a : chart->axes(Qt::Horizontal))
        if ((axis = qobject_cast<QCategoryAxis *>(a)))
            break;
    if (!axis || Dates.empty())
        return;
    const QRectF plot = chart->plotArea();
    const QFontMetricsF fm(axis->labelsFont());
    const QLocale ru(QLocale::Russian);
    const QString format = ru.dateFormat(QLocale::ShortFormat) + QStringLiteral(" (") + ru.timeFormat(QLocale::ShortFormat) + ')';
    QStringList wanted;
    std::vector<qint64> values;
    // Far to the left of the plot, so the first date is kept.
    double lastX = -1e9;
    for (qint64 ms : Dates) {
        // Before the first layout the plot has no width and all dates fall on 0; one label remains
        // until plotAreaChanged brings the real width.
        const double x = plot.width() > 0 ? (ms - axis->min()) / (axis->max() - axis->min()) * plot.width() : 0;
        const QString label = QDateTime::fromMSecsSinceEpoch(ms).toString(format);
        // A turned label is as wide as the font is high. With a height of 14, dates at 0, 10 and
        // 16 keep 0 and 16. The axis identifies a category by its text, so a second date with the
        // same text is left out.
        if (x - lastX < fm.height() + kLabelGap || wanted.contains(label))
            continue;
        wanted << label;
        values.push_back(ms);
        lastX = x;
    }
    // This stops the queued calls from plotAreaChanged from going round for ever.
    if (axis->categoriesLabels() == wanted)
        return;
    for (const QString &old : axis->categoriesLabels())
        axis->remove(old);
    // Appended in ascending order, as each category must end above the one before it.
    for (size_t i = 0; i < values.size(); ++i)
        axis->append(wanted[int(i)], qreal(values[i]));
}

// Places the labels greedily in series order: one that would leave the plot or touch an earlier
// label is tried below the point and then dropped. The points of the first series therefore win
// where it is crowded.
std::vector<TTrendDlg::TLabel> TTrendDlg::PointLabels() const
{
    std::vector<TLabel> out;
    if (!CheckBoxPoints->isChecked())
        return out;
    QChart *chart = ChartTrend->chart();
    const QRectF plot = chart->plotArea();
    const QFontMetricsF fm(chart->font());
    for (QAbstractSeries *s : chart->series()) {
        // The cast holds because Refresh adds no other kind of series.
        auto *line = static_cast<QLineSeries *>(s);
        if (!line->isVisible())
            continue;
        for (const QPointF &p : line->points()) {
            const QPointF at = chart->mapToPosition(p, line);
            const QString text = FixedText(p.y());
            const QSizeF size(fm.horizontalAdvance(text) + 2, fm.height());
            // Above the point, else below it; near the plot's side edges pushed inside.
            const double left = std::clamp(at.x() - size.width() / 2, plot.left(), std::max(plot.left(), plot.right() - size.width()));
            // A label 14 high for a point at y = 50 is tried from 32 to 46 first and then from 54
            // to 68.
            for (const QPointF corner : {QPointF(left, at.y() - 4 - size.height()), QPointF(left, at.y() + 4)}) {
                const QRectF r(corner, size);
                if (!plot.contains(r))
                    continue;
                if (std::any_of(out.begin(), out.end(), [&](const TLabel &l) { return l.Rect.intersects(r); }))
                    continue;
                out.push_back({r, text});
                break;
            }
        }
    }
    return out;
}

// Switches the point marks of the existing lines without rebuilding the series. Refresh calls it
// too, because new lines start without the setting.
void TTrendDlg::ApplyMarks()
{
    const bool on = CheckBoxPoints->isChecked();
    for (QAbstractSeries *s : ChartTrend->chart()->series()) {
        auto *line = static_cast<QLineSeries *>(s);
        line->setPointsVisible(on);
        // The value labels are the view's own (PointLabels), which keeps them apart.
        line->setPointLabelsVisible(false);
    }
    // The value labels are drawn in the view's paintEvent, so a repaint is what shows or hides
    // them.
    ChartTrend->viewport()->update();
}

// Runs the dialog to its end and logs an exception instead of passing it to the caller. A null
// level opens an empty dialog without an owner.
void ShowTrend(TDBLevel *agregat)
{
    try {
        TTrendDlg dlg(qobject_cast<QWidget *>(agregat ? agregat->GetOwnerForm() : nullptr));
        dlg.SetAgregat(agregat);
        ExecModal(dlg);
    } catch (...) {
        LogCaught("ShowTrend");
    }
}
