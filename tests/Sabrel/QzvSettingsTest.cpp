/*
 * Checks how the qzv-a.ini settings are read, repaired and written back, and how alarm thresholds
 * are calculated, stored per point and shifted by the bearing's bore. The settings tests build a
 * SettingsDir first, which makes a temporary folder the base directory and may put an INI text
 * there, and then call LoadQzvSettings on a fresh TACPVars. Its bool result and the values left in
 * the record are checked separately, because some values are replaced without the load counting as
 * failed. Two of the threshold tests work through the globals PorogActive and CurPodsh, which they
 * set before the call under test.
 */
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/Porog.h"
#include "Sabrel/QzvSettings.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Has to outlive the calls that read or write the settings: the base directory is global, and the
// folder disappears with this object.
struct SettingsDir {
    QTemporaryDir tmp;
    explicit SettingsDir(const QByteArray &text = QByteArray())
    {
        QDir(tmp.path()).mkdir("INI");
        TSabrelVars::SetSabrelBaseDir(tmp.path());
        // A null text means no qzv-a.ini at all, while an empty but non-null one would still
        // create the file, hence isNull() and not isEmpty().
        if (!text.isNull()) {
            QFile f(tmp.path() + "/INI/qzv-a.ini");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        // These two are process-wide and a load can change them (NGarmDef=12 leaves 8), so they
        // are put back to known values before each load.
        NGarmDef = 4;
        MaxFDat = 5000;
    }
    // The body runs before tmp is destroyed, so the base directory is moved away before the folder
    // is deleted.
    ~SettingsDir() { TSabrelVars::SetSabrelBaseDir(QStringLiteral(".")); }
};

}  // namespace

// The state of a record that has not been through a load. The two accelerations are a thousandth
// of what a load gives: 0.0003 here becomes 0.3 and 0.4 becomes 400.
TEST(DiagWorkRecord, Defaults)
{
    TACPVars v;
    const TDiagSettings &d = v.DiagSettings;
    EXPECT_DOUBLE_EQ(d.NulDb_M_C2, 0.0003);
    EXPECT_DOUBLE_EQ(d.MinAmpl_m_c2, 0.4);
    EXPECT_EQ(d.FonDb, 0);
    const std::uint16_t dbs[8] = {d.YelDbSKZ, d.RedDbSKZ, d.YelPolos1, d.RedPolos1, d.YelPolos2, d.RedPolos2, d.YelPolos3, d.RedPolos3};
    EXPECT_EQ(std::vector<std::uint16_t>(dbs, dbs + 8), (std::vector<std::uint16_t>{104, 108, 86, 90, 96, 100, 104, 108}));
    EXPECT_EQ(d.YelExcess, 80);
    EXPECT_EQ(d.RedExcess, 120);
    EXPECT_FALSE(v.Work.SigR);
}

// A missing file counts as success, and the loaded defaults are already in the thousandfold scale.
TEST(QzvSettings, MissingFileGivesTheDefaults)
{
    SettingsDir dir;  // no file at all
    TACPVars v;
    EXPECT_TRUE(LoadQzvSettings(v));
    EXPECT_EQ(v.Work.AllX, 32768);
    EXPECT_DOUBLE_EQ(v.Work.SensR, 141);
    EXPECT_EQ(v.Work.DatR, 1);
    EXPECT_EQ(v.Env.Polosa, 2);
    EXPECT_EQ(v.Env.MinFreq, "2245");
    EXPECT_EQ(v.Env.Sposob, 3);
    EXPECT_EQ(v.Env.MaxFreqOgib, 500);
    EXPECT_TRUE(v.Env.AutoSearch);
    EXPECT_DOUBLE_EQ(v.DiagSettings.NulDb_M_C2, 0.3);
    EXPECT_DOUBLE_EQ(v.DiagSettings.MinAmpl_m_c2, 400);
    EXPECT_EQ(v.String2, "Инженер-лаборант_____________");
    EXPECT_EQ(v.Type, 1);
}

// Each case puts a single key into the file, so a true result also shows that absent keys are no
// error. AllX goes to the nearer power of two: 100000 is 31072 below 131072 but 34464 above 65536,
// and 20000 goes down to 16384, while 500000 falls back to 32768. Weights are whole per cents: 50
// is kept as 0.5, but 48 and 76 give 0.74. String1 is cut after 40 characters.
TEST(QzvSettings, ValuesAreMendedAsRead)
{
    struct Case {
        const char *section, *key, *value;
        // The expected result of the load, which does not tell whether the value was kept:
        // AllX=500000 is replaced and still gives true, while DatO=0 is stored as 0 and gives
        // false.
        bool good;
        std::function<void(const TACPVars &)> check;
    } cases[] = {
        {"Reg", "AllX", "100000", true, [](const TACPVars &v) { EXPECT_EQ(v.Work.AllX, 131072); }},
        {"Reg", "AllX", "500000", true, [](const TACPVars &v) { EXPECT_EQ(v.Work.AllX, 32768); }},
        {"Reg", "AllX", "20000", true, [](const TACPVars &v) { EXPECT_EQ(v.Work.AllX, 16384); }},
        {"Reg", "AllX", "0", false, [](const TACPVars &v) { EXPECT_EQ(v.Work.AllX, 32768); }},
        {"Reg", "SensR", " 98.5 ", true, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.Work.SensR, 98.5); }},
        {"Reg", "SensO", "9,5", false, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.Work.SensO, 141); }},
        {"Reg", "DatO", "0", false, [](const TACPVars &v) { EXPECT_EQ(v.Work.DatO, 0); }},
        {"Reg", "DatR", "-2", false, [](const TACPVars &v) { EXPECT_EQ(v.Work.DatR, 0); }},
        {"Reg", "MaxFDat", "1000", true, [](const TACPVars &) { EXPECT_EQ(MaxFDat, 5000); }},
        {"Diag", "NGarmDef", "12", true, [](const TACPVars &) { EXPECT_EQ(NGarmDef, 8); }},
        {"Diag", "NGarmDef", "1", true, [](const TACPVars &) { EXPECT_EQ(NGarmDef, 2); }},
        {"Diag", "VesOgb", "48", true, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.VesOgb, 0.74); }},
        {"Diag", "VesOgb", "50", true, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.VesOgb, 0.5); }},
        {"Diag", "VesExc", "76", true, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.VesExc, 0.74); }},
        {"Diag", "YelExcess", "30", true, [](const TACPVars &v) { EXPECT_EQ(v.DiagSettings.YelExcess, 80); }},
        {"Diag", "RedExcess", "100", true, [](const TACPVars &v) { EXPECT_EQ(v.DiagSettings.RedExcess, 120); }},
        {"Diag", "FonDb", "-5", true, [](const TACPVars &v) { EXPECT_EQ(v.DiagSettings.FonDb, 0); }},
        {"Diag", "Diagnoz", "3", true, [](const TACPVars &v) { EXPECT_EQ(v.DiagSettings.Diagnoz, 11); }},
        {"Diag", "Diagnoz", "4", true, [](const TACPVars &v) { EXPECT_EQ(v.DiagSettings.Diagnoz, 4); }},
        {"Diag", "NulDb_M/C2", "0", false, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.NulDb_M_C2, 0.3); }},
        {"Diag", "NulDb_M/C2", "0.001", true, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.NulDb_M_C2, 1); }},
        {"Diag", "MinAmpl_m/c2", "x", false, [](const TACPVars &v) { EXPECT_DOUBLE_EQ(v.DiagSettings.MinAmpl_m_c2, 60); }},
        {"Ogib", "MinFreq", "1000.5", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "2245"); }},
        {"Ogib", "MinFreq", "no", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "2245"); }},
        // Compared as numbers: "80" and "10000" would pass a text comparison.
        {"Ogib", "MinFreq", "80", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "2245"); }},
        {"Ogib", "MinFreq", "10000", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "2245"); }},
        {"Ogib", "MinFreq", "140", true, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "140"); }},
        {"Ogib", "MinFreq", "7128", true, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "7128"); }},
        {"Ogib", "MinFreq", "0300", true, [](const TACPVars &v) { EXPECT_EQ(v.Env.MinFreq, "300"); }},
        {"Ogib", "Polosa", "3", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.Polosa, 2); }},
        {"Ogib", "Sposob", "7", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.Sposob, 3); }},
        {"Ogib", "MaxFreqOgib", "8000", false, [](const TACPVars &v) { EXPECT_EQ(v.Env.MaxFreqOgib, 500); }},
        {"Ogib", "MaxFreqOgib", "7128", true, [](const TACPVars &v) { EXPECT_EQ(v.Env.MaxFreqOgib, 7128); }},
        {"Report", "String1", "0123456789012345678901234567890123456789XYZ", true,
         [](const TACPVars &v) { EXPECT_EQ(v.String1, "0123456789012345678901234567890123456789"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Replaces the file, the base directory and the two globals for each case, so nothing
        // carries over from the one before.
        SettingsDir dir(QByteArray("[") + c.section + "]\r\n" + c.key + "=" + c.value + "\r\n");
        TACPVars v;
        EXPECT_EQ(LoadQzvSettings(v), c.good);
        c.check(v);
    }
}

// A pair can be replaced as a whole or one value at a time. 85/95 and 105/110 go back together to
// 86/90 and 104/108. A value of 120 is replaced alone: YelPolos1 becomes 86 while RedPolos1 keeps
// 93, and RedDbSKZ becomes 108 while YelDbSKZ keeps 101. The load reports success in all four
// cases.
TEST(QzvSettings, LegacyColourPairs)
{
    struct Case {
        QByteArray text;
        // Expected YelPolos1 and RedPolos1, then YelDbSKZ and RedDbSKZ.
        std::uint16_t y1, r1, y0, r0;
    } cases[] = {
        {"YelPolos1=85\r\nRedPolos1=95\r\n", 86, 90, 104, 108},
        {"YelPolos1=85\r\nRedPolos1=99\r\n", 85, 99, 104, 108},  // one of the pair alone stays
        {"YelPolos1=120\r\nRedPolos1=93\r\nYelDbSKZ=105\r\nRedDbSKZ=110\r\n", 86, 93, 104, 108},
        {"RedPolos1=120\r\nYelDbSKZ=101\r\nRedDbSKZ=120\r\n", 86, 90, 101, 108},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        SettingsDir dir("[Diag]\r\n" + c.text);
        TACPVars v;
        EXPECT_TRUE(LoadQzvSettings(v));
        EXPECT_EQ(v.DiagSettings.YelPolos1, c.y1);
        EXPECT_EQ(v.DiagSettings.RedPolos1, c.r1);
        EXPECT_EQ(v.DiagSettings.YelDbSKZ, c.y0);
        EXPECT_EQ(v.DiagSettings.RedDbSKZ, c.r0);
    }
}

TEST(QzvSettings, AValueTooWideForItsFieldBreaksTheReadOff)
{
    SettingsDir dir("[Diag]\r\nPolosa=7\r\nNoLimitResurs=300\r\n[Reg]\r\nAllX=65536\r\n[Ogib]\r\nSposob=1\r\n");
    TACPVars v;
    // Marks that are neither the file's values (65536 and 1) nor the load defaults (32768 and 3),
    // so finding them afterwards proves that these fields were not written.
    v.Work.AllX = 1234;
    v.Env.Sposob = 2;
    EXPECT_FALSE(LoadQzvSettings(v));
    EXPECT_EQ(v.DiagSettings.Polosa, 7);       // read before the break
    EXPECT_EQ(v.DiagSettings.NoLimitResurs, 75);
    EXPECT_EQ(v.Work.AllX, 1234);              // Work and Env keep their old values
    EXPECT_EQ(v.Env.Sposob, 2);
}

TEST(QzvSettings, SavedInItsNumberFormatsAndReadBack)
{
    SettingsDir dir;
    TACPVars v;
    // Loading first brings the record into the thousandfold scale. Saving has to divide again,
    // which is why NulDb_M_C2 is 0.3 in memory but 3.0E-0004 in the file.
    ASSERT_TRUE(LoadQzvSettings(v));
    v.Work.SensR = 98.5;
    v.Work.dX = 1.0 / 25600;
    v.Env.MinFreq = "1123";
    v.DiagSettings.VesDb[2] = 0.55;
    ASSERT_TRUE(SaveQzvSettings(v));
    const TIniFile ini(QzvSettingsPath());
    EXPECT_EQ(ini.ReadString("Reg", "SensR", ""), "98.50");  // the INI trims the leading blank of " 98.50"
    // 1 / 25600 = 0.0000390625, written with fourteen decimals and a signed exponent of four
    // digits.
    EXPECT_EQ(ini.ReadString("Reg", "dX", ""), "3.90625000000000E-0005");
    EXPECT_EQ(ini.ReadString("Diag", "NulDb_M/C2", ""), "3.00000000000000E-0004");
    EXPECT_EQ(ini.ReadString("Reg", "BaseAddr", ""), "0000");
    // The weight 0.55 goes back to the file as the whole per cent 55.
    EXPECT_EQ(ini.ReadInteger("Diag", "VesDb2", 0), 55);
    EXPECT_EQ(ini.ReadInteger("Reg", "Kvibr", 0), 65000);
    // TIniFile trims values, so the blank that pads 98.50 to six characters and the CRLF line end
    // can only be seen in the raw bytes.
    QFile raw(QzvSettingsPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.readAll().contains("SensR= 98.50\r\n"));
    TACPVars back;
    ASSERT_TRUE(LoadQzvSettings(back));
    EXPECT_DOUBLE_EQ(back.Work.SensR, 98.5);
    EXPECT_EQ(back.Env.MinFreq, "1123");
    EXPECT_DOUBLE_EQ(back.DiagSettings.NulDb_M_C2, v.DiagSettings.NulDb_M_C2);
    EXPECT_DOUBLE_EQ(back.DiagSettings.VesDb[2], 0.55);
    EXPECT_EQ(QzvScientific(-12.5), "-1.25000000000000E+0001");
    EXPECT_EQ(WordToHex4(0xBEEF), "BEEF");
    EXPECT_EQ(WordToHex4(10), "000A");
}

// The fifth argument goes into p[0] when it is 45, while -1 leaves the 71 that was there. The
// second call reuses the same array, so the change of p[0] from 71 to 45 comes from that call.
TEST(AlarmThresholds, CalcPorog)
{
    TPorog p{};
    p[0] = 71;
    CalcPorog(100, 100, 50, 50, -1, p);
    EXPECT_EQ(p[0], 71);
    EXPECT_EQ(p[1], 72);
    EXPECT_EQ(p[2], 60);
    EXPECT_EQ(p[3], 42);
    EXPECT_EQ(p[9], 68);
    CalcPorog(800, 6000, 0, 50, 45, p);
    EXPECT_EQ(p[1], 222);
    EXPECT_EQ(p[0], 45);
}

TEST(AlarmThresholds, StoredPerPoint)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/UNIT_A.INF";
    // Index 6 is 5 here but the saved line has 200 in that place: the stored value of this field
    // does not come from the array.
    PorogActive = {71, 72, 60, 42, 60, 60, 5, 72, 72, 68, 60, 72, 72, 68, 68, 72};
    ASSERT_TRUE(SavePorog(path, 3));
    const QString text = TIniFile(path).ReadString("Sabrel", "3", "");
    EXPECT_EQ(text, "/ 71 72 60 42 60 60200 72 72 68 60 72 72 68 68 72/");
    // A slash, sixteen fields of three characters and a closing slash: 1 + 16 x 3 + 1 = 50.
    // Without separators a three-digit value touches its neighbour, as in "60200", so the line has
    // to be split by position and not at blanks.
    EXPECT_EQ(text.size(), 50);
    EXPECT_FALSE(SavePorog(QString(), 3));

    // The two damaged lines both spoil index 13, once with a zero and once with a letter; either
    // one refuses the whole line.
    struct Case {
        QString value;
        bool loads;
    } cases[] = {
        {"/ 71 72 60 42 60 60abc 72 72 68 60 72 72 68 68 72/", true},  // index 6 is never read
        {"/ 71 72 60 42 60 60200 72 72 68 60 72 72  0 68 72/", false},
        {"/ 71 72 60 42 60 60200 72 72 68 60 72 72 x8 68 72/", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        TIniFile(path).WriteString("Sabrel", "4", c.value);
        // A value that occurs in none of the lines, so a refused load can be seen to have left the
        // array alone.
        PorogActive.fill(9);
        EXPECT_EQ(LoadPorog(path, 4), c.loads);
        if (c.loads) {
            EXPECT_EQ(PorogActive[0], 71);
            EXPECT_EQ(PorogActive[6], 200);
            EXPECT_EQ(PorogActive[15], 72);
        } else {
            EXPECT_EQ(PorogActive[0], 9);
        }
    }
    // Nothing was stored for point 5, which fails like the empty value above.
    EXPECT_FALSE(LoadPorog(path, 5));
}

// The shift is added to the yellow and red norms alike: a bore of 45 gives 104 - 8 = 96 and 108 -
// 8 = 100. A bore of 0 is shifted by 3, the same as 100.
TEST(AlarmThresholds, BandNormsShiftByTheBore)
{
    struct Case {
        int din, shift;
    } cases[] = {{45, -8}, {0, 3}, {70, -3}, {100, 3}, {66, -3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.din);
        CurPodsh = TPodshRec();
        CurPodsh.Din = std::int16_t(c.din);
        // The outer ring frequency is the number of rolling elements times the cage frequency, so
        // Ns comes out as 3.6 / 0.4 = 9.
        CurPodsh.BPFO = 3.6;
        CurPodsh.FTF = 0.4;
        TDiagSettings d;
        AdjustPorogByDin(d);
        EXPECT_EQ(d.YelDbSKZ, 104 + c.shift);
        EXPECT_EQ(d.RedPolos3, 108 + c.shift);
        EXPECT_EQ(CurPodsh.Ns, 9);
    }
    // Without this reset Ns would still hold the 9 of the last case.
    CurPodsh = TPodshRec();
    TDiagSettings d;
    AdjustPorogByDin(d);  // FTF 0: Ns stays 0
    EXPECT_EQ(CurPodsh.Ns, 0);
}
