/*
 * Checks what a user sees of a finished point diagnosis: the gauges and pictures of the defect
 * display, the printed report and the filled document template. The Diagnosed fixture puts one
 * result into the globals, and the forms read it from there, so it has to exist before a form is
 * built. Building TShowDefsDlg also works out DiagState and DiagKurtosis, which the report then
 * uses; tests that print without the display set them by hand. Hooks stand in for modal dialogs,
 * the help viewer and the opening of documents, so no test waits for a user.
 */
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "Sabrel/ui/BearingPictures.h"
#include "Sabrel/ui/SbrReportDlg.h"
#include "Sabrel/ui/ShowDefsDlg.h"
#include "core/Settings.h"
#include "platform/DateTime.h"
#include "reports/DocPackage.h"
#include "reports/Report.h"
#include "reports/ReportTestSupport.h"
#include "widgets/Help.h"
#include "widgets/WidgetSeam.h"

#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QShortcut>
#include <gtest/gtest.h>

namespace {

// The globals of one finished point diagnosis: a 6217-sized bore (no norm shift), thresholds of
// 100, the outer ring showing wear and pits.
struct Diagnosed {
    QTemporaryDir base;
    Diagnosed()
    {
        // The picture test later saves its own bitmap into this folder.
        QDir(base.path()).mkdir("INI");
        TSabrelVars::SetSabrelBaseDir(base.path());
        DiagVars = std::make_unique<TACPVars>();
        DiagVars->Remark = QStringLiteral("после ремонта");
        // Date and time are added because a date-time value is a number of days with the time as
        // its fraction; the report prints it as 03.12.26 14:05:09.
        DiagVars->MeasDateTime = EncodeDate(2026, 12, 3) + EncodeTime(14, 5, 9);
        ParamRep = std::make_unique<TParamRep>();
        ParamRep->AgrName = QStringLiteral("Насос 3");
        ParamRep->PointNo = 3;
        CurPodsh = TPodshRec{};
        CurPodsh.Marka = QStringLiteral("6217");
        CurPodsh.Din = 85;
        CurPodsh.Ns = 10;
        PorogActive.fill(100);
        PorogActive[6] = 200;
        DiagResult = {};
        DiagResult[0].Defect[8] = 4;    // 40
        DiagResult[0].Defect[12] = 7;   // 70 yellow
        DiagResult[0].Defect[10] = 12;  // 120 red
        // Band 0 has no reading, and the report prints it as no data. The last one carries a bit
        // above the low byte (0x0100 | 100 = 356) and is still printed as 100 dB, so the level is
        // in the low byte.
        DiagResult[0].Band = {0, 88, 92, 0x0100 | 100};
        DiagResult[0].Kurtosis = 90;
        // Higher than the 90 of the first result, so the merged kurtosis has to be this 150.
        DiagResult[1].Kurtosis = 150;
        // Values no diagnosis here gives, so a test can tell that the display has calculated them.
        DiagState = DiagKurtosis = -1;
    }
    ~Diagnosed()
    {
        DiagVars.reset();
        ParamRep.reset();
        CurPodsh = TPodshRec{};
        PorogActive = {};
        DiagResult = {};
        // The hooks capture a test's local variables by reference and must not stay installed
        // after it.
        SetExecModalHook({});
        TSabrelVars::SetSabrelBaseDir(QStringLiteral("."));
    }
};

TEST(ShowDefsDlg, FillsTheGaugesAndTheStateFromTheMergedResult)
{
    Diagnosed g;
    TShowDefsDlg dlg;
    // Outer ring: 1000 x sqrt(0.04^2 + 0.07^2) = 81 (yellow); inner ring 120 (red, full).
    EXPECT_EQ(dlg.ElementGauge(0)->Value(), (TGaugeValue{81, 100, TGaugeColor::Yellow}));
    // Above 100 the end of the scale moves up with the value, so the bar is full at 120 of 120.
    EXPECT_EQ(dlg.ElementGauge(1)->Value(), (TGaugeValue{120, 120, TGaugeColor::Red}));
    EXPECT_EQ(dlg.ElementGauge(4)->Value().Value, 0);
    // The outer ring's defects are shown first: wear 40, friction 0, pits 70, clearance 0, rolling 0.
    EXPECT_EQ(dlg.ShownCodes(), (std::array<int, 5>{8, 11, 12, 7, 15}));
    // The index is the place on the form, not the defect code: place 0 shows code 8 (4 becomes 40)
    // and place 2 shows code 12 (7 becomes 70).
    EXPECT_EQ(dlg.DefectGauge(0)->Value().Value, 40);
    EXPECT_EQ(dlg.DefectGauge(2)->Value(), (TGaugeValue{70, 100, TGaugeColor::Yellow}));
    EXPECT_EQ(dlg.BearingView()->Element(), 0);
    // The drawing's markers take their element's colour.
    EXPECT_EQ(dlg.BearingView()->MarkerColor(0), GaugeColor(TGaugeColor::Yellow));
    EXPECT_EQ(dlg.BearingView()->MarkerColor(1), GaugeColor(TGaugeColor::Red));
    // State: 100 - round(sqrt(81^2 + 120^2)) is below 0, so the element weight counts whole; the
    // kurtosis 150 is above red, band 1 (88) half way between 86 and 90, the others below their
    // alarms: R = (2 - 0.74 - 0.74 - 0.38) / 2 = 0.07, S = round(0.07 x 39 / 0.63) = 4.
    EXPECT_EQ(DiagKurtosis, 150);
    EXPECT_EQ(DiagState, 4);
    // The state runs the other way from the defect gauges: 100 is good, so a low 4 is red.
    EXPECT_EQ(dlg.StateGauge()->Value(), (TGaugeValue{4, 100, TGaugeColor::Red}));

    // What each radio button should show: the five defect codes, where 0 is an unused place, and
    // the element marked on the drawing, where -1 marks none.
    struct View {
        int tag;
        std::array<int, 5> codes;
        int markers;
    };
    for (const View &v : {View{1, {10, 11, 13, 7, 0}, 1}, View{2, {9, 11, 14, 7, 0}, 2}, View{3, {9, 11, 0, 0, 0}, 3}, View{4, {1, 2, 3, 4, 5}, -1}}) {
        dlg.Radio(v.tag)->click();
        EXPECT_EQ(dlg.ShownCodes(), v.codes) << v.tag;
        EXPECT_EQ(dlg.BearingView()->Element(), v.markers) << v.tag;
        // The dialog is never shown, so isVisible() would be false for every picture;
        // isVisibleTo() tells whether the picture would appear if the dialog did.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(dlg.DefectImage(i)->isVisibleTo(&dlg), v.codes[std::size_t(i)] != 0) << v.tag << " pair " << i;
    }
    // The loop ended on view 4, so the inner ring has to be chosen again before its gauges are
    // read.
    dlg.Radio(1)->click();
    EXPECT_EQ(dlg.DefectGauge(0)->Value(), (TGaugeValue{120, 120, TGaugeColor::Red}));
    EXPECT_EQ(dlg.DefectImage(0)->toolTip(), "Износ поверхности внутренней обоймы");
}

TEST(ShowDefsDlg, F1ShowsTheDisplaysHelpPage)
{
    Diagnosed g;
    TShowDefsDlg dlg;
    int asked = 0;
    SetHelpHook([&](int context) { asked = context; });
    QShortcut *f1 = dlg.findChild<QShortcut *>();
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1->key(), QKeySequence(QKeySequence::HelpContents));
    // Emitting the signal directly avoids a key event, which would need a shown window with the
    // focus.
    emit f1->activated();
    // The hook holds a reference to asked, so it is removed before the test returns.
    SetHelpHook({});
    EXPECT_EQ(asked, 328);
}

// With everything cleared, bands and kurtosis included, nothing is taken off the state and it
// reaches the full 100. The result is cleared before the dialog is built, because the constructor
// does the calculation.
TEST(ShowDefsDlg, AllDefectsZeroGiveAGoodState)
{
    Diagnosed g;
    DiagResult = {};
    TShowDefsDlg dlg;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dlg.ElementGauge(i)->Value(), (TGaugeValue{0, 100, TGaugeColor::Lime})) << i;
    EXPECT_EQ(DiagState, 100);
    EXPECT_EQ(StateText(DiagState), "хорошее.");
}

TEST(BearingPictures, EveryPictureTheDisplayNamesIsDrawn)
{
    for (int n : {0, 2, 4, 11, 13, 15, 21, 23, 31, 33, 51, 52, 53, 54, 55}) {
        const QImage img = DrawBearingPicture(n, QSize(72, 56));
        ASSERT_FALSE(img.isNull()) << n;
        // Something besides the white ground.
        bool drawn = false;
        // Stops at the first pixel that is not white; one is enough.
        for (int y = 0; y < img.height() && !drawn; ++y)
            for (int x = 0; x < img.width() && !drawn; ++x)
                drawn = img.pixel(x, y) != qRgb(255, 255, 255);
        EXPECT_TRUE(drawn) << n;
    }
    // A number without a drawing gives a null image and not a blank one.
    EXPECT_TRUE(DrawBearingPicture(12, QSize(72, 56)).isNull());
}

TEST(BearingPictures, APictureFileTakesThePlaceOfTheDrawing)
{
    Diagnosed g;
    QImage own(10, 10, QImage::Format_RGB32);
    own.fill(Qt::blue);
    ASSERT_TRUE(own.save(g.base.path() + "/INI/13.bmp", "BMP"));
    // The file and the requested picture are both 10 x 10, so the middle pixel is plain blue.
    // Number 11 has no file and still gets the built-in drawing.
    EXPECT_EQ(LoadBearingPicture(13, QSize(10, 10)).pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_NE(LoadBearingPicture(11, QSize(10, 10)).pixel(5, 5), qRgb(0, 0, 255));
}

// The final "-" makes pdftotext write to its standard output, and -layout keeps words that share a
// line on the page together.
QString PdfText(const QString &pdf) { return reporttest::RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }

TEST(SbrReport, PrintsTheConclusionToPdf)
{
    Diagnosed g;
    DiagVars->DiagSettings.RedExcess = 105;
    // No display is built in this test, so the state and the kurtosis are given here. The kurtosis
    // is printed as a hundredth, 150 as 1.50, and so is the red limit, 105 as 1.05.
    DiagState = 63;
    DiagKurtosis = 150;
    QTemporaryDir out;
    const QString pdf = out.filePath("report.pdf");
    // The 51 is printed as the remaining life in per cent; the wording of the general state
    // follows DiagState instead, here 63.
    TSbrReportDlg form(51);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    form.Print(printer);
    // Turns each run of blanks and line breaks into one blank, so the expected phrases do not
    // depend on the column layout.
    const QString text = PdfText(pdf).simplified();
    ASSERT_FALSE(text.isEmpty()) << "pdftotext gave nothing";
    for (const char *expected : {"Заключение", "о состоянии подшипника марки 6217", "по замеру от 03.12.26 14:05:09", "Агрегат: Насос 3 Точка: 3",
                                 "Уровень виброускорения в полосе частот 22 - 11200 Гц: нет данных (104/108)", "50 - 300 Гц 88 Дб (86/90)",
                                 "1800 - 10000 Гц 100 Дб (104/108)", "Оценка эксцесса виброускорения : 1.50 (0.80/1.05)",
                                 "Общее состояние подшипника удовлетворительное.", "Остаточный ресурс подшипника 51%",
                                 "Износ поверхности внешней обоймы 0.40", "Раковины (трещины) на внешней обойме 0.70",
                                 "Примечание к замеру: после ремонта", "о.е - относительные единицы"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n in: " << text.toStdString();
    // No station or shop: the first line is empty, the second carries the unit and the point.
    EXPECT_EQ(form.Text("QRLStanCeh"), "");
    // The label itself pads the point number to three characters; in the PDF text above, the extra
    // blanks were collapsed.
    EXPECT_EQ(form.Text("QRLPodrAgr"), " Агрегат: Насос 3 Точка:  3");
    EXPECT_EQ(form.Text("QRLIPV"), "1.20");
}

// The report writes a defect in units of its threshold and the gauge the same value in per cent
// of it, on a full bar above 100; the legend names 1 as the threshold.
TEST(SbrReport, ReportAndGaugesReadTheSameThresholdScale)
{
    Diagnosed g;
    DiagResult[0].Defect[10] = 101.9;  // ten times the threshold
    TShowDefsDlg dlg;
    TSbrReportDlg form(51);
    // Fills the labels without printing, so they can be read straight from the form.
    form.ReportNeedData();
    const struct {
        int radio, gauge;
        const char *label, *report, *gaugeText;
    } cases[] = {
        {0, 0, "QRLIPN", "0.40", "40 %"},
        {0, 2, "QRLRNK", "0.70", "70 %"},
        {1, 0, "QRLIPV", "10.19", "1019 %"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The display opens on the outer ring, so view 0 needs no click. The cases are ordered to
        // use that before moving to view 1.
        if (c.radio > 0)
            dlg.Radio(c.radio)->click();
        EXPECT_EQ(form.Text(c.label), c.report);
        EXPECT_EQ(dlg.DefectGauge(c.gauge)->Text(), c.gaugeText);
    }
    // The last case left the inner ring selected, so place 0 now shows code 10: 101.9 is 1019 per
    // cent, and the scale ends there too.
    EXPECT_EQ(dlg.DefectGauge(0)->Value().Max, 1019);  // a full bar
    EXPECT_TRUE(form.Text("QRLabel19").contains(QString::fromUtf8("1 - порог дефекта"))) << form.Text("QRLabel19").toStdString();
}

// 64 is the lowest state tried that reads as good, and 63 is already satisfactory; 39 reads as
// unsatisfactory. With both names set, the first line carries the station and the shop, which
// stays empty without them.
TEST(SbrReport, StateTextsAtTheirBounds)
{
    Diagnosed g;
    ParamRep->StanName = QStringLiteral("ТЭЦ-2");
    ParamRep->CehName = QStringLiteral("Котельный");
    for (auto [state, text] : {std::pair<int, const char *>{63, "удовлетворительное."}, {64, "хорошее."}, {39, "неудовлетворительное."}}) {
        DiagState = state;
        TSbrReportDlg form(state);
        form.ReportNeedData();
        EXPECT_EQ(form.Text("QRLabel22"), QStringLiteral("Общее состояние подшипника ") + QString::fromUtf8(text));
        EXPECT_EQ(form.Text("QRLStanCeh"), "Станция: ТЭЦ-2 Цех: Котельный");
    }
}

TEST(ShowDefsDlg, HelpButtonWithoutDocumentReportOpensThePrintPreview)
{
    Diagnosed g;
    QTemporaryDir ini;
    OpenMainIni(ini.path() + u'/');  // no MAIN.INI there: ReportInWord counts as 0
    TShowDefsDlg dlg;
    bool previewed = false;
    // Runs in place of the modal loop, the moment at which the preview and the report form both
    // exist. Returning 0 closes the dialog at once.
    SetExecModalHook([&](QDialog &d) {
        previewed = qobject_cast<QPrintPreviewDialog *>(&d) != nullptr && SbrReportDlg != nullptr;
        if (SbrReportDlg)
            EXPECT_EQ(SbrReportDlg->Caption(), "Отчет по Sabrel");
        return 0;
    });
    dlg.SpravBtnClick();
    EXPECT_TRUE(previewed);
    // The report form lives only as long as the preview and its global pointer is cleared
    // afterwards.
    EXPECT_EQ(SbrReportDlg, nullptr);
    CloseMainIni();
}

// Gives the plain text of a .docx or .odt file, one line per paragraph. A file that cannot be
// loaded gives an empty string, so the caller's searches then fail.
QString DocumentText(const QString &file)
{
    TDocPackage pkg;
    if (!pkg.Load(file))
        return QString();
    const bool odf = file.endsWith(QLatin1String(".odt"));
    QString xml = QString::fromUtf8(pkg.Part(odf ? QStringLiteral("content.xml") : QStringLiteral("word/document.xml")));
    // Has to come before the tags are removed, since the closing paragraph tags are the only trace
    // of where a line ends.
    xml.replace(QRegularExpression(odf ? QStringLiteral("</text:p>") : QStringLiteral("</w:p>")), QStringLiteral("\n"));
    // ODF writes runs of blanks as <text:s text:c="n"/>.
    static const QRegularExpression blanks(QStringLiteral("<text:s(?: text:c=\"(\\d+)\")?/>"));
    // Searches from the start again after each replacement, because the change in length makes
    // later positions wrong. A tag without a count stands for one blank. The inserted blanks
    // cannot match, so the loop ends.
    for (QRegularExpressionMatch m = blanks.match(xml); m.hasMatch(); m = blanks.match(xml))
        xml.replace(m.capturedStart(), m.capturedLength(), QString(m.captured(1).isEmpty() ? 1 : m.captured(1).toInt(), u' '));
    return xml.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

TEST(ShowDefsDlg, HelpButtonFillsTheDocumentTemplate)
{
    // The same display and the same template setting for both kinds; ReportInWord alone decides
    // whether a .docx or an .odt is written.
    for (int kind : {rkWord, rkWriter}) {
        SCOPED_TRACE(kind);
        Diagnosed g;
        QTemporaryDir ini, docs;
        {
            QFile f(ini.filePath("MAIN.INI"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("[View]\r\nReportInWord=%1\r\nSabrelTemplate=%2sabrel.dot\r\n").arg(kind).arg(reporttest::ShippedIniDir()).toUtf8());
        }
        OpenMainIni(ini.path() + u'/');
        ReportDocumentDir = docs.path();
        QString written;
        // Takes the place of starting an application: it keeps the file name and reports success.
        OpenReportDocument = [&](const QString &f) {
            written = f;
            return true;
        };
        // With a document kind set, the click must not fall back to the print preview.
        SetExecModalHook([](QDialog &) {
            ADD_FAILURE() << "no preview expected";
            return 0;
        });
        {
            TShowDefsDlg dlg;
            // Changed after the display has done its calculation, so the 1.05 expected below shows
            // that the limit is read at the click.
            DiagVars->DiagSettings.RedExcess = 105;
            dlg.SpravBtnClick();
        }
        ASSERT_FALSE(written.isEmpty());
        EXPECT_TRUE(written.endsWith(kind == rkWord ? ".docx" : ".odt")) << written.toStdString();
        // The template's own double blank before "(" is one blank in the Writer template; what the
        // bookmarks bring keeps every blank.
        const QString text = DocumentText(written).replace(QStringLiteral("  ("), QStringLiteral(" ("));
        // The paragraph end after the enterprise name proves that the field is empty. The last
        // line comes from the state of 4 that the display worked out.
        for (const char *expected : {"Предприятие: \n", "Агрегат: Насос 3", " Точка:  3", "Подшипник: 6217", "Замер: 03.12.26  14:05:09",
                                     "Примечание: после ремонта", "Общий уровень: нет данных (104 / 108)", "Полоса 1:    88 (86 / 90)",
                                     "Эксцесс:  1.50 (0.80 / 1.05)", "Износ поверхности внешней обоймы: 0.40", "Износ поверхности внутренней обоймы: 1.20", "Раковины (трещины) на внешней обойме: 0.70",
                                     "Состояние подшипника: неудовлетворительное."})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n in: " << text.toStdString();
        // The report object outlives the click; it is deleted and its pointer cleared so that the
        // second kind starts without it.
        delete CurReport;
        CurReport = nullptr;
        // The function refers to written, which ends with this pass of the loop.
        OpenReportDocument = {};
        ReportDocumentDir.clear();
        CloseMainIni();
    }
}

}  // namespace
