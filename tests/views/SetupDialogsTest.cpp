// The tile layout dialog and its preview, the sound settings dialog and the spectrum amplitude
// dialog, with what they write to MAIN.INI.
#include "ViewTestSupport.h"
#include "platform/IniFile.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "views/BandDialogs.h"
#include "views/ControlForm.h"
#include "widgets/Help.h"
#include "views/SetupDialogs.h"
#include "views/ViewDialogs.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "support/WriteFailure.h"

#include <QApplication>
#include <QPushButton>
#include <functional>
#include <memory>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace viewtest;

namespace {

// A level with four fixed captions that differ from the dialog's own texts, so the test can tell
// which of the two a control shows. It also remembers the length it was asked for.
class TLabelLevel : public TDBLevel {
public:
    using TDBLevel::TDBLevel;
    // The order of the list matters: the dialog puts the first two texts on the vertical and
    // horizontal radio buttons and the last two on the labels of the point and direction counts.
    QStringList GetDefaultLabels(int length) override
    {
        AskedLength = length;
        return {QStringLiteral("Агрегаты вниз"), QStringLiteral("Агрегаты вправо"), QStringLiteral("Агрегатов"), QStringLiteral("Узлов")};
    }
    int AskedLength = 0;
};

// Columns at which the preview has a blue line running down through the middle row of cells,
// and rows at which one runs across through the middle column.
QImage Preview(TSetupTileDlg &dlg)
{
    // With two pixels left free on each side, this size leaves 200 by 150 pixels for the cells,
    // which the expected positions are worked out from.
    dlg.PaintPanel1->resize(204, 154);
    QImage img(dlg.PaintPanel1->size(), QImage::Format_RGB32);
    // A new QImage holds undefined pixels. Black is neither the line colour nor the expected cell
    // colour, so whatever the checks find was painted by the dialog.
    img.fill(Qt::black);
    QPainter p(&img);
    dlg.PaintPanel1Paint(p);
    return img;
}
// Walks along pixel row y and returns the x positions in rising order. The comparison is exact, so
// a line drawn in a blended shade of blue would not be found.
std::vector<int> BlueColumns(const QImage &img, int y)
{
    std::vector<int> out;
    for (int x = 0; x < img.width(); ++x)
        if (img.pixelColor(x, y) == QColor(Qt::blue))
            out.push_back(x);
    return out;
}
std::vector<int> BlueRows(const QImage &img, int x)
{
    std::vector<int> out;
    for (int y = 0; y < img.height(); ++y)
        if (img.pixelColor(x, y) == QColor(Qt::blue))
            out.push_back(y);
    return out;
}
// The expected line positions: count cells need count + 1 lines, the first at pixel 2. Three cells
// of 66 pixels give 2, 68, 134 and 200.
std::vector<int> Lines(int count, int cell)
{
    std::vector<int> out;
    for (int k = 0; k <= count; ++k)
        out.push_back(2 + k * cell);
    return out;
}

// MAIN.INI in a temporary folder for the settings the dialogs write.
class MainIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // MainSettings is global and the dialogs change it on OK, so a copy is kept for TearDown
        // to put back; otherwise the settings of one test would leak into the next.
        saved_ = MainSettings;
        // The folder is passed with its closing slash. OnDisk reads MAIN.INI from the same folder.
        OpenMainIni(dir_.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        CloseMainIni();
        MainSettings = saved_;
    }
    // Makes a new reader from the path on each call, so the checks do not go through the MainIni
    // object that the dialogs write with.
    TIniFile OnDisk() const { return TIniFile(dir_.path() + QStringLiteral("/MAIN.INI")); }
    QTemporaryDir dir_;
    TMainSettings saved_;
};

}  // namespace

TEST(SetupTileDialog, PreviewDrawsOneCellPerPointAndDirection)
{
    // With points running down, the points are the rows and the directions the columns, so 2
    // points and 3 directions make 3 columns by 2 rows. Horizontal swaps the two.
    struct TCase {
        bool Horizontal;
        int Points, Dirs;
        int Cols, Rows;
    };
    const TCase cases[] = {{false, 2, 3, 3, 2}, {true, 2, 3, 2, 3}, {false, 14, 1, 1, 14}, {true, 14, 1, 14, 1}, {true, 1, 1, 1, 1}};
    for (const TCase &c : cases) {
        TSetupTileDlg dlg;
        TTileParams params;
        params.PointsHorizontal = c.Horizontal;
        params.PointCount = c.Points;
        params.DirCount = c.Dirs;
        dlg.SetParams(params, nullptr);
        EXPECT_EQ(dlg.PreviewCells(), QSize(c.Cols, c.Rows));
        const QImage img = Preview(dlg);
        // Whole-pixel division: 14 columns get 200 / 14 = 14 pixels each and 14 rows get 150 / 14
        // = 10. The remainder stays unused at the right and bottom edge, so the last line is not
        // always at the border.
        const int cw = (204 - 4) / c.Cols, ch = (154 - 4) / c.Rows;
        // The middle of the first cell must carry the button colour, which shows that cells are
        // filled and not just outlined.
        EXPECT_EQ(img.pixelColor(cw / 2 + 2, ch / 2 + 2), QApplication::palette().color(QPalette::Button));
        // The scan runs at half the height of the first row of cells. On a horizontal line every
        // pixel would be blue and the columns could not be told apart.
        EXPECT_EQ(BlueColumns(img, 2 + ch / 2), Lines(c.Cols, cw)) << c.Horizontal << c.Points << c.Dirs;
        EXPECT_EQ(BlueRows(img, 2 + cw / 2), Lines(c.Rows, ch)) << c.Horizontal << c.Points << c.Dirs;
    }
}

TEST(SetupTileDialog, ControlsShowAndChangeTheLayoutRecord)
{
    TLabelLevel level(nullptr);
    TSetupTileDlg dlg;
    // Before SetParams the dialog still has its own captions, here the one for points running
    // vertically. The same button is checked again once the level has given its labels.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Размещение сигналов на экране"));
    EXPECT_EQ(dlg.RadioButtonVert->text(), QStringLiteral("Точки по вертикали"));
    TTileParams params;
    params.PointsHorizontal = true;
    params.PointCount = 5;
    params.DirCount = 2;
    dlg.SetParams(params, &level);
    EXPECT_EQ(level.AskedLength, 255);
    EXPECT_EQ(dlg.RadioButtonVert->text(), QStringLiteral("Агрегаты вниз"));
    EXPECT_EQ(dlg.RadioButtonGor->text(), QStringLiteral("Агрегаты вправо"));
    EXPECT_EQ(dlg.Label1->text(), QStringLiteral("Агрегатов"));
    EXPECT_EQ(dlg.Label2->text(), QStringLiteral("Узлов"));
    EXPECT_TRUE(dlg.RadioButtonGor->isChecked());
    EXPECT_EQ(dlg.RxSpinEditPoint->value(), 5);
    EXPECT_EQ(dlg.RxSpinEditNapr->value(), 2);
    TTileParams out;
    // The record goes in through SetParams and comes back through GetParams, so this proves that
    // the three controls carry it unchanged before any of them is touched.
    dlg.GetParams(out);
    EXPECT_TRUE(out.PointsHorizontal);
    EXPECT_EQ(out.PointCount, 5);
    EXPECT_EQ(out.DirCount, 2);

    // Switching to points down swaps the preview's rows and columns.
    EXPECT_EQ(dlg.PreviewCells(), QSize(5, 2));
    dlg.RadioButtonVert->click();
    EXPECT_EQ(dlg.PreviewCells(), QSize(2, 5));
    dlg.RxSpinEditPoint->setValue(9);
    dlg.RxSpinEditNapr->setValue(3);
    dlg.GetParams(out);
    EXPECT_FALSE(out.PointsHorizontal);
    EXPECT_EQ(out.PointCount, 9);
    EXPECT_EQ(out.DirCount, 3);
    // The spin edits keep the counts in range.
    dlg.RxSpinEditPoint->setValue(15);
    dlg.RxSpinEditNapr->setValue(0);
    dlg.GetParams(out);
    // Fifteen points come back as 14 and zero directions as 1: setting a value beyond the range
    // moves it to the nearest end and does not leave the old 9 and 3.
    EXPECT_EQ(out.PointCount, 14);
    EXPECT_EQ(out.DirCount, 1);
    dlg.RadioButtonGor->click();
    dlg.GetParams(out);
    EXPECT_TRUE(out.PointsHorizontal);
}

TEST_F(MainIniTest, SoundDialogShowsTheSettingsAndOkWritesAllThreeKeys)
{
    struct TCase {
        int Volume, Speed;
        bool Loop;
    };
    const TCase cases[] = {{0, 0, true}, {4, 6, false}, {2, 3, true}, {1, 5, false}};
    // What the next dialog should show. The values are carried from pass to pass, so each pass
    // also checks that a new dialog starts from what the previous OK stored.
    int volume = 2, speed = 3, loop = 0;
    MainSettings.SoundVolume = volume;
    MainSettings.SoundScale = speed;
    MainSettings.SoundLoop = loop;
    for (const TCase &c : cases) {
        TFormSetupSound dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Настройка прослушивания сигнала"));
        EXPECT_EQ(dlg.RxSliderVolume->value(), volume);
        EXPECT_EQ(dlg.RxSliderSpeed->value(), speed);
        // The setting is an integer, 0 or 1, while the check box is a boolean, hence the
        // conversions here and after OK.
        EXPECT_EQ(dlg.CheckBoxLoop->isChecked(), loop == 1);
        dlg.RxSliderVolume->setValue(c.Volume);
        dlg.RxSliderSpeed->setValue(c.Speed);
        dlg.CheckBoxLoop->setChecked(c.Loop);
        dlg.BitBtn1->click();
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        volume = c.Volume;
        speed = c.Speed;
        loop = c.Loop ? 1 : 0;
        EXPECT_EQ(MainSettings.SoundVolume, volume);
        EXPECT_EQ(MainSettings.SoundScale, speed);
        EXPECT_EQ(MainSettings.SoundLoop, loop);
        const TIniFile ini = OnDisk();
        // The default of -1 is outside the range of all three settings, so a key that was not
        // written cannot pass by chance.
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sound"), QStringLiteral("SoundVolume"), -1), volume);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sound"), QStringLiteral("SoundScale"), -1), speed);
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Sound"), QStringLiteral("SoundLoop"), -1), loop);
        // What was written is what the program reads at its next start.
        TMainSettings before = MainSettings;
        // Defaults replace the settings first, so that what is compared afterwards comes from the
        // file and not from memory. The saved copy is put back below, because the next pass starts
        // from it.
        MainSettings = TMainSettings();
        ReadMainSettings(ini);
        EXPECT_EQ(MainSettings.SoundVolume, before.SoundVolume);
        EXPECT_EQ(MainSettings.SoundScale, before.SoundScale);
        EXPECT_EQ(MainSettings.SoundLoop, before.SoundLoop);
        MainSettings = before;
    }
    // The volume slider has five steps (0..4), the speed slider seven (0..6).
    TFormSetupSound dlg;
    EXPECT_EQ(dlg.RxSliderVolume->maximum(), 4);
    EXPECT_EQ(dlg.RxSliderSpeed->maximum(), 6);
    EXPECT_EQ(dlg.RxSliderVolume->minimum(), 0);
}

TEST_F(MainIniTest, CancellingTheSoundDialogKeepsTheSettingsAndTheFile)
{
    MainSettings.SoundVolume = 1;
    MainSettings.SoundScale = 4;
    MainSettings.SoundLoop = 1;
    TFormSetupSound dlg;
    // All three controls are moved away from the stored values, so a Cancel that stored any one of
    // them would be noticed.
    dlg.RxSliderVolume->setValue(4);
    dlg.RxSliderSpeed->setValue(0);
    dlg.CheckBoxLoop->setChecked(false);
    dlg.BitBtn2->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(MainSettings.SoundVolume, 1);
    EXPECT_EQ(MainSettings.SoundScale, 4);
    EXPECT_EQ(MainSettings.SoundLoop, 1);
    // The temporary file starts without a Sound section, so its absence shows that Cancel wrote
    // none of the keys.
    EXPECT_FALSE(OnDisk().SectionExists(QStringLiteral("Sound")));
}

TEST_F(MainIniTest, SpectrumAmplitudeDialogPreselectsTheStoredModesAndOkWritesThem)
{
    // The name without a suffix belongs to velocity, S to displacement and A to acceleration.
    // Three different modes are used so that two groups mixed up with each other would be noticed.
    MainSettings.SpectrViewModeS = 0;
    MainSettings.SpectrViewMode = 2;
    MainSettings.SpectrViewModeA = 1;
    TFormSpectrMode dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Представление амплитуды спектра"));
    EXPECT_EQ(dlg.RadioGroupS->title(), GetEdIzmName(euDisplacement));
    EXPECT_EQ(dlg.RadioGroupV->title(), GetEdIzmName(euVelocity));
    EXPECT_EQ(dlg.RadioGroupA->title(), GetEdIzmName(euAcceleration));
    // The button ids are the numbers stored in the settings: 0 for RMS, 1 for amplitude, 2 for
    // peak-to-peak. Reordering the buttons without keeping their ids would change the meaning of
    // saved files.
    for (QButtonGroup *g : {dlg.GroupS, dlg.GroupV, dlg.GroupA}) {
        ASSERT_EQ(g->buttons().size(), 3);
        EXPECT_EQ(g->button(0)->text(), QStringLiteral("СКЗ"));
        EXPECT_EQ(g->button(1)->text(), QStringLiteral("Амплитуда"));
        EXPECT_EQ(g->button(2)->text(), QStringLiteral("Размах"));
    }
    EXPECT_EQ(dlg.GroupS->checkedId(), 0);
    EXPECT_EQ(dlg.GroupV->checkedId(), 2);
    EXPECT_EQ(dlg.GroupA->checkedId(), 1);

    // Displacement peak-to-peak, velocity RMS, acceleration RMS.
    dlg.GroupS->button(2)->click();
    dlg.GroupV->button(0)->click();
    dlg.GroupA->button(0)->click();
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(MainSettings.SpectrViewModeS, 2);
    EXPECT_EQ(MainSettings.SpectrViewMode, 0);
    EXPECT_EQ(MainSettings.SpectrViewModeA, 0);
    const TIniFile ini = OnDisk();
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeS"), -1), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewMode"), -1), 0);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeA"), -1), 0);
    // The amplitude factors of spectra follow at once.
    EXPECT_DOUBLE_EQ(GetAmplFactor(stSpectr, euDisplacement), 2.0);
    // Mode 0 gives the factor 0.7071 and mode 2 gives 2.0, so an amplitude of 10 reads 7.071 as
    // RMS and 20 as peak-to-peak.
    EXPECT_DOUBLE_EQ(GetAmplFactor(stSpectr, euAcceleration), 0.7071);

    // Cancel leaves settings and file alone.
    TFormSpectrMode again;
    EXPECT_EQ(again.GroupS->checkedId(), 2);
    again.GroupS->button(1)->click();
    again.CancelBtn->click();
    EXPECT_EQ(MainSettings.SpectrViewModeS, 2);
    EXPECT_EQ(OnDisk().ReadInteger(QStringLiteral("View"), QStringLiteral("SpectrViewModeS"), -1), 2);
}

// Settings saved on OK to a MAIN.INI the disk refuses: the file keeps its bytes, no work file is
// left, and the user is told which file and why.
TEST_F(MainIniTest, SettingsThatCannotBeSavedKeepMainIniAndSayWhy)
{
    // Writes one key while the disk still accepts it, so there are known bytes to compare with
    // after the refused saves.
    ASSERT_TRUE(MainIni->WriteString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("keep")));
    const QString file = dir_.path() + QStringLiteral("/MAIN.INI");
    const QByteArray old = writefail::ReadBytes(file);
    const QStringList before = writefail::Entries(dir_.path());
    // One way of saving settings: a label for the failure trace and the steps that change a
    // control and confirm the dialog.
    struct TWay {
        const char *What;
        std::function<void()> Run;
    } ways[] = {
        {"sound settings", [] {
             TFormSetupSound dlg;
             dlg.RxSliderVolume->setValue(3);
             dlg.BitBtn1Click();
         }},
        {"spectrum amplitude", [] {
             TFormSpectrMode dlg;
             dlg.GroupS->button(2)->click();
             dlg.OKBtnClick();
         }},
    };
    for (const auto &p : writefail::Points)
        for (const TWay &w : ways) {
            SCOPED_TRACE(std::string(p.Name) + ", " + w.What);
            // An rc of 0 stands for a lambda that returned true, that is, for the expected
            // message. The file and the folder are compared afterwards, outside the lambda.
            const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
                QStringList messages;
                SetDialogScript([&messages](TDialogRequest &r) {
                    messages << r.Fields.value(QStringLiteral("Message")).toString();
                    return int(mrOk);
                });
                w.Run();
                // The whole list is compared, so silence, a second message or the wrong reason for
                // this failure point all make the answer false.
                return messages == QStringList{QStringLiteral("Файл MAIN.INI не сохранен: ") + writefail::ReasonAt(p.Point)};
            });
            EXPECT_EQ(rc, 0) << "the failure was not told";
            EXPECT_EQ(writefail::ReadBytes(file), old);
            EXPECT_EQ(writefail::Entries(dir_.path()), before);
        }
}

TEST(ViewDialogHelp, HelpButtonsOpenTheirFormsHelpContext)
{
    // The dialogs are made through functions, so each is created in its own pass, with the hook
    // already set.
    struct TCase {
        const char *Name;
        std::function<QDialog *()> Make;
        int Context;
    };
    const TCase cases[] = {
        {"TInputFreqDlg", [] { return new TInputFreqDlg; }, TInputFreqDlg::kHelpContext},
        {"TPowerBandDlg", [] { return new TPowerBandDlg; }, TPowerBandDlg::kHelpContext},
        {"TSetupTileDlg", [] { return new TSetupTileDlg; }, TSetupTileDlg::kHelpContext},
    };
    std::vector<int> asked;
    SetHelpHook([&](int context) { asked.push_back(context); });
    for (const TCase &c : cases) {
        // Emptied for each dialog, so the comparison below demands exactly one call with this
        // dialog's context.
        asked.clear();
        std::unique_ptr<QDialog> dlg(c.Make());
        auto *help = dlg->findChild<QPushButton *>(QStringLiteral("HelpBtn"));
        ASSERT_NE(help, nullptr) << c.Name;
        help->click();
        EXPECT_EQ(asked, std::vector<int>{c.Context}) << c.Name;
    }
    // The hook refers to the local vector and must be taken out before that goes out of scope.
    SetHelpHook(nullptr);
}

// OK of the part-spectrum dialog: values from which no spectrum can be made are refused with a
// message and the dialog stays open; sound values close it.
TEST(InputFreqDlg, OkRefusesValuesThatMakeNoSpectrum)
{
    struct TCase {
        double T0, T1, F0, F1, Step;
        bool Accepted;
    };
    // Equal frequencies are accepted, since 50 to 50 still gives one line, but equal times are
    // refused because the interval would be empty. Reversed bounds of either kind and a step of 0
    // are refused too.
    const TCase cases[] = {
        {0.0001, 0.3199, 0, 5000, 10, true},
        {0.1, 0.1, 0, 5000, 10, false},  // an empty interval
        {0.3, 0.1, 0, 5000, 10, false},
        {0.0, 0.2, 6000, 100, 10, false},
        {0.0, 0.2, 0, 5000, 0, false},
        {0.0, 0.2, 50, 50, 1, true},  // one line
    };
    for (const TCase &c : cases) {
        QStringList messages;
        SetDialogScript([&](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg"))
                messages << r.Fields.value(QStringLiteral("Message")).toString();
            return int(mrOk);
        });
        TInputFreqDlg dlg;
        // Shown first, so that isVisible after the click tells whether the refusal kept the dialog
        // open.
        dlg.show();
        dlg.BeginTimeEdit->setValue(c.T0);
        dlg.EndTimeEdit->setValue(c.T1);
        dlg.BeginFreqEdit->setValue(c.F0);
        dlg.EndFreqEdit->setValue(c.F1);
        dlg.StepFreqEdit->setValue(c.Step);
        dlg.OKBtn->click();
        // The script refers to this pass's messages, so it is removed before the checks, where a
        // failed ASSERT would leave the function at once.
        SetDialogScript(nullptr);
        const std::string at = std::to_string(c.T0) + ".." + std::to_string(c.T1) + " " + std::to_string(c.F0) + ".." +
                               std::to_string(c.F1) + " step " + std::to_string(c.Step);
        if (c.Accepted) {
            EXPECT_EQ(dlg.result(), int(QDialog::Accepted)) << at;
            EXPECT_TRUE(messages.isEmpty()) << at;
        } else {
            EXPECT_NE(dlg.result(), int(QDialog::Accepted)) << at;
            EXPECT_TRUE(dlg.isVisible()) << at;
            // The count is asserted before messages[0] is read. One message per refusal is
            // expected, with the same beginning whichever value was wrong.
            ASSERT_EQ(messages.size(), 1) << at;
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Начало интервала должно быть меньше"))) << at;
        }
    }
}
