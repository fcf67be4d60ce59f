/*
 * Compares the trend report, line by line, with the wording expected for known data. Each test
 * fills a TEvolCase, selects a cause, measurement or parameter, builds the series that its text
 * depends on and has WriteEvolTrendReport write them to a temporary folder. ReportLines reads the
 * file back and Body cuts off the part before the conclusion, so most checks are by line position
 * within the body. The series follow the selection and the rows, so they are built after both are
 * set.
 */
#include "KestDiag/EvolTestSupport.h"

#include "KestDiag/TrendReport.h"
#include "core/Helpers.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using evoltest::TEvolCase;

namespace {

// The report's lines (Windows-1251, CR LF), trailing blanks kept.
QStringList ReportLines(const QString &file)
{
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains("\n") && !bytes.contains("\r\n"));
    return AnsiToString(bytes).split(QStringLiteral("\r\n"));
}

// The body from " Заключение:" up to the last non-empty line.
QStringList Body(const QStringList &lines)
{
    const int from = int(lines.indexOf(QString::fromUtf8(" Заключение:")));
    // At least 1, because the heading must have a line before it, which the first test reads as
    // lines[from - 1].
    EXPECT_GE(from, 1);
    QStringList body = lines.mid(from);
    // Only the end is trimmed; lines holding a single blank inside the body stay and count in the
    // positions.
    while (!body.isEmpty() && body.last().trimmed().isEmpty())
        body.removeLast();
    return body;
}

QString U(const char *s) { return QString::fromUtf8(s); }

// dir comes before file, whose path is taken from it, and the folder is removed together with the
// case.
struct TReportCase {
    QTemporaryDir dir;
    QString file = dir.filePath("trend.txt");
    TTrendReportNames names{U("ТЭЦ-1"), U("Насос 1")};
};

}  // namespace

TEST(TrendReport, ShaftLineWithoutFindingsAndNoContribution)
{
    TReportCase r;
    TEvolCase c(3, 2);
    c.BuildPointSeries();
    c.BuildTrendSeries();
    WriteEvolTrendReport(r.file, c, r.names);
    const QStringList lines = ReportLines(r.file);
    EXPECT_TRUE(lines.contains(PadCenter(U("Справка о пуско-наладке агрегата"), 64)));
    EXPECT_TRUE(lines.contains(PadCenter(U("Подразделение: ТЭЦ-1  Агрегат: Насос 1"), 64)));
    // No row is set, so all contributions are zero. Measurement 1 is dated 1 January + 1 day,
    // hence 02.01.24 at midnight.
    EXPECT_EQ(Body(lines), QStringList({U(" Заключение:"), U(" 1. По замеру N 1 от 02.01.24 в 00:00:00 видно, что"),
                                         U("Линия вала смонтирована идеально на всем агрегате."), U(" "),
                                         U(" 2. Влияние технологического параметра \"по времени\""),
                                         U("на параметр \"Контроль линии вала\" в точке 1."), U(" Вклад равен нулю при изменении параметра.")}));
    const int from = int(lines.indexOf(U(" Заключение:")));
    EXPECT_EQ(lines[from - 1], U(" "));
}

TEST(TrendReport, DegreesAndTheListsAgainstTime)
{
    TReportCase r;
    // Norms 10: the rows give r = (0.21, 0, 0), (0.2, 0.2, 0.2), (0.05, 0.05, 0.05) at points 1..3.
    TEvolCase c(3, 6);
    for (int p = 1; p <= 3; ++p)
        c.PointNorm[std::size_t(p)] = 10;
    c.Set(1, 1, 111, 21, 0, 0);
    c.Set(1, 2, 111, 20, 20, 20);
    c.Set(1, 3, 111, 5, 5, 5);
    // At point 1 only measurement 1 has a finding; the other five are zero.
    c.BuildPointSeries();
    c.BuildTrendSeries();
    WriteEvolTrendReport(r.file, c, r.names);
    const QStringList body = Body(ReportLines(r.file));
    ASSERT_GE(body.size(), 13);
    EXPECT_EQ(body[2], U("Линия вала имеет отклонения в точках:"));
    // The brackets show mm/s, not the ratio to the norm: the stored 21 is printed as 2.1.
    EXPECT_EQ(body[3], U("  1 - недопустимое отклонение (вклад 2.1 0.0 0.0)"));
    // The degree does not follow the modulus. Point 2 has about 0.35 against 0.21 at point 1, yet
    // it is graded milder, having no single direction above 0.2.
    EXPECT_EQ(body[4], U("  2 - среднее отклонение (вклад 2.0 2.0 2.0)"));
    EXPECT_EQ(body[5], U("  3 - слабое отклонение (вклад 0.5 0.5 0.5)"));
    EXPECT_EQ(body[9], U(" Вклад максимален 02.01.24 в 00:00:00"));
    // Zero contributions are left out of the minimum, so the only finding is both the largest and
    // the smallest.
    EXPECT_EQ(body[10], U(" Вклад минимален  02.01.24 в 00:00:00"));
    // Five zero labels of 19 characters and four commas: 40 after the head, 59 on the next line.
    const QString zeros = U("03.01.24 в 00:00:00,04.01.24 в 00:00:00,05.01.24 в 00:00:00,06.01.24 в 00:00:00,07.01.24 в 00:00:00");
    ASSERT_EQ(zeros.size(), 99);
    // The head has 18 characters, so this line ends at 58, after a comma. A third label would
    // bring it to 77; the list is broken between labels, never inside one.
    EXPECT_EQ(body[11], U(" Вклад равен нулю ") + zeros.left(40));
    EXPECT_EQ(body[12], U(" ") + zeros.mid(40));
    EXPECT_EQ(body.size(), 13);
}

TEST(TrendReport, ListsAgainstAParameter)
{
    TReportCase r;
    TEvolCase c(2, 4);
    // Index 0 is item 70 and index 1 is item 71. The blanks around the second name must not show
    // up in the report.
    c.TehParamNames = QStringList{U("Частота вращ."), U(" Давление ")};
    // One decimal for item 71, which is why the value 13 is expected as 13.0.
    c.TehParamDecimals[1] = 1;
    const double values[] = {12.5, 7.4, 13, 8.1};
    for (int w = 1; w <= 4; ++w)
        c.SetParam(71, w, values[w - 1]);
    // Measurements 2 and 4 share the largest modulus; 1 and 3 have none.
    c.Set(2, 1, 111, 30, 40, 0);
    // 3.0 and 4.0 mm/s in either order give the same modulus of 5.0, so measurements 2 and 4 tie
    // and both must be listed.
    c.Set(4, 1, 111, 40, 30, 0);
    c.SelTehParam = 3;  // item 71
    c.BuildPointSeries();
    c.BuildTrendSeries();
    WriteEvolTrendReport(r.file, c, r.names);
    const QStringList body = Body(ReportLines(r.file));
    const int at = int(body.indexOf(U(" 2. Влияние технологического параметра \"Давление\"")));
    ASSERT_GE(at, 0);
    // The line at + 1 names the checked parameter and is skipped. As the only ones above zero, the
    // tied values appear under the maximum and the minimum alike.
    EXPECT_EQ(body.mid(at + 2), QStringList({U(" Вклад максимален при 7.4,8.1"), U(" Вклад минимален  при 7.4,8.1"), U(" Вклад равен нулю при 12.5,13.0")}));
}

TEST(TrendReport, SubCausesAreWrittenAndTheChoiceRestored)
{
    TReportCase r;
    TEvolCase c(2, 1);
    c.Set(1, 2, 113, 30, 0, 0, 27);
    c.Prich = 2;
    c.DopPrich = 4;
    c.BuildPointSeries();
    // A copy taken before the report, which goes through the sub-causes in turn and has to put
    // back both the choice and the series.
    const auto before = c.PointValues;
    WriteEvolTrendReport(r.file, c, r.names);
    EXPECT_EQ(c.DopPrich, 4);
    EXPECT_EQ(c.PointValues, before);
    const QStringList body = Body(ReportLines(r.file));
    EXPECT_EQ(body.mid(2, 6), QStringList({U("нет дефектов муфты типа \"маятник\" на всем агрегате"), U("дефект муфты типа \"колено\"  в точках:"),
                                           U("  2 - недопустимое отклонение (вклад 3.0 0.0 0.0)"), U("износа элементов муфты в точках:"),
                                           U("  2 - недопустимое отклонение (вклад 3.0 0.0 0.0)"), U("нет дефекта посадки муфты на всем агрегате")}));
    // The imbalance names its two sub-causes with the defect's word.
    c.Prich = 3;
    c.DopPrich = 1;
    // The series still belong to the former cause until they are built again.
    c.BuildPointSeries();
    WriteEvolTrendReport(r.file, c, r.names);
    const QStringList imbalance = Body(ReportLines(r.file));
    EXPECT_EQ(imbalance.mid(2, 2), QStringList({U("нет конструктивного небаланса  на всем агрегате"), U("нет технологического небаланса на всем агрегате")}));
}

TEST(TrendReport, CouplingTaskAddsTheNeededColdMisalignment)
{
    TReportCase r;
    TEvolCase c(2, 2);
    // Element 0 is unused. Points 1 and 2 carry the same coupling number, which makes them a pair.
    c.PointCoupling = {0, 1, 1};
    c.PointTehParam = {0, 72, 73};
    // The two heights differ by 200, the same figure that the report gives as the needed vertical
    // offset.
    c.StandHeight = {0, 1000, 1200};
    c.SetParam(72, 1, 15);
    c.SetParam(72, 2, 15);
    c.SetParam(73, 1, 15);
    c.SetParam(73, 2, 55);
    c.Set(1, 1, 111, 10, 10, 0, 0);
    c.Set(1, 2, 111, 10, 10, 0, 0);
    c.Set(2, 1, 111, 30, 10, 0, 0);
    c.Set(2, 2, 111, 50, 10, 0, 0);
    c.Prich = 7;
    // The later measurement is the one reported on; measurement 1 serves as the reference.
    c.SelZamer1 = 2;
    c.SelZamer2 = 2;
    c.BuildPointSeries();
    c.BuildTrendSeries();
    WriteEvolTrendReport(r.file, c, r.names);
    EXPECT_EQ(c.SelPoint, 1);
    const QStringList body = Body(ReportLines(r.file));
    EXPECT_EQ(body[2], U("тепловые расцентровки в точках:"));
    // The contribution is the change from measurement 1: V is (30 - 10) / 10 = 2.0, while P is 10
    // in both and cancels out. At point 2, V gives (50 - 10) / 10 = 4.0.
    EXPECT_EQ(body[3], U("  1 - недопустимое отклонение (вклад 2.0 0.0 0.0)"));
    // Measurement 1 is the aligned one: its offset 200 is needed (the trend's minimum is 0).
    EXPECT_EQ(body[4], U("необходимая холодная расцентровка В- 200.000 мм П- 0.000 мм "));
    EXPECT_EQ(body[5], U("  2 - недопустимое отклонение (вклад 4.0 0.0 0.0)"));
    EXPECT_EQ(body[6], U("необходимая холодная расцентровка В- 200.000 мм П- 0.000 мм "));
}

// A report that cannot be made says which file, and leaves nothing behind; a report written
// again after it replaces the old text whole.
TEST(TrendReport, AFileThatCannotBeCreatedThrowsNamingItAndLeavesNothing)
{
    TReportCase r;
    TEvolCase c(2, 1);
    // Two folder levels are absent, so the file cannot be created, and the check after the catch
    // proves that neither level was made.
    const QString missing = r.dir.filePath("no/such/trend.txt");
    try {
        WriteEvolTrendReport(missing, c, r.names);
        ADD_FAILURE() << "a report into a missing folder was taken";
    } catch (const EInOutError &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
    }
    EXPECT_FALSE(QFileInfo::exists(r.dir.filePath("no")));

    WriteEvolTrendReport(r.file, c, r.names);
    const QStringList first = ReportLines(r.file);
    ASSERT_FALSE(first.isEmpty());
    WriteEvolTrendReport(r.file, c, r.names);
    // Equal text after a second run rules out appending to the first report.
    EXPECT_EQ(ReportLines(r.file), first);
}
