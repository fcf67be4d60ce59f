#pragma once
// The route exchanges with the SK-1100 without their windows: the route of an archive route level
// loaded into the device, and the device's waveforms brought back as measurements of the route's
// machine units. The windows (ui/) call these with their port and sensitivity and show progress.
#include "IMPORT/link/ImportZamer.h"
#include "IMPORT/routes/SK1100/Sk1100Driver.h"

#include <QString>
#include <QStringList>
#include <functional>

class TRouteDBLevel;
class TAgregatDBLevel;

// The machine name check before an upload cuts names to this many characters.
constexpr int kSk1100NameLength = 14;

// What one exchange asks of its window: progress pulses, a text of what is going on, and where
// the readings of one machine unit go (the layout import's automatic save). The sink answers false
// with a message when it could not write them.
struct TSk1100ExchangeHooks {
    std::function<void(const TSk1100Event &)> Progress;
    std::function<void(const QString &)> Info;
    std::function<bool(TAgregatDBLevel *unit, TImportZamerList &records, QString &error)> Save;
};

// The outcome the window acts on: Ok closes it; otherwise Message (already shown) says why.
struct TSk1100Outcome {
    bool Ok = false;
    bool Stopped = false;
    QString Message;
    int Saved = 0;      // records handed to the sink and written
    int Refused = 0;    // waveforms that could not become a measurement
};

// The measurement settings a route item starts from before the driver's point check.
TSk1100Settings Sk1100ItemSettings(int lines, double fn, int averages);
// The route description of a route level (items loaded); stops early (false) on the user's stop.
bool Sk1100DescribeRoute(TRouteDBLevel *route, double sensitivity, TSk1100RouteDescription &out);
// The machine part of an entry's label (cut to 14 characters, what precedes " >"), trimmed.
QString Sk1100LabelMachine(const QString &label);
// A waveform entry as a time signal record titled with its point name; none (with why) for a
// label without ">" or a sample count below 2.
TImportZamerPtr Sk1100EntryToZamer(const TSk1100Entry &entry, QString &why);

// The readings of one machine unit written as one measurement through the layout import's
// unattended save (placed on the unit's points by their titles); false with what failed.
bool Sk1100SaveReadings(TAgregatDBLevel *unit, TImportZamerList &records, QString &error);

// Loads the route into the device on the port; failures are shown to the user.
TSk1100Outcome Sk1100Upload(TRouteDBLevel *route, int port, double sensitivity, const TSk1100ExchangeHooks &hooks);
// Reads the device's waveforms and saves those of each route machine through hooks.Save.
TSk1100Outcome Sk1100Download(TRouteDBLevel *route, int port, const TSk1100ExchangeHooks &hooks);
