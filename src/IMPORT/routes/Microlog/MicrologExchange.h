#pragma once
// The Microlog route exchanges without their windows: the upload of a route's machines and points,
// the list of the routes the device holds, and the reading of one device route into imported
// measurements. The window supplies the progress, the label and where the readings go.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/routes/Microlog/MicrologLink.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TRouteDBLevel;
class TAgregatDBLevel;

namespace microlog {

// One device route of the route list.
struct TDeviceRoute {
    QString Name;
    std::int32_t Id = 0;
};

// What an exchange asks of its window.
struct TExchangeView {
    // A route of the device's list, shown as the list is read.
    std::function<void(const TDeviceRoute &)> AddRoute;
    std::function<void(int)> SetProgress;
    std::function<int()> Progress;
    std::function<void(const QString &)> SetInfo;
    // Writes the readings of one machine unit into the archive (the layout import); false when
    // no measurement was written. It takes the records.
    std::function<bool(TAgregatDBLevel *unit, TImportZamerList &readings)> SaveReadings;
};

enum TUploadResult { urDone, urNothing, urNoPort, urNoGreeting, urRefused, urStopped, urLinkFailed };

// The whole upload over the port: greeting, font, base route, then every machine and point in
// route order. The user is told of every failure but a stop.
TUploadResult UploadRoute(TMicrologLink &link, int portNumber, TRouteDBLevel &route, bool microlog40, const TExchangeView &view);

// Walks the device directory for its route list, handing each route to the view as it comes;
// false when the exchange failed or was stopped.
bool ReadRouteList(TMicrologLink &link, bool microlog40, std::vector<TDeviceRoute> &routes, const TExchangeView *view = nullptr);

// The readings of one route: the records and the texts the list shows for them, and the readings
// that were refused with why.
struct TRouteReadings {
    TImportZamerList Records;
    QStringList Texts;
    QStringList Refused;
};
enum TReadResult { rdDone = 0, rdFailed = 1, rdStopped = 3 };
constexpr int kCancelRounds = 20;
TReadResult ReadRoute(TMicrologLink &link, std::int32_t routeId, bool microlog40, TRouteReadings &out, const TExchangeView &view);

enum TDownloadResult { drDone, drNoPort, drNoGreeting, drNoItems, drStopped, drLinkFailed };
// The whole download: the route list, then every route machine whose name the device holds is
// read and written into its machine unit. Refused readings are listed to the user at the end.
TDownloadResult DownloadRoute(TMicrologLink &link, int portNumber, TRouteDBLevel &route, bool microlog40,
                              const TExchangeView &view, std::vector<TDeviceRoute> *routeList = nullptr);

// The message the user sees when the device does not answer on the port.
QString NoAnswerText(int portNumber);
QString PortText(int portNumber);

}  // namespace microlog
