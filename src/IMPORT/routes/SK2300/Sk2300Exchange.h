#pragma once
// The route exchanges with the SK-2300 without their windows: every machine of an archive route
// written as a new analyser route with its point definitions, and the measured points of the
// analyser routes named like the route's machines brought back as measurements.
#include "IMPORT/routes/SK2300/Sk2300Link.h"

#include <QString>
#include <functional>

class TRouteDBLevel;
class TAgregatDBLevel;

// The machine name check before an upload cuts names to this many characters.
constexpr int kSk2300NameLength = 16;

struct TSk2300ExchangeHooks {
    std::function<void(int percent)> Progress;
    std::function<void(const QString &)> Info;
    // Writes the readings of a machine unit (the layout import's automatic save); false with a
    // message when it could not.
    std::function<bool(TAgregatDBLevel *unit, TSk2300Readings &readings, QString &error)> Save;
};

struct TSk2300Outcome {
    bool Ok = false;
    bool Stopped = false;
    QString Message;               // what was shown, when something was
    std::vector<int> Created;      // the route numbers the upload made
    int Saved = 0;                 // readings written by the download
};

// The route numbers of a list: the largest (0 for none).
int Sk2300BaseNumber(const std::vector<TSk2300RouteEntry> &entries);

// The readings of one machine unit written as one measurement through the layout import's
// unattended save (placed on the unit's points by their list texts); false with what failed.
bool Sk2300SaveReadings(TAgregatDBLevel *unit, TSk2300Readings &readings, QString &error);

// Uploads every machine as a new analyser route numbered after the highest held.
TSk2300Outcome Sk2300Upload(TRouteDBLevel *route, int port, int speedIndex, float sensitivity, const TSk2300ExchangeHooks &hooks);
// Reads the analyser routes matching the route's machines and saves their readings.
TSk2300Outcome Sk2300Download(TRouteDBLevel *route, int port, int speedIndex, const TSk2300ExchangeHooks &hooks);
