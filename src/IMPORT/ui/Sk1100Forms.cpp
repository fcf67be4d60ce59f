/*
 * Provides the SK-1100 windows that upload a route and download its readings, both on top of the
 * common exchange form. Each RunExchange saves the choices, reloads the port devices, sets up
 * hooks and then calls the transfer function, which reports back through those hooks. A successful
 * outcome closes the window, while any other leaves it open for a new start. InstallSk1100Exchange
 * enters both windows in the shared RouteExchanges table.
 */
#include "IMPORT/ui/Sk1100Forms.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/RouteLevel.h"
#include "core/Helpers.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"
#include "widgets/BusyCursor.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

namespace {

const QString kImport = QStringLiteral("Import");

QComboBox *PortList(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ComboBoxPort"));
    for (int i = 1; i <= 4; ++i)
        box->addItem(QStringLiteral("COM%1").arg(i));
    const int port = MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("COMPort"), 2) : 2;
    // An out-of-range number goes to the nearest end: 0 gives COM1 and 9 gives COM4.
    box->setCurrentIndex(std::clamp(port - 1, 0, 3));
    return box;
}

void WritePort(const QComboBox *box)
{
    // The stored value is the port number and not the index, so COM3 is kept as 3. The key is the
    // one ExchangePortList reads, so the last port carries over between collectors.
    if (MainIni && !MainIni->WriteInteger(kImport, QStringLiteral("COMPort"), box->currentIndex() + 1))
        LinkLog()->warn("SK-1100: MAIN.INI [Import] COMPort cannot be written");
}


void CommonTexts(TRouteExchangeForm &form, QLabel *portLabel)
{
    // Each constructor calls this after the base form has made its buttons, replacing the base
    // captions. Stop keeps its own.
    portLabel->setText(LoadResText(8502));
    form.ButtonStart()->setText(LoadResText(8506));
    form.BitBtnCancel()->setText(LoadResText(8507));
}

// Progress pulses move the bar one step, from 100 back to 0.
void Step(TRouteExchangeForm &form)
{
    QProgressBar *bar = form.ProgressBarImport();
    // The bar shows activity and not a share of the work: from 0 it takes 100 pulses to fill, and
    // the next one empties it.
    bar->setValue(bar->value() >= 100 ? 0 : bar->value() + 1);
}

}  // namespace

TFormSK1100Upload::TFormSK1100Upload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("TFormSK1100Upload"));
    setMinimumWidth(420);  // room for the caption
    auto *grid = new QGridLayout;
    // Parented to the control area, so the base form locks it during a run together with the other
    // inputs.
    auto *label1 = new QLabel(ControlArea());
    label1->setObjectName(QStringLiteral("Label1"));
    ComboBoxPort = PortList(ControlArea());
    auto *label2 = new QLabel(QStringLiteral("Чуствительность датчика"), ControlArea());
    label2->setObjectName(QStringLiteral("Label2"));
    RxSpinEditSens = new QDoubleSpinBox(ControlArea());
    RxSpinEditSens->setObjectName(QStringLiteral("RxSpinEditSens"));
    RxSpinEditSens->setRange(0.01, 999.99);
    RxSpinEditSens->setSingleStep(0.01);
    RxSpinEditSens->setDecimals(2);
    // This value survives only when there is no MAIN.INI object or the stored text is blank or no
    // number. A missing key is read as "3" and sets 3.00.
    RxSpinEditSens->setValue(27.0);
    auto *label3 = new QLabel(QStringLiteral("мв/м/c2"), ControlArea());
    label3->setObjectName(QStringLiteral("Label3"));
    grid->addWidget(label1, 0, 0);
    grid->addWidget(ComboBoxPort, 0, 1);
    grid->addWidget(label2, 1, 0);
    grid->addWidget(RxSpinEditSens, 1, 1);
    grid->addWidget(label3, 1, 2);
    ControlLayout()->addLayout(grid);
    CommonTexts(*this, label1);
    const QString sens = MainIni ? MainIni->ReadString(kImport, QStringLiteral("SK1100Sens"), QStringLiteral("3")) : QString();
    if (!sens.trimmed().isEmpty()) {
        bool ok = false;
        const double v = QString(sens.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok)
            RxSpinEditSens->setValue(v);
        else
            LinkLog()->warn("SK-1100: MAIN.INI [Import] SK1100Sens \"{}\" is no number", sens.toStdString());
    }
}

void TFormSK1100Upload::RunExchange()
{
    TBusyCursor busy;  // the hourglass while the list, the readings or the upload go
    // Port and sensitivity are saved before the transfer, so they are remembered even if it fails.
    WritePort(ComboBoxPort);
    // Six significant digits hold every value of the box: 999.99 is written in full and 27.00 as
    // "27". The text has a point in any locale, which the constructor can read back.
    if (MainIni && !MainIni->WriteString(kImport, QStringLiteral("SK1100Sens"), QString::number(RxSpinEditSens->value(), 'g', 6).left(7)))
        LinkLog()->warn("SK-1100: MAIN.INI [Import] SK1100Sens cannot be written");
    // Has to come before the transfer, so that the port number leads to the device now set in
    // LINK.INI.
    RefreshExchangePorts();
    TSk1100ExchangeHooks hooks;
    // The hook uses this form directly, which is sound because the form outlives the transfer call
    // below. Events of kinds other than 0 and 3 are ignored.
    hooks.Progress = [this](const TSk1100Event &e) {
        if (e.Kind == 0 && e.Value > 0)
            Step(*this);
        if (e.Kind == 3)
            Trace(e.Text);
    };
    outcome_ = Sk1100Upload(route_, ComboBoxPort->currentIndex() + 1, RxSpinEditSens->value(), hooks);
    // accept() does not end the run by itself: control returns to ButtonStartClick, which unlocks
    // the controls and resets the bar.
    if (outcome_.Ok)
        accept();
}

TFormSK1100RouteDownload::TFormSK1100RouteDownload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Выгрузка замеров из прибора"), parent), route_(route)
{
    setObjectName(QStringLiteral("TFormSK1100RouteDownload"));
    setMinimumWidth(420);  // room for the caption
    auto *grid = new QGridLayout;
    auto *label1 = new QLabel(ControlArea());
    label1->setObjectName(QStringLiteral("Label1"));
    ComboBoxPort = PortList(ControlArea());
    grid->addWidget(label1, 0, 0);
    grid->addWidget(ComboBoxPort, 0, 1);
    ControlLayout()->addLayout(grid);
    LabelRouteInfo = new QLabel(this);
    LabelRouteInfo->setObjectName(QStringLiteral("LabelRouteInfo"));
    {
        // It tells what is being read while the run has the controls disabled: keep it readable.
        QPalette pal = LabelRouteInfo->palette();
        // The disabled text colour is set to the active one, so the label does not turn grey with
        // its parent.
        pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
        LabelRouteInfo->setPalette(pal);
    }
    // Adding it to this layout moves the label from the form into the control area, which is why
    // it is disabled during a run.
    ControlLayout()->addWidget(LabelRouteInfo);
    CommonTexts(*this, label1);
    LabelRouteInfo->clear();
    // A default that can be replaced until Start is pressed, since RunExchange copies it into the
    // hooks at that moment.
    SaveReadings = Sk1100SaveReadings;
}

void TFormSK1100RouteDownload::RunExchange()
{
    TBusyCursor busy;  // the hourglass while the list, the readings or the upload go
    WritePort(ComboBoxPort);
    RefreshExchangePorts();
    TSk1100ExchangeHooks hooks;
    hooks.Progress = [this](const TSk1100Event &e) {
        // Only a value of exactly 1 moves the bar here, while the upload steps on any positive
        // value.
        if (e.Kind == 0 && e.Value == 1)
            Step(*this);
        if (e.Kind == 3)
            Trace(e.Text);
    };
    hooks.Info = [this](const QString &text) {
        LabelRouteInfo->setText(text);
        // The transfer holds this thread, so events are served here to get the new text painted
        // before the reading goes on.
        PumpEvents();
    };
    hooks.Save = SaveReadings;
    outcome_ = Sk1100Download(route_, ComboBoxPort->currentIndex() + 1, hooks);
    if (outcome_.Ok)
        accept();
}

void TFormSK1100RouteDownload::ExchangeEnded()
{
    // Called after success, stop and failure, so the text of the last reading does not remain in
    // an idle window.
    LabelRouteInfo->clear();
}

// A machine name longer than kSk1100NameLength has to be corrected before the window appears,
// otherwise the upload is dropped. The download has no such check.
void ExecSk1100RouteUpload(TRouteDBLevel *route) { ExecUploadForm<TFormSK1100Upload>(route, kSk1100NameLength); }

void ExecSk1100RouteDownload(TRouteDBLevel *route) { ExecExchangeForm<TFormSK1100RouteDownload>(route); }

void InstallSk1100Exchange()
{
    // Only these two members of the entry are set, so anything else in it stays as it was. Call
    // this before a route looks up its exchange.
    RouteExchanges[4].Download = ExecSk1100RouteDownload;
    RouteExchanges[4].Upload = ExecSk1100RouteUpload;
}
