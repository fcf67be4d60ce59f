#pragma once
// What the rule windows ask of the program: its help road (a help topic number) and the printer
// to print a rule on. Both are installed by the program; without them a help request leaves a
// trace in the log and printing goes to a PDF file beside the rule file.
#include "rules/VerdixExport.h"

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

// An empty function removes the road.
VERDIX_EXPORT void SetRuleHelp(std::function<void(int topic)> help);
VERDIX_EXPORT void ShowRuleHelp(int topic);

// Sets up the printer for a rule's printing; false when there is none (nothing is printed).
using TRulePrinterSource = std::function<bool(QPrinter &printer)>;
// An empty function restores the PDF file beside the rule file.
VERDIX_EXPORT void SetRulePrinter(TRulePrinterSource source);
// Through the installed source, else a PDF printer writing pdfFile.
VERDIX_EXPORT bool SetupRulePrinter(QPrinter &printer, const QString &pdfFile);

// The questions and error messages of the rule windows: the buttons are QMessageBox standard
// buttons, the answer the one pressed. A hook (tests) answers in place of the message box; an
// empty function removes it.
using TRuleQuestionHook = std::function<int(const QString &text, int buttons)>;
VERDIX_EXPORT void SetRuleQuestionHook(TRuleQuestionHook hook);
VERDIX_EXPORT int RuleQuestion(QWidget *parent, const QString &text, int buttons, bool error = false);
