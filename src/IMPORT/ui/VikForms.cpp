/*
 * Runs the Dur-3 route upload and readings download over the link and keeps the download's port
 * settings in LINK.INI. The upload form must have its header and point total prepared before its
 * run, which checks the device kind and then sends the header and one record per point. The
 * download form stores its port settings first, because the link calls are given the same file,
 * then has the link fetch the route file, whose readings come back per machine and are saved
 * through a hidden layout dialog. Both accept the window only on lrOk.
 */
#include "IMPORT/ui/VikForms.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/link/LinkTexts.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/runner/LinkRunner.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "widgets/BusyCursor.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

namespace {
const QString kMain = QStringLiteral("Main");
const QString kNameCaption = QStringLiteral("Исправить имя агрегата");
// The header and the points go out under this one command; the record number tells them apart, 0
// for the header and 1 upwards for the points.
constexpr std::uint8_t kRouteWriteCommand = 11;
// The download window's speed list; entry 0 leaves the speed of the link settings.
const char *const kSpeeds[] = {"auto", "115200", "57600", "38400", "9600"};
constexpr int kSpeedCount = int(std::size(kSpeeds));

// The link settings' own speed index of a speed list entry; -1 for "auto".
int LinkIndexOfSpeed(int entry)
{
    if (entry <= 0 || entry >= kSpeedCount)
        return -1;
    // Matches by the baud text, so the order of this list need not agree with the link's own speed
    // order.
    for (int i = 0; i < 5; ++i)
        if (LinkBaudText(LinkBaudCode(i)) == QLatin1String(kSpeeds[entry]))
            return i;
    return -1;
}

// The speed list entry of a stored speed index; "auto" for one the list does not offer.
int SpeedOfLinkIndex(int index)
{
    const QString text = LinkBaudText(LinkBaudCode(index));
    for (int e = 1; e < kSpeedCount; ++e)
        if (!text.isEmpty() && text == QLatin1String(kSpeeds[e]))
            return e;
    return 0;
}

// Replaces a value outside the range and does not clamp it: 7 in the range 1 to 4 with otherwise 1
// gives 1, not 4.
int InRange(int v, int low, int high, int otherwise) { return v >= low && v <= high ? v : otherwise; }
}  // namespace

// ---------------------------------------------------------------- upload

TFormVik3Upload::TFormVik3Upload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormVik3Upload"));
    auto *box = new QGroupBox(QStringLiteral("Интерфейс"), ControlArea());
    auto *row = new QHBoxLayout(box);
    Edit1 = new QLineEdit(box);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("Изменить"), box);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    row->addWidget(Edit1, 1);
    row->addWidget(BitBtn1);
    ControlLayout()->addWidget(box);
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        LinkSetupInterface(LinkDefaultIni(), -1, -1);
        ShowInterface();
    });
    ShowInterface();
    resize(440, 160);
}

void TFormVik3Upload::ShowInterface()
{
    TLinkParams p;
    ReadLinkIni(LinkDefaultIni(), p);
    // Dump files name no port: the collector cannot be written through them.
    Edit1->setText(QStringLiteral("Порт: ") + (p.Status == lpFiles ? QString() : LinkPortText(p)));
}

// Must run before the exchange, since Upload sends header_ as it stands and takes the progress
// range from points_. If the items cannot be loaded, the header is still built, with 0 machines
// and 0 points.
void TFormVik3Upload::Prepare()
{
    points_ = 0;
    int machines = 0;
    if (route_ && route_->LoadItems()) {
        machines = route_->MachineCount();
        for (int m = 1; m <= machines; ++m)
            points_ += route_->PointCount(route_->MachineIndex(m));
    }
    header_ = MakeRouteUploadHeader(route_ ? route_->GetDisplayName() : QString(), machines, points_, false);
}

// Handed to each link write as its progress callback. Pumping events lets the window repaint and
// take clicks while the upload holds the thread; the bar ignores a step past its maximum.
void TFormVik3Upload::Advance()
{
    ProgressBarImport()->setValue(ProgressBarImport()->value() + 1);
    PumpEvents();
}

void TFormVik3Upload::RunExchange()
{
    LastResult = Upload();
    Trace(QStringLiteral("upload result %1").arg(LastResult));
    // Upload set the range by the point count, so the bar gets its percent range back whatever the
    // result.
    ProgressBarImport()->setRange(0, 100);
    if (LastResult == lrOk)
        accept();
}

// Returns lrOk only when the header and every point were written. An empty route or another device
// kind gives 0 with nothing sent. After a failure or a stop partway, the records already written
// are not taken back here.
std::int32_t TFormVik3Upload::Upload()
{
    if (!route_ || !route_->LoadItems() || route_->ItemCount() == 0)
        return 0;  // an empty route: nothing to send
    TBusyCursor busy;
    // One step for the header and one for each point: 12 points give a range of 0 to 13.
    ProgressBarImport()->setRange(0, points_ + 1);
    ProgressBarImport()->setValue(0);
    // Success is a positive value here, while the later link calls are compared with lrOk. A
    // failed init returns before the guard object exists, so LinkDone is not called for it.
    const std::int32_t init = LinkInit(QString(), QString(), {});
    if (init <= 0) {
        ShowMsgDlg(LinkErrorText(init), mtError, mbOK);
        return init;
    }
    // The link object lives from here to the end of the run, whichever way it ends.
    struct TDone {
        ~TDone() { LinkDone(); }
    } done;
    const QString ini = LinkDefaultIni();
    TLinkDeviceInfo info;
    std::int32_t r = LinkGetDeviceInfo(ini, info);
    if (r != lrOk) {
        ShowMsgDlg(LinkErrorText(r), mtError, mbOK);
        return r;
    }
    if (info.Kind() != kVik3DeviceKind) {
        LinkLog()->info("route upload refused: device kind {}", info.Kind());
        ShowMsgDlg(QStringLiteral("Данная функция доступна только для прибора Zuz-3"), mtInformation, mbOK);
        return 0;
    }
    const auto advance = [this] { Advance(); };
    r = LinkWriteData(ini, kRouteWriteCommand, 0, {}, {}, advance, header_.data(), kRouteUploadHeaderSize);
    if (r != lrOk) {
        LinkLog()->error("route header not written: {}", r);
        ShowMsgDlg(QStringLiteral("Ошибка при загрузке заголовка маршрута"), mtError, mbOK);
        return r;
    }
    // Runs on across the machines: with 3 points on the first machine and 2 on the second, the
    // second one's points go out as 4 and 5. The error texts show the same number.
    int number = 0;
    for (int m = 1; m <= route_->MachineCount(); ++m) {
        const int machineAt = route_->MachineIndex(m);
        const TRouteItem *machine = route_->GetItem(machineAt);
        for (int k = 1; k <= route_->PointCount(machineAt); ++k) {
            if (LinkStopped) {
                ShowMsgDlg(QStringLiteral("Закачка маршрута в прибор прервана пользователем."), mtInformation, mbOK);
                return lrStopped;
            }
            const TRouteItem *point = route_->GetItem(route_->PointIndex(machineAt, k));
            ++number;
            const QString failed = QStringLiteral("Ошибка при загрузке точки маршрута #") + QString::number(number);
            QString why;
            // Each point is coded just before its own write, so the points ahead of one that
            // cannot be coded have already been sent.
            const auto record = MakeVikRoutePoint(
                {point->StationName(), point->Level3Name(), point->Level4Name(), machine->Name(), point->Name()}, *point, why);
            if (!record) {
                // A band or a line count the collector has no code for: nothing of it is sent.
                LinkLog()->error("route point {} not coded: {}", number, why.toStdString());
                ShowMsgDlg(failed + QStringLiteral("\n") + why, mtError, mbOK);
                return lrInternal;
            }
            r = LinkWriteData(ini, kRouteWriteCommand, std::uint32_t(number), {}, {}, advance, record->data(),
                              kVikRoutePointSize);
            if (r != lrOk) {
                LinkLog()->error("route point {} not written: {}", number, r);
                // A write may fail with the stop flag set; the user is then told of the stop and
                // not of a bad point, while the link's own result is returned.
                if (LinkStopped)
                    ShowMsgDlg(QStringLiteral("Закачка маршрута в прибор прервана пользователем."), mtInformation, mbOK);
                else
                    ShowMsgDlg(failed, mtError, mbOK);
                return r;
            }
        }
    }
    return lrOk;
}

// ---------------------------------------------------------------- download settings

TVik3LinkSettings ReadVik3LinkSettings(const QString &linkIni)
{
    const TIniFile ini(linkIni);
    TVik3LinkSettings s;
    s.ComPort = InRange(ini.ReadInteger(kMain, QStringLiteral("ComPort"), 1), 1, 4, 1);
    s.LptPort = InRange(ini.ReadInteger(kMain, QStringLiteral("LptPort"), 1), 1, 4, 1);
    s.SpeedIndex = SpeedOfLinkIndex(ini.ReadInteger(kMain, QStringLiteral("BaudRate"), -1));
    // Kept as stored, without a range check, because the window has no button for kinds other than
    // COM and LPT.
    s.Status = ini.ReadInteger(kMain, QStringLiteral("Status"), lpUsb);
    return s;
}

bool WriteVik3LinkSettings(const QString &linkIni, bool lpt, const TVik3LinkSettings &s, bool writeKind)
{
    TIniFile ini(linkIni);
    TIniBatch batch(ini);
    bool ok = true;
    // Each write stands before "&& ok", so it runs even after an earlier one failed. Commit below
    // is called in either case too, and one failure is enough to return false.
    if (writeKind)
        ok = ini.WriteInteger(kMain, QStringLiteral("Status"), lpt ? lpLpt : lpCom) && ok;
    if (lpt) {
        ok = ini.WriteInteger(kMain, QStringLiteral("LptPort"), InRange(s.LptPort, 1, 4, 1)) && ok;
    } else {
        ok = ini.WriteInteger(kMain, QStringLiteral("ComPort"), InRange(s.ComPort, 1, 4, 1)) && ok;
        const int speed = LinkIndexOfSpeed(s.SpeedIndex);
        // "auto" has no index among the link's speeds, so the stored BaudRate stays. This also
        // preserves a stored speed that the list could not show and that was read as "auto".
        if (speed >= 0)
            ok = ini.WriteInteger(kMain, QStringLiteral("BaudRate"), speed) && ok;
    }
    return batch.Commit() && ok;
}

// ---------------------------------------------------------------- download

TFormVik3Download::TFormVik3Download(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Выгрузка замеров по маршруту"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormVik3Download"));
    // Stays hidden because only its saving of readings is used here. As a child of this window it
    // is deleted with it.
    ImportRasklad = new TDlgImportRasklad(this);
    ImportRasklad->hide();
    auto *area = ControlArea();
    Label1 = new QLabel(LoadResText(8502), area);
    Label1->setObjectName(QStringLiteral("Label1"));
    ControlLayout()->addWidget(Label1);
    auto *row = new QHBoxLayout;
    GroupPort = new QGroupBox(QStringLiteral("Тип порта"), area);
    GroupPort->setObjectName(QStringLiteral("GroupPort"));
    auto *kinds = new QVBoxLayout(GroupPort);
    RadioCom = new QRadioButton(QStringLiteral("COM"), GroupPort);
    RadioLpt = new QRadioButton(QStringLiteral("LPT"), GroupPort);
    kinds->addWidget(RadioCom);
    kinds->addWidget(RadioLpt);
    GroupPort->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(GroupPort);
    auto *right = new QVBoxLayout;
    BoxPort = new QComboBox(area);
    BoxPort->setObjectName(QStringLiteral("BoxPort"));
    right->addWidget(BoxPort);
    auto *speedRow = new QHBoxLayout;
    LabelSpeed = new QLabel(QStringLiteral("Скорость"), area);
    LabelSpeed->setObjectName(QStringLiteral("LabelSpeed"));
    BoxSpeed = new QComboBox(area);
    BoxSpeed->setObjectName(QStringLiteral("BoxSpeed"));
    for (const char *s : kSpeeds)
        BoxSpeed->addItem(QString::fromLatin1(s));
    LabelSpeed->setBuddy(BoxSpeed);
    // The window keeps its layout when the speed row hides for LPT.
    for (QWidget *w : {static_cast<QWidget *>(LabelSpeed), static_cast<QWidget *>(BoxSpeed)}) {
        QSizePolicy p = w->sizePolicy();
        p.setRetainSizeWhenHidden(true);
        w->setSizePolicy(p);
    }
    speedRow->addWidget(LabelSpeed);
    speedRow->addWidget(BoxSpeed, 1);
    right->addLayout(speedRow);
    right->addStretch();
    row->addLayout(right, 1);
    ControlLayout()->addLayout(row);
    // The download runs to its end in the link: there is nothing to stop it with.
    ButtonStop()->hide();
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    ReadLinkSettings();
    // Qt sends clicked for a user's click but not for setChecked, so checking the button in
    // ReadLinkSettings does not count as a choice of kind.
    connect(RadioCom, &QRadioButton::clicked, this, &TFormVik3Download::KindClicked);
    connect(RadioLpt, &QRadioButton::clicked, this, &TFormVik3Download::KindClicked);
    resize(400, 180);
}

void TFormVik3Download::ReadLinkSettings()
{
    settings_ = ReadVik3LinkSettings(LinkDefaultIni());
    // Every kind but LPT shows as COM. With USB stored, COM is checked, yet Status keeps USB until
    // the user clicks a kind.
    shownLpt_ = settings_.Status == lpLpt;
    (shownLpt_ ? RadioLpt : RadioCom)->setChecked(true);
    FillPortList();
}

void TFormVik3Download::FillPortList()
{
    BoxPort->clear();
    LabelSpeed->setVisible(!shownLpt_);
    BoxSpeed->setVisible(!shownLpt_);
    for (int i = 1; i <= 4; ++i)
        BoxPort->addItem((shownLpt_ ? QStringLiteral("LPT%1") : QStringLiteral("COM%1")).arg(i));
    BoxPort->setCurrentIndex((shownLpt_ ? settings_.LptPort : settings_.ComPort) - 1);
    if (!shownLpt_)
        BoxSpeed->setCurrentIndex(settings_.SpeedIndex);
}

// On entry shownLpt_ still names the old kind although the radio buttons have already changed.
// With COM3 shown and LPT clicked, 3 goes into ComPort before the list is refilled; in the other
// order the choice would be lost.
void TFormVik3Download::KindClicked()
{
    // Keep what the list shows for its kind, then show the other kind's.
    (shownLpt_ ? settings_.LptPort : settings_.ComPort) = BoxPort->currentIndex() + 1;
    if (!shownLpt_)
        settings_.SpeedIndex = BoxSpeed->currentIndex();
    shownLpt_ = RadioLpt->isChecked();
    // Set even when the click was on the button already checked, so a stored USB kind can be
    // changed to COM by clicking COM.
    kindChosen_ = true;
    FillPortList();
}

void TFormVik3Download::WriteLinkSettings()
{
    (shownLpt_ ? settings_.LptPort : settings_.ComPort) = BoxPort->currentIndex() + 1;
    if (!shownLpt_)
        settings_.SpeedIndex = BoxSpeed->currentIndex();
    // Only the shown kind's port goes to the file; one picked for the other kind before switching
    // stays in settings_.
    if (!WriteVik3LinkSettings(LinkDefaultIni(), shownLpt_, settings_, kindChosen_))
        LinkLog()->warn("Dur-3 port settings not written to {}", LinkDefaultIni().toStdString());
}

// Accepting and cancelling a dialog both end here, so the port choice is stored even when no
// download was run.
void TFormVik3Download::done(int r)
{
    WriteLinkSettings();
    TRouteExchangeForm::done(r);
}

// machine counts from 0, while MachineIndex counts from 1, hence the + 1. Returns 1 when the unit
// was written and 0 otherwise; the Save hook ignores this, and the run's total is kept in Saved.
std::int32_t TFormVik3Download::SaveMachine(int machine, std::vector<std::pair<QString, TImportZamerPtr>> &blocks)
{
    const int at = route_->MachineIndex(machine + 1);
    // The cast gives null both when no archive level is found and when the level is not a machine
    // unit.
    auto *unit = dynamic_cast<TAgregatDBLevel *>(route_->FindArchiveLevel(at));
    ImportRasklad->ClearBlocks();
    if (!unit) {
        const TRouteItem *item = route_->GetItem(at);
        LinkLog()->warn("Dur-3 download: no machine unit in the archive for {}; its {} readings are dropped",
                        item ? item->Name().toStdString() : std::string("?"), blocks.size());
        return 0;
    }
    TImportZamerList readings;
    // The readings are moved out of blocks, so the vector is cleared right after, before its
    // emptied entries can be used again.
    for (auto &[title, block] : blocks) {
        block->SetTitle(title);
        readings.push_back(std::move(block));
    }
    blocks.clear();
    const bool written = ImportRasklad->AutoSaveReadings(unit, readings);
    if (written)
        ++Saved;
    else
        LinkLog()->warn("Dur-3 download: the readings of {} were not written", unit->DiskPath().toStdString());
    ImportRasklad->ClearBlocks();
    return written ? 1 : 0;
}

void TFormVik3Download::RunExchange()
{
    // Comes first so that the link calls below, which get the LINK.INI path, find the port chosen
    // on screen.
    WriteLinkSettings();
    if (!route_ || !route_->LoadItems())
        return;
    TBusyCursor busy;
    Saved = 0;
    const QString ini = LinkDefaultIni();
    try {
        TLinkDeviceInfo info;
        LastResult = LinkGetDeviceInfo(ini, info);
        if (LastResult != lrOk) {
            ShowMsgDlg(LinkErrorText(LastResult), mtError, mbOK);
            return;
        }
        if (info.Kind() != kVik3DeviceKind) {
            LinkLog()->info("route download refused: device kind {}", info.Kind());
            // The device query itself succeeded, so without this a refused device would leave lrOk
            // in LastResult.
            LastResult = 0;
            ShowMsgDlg(QStringLiteral("Данная функция расчитана только на прибор Ziz-Adare"), mtInformation, mbOK);
            return;
        }
        TVikRouteSink sink;
        // Pushed in route order, since SaveMachine finds the machine again by its position:
        // position 2 is the route's third machine.
        for (int m = 1; m <= route_->MachineCount(); ++m)
            sink.Machines.push_back(RouteUploadName(route_->GetItem(route_->MachineIndex(m))->Name()));
        sink.Save = [this](int machine, std::vector<std::pair<QString, TImportZamerPtr>> &blocks) { SaveMachine(machine, blocks); };
        // Holds sink by reference, so sink must live until LinkReadRouteToFile returns.
        const TLinkImportCallback reader = [&sink](const QString &path, std::int32_t, const std::uint8_t *) {
            return ReadVikRouteFile(path, sink);
        };
        LastResult = LinkReadRouteToFile(ini, RouteUploadName(route_->GetDisplayName()), {{std::int32_t(kVik3DeviceKind), reader}});
    } catch (const std::exception &e) {
        LinkLog()->error("Dur-3 download ended by an exception: {}", e.what());
        LastResult = lrInternal;
        ShowMsgDlg(QStringLiteral("Внутренняя ошибка библиотеки связи с прибором."), mtError, mbOK);
        return;
    }
    Trace(QStringLiteral("download result %1, %2 machine units written").arg(LastResult).arg(Saved));
    if (LastResult == lrOk)
        accept();
    else
        ShowMsgDlg(LinkErrorText(LastResult), mtError, mbOK);
}

// ---------------------------------------------------------------- entries

void ExecVik3Upload(TRouteDBLevel *route)
{
    TFormVik3Upload form(route, ExchangeOwner(route));
    if (!CheckRouteMachineNames(route, kRouteUploadNameLength, kNameCaption))
        return;
    form.Prepare();
    ExecModal(form);
}

// Uses the upload's name length because the download, too, lists the machines by their upload
// names.
void ExecVik3Download(TRouteDBLevel *route) { ExecUploadForm<TFormVik3Download>(route, kRouteUploadNameLength); }

// The download comes first in the braces. Both functions have the same signature, so a swapped
// pair would still compile.
void InstallVik3Exchange() { RouteExchanges[5] = {ExecVik3Download, ExecVik3Upload}; }
