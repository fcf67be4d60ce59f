#include <QString>
// Temporary until the units table lands.
QString GetEdIzmText(int units) { return QString::number(units); }
