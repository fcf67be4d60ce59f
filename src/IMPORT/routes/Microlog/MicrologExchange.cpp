#include "IMPORT/routes/Microlog/MicrologExchange.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/Microlog/MicrologRecords.h"
#include "IMPORT/routes/RouteLevel.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"
#include "core/SignalTypes.h"

#include <QtGlobal>
#include <cmath>
#include <cstring>

namespace microlog {

namespace {

void Progress(const TExchangeView &v, int percent)
{
    if (v.SetProgress)
        v.SetProgress(percent);
}

bool OpenAndGreet(TMicrologLink &link, int portNumber, bool &noPort)
{
    noPort = false;
    if (!link.Open(portNumber)) {
        noPort = true;
        ShowMsgDlg(LoadResText(8509) + PortText(PortOfNumber(portNumber)) + QStringLiteral(" !"), mtError, mbOK);
        return false;
    }
    if (!link.Hello()) {
        LinkLog()->warn("Microlog: no answer to the greeting on COM{}", PortOfNumber(portNumber));
        if (!LinkStopped)
            ShowMsgDlg(NoAnswerText(portNumber), mtError, mbOK);
        return false;
    }
    return true;
}

void Refused(const QString &what)
{
    LinkLog()->warn("Microlog: the device refused {}", what.toStdString());
    ShowMsgDlg(QStringLiteral("Прибор не принял %1. Загрузка маршрута прервана.").arg(what), mtError, mbOK);
}

void LinkFailed(const QString &what)
{
    LinkLog()->warn("Microlog: the link failed at {}", what.toStdString());
    if (!LinkStopped)
        ShowMsgDlg(QStringLiteral("Связь с прибором прервалась (%1).").arg(what), mtError, mbOK);
}

// A step of the upload: the message and its status answer.
enum TStep { stOk, stRefused, stFailed };
TStep Step(TMicrologLink &link, std::span<const std::uint8_t> data, int type)
{
    if (!link.SendMessage(data, type))
        return stFailed;
    std::uint8_t b[kMaxFrameData];
    int length = 0, answerType = 0;
    if (!link.ReceiveMessage(b, sizeof b, length, answerType))
        return stFailed;
    if (answerType != mtStatus || length < 2 || (b[0] | (b[1] << 8)) != 0) {
        LinkLog()->info("Microlog: message {} answered with type {} ({} bytes)", type, answerType, length);
        return stRefused;
    }
    return stOk;
}

}  // namespace

QString PortText(int portNumber) { return QStringLiteral("COM%1").arg(portNumber); }

QString NoAnswerText(int portNumber)
{
    return LoadResText(8510) + u'\n' + LoadResText(8511) + PortText(portNumber) + QStringLiteral(",\n") + LoadResText(8512);
}

TUploadResult UploadRoute(TMicrologLink &link, int portNumber, TRouteDBLevel &route, bool microlog40, const TExchangeView &view)
{
    if (!route.ItemsLoaded() && !route.LoadItems())
        return urNothing;
    const int items = route.ItemCount();
    if (items == 0)
        return urNothing;
    struct TClose {
        TMicrologLink &l;
        ~TClose() { l.Close(); }
    } closer{link};
    bool noPort = false;
    if (!OpenAndGreet(link, portNumber, noPort))
        return noPort ? urNoPort : (LinkStopped ? urStopped : urNoGreeting);

    auto fail = [&](TStep s, const QString &what) {
        if (LinkStopped)
            return urStopped;
        if (s == stRefused) {
            Refused(what);
            return urRefused;
        }
        LinkFailed(what);
        return urLinkFailed;
    };

    // The opening pair: their answers are taken when they come but decide nothing; a device
    // that does not answer them goes on all the same. Only a message the device did not take
    // (or the user's stop) ends the upload.
    auto opening = [&](std::span<const std::uint8_t> data, int type, const char *what) {
        if (!link.SendMessage(data, type))
            return false;
        std::uint8_t b[kMaxFrameData];
        int length = 0, answerType = 0;
        if (!link.ReceiveMessage(b, sizeof b, length, answerType) && !LinkStopped)
            LinkLog()->info("Microlog: no answer to the {}; going on", what);
        else if (answerType != mtStatus || length < 2 || (b[0] | (b[1] << 8)) != 0)
            LinkLog()->info("Microlog: the {} was answered with type {}; going on", what, answerType);
        return !LinkStopped;
    };
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    if (!opening(zero, mtBegin, "opening message"))
        return fail(stFailed, QStringLiteral("начало загрузки"));
    const auto font = DisplayFont(microlog40);
    if (!opening(font, mtFont, "font"))
        return fail(stFailed, QStringLiteral("шрифт"));

    TDirEntry first;
    bool found = false;
    if (!link.DirEntry(kDirFirst, TDirKey{}, 0, 80, first, found))
        return fail(stFailed, QStringLiteral("каталог прибора"));
    if (!found)
        LinkLog()->info("Microlog: the directory is empty; the base identifier is 0");
    const std::int32_t base = found ? first.RouteId() : 0;
    std::uint8_t baseBytes[4];
    for (int i = 0; i < 4; ++i)
        baseBytes[i] = std::uint8_t(std::uint32_t(base) >> (8 * i));
    TStep s = Step(link, baseBytes, mtBaseRoute);
    if (s != stOk)
        return fail(s, QStringLiteral("маршрут"));

    std::int32_t next = base;
    int machines = 0;
    for (int i = 1; i <= items; ++i) {
        if (LinkStopped)
            return urStopped;
        Progress(view, int(std::lround(double(i) / items * 100)));
        Delay(10);
        const TRouteItem *item = route.GetItem(i);
        if (!item)
            continue;
        if (item->Kind() == kRouteKindMachine) {
            if (machines > 0 && (s = Step(link, {}, mtMachineEnd)) != stOk)
                return fail(s, QStringLiteral("конец агрегата"));
            const auto rec = MachineRecord(next++, *item, microlog40);
            if ((s = Step(link, rec, mtMachine)) != stOk)
                return fail(s, QStringLiteral("агрегат «%1»").arg(TrimBlanks(item->Name())));
            ++machines;
        } else if (item->Kind() == kRouteKindPoint) {
            const auto rec = PointRecord(*item, microlog40);
            if ((s = Step(link, rec, mtPoint)) != stOk)
                return fail(s, QStringLiteral("точку «%1»").arg(TrimBlanks(item->Name())));
            const auto params = PointParams();
            if ((s = Step(link, params, mtPointParams)) != stOk)
                return fail(s, QStringLiteral("параметры точки «%1»").arg(TrimBlanks(item->Name())));
        }
    }
    if ((s = Step(link, {}, mtMachineEnd)) != stOk)
        return fail(s, QStringLiteral("конец агрегата"));
    LinkLog()->info("Microlog: route uploaded, {} machines from identifier {}", machines, base);
    return urDone;
}

bool ReadRouteList(TMicrologLink &link, bool microlog40, std::vector<TDeviceRoute> &routes, const TExchangeView *view)
{
    routes.clear();
    TDirEntry entry;
    bool found = false;
    if (!link.DirEntry(kDirFirst, TDirKey{}, 1, 80, entry, found))
        return false;
    // Each entry is asked for once; a device that keeps answering is bounded by the keys it
    // can have (a directory larger than this is not a route list).
    constexpr int kMaxEntries = 10000;
    for (int n = 0; found && n < kMaxEntries; ++n) {
        if (entry.Marker() == 0) {
            const QString name = UpperCaseShort(FromDeviceText(entry.Name, microlog40));
            routes.push_back({name, entry.RouteId()});
            if (view && view->AddRoute)
                view->AddRoute(routes.back());
        }
        Delay(10);
        if (LinkStopped)
            return false;
        TDirEntry nextEntry;
        if (!link.DirEntry(kDirNext, entry.Key, 1, 80, nextEntry, found))
            return false;
        if (found && nextEntry.EntryKind() == 2) {
            const TDirKey key = nextEntry.Key;
            if (!link.DirEntry(kDirNextAfterKind2, key, 1, 80, nextEntry, found))
                return false;
        }
        entry = nextEntry;
    }
    return true;
}

TReadResult ReadRoute(TMicrologLink &link, std::int32_t routeId, bool microlog40, TRouteReadings &out, const TExchangeView &view)
{
    Progress(view, 0);
    std::vector<std::uint8_t> buffer(kReadBufferSize);
    if (!link.SendMessage({}, mtHello))
        LinkLog()->debug("Microlog: the empty message before the route selection was not delivered");
    if (!link.SelectRoute(routeId)) {
        LinkLog()->warn("Microlog: route {} not selected", routeId);
        return rdFailed;
    }
    TPointHeader header;
    double overall = 0;
    int progress = 0;
    bool failedLink = false;
    bool cancel = false;
    for (;;) {
        if (!header.Present)
            Delay(100);
        int length = 0, type = 0;
        if (!link.ReceiveMessage(buffer.data(), int(buffer.size()), length, type)) {
            failedLink = true;
            cancel = true;
            break;
        }
        if (type == mtStatus)
            return LinkStopped ? rdStopped : rdDone;
        if (!link.SendStatus(0, 0)) {
            failedLink = true;
            cancel = true;
            break;
        }
        const std::span<const std::uint8_t> m(buffer.data(), std::size_t(length));
        if (type == mtPoint) {
            header = DecodePointHeader(m, microlog40);
            overall = 0;
        } else if (type == mtScalars && header.Present) {
            if (!DecodeOverall(m, overall))
                LinkLog()->warn("Microlog: a scalar message of {} bytes", length);
        } else if (type == mtReading && header.Present) {
            progress += 10;
            if (progress > 100)
                progress = 0;
            Progress(view, progress);
            if (LinkStopped) {
                cancel = true;
                break;
            }
            TReadingRefusal why = rrNone;
            TImportZamerPtr z = DecodeReading(m, header, overall, why);
            if (z) {
                out.Texts << z->Title + QStringLiteral(" [") + GetTipShortName(z->SignalType) + QStringLiteral(", ") + GetEdIzmName(z->Units) + u']';
                out.Records.push_back(std::move(z));
            } else if (why != rrNotImported && why != rrKind) {
                LinkLog()->warn("Microlog: reading of point {} refused: {}", header.Name.toStdString(), ReadingRefusalText(why).toStdString());
                out.Refused << header.Name + QStringLiteral(": ") + ReadingRefusalText(why);
            }
            overall = 0;
            if (LinkStopped) {
                cancel = true;
                break;
            }
        }
    }
    if (cancel) {
        // Asks the device to give the route up, and goes on asking until it ends the route. A
        // user's stop would end every wait at once, so it is set aside for this exchange (a
        // second Stop ends it); a device that no longer takes the request ends it too.
        const std::uint8_t stopped = LinkStopped;
        LinkStopped = 0;
        bool sent = link.SendStatus(7, 0);
        for (int round = 0; sent && round < kCancelRounds && !LinkStopped; ++round) {
            int length = 0, type = 0;
            const bool got = link.ReceiveMessage(buffer.data(), int(buffer.size()), length, type);
            if (got && type == mtStatus)
                break;
            sent = link.SendStatus(7, 0);
        }
        if (!sent)
            LinkLog()->warn("Microlog: the device did not take the cancel of route {}", routeId);
        LinkStopped = std::uint8_t(LinkStopped | stopped);
    }
    return failedLink && !LinkStopped ? rdFailed : rdStopped;
}

TDownloadResult DownloadRoute(TMicrologLink &link, int portNumber, TRouteDBLevel &route, bool microlog40,
                              const TExchangeView &view, std::vector<TDeviceRoute> *routeList)
{
    struct TClose {
        TMicrologLink &l;
        ~TClose() { l.Close(); }
    } closer{link};
    bool noPort = false;
    if (!OpenAndGreet(link, portNumber, noPort))
        return noPort ? drNoPort : (LinkStopped ? drStopped : drNoGreeting);
    if (view.SetInfo)
        view.SetInfo(QStringLiteral("Получение списка маршрутов"));
    std::vector<TDeviceRoute> routes;
    if (!ReadRouteList(link, microlog40, routes, &view)) {
        if (LinkStopped)
            return drStopped;
        LinkFailed(QStringLiteral("список маршрутов"));
        return drLinkFailed;
    }
    if (routeList)
        *routeList = routes;
    if (!route.LoadItems())
        return drNoItems;
    QStringList refused;
    for (int i = 1; i <= route.MachineCount(); ++i) {
        const int index = route.MachineIndex(i);
        const TRouteItem *item = route.GetItem(index);
        if (!item)
            continue;
        const QString name = UpperCaseShort(TrimBlanks(item->Name().left(kNameWidth)));
        const TDeviceRoute *match = nullptr;
        for (const TDeviceRoute &r : routes)
            if (TrimBlanks(r.Name) == name) {
                match = &r;
                break;
            }
        if (!match) {
            LinkLog()->info("Microlog: machine {} is not in the device", name.toStdString());
            continue;
        }
        if (view.SetInfo)
            view.SetInfo(name);
        TRouteReadings readings;
        const TReadResult r = ReadRoute(link, match->Id, microlog40, readings, view);
        refused << readings.Refused;
        if (r == rdStopped)
            return drStopped;
        if (r == rdFailed || readings.Records.empty()) {
            LinkLog()->info("Microlog: machine {}: {}", name.toStdString(), r == rdFailed ? "route not read" : "no readings");
            // The other machines are still read, but a route the link lost is named to the user:
            // the download must not look complete when it is not.
            if (r == rdFailed)
                refused << name + QStringLiteral(": маршрут не прочитан, связь с прибором прервалась");
            continue;
        }
        auto *unit = dynamic_cast<TAgregatDBLevel *>(route.FindArchiveLevel(index));
        if (!unit) {
            LinkLog()->warn("Microlog: machine {} has no machine unit in the archive; its {} readings are dropped", name.toStdString(), readings.Records.size());
            refused << name + QStringLiteral(": агрегат не найден в архиве, замеры не сохранены");
            continue;
        }
        // The device gives the point names back as they were sent (upper-cased, cut to the
        // name width); a reading of a route point takes the point's own spelling again, so it
        // finds its point of the machine unit.
        for (auto &z : readings.Records) {
            const QString title = TrimBlanks(z->Title);
            for (int k = 1; k <= route.PointCount(index); ++k) {
                const TRouteItem *point = route.GetItem(route.PointIndex(index, k));
                if (point && TrimBlanks(FromDeviceText(DeviceText(point->Name(), kNameWidth, microlog40), microlog40)) == title) {
                    z->SetTitle(TrimBlanks(point->Name()));
                    break;
                }
            }
        }
        const std::size_t count = readings.Records.size();
        if (!view.SaveReadings || !view.SaveReadings(unit, readings.Records)) {
            LinkLog()->warn("Microlog: the {} readings of {} were not written", count, name.toStdString());
            refused << name + QStringLiteral(": замеры не записаны в архив (ни один не совпал с точкой агрегата)");
        }
    }
    if (!refused.isEmpty())
        ShowMsgDlg(QStringLiteral("Не загружены замеры:\n") + refused.join(u'\n'), mtWarning, mbOK);
    return drDone;
}

}  // namespace microlog
