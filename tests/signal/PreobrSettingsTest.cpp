/*
 * Checks how the conversion settings pass between an INI file and the structures that hold them.
 * Tests put a small text into a temporary file, open it through TIniFile and compare what the two
 * readers return with exact values. The tests that write do so through one TIniFile and read back
 * through a second one opened on the same name.
 */
#include "signal/PreobrSettings.h"

#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

class PreobrSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Replaces the file's whole content, since WriteOnly truncates, so a second call in one test
    // would discard the first text. The local QFile closes on return, which flushes the text
    // before the caller opens the path.
    QString Ini(const QByteArray &text)
    {
        const QString path = dir_.filePath(QStringLiteral("MAIN.INI"));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    QTemporaryDir dir_;
};

TEST_F(PreobrSettingsTest, DefaultsWhenKeysAreAbsent)
{
    const TIniFile ini(Ini("[Main]\r\n"));
    const TPreobrSettings s = ReadPreobrSettings(ini);
    EXPECT_EQ(s.BeginFreq, 0);
    EXPECT_EQ(s.EndFreq, 5000);
    EXPECT_EQ(s.StepFreq, 10);
    EXPECT_EQ(s.Polosa, 0);
    EXPECT_EQ(s.MinFreq, 140);
    EXPECT_EQ(s.MaxFreq, 281);
    EXPECT_EQ(s.Sposob, 0);
    EXPECT_EQ(s.Usredn, 391);
    EXPECT_EQ(s.MaxOgibFreq, 999);
    const TPowBandSettings p = ReadPowBandSettings(ini);
    EXPECT_EQ(p.Polosa, 0);
    EXPECT_EQ(p.PowType, 0);
    EXPECT_EQ(p.CountFreq, 0);
    // An edge that was not stored reads as -1, which keeps it distinct from a stored edge of 0.
    for (const auto &b : p.Bands) {
        EXPECT_EQ(b[0], -1);
        EXPECT_EQ(b[1], -1);
    }
}

TEST_F(PreobrSettingsTest, StoredTexts)
{
    // A key that is present without a usable number gives 0, not the default of an absent key:
    // EndFreq= reads as 0 here, but as 5000 when the key is missing.
    const TIniFile ini(Ini("[Preobr]\r\nBeginFreq=7,5\r\nEndFreq=\r\nStepFreq=abc\r\nPolosa=2\r\nMinFreq= 150.25 \r\n"
                           "Sposob=x\r\nMaxOgibFreq=-\r\n"
                           "[PowBand]\r\nPolosa=1\r\nPowType=1\r\nCountFreq=2\r\nOrder11=10\r\nOrder12=20\r\n"
                           "Order101=500\r\nOrder102=700\r\n"));
    const TPreobrSettings s = ReadPreobrSettings(ini);
    EXPECT_EQ(s.BeginFreq, 7.5);   // comma as decimal separator
    EXPECT_EQ(s.EndFreq, 0);       // empty text
    EXPECT_EQ(s.StepFreq, 0);      // no number
    EXPECT_EQ(s.Polosa, 2);
    EXPECT_EQ(s.MinFreq, 150.25);
    EXPECT_EQ(s.Sposob, 0);        // integers default to 0
    EXPECT_EQ(s.MaxOgibFreq, 0);
    const TPowBandSettings p = ReadPowBandSettings(ini);
    EXPECT_EQ(p.Polosa, 1);
    EXPECT_EQ(p.PowType, 1);
    EXPECT_EQ(p.CountFreq, 2);
    EXPECT_EQ(p.Bands[0][0], 10);
    EXPECT_EQ(p.Bands[0][1], 20);
    EXPECT_EQ(p.Bands[9][0], 500);  // band 10: Order101 / Order102
    EXPECT_EQ(p.Bands[9][1], 700);
    EXPECT_EQ(p.Bands[1][0], -1);
}

TEST_F(PreobrSettingsTest, KeysOfUserBands)
{
    // The last digit is the edge, 1 or 2, and the digits before it are the band counted from 1, so
    // Order101 is band 10, edge 1.
    EXPECT_EQ(PowBandKey(1, 1), QStringLiteral("Order11"));
    EXPECT_EQ(PowBandKey(1, 2), QStringLiteral("Order12"));
    EXPECT_EQ(PowBandKey(10, 1), QStringLiteral("Order101"));
    EXPECT_EQ(PowBandKey(15, 2), QStringLiteral("Order152"));
}

TEST_F(PreobrSettingsTest, WrittenValuesReadBack)
{
    TIniFile ini(Ini("[Preobr]\r\nUsredn=400\r\n[PowBand]\r\nOrder31=1\r\nOrder32=2\r\nCountFreq=3\r\n"));
    // The fractions used here are exact in binary, so the values read back can be compared for
    // equality.
    WritePreobrPartSpectrum(ini, 12.5, 2000, 0.125);
    WritePreobrOgib(ini, 1, 99.75, 1234.5);
    WritePowBandSettings(ini, 2, 1, {{10.4, 20.6}, {100, 250.5}});
    const TIniFile again(ini.FileName());
    const TPreobrSettings s = ReadPreobrSettings(again);
    EXPECT_EQ(s.BeginFreq, 12.5);
    EXPECT_EQ(s.EndFreq, 2000);
    EXPECT_EQ(s.StepFreq, 0.125);
    EXPECT_EQ(s.Polosa, 1);
    EXPECT_EQ(s.MinFreq, 99.75);
    EXPECT_EQ(s.MaxFreq, 1234.5);
    EXPECT_EQ(s.Usredn, 400);  // untouched
    // A missing key would give an empty string and pass this length check; the value comparisons
    // above cover that case.
    for (const char *key : {"BeginFreq", "EndFreq", "StepFreq", "MinFreq", "MaxFreq"})
        EXPECT_LE(again.ReadString(QStringLiteral("Preobr"), QString::fromLatin1(key), QString()).size(), 8) << key;
    const TPowBandSettings p = ReadPowBandSettings(again);
    EXPECT_EQ(p.Polosa, 2);
    EXPECT_EQ(p.PowType, 1);
    EXPECT_EQ(p.CountFreq, 2);
    EXPECT_EQ(p.Bands[0][0], 10);
    EXPECT_EQ(p.Bands[0][1], 21);
    EXPECT_EQ(p.Bands[1][0], 100);
    EXPECT_EQ(p.Bands[1][1], 250);  // halves to even
    EXPECT_EQ(p.Bands[2][0], -1);   // the section was erased first
}

// User bands typed beyond what the settings file holds keep their side of zero: a huge upper edge
// is kept as the largest value (it then counts as the spectrum's end), never as a negative one.
TEST_F(PreobrSettingsTest, BandEdgesBeyondTheIntegerRangeAreKeptAtItsEnds)
{
    TIniFile ini(Ini(""));
    // 2147483647.4 still rounds to the largest int, while 2147483648.0 is one past it and is
    // clamped.
    WritePowBandSettings(ini, 0, 1, {{10, 99999999999.0}, {-1e12, 50}, {2147483647.4, 2147483648.0}});
    const TPowBandSettings p = ReadPowBandSettings(TIniFile(ini.FileName()));
    ASSERT_EQ(p.CountFreq, 3);
    EXPECT_EQ(p.Bands[0][0], 10);
    EXPECT_EQ(p.Bands[0][1], 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(p.Bands[1][0], -2147483647 - 1);
    EXPECT_EQ(p.Bands[1][1], 50);
    EXPECT_EQ(p.Bands[2][0], 2147483647);
    EXPECT_EQ(p.Bands[2][1], 2147483647);
}

}  // namespace
