// The balancing reports printed from the sample archive's smoke exhauster: its zero and trial runs
// with the second trial run taken as the final run, each report written as a PDF that poppler
// reads back, no two texts of a page drawn over each other, a second print with the same texts;
// the rotor parameters dialog's split, permissible unbalance and refusals; the report choice.
#include "Orsel2/BalansCalc.h"
#include "Orsel2/ui/BalansSampleFixture.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "Orsel2/ui/BalansReportDlg.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fixtures/LevelLookup.h"
#include "platform/DateTime.h"
#include "platform/DialogSeam.h"
#include "reports/PageReport.h"
#include "sample/SampleArchive.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString U(const char *s) { return QString::fromUtf8(s); }

// Messages are answered mrOk throughout, and the fixture's TearDown frees the balancing objects,
// so the pointer Job() hands out is good only within its own test.
class BalansReportPrint : public TBalansSampleWindows {
protected:
    BalansReportPrint() : TBalansSampleWindows(int(mrOk)) {}
    // The model of the unit's protocol calculated on its zero and two trial runs, with the fourth
    // run as the final one.
    TBalansData *Job()
    {
        // Job() reports failure by returning null at each step, so each test asserts the pointer
        // before using it.
        TAgregatDBLevel *unit = Unit();
        if (!unit)
            return nullptr;
        unit->EnsureChildren();
        TDBLevel *protokol = nullptr;
        // The loop runs on after a match, so with several protocols under the unit the last one is
        // used.
        for (int i = 0; i < unit->Children->Count(); ++i)
            if (dynamic_cast<TProtokolDBLevel *>(unit->Children->Objects(i)))
                protokol = unit->Children->Objects(i);
        if (!protokol)
            return nullptr;
        // Has to come before BalansData is dereferenced on the next line.
        CreateBalansObjects(protokol);
        // The sample's own job: its protocol's rotor data and its four runs, nothing typed in.
        TBalansData &m = *BalansData;
        m.InitRaschet(m.Raschet);
        m.Raschet.FinalRunFlag = 1;
        // A fixed moment, because the standard report is expected to print exactly 08.10.2024
        // 11:05:30.
        m.Raschet.DateTime = EncodeDate(2024, 10, 8) + EncodeTime(11, 5, 30);
        QStringList names;
        for (const auto &z : m.Zamers)
            names << z.Name;
        // Exactly four runs are needed: names[0] is the zero run, names[1] and names[2] the trial
        // runs, names[3] the final run.
        if (names.size() != 4)
            return nullptr;
        for (int run : {0, 1, 2})
            m.Raschet.RunName(run).SetText(names[run]);
        m.Raschet.RunName(balans::FinalRun).SetText(names[3]);
        // LoadRuns counts as successful when it returns 0, the mass loads when they return true.
        // The || chain stops at the first failure, so masses are read only once the runs are
        // loaded. The zero run gets no masses.
        if (m.LoadRuns(names) != 0 || !m.LoadRunMasses(names[1], 1) || !m.LoadRunMasses(names[2], 2) || !m.LoadRunMasses(names[3], balans::FinalRun))
            return nullptr;
        if (!CalculateRaschet(m).Ok)
            return nullptr;
        return &m;
    }
};

// Runs pdftotext with "-" as its output, so the text arrives on standard output. A tool that
// cannot start or takes longer than 20 seconds gives an empty string, which the caller asserts
// against.
QString PdfText(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct TPrinted {
    std::vector<TPageReport::TPlacedText> Texts;
    int Pages = 0;
};

// The texts are fetched after Paint so that they describe this very print. Printing again to the
// same path replaces the earlier PDF.
TPrinted PrintToPdf(TPageReport &report, const QString &file)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    TPrinted out;
    out.Pages = report.Paint(printer);
    out.Texts = report.PlacedTexts();
    return out;
}

// Compares each pair once and only within a page; rectangles that merely adjoin do not count.
// Three texts lying over one another give three entries, each naming both texts so that a failure
// shows what collided.
QStringList Overlaps(const std::vector<TPageReport::TPlacedText> &texts)
{
    QStringList out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        for (std::size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].Page == texts[j].Page && texts[i].Rect.intersects(texts[j].Rect))
                out << texts[i].Text + QStringLiteral(" / ") + texts[j].Text;
    return out;
}

// Drops page and rectangle, leaving only the wording and its order to compare between two prints.
QStringList TextsOf(const std::vector<TPageReport::TPlacedText> &texts)
{
    QStringList out;
    for (const auto &t : texts)
        out << t.Text;
    return out;
}

}  // namespace

TEST_F(BalansReportPrint, EachReportOfTheSampleJobPrintsToAPdfWithItsTextsApart)
{
    TBalansData *m = Job();
    ASSERT_TRUE(m) << messages.join('|').toStdString();
    ASSERT_EQ(m->CountMissingRotorParams(), 0);
    const TReportNames names = ReportNames(*m);
    EXPECT_EQ(names.MachineName, U("Дымосос ДС-5"));

    // One report to print: file is both the PDF's base name and the trace label, page the content
    // to build, expected the pieces of text that must be found in the PDF.
    struct TReport {
        const char *file;
        TBalansReportPage page;
        QStringList expected;
    };
    // Separate copies, so whatever the extended report or the card does to its calculation reaches
    // neither the model nor the other report.
    TBalansRaschet c2 = m->Raschet, c3 = m->Raschet;
    std::vector<TReport> reports;
    reports.push_back({"standard", StandardReport(m->Raschet, names), {U("Рекомендуемые груза"), U("Остаточные вибрации"), U("агрегат \"Дымосос ДС-5\""), U("08.10.2024 11:05:30")}});
    reports.push_back({"extended", ExtendedReport(c2, m->Rotors, names), {U("Начальный дисбаланс"), U("Остаточный дисбаланс"), U("ISO1940")}});
    reports.push_back({"card", RotorCard(c3, m->Rotors[0], names), {U("Баланлансировочная карта"), U("Класс точности ISO 1940: G6.3"), U("Агрегат : Дымосос ДС-5")}});
    TZamerDBLevel *zero = m->FindZamer(m->Zamers[0].Name);
    ASSERT_TRUE(zero);
    const TMeasurementReading reading = ReadMeasurement(zero, m->Header);
    EXPECT_GT(reading.Amplitude[0][0], 0.1) << "the zero run's 1x at point 1";
    EXPECT_FALSE(reading.Units.isEmpty());
    reports.push_back({"measurement", MeasurementReport(reading, m->Header, m->Rotors[0], names), {U("Исходные вибрации ("), U("Дисбаланс(г*мм)"), reading.Title}});

    // Setting the variable leaves the PDFs in a folder of choice for looking at; only when it is
    // unset do they go to the sample's own folder.
    const QString out = qEnvironmentVariable("KELTOR_REPORT_PDF_DIR", sample.Path());
    for (TReport &r : reports) {
        SCOPED_TRACE(r.file);
        TPageReport report;
        BuildReportPages(report, r.page);
        const QString pdf = out + QStringLiteral("/%1.pdf").arg(QLatin1String(r.file));
        const TPrinted first = PrintToPdf(report, pdf);
        EXPECT_EQ(first.Pages, 1);
        EXPECT_TRUE(Overlaps(first.Texts).isEmpty()) << Overlaps(first.Texts).join('\n').toStdString();
        // Every label of the page is printed, the page header's two texts besides.
        EXPECT_EQ(first.Texts.size(), r.page.Labels.size() + 2);
        // The same report object is painted again, so texts piling up from the first print would
        // show here as a longer list. The PDF read below is the one from this second print.
        const TPrinted second = PrintToPdf(report, pdf);
        EXPECT_EQ(TextsOf(second.Texts), TextsOf(first.Texts)) << "a second print gives the same texts";
        const QString text = PdfText(pdf);
        // An assertion, unlike the checks around it: without any text the searches below would all
        // fail, so the test ends here and the remaining reports are not printed.
        ASSERT_FALSE(text.isEmpty()) << "pdftotext read nothing";
        EXPECT_TRUE(text.contains(U("ОРСЕЛ 2.0")));
        for (const QString &e : r.expected)
            EXPECT_TRUE(text.contains(e)) << e.toStdString() << "\n" << text.toStdString();
    }
}

TEST_F(BalansReportPrint, RotorParametersDialogSplitsTheMassAndRefusesBadRotors)
{
    TBalansData *m = Job();
    ASSERT_TRUE(m);
    TParamOtchetDlg dlg;
    dlg.LoadRotors(0);
    // The dialog is never shown, so isVisible() is false even for a row meant to be seen;
    // isHidden() tells whether the row itself was hidden.
    EXPECT_TRUE(dlg.RotorItems[0]->isVisible() || !dlg.RotorItems[0]->isHidden());
    EXPECT_TRUE(dlg.RotorItems[1]->isHidden()) << "one rotor in scheme 0";
    EXPECT_EQ(dlg.EditMassAgr->value(), 1200);
    EXPECT_EQ(dlg.LabelRadius[0]->text(), "P01");
    EXPECT_EQ(dlg.LabelRadius[3]->text(), "M02");
    // U = 6.3 x 9549 x 1200 / 744 = 97030.2 g mm; each support half of it.
    EXPECT_EQ(dlg.EditBalans->text(), "97030");
    EXPECT_EQ(dlg.EditBalans1->text(), "48515");

    // Half of 3 kg is 1.5, rounded to 2 for support 2; support 1 takes the remainder, 3 - 2 = 1.
    // Rounding both halves separately would give 2 and 2, a kilogram more than the rotor has.
    dlg.Slider->setValue(500);
    dlg.EditMassAgr->setValue(3);
    EXPECT_EQ(dlg.Label5050->text(), "50%/50%");
    EXPECT_EQ(dlg.Edit2->text(), "2") << "1.5 rounds to the even neighbour";
    EXPECT_EQ(dlg.Edit1->text(), "1");

    // The permissible unbalance is divided by the speed, so at 0 there is no value and all three
    // fields say so instead of showing a number.
    dlg.EditOborAgr->setValue(0);
    for (QLineEdit *e : {dlg.EditBalans, dlg.EditBalans1, dlg.EditBalans2})
        EXPECT_EQ(e->text(), U("не определен"));

    // Equal radii follow the first.
    dlg.CheckRadius->setChecked(true);
    dlg.EditRadius[0]->setValue(321);
    for (QSpinBox *s : dlg.EditRadius)
        EXPECT_EQ(s->value(), 321);
    EXPECT_FALSE(dlg.EditRadius[1]->isEnabled());

    // Mass 1 kg at 400 of 1000: nothing on support 2, refused; the model keeps its rotors.
    dlg.EditOborAgr->setValue(744);
    dlg.EditMassAgr->setValue(1);
    dlg.Slider->setValue(400);
    messages.clear();
    dlg.done(mrOk);
    EXPECT_EQ(messages, QStringList{U("Некорректные параметры роторов")});
    // Still the sample's mass after all the edits above: the fields reach the model only through
    // an accepted OK.
    EXPECT_EQ(m->Rotors[0].Mass, 1200);
    // A good rotor is taken on OK.
    dlg.EditMassAgr->setValue(900);
    // At 400 of 1000 the 900 kg split into 360 on support 2 and 540 on support 1, both above zero,
    // so the rotor passes.
    dlg.done(mrOk);
    EXPECT_EQ(m->Rotors[0].Mass, 900);
    EXPECT_EQ(m->Rotors[0].Split, 400);
    // The last radius was never typed in; it followed the first one, and the followed value is
    // what gets stored.
    EXPECT_EQ(m->Rotors[0].Radius[3], 321);
}

TEST_F(BalansReportPrint, TheReportChoiceChecksTheRotorsAndRefusesTheCardOfSeveralRotors)
{
    TBalansData *m = Job();
    ASSERT_TRUE(m);
    // Accepts the printer as it is, so that no printer choice interrupts the test.
    SetPrinterSource([](QPrinter &) { return true; });
    QStringList shown;
    // Captured by reference, so changing it later steers the next choice window: 1 picks the
    // extended report, 2 the rotor card.
    int choice = 1;
    // Stands in for the user at every modal window and logs the order they open in. The choice
    // window gets its button checked and OK clicked; when OK refuses, the dialog has not closed
    // and its result is still 0. Any other window is logged by its object name and rejected.
    SetExecModalHook([&](QDialog &d) {
        if (auto *o = dynamic_cast<TOtchetDlg *>(&d)) {
            o->BoxOtchet->button(choice)->setChecked(true);
            o->OKBtn->click();
            shown << QStringLiteral("choice");
            return o->result();
        }
        shown << d.objectName();
        return int(QDialog::Rejected);
    });
    // Missing radii: the extended report is refused naming what is missing, and the dialog stays.
    m->Rotors[0].Radius[2] = 0;
    // Values must be above 0, so -1 is reported as missing just like the zero radius. The message
    // lists the speed before the radius, whatever order they were spoiled in; radius index 2 is
    // the plane M01.
    m->Rotors[0].Speed = -1;
    messages.clear();
    Inspecktor->ShowRaschetReport(nullptr, m->Raschet);
    EXPECT_EQ(messages, QStringList{U("Некорректные параметры роторов.\nНе заданы (должны быть больше 0): ротор 1: частота вращения, ротор 1: радиус M01.")});
    m->Rotors[0].Speed = 744;
    // No preview in the list: the refusal came before any page was shown.
    EXPECT_EQ(shown, QStringList{QStringLiteral("choice")});
    m->Rotors[0].Radius[2] = 400;

    shown.clear();
    Inspecktor->ShowRaschetReport(nullptr, m->Raschet);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("choice"), QStringLiteral("PageReportPreview")}));

    // The card of a calculation of two rotors is refused.
    choice = 2;
    // A copy, so the scheme of two rotors does not stay in the model for the check that follows.
    TBalansRaschet two = m->Raschet;
    two.Scheme = 1;
    shown.clear();
    messages.clear();
    Inspecktor->ShowRaschetReport(nullptr, two);
    EXPECT_EQ(messages, QStringList{U("Не могу вывести отчет по данному протоколу балансировки")});
    EXPECT_EQ(shown, QStringList{QStringLiteral("choice")});

    // Without a final run the standard report comes at once.
    TBalansRaschet noFinal = m->Raschet;
    // With the flag at 0 the choice window is skipped altogether, so only the preview is logged.
    noFinal.FinalRunFlag = 0;
    shown.clear();
    Inspecktor->ShowRaschetReport(nullptr, noFinal);
    EXPECT_EQ(shown, QStringList{QStringLiteral("PageReportPreview")});
    // The fixture's TearDown clears the modal hook and the dialog script but not the printer
    // source, so it is reset here to keep it out of later tests.
    SetPrinterSource({});
}

TEST_F(BalansReportPrint, TheProtocolsPlanesButtonWritesTheRotorDataOfAViewedProtocol)
{
    TBalansData *m = Job();
    ASSERT_TRUE(m);
    // Called twice, one call inside the other: the protocol window comes first and has its
    // BtnOption clicked, which opens the rotor parameters dialog and enters the hook again. That
    // inner call sets two radii and accepts; the protocol window is then rejected.
    SetExecModalHook([&](QDialog &d) {
        if (auto *p = dynamic_cast<TParamOtchetDlg *>(&d)) {
            p->EditRadius[2]->setValue(410);
            p->EditRadius[3]->setValue(420);
            p->done(mrOk);
            return p->result();
        }
        if (auto *b = d.findChild<QPushButton *>(QStringLiteral("BtnOption")))
            b->click();
        return int(QDialog::Rejected);
    });
    Inspecktor->ViewProtokol(nullptr, m->MachineDir, m->ProtokolFile);
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    // Reads the file back into fresh objects, so the radii must have reached the disk and not just
    // the model in memory.
    ASSERT_TRUE(ReadProtokolFile(m->MachinePath(m->ProtokolFile), h, rotors));
    EXPECT_EQ(rotors[0].Radius[2], 410);
    EXPECT_EQ(rotors[0].Radius[3], 420);
    EXPECT_EQ(rotors[0].Mass, 1200) << "the rest of the rotor kept";
}
