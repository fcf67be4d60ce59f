#pragma once
// The errors of the rule language. Each class carries no message of its own: the text shown
// for it comes from one table, by the error's number.
#include "rules/VerdixExport.h"

#include <QByteArray>
#include <QString>
#include <exception>

enum TRuleErrorCode : int {
    reStackEmpty = 1, reNoMoreMarks, reBooleanExpected, reGarmonExpected, reElseExpected,
    reToExpected, reEndIfExpected, reUnknownIdintifier, reSetExpected, reKavichkaExpected,
    reZeroDivide, reLeftSkobkaExpected, reRightSkobkaExpected, reUnknownEnd, reZptExpected,
    rePointExpected, reStackOverflow
};
constexpr int RuleErrorCount = 17;

// The text shown for an error number; empty for a number outside 1..RuleErrorCount.
VERDIX_EXPORT QString RuleErrorText(int code);

class VERDIX_EXPORT ERuleError : public std::exception {
public:
    explicit ERuleError(TRuleErrorCode code) : code_(code) {}
    TRuleErrorCode Code() const { return code_; }
    QString Text() const { return RuleErrorText(code_); }
    const char *what() const noexcept override;

private:
    TRuleErrorCode code_;
};

#define VERDIX_RULE_ERROR(Name, CodeValue)                          \
    class VERDIX_EXPORT Name : public ERuleError {                  \
    public:                                                         \
        Name() : ERuleError(CodeValue) {}                           \
    }

VERDIX_RULE_ERROR(EStackEmpty, reStackEmpty);
VERDIX_RULE_ERROR(ENoMoreMarks, reNoMoreMarks);
VERDIX_RULE_ERROR(EBooleanExpected, reBooleanExpected);
VERDIX_RULE_ERROR(EGarmonExpected, reGarmonExpected);
VERDIX_RULE_ERROR(EElseExpected, reElseExpected);
VERDIX_RULE_ERROR(EToExpected, reToExpected);
VERDIX_RULE_ERROR(EEndIfExpected, reEndIfExpected);
VERDIX_RULE_ERROR(EUnknownIdintifier, reUnknownIdintifier);
VERDIX_RULE_ERROR(ESetExpected, reSetExpected);
VERDIX_RULE_ERROR(EKavichkaExpected, reKavichkaExpected);
VERDIX_RULE_ERROR(EZeroDivide, reZeroDivide);
VERDIX_RULE_ERROR(ELeftSkobkaExpected, reLeftSkobkaExpected);
VERDIX_RULE_ERROR(ERightSkobkaExpected, reRightSkobkaExpected);
VERDIX_RULE_ERROR(EUnknownEnd, reUnknownEnd);
VERDIX_RULE_ERROR(EZptExpected, reZptExpected);
VERDIX_RULE_ERROR(EPointExpected, rePointExpected);
VERDIX_RULE_ERROR(EStackOverflow, reStackOverflow);
#undef VERDIX_RULE_ERROR

// Stops a run without a report (the user closed the window or restarted the rule).
class VERDIX_EXPORT ERuleAbort : public std::exception {
public:
    const char *what() const noexcept override { return "rule run stopped"; }
};

// A failure with a message of its own (a floating-point fault of a built-in function, ...).
class VERDIX_EXPORT ERuleMessage : public std::exception {
public:
    explicit ERuleMessage(const QString &message) : message_(message), utf8_(message.toUtf8()) {}
    const QString &Message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// The text an error report shows for an exception: the table's text for the rule errors, the
// exception's own message for any other; empty for the silent stop.
VERDIX_EXPORT QString RuleErrorMessage(const std::exception &e);
