#pragma once
// The route exchanges of the maker's collectors through the link, without their windows: the
// upload sends the route header and one record per point with the route write command (a route
// of the same name on the device is deleted first, when the user agrees); the download has the
// link read the route with its readings into a file and turns that file, machine by machine,
// into measurements of the archive's machine units. The window supplies the status line, the
// progress bar and the saving of one machine's readings; the messages go through ShowMsgDlg.
#include "IMPORT/link/ImportZamer.h"

#include <QString>
#include <functional>

class TAgregatDBLevel;
class TRouteDBLevel;

struct TOrselExchangeView {
    std::function<void(const QString &)> Status;
    std::function<void(int minimum, int maximum, int position)> Progress;
    std::function<void()> Step;  // the bar one further
    // Writes the readings of one machine unit as a measurement (the layout import); false when
    // nothing was written. Empty: OrselSaveReadings.
    std::function<bool(TAgregatDBLevel *unit, TImportZamerList &readings)> Save;
};

// The unattended layout import of a machine's readings.
bool OrselSaveReadings(TAgregatDBLevel *unit, TImportZamerList &readings);

// The interface line of the exchange windows: "Порт: USB", "Порт: COM2, 9600" and so on.
QString OrselInterfaceText(const QString &iniPath);

// Each answers true when the exchange went through (the window then closes), false after a
// failure, a refusal or the user's stop, each shown to the user.
bool OrselUpload(TRouteDBLevel &route, const TOrselExchangeView &view);
bool OrselDownload(TRouteDBLevel &route, const TOrselExchangeView &view);
