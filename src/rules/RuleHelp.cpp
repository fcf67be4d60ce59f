/*
 * Keeps the help, printer and question callbacks installed by the program and falls back to a log
 * line, a PDF printer or a message box when one is empty.
 */
#include "rules/RuleHelp.h"

#include "rules/Pump.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPrinter>

namespace {
std::function<void(int)> &HelpRoad()
{
    static std::function<void(int)> road;
    return road;
}
TRulePrinterSource &PrinterSource()
{
    static TRulePrinterSource source;
    return source;
}
}  // namespace

void SetRuleHelp(std::function<void(int topic)> help) { HelpRoad() = std::move(help); }

void ShowRuleHelp(int topic)
{
    if (HelpRoad())
        HelpRoad()(topic);
    else
        RuleLog(QStringLiteral("Rule help topic %1 asked for, but the program gave no help road").arg(topic));
}

void SetRulePrinter(TRulePrinterSource source) { PrinterSource() = std::move(source); }

bool SetupRulePrinter(QPrinter &printer, const QString &pdfFile)
{
    // The source's answer is passed on as it is, and pdfFile goes unused; the caller must not
    // print after false.
    if (PrinterSource())
        return PrinterSource()(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFile);
    return true;
}

namespace {
TRuleQuestionHook &QuestionHook()
{
    static TRuleQuestionHook hook;
    return hook;
}
}  // namespace

void SetRuleQuestionHook(TRuleQuestionHook hook) { QuestionHook() = std::move(hook); }

int RuleQuestion(QWidget *parent, const QString &text, int buttons, bool error)
{
    // The hook answers before a box is built, so parent and error have no effect with it.
    if (QuestionHook())
        return QuestionHook()(text, buttons);
    QMessageBox box(error ? QMessageBox::Critical : QMessageBox::Question, QStringLiteral("Keltor"), text,
                    QMessageBox::StandardButtons(buttons), parent);
    const std::pair<QMessageBox::StandardButton, const char *> texts[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Cancel, "Отмена"},
        {QMessageBox::Ok, "OK"}, {QMessageBox::Help, "Помощь"}};
    // The table names more buttons than a question may ask for; box.button gives null for those
    // not in the mask, and they are skipped.
    for (const auto &[button, text] : texts)
        if (QAbstractButton *b = box.button(button))
            b->setText(QString::fromUtf8(text));
    return box.exec();
}
