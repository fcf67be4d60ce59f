// The SK-1100 windows: their settings in MAIN.INI and a Start against the simulated collector.
#include "IMPORT/link/Link.h"
#include "IMPORT/routes/RouteBytes.h"
#include "IMPORT/routes/RouteLevel.h"
#include "IMPORT/routes/common/XModem.h"
#include "IMPORT/sk1100/Sk1100Sim.h"
#include "IMPORT/ui/Sk1100Forms.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QProgressBar>
#include <QCursor>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace routebytes;

namespace {

// Each test builds one of these first: it opens MAIN.INI in a folder of its own and writes a small
// route file for the windows to work on. The destructor body runs before dir is removed, so
// MAIN.INI is closed while its folder still exists. It also drops the modal hook and dialog
// script, whose lambdas refer to locals of a test that has ended.
struct FormsRig {
    QTemporaryDir dir;
    QString routePath;
    FormsRig()
    {
        OpenMainIni(dir.path() + "/");
        routePath = dir.path() + "/R2260101.001";
        QByteArray b = Header("MvR11\0", "R");
        // The first flag says that child items follow, the second that a sibling does: M1 at level
        // 7 owns the single point P1 at level 10.
        b += Item({true, false, "M1", 7, "S", "", "", "M1"});
        b += Item({false, false, "P1", 10, "S", "", "", "M1", 1});
        Write(routePath, b);
        LinkStopped = 0;
    }
    ~FormsRig()
    {
        CloseMainIni();
        SetExecModalHook(nullptr);
        SetDialogScript(nullptr);
        LinkStopped = 0;
    }
};

}  // namespace

TEST(Sk1100Forms, SensitivityAndPortComeFromTheMainIni)
{
    // An absent key gives 3, while a key that is present but empty or not a number gives 27. Both
    // the comma and the dot work as decimal separators.
    const struct { const char *stored; bool present; double shown; } cases[] = {
        {"", false, 3.0}, {"", true, 27.0}, {"2,5", true, 2.5}, {"12.75", true, 12.75}, {"abc", true, 27.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        FormsRig rig;
        if (c.present)
            MainIni->WriteString("Import", "SK1100Sens", c.stored);
        MainIni->WriteInteger("Import", "COMPort", 3);
        TRouteDBLevel route(nullptr, rig.routePath);
        TFormSK1100Upload form(&route);
        EXPECT_DOUBLE_EQ(form.RxSpinEditSens->value(), c.shown);
        EXPECT_TRUE(form.ComboBoxPort->currentText().startsWith("COM3")) << form.ComboBoxPort->currentText().toStdString();
        EXPECT_EQ(form.ButtonStart()->text(), QString::fromUtf8("Cтарт"));
    }
}

TEST(Sk1100Forms, StartUploadsTheRouteKeepsTheSettingsAndClosesTheWindow)
{
    FormsRig rig;
    sk1100sim::Device dev;
    xpeer::Line line;
    ASSERT_TRUE(line.Ok());
    TIniFile link(IniDir + "LINK.INI");
    // The Ports section leads COM4 to the simulated line, so the port picked in the window decides
    // whether the device is reached.
    link.WriteString("Ports", "COM4", line.SlavePath());
    TXModemLimits quick;
    quick.CrcRequestMs = 1500;
    quick.Port = TComTimeouts{50, 0, 300, 0, 1000};
    Sk1100SetLimits(quick);
    dev.Start(line);
    TRouteDBLevel route(nullptr, rig.routePath);
    int result = -1;
    bool waiting = false;
    // The hook stands in for the modal loop and is handed the window that ExecSk1100RouteUpload
    // made, so all work with the form happens in here.
    SetExecModalHook([&](QDialog &d) {
        auto &form = dynamic_cast<TFormSK1100Upload &>(d);
        // List index 3 is COM4, and MAIN.INI later holds the port number 4, not the index.
        form.ComboBoxPort->setCurrentIndex(3);
        form.RxSpinEditSens->setValue(45.5);
        // The hourglass shows while the upload runs.
        QObject::connect(form.ProgressBarImport(), &QProgressBar::valueChanged, &form, [&waiting] {
            waiting = waiting || (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        });
        form.ButtonStart()->click();
        result = form.result();
        EXPECT_TRUE(form.Outcome().Ok) << form.Outcome().Message.toStdString();
        EXPECT_TRUE(form.ButtonStart()->isEnabled());
        return result;
    });
    ExecSk1100RouteUpload(&route);
    // The device is told to quit before Join, and its points are read after Join, when it no
    // longer adds to them.
    dev.quit = true;
    line.Join();
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // and is gone after it
    ASSERT_EQ(dev.points.size(), 1u);
    EXPECT_EQ(sk1100sim::U32(dev.points[0], 44), sk1100sim::Fixed(45.5));
    EXPECT_EQ(MainIni->ReadInteger("Import", "COMPort", 0), 4);
    EXPECT_EQ(MainIni->ReadString("Import", "SK1100Sens", ""), "45.5");
}

TEST(Sk1100Forms, ASilentDeviceIsReportedAndTheWindowStaysOpen)
{
    FormsRig rig;
    // No device is started on this line, so the wait for its first command runs out; the short
    // limits keep that wait brief.
    xpeer::Line line;
    TIniFile link(IniDir + "LINK.INI");
    link.WriteString("Ports", "COM2", line.SlavePath());
    TXModemLimits quick;
    quick.CrcRequestMs = 600;
    quick.Port = TComTimeouts{50, 0, 200, 0, 1000};
    Sk1100SetLimits(quick);
    QStringList shown;
    SetDialogScript([&](TDialogRequest &r) {
        shown << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    TRouteDBLevel route(nullptr, rig.routePath);
    TFormSK1100RouteDownload form(&route);
    form.ComboBoxPort->setCurrentIndex(1);
    form.ButtonStart()->click();
    // This form is never run modally, so 0 means that the failed Start did not accept it.
    EXPECT_EQ(form.result(), 0);
    EXPECT_FALSE(form.Outcome().Ok);
    EXPECT_EQ(shown, QStringList{QString::fromUtf8("Ошибка обмена с прибором СК-1100:\rНе получена команда Hello")});
    EXPECT_TRUE(form.ButtonStart()->isEnabled());
    EXPECT_TRUE(form.LabelRouteInfo->text().isEmpty());
}
