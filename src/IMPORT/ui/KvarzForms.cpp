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
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kImport = QStringLiteral("Import");
const QString kComPort = QStringLiteral("COMPort");

QComboBox *PortList(QWidget *parent, QLabel *&label, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    label = new QLabel(LoadResText(8502), parent);
    label->setObjectName(QStringLiteral("Label1"));
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ComboBoxPort"));
    for (int i = 1; i <= 4; ++i)
        box->addItem(QStringLiteral("COM%1").arg(i));
    const int port = MainIni ? MainIni->ReadInteger(kImport, kComPort, 2) : 2;
    box->setCurrentIndex(port >= 1 && port <= 4 ? port - 1 : 1);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box, 1);
    layout->addLayout(row);
    return box;
}

int SavePort(QComboBox *box)
{
    ReadLinkIni(QString(), LinkParams);
    const int port = box->currentIndex() + 1;
    if (MainIni && !MainIni->WriteInteger(kImport, kComPort, port))
        LinkLog()->warn("Kvarz: the port choice could not be written to {}", MainIni->FileName().toStdString());
    return port;
}

struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

QWidget *OwnerOf(TRouteDBLevel *route) { return route ? qobject_cast<QWidget *>(route->GetOwnerForm()) : nullptr; }

}  // namespace

TFormKvarzRouteUpload::TFormKvarzRouteUpload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormKvarzRouteUpload"));
    ComboBoxPort = PortList(ControlArea(), Label1, ControlLayout());
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(440, 150);
}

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
    const int port = SavePort(ComboBoxPort);
    if (!route_)
        return;
    TBusyCursor busy;
    kvarz::TKvarzLink link;
    kvarz::TExchangeView view;
    view.SetProgress = [this](int p) { SetProgress(p); };
    LastResult = kvarz::UploadRoute(link, port, *route_, view);
    Trace(QStringLiteral("upload result %1").arg(int(LastResult)));
    if (LastResult == kvarz::krDone)
        accept();
}

TFormKvarzRouteDownload::TFormKvarzRouteDownload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута из прибора"), parent), route_(route)
{
    setObjectName(QStringLiteral("FormKvarzRouteDownload"));
    ComboBoxPort = PortList(ControlArea(), Label1, ControlLayout());
    LabelRouteInfo = new QLabel(this);
    LabelRouteInfo->setObjectName(QStringLiteral("LabelRouteInfo"));
    ControlLayout()->addWidget(LabelRouteInfo);
    ListBoxRoute = new QListWidget(this);
    ListBoxRoute->setObjectName(QStringLiteral("ListBoxRoute"));
    ControlLayout()->addWidget(ListBoxRoute);
    ImportRasklad = new TDlgImportRasklad(this);
    ImportRasklad->hide();
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    resize(440, 320);
}

void TFormKvarzRouteDownload::RunExchange()
{
    const int port = SavePort(ComboBoxPort);
    if (!route_)
        return;
    TBusyCursor busy;
    ListBoxRoute->clear();
    kvarz::TKvarzLink link;
    kvarz::TExchangeView view;
    view.SetProgress = [this](int p) { SetProgress(p); };
    view.Progress = [this] { return ProgressBarImport()->value(); };
    view.SetInfo = [this](const QString &s) { LabelRouteInfo->setText(s); };
    view.AddListEntry = [this](const QString &s) { ListBoxRoute->addItem(s); };
    view.SaveReadings = [this](TAgregatDBLevel *unit, TImportZamerList &readings) {
        ImportRasklad->ClearBlocks();
        for (TImportZamerPtr &z : readings) {
            const QString title = z->Title;
            ImportRasklad->AddBlock(title, std::move(z));
        }
        readings.clear();
        return ImportRasklad->AutoSaveToAgregat(unit);
    };
    LastResult = kvarz::DownloadRoute(link, port, *route_, view);
    Trace(QStringLiteral("download result %1").arg(int(LastResult)));
    if (LastResult == kvarz::krDone)
        accept();
}

void TFormKvarzRouteDownload::ExchangeEnded()
{
    ListBoxRoute->clear();
    LabelRouteInfo->clear();
}

void ExecKvarzRouteUpload(TRouteDBLevel *route)
{
    TFormKvarzRouteUpload form(route, OwnerOf(route));
    if (form.Prepare())
        ExecModal(form);
}

void ExecKvarzRouteDownload(TRouteDBLevel *route)
{
    TFormKvarzRouteDownload form(route, OwnerOf(route));
    ExecModal(form);
}

void InstallKvarzExchange() { RouteExchanges[3] = {ExecKvarzRouteDownload, ExecKvarzRouteUpload}; }
