/*
 * Carries out one route upload or download from start to end, talking to the user through message
 * boxes and to the window through the view's callbacks. Both directions create a TRun first: its
 * Begin settles the link settings, opens the link and checks the device kind, and its destructor
 * undoes this on every way out. The upload then sends the header, settles a clash of names and
 * writes the points over one open port. The download lets the link fetch the route into a file and
 * has a reader hand over the readings machine by machine. LinkStopped and LinkObject are globals
 * shared with the link code.
 */
#include "IMPORT/routes/Orsel/OrselExchange.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/rasklad/ImportRasklad.h"
#include "IMPORT/routes/Orsel/OrselRoute.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/runner/LinkRunner.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <exception>
#include <memory>

namespace {

const QString kInternalText = QStringLiteral("Внутренняя ошибка библиотеки связи с прибором.");

void Error(const QString &text) { ShowMsgDlg(text, mtError, mbOK); }
void Info(const QString &text) { ShowMsgDlg(text, mtInformation, mbOK); }

// One run of an exchange: the link settings it uses, the link object held from LinkInit to the
// end, and the reset whatever way the run ends.
class TRun {
public:
    explicit TRun(const TOrselExchangeView &view) : view_(view) {}
    // Runs on every return and also when an exception passes through. The members are destroyed
    // after this body, so the temporary settings file still exists while LinkDone runs. The view's
    // callbacks are called here too and must not throw, since an exception leaving a destructor
    // ends the program.
    ~TRun()
    {
        // The reset: the user's stop stays set until the next Start clears it.
        LinkStopped = 1;
        // LinkDone is paired with a successful LinkInit only; a run that ended earlier has nothing
        // to close.
        if (inited_)
            LinkDone();
        Status(QStringLiteral(" Статус "));
        if (view_.Progress)
            view_.Progress(0, 0, 0);
    }
    TRun(const TRun &) = delete;
    TRun &operator=(const TRun &) = delete;

    void Status(const QString &text) const
    {
        if (view_.Status)
            view_.Status(text);
        // The exchange runs inside one long call of the window, so waiting events are handled here
        // after each status change.
        PumpEvents();
    }
    void Step() const
    {
        if (view_.Step)
            view_.Step();
        PumpEvents();
    }
    const QString &Ini() const { return ini_; }

    // Steps shared by both directions: the dump-file question, the link, the device and its
    // kind. False (the user told) when the run cannot go on.
    bool Begin(int points, const QString &wrongDevice)
    {
        // ini_ names the default file until the copy below is complete, and changes only after
        // both the copying and the write of Status have succeeded.
        ini_ = LinkDefaultIni();
        TLinkParams params;
        LinkParamsDefaults(params);
        ReadLinkIni(ini_, params);
        if (params.Status == lpFiles) {
            // Any answer but yes ends the run without a further message.
            if (ShowMsgDlg(QStringLiteral("Выбрана загрузка из файлов. Выбрать USB-порт ?"), mtConfirmation, mbYes | mbCancel) != mrYes)
                return false;
            // USB for this exchange only: the link reads its settings again at every call, so
            // the calls of this run get a copy of LINK.INI that names USB; LINK.INI keeps its own.
            copy_ = std::make_unique<QTemporaryDir>();
            const QString path = copy_->isValid() ? copy_->filePath(QStringLiteral("LINK.INI")) : QString();
            // A missing LINK.INI is no failure: the copy then starts empty and gets only the
            // Status written below. An empty path means that the temporary folder could not be
            // made.
            if (path.isEmpty() || (QFile::exists(ini_) && !QFile::copy(ini_, path))) {
                LinkLog()->error("link settings not copied from {}", ini_.toStdString());
                Error(LinkErrorText(lrIOIniFile));
                return false;
            }
            TIniFile ini(path);
            if (!ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Status"), lpUsb)) {
                Error(LinkErrorText(lrIOIniFile));
                return false;
            }
            ini_ = path;
        }
        // The destructor of the previous run left the stop set, so it has to be cleared before the
        // first link call. A stop that comes during the search is not cleared again.
        LinkStopped = 0;
        if (view_.Progress)
            view_.Progress(0, points, 0);
        Status(QStringLiteral(" Поиск прибора "));
        const std::int32_t init = LinkInit(ini_, {}, {});
        // Both conditions count: a positive answer and an existing link object, since the upload
        // dereferences LinkObject later.
        inited_ = init > 0 && LinkObject;
        if (!inited_) {
            Error(LinkErrorText(init));
            return false;
        }
        TLinkDeviceInfo info;
        const std::int32_t r = LinkGetDeviceInfo(ini_, info);
        if (r != lrOk) {
            Error(LinkErrorText(r));
            return false;
        }
        // The kind is checked before any route data is sent or asked for, so a device of another
        // kind is left as it was.
        if (!IsOrselRouteKind(info.Kind())) {
            LinkLog()->info("route exchange refused for device kind {}", info.Kind());
            Info(wrongDevice);
            return false;
        }
        return true;
    }

private:
    // Held by reference: the view must outlive the run, whose destructor still uses it.
    const TOrselExchangeView &view_;
    QString ini_;
    // Owns the folder with the copied LINK.INI; the folder is removed when the run is destroyed.
    std::unique_ptr<QTemporaryDir> copy_;
    bool inited_ = false;
};

int PointTotal(const TRouteDBLevel &route)
{
    // Machines are numbered from 1, and MachineIndex turns the number into the item index that
    // PointCount expects. Machines with 3 and 5 points give 8.
    int total = 0;
    for (int m = 1; m <= route.MachineCount(); ++m)
        total += route.PointCount(route.MachineIndex(m));
    return total;
}

// "Маршрут с именем "%s" ..." with the name.
QString Named(const QString &text, const QString &name) { return QString(text).replace(QStringLiteral("%s"), name); }

bool UploadRun(TRouteDBLevel &route, const TOrselExchangeView &view)
{
    // Declared before the lambdas that refer to it, so it is destroyed after them.
    TRun run(view);
    const QString name = RouteUploadName(route.GetDisplayName());
    const int machines = route.MachineCount(), total = PointTotal(route);
    if (!run.Begin(total, QStringLiteral("Данная функция реализована только для приборов Orsel-8, Orsel2М, Orsel-С, "
                                         "Norda Scope-2 и Zuz-3.\nДля того чтобы закачать маршрут выберите "
                                         "соответствующий прибор.")))
        return false;
    run.Status(QStringLiteral(" Загрузка заголовка маршрута "));
    const auto header = MakeRouteUploadHeader(name, machines, total, true);
    const TLinkDoneCallback done = [&run] { run.Step(); };
    const std::int32_t r = LinkWriteData(run.Ini(), lcWriteRoute, 0, {}, {}, done, header.data(), kRouteUploadHeaderSize);
    // The answer has three ranges: lrOk, an error below kLinkDeviceStatusBase, and from that base
    // up the number of a route of this name already on the device. Base + 3 means route 3, and
    // that number is what the deletion below needs.
    if (r != lrOk && r < kLinkDeviceStatusBase) {
        Error(LinkErrorText(r));
        return false;
    }
    if (r >= kLinkDeviceStatusBase) {
        LinkLog()->info("the device holds route {} of the name {}", r - kLinkDeviceStatusBase, name.toStdString());
        if (ShowMsgDlg(Named(QStringLiteral("Маршрут с именем \"%s\" уже существует в приборе.\nЖелаете его перезаписать?"), name),
                       mtConfirmation, mbYes | mbNo) != mrYes)
            return false;
        run.Status(QStringLiteral(" Удаление маршрута "));
        if (LinkDeleteRoute(run.Ini(), std::uint32_t(r - kLinkDeviceStatusBase)) != lrOk) {
            Error(QStringLiteral("Ошибка при удалении маршрута"));
            return false;
        }
    }
    // Counts points across all machines; shown reads it by reference and so displays the current
    // value at each call.
    int counter = 0;
    auto shown = [&] { run.Status(QStringLiteral(" Загружено точек (%1/%2)").arg(counter).arg(total)); };
    shown();
    TLink &link = *LinkObject;
    // The port stays open for all points, so each way out from here on has to call ClosePort
    // first.
    if (link.OpenPort() != lrOk) {
        LinkLog()->error("route upload: port not opened");
        return false;
    }
    for (int m = 1; m <= machines; ++m) {
        const int mi = route.MachineIndex(m);
        const TRouteItem *machine = route.GetItem(mi);
        for (int k = 1; k <= route.PointCount(mi); ++k) {
            // Checked before each point, so a stop pressed between two writes ends the upload
            // without starting another.
            if (LinkStopped) {
                link.ClosePort();
                Info(LinkErrorText(lrStopped));
                return false;
            }
            const TRouteItem *point = route.GetItem(route.PointIndex(mi, k));
            const TRoutePointNames names{point->StationName(), point->Level3Name(), point->Level4Name(), machine->Name(),
                                         point->Name()};
            // The number in the record and the number given with the write command must agree: the
            // record is built with counter + 1, then counter moves up and goes into the command.
            // Number 0 was used for the header, so points start at 1.
            const auto record = MakeOrselRoutePoint(counter + 1, names, *point);
            ++counter;
            if (link.WriteData(lcWriteRoute, std::uint32_t(counter), {}, {}, done, record.data(), kOrselRoutePointSize) != lrOk) {
                link.ClosePort();
                // Stop pressed while the point was on its way ends the write too: that is the
                // user's stop, not a point the device refused.
                if (LinkStopped) {
                    LinkLog()->info("route upload stopped by the user at point {}", counter);
                    Info(LinkErrorText(lrStopped));
                } else {
                    Error(QStringLiteral("Ошибка при загрузке точки маршрута #%1").arg(counter));
                }
                return false;
            }
            shown();
        }
    }
    link.ClosePort();
    // The counter is still 0 here only when no machine of the route has a point.
    if (counter > 0)
        Info(Named(QStringLiteral("Маршрут с именем \"%s\" успешно закачан в прибор"), name));
    else
        Info(Named(QStringLiteral("Обнаружена ошибка в маршруте с именем \"%s\". Пожалуйста исправте ее или пересоздайте "
                                  "маршрут заново."),
                   name));
    return true;
}

bool DownloadRun(TRouteDBLevel &route, const TOrselExchangeView &view)
{
    TRun run(view);
    // The number of points is not known before a download, so the progress starts with a range of
    // 0.
    if (!run.Begin(0, QStringLiteral("Данная функция реализована только для приборов Orsel-8, Orsel-2М,\nOrsel-С, Norda "
                                     "Scope-2, Tavro-1, Tavro-4 и Zuz-3.\nДля того чтобы скачать маршрут выберите "
                                     "соответствующий прибор.")))
        return false;
    const auto save = view.Save ? view.Save : OrselSaveReadings;
    TOrselRouteSink sink;
    // The reader compares these names with the ones in the file, so they are brought to the form
    // an upload sends. The order matters as well: entry 0 is machine 1, and the sink reports
    // machines by this index.
    for (int m = 1; m <= route.MachineCount(); ++m)
        sink.Machines.push_back(RouteUploadName(route.GetItem(route.MachineIndex(m))->Name()));
    sink.Stopped = [] { return LinkStopped != 0; };
    sink.Save = [&route, &save](int machine, TImportZamerList &blocks) {
        // The sink counts machines from 0 and MachineIndex from 1, hence the + 1. The cast gives
        // null both for no level and for a level of another type.
        auto *unit = dynamic_cast<TAgregatDBLevel *>(route.FindArchiveLevel(route.MachineIndex(machine + 1)));
        if (!unit) {
            LinkLog()->warn("route machine {}: no machine unit in the archive, {} readings discarded", machine + 1, blocks.size());
        } else if (!save(unit, blocks)) {
            // A machine that could not be saved is only logged; the download goes on with the next
            // one and its result is not changed.
            LinkLog()->warn("route machine {}: no measurement written", machine + 1);
        }
        blocks.clear();
    };
    // The reader's own answer: the link passes on only its transfer's.
    std::int32_t read = lrOk;
    bool called = false;
    TLinkImportPairs pairs;
    // Each kind gets the same reader, and the kind the link passes back tells it the file layout.
    // The lambdas hold references to locals of this function, which is sound because they are
    // called before LinkReadRouteByKind returns.
    for (std::uint32_t kind : OrselRouteKinds())
        pairs.emplace_back(std::int32_t(kind), [&sink, &read, &called](const QString &file, std::int32_t k, const std::uint8_t *) {
            called = true;
            read = ReadOrselRouteFile(std::uint32_t(k), file, sink);
            return read;
        });
    std::int32_t r;
    try {
        r = LinkReadRouteByKind(
            run.Ini(), RouteUploadName(route.GetDisplayName()), pairs, [&run](const QString &text) { run.Status(text); },
            [&view](int minimum, int maximum, int position) {
                if (view.Progress)
                    view.Progress(minimum, maximum, position);
                PumpEvents();
            });
    } catch (const std::exception &e) {
        LinkLog()->error("route download ended by an exception: {}", e.what());
        Error(kInternalText);
        return false;
    }
    // The reader's answer replaces only a success of the link; an error of the transfer itself is
    // kept.
    if (r == lrOk && called && read != lrOk)
        r = read;
    if (r != lrOk) {
        LinkLog()->error("route download: {}", r);
        Error(LinkErrorText(r));
        return false;
    }
    return true;
}
}  // namespace

bool OrselSaveReadings(TAgregatDBLevel *unit, TImportZamerList &readings)
{
    TImportRasklad layout;
    for (TImportZamerPtr &r : readings) {
        // The title is copied first, because r is empty once it has been moved into the layout.
        const QString title = r->Title;
        layout.AddBlock(title, std::move(r));
    }
    // Only emptied pointers are left in the list; the caller gets it back empty whether or not
    // anything is written.
    readings.clear();
    const bool written = layout.AutoSaveToAgregat(unit);
    layout.ClearBlocks();
    return written;
}

QString OrselInterfaceText(const QString &iniPath)
{
    TLinkParams p;
    LinkParamsDefaults(p);
    ReadLinkIni(iniPath, p);
    // The dump folder stands as " (folder)" after the blank, as the other port names do.
    return QStringLiteral("Порт: ") + (p.Status == lpFiles ? QStringLiteral(" (%1)").arg(p.FlashDir) : LinkPortText(p));
}

bool OrselUpload(TRouteDBLevel &route, const TOrselExchangeView &view)
{
    if (!route.LoadItems() || route.ItemCount() == 0) {
        Error(QStringLiteral("Невозможно загрузить в прибор пустой маршрут"));
        // No TRun exists on this path, so the stop that its destructor would set is set here.
        LinkStopped = 1;
        return false;
    }
    try {
        // An exception leaves UploadRun before it is caught, so the link is already closed when
        // the message appears. DownloadRun catches around the link call instead, and there the run
        // is still open during the message.
        return UploadRun(route, view);
    } catch (const std::exception &e) {
        LinkLog()->error("route upload ended by an exception: {}", e.what());
        Error(kInternalText);
    }
    return false;
}

bool OrselDownload(TRouteDBLevel &route, const TOrselExchangeView &view)
{
    if (!route.LoadItems()) {
        Error(QStringLiteral("Не удалось прочитать файл маршрута"));
        return false;
    }
    return DownloadRun(route, view);
}
