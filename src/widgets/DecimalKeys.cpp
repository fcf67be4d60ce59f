/*
 * An event filter on the application object sees key presses before their targets do, and swaps a
 * typed '.' or ',' for a press carrying the spin box's own separator.
 */
#include "widgets/DecimalKeys.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLocale>

namespace {

class TDecimalKeyFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text != u"." && text != u",")
            return false;
        // The key reaches the spin box and then its line edit: take the box either way.
        auto *box = qobject_cast<QDoubleSpinBox *>(target);
        if (!box && target->parent())
            box = qobject_cast<QDoubleSpinBox *>(target->parent());
        // Whole-number boxes are left alone, since a separator has no meaning there.
        if (!box || box->decimals() <= 0)
            return false;
        const QString separator = box->locale().decimalPoint();
        if (text == separator || separator.size() != 1)
            return false;
        QKeyEvent own(QEvent::KeyPress, separator == u"," ? Qt::Key_Comma : Qt::Key_Period, key->modifiers(), separator,
                      key->isAutoRepeat(), ushort(key->count()));
        // The new press passes through this same filter, but its text now equals the separator, so
        // it goes on to the target: in a ',' locale '.' is resent once as ','. Returning true then
        // drops the original press.
        QCoreApplication::sendEvent(target, &own);
        return true;
    }
};

}  // namespace

void InstallDecimalSeparatorKeys()
{
    static TDecimalKeyFilter *installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new TDecimalKeyFilter(qApp);
    qApp->installEventFilter(installed);
}
