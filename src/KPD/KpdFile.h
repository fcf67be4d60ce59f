#pragma once
// The pump test file: one test of a pump unit (its operating points with the motor's electrical
// readings, the inlet and outlet pressures, the flow and the efficiency) as an INI text in the
// machine unit's folder, named "n" + ddmmyy + "." + a three-digit number.
//
//   [Main]  Agregat (written empty, not read), Date (dd.mm.yy, never empty), Time (hh:mm), Prim
//   [Order 1], [Order 2], ...: the eight quantities by name, values with a decimal point, empty
//   when not given. The first point whose section lacks one of the eight keys ends the list.
#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

// The eight quantities of a point, 1-based as in the file.
enum TKpdQuantity { kpdU = 1, kpdI, kpdCos, kpdN, kpdP1, kpdP2, kpdQ, kpdEta };
constexpr int kKpdQuantities = 8;

// The key of quantity 1..8; empty for any other index.
QString KpdQuantityName(int index);

// One operating point: the eight values in quantity order; a value absent or not a number is -1.
struct TKpdPoint {
    std::array<double, kKpdQuantities> Values{-1, -1, -1, -1, -1, -1, -1, -1};
    double Value(int quantity) const { return Values[std::size_t(quantity - 1)]; }
    static bool Missing(double v) { return v == -1; }
};

struct TKpdTest {
    QString Date, Time, Note;
    std::vector<TKpdPoint> Points;
    // The values given in the file but not taken, one line each for the user: the point, the
    // quantity and the text ("точка 2, Расход: nan"). Each such value counts as missing.
    QStringList Refused;
};

// The largest magnitude a reading of a pump test can have (volts, amperes, kilowatts, metres of
// water, cubic metres an hour): anything larger is a damaged value, not a measurement.
constexpr double kKpdValueLimit = 1e6;
// A value of the quantity a test may hold: finite, 0 .. kKpdValueLimit, cos φ at most 1 and the
// efficiency at most 1.
bool KpdValueInRange(int quantity, double v);

// Reads a test file. None when the file cannot be read, its date is empty or it holds no
// complete point; why says which (a text for the user, the detail goes to the log). A value
// that is given but is no number or lies outside KpdValueInRange counts as missing and is
// named in Refused.
std::optional<TKpdTest> ReadKpdFile(const QString &path, QString *why = nullptr);

// A value as the file and the entry dialog take it: a number with a decimal point only (a
// comma, blanks inside or any other text are no number); nothing for an empty or bad text.
std::optional<double> ParseKpdValue(const QString &text);

// The file as written: [Main] with Agregat empty, Date, Time, Prim, then one "Order r" section
// per row with the eight cell texts as they stand (rows of fewer cells get empty values).
// Windows-1251, CR LF.
QByteArray KpdFileBytes(const QString &date, const QString &time, const QString &note, const std::vector<QStringList> &rows);
// Writes the whole file at once (a new file replaces the old one only when it is complete);
// false, with the reason, when it could not be written.
bool WriteKpdFile(const QString &path, const QByteArray &bytes, QString *why = nullptr);

// True for a name the program gives pump tests: "n", six digits, ".", three digits (any case).
bool IsNumberedKpdName(const QString &fileName);
// A name that may be typed for a test: a plain file name (no folder, not "." or ".."), beginning
// with "n" (the machine unit shows only those as tests).
bool IsAcceptableKpdName(const QString &fileName);
// The next new test name for the date in the folder: "n" + ddmmyy + "." + one more than the
// highest number of the numbered test names there, whatever their date (001 when there is none).
// Empty when the next number would pass 999 or the name is taken.
QString NextKpdFileName(const QString &folder, const QDate &date);
