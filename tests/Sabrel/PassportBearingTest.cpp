// The bearing brand a point's diagnosis starts from: the passport's item 215 + point.
#include "Sabrel/ui/DiagDialogs.h"

#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

// A point marked "S" (a plain bearing) in item 51 still gets the brand its item 215 + point
// holds; a point without the item gets none.
TEST(PassportBearing, TheBrandOfItem215PlusPointWhateverItsKind)
{
    fixture::TArchiveFixture fx;
    fixture::WriteBytes(fx.root + "/PSP/NS_PUMP.PSP",
                        sample::BinaryPassport(QString::fromUtf8("Насос ЦН-1"), 3,
                                               {{3, sample::Real48Items({1500, 3000, 0})},
                                                {51, QByteArray("KKS")},
                                                {216, StringToOem(QStringLiteral(" 6310 "))},
                                                {218, StringToOem(QString::fromUtf8("НУ2316"))}}));
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    auto *pump = Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1"));
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(PassportBearing(pump, 1), QStringLiteral("6310"));
    EXPECT_EQ(PassportBearing(pump, 2), QString());
    EXPECT_EQ(PassportBearing(pump, 3), QString::fromUtf8("НУ2316"));
    EXPECT_EQ(PassportBearing(nullptr, 1), QString());
}
