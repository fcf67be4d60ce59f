#include "core/SignalTypes.h"

#include "core/Settings.h"

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

// Each test starts from the default view settings and leaves them so.
class SignalTypes : public ::testing::Test {
protected:
    void SetUp() override { MainSettings = TMainSettings(); }
    void TearDown() override { MainSettings = TMainSettings(); }
};

TEST_F(SignalTypes, TypeNames)
{
    struct Case {
        int code;
        const char *name, *shortName;
    } cases[] = {
        {1, "СКЗ", "СКЗ"}, {2, "Сигнал", "СИГ"}, {4, "Спектр всего сигнала", "СП"}, {8, "Спектр мощности", "СПМ"},
        {16, "Спектр части сигнала", "СПФ"}, {512, "Огибающая", "ОГ"}, {32, "Спектр огибающей", "СПО"},
        {64, "Гармоники", "ГАР"}, {128, "Кепстр", "КЕП"}, {256, "Мощность в полосе", "МП"},
        {0, "", ""}, {3, "", ""}, {1024, "", ""}, {-1, "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetTipName(c.code), U(c.name)) << c.code;
        EXPECT_EQ(GetTipShortName(c.code), U(c.shortName)) << c.code;
    }
    // Rows keep their order: the envelope stands between the part spectrum and the envelope spectrum.
    std::vector<int> codes;
    for (const TSignalTypeRow &r : SignalTypeTable())
        codes.push_back(r.Code);
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 4, 8, 16, 512, 32, 64, 128, 256}));
}

TEST_F(SignalTypes, UnitsNamesAndSymbols)
{
    struct Case {
        int code;
        const char *name, *symbol;
    } cases[] = {
        {4, "Виброускорение", "м/c2"}, {2, "Виброскорость", "мм/c"}, {1, "Виброперемещение", "мкм"},
        {16, "Напряжение", "В"}, {32, "Ток", "А"}, {64, "Сопротивление", "Ом"}, {512, "Мощность", "Вт"},
        {1024, "Температура", "град"}, {2048, "Сила", "Н"},
        {256, "", "т"}, {4096, "", "дБ"},  // a symbol without a name row
        {8, "", "?"}, {0, "", "?"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GetEdIzmName(c.code), U(c.name)) << c.code;
        EXPECT_EQ(GetEdIzmText(c.code), U(c.symbol)) << c.code;
    }
    // The string table writes these two with a Latin c.
    EXPECT_EQ(GetEdIzmText(4), QStringLiteral("\u043C/c2"));
    EXPECT_EQ(GetEdIzmText(2), QStringLiteral("\u043C\u043C/c"));
    EXPECT_EQ(UnitsTable().size(), 9u);

    MainSettings.VelocityViewMode = 1;
    EXPECT_EQ(GetEdIzmText(2), U("дюйм/с"));
    EXPECT_EQ(GetEdIzmText(1), U("мкм"));
    MainSettings.VelocityViewMode = 2;  // only 1 means inches
    EXPECT_EQ(GetEdIzmText(2), U("мм/c"));
}

TEST_F(SignalTypes, AmplitudeFactor)
{
    const double inch = 1 / 25.4;
    struct Case {
        int mode, modeA, modeS, velocity;  // SpectrViewMode, ...A, ...S, VelocityViewMode
        int type, units;
        double factor;
    } cases[] = {
        {2, 1, 1, 1, 4, 2, 2 * inch},      // velocity spectrum peak-to-peak in inches
        {0, 1, 1, 0, 4, 2, 0.7071},
        {1, 1, 1, 0, 4, 2, 1},
        {7, 1, 1, 0, 4, 2, 1},             // unknown mode: amplitude
        {1, 0, 1, 0, 8, 4, 0.7071},        // acceleration follows its own mode
        {1, 2, 1, 1, 32, 4, 2},            // inches do not touch acceleration
        {1, 1, 0, 0, 64, 1, 0.7071},       // displacement follows its own mode
        {1, 1, 2, 1, 16, 1, 2},
        {0, 0, 0, 0, 4, 16, 1},            // other units: 1 whatever the modes
        {2, 2, 2, 1, 4, 16, 1},
        {0, 0, 0, 1, 2, 2, inch},          // time kinds: only the inch conversion
        {0, 0, 0, 1, 128, 16, inch},
        {0, 0, 0, 1, 512, 4, inch},
        {0, 2, 0, 0, 512, 4, 1},
    };
    for (const Case &c : cases) {
        MainSettings.SpectrViewMode = c.mode;
        MainSettings.SpectrViewModeA = c.modeA;
        MainSettings.SpectrViewModeS = c.modeS;
        MainSettings.VelocityViewMode = c.velocity;
        EXPECT_DOUBLE_EQ(GetAmplFactor(c.type, c.units), c.factor) << "type " << c.type << " units " << c.units;
    }
    // A time signal without inches is 1 for every units code.
    MainSettings = TMainSettings();
    MainSettings.SpectrViewMode = MainSettings.SpectrViewModeA = MainSettings.SpectrViewModeS = 0;
    for (int units : {1, 2, 4, 16, 32, 64, 256, 512, 1024, 2048, 4096, 0})
        EXPECT_EQ(GetAmplFactor(2, units), 1.0) << units;
}

TEST_F(SignalTypes, ProgramSection)
{
    const auto saved = ProgramList;
    ProgramList[1].Section = U("DIAGN");
    ProgramList[20].Section = U("ПОСЛЕДНИЙ");
    EXPECT_EQ(GetProgSection(1), U("DIAGN"));
    EXPECT_EQ(GetProgSection(20), U("ПОСЛЕДНИЙ"));
    EXPECT_EQ(GetProgSection(2), QString());
    EXPECT_EQ(GetProgSection(0), QString());
    EXPECT_EQ(GetProgSection(21), QString());
    ProgramList = saved;
}

}  // namespace
