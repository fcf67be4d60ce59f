/*
 * Turns error numbers and exceptions into the text shown to the user. The switch is the one source
 * of rule error texts: what() keeps UTF-8 copies of them, and RuleErrorMessage picks the text by
 * the exception's class.
 */
#include "rules/RuleErrors.h"

QString RuleErrorText(int code)
{
    switch (code) {
    case reStackEmpty: return QStringLiteral("Пустой Стек");
    case reNoMoreMarks: return QStringLiteral("Нет свободных пометок");
    case reBooleanExpected: return QStringLiteral("Ожидается логическое выражение");
    case reGarmonExpected: return QStringLiteral("Ожидается гармоника или частота");
    case reElseExpected: return QStringLiteral("Ожидается Иначе или КонецЕсли");
    case reToExpected: return QStringLiteral("Ожидается То или КонецЕсли");
    case reEndIfExpected: return QStringLiteral("Ожидается КонецЕсли");
    case reUnknownIdintifier: return QStringLiteral("Ошибка в операторе");
    case reSetExpected: return QStringLiteral("Ожидается :=");
    case reKavichkaExpected: return QStringLiteral("Ожидается кавычка");
    case reZeroDivide: return QStringLiteral("Деление на 0");
    case reLeftSkobkaExpected: return QStringLiteral("Ожидается (");
    case reRightSkobkaExpected: return QStringLiteral("Ожидается )");
    case reUnknownEnd: return QStringLiteral("Неожиданный конец файла");
    case reZptExpected: return QStringLiteral("Ожидается ,");
    case rePointExpected: return QStringLiteral("Ожидается точка/направление");
    case reStackOverflow: return QStringLiteral("Ops ! Переполнение стека транслятора");
    default: return {};
    }
}

const char *ERuleError::what() const noexcept
{
    // The texts are fixed: keep one UTF-8 copy of each.
    static thread_local QByteArray texts[RuleErrorCount + 1];
    // Slot 0 serves numbers outside the table, whose text is empty. The returned pointer leads
    // into this thread's array, so it outlives the exception but not the thread.
    QByteArray &t = texts[code_ >= 1 && code_ <= RuleErrorCount ? code_ : 0];
    if (t.isEmpty())
        t = RuleErrorText(code_).toUtf8();
    return t.constData();
}

QString RuleErrorMessage(const std::exception &e)
{
    if (const auto *r = dynamic_cast<const ERuleError *>(&e))
        return r->Text();
    // The silent stop must be caught before the general case below, which would otherwise report
    // its what() text, "rule run stopped".
    if (dynamic_cast<const ERuleAbort *>(&e))
        return {};
    if (const auto *m = dynamic_cast<const ERuleMessage *>(&e))
        return m->Message();
    return QString::fromUtf8(e.what());
}
