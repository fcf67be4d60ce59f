/*
 * Writes the machines of an archive route into the analyser as routes of their own, and reads such
 * routes back into the archive. An upload numbers its routes after those already held, then for
 * each machine creates a route, selects it and sends its points one by one. These steps share one
 * command block: it is filled, Sk2300Command sends it with a command number, and a result of 0
 * means success. A download pairs route machines with analyser routes by name and gives their
 * readings to the Save hook. Start opens the analyser, and once it succeeds both exchanges end
 * with Sk2300Close.
 */
#include "IMPORT/routes/SK2300/Sk2300Exchange.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/rasklad/ImportRasklad.h"
#include "IMPORT/routes/RouteLevel.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/ShortNumbers.h"

#include <QStringList>
#include <cmath>
#include <cstring>

using namespace sk2300;

namespace {

bool Stopped() { return LinkStopped != 0; }

// Ports other than 1, 3 and 4 are named COM2, so a port of 7 also reads "COM2". The name is used
// for the start error and its log line only.
QString PortName(int port) { return QStringLiteral("COM%1").arg((port == 1 || port == 3 || port == 4) ? port : 2); }

void ShowStartError(TSk2300Outcome &out, int port)
{
    out.Message = LoadResText(8510) + QLatin1Char('\n') + LoadResText(8511) + PortName(port) + QLatin1Char(',') + QLatin1Char('\n') + LoadResText(8512);
    ShowMsgDlg(out.Message, mtError, mbOK);
}

void ShowError(TSk2300Outcome &out, const QString &text)
{
    out.Message = text;
    LinkLog()->warn("SK-2300 exchange: {}", text.toStdString());
    ShowMsgDlg(text, mtError, mbOK);
}

// Writes the low byte first: 300 is stored as 0x2C, 0x01. Just the lower 16 bits are kept, so the
// numbers must stay within 0 to 65535.
void PutNumber(std::uint8_t *p, int v)
{
    p[0] = std::uint8_t(v & 0xFF);
    p[1] = std::uint8_t((v >> 8) & 0xFF);
}

// Opens and greets the analyser; false (the message shown) when either fails.
bool Start(TSk2300Outcome &out, int port, int speedIndex)
{
    // The greeting is tried only on an opened port. After a failure of either call the port is
    // closed below, so callers return at once without closing.
    if (Sk2300Open(port, speedIndex) && Sk2300Connect())
        return true;
    // A stop by the user ends the start without an error box.
    if (Stopped()) {
        out.Stopped = true;
    } else {
        LinkLog()->warn("SK-2300: no answer on {}", PortName(port).toStdString());
        ShowStartError(out, port);
    }
    Sk2300Close();
    return false;
}

}  // namespace

int Sk2300BaseNumber(const std::vector<TSk2300RouteEntry> &entries)
{
    // An empty list gives 0, so the first route loaded into an empty analyser gets number 1.
    int base = 0;
    for (const auto &e : entries)
        base = std::max(base, int(e.Number()));
    return base;
}

bool Sk2300SaveReadings(TAgregatDBLevel *unit, TSk2300Readings &readings, QString &error)
{
    TImportRasklad layout;
    for (TSk2300Reading &r : readings)
        layout.AddBlock(r.Text, std::move(r.Record));
    // The records were moved out, so the list is emptied on failure too; the download therefore
    // counts the readings before it calls the sink.
    readings.clear();
    const bool written = layout.AutoSaveToAgregat(unit);
    if (!written)
        error = layout.LastError.isEmpty() ? QStringLiteral("ни один замер не подошел к точкам агрегата") : layout.LastError;
    return written;
}

TSk2300Outcome Sk2300Upload(TRouteDBLevel *route, int port, int speedIndex, float sensitivity, const TSk2300ExchangeHooks &hooks)
{
    TSk2300Outcome out;
    if (!route || !route->LoadItems()) {
        ShowError(out, QStringLiteral("Не удалось прочитать файл маршрута"));
        return out;
    }
    if (!Start(out, port, speedIndex))
        return out;
    // A reference to the block the commands work on, not a copy. It is zeroed before each new
    // filling, so that no bytes of the previous command or its answer are sent along.
    auto &block = Sk2300Block();
    std::vector<TSk2300RouteEntry> held;
    int highest = 0;
    Sk2300ListRoutes(held, &highest);
    // The larger of the two results counts: with a highest of 5 and a held route numbered 7, new
    // routes start at 8, and no listed number is used again.
    int base = std::max(highest, Sk2300BaseNumber(held));
    const int machines = route->MachineCount();
    bool failed = false;
    QStringList notCreated;  // the machines the analyser made no route for
    for (int i = 1; i <= machines && !failed; ++i) {
        if (Stopped()) {
            out.Stopped = true;
            break;
        }
        const int mi = route->MachineIndex(i);
        TRouteItem *machine = route->GetItem(mi);
        const int n = route->PointCount(mi);
        const int number = base + i;
        block.fill(0);
        // Layout for command 10: route number at byte 2, point count at byte 4, name from byte 6.
        // The name takes at most 16 bytes, and a shorter one is followed by the zeros of the fill.
        PutNumber(block.data() + 2, number);
        PutNumber(block.data() + 4, n);
        const QByteArray name = ToDosCyrillic(machine->Name().left(kSk2300NameLength));
        std::memcpy(block.data() + 6, name.constData(), std::size_t(std::min<qsizetype>(name.size(), 16)));
        const int created = Sk2300Command(10);
        if (created != 0) {
            // The next machine takes this number.
            LinkLog()->warn("SK-2300: route {} \"{}\" not created ({})", number, machine->Name().toStdString(), created);
            notCreated << QStringLiteral("\"%1\" (код %2)").arg(TrimBlanks(machine->Name())).arg(created);
            // Balances the step of i: with base 7 the first machine tries 8; if that fails, base
            // drops to 6 and the second machine tries 6 + 2 = 8 again.
            --base;
            continue;
        }
        block.fill(0);
        PutNumber(block.data() + 2, number);
        Sk2300Command(18);
        Delay(100);
        // The route is selected by its number, whatever the answer to the end of the exchange left.
        block.fill(0);
        PutNumber(block.data() + 2, number);
        const int selected = Sk2300Command(12);
        if (selected != 0) {
            ShowError(out, QStringLiteral("Прибор не выбрал маршрут %1 \"%2\" (код %3)").arg(number).arg(machine->Name()).arg(selected));
            // A route that cannot be selected ends the whole upload, unlike one that could not be
            // created, because the points that follow would have no chosen route to go to.
            failed = true;
            break;
        }
        Delay(100);
        // Sends as many points as command 10 announced for this route, numbered from 1 within it.
        for (int j = 1; j <= n && !failed; ++j) {
            if (Stopped()) {
                out.Stopped = true;
                // Set together with Stopped to leave both loops; the half-filled route then stays
                // out of Created, and the closing command is not sent.
                failed = true;
                break;
            }
            TRouteItem *item = route->GetItem(route->PointIndex(mi, j));
            TSk2300PointDefinition d;
            d.MachineName = machine->Name();
            d.PointName = item->Name();
            d.Units = item->Int(TRouteItem::oUnits);
            d.SignalType = item->Int(TRouteItem::oSignalType);
            d.Number = j;
            d.Lines = item->Int(TRouteItem::oLines);
            d.Averages = item->Int(TRouteItem::oAverages);
            d.Tacho = item->Bytes[TRouteItem::oTachoStart] != 0;
            d.F0 = item->Double(TRouteItem::oF0);
            d.FN = item->Double(TRouteItem::oFN);
            d.Sensitivity = sensitivity;
            const auto record = Sk2300PointRecord(d);
            // The point record follows the two leading bytes, so it must fit into the block less
            // those two.
            block.fill(0);
            block[1] = 255;
            std::memcpy(block.data() + 2, record.data(), record.size());
            const int written = Sk2300Command(16);
            if (written != 0) {
                ShowError(out, QStringLiteral("Прибор не принял точку %1 \"%2\" маршрута %3 \"%4\" (код %5)")
                                   .arg(j).arg(item->Name()).arg(number).arg(machine->Name()).arg(written));
                failed = true;
            }
        }
        if (failed)
            break;
        // Reached only after the analyser has accepted the machine's points, so Created lists
        // completely written routes.
        out.Created.push_back(number);
        // Percent of machines handled: the first of three gives 33, the second 67. The cast keeps
        // the division from being cut to 0. A machine without a created route sends no pulse.
        if (hooks.Progress)
            hooks.Progress(int(std::lround(double(i) / machines * 100)));
    }
    if (!failed && !out.Stopped) {
        // A missing answer here is only logged; the routes were already accepted point by point,
        // and the outcome does not change.
        if (Sk2300Command(18) != 0)
            LinkLog()->warn("SK-2300: the end of the upload was not answered");
        // A route the analyser would not create leaves its machine out: that is told, and an
        // upload that created nothing at all is not a done one.
        if (notCreated.isEmpty()) {
            out.Ok = true;
        } else {
            const QString text = QStringLiteral("Прибор не создал маршруты агрегатов:\n") + notCreated.join(u'\n');
            if (out.Created.empty()) {
                ShowError(out, text);
            } else {
                out.Message = text;
                LinkLog()->warn("SK-2300 exchange: {}", text.toStdString());
                ShowMsgDlg(text, mtWarning, mbOK);
                // Some routes were written, so the upload counts as done and the left-out machines
                // are told as a warning. With none written Ok stays false.
                out.Ok = true;
            }
        }
    }
    if (out.Stopped)
        LinkLog()->info("SK-2300 upload stopped by the user");
    Sk2300Close();
    return out;
}

TSk2300Outcome Sk2300Download(TRouteDBLevel *route, int port, int speedIndex, const TSk2300ExchangeHooks &hooks)
{
    TSk2300Outcome out;
    if (!Start(out, port, speedIndex))
        return out;
    if (hooks.Info)
        hooks.Info(QStringLiteral("Получение списка маршрутов"));
    std::vector<TSk2300RouteEntry> held;
    Sk2300ListRoutes(held);
    QStringList problems;
    // The route file is read after the analyser has been greeted and its routes listed; a missing
    // or unreadable route is told through the common warning at the end and leaves Ok false.
    if (route && route->LoadItems()) {
        bool ranToEnd = true;
        for (int i = 1; i <= route->MachineCount(); ++i) {
            const int mi = route->MachineIndex(i);
            // Cut to the length the upload uses for route names, then trimmed, so that a machine
            // finds the route loaded for it.
            const QString name = TrimBlanks(route->GetItem(mi)->Name().left(kSk2300NameLength));
            // Points into held, which must not change while the entry is in use. When several
            // routes bear the same name, the first one listed is taken.
            const TSk2300RouteEntry *entry = nullptr;
            for (const auto &e : held)
                if (e.Name() == name) {
                    entry = &e;
                    break;
                }
            if (!entry) {
                LinkLog()->info("SK-2300 download: no analyser route \"{}\"", name.toStdString());
                continue;
            }
            if (hooks.Info)
                hooks.Info(name);
            TSk2300Readings readings;
            // A result of 3 is a user stop and ends the download; 1 is a failed read, noted before
            // going on to the next machine. A route without readings is passed over without a
            // message.
            const int r = Sk2300ReadRoute(entry->Number(), entry->PointCount(), readings, hooks.Progress);
            if (r == 3) {
                ranToEnd = false;
                out.Stopped = true;
                break;
            }
            if (r == 1 || readings.empty()) {
                if (r == 1)
                    problems << QStringLiteral("маршрут \"%1\" не прочитан").arg(name);
                continue;
            }
            // Null when no archive level is found and also when the level found is not a machine
            // unit.
            auto *unit = dynamic_cast<TAgregatDBLevel *>(route->FindArchiveLevel(mi));
            if (!unit) {
                LinkLog()->warn("SK-2300 download: machine \"{}\" is not in the archive, {} readings dropped", name.toStdString(), readings.size());
                continue;
            }
            QString error;
            const int n = int(readings.size());
            // An unset hook counts as a failed save. The sink may leave the error empty, so a
            // general text stands in for it.
            if (!hooks.Save || !hooks.Save(unit, readings, error)) {
                if (error.isEmpty())
                    error = QStringLiteral("замер не записан");
                problems << QStringLiteral("агрегат \"%1\": %2").arg(name, error);
                continue;
            }
            out.Saved += n;
        }
        // Set when the loop went through the machines without a stop, even if some of them had
        // problems; those appear in the warning.
        out.Ok = ranToEnd;
    } else {
        problems << QStringLiteral("не удалось прочитать файл маршрута");
    }
    if (!problems.isEmpty()) {
        out.Message = QStringLiteral("Не все замеры из прибора записаны в архив:\n") + problems.join(QLatin1Char('\n'));
        LinkLog()->warn("SK-2300 download: {}", out.Message.toStdString());
        ShowMsgDlg(out.Message, mtWarning, mbOK);
    }
    Sk2300Close();
    return out;
}
