/*
 * Runs the Microlog route exchanges in two windows built on the common exchange form. Each run
 * takes the port from the combo, builds a link and a view of callbacks on the stack, and hands
 * both to the upload or download function, which reports back through the view until it returns a
 * result. Only a finished result closes the window; any other leaves it open with LastResult set.
 * The install function puts both entry points into the shared exchange table, where they are found
 * by collector type.
 */
#include "IMPORT/ui/MicrologForms.h"

#include "IMPORT/ui/DlgImportRasklad.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/Microlog/MicrologRecords.h"
#include "IMPORT/routes/RouteLevel.h"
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
#include <QPushButton>
#include <QVBoxLayout>

TFormMicrologUpload::TFormMicrologUpload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormMicrologUpload"));
    ComboBoxPort = ExchangePortList(ControlArea(), Label1, ControlLayout());
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(360, 150);
}

void TFormMicrologUpload::RunExchange()
{
    // This call comes before the route check, so it is made even when there is no route to send.
    const int port = SaveExchangePort(ComboBoxPort, "Microlog");
    if (!route_)
        return;
    TBusyCursor busy;
    microlog::TMicrologLink link;
    microlog::TExchangeView view;
    // The callback captures this window, and the view lives only for this call, so nothing may
    // keep the view after UploadRoute returns.
    view.SetProgress = [this](int p) { SetProgress(p); };
    LastResult = microlog::UploadRoute(link, port, *route_, Microlog40Flag, view);
    Trace(QStringLiteral("upload result %1").arg(int(LastResult)));
    if (LastResult == microlog::urDone)
        accept();
}

TFormMicrologRouteDownload::TFormMicrologRouteDownload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута из прибора"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormMicrologRouteDownload"));
    ComboBoxPort = ExchangePortList(ControlArea(), Label1, ControlLayout());
    LabelRouteInfo = new QLabel(this);
    LabelRouteInfo->setObjectName(QStringLiteral("LabelRouteInfo"));
    ControlLayout()->addWidget(LabelRouteInfo);
    IntListBoxRoute = new QListWidget(this);
    IntListBoxRoute->setObjectName(QStringLiteral("IntListBoxRoute"));
    ControlLayout()->addWidget(IntListBoxRoute);
    // The dialog is a child of this window, which therefore frees it. It is hidden explicitly
    // because a child left alone may be shown together with its parent.
    ImportRasklad = new TDlgImportRasklad(this);
    ImportRasklad->hide();
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(380, 300);
}

void TFormMicrologRouteDownload::RunExchange()
{
    const int port = SaveExchangePort(ComboBoxPort, "Microlog");
    if (!route_)
        return;
    TBusyCursor busy;
    // A second run in the same window would otherwise append its routes below those of the first.
    IntListBoxRoute->clear();
    microlog::TMicrologLink link;
    microlog::TExchangeView view;
    view.SetProgress = [this](int p) { SetProgress(p); };
    view.SetInfo = [this](const QString &s) { LabelRouteInfo->setText(s); };
    view.SaveReadings = [this](TAgregatDBLevel *unit, TImportZamerList &readings) { return ImportRasklad->AutoSaveReadings(unit, readings); };
    // The device's routes appear as the list is read, before their readings are fetched.
    view.AddRoute = [this](const microlog::TDeviceRoute &r) {
        auto *item = new QListWidgetItem(r.Name, IntListBoxRoute);
        item->setData(Qt::UserRole, r.Id);
    };
    LastResult = microlog::DownloadRoute(link, port, *route_, Microlog40Flag, view);
    Trace(QStringLiteral("download result %1").arg(int(LastResult)));
    if (LastResult == microlog::drDone)
        accept();
}

// Only the info line is emptied; the list of device routes stays until the next run clears it.
void TFormMicrologRouteDownload::ExchangeEnded() { LabelRouteInfo->clear(); }

void ExecMicrologRouteUpload(TRouteDBLevel *route) { ExecUploadForm<TFormMicrologUpload>(route, microlog::kNameWidth); }
void ExecMicrologRouteDownload(TRouteDBLevel *route) { ExecExchangeForm<TFormMicrologRouteDownload>(route); }

void InstallMicrologExchange()
{
    // The type number is the index into the table, so the table must reach at least index 7.
    // Within an entry the download comes first and the upload second.
    for (const int type : {2, 7})
        RouteExchanges[std::size_t(type)] = {ExecMicrologRouteDownload, ExecMicrologRouteUpload};
}
