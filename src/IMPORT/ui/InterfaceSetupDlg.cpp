/*
 * Edits the settings of the device link: port kind, serial devices and speed, parallel port,
 * repeats, network address and folder. The handler set up by RegisterLinkDialogs turns the
 * request's fields into a TLinkParams, LoadParams shows it, and after OK StoreParams writes the
 * controls back over the same structure, which becomes the new fields. LoadParams has to come
 * before StoreParams, because choices left open keep what the structure held. TLinkRadioGroup
 * supplies the choices as item numbers from 0, and PortGroupClick enables the controls that belong
 * to the chosen port.
 */
#include "IMPORT/ui/InterfaceSetupDlg.h"

#include "IMPORT/link/LinkSetupSeam.h"
#include "IMPORT/link/LinkTexts.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// The section of the language texts in which FormCreate looks up its captions.
const QString kSection = QStringLiteral("InterfaceSetup");
constexpr int kMaxRepeat = 100;  // more attempts than this only make a dead device slower to report
}  // namespace

TLinkRadioGroup::TLinkRadioGroup(const QString &name, const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent), buttons_(new QButtonGroup(this))
{
    setObjectName(name);
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setObjectName(name + QString::number(i));
        // The item's position is given as the button's id, so ids and item indexes are the same
        // numbers everywhere below.
        buttons_->addButton(b, i);
        layout->addWidget(b);
    }
    // idClicked comes from user clicks only, not from setChecked, so code that selects an item
    // itself has to call the follow-up, as LoadParams does with PortGroupClick.
    connect(buttons_, &QButtonGroup::idClicked, this, &TLinkRadioGroup::Clicked);
}

// Answers -1 when nothing is checked, which StoreParams takes as "keep the old value".
int TLinkRadioGroup::ItemIndex() const { return buttons_->checkedId(); }

// An index without a button, such as -1 from a port number of 0, ends with no item checked instead
// of leaving the former choice standing.
void TLinkRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *b = buttons_->button(index)) {
        b->setChecked(true);
        return;
    }
    // No item: uncheck all, which an exclusive group allows only while it is not exclusive.
    buttons_->setExclusive(false);
    for (QAbstractButton *b : buttons_->buttons())
        b->setChecked(false);
    // Without this the group would stay non-exclusive and several items could be checked at once.
    buttons_->setExclusive(true);
}

void TLinkRadioGroup::SetItemText(int index, const QString &text)
{
    if (QAbstractButton *b = buttons_->button(index))
        b->setText(text);
}

QStringList TLinkRadioGroup::Items() const
{
    QStringList items;
    for (QAbstractButton *b : buttons_->buttons())
        items << b->text();
    return items;
}

TInterfaceSetupDlg::TInterfaceSetupDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("InterfaceSetupDlg"));
    setWindowTitle(QStringLiteral("Настройки"));

    // The order of these items is fixed by the lp constants: PortGroupClick compares the index
    // with them, FormCreate renames item lpFiles, and StoreParams saves the index as Status.
    PortGroup = new TLinkRadioGroup(QStringLiteral("PortGroup"), QStringLiteral("Тип порта "),
                                    {QStringLiteral("COM"), QStringLiteral("LPT"), QStringLiteral("USB"),
                                     QStringLiteral("Ethernet"), QStringLiteral("Directory")},
                                    this);
    GroupBoxCom = new QGroupBox(QStringLiteral(" COM Порт "), this);
    GroupBoxCom->setObjectName(QStringLiteral("GroupBoxCom"));
    ComGroup = new TLinkRadioGroup(QStringLiteral("ComGroup"), QString(),
                                   {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")},
                                   GroupBoxCom);
    // Only the item's index reaches LinkBaudIndex and LinkBaudCode, so the order of these speeds
    // has to agree with theirs.
    SpeedGroup = new TLinkRadioGroup(QStringLiteral("SpeedGroup"), QString(),
                                     {QStringLiteral("115200"), QStringLiteral("57600"), QStringLiteral("38400"),
                                      QStringLiteral("19200"), QStringLiteral("9600")},
                                     GroupBoxCom);
    // Beside each COM number the device it stands for: the system's serial devices by name
    // (a USB adapter is /dev/ttyUSB0, /dev/ttyACM0), or any path typed in.
    auto *devices = new QWidget(GroupBoxCom);
    auto *deviceLayout = new QVBoxLayout(devices);
    deviceLayout->setContentsMargins(0, 0, 0, 0);
    const QStringList serial = LinkSerialDevices();
    for (int i = 0; i < 4; ++i) {
        auto *box = new QComboBox(devices);
        box->setObjectName(QStringLiteral("ComDevice%1").arg(i + 1));
        // LoadParams needs this too: setEditText works only on an editable box, and it shows a
        // stored path even when that device is not in the list now.
        box->setEditable(true);
        box->addItems(serial);
        box->setToolTip(QStringLiteral("Устройство, которое программа открывает как COM%1").arg(i + 1));
        box->setMinimumContentsLength(16);
        ComDevice[std::size_t(i)] = box;
        deviceLayout->addWidget(box);
    }
    auto *comLayout = new QHBoxLayout(GroupBoxCom);
    comLayout->addWidget(ComGroup);
    comLayout->addWidget(devices, 1);
    comLayout->addWidget(SpeedGroup);

    GroupBoxLpt = new QGroupBox(QStringLiteral(" LPT Порт "), this);
    GroupBoxLpt->setObjectName(QStringLiteral("GroupBoxLpt"));
    LpTGroup = new TLinkRadioGroup(QStringLiteral("LpTGroup"), QString(),
                                   {QStringLiteral("LPT1 (378/IRQ7)"), QStringLiteral("LPT2 (278/IRQ5)")}, GroupBoxLpt);
    LptUseDosDriver = new QCheckBox(QStringLiteral("DOS Driver"), GroupBoxLpt);
    LptUseDosDriver->setObjectName(QStringLiteral("LptUseDosDriver"));
    // The resident port driver of old systems does not exist here: the parallel port always
    // goes through the system's own driver, so the box stays off and says why.
    LptUseDosDriver->setEnabled(false);
    LptUseDosDriver->setToolTip(QStringLiteral("Драйвер DOS в Linux не используется: порт LPT работает через системный драйвер параллельного порта"));
    auto *lptLayout = new QVBoxLayout(GroupBoxLpt);
    lptLayout->addWidget(LpTGroup);
    lptLayout->addWidget(LptUseDosDriver);

    LabelCountRepeat = new QLabel(QStringLiteral("Число повторов"), this);
    LabelCountRepeat->setObjectName(QStringLiteral("LabelCountRepeat"));
    RepeatEdit = new QSpinBox(this);
    RepeatEdit->setObjectName(QStringLiteral("RepeatEdit"));
    // The spin box limits what is loaded into it: a stored count of 500 shows as 100, and OK then
    // stores 100.
    RepeatEdit->setRange(0, kMaxRepeat);

    GroupBoxEth = new QGroupBox(QStringLiteral(" Ethernet "), this);
    GroupBoxEth->setObjectName(QStringLiteral("GroupBoxEth"));
    LabelIP = new QLabel(QStringLiteral("IP адрес"), GroupBoxEth);
    LabelIP->setObjectName(QStringLiteral("LabelIP"));
    EditIP = new QLineEdit(QStringLiteral("192.168.0.1"), GroupBoxEth);
    EditIP->setObjectName(QStringLiteral("EditIP"));
    edtPort = new QSpinBox(GroupBoxEth);
    edtPort->setObjectName(QStringLiteral("edtPort"));
    // A stored port of 0 likewise becomes 1.
    edtPort->setRange(1, 65535);
    // The caption is the very number btnDefClick sets, so the two have to be changed together.
    btnDef = new QPushButton(QStringLiteral("21173"), GroupBoxEth);
    btnDef->setObjectName(QStringLiteral("btnDef"));
    auto *ethLayout = new QGridLayout(GroupBoxEth);
    ethLayout->addWidget(LabelIP, 0, 0);
    ethLayout->addWidget(EditIP, 0, 1, 1, 2);
    ethLayout->addWidget(edtPort, 1, 1);
    ethLayout->addWidget(btnDef, 1, 2);

    grpDirectory = new QGroupBox(QStringLiteral(" Directory "), this);
    grpDirectory->setObjectName(QStringLiteral("grpDirectory"));
    edtDirectory = new QLineEdit(grpDirectory);
    edtDirectory->setObjectName(QStringLiteral("edtDirectory"));
    btnBrowse = new QPushButton(QStringLiteral("..."), grpDirectory);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto *dirLayout = new QHBoxLayout(grpDirectory);
    dirLayout->addWidget(edtDirectory);
    dirLayout->addWidget(btnBrowse);

    BtnOk = new QPushButton(QStringLiteral("OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *repeat = new QHBoxLayout;
    repeat->addWidget(LabelCountRepeat);
    repeat->addWidget(RepeatEdit);
    repeat->addStretch();
    auto *right = new QVBoxLayout;
    right->addWidget(GroupBoxCom);
    right->addWidget(GroupBoxLpt);
    right->addWidget(GroupBoxEth);
    right->addWidget(grpDirectory);
    auto *top = new QHBoxLayout;
    top->addWidget(PortGroup, 0, Qt::AlignTop);
    top->addLayout(right);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addLayout(repeat);
    main->addLayout(buttons);

    connect(PortGroup, &TLinkRadioGroup::Clicked, this, [this] { PortGroupClick(); });
    connect(btnDef, &QPushButton::clicked, this, [this] { btnDefClick(); });
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, grpDirectory->title().trimmed(), edtDirectory->text());
        // Cancelling returns an empty string and keeps the field. A chosen folder gets a closing
        // slash, the form StoreParams also saves.
        if (!dir.isEmpty())
            edtDirectory->setText(dir.endsWith(u'/') ? dir : dir + u'/');
    });
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The captions are loaded once all controls exist, replacing some of the literal ones given
    // above. No port is chosen yet, so PortGroupClick leaves the port controls disabled until
    // LoadParams selects one.
    FormCreate();
    PortGroupClick();
}

void TInterfaceSetupDlg::FormCreate()
{
    auto text = [](const char *key) { return ReadLinkLngText(kSection, QString::fromLatin1(key)); };
    setWindowTitle(text("InterfaceSetupDlgCaption"));
    PortGroup->setTitle(text("PortGroupCaption"));
    GroupBoxCom->setTitle(text("ComGroupCaption"));
    GroupBoxLpt->setTitle(text("LptGroupCaption"));
    LabelCountRepeat->setText(text("LabelCountRepeatCaption"));
    LabelIP->setText(text("LabelIPCaption"));
    // One text serves twice, as the title of the folder box and as the name of the matching port
    // item, so the two cannot differ.
    const QString directory = text("DirectoryCaption");
    grpDirectory->setTitle(directory);
    PortGroup->SetItemText(lpFiles, directory);
}

// Only the controls of the chosen port are enabled; the USB item has none of its own here. The
// repeat count is left alone and stays usable for every port. Disabling does not clear anything,
// so StoreParams still saves the values of the other ports.
void TInterfaceSetupDlg::PortGroupClick()
{
    const int index = PortGroup->ItemIndex();
    ComGroup->setEnabled(index == lpCom);
    for (QComboBox *box : ComDevice)
        box->setEnabled(index == lpCom);
    SpeedGroup->setEnabled(index == lpCom);
    LpTGroup->setEnabled(index == lpLpt);
    GroupBoxEth->setEnabled(index == lpEthernet);
    EditIP->setEnabled(index == lpEthernet);
    edtPort->setEnabled(index == lpEthernet);
    btnDef->setEnabled(index == lpEthernet);
    edtDirectory->setEnabled(index == lpFiles);
    btnBrowse->setEnabled(index == lpFiles);
}

void TInterfaceSetupDlg::btnDefClick() { edtPort->setValue(21173); }

void TInterfaceSetupDlg::LoadParams(const TLinkParams &p)
{
    PortGroup->SetItemIndex(p.Status);
    // Port numbers count from 1 and items from 0: ComPort 3 checks item 2, and 0 gives -1, which
    // checks none. LptPort below works the same way.
    ComGroup->SetItemIndex(int(p.ComPort) - 1);
    for (int i = 0; i < 4; ++i)
        ComDevice[std::size_t(i)]->setEditText(p.ComDevices[std::size_t(i)]);
    SpeedGroup->SetItemIndex(LinkBaudIndex(p.BaudRate));
    LpTGroup->SetItemIndex(p.LptPort - 1);
    LptUseDosDriver->setChecked(false);  // never in use here, whatever the file says
    RepeatEdit->setValue(p.RepeatCount);
    EditIP->setText(p.IP);
    edtPort->setValue(p.EthernetPort);
    edtDirectory->setText(p.FlashDir);
    // Selecting the port in code sends no Clicked, so the enabled state is brought up to date
    // here.
    PortGroupClick();
}

void TInterfaceSetupDlg::StoreParams(TLinkParams &p) const
{
    // An item left unchosen keeps the value the dialog was filled with.
    if (PortGroup->ItemIndex() >= 0)
        p.Status = std::uint8_t(PortGroup->ItemIndex());
    if (ComGroup->ItemIndex() >= 0)
        p.ComPort = std::uint8_t(ComGroup->ItemIndex() + 1);
    for (int i = 0; i < 4; ++i) {
        // An emptied box keeps the path already in p, so a COM number does not lose its device by
        // accident.
        const QString device = ComDevice[std::size_t(i)]->currentText().trimmed();
        if (!device.isEmpty())
            p.ComDevices[std::size_t(i)] = device;
    }
    if (SpeedGroup->ItemIndex() >= 0)
        p.BaudRate = std::uint8_t(LinkBaudCode(SpeedGroup->ItemIndex()));
    // The reverse of the shift in LoadParams: item 1 is stored as port 2.
    if (LpTGroup->ItemIndex() >= 0)
        p.LptPort = LpTGroup->ItemIndex() + 1;
    p.LptDosDriver = LptUseDosDriver->isChecked() ? 1 : 0;
    p.RepeatCount = RepeatEdit->value();
    p.IP = EditIP->text().trimmed();
    p.EthernetPort = edtPort->value();
    QString dir = edtDirectory->text().trimmed();
    // "/data/dump" becomes "/data/dump/", while a path ending in either kind of slash stays as it
    // is. An empty field stays empty; adding a slash would turn it into the root folder.
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    p.FlashDir = dir;
}

void RegisterLinkDialogs()
{
    // The caller reaches the dialog by this name and exchanges plain fields with it, so it needs
    // neither the dialog class nor TLinkParams.
    RegisterDialog(QStringLiteral("InterfaceSetup"), [](TDialogRequest &r) {
        TLinkParams params;
        // The defaults have to come before the request's fields; the other way round they would
        // overwrite them.
        LinkParamsDefaults(params);
        LinkParamsFromFields(r.Fields, params);
        TInterfaceSetupDlg dlg;
        dlg.LoadParams(params);
        // The window is moved only when both coordinates are given; one alone is ignored.
        if (r.Fields.contains(QStringLiteral("Left")) && r.Fields.contains(QStringLiteral("Top")))
            dlg.move(r.Fields.value(QStringLiteral("Left")).toInt(), r.Fields.value(QStringLiteral("Top")).toInt());
        const int result = ExecModal(dlg) == QDialog::Accepted ? mrOk : mrCancel;
        // On cancel the request's fields stay untouched. On OK the whole set is replaced, not
        // merged with what came in.
        if (result == mrOk) {
            dlg.StoreParams(params);
            r.Fields = LinkParamsToFields(params);
        }
        return result;
    });
}
