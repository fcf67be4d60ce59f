/*
 * Opens a link to the recorder for one button action, reads either its list or the ticked records,
 * and closes the link again. Both actions share a frame: set busy_, OpenLink, the work, CloseLink,
 * EndAction. Row i of Tree stands for list_[i], and list_ outlives the link, so the second button
 * can work on what the first one read. During an action, stopping or closing just raises flags
 * that the running action meets on its way. SetAgregat fills the port list and has to run before
 * the window is used.
 */
#include "IMPORT/ui/Kmx24LinkForm.h"

#include "IMPORT/link/LinkLog.h"
#include "IMPORT/link/LinkParams.h"
#include "archive/AgregatLevel.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>
#include <spdlog/logger.h>

namespace {
constexpr int kSerialPorts = 4;  // COM1..COM4, their devices named in LINK.INI [Ports]
}  // namespace

TKmx24LinkForm::TKmx24LinkForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Kmx24LinkForm"));
    setWindowTitle(QStringLiteral("Link to Kmx-24"));
    ComboBoxPort = new QComboBox(this);
    ComboBoxPort->setObjectName(QStringLiteral("ComboBoxPort"));
    EditIP = new QLineEdit(this);
    EditIP->setObjectName(QStringLiteral("EditIP"));
    Label1 = new QLabel(QStringLiteral("Device Address"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    RxSpinEditAddr = new QSpinBox(this);
    RxSpinEditAddr->setObjectName(QStringLiteral("RxSpinEditAddr"));
    RxSpinEditAddr->setRange(1, 99);
    RxSpinEditAddr->setValue(1);
    Label1->setBuddy(RxSpinEditAddr);
    BtnLoadSpisok = new QPushButton(QStringLiteral("Load list"), this);
    BtnLoadSpisok->setObjectName(QStringLiteral("BtnLoadSpisok"));
    BtnLoadData = new QPushButton(QStringLiteral("Load && Save data"), this);
    BtnLoadData->setObjectName(QStringLiteral("BtnLoadData"));
    // There is nothing to load yet; CloseLink enables the button once list_ has entries.
    BtnLoadData->setEnabled(false);
    BitBtnStop = new QPushButton(QStringLiteral("Stop"), this);
    BitBtnStop->setObjectName(QStringLiteral("BitBtnStop"));
    BitBtnStop->setEnabled(false);
    BtnCancel = new QPushButton(QStringLiteral("Close"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    Tree = new QListWidget(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    ProgressBarWork = new QProgressBar(this);
    ProgressBarWork->setObjectName(QStringLiteral("ProgressBarWork"));
    ProgressBarWork->setRange(0, 100);
    ProgressBarWork->setValue(0);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    auto *link = new QHBoxLayout;
    link->addWidget(ComboBoxPort);
    link->addWidget(EditIP, 1);
    link->addWidget(Label1);
    link->addWidget(RxSpinEditAddr);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BtnLoadSpisok);
    buttons->addWidget(BtnLoadData);
    buttons->addWidget(BitBtnStop);
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    auto *all = new QVBoxLayout(this);
    all->addLayout(link);
    all->addLayout(buttons);
    all->addWidget(Tree, 1);
    all->addWidget(ProgressBarWork);
    all->addWidget(StatusBar);
    resize(560, 420);

    // The link reports through these two callbacks. They capture this, which holds because link_
    // is a member of the form.
    link_.Progress = [this](int value) { ProgressBarWork->setValue(value); };
    link_.Notice = [this](const QString &text) { StatusBar->showMessage(text); };
    connect(BtnLoadSpisok, &QPushButton::clicked, this, &TKmx24LinkForm::BtnLoadSpisokClick);
    connect(BtnLoadData, &QPushButton::clicked, this, &TKmx24LinkForm::BtnLoadDataClick);
    connect(BitBtnStop, &QPushButton::clicked, this, &TKmx24LinkForm::BitBtnStopClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TKmx24LinkForm::BtnCancelClick);
    connect(ComboBoxPort, &QComboBox::currentIndexChanged, this, &TKmx24LinkForm::ComboBoxPortChange);
}

// Detaches while the widgets used by the callbacks still exist; the child widgets are destroyed
// later, by the base class.
TKmx24LinkForm::~TKmx24LinkForm() { link_.Detach(); }

void TKmx24LinkForm::SetAgregat(TAgregatDBLevel *agregat)
{
    agregat_ = agregat;
    ComboBoxPort->clear();
    for (int i = 1; i <= kSerialPorts; ++i)
        ComboBoxPort->addItem(QStringLiteral("COM%1").arg(i));
    ComboBoxPort->addItem(QStringLiteral("TCP/IP"));
    const int position = KmxComPortSetting();
    // The setting is a zero-based position: 0 to 3 mean COM1 to COM4 and 4 means TCP/IP. Values
    // outside the list, such as -1 or 7, fall back to COM1.
    ComboBoxPort->setCurrentIndex(position >= 0 && position < ComboBoxPort->count() ? position : 0);
    EditIP->setText(KmxHostSetting(agregat));
    link_.Detach();
    StatusBar->clearMessage();
    // Needed even though the signal is connected. Adding COM1 to the empty box makes it current
    // while it is also the last item, so TcpSelected is true and the address field is enabled.
    // Choosing index 0 afterwards emits nothing, and this call sets the right state.
    ComboBoxPortChange();
}

// Relies on SetAgregat adding TCP/IP last: with four serial ports it is index 4 of 5 items.
bool TKmx24LinkForm::TcpSelected() const { return ComboBoxPort->currentIndex() == ComboBoxPort->count() - 1; }

void TKmx24LinkForm::ComboBoxPortChange() { EditIP->setEnabled(TcpSelected()); }

// Locks the controls, then creates the chosen port and hands it to link_. On false CloseLink has
// already run and the controls are free again; after true the caller has to call CloseLink.
bool TKmx24LinkForm::OpenLink()
{
    BtnLoadData->setEnabled(false);
    BtnLoadSpisok->setEnabled(false);
    BitBtnStop->setEnabled(true);
    BitBtnStop->setFocus();
    RxSpinEditAddr->setEnabled(false);
    StatusBar->clearMessage();
    if (TcpSelected()) {
        const QString host = EditIP->text().trimmed();
        if (!KmxHostTextValid(host)) {
            ShowMsgDlg(QStringLiteral("Invalid IP address !"), mtError, mbOK);
            CloseLink();
            return false;
        }
        auto tcp = std::make_unique<TTcpIp>();
        tcp->Host = host;
        tcp->Port = KmxTcpPortSetting();
        // Clears a stop left from an earlier action, which would otherwise end this connection
        // wait at once.
        connectStop_ = false;
        if (!tcp->Connect(&connectStop_)) {
            ShowMsgDlg(QStringLiteral("Error TCP/IP port initialization!"), mtError, mbOK);
            CloseLink();
            return false;
        }
        // The spin box allows 1 to 99, so the address fits in a byte. Ownership of the port passes
        // to link_.
        link_.Attach(std::move(tcp), std::uint8_t(std::lround(RxSpinEditAddr->value())));
    } else {
        // The serial settings are read anew for each opening, so a change made between two actions
        // takes effect. LinkParams is shared and not a copy owned by the form.
        ReadLinkIni(QString(), LinkParams);
        auto serial = std::make_unique<TKmxSerialPort>();
        // The box counts from 0 and the ports from 1: index 0 opens COM1.
        if (!serial->Open(ComboBoxPort->currentIndex() + 1, LinkParams)) {
            ShowMsgDlg(QStringLiteral("Error comm port initialization!"), mtError, mbOK);
            CloseLink();
            return false;
        }
        link_.Attach(std::move(serial), std::uint8_t(std::lround(RxSpinEditAddr->value())));
    }
    return true;
}

// Ends an action's link and unlocks the controls; it also serves the failed openings in OpenLink,
// where no new port was attached.
void TKmx24LinkForm::CloseLink()
{
    link_.Stop();
    BitBtnStop->setEnabled(false);
    Delay(100);
    // The cast gives null for a serial port, which has no separate disconnect here. This comes
    // before Detach because the port is reached through link_.
    if (auto *tcp = dynamic_cast<TTcpIp *>(link_.Port()))
        tcp->Disconnect();
    link_.Detach();
    BtnLoadSpisok->setEnabled(true);
    // A failed opening leaves the earlier list in place, so its records can still be loaded.
    BtnLoadData->setEnabled(!list_.empty());
    RxSpinEditAddr->setEnabled(true);
    BtnLoadSpisok->setFocus();
    ProgressBarWork->setValue(0);
}

void TKmx24LinkForm::FillTree()
{
    Tree->clear();
    for (const TKmxListEntry &e : list_) {
        auto *item = new QListWidgetItem(e.Text, Tree);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

// Has to be the last step of an action. A close asked for meanwhile is carried out now, through
// the base class because CloseLink has already detached the link.
void TKmx24LinkForm::EndAction()
{
    busy_ = false;
    if (closeAsked_) {
        closeAsked_ = false;
        QDialog::reject();
    }
}

void TKmx24LinkForm::BtnLoadSpisokClick()
{
    if (busy_)
        return;
    busy_ = true;
    const bool open = OpenLink();
    // Saved even if the link did not open, so the port and address are kept for the next attempt.
    SaveKmxComPortSetting(ComboBoxPort->currentIndex());
    SaveKmxHostSetting(agregat_, EditIP->text().trimmed());
    if (open) {
        list_.clear();
        Tree->clear();
        // The three lists are gathered into the one list_. A stop skips the remaining commands,
        // and the entries read so far are still shown.
        for (std::uint32_t command : {std::uint32_t(kmxCurrent), std::uint32_t(kmxStoredB), std::uint32_t(kmxStoredA)})
            if (!link_.Stopped())
                link_.ReadList(command, list_);
        // Records whose moment the archive already has start unticked, so a plain load does not
        // take them again.
        for (TKmxListEntry &e : list_)
            e.Checked = !KmxArchiveHasMoment(agregat_, e.When());
        FillTree();
        // OpenLink cleared the status bar, so text found there belongs to this action, such as a
        // notice from the link, and is not overwritten.
        if (list_.empty() && StatusBar->currentMessage().isEmpty())
            StatusBar->showMessage(QStringLiteral("Прибор не передал ни одной записи"));
        CloseLink();
    }
    EndAction();
}

void TKmx24LinkForm::BtnLoadDataClick()
{
    if (busy_)
        return;
    busy_ = true;
    if (OpenLink()) {
        int written = 0;
        for (int i = 0; i < int(list_.size()) && !link_.Stopped(); ++i) {
            QListWidgetItem *item = Tree->item(i);
            if (!item || item->checkState() != Qt::Checked)
                continue;
            Tree->setCurrentRow(i);
            TKmxRecord record;
            // A record that could not be read keeps its tick and can be tried again.
            if (!link_.ReadRecord(list_[std::size_t(i)], record))
                continue;
            bool done = true;
            // A record without a measurement counts as done but not as written. With three ticked,
            // one written, one without a measurement and one failing to write, written is 1 and
            // two ticks are cleared.
            if (record.HasMeasurement) {
                const TKmxWrite w = WriteKmxRecord(agregat_, record);
                if (w == TKmxWrite::CreateFailed)
                    ShowMsgDlg(LoadResText(5806), mtError, mbOK);
                done = w == TKmxWrite::Written;
                written += done ? 1 : 0;
            }
            if (done) {
                item->setCheckState(Qt::Unchecked);
                list_[std::size_t(i)].Checked = false;
            }
        }
        if (agregat_)
            agregat_->RefreshState();
        LinkLog()->info("Kmx-24: {} measurements written", written);
        CloseLink();
    }
    EndAction();
}

void TKmx24LinkForm::BitBtnStopClick()
{
    // The action that runs ends its link itself; between actions there is none.
    link_.Stop();
    // Two flags are needed: the link's own stop covers reading, this one the wait for a TCP
    // connection, when the new port is not yet attached.
    connectStop_ = true;
    BitBtnStop->setEnabled(false);
}

void TKmx24LinkForm::BtnCancelClick() { reject(); }

// Escape and the window's close button arrive here too. While an action runs, its function is
// still using the form, so the request is noted and EndAction closes the window.
void TKmx24LinkForm::reject()
{
    if (busy_) {
        link_.Stop();
        connectStop_ = true;
        closeAsked_ = true;
        return;
    }
    link_.Detach();
    QDialog::reject();
}

// Returns true once the window has been shown and closed, even if nothing was imported; an
// exception is logged and gives false. A null unit leaves the window without an owner.
bool RunKmx24Link(TAgregatDBLevel *agregat)
{
    try {
        RestoreProgramDir();
        TKmx24LinkForm form(agregat ? qobject_cast<QWidget *>(agregat->GetOwnerForm()) : nullptr);
        form.SetAgregat(agregat);
        ExecModal(form);
        return true;
    } catch (...) {
        LogCaught("RunKmx24Link");
        return false;
    }
}
