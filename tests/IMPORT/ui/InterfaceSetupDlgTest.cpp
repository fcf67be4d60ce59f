// The port settings dialog: its controls and texts, which groups each port type enables, the
// round trip of the settings through its controls, and the request road tests use.
#include "IMPORT/link/LinkSetupSeam.h"
#include "IMPORT/ui/InterfaceSetupDlg.h"
#include "platform/DialogSeam.h"
#include "platform/TextCodec.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests build the port settings dialog, press its controls in code and compare what they hold.
// Settings go in through LoadParams and come out through StoreParams, and most checks are about
// the conversion between stored codes and list positions. The last test goes through
// RunInterfaceSetup instead, where a modal hook or a dialog script answers for the user. The
// current directory, the hook and the script are process-wide, so a test that changes one puts it
// back.
QString U(const char *s) { return QString::fromUtf8(s); }

TEST(InterfaceSetupDlg, ControlsAndBuiltInTexts)
{
    TInterfaceSetupDlg dlg;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("InterfaceSetupDlg"));
    EXPECT_EQ(dlg.windowTitle(), U("Настройки"));
    EXPECT_EQ(dlg.PortGroup->title(), U("Тип порта"));
    EXPECT_EQ(dlg.PortGroup->Items(), (QStringList{"COM", "LPT", "USB", "Ethernet", U("Каталог")}));
    EXPECT_EQ(dlg.ComGroup->Items(), (QStringList{"COM1", "COM2", "COM3", "COM4"}));
    EXPECT_EQ(dlg.SpeedGroup->Items(), (QStringList{"115200", "57600", "38400", "19200", "9600"}));
    EXPECT_EQ(dlg.LpTGroup->Items(), (QStringList{"LPT1 (378/IRQ7)", "LPT2 (278/IRQ5)"}));
    EXPECT_EQ(dlg.GroupBoxCom->title(), U("COM Порт"));
    EXPECT_EQ(dlg.LabelCountRepeat->text(), U("Число повторов"));
    EXPECT_EQ(dlg.LabelIP->text(), U("IP адрес"));
    EXPECT_EQ(dlg.btnDef->text(), QStringLiteral("21173"));
    // Looked up by object name, which the member pointers used above do not prove: a control can
    // exist and still be unnamed.
    for (const char *name : {"PortGroup", "ComGroup", "SpeedGroup", "LpTGroup", "LptUseDosDriver", "RepeatEdit", "EditIP",
                             "edtPort", "btnDef", "edtDirectory", "BtnOk", "BtnCancel", "GroupBoxEth", "grpDirectory"})
        EXPECT_NE(dlg.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;
}

TEST(InterfaceSetupDlg, TextsFromTheLanguageFile)
{
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/link.lng"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three cases in one file: keys with a text, a key that is present but empty, and keys left
    // out altogether.
    f.write(StringToAnsi(U("[InterfaceSetup]\r\nInterfaceSetupDlgCaption=Settings\r\nDirectoryCaption=Folder\r\nLabelIPCaption=\r\n")));
    f.close();
    const QString before = QDir::currentPath();
    // The dialog picks up link.lng from the current directory while it is constructed, so the
    // directory is switched only around the constructor. The texts read then stay after the switch
    // back.
    QDir::setCurrent(dir.path());
    TInterfaceSetupDlg dlg;
    QDir::setCurrent(before);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dlg.grpDirectory->title(), QStringLiteral("Folder"));
    // One caption serves two places, the title of the directory group and the last item of the
    // port type list.
    EXPECT_EQ(dlg.PortGroup->Items().last(), QStringLiteral("Folder"));
    // An empty value in the file counts as a text and blanks the label. Only a missing key keeps
    // the built-in text, as the port group title on the next line does.
    EXPECT_EQ(dlg.LabelIP->text(), QString());
    EXPECT_EQ(dlg.PortGroup->title(), U("Тип порта"));
}

TEST(InterfaceSetupDlg, PortTypeEnablesItsGroups)
{
    TInterfaceSetupDlg dlg;
    struct Case {
        int status;
        bool com, lpt, eth, dir;
    };
    // The status is also the item position in PortGroup, so the rows follow the list order COM,
    // LPT, USB, Ethernet, directory. USB, at 2, has no settings here and enables none of the
    // groups.
    for (const Case c : {Case{0, true, false, false, false}, Case{1, false, true, false, false}, Case{2, false, false, false, false},
                         Case{3, false, false, true, false}, Case{4, false, false, false, true}}) {
        dlg.PortGroup->SetItemIndex(c.status);
        // The click handler is called directly after the index is set, so the check does not
        // depend on SetItemIndex raising a click.
        dlg.PortGroupClick();
        EXPECT_EQ(dlg.ComGroup->isEnabled(), c.com) << c.status;
        EXPECT_EQ(dlg.SpeedGroup->isEnabled(), c.com) << c.status;
        EXPECT_EQ(dlg.LpTGroup->isEnabled(), c.lpt) << c.status;
        // The DOS driver box is never live here (the port always uses the system's driver).
        EXPECT_FALSE(dlg.LptUseDosDriver->isEnabled()) << c.status;
        EXPECT_FALSE(dlg.LptUseDosDriver->toolTip().isEmpty());
        EXPECT_EQ(dlg.edtPort->isEnabled(), c.eth) << c.status;
        EXPECT_EQ(dlg.btnDef->isEnabled(), c.eth) << c.status;
        EXPECT_EQ(dlg.edtDirectory->isEnabled(), c.dir) << c.status;
    }
    // Ethernet has to be chosen first, because click() does nothing on a disabled button. The port
    // is then moved to 80 so that the return to 21173 can only come from btnDef.
    dlg.PortGroup->SetItemIndex(lpEthernet);
    dlg.PortGroupClick();
    dlg.edtPort->setValue(80);
    dlg.btnDef->click();
    EXPECT_EQ(dlg.edtPort->value(), 21173);
}

TEST(InterfaceSetupDlg, LoadAndStoreParams)
{
    TLinkParams in;
    LinkParamsDefaults(in);
    in.Status = lpEthernet;
    // The port numbers count from one and the list positions from zero, so COM port 3 must select
    // item 2 and LPT port 2 item 1. The speed is a code of its own: 8 selects item 3, which reads
    // 19200.
    in.ComPort = 3;
    in.BaudRate = 8;
    in.LptPort = 2;
    in.RepeatCount = 6;
    in.IP = QStringLiteral("10.0.0.9");
    in.EthernetPort = 4321;
    in.FlashDir = QStringLiteral("/data/dump/");
    TInterfaceSetupDlg dlg;
    dlg.LoadParams(in);
    EXPECT_EQ(dlg.PortGroup->ItemIndex(), 3);
    EXPECT_EQ(dlg.ComGroup->ItemIndex(), 2);
    EXPECT_EQ(dlg.SpeedGroup->ItemIndex(), 3);
    EXPECT_EQ(dlg.LpTGroup->ItemIndex(), 1);
    EXPECT_EQ(dlg.RepeatEdit->value(), 6);
    EXPECT_EQ(dlg.EditIP->text(), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(dlg.edtPort->value(), 4321);
    EXPECT_TRUE(dlg.edtPort->isEnabled());
    dlg.SpeedGroup->SetItemIndex(0);
    dlg.edtDirectory->setText(QStringLiteral("/other"));
    // StoreParams writes into an existing set. Starting from a copy of the input, the two edited
    // controls must show as changes and the other fields checked must come back as they were
    // loaded.
    TLinkParams out = in;
    dlg.StoreParams(out);
    EXPECT_EQ(out.Status, lpEthernet);
    EXPECT_EQ(out.ComPort, 3);
    // Item 0, 115200, is stored as code 12, in place of the 8 that was loaded.
    EXPECT_EQ(out.BaudRate, 12);
    EXPECT_EQ(out.LptPort, 2);
    EXPECT_EQ(out.RepeatCount, 6);
    EXPECT_EQ(out.EthernetPort, 4321);
    // The folder was typed without a final slash, and storing adds it.
    EXPECT_EQ(out.FlashDir, QStringLiteral("/other/"));
    // A speed code the dialog does not offer leaves no item chosen and the code unchanged.
    in.BaudRate = 7;
    dlg.LoadParams(in);
    EXPECT_EQ(dlg.SpeedGroup->ItemIndex(), -1);
    // The set is copied afresh because out still holds code 12 from the first round, which would
    // hide whether 7 survives.
    out = in;
    dlg.StoreParams(out);
    EXPECT_EQ(out.BaudRate, 7);
}

// Each COM number is given a device of the system by name (a USB adapter) and the choice is
// stored in LINK.INI, where the ports and the collector windows find it.
TEST(InterfaceSetupDlg, EachComNumberTakesASerialDeviceByName)
{
    // A temporary folder stands in for the system's device folder, so the result does not depend
    // on the adapters plugged into the machine. Plain files are enough, since the search goes by
    // name: ttyUSB and ttyACM entries are found, ttyX9 is not.
    QTemporaryDir dev;
    ASSERT_TRUE(QDir(dev.path()).mkpath(QStringLiteral("serial/by-id")));
    for (const char *name : {"ttyUSB0", "ttyACM1", "ttyX9"}) {
        QFile f(dev.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QStringList found = LinkSerialDevices(dev.path());
    EXPECT_TRUE(found.contains(dev.filePath(QStringLiteral("ttyUSB0"))));
    EXPECT_TRUE(found.contains(dev.filePath(QStringLiteral("ttyACM1"))));
    EXPECT_FALSE(found.contains(dev.filePath(QStringLiteral("ttyX9"))));

    TInterfaceSetupDlg dlg;
    TLinkParams p;
    LinkParamsDefaults(p);
    p.Status = lpCom;
    dlg.LoadParams(p);
    dlg.PortGroupClick();
    // The device boxes are indexed from zero, so entry 2 belongs to COM3.
    EXPECT_TRUE(dlg.ComDevice[2]->isEnabled());
    EXPECT_EQ(dlg.ComDevice[2]->currentText(), p.ComDevices[2]);
    // Set as typed text, not as a choice from the list, so the name is kept even where no such
    // device exists.
    dlg.ComDevice[2]->setEditText(QStringLiteral("/dev/ttyUSB0"));
    TLinkParams stored = p;
    dlg.StoreParams(stored);
    EXPECT_EQ(stored.ComDevices[2], QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(stored.ComDevices[0], p.ComDevices[0]);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("LINK.INI"));
    ASSERT_TRUE(WriteLinkIni(ini, stored));
    TLinkParams back;
    ReadLinkIni(ini, back);
    EXPECT_EQ(back.ComDevices[2], QStringLiteral("/dev/ttyUSB0"));
    dlg.PortGroup->SetItemIndex(lpUsb);
    dlg.PortGroupClick();
    EXPECT_FALSE(dlg.ComDevice[2]->isEnabled());
}

TEST(InterfaceSetupDlg, RequestRoadShowsTheDialogAndReturnsItsFields)
{
    RegisterLinkDialogs();
    // The hook stands in for the modal loop and receives the dialog already filled: ComPort 2
    // shows as item 1. Its return value is the dialog's result. The cast to a reference throws if
    // another dialog turns up.
    SetExecModalHook([](QDialog &d) {
        auto &dlg = dynamic_cast<TInterfaceSetupDlg &>(d);
        EXPECT_EQ(dlg.ComGroup->ItemIndex(), 1);
        dlg.PortGroup->SetItemIndex(lpCom);
        dlg.ComGroup->SetItemIndex(3);
        dlg.RepeatEdit->setValue(9);
        dlg.BtnOk->click();
        return dlg.result();
    });
    TLinkParams p;
    LinkParamsDefaults(p);
    p.ComPort = 2;
    // Accepting copies the controls back into p, so item 3 comes out as ComPort 4.
    EXPECT_TRUE(RunInterfaceSetup(p));
    EXPECT_EQ(p.Status, lpCom);
    EXPECT_EQ(p.ComPort, 4);
    EXPECT_EQ(p.RepeatCount, 9);

    SetExecModalHook([](QDialog &d) {
        auto &dlg = dynamic_cast<TInterfaceSetupDlg &>(d);
        dlg.RepeatEdit->setValue(1);
        dlg.BtnCancel->click();
        return dlg.result();
    });
    // After Cancel the repeat count of 1 set in the dialog is dropped and p keeps the 9 from the
    // accepted run.
    EXPECT_FALSE(RunInterfaceSetup(p));
    EXPECT_EQ(p.RepeatCount, 9);
    // With the hook gone, the values checked below can only come from the script.
    SetExecModalHook({});

    // A script answers in tests without any window.
    SetDialogScript([](TDialogRequest &r) {
        EXPECT_EQ(r.Name, QStringLiteral("InterfaceSetup"));
        // The answer travels as named fields, with the port type as a plain int.
        r.Fields[QStringLiteral("Status")] = int(lpFiles);
        r.Fields[QStringLiteral("FlashDir")] = QStringLiteral("/mnt/dump/");
        return int(mrOk);
    });
    EXPECT_TRUE(RunInterfaceSetup(p));
    SetDialogScript({});
    EXPECT_EQ(p.Status, lpFiles);
    EXPECT_EQ(p.FlashDir, QStringLiteral("/mnt/dump/"));
}

}  // namespace
