/*
 * Runs the route upload and readings download of the Orsel collectors in windows that share one
 * base. The base builds the interface line, the change button and a status group that takes over
 * the common progress bar. ViewOf turns such a window into the callbacks the exchange functions
 * report through; the download adds a Save callback that writes each unit's readings through a
 * hidden layout dialog. LastResult keeps the outcome, and the window closes itself only on
 * success.
 */
#include "IMPORT/ui/OrselForms.h"

#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/Orsel/OrselExchange.h"
#include "IMPORT/routes/Orsel/OrselRoute.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/runner/LinkRunner.h"
#include "IMPORT/ui/DlgImportRasklad.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "widgets/BusyCursor.h"
#include "widgets/WidgetSeam.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TOrselExchangeForm::TOrselExchangeForm(const QString &caption, TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(caption, parent), route_(route)
{
    auto *group = new QGroupBox(QStringLiteral("Интерфейс"), ControlArea());
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto *row = new QHBoxLayout(group);
    Edit1 = new QLineEdit(group);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    BtnChange = new QPushButton(QStringLiteral("Изменить"), group);
    BtnChange->setObjectName(QStringLiteral("BtnChange"));
    row->addWidget(Edit1, 1);
    row->addWidget(BtnChange);
    ControlLayout()->addWidget(group);
    GroupBox2 = new QGroupBox(this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *statusRow = new QVBoxLayout(GroupBox2);
    // Adding the bar to this layout moves it out of its former place and into the status group.
    statusRow->addWidget(ProgressBarImport());
    // Relies on the top layout of the common window being a QVBoxLayout, since the cast result is
    // used directly. Index 1 makes the group the second entry from the top.
    qobject_cast<QVBoxLayout *>(layout())->insertWidget(1, GroupBox2);
    ButtonStart()->setText(LoadResText(8506));
    BitBtnCancel()->setText(LoadResText(8507));
    connect(BtnChange, &QPushButton::clicked, this, &TOrselExchangeForm::BtnChangeClick);
    SetStatus(QStringLiteral(" Статус "));
    ShowInterface();
    resize(520, 190);
}

void TOrselExchangeForm::ShowInterface() { Edit1->setText(OrselInterfaceText(LinkDefaultIni())); }

void TOrselExchangeForm::BtnChangeClick()
{
    // The result of the settings dialog is not looked at; the line is simply read again from the
    // ini, so it shows the stored state whether or not anything was changed.
    LinkSetupInterface(LinkDefaultIni(), -1, -1);
    ShowInterface();
}

void TOrselExchangeForm::SetStatus(const QString &text) { GroupBox2->setTitle(text); }

namespace {
// The callbacks hold the bare form pointer, so the view must not outlive the window. Both callers
// use it only inside RunExchange.
TOrselExchangeView ViewOf(TOrselExchangeForm *form)
{
    TOrselExchangeView view;
    view.Status = [form](const QString &text) { form->SetStatus(text); };
    // For example, 0 to 0 becomes 0 to 1, and 5 to 3 becomes 5 to 6. The range is set before the
    // value because QProgressBar ignores a value outside its current range.
    view.Progress = [form](int minimum, int maximum, int position) {
        // An empty range would show the bar as busy.
        form->ProgressBarImport()->setRange(minimum, std::max(minimum + 1, maximum));
        form->ProgressBarImport()->setValue(position);
    };
    // A step beyond the maximum has no effect, as QProgressBar ignores the value.
    view.Step = [form] { form->ProgressBarImport()->setValue(form->ProgressBarImport()->value() + 1); };
    return view;
}
}  // namespace

TFormOrsel2MUpload::TFormOrsel2MUpload(TRouteDBLevel *route, QWidget *parent)
    : TOrselExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), route, parent)
{
    setObjectName(QStringLiteral("FormOrsel2MUpload"));
}

void TFormOrsel2MUpload::RunExchange()
{
    if (!route_)
        return;
    TBusyCursor busy;
    LastResult = OrselUpload(*route_, ViewOf(this));
    Trace(QStringLiteral("upload %1").arg(LastResult ? QStringLiteral("done") : QStringLiteral("not done")));
    if (LastResult)
        accept();
}

TFormOrsel2MDownload::TFormOrsel2MDownload(TRouteDBLevel *route, QWidget *parent)
    : TOrselExchangeForm(QStringLiteral("Выгрузка замеров по маршруту"), route, parent)
{
    setObjectName(QStringLiteral("FormOrsel2MDownload"));
    ImportRasklad = new TDlgImportRasklad(this);
    ImportRasklad->hide();
}

void TFormOrsel2MDownload::RunExchange()
{
    if (!route_)
        return;
    TBusyCursor busy;
    TOrselExchangeView view = ViewOf(this);
    view.Save = [this](TAgregatDBLevel *unit, TImportZamerList &readings) {
        // The result is kept first because ClearBlocks runs after each unit, written or not,
        // before the next unit's readings arrive.
        const bool written = ImportRasklad->AutoSaveReadings(unit, readings);
        ImportRasklad->ClearBlocks();
        return written;
    };
    LastResult = OrselDownload(*route_, view);
    Trace(QStringLiteral("download %1").arg(LastResult ? QStringLiteral("done") : QStringLiteral("not done")));
    if (LastResult)
        accept();
}

void ExecOrsel2MUpload(TRouteDBLevel *route) { ExecUploadForm<TFormOrsel2MUpload>(route, kRouteUploadNameLength); }
// The download goes through the upload helper with the same name length, unlike the Microlog
// download, which uses the plain exchange helper.
void ExecOrsel2MDownload(TRouteDBLevel *route) { ExecUploadForm<TFormOrsel2MDownload>(route, kRouteUploadNameLength); }

void InstallOrselExchange() { RouteExchanges[6] = {ExecOrsel2MDownload, ExecOrsel2MUpload}; }
