// The settings, save and load dialogs of the wavelet window, driven through the modal seam: the
// settings stored and written, a transform saved and loaded back with its note, deleting the last
// file, a stopped transform that is not saved, and a folder without result files.
#include "Wavelet/WavletFile.h"
#include "Wavelet/ui/WavletDialogs.h"
#include "Wavelet/ui/WavletForm.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QProcess>
#include <QImage>
#include <QAction>
#include <QTableWidget>
#include "reports/GraphPrint.h"
#include "reports/PageReport.h"
#include <QMdiSubWindow>
#include <QToolButton>
#include "widgets/SmallControls.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class WavletDialogs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList messages;
    QString savedIniDir;
    std::function<int(QDialog &)> onModal;

    void SetUp() override
    {
        savedIniDir = IniDir;
        IniDir = dir.path() + QLatin1Char('/');
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrYes);
        });
        SetExecModalHook([this](QDialog &d) { return onModal ? onModal(d) : int(QDialog::Rejected); });
        WavletStop = false;
    }
    void TearDown() override
    {
        SetExecModalHook({});
        SetDialogScript({});
        IniDir = savedIniDir;
    }
    std::unique_ptr<TWavletMainForm> Computed(int n = 800)
    {
        auto f = std::make_unique<TWavletMainForm>();
        f->resize(1100, 700);
        f->show();
        QApplication::processEvents();
        TWavletInput in;
        in.Count = n;
        in.Step = 0.0005L;
        in.Dir = dir.path() + QLatin1Char('/');
        in.FileName = QStringLiteral("M3240101.001");
        for (int i = 0; i < n; ++i)
            in.Samples.push_back(std::sin(i * 0.4) * 3);
        f->TakeInput(in);
        f->BtnRasch->click();
        return f;
    }
};

}  // namespace

TEST_F(WavletDialogs, SettingsAreStoredAndWritten)
{
    auto f = Computed();
    onModal = [&](QDialog &d) {
        auto &p = dynamic_cast<TParamDlg &>(d);
        EXPECT_EQ(p.EditMaxGz->text(), QStringLiteral("666"));  // period 3 at 0.5 ms
        p.EditLine->setValue(40);
        p.EditLineCol->setValue(12);
        p.EditLineStep->setValue(10);
        p.RBHand->setChecked(true);
        p.EditNormBlack->setText(QStringLiteral("2"));  // below the signal's 3
        p.OKBtnClick();
        EXPECT_EQ(messages.value(0), LoadResText(4041));
        EXPECT_FALSE(p.result() == QDialog::Accepted);
        p.EditNormBlack->setText(QStringLiteral("300"));
        p.CheckFaza->setChecked(false);
        p.OKBtnClick();
        return p.result();
    };
    f->BtnParam->click();
    EXPECT_EQ(f->Settings().LineCount, 40);
    EXPECT_EQ(f->Settings().IsoStep, 8);
    EXPECT_FALSE(f->Settings().AutoScale);
    EXPECT_EQ(f->Settings().ManualScale, 300);
    EXPECT_FALSE(f->Settings().ShowPhase);
    EXPECT_FALSE(f->WavF->isVisible());
    TWavletSettings onDisk;
    ASSERT_TRUE(ReadWavletSettings(WavletIniPath(), onDisk));
    EXPECT_EQ(onDisk, f->Settings());
}

TEST_F(WavletDialogs, SavedTransformLoadsBackWithItsNote)
{
    auto f = Computed();
    ASSERT_NE(f->Wavlet(), nullptr);
    const auto sums = f->Wavlet()->SinRows;
    QString saved;
    onModal = [&](QDialog &d) {
        auto &s = dynamic_cast<TSaveDlg &>(d);
        saved = s.EditFile->text();
        EXPECT_EQ(saved.right(4), QStringLiteral(".001"));
        s.EditPrim->setText(QString::fromUtf8("первый"));
        s.OKBtnClick();
        return s.result();
    };
    f->BtnSave->click();
    ASSERT_TRUE(QFile::exists(dir.filePath(saved)));
    EXPECT_EQ(messages.value(0), FormatResText(4208, {saved}));

    // Loading it back: the list shows it with its note, OK makes it the window's transform.
    onModal = [&](QDialog &d) {
        auto &l = dynamic_cast<TLoadWavletDlg &>(d);
        EXPECT_EQ(l.ListFile->count(), 1);
        EXPECT_TRUE(l.ListFile->item(0)->text().endsWith(QString::fromUtf8("первый")));
        l.OKBtnClick();
        return l.result();
    };
    f->BtnLoad->click();
    ASSERT_NE(f->Wavlet(), nullptr);
    EXPECT_EQ(f->Wavlet()->SinRows, sums);
    EXPECT_EQ(f->Signal().Count(), 800);
    // The signal's title names the result file, not its whole path.
    EXPECT_EQ(f->SourceName(), saved);
    EXPECT_GT(f->Wavlet()->MaxModule, 0);

    // A damaged file in the list is told and leaves no transform.
    QFile damaged(dir.filePath(QStringLiteral("w20240101.002")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(150, '\x01'));
    damaged.close();
    messages.clear();
    onModal = [&](QDialog &d) {
        auto &l = dynamic_cast<TLoadWavletDlg &>(d);
        EXPECT_EQ(l.ListFile->count(), 2);
        for (int i = 0; i < l.ListFile->count(); ++i)
            if (l.ListFile->item(i)->text().contains(QStringLiteral("w20240101.002")))
                l.ListFile->setCurrentRow(i);
        l.OKBtnClick();
        EXPECT_NE(l.result(), QDialog::Accepted);
        // Deleting both files closes the list.
        l.BtnDeleteClick();
        l.ListFile->setCurrentRow(0);
        l.BtnDeleteClick();
        return l.result();
    };
    f->BtnLoad->click();
    EXPECT_EQ(messages.value(0), FormatResText(3906, {QStringLiteral("w20240101.002")}));
    EXPECT_EQ(f->Wavlet(), nullptr);
    EXPECT_TRUE(ListWavletFiles(dir.path()).isEmpty());
    // Now the folder has none.
    messages.clear();
    f->BtnLoad->click();
    EXPECT_EQ(messages.value(0), LoadResText(4564));
}

TEST_F(WavletDialogs, AStoppedTransformIsNotSaved)
{
    auto f = Computed(300);
    ASSERT_NE(f->Wavlet(), nullptr);
    f->Wavlet()->Complete = false;
    onModal = [&](QDialog &d) {
        auto &s = dynamic_cast<TSaveDlg &>(d);
        s.OKBtnClick();
        return s.result();
    };
    f->BtnSave->click();
    EXPECT_EQ(messages.value(0), LoadResText(4567));
    EXPECT_TRUE(ListWavletFiles(dir.path()).isEmpty());
}

TEST_F(WavletDialogs, PrintPageHasItsThreePanels)
{
    auto f = Computed(600);
    ASSERT_NE(f->Wavlet(), nullptr);
    TPageReport report;
    f->BuildPrintReport(report, QRectF(0, 0, 1, 0.9), QString());
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    ASSERT_TRUE(report.WritePdf(pdf));
    if (qEnvironmentVariableIsSet("KELTOR_KEEP_PAGE"))
        QFile::copy(pdf, qEnvironmentVariable("KELTOR_KEEP_PAGE"));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    for (int t : {4101, 4102, 4103})
        EXPECT_TRUE(words.contains(LoadResText(t))) << t << words.toStdString();
    EXPECT_LT(words.indexOf(LoadResText(4101)), words.indexOf(LoadResText(4102)));
    QProcess raster;
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(30000));
    QImage page(dir.filePath(QStringLiteral("page.png")));
    ASSERT_FALSE(page.isNull());
    // Filled cells in the middle and the lower third (modulus and phase); the upper third holds the
    // signal as a curve on white.
    auto greyRows = [&](double from, double to) {
        int rows = 0;
        for (int y = int(page.height() * from); y < int(page.height() * to); ++y) {
            int filled = 0;
            for (int x = page.width() / 4; x < page.width() * 3 / 4; ++x)
                if (page.pixelColor(x, y).lightness() < 240)
                    ++filled;
            if (filled > page.width() / 2 * 6 / 10)
                ++rows;
        }
        return rows;
    };
    // Only the frame and grid lines of the signal panel fill a row.
    EXPECT_LT(greyRows(0.08, 0.30), 15);
    EXPECT_GT(greyRows(0.40, 0.60), 100);
    EXPECT_GT(greyRows(0.70, 0.90), 100);
    // Without the signal panel the modulus takes the first third.
    f->Settings().PrintSignal = false;
    f->BuildPrintReport(report, QRectF(0, 0, 1, 0.9), QString());
    ASSERT_TRUE(report.WritePdf(pdf));
    raster.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(raster.waitForFinished(30000));
    page = QImage(dir.filePath(QStringLiteral("page.png")));
    EXPECT_GT(greyRows(0.10, 0.30), 100);
}

// The layout window's graph frame shows the page as it will print: the signal on white above,
// the grey cells of the modulus and the phase below.
TEST_F(WavletDialogs, PrintLayoutFrameShowsThePage)
{
    auto f = Computed(600);
    ASSERT_NE(f->Wavlet(), nullptr);
    QImage thumb;
    onModal = [&](QDialog &d) {
        if (auto *layout = dynamic_cast<TPrintPosSetupForm *>(&d)) {
            layout->show();
            QApplication::processEvents();
            // The frame's inside as the window shows it (painted within the window, not alone).
            if (layout->GraphWindow && layout->GraphWindow->widget()) {
                QWidget *inside = layout->GraphWindow->widget();
                thumb = layout->grab().toImage().copy(QRect(inside->mapTo(layout, QPoint(0, 0)), inside->size()));
            }
            layout->hide();
        }
        return int(QDialog::Rejected);
    };
    f->BtnPrintClick();
    ASSERT_FALSE(thumb.isNull());
    if (qEnvironmentVariableIsSet("KELTOR_KEEP_THUMB"))
        thumb.save(qEnvironmentVariable("KELTOR_KEEP_THUMB"));
    ASSERT_GT(thumb.width(), 50);
    ASSERT_GT(thumb.height(), 50);
    // Share of the pixels that are neither white nor the frame's own background, by thirds.
    auto greyShare = [&](double from, double to) {
        int grey = 0, all = 0;
        for (int y = int(thumb.height() * from); y < int(thumb.height() * to); ++y)
            for (int x = thumb.width() / 5; x < thumb.width() * 4 / 5; ++x, ++all)
                grey += thumb.pixelColor(x, y).lightness() < 235;
        return all ? double(grey) / all : 0.0;
    };
    const double signal = greyShare(0.05, 0.30), modulus = greyShare(0.40, 0.60);
    EXPECT_GT(signal, 0.02) << "the signal's curve";
    EXPECT_LT(signal, modulus) << "the signal panel is a curve on white";
    EXPECT_GT(modulus, 0.5) << "the modulus cells";
    EXPECT_GT(greyShare(0.72, 0.92), 0.5) << "the phase cells";
}

TEST_F(WavletDialogs, PrintWithoutATransformIsRefused)
{
    auto f = std::make_unique<TWavletMainForm>();
    f->BtnPrintClick();
    EXPECT_EQ(messages.value(0), LoadResText(4563));
}

TEST_F(WavletDialogs, KeysOfTheWindow)
{
    auto f = std::make_unique<TWavletMainForm>();
    auto byKey = [&](const QKeySequence &k) -> QAction * {
        for (QAction *a : f->actions())
            if (a->shortcut() == k)
                return a;
        return nullptr;
    };
    for (auto k : {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_F3), QKeySequence(Qt::Key_F4), QKeySequence(Qt::Key_F5),
                   QKeySequence(Qt::Key_F6), QKeySequence(Qt::Key_F10), QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::ALT | Qt::Key_X)})
        ASSERT_NE(byKey(k), nullptr) << k.toString().toStdString();
    // F4 without a transform does nothing; F5 tells there is nothing to print.
    byKey(QKeySequence(Qt::Key_F4))->trigger();
    EXPECT_TRUE(messages.isEmpty());
    byKey(QKeySequence(Qt::Key_F5))->trigger();
    EXPECT_EQ(messages.value(0), LoadResText(4563));
    // Ctrl+D shows the settings table.
    QString shown;
    onModal = [&](QDialog &d) {
        if (auto *t = dynamic_cast<TDebugDlg *>(&d))
            shown = t->Grid->item(0, 1)->text();
        return int(QDialog::Rejected);
    };
    byKey(QKeySequence(Qt::CTRL | Qt::Key_D))->trigger();
    EXPECT_EQ(shown, QStringLiteral("3"));
    // F6 opens the settings dialog; Cancel changes nothing.
    bool settings = false;
    onModal = [&](QDialog &d) {
        settings = dynamic_cast<TParamDlg *>(&d) != nullptr;
        return int(QDialog::Rejected);
    };
    const TWavletSettings before = f->Settings();
    byKey(QKeySequence(Qt::Key_F6))->trigger();
    EXPECT_TRUE(settings);
    EXPECT_EQ(f->Settings(), before);
}
