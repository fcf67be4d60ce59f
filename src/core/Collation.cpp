#include "core/Collation.h"

#include <QCollator>

int CompareTextNoCase(const QString &a, const QString &b)
{
    static const QCollator collator = [] {
        // The root collation: Latin sorts before Cyrillic, the order archive names keep in the
        // Russian locale (the Russian tailoring of the collation library would put Cyrillic first).
        QCollator c{QLocale(QLocale::English, QLocale::UnitedStates)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setIgnorePunctuation(false);
        c.setNumericMode(false);
        return c;
    }();
    return collator.compare(a, b);
}
