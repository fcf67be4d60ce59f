/*
 * Asks for a serial port and a range of measurement numbers, has AnalyserImport read that range
 * and hands the records to the caller's list. FormCreate fills the controls from MAIN.INI, and
 * RunExchange does one complete run and stores the settings. The target list must be set before
 * the run, as RunOrselImport does; without one the records read are dropped.
 */
#include "IMPORT/ui/FormOrselImport.h"

#include "IMPORT/devices/Orsel2/Analyser.h"
#include "IMPORT/link/Link.h"
#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "core/Helpers.h"
#include "platform/DialogSeam.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace {
const QString kImport = QStringLiteral("Import");
constexpr int kDefaultPortItem = 2;  // COMPort default, counted from 1
constexpr int kDefaultFrom = 0, kDefaultTo = 398;
constexpr int kMaxMeasurement = 0xFFFF;
}  // namespace

TFormOrselImport::TFormOrselImport(QWidget *parent) : TRouteExchangeForm(LoadResText(8501), parent)
{
    setObjectName(QStringLiteral("FormOrselImport"));
    Label1 = new QLabel(LoadResText(8502), this);
    ComboBoxPort = new QComboBox(this);
    ComboBoxPort->setObjectName(QStringLiteral("ComboBoxPort"));
    Label2 = new QLabel(LoadResText(8503), this);
    Label3 = new QLabel(LoadResText(8504), this);
    Label4 = new QLabel(LoadResText(8505), this);
    RxSpinEditFrom = new QSpinBox(this);
    RxSpinEditFrom->setObjectName(QStringLiteral("RxSpinEditFrom"));
    RxSpinEditTo = new QSpinBox(this);
    RxSpinEditTo->setObjectName(QStringLiteral("RxSpinEditTo"));
    // Must precede FormCreate: a new QSpinBox ends at 99 and would cut the default 398 down to
    // that.
    for (QSpinBox *s : {RxSpinEditFrom, RxSpinEditTo})
        s->setRange(0, kMaxMeasurement);
    auto *grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(ComboBoxPort, 0, 1, 1, 3);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Label3, 1, 1);
    grid->addWidget(RxSpinEditFrom, 1, 2);
    grid->addWidget(Label4, 1, 3);
    grid->addWidget(RxSpinEditTo, 1, 4);
    ControlLayout()->addLayout(grid);
    ButtonStart()->setText(LoadResText(8506));
    ButtonStop()->setText(LoadResText(5512));
    BitBtnCancel()->setText(LoadResText(8507));
    FormCreate();
}

void TFormOrselImport::FormCreate()
{
    SetPorts(LinkSerialDevices());
    const int item = MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("COMPort"), kDefaultPortItem) : kDefaultPortItem;
    // The stored number counts from 1, so 2 selects index 1. If fewer ports exist now, the first
    // one stays selected.
    if (item - 1 >= 0 && item - 1 < ComboBoxPort->count())
        ComboBoxPort->setCurrentIndex(item - 1);
    RxSpinEditFrom->setValue(MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("FromBlock"), kDefaultFrom) : kDefaultFrom);
    RxSpinEditTo->setValue(MainIni ? MainIni->ReadInteger(kImport, QStringLiteral("ToBlock"), kDefaultTo) : kDefaultTo);
}

// Keeps the chosen port by its name, since its position may differ in the new list. If it is gone,
// the first entry is selected.
void TFormOrselImport::SetPorts(const QStringList &ports)
{
    const QString current = ComboBoxPort->currentText();
    ComboBoxPort->clear();
    ComboBoxPort->addItems(ports);
    const int keep = ports.indexOf(current);
    if (keep >= 0)
        ComboBoxPort->setCurrentIndex(keep);
}

void TFormOrselImport::RunExchange()
{
    const int from = RxSpinEditFrom->value(), to = RxSpinEditTo->value();
    // The port is stored before the read, so it is remembered even if the read fails. A reversed
    // range such as 10 to 5 skips this but still goes to AnalyserImport, whose result decides.
    if (from <= to && MainIni && !MainIni->WriteInteger(kImport, QStringLiteral("COMPort"), ComboBoxPort->currentIndex() + 1))
        LinkLog()->error("analyser: MAIN.INI [Import] COMPort not written");
    TImportZamerList read;
    TAnalyserQuestions q;
    q.error = [](const QString &text) { ShowMsgDlg(text, mtError, mbOK); };
    q.retry = [](const QString &text) { return ShowMsgDlg(text, mtConfirmation, mbYes | mbNo) == mrYes; };
    // AnalyserImport blocks this function, so pending events are handled here to keep the window
    // repainting and Stop clickable.
    q.progress = [this](int percent) {
        SetProgress(percent);
        PumpEvents();
    };
    const std::int32_t r = AnalyserImport(ComboBoxPort->currentText(), from, to, read, q);
    // Runs before the result is checked: the list is replaced even after a failed or stopped read
    // and then holds the part that arrived.
    if (target_) {
        target_->clear();
        for (TImportZamerPtr &z : read)
            target_->push_back(std::move(z));
    }
    if (r != lrOk)
        return;  // refused, failed or stopped: the window stays with what was read
    // The range is stored only after a complete read.
    if (MainIni) {
        TIniBatch batch(*MainIni);
        const bool a = MainIni->WriteInteger(kImport, QStringLiteral("FromBlock"), from);
        const bool b = MainIni->WriteInteger(kImport, QStringLiteral("ToBlock"), to);
        // Commit stands first in the condition so that it runs even when one of the writes failed.
        // A failure is only logged, as the records are already delivered.
        if (!batch.Commit() || !a || !b)
            LinkLog()->error("analyser: MAIN.INI [Import] range not written");
    }
    accept();
}

// A false result does not mean an empty list, since a partial read is delivered too.
bool RunOrselImport(TImportZamerList &list, QWidget *parent)
{
    TFormOrselImport form(parent);
    form.SetTargetList(&list);
    return ExecModal(form) == QDialog::Accepted;
}
