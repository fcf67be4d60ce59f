/*
 * Runs the diagnosis command on a small archive built on disk and checks what the user gets from
 * it: a text report with its preview, a filled document, or one message with the reason for a
 * failure. Each test makes a TCommandCase, which writes a passport and a measurement, finds that
 * measurement in the archive tree and points the program's global dialog, modal, printer and
 * document hooks at its own recorders. The test then chooses the report kind or spoils a file,
 * runs the command, and reads the recorders and the unit's folder. The hooks are global, so one
 * case is alive at a time.
 */
#include "diagnosis/ui/DiagCommands.h"

#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "reports/ReportTestSupport.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "diagnosis/AgregatDiag.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "reports/Report.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"
#include "support/WriteFailure.h"
#include "widgets/WidgetSeam.h"

#include <QDialog>
#include <QPrinter>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// The sampling step in seconds. The 4096 values of Sine cover 1.6 s, so 25 Hz makes 40 whole
// periods and 50 Hz makes 80, and no record ends inside a period.
constexpr double kDx = 1.0 / 2560;

// The amplitude is the peak, not the RMS: 2 gives about 1.41 RMS.
std::vector<double> Sine(double hz, double amp)
{
    std::vector<double> v(4096);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = amp * std::sin(2 * std::numbers::pi * hz * double(i) * kDx);
    return v;
}

// Each value becomes one byte, so it has to fit in eight bits.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A one-shaft machine "Диаг" of two points at 1500 rpm (25 Hz) with a velocity measurement: the
// diagnosis runs on it; the speed question is answered with OK, messages and modal windows are
// recorded, printing goes to a PDF file.
struct TCommandCase {
    // Declared first because unit is built from fx.root and members are initialised in order of
    // declaration; in reverse, the tree under root goes before the fixture does.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    // Points into the tree held by root and is not owned here. It stays null when the lookup
    // fails, which is why the tests assert it before use.
    TZamerDBLevel *zamer = nullptr;
    QString unit = fx.root + "/_ST1/_DIAG";
    QStringList messages;
    int previews = 0;
    QStringList documents;
    QTemporaryDir out;

    TCommandCase()
    {
        LoadPreobrTable(TIniFile(QStringLiteral(KELTOR_FIXTURES "/../../resources/ini/PREOBR.INI")));
        InstallConversionEngine();
        // The passport, the unit and the measurement are put on disk before the tree is built, so
        // that the lookup below can find them.
        fixture::WriteBytes(fx.root + "/PSP/DIAG.PSP",
                            sample::BinaryPassport("Diag", 2,
                                                   {{3, sample::Real48Items({1500})}, {10, Bytes({2, 0})}, {20, Bytes({2, 0})},
                                                    {23, Bytes({2, 0})}, {25, Bytes({1, 1})}, {65, Bytes({1, 2, 'G'})},
                                                    {201, sample::Real48Items({0, 2.8, 4.5})}, {231, Bytes({2})}}));
        fx.Agregat(unit, QString::fromUtf8("Диаг"), "Diag", "DIAG.PSP", QString(), 0);
        // Records 1 and 2 vibrate at the turning frequency, 1500 / 60 = 25 Hz, and record 4 at
        // twice that. Their RMS values are about 4.24, 1.41 and 0.71, so record 1 alone passes the
        // 2.8 limit and decides the overall state.
        sample::WriteMeasurement(unit + "/M3240105.001", 6, 0,
                                 {{1, Sine(25, 6), kDx, euVelocity}, {2, Sine(25, 2), kDx, euVelocity}, {4, Sine(50, 1), kDx, euVelocity}},
                                 EncodeDate(2024, 1, 5), 0, 1500);
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        auto *machine = st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Диаг")) : nullptr;
        if (machine) {
            machine->EnsureChildren();
            // Stops at the first child that is a measurement; children of other types fail the
            // cast and are passed over.
            for (int i = 0; i < machine->Children->Count() && !zamer; ++i)
                zamer = dynamic_cast<TZamerDBLevel *>(machine->Children->Objects(i));
        }
        // The speed question is accepted with its fields untouched. Any other dialog is recorded,
        // even one without a message text, so an unexpected one makes the list non-empty and fails
        // the test.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QLatin1String(kShaftSpeedDlgName))
                return int(mrOk);
            messages << r.Fields.value("Message").toString();
            return int(mrOk);
        });
        SetExecModalHook([this](QDialog &) {
            ++previews;
            return int(QDialog::Accepted);
        });
        SetPrinterSource([this](QPrinter &p) {
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(out.filePath("print.pdf"));
            return true;
        });
        // Documents go to the temporary folder of the case and are removed with it.
        ReportDocumentDir = out.path();
        OpenReportDocument = [this](const QString &f) {
            documents << f;
            return true;
        };
    }
    // These hooks capture this, so they are emptied before the members they write to are
    // destroyed.
    ~TCommandCase()
    {
        OpenReportDocument = {};
        ReportDocumentDir.clear();
        SetPrinterSource({});
    }
    // Kind 0 gives the text report and 1 the document. An empty template name leaves the stored
    // one as it was.
    void ReportInWord(int kind, const QString &templ = QString())
    {
        MainIni->WriteInteger("View", "ReportInWord", kind);
        if (!templ.isEmpty())
            MainIni->WriteString("View", "WordTemplate", templ);
    }
};

}  // namespace

// Goes through the installed archive entry, as the program's windows do, where the other tests
// call the command directly.
TEST(DiagCommands, TextRouteWritesDiagnosTxtAndPreviewsIt)
{
    TCommandCase c;
    ASSERT_TRUE(c.zamer);
    c.ReportInWord(0);
    InstallDiagnosisWindows();
    ASSERT_TRUE(ArchiveEntries.DiagZamerByPsp);
    ArchiveEntries.DiagZamerByPsp(c.zamer);
    EXPECT_TRUE(c.messages.isEmpty()) << c.messages.join("; ").toStdString();
    EXPECT_EQ(c.previews, 1);
    const QByteArray report = reporttest::ReadAll(c.unit + "/diagnos.txt");
    // The report is written in a one-byte Cyrillic code page and must be decoded before it is
    // compared.
    const QString text = AnsiToString(report);
    EXPECT_TRUE(text.contains(QString::fromUtf8("Справка о техническом состоянии оборудования"))) << text.toStdString();
    // Point 1 carries 6 mm/s peak vertically, 4.2 mm/s RMS: above 2.8 and within 4.5, acceptable.
    EXPECT_TRUE(text.contains(QString::fromUtf8("Общее состояние агрегата - удовлетворительное."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("  Муфты смонтированы правильно."))) << text.toStdString();
    EXPECT_TRUE(c.documents.isEmpty());
    // The entry is global and would otherwise stay set for the tests that follow.
    ArchiveEntries.DiagZamerByPsp = {};
}

TEST(DiagCommands, DocumentRouteFillsTheTemplateAndWritesNoText)
{
    TCommandCase c;
    ASSERT_TRUE(c.zamer);
    c.ReportInWord(1, reporttest::ShippedIniDir() + "kestrel.dot");
    DiagZamerByPsp(c.zamer);
    EXPECT_TRUE(c.messages.isEmpty()) << c.messages.join("; ").toStdString();
    EXPECT_EQ(c.documents.size(), 1);
    EXPECT_FALSE(QFile::exists(c.unit + "/diagnos.txt"));
    EXPECT_EQ(c.previews, 0);
}

// A report that cannot be written is a diagnosis error with the reason; the old report stays byte
// for byte and nothing is left beside it.
TEST(DiagCommands, AReportThatCannotBeWrittenIsAFailureTheUserSeesWithItsReason)
{
    {
        SCOPED_TRACE("a folder where the file would go");
        TCommandCase c;
        ASSERT_TRUE(c.zamer);
        c.ReportInWord(0);
        const QString report = c.unit + "/diagnos.txt";
        // A folder under the report's own name makes creating the file fail.
        ASSERT_TRUE(QDir().mkpath(report));
        DiagZamerByPsp(c.zamer);
        EXPECT_EQ(c.messages, QStringList{QString::fromUtf8("Ошибка при диагностике!\nНе удалось создать файл ") + report +
                                          QString::fromUtf8(": на месте файла находится папка")});
        EXPECT_EQ(c.previews, 0);
    }
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        TCommandCase c;
        ASSERT_TRUE(c.zamer);
        c.ReportInWord(0);
        const QString report = c.unit + "/diagnos.txt";
        const QByteArray old("the report of an earlier diagnosis\r\n");
        fixture::WriteBytes(report, old);
        const QStringList before = writefail::Entries(c.unit);
        // The child works on its own copy of the case, so the messages are compared inside it and
        // only the result comes back, 0 standing for true.
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            DiagZamerByPsp(c.zamer);
            return c.previews == 0 &&
                   c.messages == QStringList{QString::fromUtf8("Ошибка при диагностике!\nОшибка записи файла отчёта: ") + writefail::ReasonAt(p.Point)};
        });
        EXPECT_EQ(rc, 0) << "the failure was not shown with its reason";
        EXPECT_EQ(writefail::ReadBytes(report), old);
        // The same listing before and after shows that no work file was left.
        EXPECT_EQ(writefail::Entries(c.unit), before);
    }
}

// A machine whose passport does not read, or names no diagnosis point, is not diagnosed: the user
// is told so instead of seeing nothing happen.
TEST(DiagCommands, AMachineWithoutAReadablePassportIsToldAndWritesNothing)
{
    TCommandCase c;
    ASSERT_TRUE(c.zamer);
    // The tree was built while the passport was still sound, so this also needs the command to
    // read the file when it runs.
    fixture::WriteBytes(c.fx.root + "/PSP/DIAG.PSP", QByteArray("broken"));
    DiagZamerByPsp(c.zamer);
    // Stops here on a wrong count, since the next line takes the first message.
    ASSERT_EQ(c.messages.size(), 1);
    EXPECT_TRUE(c.messages[0].startsWith(QString::fromUtf8("Замер не продиагностирован"))) << c.messages[0].toStdString();
    EXPECT_EQ(c.previews, 0);
    EXPECT_FALSE(QFile::exists(c.unit + "/diagnos.txt"));
}

// A passport that declares more than a diagnosis holds is a diagnosis error that names what it
// declares too much of, not an unreadable passport.
TEST(DiagCommands, APassportBeyondTheLimitsIsAnErrorThatSaysWhat)
{
    // Each row goes one past a single limit, 15 points against 14 or 10 shafts against 9, and
    // keeps the other count within bounds, so the reason can name only one of them.
    struct Case {
        const char *name;
        int pointCount, shaftCount;
        const char *reason;
    } cases[] = {
        {"15 points", 15, 1, "Паспорт агрегата задает слишком много точек диагностики: 15 (не более 14)."},
        {"10 shafts", 2, 10, "Паспорт агрегата задает слишком много валов: 10 (не более 9)."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        TCommandCase c;
        ASSERT_TRUE(c.zamer);
        fixture::WriteBytes(c.fx.root + "/PSP/DIAG.PSP",
                            sample::BinaryPassport("Diag", 2,
                                                   {{3, sample::Real48Items({1500})}, {10, Bytes({k.shaftCount, 0})}, {20, Bytes({2, 0})},
                                                    {23, Bytes({k.pointCount, 0})}, {201, sample::Real48Items({0, 2.8, 4.5})}}));
        DiagZamerByPsp(c.zamer);
        EXPECT_EQ(c.messages, QStringList{QString::fromUtf8("Ошибка при диагностике!\n") + QString::fromUtf8(k.reason)});
        EXPECT_EQ(c.previews, 0);
        EXPECT_FALSE(QFile::exists(c.unit + "/diagnos.txt"));
    }
}
