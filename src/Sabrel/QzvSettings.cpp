/*
 * Reads the settings of the bearing diagnosis from the INI file into TACPVars and writes them
 * back. LoadQzvSettings goes through the sections Diag, Reg, Ogib and Report; small helpers fetch
 * each number, and a value outside its field's range throws, which ends the read. Threshold and
 * weight values land in DiagSettings as they are read, while the recording and envelope values
 * wait in local copies until the end. SaveQzvSettings takes the values in force, not the defaults,
 * so they become the defaults of the next load. Both sides have to agree on the file's units:
 * accelerations are a thousandth of the number in memory, weights are whole hundredths.
 */
#include "Sabrel/QzvSettings.h"

#include "Sabrel/DiagVars.h"
#include "Sabrel/OgibBand.h"
#include "Sabrel/BearingCatalogue.h"
#include "core/Log.h"

#include <spdlog/spdlog.h>
#include "platform/IniFile.h"

#include <QDir>
#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>

std::uint8_t NGarmDef = 4;
std::uint16_t MaxFDat = 5000;

namespace {

// Carries the name of the offending key as its text, which the handler in LoadQzvSettings puts
// into the log.
struct ERange : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Gives the spelling found on disk, so the path also works where file names are case sensitive.
// With no match the name comes back as asked, which still makes a usable path for a file yet to be
// written.
QString FindNoCase(const QString &dir, const QString &name)
{
    for (const QString &e : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return e;
    return name;
}

// An integer key whose value must fit [lo, hi]; a wider one breaks the read off.
long long ReadRanged(const TIniFile &ini, const QString &s, const char *key, long long def, long long lo, long long hi)
{
    // A missing or empty key and text that is no integer both give the default without a
    // complaint; what throws is a number out of range, so 300 for a byte key ends the whole read.
    const QString text = ini.ReadString(s, QString::fromLatin1(key), QString());
    long long v = def;
    if (!text.isEmpty()) {
        int parsed = 0;
        if (TIniFile::ParseInt(text, parsed))
            v = parsed;
    }
    // The default passes the same test as a value from the file, so the narrowing casts in the
    // readers below lose nothing.
    if (v < lo || v > hi)
        throw ERange(key);
    return v;
}

std::uint8_t ReadByte(const TIniFile &ini, const QString &s, const char *key, long long def) { return std::uint8_t(ReadRanged(ini, s, key, def, 0, 255)); }
std::uint16_t ReadWord(const TIniFile &ini, const QString &s, const char *key, long long def) { return std::uint16_t(ReadRanged(ini, s, key, def, 0, 65535)); }
std::int16_t ReadSmall(const TIniFile &ini, const QString &s, const char *key, long long def) { return std::int16_t(ReadRanged(ini, s, key, def, -32768, 32767)); }
std::int32_t ReadLong(const TIniFile &ini, const QString &s, const char *key, long long def) { return std::int32_t(ReadRanged(ini, s, key, def, INT32_MIN, INT32_MAX)); }

// A number kept as text with the decimal point; false when it is none.
bool TextNumber(const TIniFile &ini, const QString &s, const char *key, const QString &def, double &v)
{
    QString t = ini.ReadString(s, QString::fromLatin1(key), def);
    // The blanks come from this module's own writer, which pads numbers on the left; they have to
    // go before the conversion.
    t.remove(u' ');
    bool ok = false;
    // v is overwritten even when the text is no number, so a caller that gets false must set it
    // again.
    v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

QString Num(double v) { return QString::number(v, 'g', 15); }

// Rounds instead of cutting off: 0.29 * 100 is 28.999999999999996 in a double and must still give
// 29.
int Hundredths(double v) { return int(std::lrint(v * 100)); }

}  // namespace

QString QzvSettingsPath()
{
    const QString base = TSabrelVars::SabrelBaseDir();
    // The folder's real spelling is needed first, because the file is then looked up inside it.
    const QString ini = QDir(base).filePath(FindNoCase(base, QStringLiteral("INI")));
    return QDir(ini).filePath(FindNoCase(ini, QStringLiteral("qzv-a.ini")));
}

QString WordToHex4(std::uint16_t value)
{
    // Takes the digits from the highest down, zeros included: 31 gives 0, 0, 1 and then 15 as F,
    // so "001F".
    QString out;
    unsigned v = value;
    for (int pos = 3; pos >= 0; --pos) {
        const unsigned p = 1u << (4 * pos);
        const unsigned d = v / p;
        out += d < 10 ? QChar(u'0' + d) : QChar(u'A' + (d - 10));
        v %= p;
    }
    return out;
}

QString QzvScientific(double value)
{
    // 0.0003 prints as "3.00000000000000E-04"; the exponent digits "04" are widened to "0004" and
    // a blank takes the place of the sign, giving " 3.00000000000000E-0004". A negative number
    // already has its minus in the mantissa. The value must be finite, since the text is split at
    // its E.
    QString t = QString::asprintf("%.14E", value);  // d.ddddddddddddddE+xx
    const int e = int(t.indexOf(u'E'));
    const QString mant = t.left(e);
    const QChar sign = t[e + 1];
    const QString digits = t.mid(e + 2).rightJustified(4, u'0');
    return (value < 0 ? QString() : QStringLiteral(" ")) + mant + u'E' + sign + digits;
}

bool LoadQzvSettings(TACPVars &vars)
{
    bool good = true;
    TDiagSettings &d = vars.DiagSettings;
    TRecording &w = vars.Work.WorkDefaults;
    TEnvSettings &env = vars.EnvDefaults;
    try {
        const TIniFile ini(QzvSettingsPath());
        const QString D = QStringLiteral("Diag"), R = QStringLiteral("Reg"), O = QStringLiteral("Ogib"), P = QStringLiteral("Report");
        double v = 0;
        if (!TextNumber(ini, D, "NulDb_M/C2", Num(d.NulDb_M_C2), v) || v <= 0) {
            v = 0.0003;
            good = false;
        }
        // Keeps the reference level in the file's unit, because v is reused for the next key. The
        // fallback for the smallest amplitude is built from it: 200 * 0.0003 = 0.06, held in
        // memory as 60.
        const double nulFile = v;
        d.NulDb_M_C2 = v * 1000;
        if (!TextNumber(ini, D, "MinAmpl_m/c2", Num(d.MinAmpl_m_c2), v) || v <= 0) {
            v = 200 * nulFile;
            good = false;
        }
        d.MinAmpl_m_c2 = v * 1000;
        d.Polosa = ReadByte(ini, D, "Polosa", d.Polosa);
        // These four fall back to CommonDefault when their key is missing, whereas the other Diag
        // keys fall back to the field's present value.
        d.BPFO = ReadSmall(ini, D, "BPFO", d.CommonDefault);
        d.BPFI = ReadSmall(ini, D, "BPFI", d.CommonDefault);
        d.BSF = ReadSmall(ini, D, "BSF", d.CommonDefault);
        d.FTF = ReadSmall(ini, D, "FTF", d.CommonDefault);
        d.NoLimitResurs = ReadByte(ini, D, "NoLimitResurs", d.NoLimitResurs);
        d.LimitResurs = ReadByte(ini, D, "LimitResurs", d.LimitResurs);
        d.Diagnoz = ReadByte(ini, D, "Diagnoz", d.Diagnoz);
        // At least one of the bits 0x04 and 0x08 must be set; with neither, 0x08 is added, so 0x03
        // becomes 0x0B while 0x04 stays as it is.
        if ((d.Diagnoz & 0x0C) == 0)
            d.Diagnoz |= 0x08;
        // y and r are references, so the loop below writes straight into DiagSettings.
        struct TPair {
            const char *yk, *rk;
            std::uint16_t &y, &r;
            std::uint16_t oldY, oldR, newY, newR;
        } pairs[] = {
            {"YelDbSKZ", "RedDbSKZ", d.YelDbSKZ, d.RedDbSKZ, 105, 110, 104, 108},
            {"YelPolos1", "RedPolos1", d.YelPolos1, d.RedPolos1, 85, 95, 86, 90},
            {"YelPolos2", "RedPolos2", d.YelPolos2, d.RedPolos2, 95, 105, 96, 100},
            {"YelPolos3", "RedPolos3", d.YelPolos3, d.RedPolos3, 105, 110, 104, 108},
        };
        for (TPair &p : pairs) {
            p.y = ReadWord(ini, D, p.yk, p.y);
            p.r = ReadWord(ini, D, p.rk, p.r);
            // A pair equal to its old values is moved to the new ones as a whole: 85 and 95 for
            // band 1 become 86 and 90. A limit of 120 is replaced by itself, whatever its partner
            // holds. Neither replacement makes the load return false.
            const bool legacy = p.y == p.oldY && p.r == p.oldR;
            const std::uint16_t y = p.y, r = p.r;
            if (y == 120 || legacy)
                p.y = p.newY;
            if (r == 120 || legacy)
                p.r = p.newR;
        }
        // Set at once, as is MaxFDat further down, so a later break in the read does not undo it.
        // Values within a byte are pulled into 2 to 8, so 20 becomes 8.
        NGarmDef = std::uint8_t(std::clamp<int>(ReadByte(ini, D, "NGarmDef", NGarmDef), 2, 8));
        d.FonDb = std::max(0, ReadLong(ini, D, "FonDb", d.FonDb));
        d.YelExcess = ReadWord(ini, D, "YelExcess", d.YelExcess);
        if (d.YelExcess == 30)
            d.YelExcess = 80;
        d.RedExcess = ReadWord(ini, D, "RedExcess", d.RedExcess);
        if (d.RedExcess == 100)
            d.RedExcess = 120;
        d.YelZone = ReadByte(ini, D, "YelZone", d.YelZone);
        // The file holds whole hundredths: 74 is read as 0.74. The present weight, turned into
        // hundredths, serves as the default.
        auto weight = [&](const char *key, double &field) { field = ReadLong(ini, D, key, Hundredths(field)) / 100.0; };
        weight("VesMax", d.VesMax);
        weight("VesZaz", d.VesZaz);
        weight("VesOgb", d.VesOgb);
        // Compared as whole hundredths, since a weight that went through a division need not equal
        // a decimal literal exactly.
        if (Hundredths(d.VesOgb) == 46 || Hundredths(d.VesOgb) == 48)
            d.VesOgb = 0.74;
        weight("VesDb0", d.VesDb[0]);
        weight("VesDb1", d.VesDb[1]);
        weight("VesDb2", d.VesDb[2]);
        weight("VesDb3", d.VesDb[3]);
        weight("VesExc", d.VesExc);
        if (Hundredths(d.VesExc) == 76 || Hundredths(d.VesExc) == 48)
            d.VesExc = 0.74;

        // Starts from the defaults so that members without a key below, such as dX and Usred, keep
        // their values.
        TRecording rec = w;
        rec.DatR = ReadLong(ini, R, "DatR", 1);
        if (rec.DatR < 0) {
            rec.DatR = 0;
            good = false;
        }
        if (!TextNumber(ini, R, "SensR", QStringLiteral("141"), rec.SensR) || rec.SensR <= 0) {
            rec.SensR = 141;
            good = false;
        }
        rec.DatO = ReadLong(ini, R, "DatO", 1);
        // Unlike DatR, a DatO of 0 makes the load return false, though 0 is also what stays in the
        // field.
        if (rec.DatO <= 0) {
            rec.DatO = 0;
            good = false;
        }
        if (!TextNumber(ini, R, "SensO", QStringLiteral("141"), rec.SensO) || rec.SensO <= 0) {
            rec.SensO = 141;
            good = false;
        }
        rec.AllX = ReadLong(ini, R, "AllX", 32768);
        if (rec.AllX <= 0) {
            rec.AllX = 32768;
            good = false;
        }
        // Picks the nearest power of two by midpoints, counted in units of 1024 samples: 40000
        // gives 39 and so 32768, 50000 gives 49 and so 65536. From 384 units up the choice returns
        // to 32768.
        const long k = std::lrint(rec.AllX / 1024.0);
        rec.AllX = k < 24 ? 16384 : k < 48 ? 32768 : k < 96 ? 65536 : k < 192 ? 131072 : k < 384 ? 262144 : 32768;
        MaxFDat = std::max<std::uint16_t>(ReadWord(ini, R, "MaxFDat", MaxFDat), 5000);

        TEnvSettings e = env;
        const int polosa = ReadByte(ini, O, "Polosa", 2);
        e.Polosa = std::uint8_t(polosa);
        if (polosa > 2) {
            e.Polosa = 2;
            good = false;
        }
        // The low band edge: a whole number within the offered edges, compared as numbers.
        e.MinFreq = ini.ReadString(O, QStringLiteral("MinFreq"), QString::fromLatin1(EnvBandStarts[16]).trimmed());
        {
            bool ok = false;
            const int f = e.MinFreq.trimmed().toInt(&ok);
            const int lo = QString::fromLatin1(EnvBandStarts.front()).trimmed().toInt();
            const int hi = QString::fromLatin1(EnvBandStarts.back()).trimmed().toInt();
            if (!ok || f < lo || f > hi) {
                e.MinFreq = QStringLiteral("2245");
                good = false;
            } else {
                // Kept as the plain number, so it is written back as it reads ("0300 " is 300).
                e.MinFreq = QString::number(f);
            }
        }
        const int sposob = ReadByte(ini, O, "Sposob", 3);
        e.Sposob = std::uint8_t(sposob > 3 ? 3 : sposob);
        if (sposob > 3)
            good = false;
        // The upper limit is the last offered band edge, the same one that bounds MinFreq.
        e.MaxFreqOgib = ReadSmall(ini, O, "MaxFreqOgib", 500);
        if (e.MaxFreqOgib <= 0 || e.MaxFreqOgib > QString::fromLatin1(EnvBandStarts.back()).trimmed().toInt()) {
            e.MaxFreqOgib = 500;
            good = false;
        }
        e.AutoSearch = ini.ReadBool(O, QStringLiteral("AutoSearch"), true);
        vars.String1 = ini.ReadString(P, QStringLiteral("String1"), QStringLiteral("Лаборант_____________________")).left(40);
        vars.String2 = ini.ReadString(P, QStringLiteral("String2"), QStringLiteral("Инженер-лаборант_____________")).left(40);
        vars.String3 = ini.ReadString(P, QStringLiteral("String3"), QStringLiteral("Нач. лаборатории_____________")).left(40);
        // This can still break the read off: the three strings above are then already in vars, but
        // the recording and envelope values are not.
        vars.Type = ReadByte(ini, P, "Type", 1);
        vars.BadDiag = ini.ReadBool(R, QStringLiteral("BadDiag"), false);

        // Only a whole read reaches the settings in force.
        w = rec;
        env = e;
        // The cast copies just the TRecording part of Work and leaves its other members,
        // WorkDefaults among them, alone. The defaults are set first because they are the source
        // here.
        static_cast<TRecording &>(vars.Work) = w;
        vars.Env = env;
    } catch (const std::exception &e) {
        ProgramLog().warn("qzv-a.ini: value of {} does not fit its field, read broken off", e.what());
        return false;
    }
    return good;
}

bool SaveQzvSettings(const TACPVars &vars)
{
    TIniFile ini(QzvSettingsPath());
    TIniBatch batch(ini);
    const QString D = QStringLiteral("Diag"), R = QStringLiteral("Reg"), O = QStringLiteral("Ogib"), P = QStringLiteral("Report");
    const TRecording &w = vars.Work;
    const TDiagSettings &d = vars.DiagSettings;
    bool ok = true;
    // After the first failed write ok stays false and the remaining writes are skipped, as is the
    // commit at the end.
    auto str = [&](const QString &s, const char *k, const QString &v) { ok = ok && ini.WriteString(s, QString::fromLatin1(k), v); };
    auto num = [&](const QString &s, const char *k, long long v) { str(s, k, QString::number(v)); };
    auto flag = [&](const QString &s, const char *k, bool v) { ok = ok && ini.WriteBool(s, QString::fromLatin1(k), v); };
    num(R, "DatR", w.DatR);
    // Two decimals are kept, and a short number is padded to six characters, such as "  9.81";
    // TextNumber strips the blanks on reading.
    str(R, "SensR", QString::asprintf("%6.2f", w.SensR));
    num(R, "DatO", w.DatO);
    str(R, "SensO", QString::asprintf("%6.2f", w.SensO));
    num(R, "AllX", w.AllX);
    str(R, "dX", QzvScientific(w.dX));
    num(R, "Usred", w.Usred);
    // The zeros here and the fixed numbers of BaseAddr, Kobor, Kotm, Kvibr and TimeRazgon are
    // written for the file alone; LoadQzvSettings reads none of these keys.
    for (const char *k : {"Nvr", "Nvo", "Nob", "Nvr2", "Nvo2"})
        num(R, k, 0);
    str(R, "BaseAddr", WordToHex4(0));
    flag(R, "BadDiag", vars.BadDiag);
    num(R, "Kobor", 300);
    num(R, "Kotm", 300);
    num(R, "Kvibr", 65000);
    num(R, "MaxFDat", MaxFDat);
    num(R, "TimeRazgon", 30000);
    num(O, "Polosa", vars.Env.Polosa);
    str(O, "MinFreq", vars.Env.MinFreq);
    num(O, "Sposob", vars.Env.Sposob);
    num(O, "MaxFreqOgib", vars.Env.MaxFreqOgib);
    flag(O, "AutoSearch", vars.Env.AutoSearch);
    // Back to the file's unit: 0.3 in memory is written as 0.0003. Leaving the division out would
    // multiply the value by 1000 with each save and load.
    str(D, "NulDb_M/C2", QzvScientific(d.NulDb_M_C2 / 1000));
    str(D, "MinAmpl_m/c2", QzvScientific(d.MinAmpl_m_c2 / 1000));
    num(D, "Polosa", d.Polosa);
    num(D, "BPFO", d.BPFO);
    num(D, "BPFI", d.BPFI);
    num(D, "BSF", d.BSF);
    num(D, "FTF", d.FTF);
    num(D, "NoLimitResurs", d.NoLimitResurs);
    num(D, "LimitResurs", d.LimitResurs);
    num(D, "Diagnoz", d.Diagnoz);
    num(D, "YelDbSKZ", d.YelDbSKZ);
    num(D, "RedDbSKZ", d.RedDbSKZ);
    num(D, "YelPolos1", d.YelPolos1);
    num(D, "RedPolos1", d.RedPolos1);
    num(D, "YelPolos2", d.YelPolos2);
    num(D, "RedPolos2", d.RedPolos2);
    num(D, "YelPolos3", d.YelPolos3);
    num(D, "RedPolos3", d.RedPolos3);
    num(D, "NGarmDef", NGarmDef);
    num(D, "FonDb", d.FonDb);
    num(D, "YelExcess", d.YelExcess);
    num(D, "RedExcess", d.RedExcess);
    num(D, "YelZone", d.YelZone);
    num(D, "VesMax", Hundredths(d.VesMax));
    num(D, "VesZaz", Hundredths(d.VesZaz));
    num(D, "VesOgb", Hundredths(d.VesOgb));
    for (int i = 0; i < 4; ++i)
        num(D, QStringLiteral("VesDb%1").arg(i).toLatin1().constData(), Hundredths(d.VesDb[size_t(i)]));
    num(D, "VesExc", Hundredths(d.VesExc));
    str(P, "String1", vars.String1);
    str(P, "String2", vars.String2);
    str(P, "String3", vars.String3);
    num(P, "Type", vars.Type);
    ok = ok && batch.Commit();
    if (!ok)
        ProgramLog().warn("qzv-a.ini not written: {}: {}", QzvSettingsPath().toStdString(), ini.LastError().toStdString());
    return ok;
}
