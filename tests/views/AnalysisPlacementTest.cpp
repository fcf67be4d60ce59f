/*
 * Opens each window twice against a temporary settings folder: the first is moved and rejected,
 * the saved numbers are read from the file, and the second must appear at the same rectangle.
 */
#include "analysis/Trend.h"
#include "analysis/Waterfall.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The waterfall and the trend window come back where the user left them, as the other windows
// do through MvMain.ini.
TEST(AnalysisWindowPlacement, WaterfallAndTrendKeepTheirPlaceBetweenOpenings)
{
    QTemporaryDir dir;
    // The trailing slash is needed: the file name is appended straight to IniDir below.
    IniDir = dir.path() + QStringLiteral("/");
    struct TCase {
        const char *Section;
        std::function<QDialog *()> Make;
        QRect Left;
    };
    const TCase cases[] = {
        {"FormWaterfall", [] { return new TFormWaterfall; }, QRect(33, 44, 700, 560)},
        {"TrendDlg", [] { return new TTrendDlg; }, QRect(55, 66, 900, 610)},
    };
    for (const TCase &c : cases) {
        {
            std::unique_ptr<QDialog> first(c.Make());
            // If the default place already equalled Left, the last check would pass with nothing
            // restored.
            EXPECT_NE(first->geometry(), c.Left) << c.Section;
            first->setGeometry(c.Left);
            first->reject();
        }
        TIniFile placement(IniDir + QStringLiteral("MvMain.ini"));
        // A missing key reads as -1; for FormWaterfall the file must hold 33 and 700.
        EXPECT_EQ(placement.ReadInteger(QString::fromLatin1(c.Section), QStringLiteral("Left"), -1), c.Left.x()) << c.Section;
        EXPECT_EQ(placement.ReadInteger(QString::fromLatin1(c.Section), QStringLiteral("Width"), -1), c.Left.width()) << c.Section;
        std::unique_ptr<QDialog> second(c.Make());
        EXPECT_EQ(second->geometry(), c.Left) << c.Section;
    }
    IniDir.clear();
}
