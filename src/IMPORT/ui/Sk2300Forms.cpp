/*
 * Builds the two SK-2300 exchange windows and runs their exchanges. A shared helper puts the port
 * and speed lists on either form and loads them from MAIN.INI; each run writes the choice back,
 * calls the exchange with hooks for progress and text, and keeps the outcome for the caller. Only
 * an outcome marked Ok accepts the window, otherwise it stays open for another try.
 */
#include "IMPORT/ui/Sk2300Forms.h"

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
#include <QPushButton>

namespace {

const QString kImport = QStringLiteral("Import");

// Fills grid rows 0 and 1 and hands the new lists back through the reference parameters, so the
// form's members are valid only after this call. Further controls belong in row 2 and below.
void PortAndSpeed(TRouteExchangeForm &form, QGridLayout *grid, QComboBox *&port, QComboBox *&speed)
{
    QWidget *area = form.ControlArea();
    auto *label1 = new QLabel(LoadResText(8502), area);
    label1->setObjectName(QStringLiteral("Label1"));
    port = new QComboBox(area);
    port->setObjectName(QStringLiteral("ComboBoxPort"));
    for (int i = 1; i <= 4; ++i)
        port->addItem(QStringLiteral("COM%1").arg(i));
    auto *label3 = new QLabel(QStringLiteral("Выберите скорость"), area);
    label3->setObjectName(QStringLiteral("Label3"));
    speed = new QComboBox(area);
    speed->setObjectName(QStringLiteral("ComboBoxSpeed"));
    speed->addItems({QStringLiteral("57600"), QStringLiteral("115200")});
    // COMPort is stored as the port number, SK2300Speed as the list position. With no stored
    // values the window starts on COM2 and 115200.
    const int p = MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("COMPort"), 2) : 2;
    const int s = MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("SK2300Speed"), 1) : 1;
    // COMPort 2 gives list index 1, which is COM2; a stored 9 gives 8 and is clamped to 3, COM4.
    port->setCurrentIndex(std::clamp(p - 1, 0, 3));
    speed->setCurrentIndex(std::clamp(s, 0, 1));
    grid->addWidget(label1, 0, 0);
    grid->addWidget(port, 0, 1);
    grid->addWidget(label3, 1, 0);
    grid->addWidget(speed, 1, 1);
    form.ButtonStart()->setText(LoadResText(8506));
    form.BitBtnCancel()->setText(LoadResText(8507));
}

void WritePortAndSpeed(const QComboBox *port, const QComboBox *speed)
{
    if (!MainIni)
        return;
    TIniBatch batch(*MainIni);
    // The chain stops at the first failed write, and Commit is then not called. List index 2 is
    // stored as COMPort 3, while the speed index goes in unchanged.
    const bool ok = MainIni->WriteInteger(kImport, QStringLiteral("COMPort"), port->currentIndex() + 1)
        && MainIni->WriteInteger(kImport, QStringLiteral("SK2300Speed"), speed->currentIndex()) && batch.Commit();
    if (!ok)
        LinkLog()->warn("SK-2300: MAIN.INI [Import] cannot be written");
}


}  // namespace

TFormSK2300Upload::TFormSK2300Upload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута в прибор"), parent), route_(route)
{
    setObjectName(QStringLiteral("TFormSK2300Upload"));
    setMinimumWidth(420);  // room for the caption
    auto *grid = new QGridLayout;
    PortAndSpeed(*this, grid, ComboBoxPort, ComboBoxSpeed);
    auto *label2 = new QLabel(QStringLiteral("Чуствительность датчика по 1 каналу"), ControlArea());
    label2->setObjectName(QStringLiteral("Label2"));
    RxSpinEditSens = new QDoubleSpinBox(ControlArea());
    RxSpinEditSens->setObjectName(QStringLiteral("RxSpinEditSens"));
    // The spin box holds values to this range: a stored 1500 shows as 999.99 and a stored 0 as
    // 0.01.
    RxSpinEditSens->setRange(0.01, 999.99);
    RxSpinEditSens->setSingleStep(0.01);
    RxSpinEditSens->setDecimals(2);
    RxSpinEditSens->setValue(2.82);
    grid->addWidget(label2, 2, 0);
    grid->addWidget(RxSpinEditSens, 2, 1);
    ControlLayout()->addLayout(grid);
    const QString sens = MainIni ? MainIni->ReadString(kImport, QStringLiteral("SK2300Sens"), QString()).trimmed() : QString();
    if (!sens.isEmpty()) {
        bool ok = false;
        const double v = QString(sens).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
        if (ok)
            RxSpinEditSens->setValue(v);
        else
            LinkLog()->warn("SK-2300: MAIN.INI [Import] SK2300Sens \"{}\" is no number", sens.toStdString());
    }
}

void TFormSK2300Upload::RunExchange()
{
    TBusyCursor busy;  // the hourglass while the list, the readings or the upload go
    WritePortAndSpeed(ComboBoxPort, ComboBoxSpeed);
    // Six significant digits hold the largest value, 999.99, in six characters, so the cut to
    // seven loses nothing; 2.80 is stored as "2.8". A failed write is only logged and the upload
    // goes on with the value on screen.
    if (MainIni && !MainIni->WriteString(kImport, QStringLiteral("SK2300Sens"), QString::number(RxSpinEditSens->value(), 'g', 6).left(7)))
        LinkLog()->warn("SK-2300: MAIN.INI [Import] SK2300Sens cannot be written");
    RefreshExchangePorts();
    TSk2300ExchangeHooks hooks;
    hooks.Progress = [this](int percent) { SetProgress(percent); };
    outcome_ = Sk2300Upload(route_, ComboBoxPort->currentIndex() + 1, ComboBoxSpeed->currentIndex(), float(RxSpinEditSens->value()), hooks);
    if (outcome_.Ok)
        accept();
}

TFormSK2300RouteDownload::TFormSK2300RouteDownload(TRouteDBLevel *route, QWidget *parent)
    : TRouteExchangeForm(QStringLiteral("Загрузка маршрута из прибора"), parent), route_(route)
{
    setObjectName(QStringLiteral("TFormSK2300RouteDownload"));
    setMinimumWidth(420);  // room for the caption
    auto *grid = new QGridLayout;
    PortAndSpeed(*this, grid, ComboBoxPort, ComboBoxSpeed);
    ControlLayout()->addLayout(grid);
    LabelRouteInfo = new QLabel(ControlArea());
    LabelRouteInfo->setObjectName(QStringLiteral("LabelRouteInfo"));
    {
        // It tells what is being read while the run has the controls disabled: keep it readable.
        QPalette pal = LabelRouteInfo->palette();
        pal.setColor(QPalette::Disabled, QPalette::WindowText, pal.color(QPalette::Active, QPalette::WindowText));
        LabelRouteInfo->setPalette(pal);
    }
    ControlLayout()->addWidget(LabelRouteInfo);
    // The default writer. RunExchange copies it into the hooks at each start, so a replacement
    // must be assigned before the run.
    SaveReadings = Sk2300SaveReadings;
}

void TFormSK2300RouteDownload::RunExchange()
{
    TBusyCursor busy;  // the hourglass while the list, the readings or the upload go
    WritePortAndSpeed(ComboBoxPort, ComboBoxSpeed);
    RefreshExchangePorts();
    TSk2300ExchangeHooks hooks;
    hooks.Progress = [this](int percent) { SetProgress(percent); };
    // The exchange holds the thread while it calls this, so without pumping events the new text
    // would not be painted in time.
    hooks.Info = [this](const QString &text) {
        LabelRouteInfo->setText(text);
        PumpEvents();
    };
    hooks.Save = SaveReadings;
    outcome_ = Sk2300Download(route_, ComboBoxPort->currentIndex() + 1, ComboBoxSpeed->currentIndex(), hooks);
    if (outcome_.Ok)
        accept();
}

// The text describes a running read, so none may remain once the run is over.
void TFormSK2300RouteDownload::ExchangeEnded() { LabelRouteInfo->clear(); }

void ExecSk2300RouteUpload(TRouteDBLevel *route) { ExecUploadForm<TFormSK2300Upload>(route, kSk2300NameLength); }

void ExecSk2300RouteDownload(TRouteDBLevel *route) { ExecExchangeForm<TFormSK2300RouteDownload>(route); }

void InstallSk2300Exchange()
{
    RouteExchanges[1].Download = ExecSk2300RouteDownload;
    RouteExchanges[1].Upload = ExecSk2300RouteUpload;
}
