// The small grids of the balancing results (sensitivity per plane, reliability per run) on the
// sample archive's smoke exhauster: each sized to its header texts and values, no empty header
// space beside its columns.
#include "Orsel2/ui/BalansSampleFixture.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/ui/OrselMainDlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

class BalansResultGrids : public TBalansSampleWindows {
protected:
    BalansResultGrids() : TBalansSampleWindows(int(mrYes)) {}
};

}  // namespace

TEST_F(BalansResultGrids, SensitivityAndReliabilityFitTheirTexts)
{
    TAgregatDBLevel *unit = Unit();
    ASSERT_TRUE(unit);
    TBalansData model(ProtokolLevel(unit));
    TOrselMainDlg w(model);
    w.show();
    w.ZamerList->setCurrentRow(0);
    w.PuskList->selectRow(0);
    for (int i = 0; i < 3; ++i)
        w.ZamerToPusk->click();
    w.RaschetBtn->click();
    ASSERT_EQ(w.Pages->currentIndex(), 1) << messages.join('|').toStdString();
    auto *tabs = w.SensGrid->parentWidget();
    while (tabs && !qobject_cast<QTabWidget *>(tabs))
        tabs = tabs->parentWidget();
    ASSERT_TRUE(tabs);
    auto *tabWidget = qobject_cast<QTabWidget *>(tabs);
    tabWidget->setCurrentIndex(tabWidget->indexOf(w.SensGrid->parentWidget()->parentWidget()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.SensGrid->isVisible());
    for (const QTableWidget *g : {w.SensGrid, w.DostGrid}) {
        SCOPED_TRACE(g->objectName().toStdString());
        ASSERT_EQ(g->rowCount(), 2) << "a row per correction plane";
        const QHeaderView *header = g->horizontalHeader();
        const QFontMetrics hm(header->font()), cm(g->font());
        int columns = 0;
        for (int c = 0; c < g->columnCount(); ++c) {
            const QString caption = g->horizontalHeaderItem(c)->text();
            EXPECT_GE(g->columnWidth(c), hm.horizontalAdvance(caption)) << caption.toStdString();
            for (int r = 0; r < g->rowCount(); ++r)
                EXPECT_GE(g->columnWidth(c), cm.horizontalAdvance(g->item(r, c)->text())) << r << ", " << c;
            columns += g->columnWidth(c);
        }
        // The header ends with its last column: no blank header beyond it.
        EXPECT_LE(header->width(), columns + 2) << "header " << header->width() << ", columns " << columns;
        EXPECT_EQ(g->horizontalScrollBar()->maximum(), 0) << "the columns show whole";
    }
    w.hide();
}
