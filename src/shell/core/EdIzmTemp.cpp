#include <QString>
#include <QChar>
// Temporary until the measurement file lands.
QString MakeZamerFileNameNow(const QString &dir, QChar prefix) { return dir + prefix; }
