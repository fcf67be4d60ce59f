// The rule window and its auxiliary windows on the offscreen platform: the debugger's pauses
// driven through the window's buttons, saving with backups, printing, the watch and stack windows.
#include "../rules/RuleFixture.h"
#include "fixtures/FailedWrites.h"
#include "core/ShortNumbers.h"
#include "rules/GarmInputDlg.h"
#include "rules/RuleHelp.h"
#include "rules/RuleWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStringEncoder>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using rulefixture::TRuleRun;
using rulefixture::WriteRule;

// A rule context with its window; every pause of the debugger is recorded and answered by the
// next scripted action (which clicks a button or closes the window).
struct TWindowRun : TRuleRun {
    std::unique_ptr<TRuleWindow> window;
    std::vector<int> pausedAt;
    std::vector<std::function<void(TRuleWindow &)>> script;
    std::vector<QString> questions;
    int answer = QMessageBox::Yes;

    explicit TWindowRun(const QString &text)
    {
        WriteRule(ruleFile, text);
        interpreter = std::make_unique<TInterpreter>(nullptr, signalManager.get(), ruleFile, outFile);
        window = std::make_unique<TRuleWindow>(*interpreter);
        auto pause = interpreter->Debugger;
        interpreter->Debugger = [this, pause](TInterpreter &in) {
            pausedAt.push_back(in.LexemeLine);
            const size_t n = pausedAt.size() - 1;
            QTimer::singleShot(0, window.get(), [this, n] {
                if (n < script.size())
                    script[n](*window);
                else
                    window->close();
            });
            pause(in);
        };
        SetRuleQuestionHook([this](const QString &text, int) {
            questions.push_back(text);
            return answer;
        });
    }
    ~TWindowRun() { SetRuleQuestionHook(nullptr); }

    static std::function<void(TRuleWindow &)> Click(const char *button)
    {
        return [button](TRuleWindow &w) { w.Button(button)->click(); };
    }
};

TEST(RuleWindow, LineStepsPauseAtEachLineAndResume)
{
    TWindowRun run(QStringLiteral("Икс := 1\nИкс := Икс + 1\nПИШИ Икс\n"));
    run.script = {TWindowRun::Click("StepSpeedButton"), TWindowRun::Click("StepSpeedButton"),
                  TWindowRun::Click("StepSpeedButton")};
    EXPECT_EQ(run.window->Run(rmEditor), mrClosed);
    // the start, each following line, then the step past the last line ends the run, and the
    // fresh start waits at the top
    EXPECT_EQ(run.pausedAt, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(run.Output().trimmed(), QStringLiteral("2"));
    EXPECT_FALSE(run.window->isVisible());
}

TEST(RuleWindow, LexemeStepsAndStartWhileRunningDoesNothing)
{
    TWindowRun run(QStringLiteral("Икс := 1"));
    bool startWhileRunning = true;
    run.script = {TWindowRun::Click("StepIntoSpeedButton"),
                  [&](TRuleWindow &w) {
                      // not paused while the run goes on: Старт is refused
                      w.Interpreter().Paused = false;
                      startWhileRunning = w.ConfirmResume();
                      w.Interpreter().Paused = true;
                      w.Button("StepIntoSpeedButton")->click();
                  }};
    run.window->Run(rmEditor);
    EXPECT_FALSE(startWhileRunning);
    ASSERT_GE(run.pausedAt.size(), 3u);
    EXPECT_EQ(run.pausedAt[0], 0);
    EXPECT_EQ(run.pausedAt[1], 0);  // the next lexeme of the same line
}

TEST(RuleWindow, EditedTextIsSavedWithABackupBeforeItRunsAgain)
{
    TWindowRun run(QStringLiteral(";первое\nПИШИ 1\n"));
    run.script = {[](TRuleWindow &w) {
                      w.TextMemo->selectAll();
                      w.TextMemo->insertPlainText(QStringLiteral(";второе\nПИШИ 2"));
                      w.Button("StepSpeedButton")->click();  // asks to save; Yes restarts
                  },
                  [](TRuleWindow &w) {
                      w.TextMemo->selectAll();
                      w.TextMemo->insertPlainText(QStringLiteral(";третье\nПИШИ 3"));
                      EXPECT_TRUE(w.Save());
                      w.Button("RunSpeedButton")->click();  // saved text: starts again, unasked
                  },
                  TWindowRun::Click("RunSpeedButton")};
    run.window->Run(rmEditor);
    ASSERT_EQ(run.questions.size(), 1u);
    EXPECT_EQ(run.questions[0], QStringLiteral("Сохранить изменения в '%1' ?").arg(run.ruleFile));
    // each restart began at the top (the first line is a comment)
    EXPECT_EQ(run.pausedAt, (std::vector<int>{1, 1, 1, 1}));
    // only the latest previous version stays in the backup
    EXPECT_TRUE(rulefixture::ReadAll(run.Path(QStringLiteral("main.BAK"))).startsWith(QByteArray(QStringEncoder("windows-1251").encode(QStringLiteral(";второе")))));
    EXPECT_TRUE(rulefixture::ReadAll(run.ruleFile).startsWith(QByteArray(QStringEncoder("windows-1251").encode(QStringLiteral(";третье")))));
    EXPECT_EQ(run.window->windowTitle(), QStringLiteral("Правило : третье"));
    // Старт after saving ran the rule, and so did the last Старт: each run on its own line
    EXPECT_EQ(run.Output().split(QStringLiteral("\r\n")).size(), 2) << run.Output().toStdString();
    EXPECT_EQ(run.Output().simplified(), QStringLiteral("3 3"));
}

// Старт on an edited rule asks to save and then runs it to the end; the run's output comes up in
// the output window and the message line says where it went; the next run starts a new line.
TEST(RuleWindow, StartAfterAnEditSavesRunsAndShowsTheOutput)
{
    TWindowRun run(QStringLiteral("ПИШИ 1\n"));
    bool outputShown = false;
    QString message;
    QStringList rows;
    run.script = {[](TRuleWindow &w) {
                      w.TextMemo->selectAll();
                      w.TextMemo->insertPlainText(QStringLiteral("ПИШИ 2"));
                      w.Button("RunSpeedButton")->click();
                  },
                  [&](TRuleWindow &w) {
                      outputShown = w.OutForm && w.OutForm->isVisible();
                      message = w.MessagePanel->text();
                      w.Button("RunSpeedButton")->click();
                  },
                  [&](TRuleWindow &w) {
                      if (TOutManager *out = w.Interpreter().GetOutManager())
                          rows = out->Rows();
                      w.close();
                  }};
    run.window->Run(rmEditor);
    EXPECT_EQ(run.questions.size(), 1u);
    // paused at the start, then at the fresh start after each of the two complete runs
    EXPECT_EQ(run.pausedAt.size(), 3u);
    EXPECT_TRUE(outputShown);
    EXPECT_TRUE(message.contains(QStringLiteral("Правило выполнено"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QDir::toNativeSeparators(run.outFile))) << message.toStdString();
    // the rows of the two runs, and the fresh one the third start opened
    ASSERT_EQ(rows.size(), 3) << rows.join('|').toStdString();
    EXPECT_EQ(rows[0].trimmed(), QStringLiteral("2"));
    EXPECT_EQ(rows[1].trimmed(), QStringLiteral("2"));
    EXPECT_EQ(rows[2], QString());
    EXPECT_EQ(run.Output().split(QStringLiteral("\r\n")).size(), 2) << run.Output().toStdString();
}

TEST(RuleWindow, CancelOnClosingAModifiedTextKeepsTheWindowAndTheRun)
{
    TWindowRun run(QStringLiteral("ПИШИ 1"));
    run.answer = QMessageBox::Cancel;
    bool keptOpen = false;
    run.script = {[&](TRuleWindow &w) {
        w.TextMemo->appendPlainText(QStringLiteral("ПИШИ 2"));
        w.close();
        keptOpen = w.isVisible() && w.Interpreter().ModalResult == mrNone && w.Interpreter().Paused;
        run.answer = QMessageBox::No;  // now close without saving
        w.close();
    }};
    EXPECT_EQ(run.window->Run(rmEditor), mrClosed);
    EXPECT_TRUE(keptOpen);
    EXPECT_EQ(run.questions.size(), 2u);
    EXPECT_FALSE(QFile::exists(run.Path(QStringLiteral("main.BAK"))));  // nothing saved
}

QByteArray Ansi(const char *text) { return QStringEncoder("windows-1251").encode(QString::fromUtf8(text)); }

// A save that cannot be done (the disk full at the backup or at the rule, a write stopped before
// its rename, a folder that cannot be written) leaves the rule byte for byte, the backup whole,
// no work file, says why on the message line, and keeps the text marked as changed.
TEST(RuleWindow, AFailedSaveKeepsTheRuleAndSaysWhy)
{
    const char *older = ";прежнее\r\nПИШИ 0\r\n";
    const char *old = ";старое\r\nПИШИ 1\r\n";
    struct TCase {
        const char *name;
        rlim_t limit;          // bytes a file may hold in the child
        const char *stopFile;  // the file whose write the hook stops before its rename, or none
        bool readOnly;
        const char *backup;    // what main.BAK holds after it
        QString reason;
    } cases[] = {
        {"disk full at the backup", 0, nullptr, false, older, FileErrorReason(EFBIG)},
        {"disk full in the rule", 100, nullptr, false, old, FileErrorReason(EFBIG)},
        {"backup stopped", RLIM_INFINITY, "main.BAK", false, older, QStringLiteral("запись прервана")},
        {"rule stopped", RLIM_INFINITY, "main.rul", false, old, QStringLiteral("запись прервана")},
        {"read-only folder", RLIM_INFINITY, nullptr, true, older, QStringLiteral("нет прав на запись в папку")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnly && ::geteuid() == 0)
            continue;
        TWindowRun run(QString::fromUtf8(old));
        rulefixture::WriteRule(run.Path("main.BAK"), QString::fromUtf8(older));
        run.window->TextMemo->selectAll();
        run.window->TextMemo->insertPlainText(QStringLiteral(";новое\n") + QStringLiteral("ПИШИ 2\n").repeated(20));
        const int rc = failed_writes::InChild(c.limit, [&] {
            if (c.stopFile) {
                const QString stop = QString::fromUtf8(c.stopFile);
                SetRuleFileWriteHook([stop](TWriteStep s, const QString &path) { return s != TWriteStep::Synced || !path.endsWith(stop); });
            }
            if (c.readOnly)
                ::chmod(QFile::encodeName(run.dir.path()).constData(), 0555);
            const bool saved = run.window->Save();
            const QString message = run.window->MessagePanel->text();
            return !saved && message.startsWith(QStringLiteral("Файл %1 не записан").arg(run.ruleFile)) &&
                   message.contains(c.reason) && run.window->TextMemo->document()->isModified();
        });
        ::chmod(QFile::encodeName(run.dir.path()).constData(), 0755);
        EXPECT_EQ(rc, 0) << "the save did not fail with its reason";
        EXPECT_EQ(rulefixture::ReadAll(run.ruleFile), Ansi(old));
        EXPECT_EQ(rulefixture::ReadAll(run.Path("main.BAK")), Ansi(c.backup));
        EXPECT_EQ(failed_writes::Entries(run.dir.path()).filter("main"), (QStringList{"main.BAK", "main.rul"}));
    }
}

// A program killed at any step of either write of a save (the backup, then the rule) leaves the
// rule whole, old or new, and the backup whole; the rule opens again with one of the two texts.
TEST(RuleWindow, ACrashAtAnyStepOfASaveLeavesTheRuleWhole)
{
    const QByteArray older = Ansi(";прежнее\r\nПИШИ 0\r\n"), old = Ansi(";старое\r\nПИШИ 1\r\n"), fresh = Ansi(";новое\r\nПИШИ 2\r\n");
    for (int write = 0; write < 2; ++write)
        for (const TWriteStep step : failed_writes::kSteps) {
            SCOPED_TRACE(std::to_string(write) + ", step " + std::to_string(int(step)));
            TWindowRun run(QStringLiteral(";старое\r\nПИШИ 1\r\n"));
            rulefixture::WriteRule(run.Path("main.BAK"), QStringLiteral(";прежнее\r\nПИШИ 0\r\n"));
            run.window->TextMemo->setPlainText(QStringLiteral(";новое\nПИШИ 2"));
            ASSERT_TRUE(failed_writes::CrashedAtStep(step, write, [&] { run.window->Save(); }, SetRuleFileWriteHook));
            const QByteArray rule = rulefixture::ReadAll(run.ruleFile), backup = rulefixture::ReadAll(run.Path("main.BAK"));
            EXPECT_TRUE(rule == old || rule == fresh) << rule.toStdString();
            EXPECT_TRUE(backup == older || backup == old) << backup.toStdString();
            if (rule == fresh)
                EXPECT_EQ(backup, old);
            EXPECT_EQ(QDir(run.dir.path()).entryList({"main*"}, QDir::Files), (QStringList{"main.BAK", "main.rul"}));
            TInterpreter again(nullptr, run.signalManager.get(), run.ruleFile, run.outFile);
            TRuleWindow reopened(again);
            EXPECT_EQ(reopened.TextMemo->toPlainText(), rule == fresh ? QStringLiteral(";новое\nПИШИ 2") : QStringLiteral(";старое\nПИШИ 1"));
        }
}

// Centred over a window low on the screen, the rule window with its frame stays inside the
// screen's available area, made smaller when the area is smaller than the window.
TEST(RuleWindow, PlacedOverAnotherWindowItStaysOnTheScreen)
{
    TWindowRun run(QStringLiteral("ПИШИ 1"));
    const QRect avail = run.window->screen()->availableGeometry();
    QWidget owner;
    struct TCase {
        const char *name;
        QRect owner;
        QSize window;
    } cases[] = {
        {"owner at the bottom", QRect(avail.left() + 10, avail.bottom() - 100, 300, 100), QSize(760, 520)},
        {"owner at the top left", QRect(avail.left(), avail.top(), 100, 100), QSize(760, 520)},
        {"owner at the right", QRect(avail.right() - 50, avail.center().y(), 50, 50), QSize(760, 520)},
        {"window taller than the screen", avail.adjusted(100, 100, -100, -100), QSize(400, avail.height() + 50)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        owner.setGeometry(c.owner);
        run.window->resize(c.window);
        run.window->PlaceOver(&owner);
        const QRect g = run.window->geometry();
        // with room for a title bar (not shown yet, the window has no frame of its own)
        EXPECT_TRUE(avail.contains(QRect(g.topLeft(), g.size() + QSize(0, run.window->style()->pixelMetric(QStyle::PM_TitleBarHeight)))))
            << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        if (c.window.height() + 60 < avail.height() && c.window.width() + 20 < avail.width())
            EXPECT_EQ(g.size(), c.window);
    }
}

TEST(RuleWindow, AnErrorInARunStopsInTheWindowWithTheMessage)
{
    TWindowRun run(QStringLiteral("Икс := 1\nИкс := (2"));
    QString message;
    run.script = {[&](TRuleWindow &w) {
        message = w.MessagePanel->text();
        w.close();
    }};
    EXPECT_EQ(run.window->Run(rmRun), mrClosed);
    EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка выполнения правила main.rul!"))) << message.toStdString();
    EXPECT_EQ(run.window->TextMemo->textCursor().blockNumber(), 1);  // the mark stays on the error's line
    // the cursor at the lexeme where the error was found, not at the line's start
    EXPECT_GT(run.window->TextMemo->textCursor().positionInBlock(), 0);
}

TEST(RuleWindow, StackWindowListsTheTopFirst)
{
    TRuleRun files;
    WriteRule(files.ruleFile, QString());
    TInterpreter in(nullptr, files.signalManager.get(), files.ruleFile, files.outFile);
    TStackForm form;
    in.Stack.PushNum(1);
    in.Stack.PushGarm(TGarmRef{});
    in.Stack.PushNum(3);
    form.Refresh(in.Stack);
    ASSERT_EQ(form.StackTextListBox->count(), 3);
    EXPECT_EQ(form.StackTextListBox->item(0)->text().trimmed(), QStringLiteral("3"));
    EXPECT_EQ(form.StackTextListBox->item(1)->text(), QStringLiteral("?"));
    EXPECT_EQ(form.StackTextListBox->item(2)->text().trimmed(), QStringLiteral("1"));
}

TEST(RuleWindow, OutputWindowDeleteKeepsASelection)
{
    TOutTextForm form;
    form.SetRows({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    struct TCase {
        int selected, expectSelected;
        QStringList left;
    } cases[] = {{1, 1, {QStringLiteral("a"), QStringLiteral("c")}}, {1, 0, {QStringLiteral("a")}}, {0, -1, {}}};
    for (const TCase &c : cases) {
        form.OutTextListBox->setCurrentRow(c.selected);
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(&form, &del);
        QStringList left;
        for (int i = 0; i < form.OutTextListBox->count(); ++i)
            left << form.OutTextListBox->item(i)->text();
        EXPECT_EQ(left, c.left);
        if (c.expectSelected >= 0)
            EXPECT_EQ(form.OutTextListBox->currentRow(), c.expectSelected);
    }
}

TEST(RuleWindow, WatchWindowHoldsAHundredRequestsAndCutsLongTexts)
{
    TWindowRun run(QStringLiteral("ПИШИ 1"));
    TVarListForm &watch = *run.window->VarListForm;
    TGarmRequest r;
    r.Text = QStringLiteral("БГ(12.00ПК3,10.00ПН2):СОУ(4П)");
    for (int i = 0; i < TVarListForm::SlotCount; ++i)
        ASSERT_TRUE(watch.AddRequest(r));
    EXPECT_FALSE(watch.AddRequest(r));
    EXPECT_EQ(run.questions, (std::vector<QString>{QStringLiteral("Слишком много переменных")}));
    const QString row = watch.List->item(0)->text();
    EXPECT_EQ(row, (r.Text + QStringLiteral(" ..... ")).left(37) + FloatToShortText(10, 0));
    watch.List->setCurrentRow(5);
    watch.RemoveSelected();
    EXPECT_TRUE(watch.AddRequest(r));  // the freed slot is taken again
    EXPECT_EQ(watch.List->count(), TVarListForm::SlotCount);
}

TEST(RuleWindow, VariableChangeDialogSetsANumberAndRefusesNoNumber)
{
    TWindowRun run(QStringLiteral("Икс := 5"));
    run.interpreter->SetNumVar(QStringLiteral("Икс"), 5);
    TOutModifyDlg dlg(*run.interpreter);
    ASSERT_GE(dlg.NameComboBox->findText(QStringLiteral("Икс")), 0);
    dlg.NameComboBox->setCurrentIndex(dlg.NameComboBox->findText(QStringLiteral("Икс")));
    EXPECT_EQ(dlg.ValEdit->text().trimmed(), QStringLiteral("5"));
    dlg.NewValEdit->setText(QStringLiteral(" 2,5 "));
    EXPECT_TRUE(dlg.Modify());
    EXPECT_EQ(run.interpreter->GetNumVar(QStringLiteral("Икс")), 2.5);
    dlg.NewValEdit->setText(QStringLiteral("два"));
    EXPECT_FALSE(dlg.Modify());
    EXPECT_EQ(run.questions.back(), QStringLiteral("Ошибка при вводе значения"));
    EXPECT_EQ(run.interpreter->GetNumVar(QStringLiteral("Икс")), 2.5);
}

TEST(RuleWindow, PrintingALongRuleToPdfPaginates)
{
    QStringList lines;
    for (int i = 1; i <= 250; ++i)
        lines << QStringLiteral("ПИШИТЕКСТ 'строка %1'").arg(i);
    TWindowRun run(lines.join(QLatin1Char('\n')));
    const QString pdf = run.Path(QStringLiteral("rule.pdf"));
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    const int pages = run.window->PrintOn(printer);
    EXPECT_GE(pages, 3);  // about 79 lines fit a page

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(pages)))) << infoText.toStdString();
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("строка 1'")));
    EXPECT_TRUE(printed.contains(QStringLiteral("строка 250'")));
    // the page break falls between lines: each page begins with a whole line
    EXPECT_EQ(printed.count(QStringLiteral("ПИШИТЕКСТ")), 250);

    // the button prints to a PDF file beside the rule when the program gave no printer
    run.window->Button("PrintSpeedButton")->click();
    EXPECT_TRUE(QFile::exists(run.Path(QStringLiteral("main.pdf"))));
}

TEST(HarmonicBuilder, ComposesTheCallFromTheLists)
{
    struct TCase {
        const char *what;
        int func;
        double garm1;
        int kind1, shaft1;
        double garm2;
        int sig, units, point, napr;
        QString text;
    } cases[] = {
        {"amplitude of a shaft harmonic", 0, 2, 1, 1, 0, 2, 2, 0, 1, QStringLiteral("А(2.00Г1):СПС(1В)")},
        {"RMS holds no harmonic", 5, 3, 1, 1, 0, 1, 1, 1, 3, QStringLiteral("СКЗ:ВСУ(2О)")},
        {"harmonic 0 is a constant 0 Hz", 0, 0, 1, 2, 0, 0, 0, 0, 0, QStringLiteral("А(0.00):1")},
        {"band power takes two harmonics", 4, 1, 1, 0, 3, 3, 3, 3, 2, QStringLiteral("МП(1.00Г,3.00):СФП(4П)")},
        {"power reads as the kind М", 3, 1, 4, 0, 0, 0, 1, 0, 0, QStringLiteral("М(1.00Л):1")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TGarmInputDlg dlg;
        dlg.ListBoxFunc->setCurrentRow(c.func);
        dlg.GarmNomEdit1->setValue(c.garm1);
        dlg.ListBox1Name->setCurrentRow(c.kind1);
        dlg.ListBox1Val->setCurrentRow(c.shaft1);
        dlg.GarmNomEdit2->setValue(c.garm2);
        dlg.ListBoxSig->setCurrentRow(c.sig);
        dlg.ListBoxEdIzm->setCurrentRow(c.units);
        dlg.ListBoxPoint->setCurrentRow(c.point);
        dlg.NaprListBox->setCurrentRow(c.napr);
        EXPECT_EQ(dlg.EditResult->text(), c.text);
        TGarmRequest r;
        dlg.GetRequest(r);
        EXPECT_EQ(r.Text, c.text);
        EXPECT_EQ(r.Func, c.func);
        EXPECT_EQ(r.Point, c.point + 1);
    }
}

TEST(HarmonicBuilder, PopupItemsSelectByTagAndTheRequestCarriesTheCodes)
{
    TGarmInputDlg dlg;
    EXPECT_EQ(dlg.EditResult->text(), QStringLiteral("А(0.00):1"));  // as created
    for (int tag : {2002, 3008, 4003, 8002, 9002, 10000, 11000, 1234, 3010})
        dlg.SelectByTag(tag);
    EXPECT_EQ(dlg.ListBox1Name->currentItem()->text(), QStringLiteral("ПН"));
    EXPECT_EQ(dlg.EditResult->text(), QStringLiteral("А(2.00ПН3):СПС(1В)"));
    EXPECT_EQ(dlg.LabelName1->text(), QStringLiteral("от наружной обоймы ПК"));
    EXPECT_EQ(dlg.LabelVal1->text(), QStringLiteral("3-го вала"));
    EXPECT_TRUE(dlg.LabelGarm2->text().isEmpty());  // harmonic 2 is disabled for А
    TGarmRequest r;
    dlg.GetRequest(r);
    EXPECT_EQ(r.Kind1, gkBearingOuter);
    EXPECT_EQ(r.Shaft1, 3);
    EXPECT_EQ(r.Tip, 4);
    EXPECT_EQ(r.EdIzm, 2);
    EXPECT_EQ(r.Napr, 1);
    dlg.SelectByTag(6008);
    dlg.SelectByTag(1006);
    dlg.SelectByTag(5001);
    EXPECT_EQ(dlg.LabelName2->text(), QStringLiteral("от наружной обоймы"));
}

}  // namespace
