/*
 * Checks message boxes, printer selection and modal execution without a person at the screen.
 * Seams stand in for the user: a hook set with SetExecModalHook receives the dialog that
 * ShowMsgDlg built, inspects it and clicks a button, and the test compares the value ShowMsgDlg
 * then returns. The printer test replaces the dialog script, the printer source and the file asker
 * instead. These seams are global state, so whatever a test installs has to be cleared before its
 * captured locals go out of scope or the next test starts.
 */
#include "widgets/MsgDlg.h"

#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"
#include "core/Helpers.h"
#include "core/ResText.h"

#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

QStringList ButtonTexts(const QMessageBox &box)
{
    QStringList texts;
    for (QAbstractButton *b : box.buttons())
        texts << b->text();
    return texts;
}

// The text must match exactly and the first match wins. Null means that no button has this
// caption.
QAbstractButton *ButtonByText(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *b : box.buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The message dialog is registered before each test. The hook is dropped afterwards because
// several tests install lambdas that capture their locals by reference.
class MsgDlgTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterShellMsgDlg(); }
    void TearDown() override { SetExecModalHook({}); }
};

TEST_F(MsgDlgTest, EachButtonAnswersItsModalResult)
{
    struct Case {
        int bit;
        const char *text;
        int result;
    } cases[] = {
        {mbYes, "Да", mrYes}, {mbNo, "Нет", mrNo}, {mbOK, "OK", mrOk}, {mbCancel, "Отмена", mrCancel},
        {mbAbort, "Прервать", mrAbort}, {mbRetry, "Повторить", mrRetry}, {mbIgnore, "Пропустить", mrIgnore},
        {mbAll, "Все", mrAll}, {mbNoToAll, "Нет для всех", mrNoToAll}, {mbYesToAll, "Да для всех", mrYesToAll},
    };
    // 2047 is 2^11 - 1, so the eleven lowest bits are set and eleven buttons are expected below.
    // The table lists the ten that answer; the help button has its own test.
    const int all = 2047;
    for (const Case &c : cases) {
        SetExecModalHook([&](QDialog &d) {
            auto &box = dynamic_cast<QMessageBox &>(d);
            EXPECT_EQ(box.buttons().size(), 11);
            QAbstractButton *b = ButtonByText(box, U(c.text));
            // An ASSERT macro returns void and cannot be used in a lambda that returns int, hence
            // EXPECT followed by a null check.
            EXPECT_NE(b, nullptr) << c.text;
            if (b)
                b->click();
            // The hook returns 0 in all ten cases while the expected results differ, so the answer
            // has to come from the clicked button and not from this value.
            return 0;
        });
        EXPECT_EQ(ShowMsgDlg(U("?"), mtConfirmation, all, 0), c.result) << c.text;
    }
}

TEST_F(MsgDlgTest, KindsAndButtonSetsShapeTheBox)
{
    struct Case {
        TMsgDlgType kind;
        int buttons;
        QMessageBox::Icon icon;
        const char *title;
        QStringList texts;
    } cases[] = {
        {mtWarning, mbOK, QMessageBox::Warning, "Предупреждение", {"OK"}},
        {mtError, mbOK | mbCancel, QMessageBox::Critical, "Ошибка", {"OK", "Отмена"}},
        {mtInformation, mbOK, QMessageBox::Information, "Информация", {"OK"}},
        {mtConfirmation, mbYes | mbNo, QMessageBox::Question, "Подтверждение", {"Да", "Нет"}},
        {mtConfirmation, 0, QMessageBox::Question, "Подтверждение", {"OK"}},  // never a box without a way out
    };
    for (const Case &c : cases) {
        // A ShowMsgDlg that returned mrCancel without showing anything would pass the comparison
        // of results; this flag catches that.
        bool seen = false;
        SetExecModalHook([&](QDialog &d) {
            auto &box = dynamic_cast<QMessageBox &>(d);
            seen = true;
            EXPECT_EQ(box.icon(), c.icon);
            EXPECT_EQ(box.windowTitle(), U(c.title));
            EXPECT_EQ(box.text(), U("Текст сообщения"));
            QStringList texts = ButtonTexts(box), expected = c.texts;
            // Both lists are sorted because the test is about which buttons exist, not about their
            // order in the box.
            texts.sort();
            expected.sort();
            EXPECT_EQ(texts, expected) << c.title;
            return 0;  // closed without a button
        });
        // No button was clicked, so the answer is mrCancel even for the boxes that have no cancel
        // button.
        EXPECT_EQ(ShowMsgDlg(U("Текст сообщения"), c.kind, c.buttons, 5), mrCancel);
        EXPECT_TRUE(seen);
    }
}

TEST_F(MsgDlgTest, EnterAndEscapeButtons)
{
    SetExecModalHook([](QDialog &d) {
        auto &box = dynamic_cast<QMessageBox &>(d);
        // Without a cancel button, Escape falls to the No button.
        EXPECT_EQ(box.defaultButton()->text(), U("Да"));
        EXPECT_EQ(box.escapeButton()->text(), U("Нет"));
        box.escapeButton()->click();
        return 0;
    });
    EXPECT_EQ(ShowMsgDlg(U("?"), mtConfirmation, mbYes | mbNo, 0), mrNo);
    SetExecModalHook([](QDialog &d) {
        auto &box = dynamic_cast<QMessageBox &>(d);
        // OK takes Enter although Yes is present too, and Cancel takes Escape.
        EXPECT_EQ(box.defaultButton()->text(), U("OK"));
        EXPECT_EQ(box.escapeButton()->text(), U("Отмена"));
        box.defaultButton()->click();
        return 0;
    });
    EXPECT_EQ(ShowMsgDlg(U("?"), mtWarning, mbOK | mbCancel | mbYes, 0), mrOk);
}

TEST_F(MsgDlgTest, HelpButtonKeepsTheQuestionOpen)
{
    // Counts how often the box is run. The first run clicks help and the second clicks cancel, so
    // a single ShowMsgDlg call must run the hook twice before it returns.
    int shown = 0;
    SetExecModalHook([&](QDialog &d) {
        auto &box = dynamic_cast<QMessageBox &>(d);
        ++shown;
        ButtonByText(box, shown == 1 ? U("Справка") : U("Отмена"))->click();
        return 0;
    });
    EXPECT_EQ(ShowMsgDlg(U("?"), mtWarning, mbOK | mbCancel | mbHelp, 12), mrCancel);
    EXPECT_EQ(shown, 2);
}

// The platform always has a printer: the system's default, else a PDF file the user picks.
// Only a printer source that has none makes PrinterAvailable tell the user.
TEST(Printer, PlatformPrinterIsTheSystemDefaultOrAPdfFileAndOnlyAMissingSourceTells)
{
    QStringList messages;
    // Takes the place of the message box: it checks the request, keeps its text and answers OK.
    SetDialogScript([&](TDialogRequest &r) {
        EXPECT_EQ(r.Name, U("MsgDlg"));
        EXPECT_EQ(r.Fields.value(U("Kind")).toInt(), int(mtError));
        EXPECT_EQ(r.Fields.value(U("Buttons")).toInt(), int(mbOK));
        messages << r.Fields.value(U("Message")).toString();
        return int(mrOk);
    });
    // The expected format of the first row depends on the machine that runs the test.
    const bool hasPrinter = !QPrinterInfo::defaultPrinter().isNull();
    struct Case {
        const char *what;
        TPrinterSource source;
        bool available, setUp;
        QPrinter::OutputFormat format;
        int messages;
    } cases[] = {
        {"the platform's", {}, true, true, hasPrinter ? QPrinter::NativeFormat : QPrinter::PdfFormat, 0},
        {"no system printer", [](QPrinter &p) { return PlatformPrinter(p, QString()); }, true, true, QPrinter::PdfFormat, 0},
        {"a source without one", [](QPrinter &) { return false; }, false, false, QPrinter::PdfFormat, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // An empty source, as in the first row, selects the platform's own.
        SetPrinterSource(c.source);
        EXPECT_EQ(PrinterAvailable(), c.available);
        QPrinter printer;
        EXPECT_EQ(SetupDefaultPrinter(printer), c.setUp);
        EXPECT_EQ(printer.outputFormat(), c.format);
        // One message in the last row, although both functions ran, means that only one of them
        // tells the user. ASSERT also protects the access to messages[0].
        ASSERT_EQ(messages.size(), c.messages);
        if (c.messages)
            EXPECT_EQ(messages[0], U("Не указан принтер по умолчанию или принтер не установлен !"));
    }
    // This test has no fixture to clean up after it, and the script refers to the local message
    // list.
    SetPrinterSource({});
    SetDialogScript({});

    // A PDF printer without its file asks for one before printing; declining prints nothing.
    QPrinter pdf;
    PlatformPrinter(pdf, QString());
    QString proposed;
    // An empty file name stands for a declined dialog. The third argument is the name proposed to
    // the user.
    SetSaveFileAsker([&](QWidget *, const QString &, const QString &p, const QString &) {
        proposed = p;
        return QString();
    });
    EXPECT_FALSE(ChoosePrintFile(pdf, nullptr));
    EXPECT_TRUE(proposed.endsWith(U(".pdf")));
    // The answer has no extension, so the .pdf expected below is added by ChoosePrintFile.
    SetSaveFileAsker([](QWidget *, const QString &, const QString &, const QString &) { return U("/tmp/keltor-print"); });
    EXPECT_TRUE(ChoosePrintFile(pdf, nullptr));
    EXPECT_EQ(pdf.outputFileName(), U("/tmp/keltor-print.pdf"));
    EXPECT_TRUE(ChoosePrintFile(pdf, nullptr));  // it has its file now
    SetSaveFileAsker({});
}

TEST(ExecModal, WithoutAHookRunsTheDialog)
{
    // A real modal loop, closed from inside by a timer.
    QDialog dlg;
    // The zero timer fires once the event loop runs, that is, inside ExecModal. 7 differs from
    // QDialog's own Accepted (1) and Rejected (0), so it can only come from done().
    QTimer::singleShot(0, &dlg, [&] { dlg.done(7); });
    EXPECT_EQ(ExecModal(dlg), 7);
}

}  // namespace
