/*
 * Checks the choice of an envelope band and the dialog built on it. The free functions list the
 * low edges for a band width, find the high edge, and convert between averaging interval and
 * envelope frequency; the dialog tests then check that the controls follow the same rules. The
 * last test goes through the dialog registry, where request fields preset the controls and the
 * chosen values come back in the same fields.
 */
#include "Sabrel/OgibBand.h"
#include "Sabrel/ui/OgibDlg.h"
#include "platform/DialogSeam.h"
#include "widgets/WidgetSeam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

// Neighbouring edges differ by a factor of about 2 for width 0, 1.41 for width 1 and 1.26 for
// width 2. The labels are padded to four characters, so comparisons must include the leading
// space.
TEST(OgibBand, ListsOfLowEdgesPerBandWidth)
{
    struct Case {
        int band;
        QStringList items;
        QString top;
    } cases[] = {
        {0, {" 140", " 281", " 561", "1123", "2245", "4490"}, "7128"},
        {1, {" 140", " 198", " 281", " 397", " 561", " 793", "1123", "1588", "2245", "3175", "4490"}, "6350"},
        {2, {" 140", " 177", " 223", " 281", " 354", " 445", " 561", " 707", " 891", "1123", "1414", "1782", "2245", "2828", "3564", "4490", "5657"}, "7128"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.band);
        EXPECT_EQ(OgibBandItems(c.band), c.items);
        // The high edge is the next item of the list; the last item has no successor and takes a
        // top value of its own, which is never offered as a low edge.
        EXPECT_EQ(OgibHighEdge(c.band, int(c.items.size()) - 1), c.top);
        EXPECT_EQ(OgibHighEdge(c.band, 0), c.items[1]);
    }
    EXPECT_FALSE(OgibBandItems(1).contains("6350"));
    EXPECT_FALSE(OgibBandItems(2).contains("7128"));
}

TEST(OgibBand, SetPolosaSelectsTheLowEdgeAndShowsTheHighOne)
{
    // Width 1 with 281 finds item 2, and item 3 gives the high edge 397. A frequency that is not
    // in the list, such as 0 or 3000, falls back to item 0.
    struct Case {
        int band, minFreq;
        int item;
        QString maxFreq;
    } cases[] = {
        {0, 2245, 4, "4490"},
        {0, 4490, 5, "7128"},
        {2, 0, 0, " 177"},
        {1, 4490, 10, "6350"},
        {1, 281, 2, " 397"},
        {2, 5657, 16, "7128"},
        {0, 3000, 0, " 281"},  // no such edge: the first stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << " " << c.minFreq);
        const TOgibBandChoice r = SetPolosa(c.band, c.minFreq);
        EXPECT_EQ(r.BandIndex, c.band);
        EXPECT_EQ(r.ItemIndex, c.item);
        EXPECT_EQ(r.MaxFreq, c.maxFreq);

        // The same row is put through the dialog, so the controls cannot drift from the free
        // function.
        TOgibDlg dlg;
        dlg.SetPolosa(c.band, c.minFreq);
        EXPECT_EQ(dlg.cbPolosa->currentIndex(), c.band);
        EXPECT_EQ(dlg.cbMinFrec->currentIndex(), c.item);
        EXPECT_EQ(dlg.eMaxFrec->text(), c.maxFreq);
    }
}

TEST(OgibBand, AveragingIntervalAndEnvelopeFrequencyFollowEachOther)
{
    // The interval is in microseconds and one sample lasts 39.0625 of them, so 39 is too short and
    // 40 is accepted. The results fit 390625 / interval, rounded: 40 gives 9766 and 391 gives 999.
    const double dt = 0.0000390625;  // 25.6 kHz sampling: at most 10000 Hz
    struct Case {
        double interval;
        bool ok;
        int maxFreq;
    } cases[] = {{39, false, 0}, {40, true, 9766}, {0, false, 0}, {391, true, 999}};
    for (const Case &c : cases) {
        // The -1 shows that a refused value leaves the output untouched.
        int f = -1;
        EXPECT_EQ(OgibMaxFreqForInterval(c.interval, dt, f), c.ok) << c.interval;
        EXPECT_EQ(f, c.ok ? c.maxFreq : -1) << c.interval;
    }
    int i = -1;
    // The way back uses the same relation: 390625 / 999 is 391 when rounded. At one sample per
    // interval it reaches 10000, so 10001 is refused.
    EXPECT_TRUE(OgibIntervalForMaxFreq(999, dt, i));
    EXPECT_EQ(i, 391);
    i = -1;
    EXPECT_FALSE(OgibIntervalForMaxFreq(0, dt, i));
    EXPECT_FALSE(OgibIntervalForMaxFreq(10001, dt, i));
    EXPECT_EQ(i, -1);
}

TEST(OgibDlgTest, ControlsFollowTheBandTheMethodAndTheAutomaticSearch)
{
    TOgibDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "Параметры построения огибающей");
    EXPECT_TRUE(dlg.chbAuto->isChecked());
    EXPECT_FALSE(dlg.cbPolosa->isEnabled());
    EXPECT_TRUE(dlg.GroupBox2->isHidden());
    EXPECT_TRUE(dlg.CancelBtn->isHidden());
    // Width 0 with its first low edge, 140, is the starting choice, hence 281.
    EXPECT_EQ(dlg.eMaxFrec->text(), " 281");

    // Choosing another band width refills the low edges; another low edge moves the high one.
    dlg.cbPolosa->setCurrentIndex(2);
    EXPECT_EQ(dlg.cbMinFrec->count(), 17);
    EXPECT_EQ(dlg.cbMinFrec->currentIndex(), 0);
    EXPECT_EQ(dlg.eMaxFrec->text(), " 177");
    dlg.cbMinFrec->setCurrentIndex(16);
    EXPECT_EQ(dlg.eMaxFrec->text(), "7128");

    // Unticking the automatic search twice: band controls back on, the method stays off.
    dlg.chbAuto->setChecked(false);
    EXPECT_TRUE(dlg.cbPolosa->isEnabled());
    EXPECT_TRUE(dlg.cbMinFrec->isEnabled());
    dlg.chbAuto->setChecked(true);
    dlg.chbAuto->setChecked(false);
    EXPECT_TRUE(dlg.cbPolosa->isEnabled());
    EXPECT_FALSE(dlg.cbSposob->isEnabled());

    // On an envelope method leaving the averaging fields changes nothing.
    dlg.Dt = 0.0000390625;
    dlg.cbSposob->setCurrentIndex(1);
    EXPECT_TRUE(dlg.gbParam->isHidden());
    // 500 does not match an interval of 40, so a conversion made by mistake would show as 9766.
    dlg.meMaxFrecOgib->setValue(500);
    dlg.meInterval->setValue(40);
    dlg.meIntervalChange();
    EXPECT_EQ(dlg.meMaxFrecOgib->value(), 500);
    // On averaging it sets the partner; a bad interval asks nothing of it and tells the user.
    dlg.cbSposob->setCurrentIndex(0);
    dlg.meIntervalChange();
    EXPECT_EQ(dlg.meMaxFrecOgib->value(), 9766);
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) {
        messages << r.Fields.value("Message").toString();
        return int(mrOk);
    });
    // Setting the value raises no message by itself; the handler is called directly, and the list
    // must end with exactly one message per bad field.
    dlg.meInterval->setValue(39);
    dlg.meIntervalChange();
    dlg.meMaxFrecOgib->setValue(0);
    dlg.meMaxFrecOgibChange();
    SetDialogScript(nullptr);
    EXPECT_EQ(dlg.meMaxFrecOgib->value(), 0);
    EXPECT_EQ(dlg.meInterval->value(), 39);
    EXPECT_EQ(messages, QStringList({"Неверно введен интервал усреднения!", "Неверно введена максимальная частота спектра огибающей!"}));
}

TEST(OgibDlgTest, TheRegisteredRequestPresetsTheDialogAndAnswersWhatWasChosen)
{
    // Connects the name OgibDlg to the real dialog, so RunDialog below builds a TOgibDlg and
    // passes it to the modal hook.
    RegisterOgibDialog();
    struct Case {
        bool accept;
        int result;
    } cases[] = {{true, mrOk}, {false, mrCancel}};
    for (const Case &c : cases) {
        bool shown = false;
        SetExecModalHook([&](QDialog &d) {
            auto &dlg = dynamic_cast<TOgibDlg &>(d);
            shown = true;
            EXPECT_FALSE(dlg.chbAuto->isChecked());
            EXPECT_TRUE(dlg.chbAuto->isHidden());
            EXPECT_TRUE(dlg.cbMinFrec->isEnabled());
            EXPECT_EQ(dlg.cbPolosa->currentIndex(), 1);
            EXPECT_EQ(dlg.cbMinFrec->currentText(), " 397");
            // These two lines act as the user. The width comes first because changing it refills
            // the list in which 2245 is then looked up.
            dlg.cbPolosa->setCurrentIndex(0);
            dlg.cbMinFrec->setCurrentIndex(dlg.cbMinFrec->findText("2245"));
            return c.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        TDialogRequest r{QStringLiteral("OgibDlg"),
                         {{"chbAuto", false}, {"chbAutoVisible", false}, {"Polosa", 1}, {"MinFreq", 397}}};
        EXPECT_EQ(RunDialog(r), c.result);
        // The hook holds references to locals of this loop pass, so it is removed before they go
        // out of scope.
        SetExecModalHook(nullptr);
        EXPECT_TRUE(shown);
        if (c.accept) {
            EXPECT_EQ(r.Fields.value("cbPolosa").toInt(), 0);
            EXPECT_EQ(r.Fields.value("cbMinFrec").toString(), "2245");
            EXPECT_EQ(r.Fields.value("eMaxFrec").toString(), "4490");
            EXPECT_FALSE(r.Fields.value("chbAuto").toBool());
        } else {
            // A cancelled dialog must not write its controls into the request, even though they
            // were changed.
            EXPECT_FALSE(r.Fields.contains("cbMinFrec"));
        }
    }
    // Takes the registration back, so later tests do not reach the real dialog under this name.
    RegisterDialog(QStringLiteral("OgibDlg"), nullptr);
}
