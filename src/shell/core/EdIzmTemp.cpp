#include <QString>
// Temporary until the units table lands.
QString GetEdIzmText(int units) { return QString::number(units); }
#include <QChar>
QString MakeZamerFileNameNow(const QString &dir, QChar prefix) { return dir + prefix; }
