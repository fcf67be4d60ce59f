#include "diagnosis/TextReport.h"
#include "fixtures/FailedWrites.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

QStringList ReadLines(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    bytes.chop(1);
    QStringList lines;
    for (const QByteArray &line : bytes.split('\n')) {
        EXPECT_TRUE(line.endsWith('\r')) << line.constData();
        lines << QString::fromLatin1(line.left(line.size() - 1));
    }
    return lines;
}

struct ReportFile {
    QTemporaryDir dir;
    QString path = dir.filePath("diagnos.txt");
    std::unique_ptr<TTextReport> report{TTextReport::Init(path)};
};

}  // namespace

// Six head lines, no page head, eleven sections of ten lines: page 1 holds the head block and five
// sections; the sixth flush finds 60 lines against a capacity of 52, fills the page with eight blank
// lines and an empty foot, and opens page 2, whose first block is not counted, so sections 7 to 11
// follow without a further break: 127 lines in all.
TEST(PagedTextReport, PagesElevenSectionsAsTheReportsAlwaysWere)
{
    ReportFile f;
    for (int h = 1; h <= 6; ++h)
        f.report->AddHeadLine(QString("H%1").arg(h));
    for (int s = 1; s <= 11; ++s) {
        for (int l = 1; l <= 10; ++l)
            f.report->AddLine(QString("S%1L%2").arg(s).arg(l));
        f.report->Flush();
        if (s == 5)
            EXPECT_EQ(f.report->PageNo(), 1);
        if (s == 6)
            EXPECT_EQ(f.report->PageBody(), 0);
    }
    EXPECT_EQ(f.report->PageNo(), 2);
    EXPECT_EQ(f.report->PageBody(), 50);
    f.report->Done();

    QStringList expected{" "};
    for (int h = 1; h <= 6; ++h)
        expected << QString("H%1").arg(h);
    expected << " ";
    for (int s = 1; s <= 11; ++s) {
        if (s == 6) {
            for (int i = 0; i < 8; ++i)
                expected << " ";
            expected << "";
        }
        for (int l = 1; l <= 10; ++l)
            expected << QString("S%1L%2").arg(s).arg(l);
    }
    const QStringList lines = ReadLines(f.path);
    EXPECT_EQ(lines.size(), 127);
    EXPECT_EQ(lines, expected);
}

TEST(PagedTextReport, PageHeadOnEveryPageAndFootAfterTheFilling)
{
    ReportFile f;
    f.report->AddHeadLine("HEAD");
    f.report->AddPageHeadLine("PAGE");
    f.report->SetPageFoot("FOOT");
    for (int l = 0; l < 50; ++l)
        f.report->AddLine("a");
    f.report->Flush();  // 50 <= 56: page 1
    for (int l = 0; l < 10; ++l)
        f.report->AddLine("b");
    f.report->Flush();  // 60 > 56: the page is filled with 10 - 60 + 58 = 8 blank lines
    f.report->Done();
    const QStringList lines = ReadLines(f.path);
    ASSERT_EQ(lines.size(), 1 + 1 + 1 + 1 + 50 + 8 + 1 + 1 + 10);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{" ", "HEAD", " ", "PAGE"}));
    EXPECT_EQ(lines[53], "a");
    EXPECT_EQ(lines.mid(54, 8), QStringList(8, " "));
    EXPECT_EQ(lines[62], "FOOT");
    EXPECT_EQ(lines[63], "PAGE");
    EXPECT_EQ(lines[64], "b");
}

TEST(PagedTextReport, HeadBlockAndBufferedLinesReachTheFileWithoutAnExplicitFlush)
{
    {
        ReportFile f;
        f.report->AddHeadLine("H");
        EXPECT_TRUE(f.report->IsEmpty());
        f.report->Flush();  // nothing buffered still opens page 1
        EXPECT_FALSE(f.report->IsEmpty());
        f.report->Done();
        EXPECT_EQ(ReadLines(f.path), (QStringList{" ", "H", " "}));
    }
    {
        ReportFile f;
        f.report->AddHeadLine("H");
        f.report->AddLine("x");
        f.report->Done();
        EXPECT_EQ(ReadLines(f.path), (QStringList{" ", "H", " ", "x"}));
    }
}

TEST(PagedTextReport, TextsAreCutAndCountsBounded)
{
    ReportFile f;
    for (int h = 1; h <= 11; ++h)
        f.report->AddHeadLine(QString("H%1").arg(h));
    f.report->AddLine(QString(70, QChar('x')));
    f.report->Flush();
    for (int l = 0; l < TTextReport::MaxBufferLines; ++l)
        f.report->AddLine("y");
    EXPECT_THROW(f.report->AddLine("one too many"), std::out_of_range);
    f.report->Done();
    const QStringList lines = ReadLines(f.path);
    EXPECT_EQ(lines[10], "H10");
    EXPECT_EQ(lines[11], " ");  // the eleventh head line was ignored
    EXPECT_EQ(lines[12], QString(64, QChar('x')));
}

TEST(PagedTextReport, WritesWindows1251WithCrLf)
{
    ReportFile f;
    f.report->AddLine(QString::fromUtf8("Агрегат ¦"));
    f.report->Done();
    QFile file(f.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(" \r\n \r\n\xC0\xE3\xF0\xE5\xE3\xE0\xF2 \xA6\r\n"));
}

TEST(PagedTextReport, FailuresToCreateAndToWriteAreReported)
{
    EXPECT_THROW(TTextReport::Init("/nonexistent-folder/diagnos.txt"), EInOutError);
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    struct stat before {};
    ASSERT_EQ(::stat("/dev/full", &before), 0);
    std::unique_ptr<TTextReport> report(TTextReport::Init("/dev/full"));
    report->AddLine("lost");
    try {
        report->Done();
        ADD_FAILURE() << "a report on a full device was taken for written";
    } catch (const EInOutError &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Ошибка записи файла отчёта: на диске нет места"));
    }
    // A device is written in place, never replaced by a file.
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

namespace {

// A report of three pages: a head, a page head and foot, twelve sections of ten lines.
void WriteThreePages(const QString &path)
{
    std::unique_ptr<TTextReport> report(TTextReport::Init(path));
    report->AddHeadLine("HEAD");
    report->AddPageHeadLine("PAGE");
    report->SetPageFoot("FOOT");
    for (int s = 1; s <= 12; ++s) {
        for (int l = 1; l <= 10; ++l)
            report->AddLine(QString("S%1L%2 ").arg(s).arg(l) + QString(40, QChar('.')));
        report->Flush();
    }
    report->Done();
}

class OldReport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("trend.txt");
    const QByteArray old = QByteArray("the report made before\r\n").repeated(40);
    QByteArray fresh;  // the new report as it is when nothing fails

    void SetUp() override
    {
        const QString elsewhere = dir.filePath("fresh.txt");
        WriteThreePages(elsewhere);
        fresh = failed_writes::ReadAll(elsewhere);
        ASSERT_GT(fresh.size(), 2 * old.size());
        QFile::remove(elsewhere);
        PutOld();
    }
    void TearDown() override { SetWriteStepHook({}); }
    void PutOld()
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(old), old.size());
    }
    QStringList Left() const { return failed_writes::Entries(dir.path()); }
};

}  // namespace

// Until Done() the old report stays under its name; a full disk at the start, midway or at the
// end, a stop before the flush or the rename, or a report given up half made leaves it byte for
// byte and no work file beside it, and Done() says why.
TEST_F(OldReport, StaysWholeWhenTheNewOneFailsOrIsGivenUp)
{
    {
        std::unique_ptr<TTextReport> report(TTextReport::Init(path));
        report->AddLine("new");
        report->Flush();
        EXPECT_EQ(failed_writes::ReadAll(path), old);
        try {
            for (int l = 0; l <= TTextReport::MaxBufferLines; ++l)
                report->AddLine("too many");
        } catch (const std::out_of_range &) {
        }
    }
    EXPECT_EQ(failed_writes::ReadAll(path), old);
    EXPECT_EQ(Left(), QStringList{"trend.txt"});

    const struct {
        failed_writes::TFailure Failure;
        rlim_t Midway;
    } cases[] = {
        {failed_writes::TFailure::FullAtOnce, 0},
        {failed_writes::TFailure::FullMidway, rlim_t(fresh.size() / 2)},
        {failed_writes::TFailure::FullMidway, rlim_t(fresh.size() - 1)},
        {failed_writes::TFailure::StopBeforeSync, 0},
        {failed_writes::TFailure::StopBeforeRename, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(failed_writes::FailureName(c.Failure));
        SCOPED_TRACE(int(c.Midway));
        PutOld();
        const int rc = failed_writes::InFailingChild(c.Failure, c.Midway, [&] {
            try {
                WriteThreePages(path);
            } catch (const EInOutError &e) {
                return QString::fromUtf8(e.what()) ==
                       QStringLiteral("Ошибка записи файла отчёта: ") + failed_writes::FailureReason(c.Failure);
            }
            return false;
        });
        EXPECT_EQ(rc, 0) << "the report did not fail with its reason";
        EXPECT_EQ(failed_writes::ReadAll(path), old);
        EXPECT_EQ(Left(), QStringList{"trend.txt"});
    }
}

// A program killed at any step of a report leaves the old report or the new one whole.
TEST_F(OldReport, ACrashAtAnyStepLeavesTheOldOrTheNewReport)
{
    for (const TWriteStep step : failed_writes::kSteps) {
        SCOPED_TRACE(int(step));
        PutOld();
        ASSERT_TRUE(failed_writes::CrashedAtStep(step, 0, [&] { WriteThreePages(path); }));
        EXPECT_EQ(failed_writes::ReadAll(path), step == TWriteStep::Renamed ? fresh : old);
        for (const QString &e : Left())
            if (e != QLatin1String("trend.txt"))
                QFile::remove(dir.filePath(e));
    }
    WriteThreePages(path);
    EXPECT_EQ(failed_writes::ReadAll(path), fresh);
    EXPECT_EQ(Left(), QStringList{"trend.txt"});
}
