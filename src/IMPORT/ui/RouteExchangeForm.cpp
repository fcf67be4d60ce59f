/*
 * Runs one collector exchange in a modal window and gives derived forms the serial port helpers.
 * Start clears the shared LinkStopped flag, locks the controls and calls the derived RunExchange
 * on the calling thread. Stop, or a close during the run, only raises the stop, so the window is
 * released when RunExchange returns or throws. The port helpers read MAIN.INI for the chosen
 * number and LINK.INI for the devices, and hand the devices on through the shared LinkParams,
 * which must be refreshed before an exchange opens its port.
 */
#include "IMPORT/ui/RouteExchangeForm.h"

#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "IMPORT/routes/RouteLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

TRouteExchangeForm::TRouteExchangeForm(const QString &caption, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    // One container holds the derived form's controls, so SetRunning can lock them all with a
    // single setEnabled call. Labels and boxes put into controlLayout_ become its children and
    // follow its state.
    controls_ = new QWidget(this);
    controls_->setObjectName(QStringLiteral("ControlArea"));
    controlLayout_ = new QVBoxLayout(controls_);
    controlLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controls_);
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBarImport"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    auto *buttons = new QHBoxLayout;
    start_ = new QPushButton(QStringLiteral("Старт"), this);
    start_->setObjectName(QStringLiteral("ButtonStart"));
    start_->setDefault(true);
    stop_ = new QPushButton(QStringLiteral("Стоп"), this);
    stop_->setObjectName(QStringLiteral("ButtonStop"));
    stop_->setEnabled(false);
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("BitBtnCancel"));
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, &TRouteExchangeForm::ButtonStartClick);
    connect(stop_, &QPushButton::clicked, this, &TRouteExchangeForm::ButtonStopClick);
    // reject is virtual, so this connection reaches the override below and not the plain QDialog
    // version.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// QProgressBar ignores a value outside its range, so an unclamped 120 would leave the bar where it
// was. Clamped, 120 shows as 100 and -5 as 0.
void TRouteExchangeForm::SetProgress(int percent) { progress_->setValue(std::clamp(percent, 0, 100)); }

void TRouteExchangeForm::Trace(const QString &text) const
{
    LinkLog()->info("{}: {}", windowTitle().toStdString(), text.toStdString());
}

void TRouteExchangeForm::SetRunning(bool running)
{
    running_ = running;
    start_->setEnabled(!running);
    cancel_->setEnabled(!running);
    controls_->setEnabled(!running);
    stop_->setEnabled(running);
}

void TRouteExchangeForm::ButtonStartClick()
{
    // The event loop is served during a run, so a second call can arrive while RunExchange is
    // still on the stack. It must not start a nested exchange.
    if (running_)
        return;
    // A stop left from the previous run would end this one at its first wait. It is cleared before
    // Stop is enabled, so a new press cannot be lost.
    LinkStopped = 0;
    SetRunning(true);
    Trace(QStringLiteral("start"));
    // A failure that escapes the exchange ends it: written to link.log and the program log as a
    // failure, and told to the user once the window is idle again.
    QString failure;
    try {
        RunExchange();
        // "done" means only that RunExchange returned without a stop. A result such as a refused
        // upload is known to the derived form alone.
        Trace(LinkStopped ? QStringLiteral("stopped") : QStringLiteral("done"));
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        LinkLog()->error("{}: ended by an error: {}", windowTitle().toStdString(), e.what());
        LogCaught("route exchange");
    } catch (...) {
        failure = QStringLiteral("неизвестная ошибка");
        LinkLog()->error("{}: ended by an unknown error", windowTitle().toStdString());
        LogCaught("route exchange");
    }
    // Both handlers swallow the exception, so this point is reached after success, stop and
    // failure alike. It also runs when RunExchange has called accept(), which hides the dialog
    // without destroying it.
    SetRunning(false);
    progress_->setValue(0);
    ExchangeEnded();
    if (!failure.isEmpty())
        ShowMsgDlg(QStringLiteral("Обмен с коллектором прерван ошибкой: %1").arg(failure), mtError, mbOK);
}

void TRouteExchangeForm::ButtonStopClick()
{
    // The run is still going after this call. The other controls stay locked until
    // ButtonStartClick gets control back.
    LinkStop();
    stop_->setEnabled(false);
    Trace(QStringLiteral("stop asked"));
}

void TRouteExchangeForm::reject()
{
    // The window stays open after the stop. Closing it takes another request once running_ is
    // false.
    if (running_) {
        ButtonStopClick();
        return;
    }
    QDialog::reject();
}

QComboBox *ExchangePortList(QWidget *parent, QLabel *&label, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    label = new QLabel(LoadResText(8502), parent);
    label->setObjectName(QStringLiteral("Label1"));
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("ComboBoxPort"));
    // Each number with the device it opens (LINK.INI [Ports], set in the link settings), so a
    // USB adapter is found by its name.
    TLinkParams params;
    // The settings go into a local copy, so filling the list leaves the shared LinkParams
    // untouched.
    LinkParamsDefaults(params);
    ReadLinkIni(LinkDefaultIni(), params);
    for (int i = 1; i <= 4; ++i) {
        const QString device = params.ComDevices[std::size_t(i - 1)];
        // Number 2 with the device ttyUSB0 reads "COM2 (ttyUSB0)", and without a device just
        // "COM2".
        box->addItem(device.isEmpty() ? QStringLiteral("COM%1").arg(i) : QStringLiteral("COM%1 (%2)").arg(i).arg(device));
    }
    const int port = MainIni ? MainIni->ReadInteger(QStringLiteral("Import"), QStringLiteral("COMPort"), 2) : 2;
    // A stored 3 selects index 2. A number outside 1 to 4, such as 7, falls back to index 1, which
    // is COM2.
    box->setCurrentIndex(port >= 1 && port <= 4 ? port - 1 : 1);
    label->setBuddy(box);
    row->addWidget(label);
    row->addWidget(box, 1);
    layout->addLayout(row);
    return box;
}

int SaveExchangePort(QComboBox *box, const char *collector)
{
    ReadLinkIni(QString(), LinkParams);
    // The four entries stand in port order, so the index plus one is the port: index 2 gives 3. A
    // failed write is only logged, and the exchange still gets its port.
    const int port = box->currentIndex() + 1;
    if (MainIni && !MainIni->WriteInteger(QStringLiteral("Import"), QStringLiteral("COMPort"), port))
        LinkLog()->warn("{}: the port choice could not be written to {}", collector, MainIni->FileName().toStdString());
    return port;
}

void RefreshExchangePorts()
{
    // The file is read into a local copy and one field is taken over. Reading straight into
    // LinkParams would also replace settings changed since the program started.
    TLinkParams params;
    LinkParamsDefaults(params);
    ReadLinkIni(LinkDefaultIni(), params);
    LinkParams.ComDevices = params.ComDevices;
}

// A null route, or an owner that is no widget, gives null, and the exchange window then opens
// without a parent.
QWidget *ExchangeOwner(TRouteDBLevel *route) { return route ? qobject_cast<QWidget *>(route->GetOwnerForm()) : nullptr; }

