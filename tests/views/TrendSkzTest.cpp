/*
 * Checks the trend, the RMS table and the program view from stored measurements through to series,
 * grid cells, chart labels and printed pages. Most tests first write RMS values, parameters or a
 * passport into archive files, then fetch a machine unit or measurement from the level tree, hand
 * it to a builder or dialog and compare what comes out. Levels read before such a change may be
 * out of date, which is why some tests drop the tree and fetch it again. Hooks, the main INI and
 * the report variables are global, so tests that set them put them back. Checks of printed or
 * converted pages need external programs and are skipped without them.
 */
#include <QPushButton>
#include <QPrinter>
#include <QDialog>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include "platform/TextCodec.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"
// The trend's series over the measurements' dates and its text report paired by date; the RMS
// table's cells and first-harmonic conversion; the program view's requirement rows.
#include "AnalysisFixture.h"

#include "archive/ZamerFile.h"
#include "core/Helpers.h"
#include "core/SignalTypes.h"
#include "analysis/SkzTable.h"
#include "analysis/Trend.h"
#include "analysis/ViewZamParam.h"
#include "sample/SampleArchive.h"
#include "core/Settings.h"
#include "core/ProgramFunctions.h"
#include "widgets/Help.h"
#include "reports/Report.h"
#include "reports/ReportTestSupport.h"

#include <functional>

#include <QLabel>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QAbstractSeries>
#include <QRegularExpression>
#include <QValueAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <set>

using namespace analysistest;

namespace {

// Gives the archive fixture a suite name of its own; the fixture supplies the tree, the pump and
// its measurements.
class Trend : public AnalysisArchive {};

// The RMS value a device stores in a channel header.
void SetSkz(const QString &path, int channel, double skz)
{
    TZamerFile file(path);
    // Hold and Release enclose both the read and the write, so the file is held for the whole
    // change.
    file.Hold();
    TZamerChannelHeader h;
    // The header is read first and written back whole, so that only the RMS value changes and the
    // other fields keep what the file had.
    file.GetChannelHeader(channel, h);
    h.Skz = skz;
    file.SetChannelHeader(channel, h);
    file.Release();
}

// The pump's two measurements, as paths below the fixture's root; the tests refer to them as
// zamers[0] and zamers[1].
const char *kM1 = "/_ST1/_PUMP1/M3240101.001";
const char *kM2 = "/_ST1/_PUMP1/M3240102.001";

// Writes a parameter into the measurement's file, found through the level's path. The level object
// itself is not changed.
void SetTechParam(TZamerDBLevel *z, int code, double value)
{
    TZamerFile file(z->DiskPath());
    file.Hold();
    file.SetTechParam(std::int16_t(code), value);
    file.Release();
}

TEST_F(Trend, SeriesFollowTheMeasurementDatesPerChannelAndParameter)
{
    SetSkz(fx.root + kM1, 1, 1.5);
    SetSkz(fx.root + kM1, 8, 2.0);
    SetSkz(fx.root + kM2, 1, 2.5);
    TAgregatDBLevel *pump = Pump();
    const auto zamers = Zamers(pump);
    ASSERT_EQ(zamers.size(), 2u);
    SetTechParam(zamers[0], 70, 4.5);  // "Давление" in the first measurement only
    // Zero counts as not measured: the series of this parameter is expected to have a point for
    // the first measurement only.
    SetTechParam(zamers[1], 70, 0);
    SetTechParam(zamers[1], 71, 12);
    TTrendSelection sel;
    sel.Zamers = {zamers[0], zamers[1]};
    sel.Channels = {1, 8};
    // Parameters are chosen by number from 1, not by code: number 1 is code 70 and number 2 is
    // code 71.
    sel.Parameters = {1, 2};
    const auto series = BuildTrendSeries(pump, sel, ReadTrendNorms(pump));
    // Series come in the order of the selection, channels first and then parameters: here channels
    // 1 and 8 at indexes 0 and 1, parameters 1 and 2 at 2 and 3.
    ASSERT_EQ(series.size(), 4u);
    // Channel values are plotted as the header's RMS times this factor; parameter values such as
    // 4.5 are plotted as stored.
    const double f = GetAmplFactor(2, 2);
    using P = std::vector<std::pair<TDateTime, double>>;
    EXPECT_EQ(series[0].Points, (P{{zamers[0]->GetDateTime(), zamers[0]->FindNaprByChannel(1)->Header.Skz * f},
                                   {zamers[1]->GetDateTime(), zamers[1]->FindNaprByChannel(1)->Header.Skz * f}}));
    EXPECT_EQ(series[1].Points, (P{{zamers[0]->GetDateTime(), zamers[0]->FindNaprByChannel(8)->Header.Skz * f}}));
    EXPECT_DOUBLE_EQ(series[0].Points[1].second, 2.5 * f);
    EXPECT_EQ(series[2].Title, QString::fromUtf8("Давление"));
    EXPECT_EQ(series[2].Points, (P{{zamers[0]->GetDateTime(), 4.5}}));
    // Parameters belong to the right axis and channels to the left, since their values have
    // different units and scales.
    EXPECT_TRUE(series[2].RightAxis);
    EXPECT_EQ(series[3].Points, (P{{zamers[1]->GetDateTime(), 12}}));
    EXPECT_FALSE(series[0].RightAxis);

    // Unticking the first measurement leaves channel 8 without points: inactive.
    sel.Zamers = {zamers[1]};
    const auto later = BuildTrendSeries(pump, sel, ReadTrendNorms(pump));
    EXPECT_TRUE(later[0].Active);
    // A series without points stays in the list and is only marked inactive, so the indexes keep
    // matching the selection.
    EXPECT_FALSE(later[1].Active);
    // Parameter 1 had its only nonzero value in the measurement that is no longer selected.
    EXPECT_FALSE(later[2].Active);
}

TEST_F(Trend, NormsComeThreeChannelsPerPassportItem)
{
    // A passport with the norm of point 1 only (item 201, real at byte 12).
    QByteArray item(18, '\0');
    const TReal48 norm(2.5);
    // A Real48 takes six bytes, so this one fills bytes 12 to 17, the end of the 18-byte item.
    DoubleToReal48(2.5, reinterpret_cast<std::uint8_t *>(item.data()) + 12);
    SetSkz(fx.root + kM1, 1, 1.5);
    SetSkz(fx.root + kM1, 8, 2.0);
    fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP", sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3, {{3, sample::Real48Items({1500, 3000, 0})}, {201, item}}));
    TAgregatDBLevel *pump = Pump();
    const auto norms = ReadTrendNorms(pump);
    // Norms are indexed by channel number. Item 201 serves the three channels of point 1, so 1 and
    // 3 get 2.5, while channel 4 belongs to the next point, has no item and gets 0.
    EXPECT_FLOAT_EQ(norms[1], 2.5f);
    EXPECT_FLOAT_EQ(norms[3], 2.5f);
    EXPECT_FLOAT_EQ(norms[4], 0.f);
    const auto zamers = Zamers(pump);
    TTrendSelection sel;
    sel.Zamers = {zamers[0]};
    sel.Channels = {1, 8};
    sel.Normalize = true;
    const auto s = BuildTrendSeries(pump, sel, norms);
    ASSERT_EQ(s.size(), 2u);
    // A channel with a norm is divided by it and takes no amplitude factor: 1.5 / 2.5 = 0.6.
    // Channel 8 has no norm, so it keeps its ordinary scaled value even though Normalize is set.
    EXPECT_DOUBLE_EQ(s[0].Points[0].second, 1.5 / 2.5f);
    EXPECT_DOUBLE_EQ(s[0].Points[0].second, zamers[0]->FindNaprByChannel(1)->Header.Skz / 2.5f);
    EXPECT_DOUBLE_EQ(s[1].Points[0].second, zamers[0]->FindNaprByChannel(8)->Header.Skz * GetAmplFactor(2, 2));
}

TEST(TrendReport, RowsPairSeriesByDateAndSkipInactiveSeries)
{
    const TDateTime d1 = EncodeDate(2024, 1, 1) + EncodeTime(10, 0, 0), d2 = EncodeDate(2024, 1, 2) + EncodeTime(9, 30, 0);
    std::vector<TTrendSeries> series(3);
    // The first series is inactive on purpose: it must get no column, and its empty point list
    // must not decide which dates are printed.
    series[0] = {QStringLiteral("T1"), {}, false, false};  // inactive and first
    series[1] = {QStringLiteral("A"), {{d2, 1.5}}, true, false};
    series[2] = {QStringLiteral("B"), {{d1, 2}, {d2, 3.25}}, true, false};
    QString out;
    WriteTrendReport(QStringLiteral("Pump"), series, [&](const QString &t) { out += t; }, [&](const QString &t) { out += t + "\n"; });
    // The rows are all dates of the active series, in order. The date takes 20 characters and each
    // value 6; series A has no value on the first date, so six blanks keep B under its heading.
    // The last row ends without a line break.
    const QString want = QStringLiteral("Pump\n \n") + Spaces(20) + PadCenter("A", 6) + PadCenter("B", 6) + " \n" +
                         PadLeft(TrendDateTimeText(d1), 20) + Spaces(6) + PadLeft("2,00", 6) + " \n" +
                         PadLeft(TrendDateTimeText(d2), 20) + PadLeft("1,50", 6) + PadLeft("3,25", 6);
    EXPECT_EQ(out, want);
}

// Values of six characters or more (a speed of 744 or 2970 rpm) keep a blank before them and
// stand under their own heading: every row reads back as its values.
TEST(TrendReport, WideValuesDoNotRunIntoTheColumnBefore)
{
    const TDateTime d1 = EncodeDate(2024, 1, 1) + EncodeTime(10, 0, 0), d2 = EncodeDate(2024, 1, 2) + EncodeTime(9, 30, 0);
    std::vector<TTrendSeries> series(4);
    series[0] = {QStringLiteral("1В"), {{d1, 7.66}, {d2, 8.59}}, true, false};
    series[1] = {QStringLiteral("Частота вращения"), {{d1, 744}, {d2, 2970}}, true, true};
    series[2] = {QStringLiteral("2В"), {{d1, 23.01}, {d2, 25.83}}, true, false};
    // 100000 is too long for two decimals and is expected in exponent form, while 2970 still reads
    // 2970,00. The two notations share a column, which has to be wide enough for both.
    series[3] = {QStringLiteral("Давление"), {{d1, 1.37}, {d2, 100000}}, true, true};
    QString out;
    WriteTrendReport(QStringLiteral("Pump"), series, [&](const QString &t) { out += t; }, [&](const QString &t) { out += t + "\n"; });
    const QStringList lines = out.split(u'\n');
    // Title, blank line, headings and two rows; the indexes below rely on this count.
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    const QString header = lines[2];
    const std::vector<std::pair<TDateTime, QStringList>> rows = {
        {d1, {"7,66", "744,00", "23,01", "1,37"}}, {d2, {"8,59", "2970,00", "25,83", "1,0000E+05"}}};
    std::vector<std::vector<int>> ends;
    for (size_t r = 0; r < rows.size(); ++r) {
        const QString line = lines[3 + int(r)];
        ASSERT_TRUE(line.startsWith(PadLeft(TrendDateTimeText(rows[r].first), 20))) << line.toStdString();
        // Splitting at blanks gives back the four values only if each is set off from its
        // neighbour; two that touched would come out as one part.
        EXPECT_EQ(line.mid(20).split(u' ', Qt::SkipEmptyParts), rows[r].second) << line.toStdString();
        std::vector<int> e;
        int end = 20;
        for (const QString &v : rows[r].second) {
            // The search starts where the previous value ended, so digits that also occur in an
            // earlier column are not matched by mistake.
            const int at = int(line.indexOf(v, end));
            ASSERT_GE(at, end) << line.toStdString();
            end = at + int(v.size());
            e.push_back(end);
        }
        ends.push_back(e);
    }
    // The columns stand straight, and each heading lies inside its column.
    EXPECT_EQ(ends[0], ends[1]);
    int begin = 20;
    // A column reaches from the end of the one before to the end of its own values. Headings may
    // be cut to fit, so it is enough that the text found there is not empty and begins the title.
    for (size_t k = 0; k < series.size(); ++k) {
        const QString heading = header.mid(begin, ends[0][k] - begin).trimmed();
        EXPECT_FALSE(heading.isEmpty()) << "column " << k << ": \"" << header.toStdString() << "\"";
        EXPECT_TRUE(series[k].Title.startsWith(heading)) << heading.toStdString();
        begin = ends[0][k];
    }
}

// Labels of the trend's points and dates: at the smallest and a larger window size they stay
// whole and clear of each other; dates are the measurements' own; the parameter axis does not
// run below zero for positive values; the legend names a parameter in full.
TEST_F(Trend, LabelsStayApartAndDatesAreTheMeasurements)
{
    const QString longName = QString::fromUtf8("Частота вращения, об/мин");
    fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP",
                        sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3,
                                               {{3, sample::Real48Items({1500, 3000, 0})}, {70, sample::TextItem(longName)},
                                                {71, sample::TextItem(QString::fromUtf8("Давление"))}}));
    // Thirty measurements an hour apart besides the two a day apart.
    for (int i = 0; i < 30; ++i)
        fixture::WriteMeasurement(fx.root + QStringLiteral("/_ST1/_PUMP1/M3240110.%1").arg(i + 1, 3, 10, QChar('0')), 11, 2, {1, 8},
                                  EncodeDate(2024, 1, 10) + EncodeTime(i % 24, 0, 0) + i / 24);
    for (TZamerDBLevel *z : Zamers(Pump())) {
        // The speeds run from 2950 to just under 2990 and differ between dates, while the second
        // parameter stays at 1.2. That gives crowded labels on a moving line and on a flat one.
        SetTechParam(z, 70, 2950 + std::fmod(z->GetDateTime() * 7, 40.0));
        SetTechParam(z, 71, 1.2);
    }
    root.reset();  // read again with the parameters
    TTrendDlg dlg;
    dlg.SetAgregat(Pump());
    ASSERT_EQ(dlg.CheckListBoxZam->count(), 32);
    // The list shows only the first 15 characters, here "Частота вращени", whereas the legend
    // below must carry the full name.
    EXPECT_EQ(dlg.CheckListBoxTP->item(0)->text(), longName.left(15));
    QStringList names;
    for (QAbstractSeries *s : dlg.Chart()->series())
        names << s->name();
    EXPECT_TRUE(names.contains(longName)) << names.join('|').toStdString();

    // The set keeps the dates as milliseconds, sorted and without repeats; their texts are what
    // the axis labels may say.
    std::set<qint64> measured;
    for (TZamerDBLevel *z : Zamers(Pump()))
        measured.insert(DateTimeToQt(z->GetDateTime()).toMSecsSinceEpoch());
    const QLocale ru(QLocale::Russian);
    // Russian short date with the short time in brackets. The label texts are compared as strings,
    // so the format must match the chart's exactly.
    const QString format = ru.dateFormat(QLocale::ShortFormat) + QStringLiteral(" (") + ru.timeFormat(QLocale::ShortFormat) + ')';
    QStringList measuredTexts;
    for (qint64 ms : measured)
        measuredTexts << QDateTime::fromMSecsSinceEpoch(ms).toString(format);

    size_t previousDates = 0;
    // The sizes must go from small to large, because the number of date labels is expected not to
    // shrink from one pass to the next.
    for (const QSize size : {dlg.minimumSize(), QSize(1600, 1000)}) {
        dlg.resize(size);
        dlg.show();
        // Several rounds of events, since handling a resize or show can post further layout and
        // paint events; label positions are read only after these.
        for (int k = 0; k < 5; ++k)
            QApplication::processEvents();
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height());
        const auto points = dlg.PointLabels();
        const auto dates = dlg.DateLabels();
        EXPECT_FALSE(points.empty()) << where;
        ASSERT_FALSE(dates.empty()) << where;
        // The label rectangles are compared in the coordinates of the chart's viewport, so a label
        // cut off at an edge is not contained in this one.
        const QRectF view(QPointF(0, 0), QSizeF(dlg.ChartViewport()->size()));
        // Points are compared with points and dates with dates; a point label against a date label
        // is not tested. The inner loop starts at i + 1, so each pair is looked at once and no
        // label meets itself.
        for (const auto *group : {&points, &dates})
            for (size_t i = 0; i < group->size(); ++i) {
                EXPECT_TRUE(view.contains((*group)[i].Rect)) << where << " " << (*group)[i].Text.toStdString();
                for (size_t k = i + 1; k < group->size(); ++k)
                    EXPECT_FALSE((*group)[i].Rect.intersects((*group)[k].Rect))
                        << where << ": " << (*group)[i].Text.toStdString() << " and " << (*group)[k].Text.toStdString();
            }
        for (const auto &p : points)
            EXPECT_TRUE(QRegularExpression("^-?\\d+,\\d\\d$").match(p.Text).hasMatch()) << p.Text.toStdString();
        for (const auto &d : dates)
            EXPECT_TRUE(measuredTexts.contains(d.Text)) << where << " " << d.Text.toStdString();
        EXPECT_GE(dates.size(), previousDates) << where;
        previousDates = dates.size();
    }
    EXPECT_GT(previousDates, 2u);
    for (QAbstractAxis *a : dlg.Chart()->axes(Qt::Vertical)) {
        // Every vertical axis is expected to be a value axis; the cast gives null for another
        // kind, and the assert stops before it is used.
        auto *axis = qobject_cast<QValueAxis *>(a);
        ASSERT_NE(axis, nullptr);
        EXPECT_GE(axis->min(), 0.0);
        EXPECT_GT(axis->max(), 0.0);
    }
    dlg.hide();
}

// The legend names a parameter without its display mask, its unit after a comma; the value axes
// write their numbers with the decimal comma of the labels.
TEST_F(Trend, LegendNamesWithoutMasksAndAxesWithTheDecimalComma)
{
    // The text in the passport and the name expected from it. A mask of zeros after the equals
    // sign is dropped and the rest follows after a comma; with no unit there is no comma, and
    // where no zeros follow the sign, as in the flow line, the text stays as it is.
    const struct {
        const char *line, *name;
    } cases[] = {
        {"Частота вращ. N1=000000 об/м", "Частота вращ. N1, об/м"},
        {"Давл. на выходе P1=000.00 МПа", "Давл. на выходе P1, МПа"},
        {"Обороты вала  1 N1=000000 об/мин", "Обороты вала  1 N1, об/мин"},
        {"Темп=000000", "Темп"},
        {"Давление", "Давление"},
        {"Расход Q=м3/ч", "Расход Q=м3/ч"},
    };
    std::vector<std::pair<int, QByteArray>> items = {{3, sample::Real48Items({1500, 3000, 0})}};
    for (int i = 0; i < int(std::size(cases)); ++i)
        items.push_back({70 + i, sample::TextItem(QString::fromUtf8(cases[i].line))});
    fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP", sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3, items));
    // Every parameter gets a value between 23.08 and 31.08 in every measurement. None is zero, so
    // none of the series is left without points.
    for (TZamerDBLevel *z : Zamers(Pump()))
        for (int i = 0; i < int(std::size(cases)); ++i)
            SetTechParam(z, 70 + i, 23.08 + i + std::fmod(z->GetDateTime(), 3.0));
    // The tree is dropped and the following Pump() reads the archive again. Level pointers
    // obtained before this line are no longer valid.
    root.reset();
    TTrendSelection sel;
    sel.Zamers = Zamers(Pump());
    for (int i = 1; i <= int(std::size(cases)); ++i)
        sel.Parameters.push_back(i);
    const auto series = BuildTrendSeries(Pump(), sel, ReadTrendNorms(Pump()));
    ASSERT_EQ(series.size(), std::size(cases));
    for (size_t i = 0; i < series.size(); ++i) {
        SCOPED_TRACE(cases[i].line);
        EXPECT_EQ(series[i].Name, QString::fromUtf8(cases[i].name));
    }

    TTrendDlg dlg;
    dlg.SetAgregat(Pump());
    dlg.resize(1200, 800);
    dlg.show();
    for (int k = 0; k < 5; ++k)
        QApplication::processEvents();
    // Collects the visible texts of the scene that look like decimal numbers. The pattern accepts
    // a point as well as a comma, so that a number written with a point is caught below and not
    // passed over.
    QStringList numbers;
    for (QGraphicsItem *item : dlg.Chart()->scene()->items())
        if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
            if (QRegularExpression("^-?\\d+[.,]\\d+$").match(text->toPlainText()).hasMatch())
                numbers << text->toPlainText();
    // Without this the loop that follows would pass on an empty list.
    EXPECT_FALSE(numbers.isEmpty());
    for (const QString &n : numbers)
        EXPECT_TRUE(n.contains(u',')) << n.toStdString();
    dlg.hide();
}

TEST_F(Trend, MachineUnitWithoutMeasurementsShowsNoDates)
{
    // Takes away the fan's measurement before the archive is opened again, which leaves a machine
    // unit with nothing to plot.
    QFile::remove(fx.root + "/_ST1/_SHOP/_FAN/M3240103.001");
    Open();
    auto *st = Child<TDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    // Each step hands on null if its parent was not found, so a wrong name ends at the assert
    // below and not in a call through a null pointer.
    auto *shop = st ? Child<TDBLevel>(st, QString::fromUtf8("Цех 1")) : nullptr;
    auto *fan = shop ? Child<TAgregatDBLevel>(shop, QString::fromUtf8("Вентилятор")) : nullptr;
    ASSERT_NE(fan, nullptr);
    TTrendDlg dlg;
    dlg.SetAgregat(fan);
    dlg.resize(dlg.minimumSize());
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.CheckListBoxZam->count(), 0);
    EXPECT_TRUE(dlg.DateLabels().empty());
    // Either way of showing no dates is accepted: an axis without categories or one whose labels
    // are hidden.
    for (QAbstractAxis *a : dlg.Chart()->axes(Qt::Horizontal))
        if (auto *c = qobject_cast<QCategoryAxis *>(a))
            EXPECT_TRUE(c->categoriesLabels().isEmpty() || !c->labelsVisible());
    dlg.hide();
}

TEST_F(Trend, WindowListsMeasurementsChannelsAndParameters)
{
    TTrendDlg dlg;
    dlg.SetAgregat(Pump());
    EXPECT_EQ(dlg.CheckListBoxZam->count(), 2);
    EXPECT_EQ(dlg.CheckListBoxTP->count(), 2);
    EXPECT_EQ(dlg.CheckListBoxTP->item(0)->text(), QString::fromUtf8("Давление"));
    EXPECT_GT(dlg.CheckListBoxPoints->count(), 0);
    // One series for each listed channel plus one for each of the two parameters. It is asserted
    // because Series[0] is read next.
    ASSERT_EQ(int(dlg.Series.size()), dlg.CheckListBoxPoints->count() + 2);
    EXPECT_TRUE(dlg.Series[0].Active);
    // Unticking a measurement redraws at once with fewer than 32 measurements.
    dlg.CheckListBoxZam->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dlg.Series[0].Points.size(), 1u);
}

TEST(SkzConversion, FirstHarmonicBetweenUnits)
{
    // The conversions divide or multiply by the angular frequency, about 157.08 at 25 Hz.
    const double f = 25, w = 2 * M_PI * f;
    struct Case {
        int from, to;
        double amp, phase;
    };
    // Codes 4, 2 and 1 are acceleration, velocity and displacement. Each integration divides by w,
    // multiplies by 1000 and adds 90 degrees: 2 at 10 degrees becomes 12.73 at 100 and then 81.06
    // at 190. The way back subtracts 90 each time, and phases are not wrapped, as -170 shows.
    // Equal units and the code 16 leave both values alone.
    const std::vector<Case> cases = {
        {4, 2, 2 * 1000 / w, 100}, {4, 1, 2 * 1e6 / (w * w), 190}, {2, 4, 2 / 1000.0 * w, -80},
        {2, 1, 2 * 1000 / w, 100}, {1, 4, 2 * w * w / 1e6, -170}, {1, 2, 2 / 1000.0 * w, -80}, {4, 4, 2, 10}, {16, 2, 2, 10},
    };
    for (const Case &c : cases) {
        double a = 2, ph = 10;
        ConvertFirstHarmonic(c.from, c.to, f, a, ph);
        EXPECT_NEAR(a, c.amp, 1e-12) << c.from << "->" << c.to;
        EXPECT_DOUBLE_EQ(ph, c.phase) << c.from << "->" << c.to;
    }
}

class SkzTable : public AnalysisArchive {};

TEST_F(SkzTable, RmsCellsPerPointAndDirectionAndHarmonicsInTheChosenUnits)
{
    // A measurement whose shaft turns at 25 Hz with a 25 Hz acceleration on channel 1.
    std::vector<double> s(2048);
    // 2048 samples at this step last 0.8 s, exactly 20 turns at 25 Hz, so the harmonic falls on a
    // whole number of periods.
    const double dx = 1.0 / 2560;
    for (int i = 0; i < 2048; ++i)
        s[i] = 3 * std::sin(2 * M_PI * 25 * i * dx - 0.5);
    sample::WriteMeasurement(fx.root + "/_ST1/_PUMP1/M3240105.001", 11, 2, {{1, s, dx}, {5, s, dx}}, EncodeDate(2024, 1, 5), 0, 1500);
    SetSkz(fx.root + "/_ST1/_PUMP1/M3240105.001", 1, 2.1);
    SetSkz(fx.root + "/_ST1/_PUMP1/M3240105.001", 5, 2.1);
    TAgregatDBLevel *pump = Pump();
    // Taking the last measurement relies on the date order; the assert confirms that it is the one
    // just written.
    TZamerDBLevel *z = Zamers(pump).back();
    ASSERT_EQ(z->GetDateTime(), EncodeDate(2024, 1, 5));
    TSKZDlg dlg;
    dlg.SetZamer(z);

    // A cell that was never created reads as an empty text, the same as one created without text.
    auto cell = [](QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); };
    ASSERT_GE(dlg.SKZStringGrid->rowCount(), 3);
    ASSERT_GE(dlg.SKZStringGrid->columnCount(), 3);
    // The expected cell text: one decimal, a comma, and blanks on the left up to five characters.
    const QString rms = QString::number(GetAmplFactor(2, 2) * z->FindNaprByChannel(1)->GetSkz(), 'f', 1).replace('.', ',').rightJustified(5);
    EXPECT_EQ(cell(dlg.SKZStringGrid, 1, 1), rms);
    EXPECT_EQ(cell(dlg.SKZStringGrid, 1, 2), QString());  // no signal in point 1 direction 2
    // Rows are points and columns are directions, three to a point, so channel 5 is point 2,
    // direction 2. Row 0 and column 0 hold the headings.
    EXPECT_FALSE(cell(dlg.SKZStringGrid, 2, 2).isEmpty());  // channel 5
    EXPECT_FALSE(cell(dlg.SKZStringGrid, 0, 1).isEmpty());
    EXPECT_FALSE(cell(dlg.SKZStringGrid, 1, 0).isEmpty());

    EXPECT_TRUE(dlg.PageControl->isTabVisible(1));
    EXPECT_TRUE(dlg.RadioButtonA->isChecked());
    EXPECT_EQ(dlg.DisplayUnits, 4);
    // A harmonic cell reads amplitude, slash, phase; the checks below take the two halves apart.
    const QString acc = cell(dlg.StringGridAF, 1, 1);
    ASSERT_TRUE(acc.contains('/'));
    const int accPhase = acc.section('/', 1).trimmed().toInt();
    dlg.RadioButtonV->click();
    EXPECT_EQ(dlg.DisplayUnits, 2);
    const QString vel = cell(dlg.StringGridAF, 1, 1);
    // Velocity is the integral of acceleration, so its phase differs by 90 degrees. Since 90 is a
    // whole number, starting from the rounded phase in the cell gives the same result as rounding
    // afterwards.
    EXPECT_EQ(vel.section('/', 1).trimmed().toInt(), int(std::lrint(NormalizeAngle(accPhase + 90))));
    const double accAmp = acc.section('/', 0).trimmed().replace(',', '.').toDouble();
    const double velAmp = vel.section('/', 0).trimmed().replace(',', '.').toDouble();
    // Both display factors are taken out before comparing, because each unit may be shown in its
    // own mode. An acceleration of 3 then corresponds to 3000 / 157.08, about 19.1. The tolerance
    // covers numbers read back from rounded cell texts.
    EXPECT_NEAR(velAmp / GetAmplFactor(4, 2), accAmp / GetAmplFactor(4, 4) * 1000 / (2 * M_PI * 25), 0.2);
    EXPECT_TRUE(dlg.PageControl->tabText(1).contains(GetEdIzmText(2)));

    // The printed table says whose values they are: the station and the machine unit, then the
    // measurement.
    QStringList lines;
    QString current;
    // The first function adds text to the current line and the second finishes it, so the pieces
    // are joined before a line is stored.
    dlg.WriteReport([&](const QString &t) { current += t; },
                    [&](const QString &t) {
                        lines << current + t;
                        current.clear();
                    });
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("Станция 1 / Насос 1"));
    EXPECT_EQ(lines[1].trimmed(), z->GetLevelText(8));
}

class ProgramView : public AnalysisArchive {};

TEST_F(ProgramView, RowsCompareTheMeasurementWithTheProgramsRequirements)
{
    TZamerDBLevel *z = Zamers(Pump()).front();
    TViewZamParamDlg ok;
    ok.SetZamer(z);
    ASSERT_GT(ok.ProgCheckListBox->count(), 0);
    EXPECT_EQ(ok.SelectedProgram, 1);
    // The requirements are indexed by program number, and the dialog has just been seen to select
    // program 1.
    const TZamerParams &req = ProgramRequirements[1];
    // The overall verdict must be the conjunction of the rows. The test works it out from the rows
    // and does not assume that the measurement satisfies the program.
    bool all = true;
    for (int r = 0; r < TViewZamParamDlg::kRows; ++r)
        all = all && ok.Verdict[r]->text() == QString::fromUtf8("Да");
    EXPECT_EQ(ok.TotalVerdict->text(), all ? QString::fromUtf8("Да") : QString::fromUtf8("Нет"));
    EXPECT_EQ(ok.Present[7]->text(), QString::number(z->ZamerParams.Samples));
    EXPECT_EQ(ok.Required[7]->text(), QString::number(req.Samples));

    // Too few samples and no signal type: those rows and the verdict fail.
    z->ZamerParams.Samples = 0;
    z->ZamerParams.TypeMask = 0;
    TViewZamParamDlg bad;
    bad.SetZamer(z);
    EXPECT_EQ(bad.Verdict[0]->text(), QString::fromUtf8("Нет"));
    EXPECT_EQ(bad.Present[0]->text(), QString());
    // A program that asks for no samples is satisfied by zero, so the expected word depends on the
    // requirement.
    EXPECT_EQ(bad.Verdict[7]->text(), req.Samples > 0 ? QString::fromUtf8("Нет") : QString::fromUtf8("Да"));
    EXPECT_EQ(bad.TotalVerdict->text(), QString::fromUtf8("Нет"));
    EXPECT_TRUE(bad.TotalVerdict->styleSheet().contains("red"));
}

// The sample archive's measurements satisfy every row of each program they are listed for.
TEST(ProgramViewOnSample, EveryListedProgramHoldsRowByRow)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/INI");
    // The shipped PREOBR.INI is put into the INI folder before OpenMainIni and ReadProgramList use
    // that folder.
    ASSERT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES) + "/../../resources/ini/PREOBR.INI"), dir.path() + "/INI/PREOBR.INI"));
    ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
    OpenMainIni(dir.path() + "/INI/");
    ReadProgramList(*MainIni);
    ClearModuleHooks();
    for (int i : {1, 2, 4})
        RegisterModuleHook(i, [](int, void *) {});
    {
        // The inner block destroys the tree before the hooks are cleared and the INI is closed.
        TProgDBLevel root(QStringLiteral("sample"), nullptr, dir.path() + "/archive");
        int shown = 0;
        // Held in a std::function so that the lambda can call itself for the levels below.
        std::function<void(TDBLevel *)> walk = [&](TDBLevel *level) {
            // The previous filter is kept and put back after the loop. While it is set to all
            // bits, every kind of measurement is visited.
            const std::uint16_t saved = level->SetFilter(0xFFFF);
            // The position of First, MoveBy and Eof belongs to the level itself. The recursion
            // moves the child's position and leaves this one alone; walking the same level inside
            // the loop would disturb it.
            for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1)) {
                auto *z = dynamic_cast<TZamerDBLevel *>(c);
                if (!z) {
                    if (c->GetLevel() < 8)
                        walk(c);
                    continue;
                }
                TViewZamParamDlg dlg;
                dlg.SetZamer(z);
                for (int pos = 0; pos < dlg.ProgCheckListBox->count(); ++pos) {
                    // Unticked programs are passed over: the measurement is not claimed to satisfy
                    // them.
                    if (dlg.ProgCheckListBox->item(pos)->data(Qt::CheckStateRole).toInt() != Qt::Checked)
                        continue;
                    // Selecting the row fills Present, Required and Verdict for this program, so
                    // it must come before the row checks.
                    dlg.ProgCheckListBox->setCurrentRow(pos);
                    for (int r = 0; r < TViewZamParamDlg::kRows; ++r)
                        EXPECT_EQ(dlg.Verdict[r]->text(), QString::fromUtf8("Да"))
                            << z->DiskPath().toStdString() << " program " << int(dlg.SelectedProgram) << " row " << r << ": "
                            << dlg.Present[r]->text().toStdString() << " against " << dlg.Required[r]->text().toStdString();
                    EXPECT_EQ(dlg.TotalVerdict->text(), QString::fromUtf8("Да"));
                    ++shown;
                }
                // The masses and planes rows name the stored "no" bit.
                EXPECT_EQ(dlg.Present[9]->text(), QString::fromUtf8("Нет"));
                EXPECT_EQ(dlg.Present[10]->text(), QString::fromUtf8("Нет"));
            }
            level->SetFilter(saved);
        };
        walk(&root);
        // Guards against a walk that met no ticked program, in which case none of the checks above
        // would have run.
        EXPECT_GT(shown, 0);
    }
    ClearModuleHooks();
    CloseMainIni();
}

TEST(ProgramViewTexts, MasksAndArchiveName)
{
    // The first argument chooses the set of names: bit 4 reads Спк for 0 but Уск for 4. The names
    // follow an order of their own, not the bit values, as the next line shows, where bit 2 comes
    // before bit 1.
    EXPECT_EQ(ZamParamMaskText(0, 2 | 4 | 512), QString::fromUtf8("Сиг/Спк/Огб"));
    EXPECT_EQ(ZamParamMaskText(0, 1 | 2), QString::fromUtf8("Сиг/СКЗ"));
    EXPECT_EQ(ZamParamMaskText(4, 4 | 128), QString::fromUtf8("Уск/Ник"));
    EXPECT_EQ(ZamParamMaskText(8, 0), QString());
    // The date part is year, day, month: 3 February 2024 becomes 20240302, followed by the time
    // 140509.
    EXPECT_EQ(ZamArchiveFileName("ARCH", QDateTime(QDate(2024, 2, 3), QTime(14, 5, 9))), QStringLiteral("ARCH_20240302_140509.7z"));
}

}  // namespace

// With the text report kind the chart itself is printed (here into a PDF file), the machine
// unit above it and the values under it; no text table is written instead.
TEST_F(Trend, PrintPutsTheChartOnThePrintedPage)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    const QString pdf = dir.filePath("out.pdf");
    // Takes the place of choosing a printer: it directs the output to a PDF file, and returning
    // true lets the printing go on.
    SetPrinterSource([&pdf](QPrinter &p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    });
    int previews = 0;
    // Counts every dialog that would run modally and rejects it, so a text preview could neither
    // block the test nor go unnoticed.
    SetExecModalHook([&](QDialog &) {
        ++previews;
        return int(QDialog::Rejected);
    });
    SetDialogScript([](TDialogRequest &r) { return r.Name == "MsgDlg" ? int(mrOk) : -1; });
    TTrendDlg dlg;
    dlg.resize(900, 600);
    dlg.SetAgregat(Pump());
    dlg.show();
    QApplication::processEvents();
    dlg.BitBtnPrintClick();
    // The hooks refer to local variables, so they are removed, and the working directory restored,
    // before the first assert that could leave the function.
    SetDialogScript(nullptr);
    SetPrinterSource(nullptr);
    SetExecModalHook(nullptr);
    QDir::setCurrent(saved);
    EXPECT_EQ(previews, 0) << "no text preview";
    ASSERT_TRUE(QFileInfo(pdf).size() > 0);
    // The checks so far need no external tools; only reading the page back is skipped without
    // them.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "poppler tools are not installed: run scripts/install-deps.sh";
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(text.contains(Pump()->GetDisplayName())) << text.toStdString();
    EXPECT_TRUE(text.contains(TrendDateTimeText(dlg.Series[0].Points[0].first))) << text.toStdString();
    // The chart band: its line series leave coloured pixels on the page (the header's navy, grey
    // and black, with red and green alike, are not counted).
    QProcess r;
    // At 72 dots per inch, with the single-file option, only the first page is rendered, and it is
    // named page.png without a page number.
    r.start(QStandardPaths::findExecutable(QStringLiteral("pdftoppm")), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, dir.filePath("page")});
    ASSERT_TRUE(r.waitForFinished(30000));
    QImage page(dir.filePath("page.png"));
    ASSERT_FALSE(page.isNull());
    int coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Greys have equal red and green and give a difference of 0, pure red gives 255. The
            // margin of 40 also leaves out slight tints at smoothed edges.
            if (std::abs(c.red() - c.green()) > 40)
                ++coloured;
        }
    EXPECT_GT(coloured, 20);
}

TEST(AnalysisHelp, HelpButtonsAskForTheirTopics)
{
    std::vector<int> asked;
    SetHelpHook([&](int c) { asked.push_back(c); });
    TSKZDlg skz;
    skz.HelpBtn->click();
    TViewZamParamDlg prog;
    prog.HelpBtn->click();
    SetHelpHook({});
    // One topic for each click, in the order of the clicks: first the RMS table, then the program
    // view.
    EXPECT_EQ(asked, (std::vector<int>{207, 139}));
}

// In a Word or Writer report the trend table's dates read on one line each, with many series.
TEST_F(Trend, DocumentTableKeepsEachDateAndTimeOnOneLine)
{
    if (reporttest::Soffice().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed: run scripts/install-deps.sh";
    QTemporaryDir dir;
    // The empty templates for both document kinds are copied into the fixture's INI folder before
    // a report is made.
    for (const char *ext : {".dotx", ".ott"})
        QFile::copy(reporttest::ShippedIniDir() + "empty" + ext, IniDir + "empty" + ext);
    ReportDocumentDir = dir.filePath("docs");
    QString document;
    // Takes the place of opening the finished document and keeps its path for the conversion
    // below.
    OpenReportDocument = [&](const QString &f) {
        document = f;
        return true;
    };
    SetExecModalHook([](QDialog &) { return int(QDialog::Rejected); });
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        MainIni->WriteInteger("View", "ReportInWord", kind);
        // Emptied for each kind, so that the path from the first pass cannot satisfy the check in
        // the second.
        document.clear();
        TTrendDlg dlg;
        dlg.SetAgregat(Pump());
        // All series are switched on, including those without points, to make the table as wide as
        // it can get and the date column as tight.
        for (TTrendSeries &t : dlg.Series)
            t.Active = true;
        ASSERT_GE(dlg.Series.size(), 5u);
        dlg.BitBtnPrintClick();
        ASSERT_FALSE(document.isEmpty());
        const QString pdfDir = dir.filePath(QStringLiteral("pdf%1").arg(kind));
        reporttest::ConvertWithReader(document, QStringLiteral("pdf"), pdfDir);
        const QString pdf = pdfDir + u'/' + QFileInfo(document).completeBaseName() + ".pdf";
        ASSERT_TRUE(QFileInfo::exists(pdf)) << pdf.toStdString();
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // The text is searched for date and time as one string. If a narrow cell broke them apart,
        // the layout mode would put them on separate lines and the search would fail.
        for (const auto &point : dlg.Series[0].Points)
            EXPECT_TRUE(text.contains(TrendDateTimeText(point.first))) << TrendDateTimeText(point.first).toStdString() << "\n" << text.toStdString();
    }
    SetExecModalHook(nullptr);
    OpenReportDocument = {};
    ReportDocumentDir.clear();
    // The report object is global; it is deleted and set to null so that no later code finds the
    // old one.
    delete CurReport;
    CurReport = nullptr;
}

// A machine unit with a naming table: the rows are its channels under their full names, the
// value columns say what they hold, and only vibration channels get a first harmonic.
TEST(SkzTableOnSample, NamedUnitShowsWholeNamesTitledColumnsAndNoHarmonicForTheTacho)
{
    QTemporaryDir dir;
    ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
    OpenMainIni(dir.path() + "/INI/");
    ReadProgramList(*MainIni);
    ClearModuleHooks();
    for (int i : {1, 2, 4})
        RegisterModuleHook(i, [](int, void *) {});
    {
        // The tree lives in this inner block and is gone before the hooks are cleared and the INI
        // is closed.
        TProgDBLevel root(QStringLiteral("sample"), nullptr, dir.path() + "/archive");
        TZamerDBLevel *zamer = nullptr;
        // Goes down the tree to the first unit with a naming table that has a measurement whose
        // channel 2 holds a time signal. Both loops stop once zamer is set, so the first match is
        // kept. Units without a naming table are not entered.
        std::function<void(TDBLevel *)> find = [&](TDBLevel *level) {
            for (TDBLevel *c = level->First(); !level->Eof() && !zamer; c = level->MoveBy(1)) {
                auto *a = dynamic_cast<TAgregatDBLevel *>(c);
                if (a && a->NameSet) {
                    // A measurement of time signals (the one the table shows harmonics of).
                    for (TDBLevel *z = a->First(); !a->Eof() && !zamer; z = a->MoveBy(1)) {
                        auto *m = dynamic_cast<TZamerDBLevel *>(z);
                        TNaprPreobrDBLevel *d = m ? m->FindNaprByChannel(2) : nullptr;
                        if (d && d->Header.SignalType == stSignal)
                            zamer = m;
                    }
                } else if (!a && c->GetLevel() < 7) {
                    find(c);
                }
            }
        };
        find(&root);
        ASSERT_NE(zamer, nullptr);
        TSKZDlg dlg;
        dlg.SetZamer(zamer);
        auto cell = [](QTableWidget *g, int r, int c) { return g->item(r, c) ? g->item(r, c)->text() : QString(); };
        int tachoRows = 0, vibrationRows = 0;
        for (QTableWidget *g : {dlg.SKZStringGrid, dlg.StringGridAF}) {
            EXPECT_FALSE(cell(g, 0, 1).trimmed().isEmpty()) << g->objectName().toStdString();
            for (int r = 1; r < g->rowCount(); ++r) {
                const QString title = cell(g, r, 0);
                // Rows without a name are left out of both the width check and the counts.
                if (title.isEmpty())
                    continue;
                // The whole name fits its column: nothing is cut off.
                EXPECT_GE(g->columnWidth(0), g->fontMetrics().horizontalAdvance(title)) << title.toStdString();
                if (g != dlg.StringGridAF)
                    continue;
                // The tacho row is recognised by its name. It must be listed in the harmonic grid,
                // but with an empty value cell.
                if (title.contains(QString::fromUtf8("Отметчик"))) {
                    ++tachoRows;
                    EXPECT_EQ(cell(g, r, 1), QString()) << "the tacho mark has no vibration harmonic";
                } else if (cell(g, r, 1).contains('/')) {
                    ++vibrationRows;
                }
            }
        }
        // The counts make sure that both kinds of row were met; without them a grid with no titles
        // would pass the loop.
        EXPECT_EQ(tachoRows, 1);
        EXPECT_EQ(vibrationRows, 6);  // two bearings, three directions each
        EXPECT_TRUE(cell(dlg.SKZStringGrid, 2, 0).contains(QString::fromUtf8("вертикально"))) << cell(dlg.SKZStringGrid, 2, 0).toStdString();
    }
    ClearModuleHooks();
    CloseMainIni();
}
