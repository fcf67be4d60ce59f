/*
 * Loads one archive route into the collector and turns the waveforms it returns into measurement
 * records of the route's machines. An upload reads the route items, opens the driver, builds a
 * description with Sk1100DescribeRoute and hands it to the driver. A download fetches the route
 * record and the readings first, then goes through the route's machines, picks the waveforms whose
 * label names the machine, converts them and passes them to the Save hook. OpenDevice reports
 * through two flags how far the opening got, and CloseDevice undoes just that much. A user stop is
 * read from LinkStopped and told apart from a failure.
 */
#include "IMPORT/routes/SK1100/Sk1100Exchange.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/rasklad/ImportRasklad.h"
#include "IMPORT/routes/RouteLevel.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/ShortNumbers.h"

#include <cmath>

namespace {

constexpr int kSpeed = 115200;

// One constant description serves both the connect call and the route load, so the two agree on
// the version.
const TSk1100DeviceDescription &Device()
{
    static const TSk1100DeviceDescription device;  // "CK-1100", version 2, serial "0000", no sensors
    return device;
}

// Cut first, trimmed second: "Cooling tower 2" is cut to "Cooling tower " and ends as "Cooling
// tower". Sk1100LabelMachine treats labels the same way, and the download compares the two results
// for equality.
QString MachineName(TRouteItem *item) { return TrimBlanks(item->Name().left(kSk1100NameLength)); }

// A failed driver call as the user sees it.
void ShowFailure(TSk1100Outcome &out, const QString &what)
{
    out.Message = QStringLiteral("Ошибка обмена с прибором СК-1100:\r") + what;
    LinkLog()->warn("SK-1100 exchange: {}", what.toStdString());
    ShowMsgDlg(out.Message, mtError, mbOK);
}

// Runs the driver's opening calls; the name of the first that failed is in the last-error text.
bool OpenDevice(int port, const TSk1100ExchangeHooks &hooks, bool &inited, bool &connected)
{
    inited = Sk1100Init(hooks.Progress, QString()) == 0;
    if (!inited)
        return false;
    if (Sk1100SetupCom(port, kSpeed) != 0)
        return false;
    if (Sk1100Connect(sk1100::kModel, Device().Version) != 0)
        return false;
    // Set before the information call, so that a failure there still leads to a disconnect in
    // CloseDevice.
    connected = true;
    QString info;
    if (Sk1100GetInfo(info) != 0)
        return false;
    LinkLog()->info("SK-1100: {}", info.toStdString());
    return true;
}

void CloseDevice(bool inited, bool connected)
{
    // The disconnect has to come before Sk1100Done. Its failure is only logged, because the
    // outcome of the exchange is already settled here.
    if (connected && Sk1100Disconnect() != 0)
        LinkLog()->warn("SK-1100: disconnect: {}", Sk1100LastError().toStdString());
    if (inited)
        Sk1100Done();
}

bool Stopped() { return LinkStopped != 0; }

}  // namespace

TSk1100Settings Sk1100ItemSettings(int lines, double fn, int averages)
{
    TSk1100Settings s;
    s.Samples = lines;
    // The end time is the span of that many samples taken at 2.56 * fn: 8192 samples with fn 1000
    // give 3.2. A zero, negative, infinite or NaN fn leaves the default of 1000 in place.
    if (fn > 0 && std::isfinite(fn))
        s.EndTime = lines / 2.56 / fn;
    s.Averages = averages;
    s.AveragingKind = averages < 2 ? -1 : 1;
    return s;
}

bool Sk1100DescribeRoute(TRouteDBLevel *route, double sensitivity, TSk1100RouteDescription &out)
{
    // The description is emptied first, so nothing of an earlier route survives. After a stop it
    // holds just the points gathered so far and is not meant for loading.
    out = TSk1100RouteDescription{};
    out.Name = route->Name;
    int index = 0;
    for (int m = 1; m <= route->MachineCount(); ++m) {
        // Machines are counted from 1, but PointCount and PointIndex want the machine's item
        // index, so m and mi must not be mixed up.
        const int mi = route->MachineIndex(m);
        TRouteItem *machine = route->GetItem(mi);
        for (int j = 1; j <= route->PointCount(mi); ++j) {
            if (Stopped())
                return false;
            TRouteItem *item = route->GetItem(route->PointIndex(mi, j));
            TSk1100Point p;
            // The index runs on from 0 across machines: with two points on the first machine, the
            // second machine's points begin at 2.
            p.Index = index++;
            p.Channel = 1;
            p.Machine = m;
            p.PointName = TrimBlanks(item->Name().left(kSk1100NameLength));
            p.MachineName = MachineName(machine);
            p.Sensitivity = sensitivity;
            // Device() lists no sensors, so the positive marker makes the point bring its own,
            // with the sensitivity set above.
            p.SensorMarker = 1;
            p.Settings = Sk1100ItemSettings(item->Int(TRouteItem::oLines), item->Double(TRouteItem::oFN), item->Int(TRouteItem::oAverages));
            out.Points.push_back(p);
        }
    }
    return true;
}

QString Sk1100LabelMachine(const QString &label)
{
    // Cutting comes before the search for ">". "Pump 1 > Bearing 2" becomes "Pump 1 > Beari" and
    // yields "Pump 1"; a machine name that fills the 14 characters pushes the ">" out, and the
    // whole cut text is the name.
    QString text = TrimBlanks(label.left(kSk1100NameLength));
    const int at = text.indexOf(QLatin1Char('>'));
    if (at >= 0) {
        int end = at;
        if (end > 0 && text[end - 1] == QLatin1Char(' '))
            --end;
        text = text.left(end);
    }
    return TrimBlanks(text);
}

TImportZamerPtr Sk1100EntryToZamer(const TSk1100Entry &e, QString &why)
{
    const QString label = TrimBlanks(e.Label);
    const int at = label.indexOf(QLatin1Char('>'));
    if (at < 0) {
        why = QStringLiteral("метка \"%1\" без имени точки").arg(label);
        return nullptr;
    }
    // The step T / (N - 1) needs two samples at least.
    if (e.SampleCount < sk1100::kMinSamples || int(e.Samples.size()) != e.SampleCount) {
        why = QStringLiteral("точка \"%1\": недопустимое число отсчетов %2").arg(label).arg(e.SampleCount);
        return nullptr;
    }
    TImportZamerPtr z = NewImportZamer();
    // Skips the ">" and the one blank behind it: in "Pump 1 > Bearing 2" the sign is at 7, so the
    // title starts at 9.
    z->SetTitle(label.mid(at + 2));
    z->SignalType = 2;
    z->Units = 2;
    z->Rms = 0;
    z->SampleCount = e.SampleCount;
    // The record's axis starts at 0 whatever the entry's Start is. N samples enclose N - 1 steps,
    // so the last one falls on LastX: an End of 1 with 5 samples gives a step of 0.25.
    z->FirstX = 0;
    z->LastX = e.End;
    z->StepX = e.End / (e.SampleCount - 1);
    // The fields are cut out by fixed position from "YYYY-MM-DD hh:mm:ss-mmm000000". The fraction
    // behind the seconds is dropped, and a field that is not a number becomes 0.
    const QString &d = e.DateTime;
    z->Year = std::uint16_t(d.mid(0, 4).toUInt());
    z->Month = std::uint16_t(d.mid(5, 2).toUInt());
    z->Day = std::uint16_t(d.mid(8, 2).toUInt());
    z->Hour = std::uint16_t(d.mid(11, 2).toUInt());
    z->Minute = std::uint16_t(d.mid(14, 2).toUInt());
    z->Second = std::uint16_t(d.mid(17, 2).toUInt());
    // The allocation gets nothing but the record, so SampleCount must be set before it and the
    // samples written after it.
    AllocImportZamerSamples(*z);
    double peak = 0;
    for (int i = 0; i < e.SampleCount; ++i) {
        // The peak is taken from the divided value, which keeps it in the unit of the stored
        // samples: -19.62 is stored as -2 and lifts the peak to 2.
        const double v = e.Samples[std::size_t(i)] / 9.81;
        z->Samples[std::size_t(i)] = v;
        peak = std::max(peak, std::abs(v));
    }
    z->Peak = peak;
    return z;
}

bool Sk1100SaveReadings(TAgregatDBLevel *unit, TImportZamerList &records, QString &error)
{
    TImportRasklad layout;
    for (TImportZamerPtr &z : records)
        layout.AddBlock(std::move(z));
    // The pointers were moved into the layout, so the list is emptied, whether or not the save
    // succeeds. Callers that need the number of records must take it beforehand.
    records.clear();
    const bool written = layout.AutoSaveToAgregat(unit);
    if (!written)
        error = layout.LastError.isEmpty() ? QStringLiteral("ни один замер не подошел к точкам агрегата") : layout.LastError;
    return written;
}

TSk1100Outcome Sk1100Upload(TRouteDBLevel *route, int port, double sensitivity, const TSk1100ExchangeHooks &hooks)
{
    TSk1100Outcome out;
    // Both refusals, an unreadable route and too many machines, come before the port is opened, so
    // they need no closing.
    if (!route || !route->LoadItems()) {
        ShowFailure(out, QStringLiteral("не удалось прочитать файл маршрута"));
        return out;
    }
    if (route->MachineCount() > sk1100::kMaxMachines) {
        out.Message = QStringLiteral("В СК-1100 можно загрузить не более 9 агрегатов !");
        ShowMsgDlg(out.Message, mtError, mbOK);
        return out;
    }
    bool inited = false, connected = false;
    if (OpenDevice(port, hooks, inited, connected)) {
        TSk1100RouteDescription description;
        if (!Sk1100DescribeRoute(route, sensitivity, description)) {
            out.Stopped = true;
        } else if (Sk1100LoadRoute(description, Device()) == 0) {
            out.Ok = true;
        }
    }
    // Copied before CloseDevice makes further driver calls, so the text shown belongs to the step
    // that failed.
    const QString error = Sk1100LastError();
    // A stop can also surface as a failed driver call, so the stop flag is looked at before an
    // error is shown. A load that had already succeeded stays Ok.
    if (!out.Ok && (Stopped() || out.Stopped)) {
        out.Stopped = true;
        LinkLog()->info("SK-1100 upload stopped by the user");
    } else if (!out.Ok) {
        ShowFailure(out, error);
    }
    CloseDevice(inited, connected);
    return out;
}

TSk1100Outcome Sk1100Download(TRouteDBLevel *route, int port, const TSk1100ExchangeHooks &hooks)
{
    TSk1100Outcome out;
    bool inited = false, connected = false;
    std::vector<TSk1100Entry> entries;
    std::vector<TSk1100RouteRecord> routes;
    // Stays false when the opening, the route list or the reading fails, or when the device
    // reports no route; the branch below then only has to separate a stop from a failure.
    bool read = false;
    if (OpenDevice(port, hooks, inited, connected)) {
        int count = 0;
        if (Sk1100GetRoutes(count, routes) == 0 && !routes.empty()) {
            if (hooks.Info)
                hooks.Info(QStringLiteral("Получение данных"));
            read = Sk1100ReadData(routes.front().DefaultMachine, routes.front(), count, entries) == 0;
        }
    }
    if (!read) {
        if (Stopped()) {
            out.Stopped = true;
            LinkLog()->info("SK-1100 download stopped by the user");
        } else {
            ShowFailure(out, Sk1100LastError());
        }
    } else if (entries.empty()) {
        out.Message = QStringLiteral("В приборе нет измеренных точек маршрута");
        LinkLog()->info("SK-1100 download: no readings");
        ShowMsgDlg(out.Message, mtInformation, mbOK);
    } else if (!route || !route->LoadItems()) {
        ShowFailure(out, QStringLiteral("не удалось прочитать файл маршрута"));
    } else {
        QStringList problems;
        bool ranToEnd = true;
        for (int m = 1; m <= route->MachineCount(); ++m) {
            const int mi = route->MachineIndex(m);
            const QString name = MachineName(route->GetItem(mi));
            TImportZamerList records;
            for (const TSk1100Entry &e : entries) {
                // RMS entries are passed over here; they become no record and are not counted as
                // refused.
                if (e.Kind != skWaveform || Sk1100LabelMachine(e.Label) != name)
                    continue;
                QString why;
                TImportZamerPtr z = Sk1100EntryToZamer(e, why);
                if (!z) {
                    // One refused reading does not hold back the machine's others; its reason is
                    // kept for the closing message.
                    ++out.Refused;
                    problems << why;
                    LinkLog()->warn("SK-1100 download: reading refused: {}", why.toStdString());
                    continue;
                }
                records.push_back(std::move(z));
            }
            // Checked before the save, so the records just gathered are dropped, while machines
            // saved earlier stay counted in Saved.
            if (Stopped()) {
                ranToEnd = false;
                out.Stopped = true;
                break;
            }
            if (records.empty())
                continue;
            auto *unit = dynamic_cast<TAgregatDBLevel *>(route->FindArchiveLevel(mi));
            if (!unit) {
                LinkLog()->warn("SK-1100 download: machine \"{}\" is not in the archive, {} readings dropped", name.toStdString(), records.size());
                problems << QStringLiteral("агрегат \"%1\" не найден в архиве").arg(name);
                continue;
            }
            QString error;
            // Taken before the hook runs, since a sink such as Sk1100SaveReadings empties the
            // list.
            const int n = int(records.size());
            if (!hooks.Save || !hooks.Save(unit, records, error)) {
                if (error.isEmpty())
                    error = QStringLiteral("замер не записан");
                LinkLog()->warn("SK-1100 download: machine \"{}\": {}", name.toStdString(), error.toStdString());
                problems << QStringLiteral("агрегат \"%1\": %2").arg(name, error);
                continue;
            }
            out.Saved += n;
        }
        // Problems with single machines or readings do not clear Ok; they are told in the warning
        // below. Only a stop in the loop does.
        out.Ok = ranToEnd;
        if (!problems.isEmpty()) {
            out.Message = QStringLiteral("Не все замеры из прибора записаны в архив:\r") + problems.join(QLatin1Char('\r'));
            ShowMsgDlg(out.Message, mtWarning, mbOK);
        }
    }
    // Reached on success, failure and stop alike, and ahead of CloseDevice, so the lists are
    // released while the driver is still initialised.
    Sk1100FreeData(entries);
    Sk1100FreeData(routes);
    CloseDevice(inited, connected);
    return out;
}
