// The old analyser's import window over a pseudo-terminal against the simulated analyser: a read
// range closes the window with the records and keeps the port and range in MAIN.INI; a wrong
// range or a port without an analyser tells the user and keeps the window open.
#include "IMPORT/link/Link.h"
#include "IMPORT/sim/SimAnalyser.h"
#include "IMPORT/ui/FormOrselImport.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "widgets/WidgetSeam.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Packs 512 sixteen-bit samples, low byte first, counting up from start. Block(1000) begins with
// 1000 = 0x03E8, stored as E8 03, and its next sample is 1001, stored as E9 03.
QByteArray Block(int start)
{
    QByteArray b(1024, '\0');
    for (int i = 0; i < 512; ++i) {
        b[2 * i] = char((start + i) & 0xFF);
        b[2 * i + 1] = char(((start + i) >> 8) & 0xFF);
    }
    return b;
}

// Each test gets its own simulator, settings folder and message list, because gtest builds a new
// fixture object per test.
class OrselImportWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Ok());
        // The settings live in the temporary folder, so nothing stored by another test or by an
        // installed program is read. TearDown closes them before the folder is deleted with the
        // fixture.
        OpenMainIni(dir.path() + u'/');
        linksim::AnalyserMeasurement m;
        m.header = linksim::AnalyserHeader(0x04, 2, 5, 300, 0.5f, 1.f, 1.f, 0, 2);  // channel 2 not recorded
        m.blocks = {Block(0), Block(1000)};
        // Numbers 1 to 3 all hold the same measurement, so the range read below finds data at each
        // step.
        for (int n = 1; n <= 3; ++n)
            sim.SetMeasurement(n, m);
        // The script holds this and writes to messages, so TearDown has to remove it before the
        // fixture dies.
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrNo);
        });
    }
    void TearDown() override
    {
        SetDialogScript({});
        CloseMainIni();
    }
    QTemporaryDir dir;
    linksim::SimAnalyser sim{"ORSL2"};
    QStringList messages;
};

TEST_F(OrselImportWindow, ReadsTheRangeAndKeepsItsSettings)
{
    TFormOrselImport form;
    EXPECT_EQ(form.windowTitle(), LoadResText(8501));
    EXPECT_EQ(form.ButtonStart()->text(), LoadResText(8506));
    EXPECT_EQ(form.RxSpinEditTo->value(), 398);
    form.SetPorts({QStringLiteral("/dev/null"), sim.SlavePath()});
    // Index 1 is the simulator's port. The setting counts from one, which is why COMPort is
    // expected as 2 further down.
    form.ComboBoxPort->setCurrentIndex(1);
    form.RxSpinEditFrom->setValue(1);
    form.RxSpinEditTo->setValue(3);
    TImportZamerList list;
    form.SetTargetList(&list);
    std::vector<int> progress;
    QObject::connect(form.ProgressBarImport(), &QProgressBar::valueChanged, [&](int v) { progress.push_back(v); });
    form.ButtonStart()->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // Three measurements with one recorded channel each give three records. SampleCount is the 300
    // of the header, not the 512 samples a block holds.
    ASSERT_EQ(list.size(), 3u);  // one channel recorded a measurement
    EXPECT_EQ(list[0]->SampleCount, 300u);
    // One of three done is 33 %, two of three 67 %. After the third the bar goes back to 0 without
    // reporting 100.
    EXPECT_EQ(progress, (std::vector<int>{33, 67, 0}));
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("Import"), QStringLiteral("COMPort"), 0), 2);
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("Import"), QStringLiteral("FromBlock"), 0), 1);
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("Import"), QStringLiteral("ToBlock"), 0), 3);
    // The next window opens on the port and range kept.
    TFormOrselImport again;
    again.SetPorts({QStringLiteral("/dev/null"), sim.SlavePath()});
    EXPECT_EQ(again.RxSpinEditFrom->value(), 1);
    EXPECT_EQ(again.RxSpinEditTo->value(), 3);
}

TEST_F(OrselImportWindow, WrongRangeOrPortTellsTheUser)
{
    struct Case {
        const char *what;
        int from, to;
        bool analyserPort;
        QString message;
    };
    const Case cases[] = {
        {"from above to", 3, 2, true, LoadResText(8508)},
        {"a port that does not open", 1, 1, false, LoadResText(8509)},
    };
    for (const Case &c : cases) {
        messages.clear();
        TFormOrselImport form;
        // The second case names a path in the temporary folder where nothing exists, so opening it
        // must fail.
        form.SetPorts({c.analyserPort ? sim.SlavePath() : dir.path() + QStringLiteral("/none")});
        form.RxSpinEditFrom->setValue(c.from);
        form.RxSpinEditTo->setValue(c.to);
        TImportZamerList list;
        form.SetTargetList(&list);
        form.ButtonStart()->click();
        ASSERT_EQ(messages.size(), 1) << c.what;
        // Comparing the first ten characters leaves room for differing text later in the message.
        EXPECT_TRUE(messages[0].startsWith(c.message.left(10))) << c.what << ": " << messages[0].toStdString();
        EXPECT_NE(form.result(), QDialog::Accepted) << c.what;
        EXPECT_TRUE(list.empty()) << c.what;
        // Start enabled and Stop disabled mean the window is idle again, so the user can correct
        // the input and retry.
        EXPECT_TRUE(form.ButtonStart()->isEnabled()) << c.what;
        EXPECT_FALSE(form.ButtonStop()->isEnabled()) << c.what;
    }
}
}  // namespace
