#pragma once
// The Kvarz route exchanges without their windows: the upload answers the device's requests with
// the route's records; the download finds the route and its parent by their keys, walks the
// machines the device offers and receives their measurements, then writes each machine unit's
// readings into the archive. The window supplies the progress, the label and the writer.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/routes/Kvarz/KvarzLink.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TRouteDBLevel;
class TAgregatDBLevel;

namespace kvarz {

struct TExchangeView {
    std::function<void(int)> SetProgress;
    std::function<int()> Progress;
    std::function<void(const QString &)> SetInfo;
    // A machine entry or a reading entered in the download's list.
    std::function<void(const QString &)> AddListEntry;
    // Writes the readings of one machine unit into the archive (the layout import); false when
    // no measurement was written. It takes the records.
    std::function<bool(TAgregatDBLevel *unit, TImportZamerList &readings)> SaveReadings;
};

// A download list entry: the route item index it belongs to and the reading read for it (none for
// a machine entry).
struct TRouteNodeStub {
    int ItemIndex = 0;
    TImportZamerPtr Record;
    QString Title;
};

enum TResult { krDone, krNoPort, krNoAnswer, krRefused, krStopped, krFailed };

// The route's machine count, its shaft speed source and the name rule are checked by the caller.
TResult UploadRoute(TKvarzLink &link, int portNumber, TRouteDBLevel &route, const TExchangeView &view);
TResult DownloadRoute(TKvarzLink &link, int portNumber, TRouteDBLevel &route, const TExchangeView &view);

// The shaft speed in rpm of the machine unit that route item i matches: item 3 of its binary
// passport; 3000 when there is no machine unit or the item is missing.
double ShaftRpm(TRouteDBLevel &route, int itemIndex);

// The download's reading of one machine's measurements, from the packet after the machine's
// acceptance; true only when the device ended the exchange right after a data block. broken is
// set when a reception failed or the user stopped (false with broken clear: the packet that came
// fits no step and is the caller's). Readings of more points than the route machine has are
// refused and named in refused.
bool ReadMeasurements(TKvarzLink &link, TRouteDBLevel &route, int machineIndex, std::vector<TRouteNodeStub> &list,
                      QStringList &refused, const TExchangeView &view, bool &broken);

QString NoAnswerText(int portNumber);

}  // namespace kvarz
