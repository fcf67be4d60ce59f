/*
 * Runs a route upload to a Kvarz collector or a download from it, each in its own modal window.
 * RunExchange saves the chosen port, ties the callbacks of a TExchangeView to the window's widgets
 * and hands both to the exchange function. The result stays in LastResult, and krDone closes the
 * window with accept. The upload has to pass Prepare before it is shown, while the download opens
 * directly. InstallKvarzExchange makes both reachable through RouteExchanges.
 */
#include "IMPORT/ui/KvarzForms.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/Kvarz/KvarzRecords.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "widgets/BusyCursor.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFormKvarzRouteUpload::TFormKvarzRouteUpload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormKvarzRouteUpload"));
    ComboBoxPort = ExchangePortList(ControlArea(), Label1, ControlLayout());
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(440, 150);
}

// False means the window must not be opened. A null route is refused silently, a one-character
// name with a message; after that the machine name check decides.
bool TFormKvarzRouteUpload::Prepare()
{
    if (!route_)
        return false;
    if (route_->GetDisplayName().size() < 2) {
        ShowMsgDlg(QStringLiteral("Наименование маршрута для Кварца должно быть не менее 2-х символов !"), mtError, mbOK);
        return false;
    }
    return CheckRouteMachineNames(route_, kvarz::kShortName, QStringLiteral("Исправить имя агрегата"));
}

void TFormKvarzRouteUpload::RunExchange()
{
    // The port choice is saved first, so it is kept even when there is no route to exchange.
    const int port = SaveExchangePort(ComboBoxPort, "Kvarz");
    if (!route_)
        return;
    TBusyCursor busy;
    kvarz::TKvarzLink link;
    kvarz::TExchangeView view;
    // The view and the link are locals, so the captured this is used during this call alone.
    view.SetProgress = [this](int p) { SetProgress(p); };
    LastResult = kvarz::UploadRoute(link, port, *route_, view);
    Trace(QStringLiteral("upload result %1").arg(int(LastResult)));
    // With other results the window stays open, and LastResult tells what happened.
    if (LastResult == kvarz::krDone)
        accept();
}

TFormKvarzRouteDownload::TFormKvarzRouteDownload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута из прибора"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormKvarzRouteDownload"));
    ComboBoxPort = ExchangePortList(ControlArea(), Label1, ControlLayout());
    LabelRouteInfo = new QLabel(this);
    LabelRouteInfo->setObjectName(QStringLiteral("LabelRouteInfo"));
    ControlLayout()->addWidget(LabelRouteInfo);
    ListBoxRoute = new QListWidget(this);
    ListBoxRoute->setObjectName(QStringLiteral("ListBoxRoute"));
    ControlLayout()->addWidget(ListBoxRoute);
    // Stays hidden: it is used for its AutoSaveReadings during the download and belongs to this
    // form as its child.
    ImportRasklad = new TDlgImportRasklad(this);
    ImportRasklad->hide();
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(440, 320);
}

void TFormKvarzRouteDownload::RunExchange()
{
    const int port = SaveExchangePort(ComboBoxPort, "Kvarz");
    if (!route_)
        return;
    TBusyCursor busy;
    // Removes the entries of an earlier run before new ones are added.
    ListBoxRoute->clear();
    kvarz::TKvarzLink link;
    kvarz::TExchangeView view;
    view.SetProgress = [this](int p) { SetProgress(p); };
    // The exchange reads the current percentage back from the bar, so the bar itself holds that
    // state.
    view.Progress = [this] { return ProgressBarImport()->value(); };
    view.SetInfo = [this](const QString &s) { LabelRouteInfo->setText(s); };
    view.AddListEntry = [this](const QString &s) { ListBoxRoute->addItem(s); };
    // The readings are passed by reference to the hidden dialog, and its answer goes straight back
    // to the exchange.
    view.SaveReadings = [this](TAgregatDBLevel *unit, TImportZamerList &readings) { return ImportRasklad->AutoSaveReadings(unit, readings); };
    LastResult = kvarz::DownloadRoute(link, port, *route_, view);
    Trace(QStringLiteral("download result %1").arg(int(LastResult)));
    if (LastResult == kvarz::krDone)
        accept();
}

// Empties the list and the route line, so nothing from the finished exchange stays on view.
void TFormKvarzRouteDownload::ExchangeEnded()
{
    ListBoxRoute->clear();
    LabelRouteInfo->clear();
}

void ExecKvarzRouteUpload(TRouteDBLevel *route)
{
    // The form is built before the check because Prepare is its member; if that fails, the form is
    // destroyed without being shown.
    TFormKvarzRouteUpload form(route, ExchangeOwner(route));
    if (form.Prepare())
        ExecModal(form);
}

void ExecKvarzRouteDownload(TRouteDBLevel *route) { ExecExchangeForm<TFormKvarzRouteDownload>(route); }

// The download comes first in the pair. Both functions have the same signature, so swapping them
// would still compile.
void InstallKvarzExchange() { RouteExchanges[3] = {ExecKvarzRouteDownload, ExecKvarzRouteUpload}; }
