/*
 * Runs both directions of a route exchange as a dialogue of typed packets over a TKvarzLink.
 * Upload and download each open the port, connect and derive the same chain of keys from the
 * route's and its parent's names; the upload puts the keys into its records, the download compares
 * them with the device's offers. The download gathers machine entries and readings in one flat
 * list, which ReadMeasurements extends, and hands it to the writer only after the dialogue has
 * ended, so a break midway saves nothing. A user's stop arrives through the shared LinkStopped
 * flag and is told apart from a failed line.
 */
#include "IMPORT/routes/Kvarz/KvarzExchange.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/routes/Kvarz/KvarzRecords.h"
#include "IMPORT/routes/RouteLevel.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveFiles.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/ShortNumbers.h"
#include "platform/IniFile.h"
#include "platform/Real48.h"

#include <cstring>

namespace kvarz {

namespace {

// The span only points into the array, so the array must outlive the call that uses it.
std::span<const std::uint8_t> Bytes(const QByteArray &b) { return std::span(reinterpret_cast<const std::uint8_t *>(b.constData()), std::size_t(b.size())); }

bool Answer(TKvarzLink &link, std::uint8_t type, const QByteArray &payload) { return link.SendPacket(type, Bytes(payload)); }

void Progress(const TExchangeView &v, int &progress)
{
    // The total amount of data is not known here, so the bar goes round instead of filling once:
    // 80 becomes 90, and 90 becomes 100, which exceeds 99 and restarts at 0.
    progress += 10;
    if (progress > 99)
        progress = 0;
    if (v.SetProgress)
        v.SetProgress(progress);
}

QString PortName(int portNumber) { return QStringLiteral("COM%1").arg(portNumber); }

bool OpenPort(TKvarzLink &link, int portNumber)
{
    if (link.Open(portNumber))
        return true;
    ShowMsgDlg(LoadResText(8509) + PortName(portNumber) + QStringLiteral(" !"), mtError, mbOK);
    return false;
}

TResult Broken(const char *where)
{
    // The stop is tested first, so a user who interrupted the exchange gets no error message for
    // it.
    if (LinkStopped)
        return krStopped;
    LinkLog()->warn("Kvarz: the exchange broke off at {}", where);
    ShowMsgDlg(QStringLiteral("Обмен с прибором прервался (%1).").arg(QString::fromUtf8(where)), mtError, mbOK);
    return krFailed;
}

QString RouteName(TRouteDBLevel &route) { return route.GetDisplayName(); }
QString ParentName(TRouteDBLevel &route) { return route.Parent ? route.Parent->GetDisplayName() : QString(); }

bool TooManyMachines(TRouteDBLevel &route)
{
    if (route.MachineCount() <= kMaxMachines)
        return false;
    LinkLog()->warn("Kvarz: route with {} machines refused", route.MachineCount());
    ShowMsgDlg(QStringLiteral("В маршруте %1 агрегатов, а прибор принимает не более %2.").arg(route.MachineCount()).arg(kMaxMachines), mtError, mbOK);
    return true;
}

}  // namespace

QString NoAnswerText(int portNumber)
{
    return LoadResText(8510) + u'\n' + LoadResText(8511) + PortName(portNumber) + QStringLiteral(",\n") + LoadResText(8512);
}

double ShaftRpm(TRouteDBLevel &route, int itemIndex)
{
    auto *unit = dynamic_cast<TAgregatDBLevel *>(route.FindArchiveLevel(itemIndex));
    if (!unit || !unit->Passport)
        return 3000;
    // A Real48 number takes six bytes; a shorter item counts as missing and gives the default
    // speed.
    const QByteArray item = unit->Passport->ReadParam(3);
    if (item.size() < 6)
        return 3000;
    return Real48ToDouble(reinterpret_cast<const std::uint8_t *>(item.constData()));
}

TResult UploadRoute(TKvarzLink &link, int portNumber, TRouteDBLevel &route, const TExchangeView &view)
{
    // Loading and the machine limit come before the port is opened, so a route that cannot be sent
    // never starts a dialogue with the device.
    if (!route.ItemsLoaded() && !route.LoadItems())
        return krFailed;
    if (TooManyMachines(route))
        return krRefused;
    if (!OpenPort(link, portNumber))
        return krNoPort;
    // Closes the port on every return below. It is declared after the successful open, so a port
    // that failed to open is not closed.
    struct TClose {
        TKvarzLink &l;
        ~TClose() { l.Close(); }
    } closer{link};
    const QString name = RouteName(route);
    // Each key is built from the one above it: route, parent, machine, point, measurement.
    // DownloadRoute recomputes the first three in the same way, so a change to one side's
    // derivation must be made on the other too.
    const std::uint16_t k1 = RouteKey(name);
    const std::uint16_t k2 = ParentKey(k1, ParentName(route));
    const int machines = route.MachineCount();
    if (!link.Connect()) {
        if (LinkStopped)
            return krStopped;
        ShowMsgDlg(NoAnswerText(portNumber), mtError, mbOK);
        return krNoAnswer;
    }
    // The device asks twice: the first answer carries the route name, the second is a zero-filled
    // record of the same size.
    for (int i = 0; i < 2; ++i) {
        if (!link.Receive(0))
            return Broken("начало загрузки");
        if (!Answer(link, ptIdentification, i == 0 ? Identification(name) : QByteArray(kIdentificationSize, '\0')))
            return Broken("начало загрузки");
    }
    // Zeros are offered until the device sends settings of its own; from then on a 0x0B request
    // gets those back.
    QByteArray settings(kSettingsSize, '\0');
    // The device sets the order here and may repeat its requests. The first packet that is none of
    // the three handled types leaves the loop and must be the route request 0x02.
    for (;;) {
        if (!link.Receive(0) || link.Type() == ptHello)
            return Broken("запросы прибора");
        const std::uint8_t t = link.Type();
        if (t == 0x0A)
            Answer(link, 0x8A, TextRecord(name, machines));
        else if (t == 0x0B)
            Answer(link, 0x8B, SettingsRecord(settings));
        else if (t == 0x8B) {
            const auto p = link.Payload();
            // This constructor makes a deep copy, so the settings do not depend on the link's
            // buffer. Longer payloads are cut to kSettingsSize; a shorter one leaves the array
            // shorter.
            settings = QByteArray(reinterpret_cast<const char *>(p.data()), qsizetype(std::min<std::size_t>(p.size(), kSettingsSize)));
            link.SendPacket(0x0B, {});
        } else
            break;
    }
    if (link.Type() != 0x02)
        return Broken("маршрут");
    TViewModes modes;
    if (MainIni) {
        // Without an ini file the defaults of TViewModes stand. The cast keeps the low byte only,
        // so 257 would become 1.
        modes.A = std::uint8_t(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeA"), 0));
        modes.V = std::uint8_t(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewMode"), 0));
        modes.S = std::uint8_t(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeS"), 0));
    }
    Answer(link, 0x82, RouteRecord(k1, name, modes));
    if (!link.Receive(0x03))
        return Broken("уровень маршрута");
    Answer(link, 0x83, ParentRecord(k2, ParentName(route)));
    int progress = 0;
    // Machines and points are numbered from 1, and these numbers go into the keys, while
    // MachineIndex and PointIndex turn them into route item indexes.
    for (int n = 1; n <= machines; ++n) {
        const int mi = route.MachineIndex(n);
        const TRouteItem *machine = route.GetItem(mi);
        if (!machine || !link.Receive(0x04))
            return Broken("агрегат");
        const double rpm = ShaftRpm(route, mi);
        const std::uint16_t mk = MachineKey(k2, n);
        Answer(link, 0x84, MachineRecord(mk, *machine, rpm));
        for (int k = 1; k <= route.PointCount(mi); ++k) {
            const TRouteItem *point = route.GetItem(route.PointIndex(mi, k));
            Progress(view, progress);
            if (!point || !link.Receive(0x05))
                return Broken("точка");
            const std::uint16_t pk = PointKey(mk, k);
            Answer(link, 0x85, PointRecord(pk, *point));
            if (!link.Receive(0x06))
                return Broken("замер точки");
            // The speed is passed in revolutions per second: the default of 3000 rpm gives 50.
            Answer(link, 0x86, SetupRecord(MeasurementKey(pk), *point, rpm / 60));
            if (!link.Receive(0))
                return Broken("замер точки");
            // One setup is sent for a point; the request after it is answered with an all-zero
            // record of the same size, whatever its type.
            Answer(link, 0x86, QByteArray(kSetupRecordSize, '\0'));
        }
        // The request after the last point gets a zero-filled point record. A failed reception is
        // not reported here; for a machine that is not the last, the wait for 0x04 above then ends
        // the upload.
        if (link.Receive(0))
            Answer(link, 0x85, QByteArray(kPointRecordSize, '\0'));
    }
    // All the route's records have gone out by now, so a device that asks nothing more still
    // counts as done. If it does ask for a further machine, then a further parent, each gets a
    // zero-filled record.
    if (link.Receive(0)) {
        if (link.Type() == 0x04) {
            Answer(link, 0x84, QByteArray(kMachineRecordSize, '\0'));
            if (!link.Receive(0))
                return Broken("конец маршрута");
        }
        if (link.Type() == 0x03)
            Answer(link, 0x83, QByteArray(kParentRecordSize, '\0'));
    }
    LinkLog()->info("Kvarz: route {} uploaded, {} machines", name.toStdString(), machines);
    return krDone;
}

// Works on the packet already held by the link, so the caller must have received one first. The
// outer loop takes points, the middle one the measurement groups of a point, the inner ones the
// measurements and their data blocks. On return the link holds the packet that fitted no step, for
// the caller to handle.
bool ReadMeasurements(TKvarzLink &link, TRouteDBLevel &route, int machineIndex, std::vector<TRouteNodeStub> &list,
                      QStringList &refused, const TExchangeView &view, bool &broken)
{
    broken = false;
    auto receive = [&link](std::uint8_t type) { return link.Receive(type) != 0 && link.Type() != ptHello; };
    // A reception that failed, rather than the device saying goodbye, or the user's stop: the
    // run cannot go on.
    auto fail = [&] {
        // A goodbye without a stop leaves broken clear. DownloadRoute then goes on to the
        // hand-over and saves what has been received, unlike a goodbye right after a data block,
        // which discards everything.
        broken = LinkStopped || link.Type() != ptHello;
        return false;
    };
    const QString machineName = TrimBlanks(route.GetItem(machineIndex) ? route.GetItem(machineIndex)->Name() : QString());
    const int points = route.PointCount(machineIndex);
    int k = 0;
    int progress = view.Progress ? view.Progress() : 0;
    for (;;) {
        // Points are told by counting these packets, not by their keys. A point without
        // measurements is followed directly by the next one: three 0x85 in a row bring k to 3,
        // with no readings for points 1 and 2.
        while (link.Type() == 0x85) {
            ++k;
            if (!link.SendEcho(0x05) || !receive(0))
                return fail();
        }
        // The route item the measurements belong to; none past the machine's last point.
        const int item = k >= 1 && k <= points ? route.PointIndex(machineIndex, k) : 0;
        for (;;) {
            if (link.Type() != 0x86)
                break;
            while (link.Type() == 0x86) {
                if (!link.SendEcho(0x06) || !receive(0x87))
                    return fail();
                const auto hp = link.Payload();
                const TMeasurementHeader header = DecodeHeader(hp);
                const std::uint8_t b0 = hp.empty() ? 0 : hp[0];
                const std::uint8_t answer[2] = {7, b0};
                if (!link.SendPacket(0x07, answer) || !receive(0x88))
                    return fail();
                TRefusal why = rfNone;
                TReading reading;
                // For other kinds no reading is started and no refusal is set, but the blocks
                // below are still acknowledged, which keeps the dialogue in step.
                if (header.Kind == 5 || header.Kind == 6)
                    reading = StartReading(header, why);
                while (link.Type() == 0x88) {
                    const auto p = link.Payload();
                    // The acknowledgement returns the first two bytes of the block, with zero for
                    // a missing one: a one-byte payload 5 is answered with 5, 0.
                    const std::uint8_t ack[2] = {p.size() > 0 ? p[0] : std::uint8_t(0), p.size() > 1 ? p[1] : std::uint8_t(0)};
                    link.SendPacket(0x08, ack);
                    const int dropped = AddBlock(reading, header, p);
                    if (dropped > 0)
                        LinkLog()->warn("Kvarz: {} values beyond the count of {} dropped", dropped, header.Count);
                    // The plain Receive is used instead of the lambda because a goodbye at this
                    // place has its own result, true, after which the caller drops the whole list.
                    if (!link.Receive(0)) {
                        if (link.Type() == ptHello && !LinkStopped)
                            return true;
                        return fail();
                    }
                }
                Progress(view, progress);
                const QString where = QStringLiteral("%1, точка %2").arg(machineName).arg(k);
                // The order matters: a refusal at the start is named before a shortage, and a
                // shortage before a missing route point. A reading with 1000 of 1024 samples is
                // refused; only a full one with a route item enters the list.
                if (why != rfNone) {
                    refused << where + QStringLiteral(": ") + RefusalText(why);
                    LinkLog()->warn("Kvarz: reading of {} refused: {}", where.toStdString(), RefusalText(why).toStdString());
                } else if (reading.Record && reading.Taken < reading.Record->SampleCount) {
                    refused << where + QStringLiteral(": получено %1 отсчётов из %2").arg(reading.Taken).arg(reading.Record->SampleCount);
                    LinkLog()->warn("Kvarz: reading of {} came short", where.toStdString());
                } else if (reading.Record && item == 0) {
                    refused << where + QStringLiteral(": точки нет в маршруте");
                    LinkLog()->warn("Kvarz: reading of {} has no route point", where.toStdString());
                } else if (reading.Record) {
                    // The item index as text; the hand-over falls back on it as the record's title
                    // when the route item cannot be found.
                    const QString title = QString::number(item);
                    if (view.AddListEntry)
                        view.AddListEntry(title);
                    list.push_back({item, std::move(reading.Record), title});
                }
                // 0x8A is tried before 0x27, and each answer is followed by a new reception, so a
                // 0x27 that comes after a 0x8A is handled in the same pass.
                for (const std::uint8_t t : {std::uint8_t(0x8A), std::uint8_t(0x27)})
                    if (link.Type() == t) {
                        const auto p = link.Payload();
                        const std::uint8_t end[2] = {7, p.size() > 1 ? p[1] : std::uint8_t(0)};
                        link.SendPacket(t == 0x8A ? 0x0A : 0xA7, end);
                        if (!link.Receive(0))
                            return fail();
                    }
            }
            // After this packet is echoed, further measurements of the same point may follow, so k
            // stays as it is.
            if (link.Type() == 0x26) {
                if (!link.SendEcho(0xA6) || !receive(0))
                    return fail();
                continue;
            }
            break;
        }
        // At most ten are echoed; an eleventh would stay in the link and end the function as a
        // packet for the caller.
        for (int i = 0; i < 10 && link.Type() == 0x25; ++i)
            if (!link.SendEcho(0xA5) || !receive(0))
                return fail();
        if (link.Type() != 0x85)
            return false;
    }
}

TResult DownloadRoute(TKvarzLink &link, int portNumber, TRouteDBLevel &route, const TExchangeView &view)
{
    if (!OpenPort(link, portNumber))
        return krNoPort;
    struct TClose {
        TKvarzLink &l;
        ~TClose() { l.Close(); }
    } closer{link};
    if (!link.Connect()) {
        if (LinkStopped)
            return krStopped;
        ShowMsgDlg(NoAnswerText(portNumber), mtError, mbOK);
        return krNoAnswer;
    }
    if (view.SetInfo)
        view.SetInfo(QStringLiteral("Получение списка маршрутов"));
    // The keys are computed from the present names, not stored, so the route and its parent must
    // still give the keys they had at the upload to be found in the device.
    const std::uint16_t k1 = RouteKey(RouteName(route));
    const std::uint16_t k2 = ParentKey(k1, ParentName(route));
    auto receive = [&link](std::uint8_t type) { return link.Receive(type) != 0 && link.Type() != ptHello; };
    if (!receive(0))
        return Broken("список маршрутов");
    const std::uint8_t zero[2] = {0, 0};
    // The device offers its routes one by one. Two zero bytes pass an offer over, an echo accepts
    // it; a goodbye instead of the next offer means that no route matched.
    while (link.Type() == 0x82 && link.Key() != k1) {
        if (LinkStopped)
            return krStopped;
        link.SendPacket(0x02, zero);
        if (!link.Receive(0x82)) {
            if (link.Type() == ptHello) {
                ShowMsgDlg(QStringLiteral("Маршруты в приборе и компьютере не соответствуют !"), mtError, mbOK);
                return krRefused;
            }
            return Broken("список маршрутов");
        }
    }
    if (link.Type() != 0x82) {
        LinkLog()->warn("Kvarz: packet {:#04x} where a route offer was expected", link.Type());
        return Broken("список маршрутов");
    }
    // The items are loaded only once the device has shown that it holds this route, and before any
    // index is taken from them.
    if (!route.LoadItems())
        return krFailed;
    if (TooManyMachines(route))
        return krRefused;
    if (view.SetInfo)
        view.SetInfo(QStringLiteral("Загрузка замеров по маршруту"));
    link.SendEcho(0x02);
    if (!receive(0x83))
        return Broken("уровень маршрута");
    // The first packet is known to be 0x83; after a declined offer any type is let in, and
    // whatever is not the wanted parent is declined in turn.
    while (!(link.Type() == 0x83 && link.Key() == k2)) {
        link.SendPacket(0x03, zero);
        if (!receive(0))
            return Broken("уровень маршрута");
    }
    link.SendEcho(0x03);
    if (!link.Receive(0))
        return Broken("агрегаты");
    // Flat list: a machine entry with an empty Record, then that machine's readings, then the next
    // machine. The hand-over below relies on this order.
    std::vector<TRouteNodeStub> list;
    QStringList refused;
    const int machines = route.MachineCount();
    while (link.Type() == 0x84) {
        // The offer is matched against every route machine's key, so a machine the route does
        // not hold, offered first, hides none of the others.
        int n = 0;
        // The key depends on the machine's number, not its name, so readings reach the right
        // machine only while the route keeps the order it was uploaded in.
        for (int j = 1; j <= machines && n == 0; ++j)
            if (MachineKey(k2, j) == link.Key())
                n = j;
        if (n == 0) {
            LinkLog()->info("Kvarz: machine with key {} is not in the route; declined", link.Key());
            link.SendPacket(0x04, zero);
            if (!link.Receive(0))
                return Broken("агрегаты");
            continue;
        }
        const int mi = route.MachineIndex(n);
        const TRouteItem *machine = route.GetItem(mi);
        link.SendEcho(0x04);
        // Fetches the packet that ReadMeasurements expects to find in the link.
        if (!link.Receive(0))
            return Broken("агрегаты");
        list.push_back({mi, nullptr, machine ? machine->Name() : QString()});
        if (view.AddListEntry)
            view.AddListEntry(list.back().Title);
        if (view.SetInfo)
            view.SetInfo(list.back().Title);
        bool broken = false;
        // Readings of machines finished earlier are dropped too, since nothing is written before
        // the hand-over.
        if (ReadMeasurements(link, route, mi, list, refused, view, broken)) {
            LinkLog()->warn("Kvarz: the device ended the exchange inside a measurement; nothing is saved");
            return Broken("замеры");
        }
        if (broken) {
            // A stop or a lost line among the readings: nothing is saved, the form stays for another Start.
            LinkLog()->warn("Kvarz: the readings of {} broke off; nothing is saved", list.back().Title.toStdString());
            return Broken("замеры");
        }
        for (int i = 0; i < 10 && link.Type() == 0x24; ++i) {
            link.SendEcho(0xA4);
            if (!receive(0))
                return Broken("агрегаты");
        }
    }
    if (link.Type() == 0x23) {
        link.SendEcho(0xA3);
        if (!receive(0))
            return Broken("конец маршрута");
    }
    if (link.Type() == 0x22)
        link.SendEcho(0xA2);

    // Hand-over: each machine entry starts the group of the readings after it.
    for (std::size_t i = 0; i < list.size();) {
        const int mi = list[i].ItemIndex;
        TImportZamerList group;
        // Steps past the machine entry and collects up to the next entry without a Record. For
        // machine A, two readings, machine B, machine C, one reading, the groups hold 2, 0 and 1;
        // the empty one is skipped.
        for (++i; i < list.size() && list[i].Record; ++i) {
            const TRouteItem *point = route.GetItem(list[i].ItemIndex);
            list[i].Record->SetTitle(point ? point->ObjectName() : list[i].Title);
            group.push_back(std::move(list[i].Record));
        }
        if (group.empty())
            continue;
        auto *unit = dynamic_cast<TAgregatDBLevel *>(route.FindArchiveLevel(mi));
        const QString name = TrimBlanks(route.GetItem(mi) ? route.GetItem(mi)->Name() : QString());
        if (!unit) {
            refused << name + QStringLiteral(": агрегат не найден в архиве, замеры не сохранены");
            continue;
        }
        // The writer takes the records out of the group. A view without a writer counts as a
        // failed save, and the loop goes on with the next machine.
        if (!view.SaveReadings || !view.SaveReadings(unit, group))
            refused << name + QStringLiteral(": замеры не записаны в архив (ни один не совпал с точкой агрегата)");
    }
    // Refusals from all machines are shown together, and the result is still krDone, because the
    // exchange itself was completed.
    if (!refused.isEmpty())
        ShowMsgDlg(QStringLiteral("Не загружены замеры:\n") + refused.join(u'\n'), mtWarning, mbOK);
    return krDone;
}

}  // namespace kvarz
