#pragma once
// The diagnostic method of a machine unit: its ".MTD" file (an INI file with Cyrillic sections and
// keys in Windows-1251, numbers written with a point), the descriptors of its rules and the rule
// files of the shared RULES folder (two header lines: ";" name, ";" level).
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

// One rule of the editor's lists.
class TRulesInfo {
public:
    std::uint8_t Kind = 1;                 // level 1..4
    std::uint16_t Number = 0;
    std::uint8_t PointCount = 1;
    std::array<std::uint8_t, 4> PointMap{1, 2, 3, 4};  // machine point of rule point 1..4
    QString Name;
    QString FileName;                      // with extension, without folder
    QString Marka;                         // at most 15 characters
};

constexpr int MarkaMaxLength = 15;

// Everything a method file holds, with the defaults of a missing key.
struct TMetodik {
    QString Name;
    std::vector<TRulesInfo> Rules;
    // Parameters
    int ShaftCount = 1;
    int FreqMode = 0;  // 0 passport, 1 percentage band, 2 frequency band, 3 entered
    std::array<int, 3> FreqFrom{1, 1, 1};
    std::array<int, 3> FreqTo{1, 1, 1};
    double HarmLevel = 5;
    double SyncRange = 0.5;
    double NonSyncRange = 1;
    QStringList Harmonics;  // "name-frequency part"
    // Requirements
    bool NeedTimeSignal = false;  // false: stated for a spectrum
    int SigSamples = 512;
    double SigStep = 0.001;
    double SigLength = 0.512;
    double SpcFMax = 1000;
    double SpcLines = 200;
    double SpcStep = 5;
    bool Synchronous = true;
    bool Envelope = false;
    QString EnvFilter = QStringLiteral("1/3");  // "1/3", "1/2" or "1"
    QString EnvFrom = QStringLiteral("140");
    bool Cepstrum = false;
    bool ReportHeader = true;
    bool MethodName = true;
};

// The band edges of an envelope filter width, each a 4-character text ("1/3", "1/2", anything
// else the one-octave table).
const QStringList &EnvBandEdges(const QString &filter);
// The upper edge that belongs to a lower one, or empty when it is no lower edge of the table.
QString EnvBandUpper(const QString &filter, const QString &from);

// The RULES folder of the program's current folder.
QString RulesDir();

// Reads a method; each rule's name comes from its rule file in rulesDir. A rule whose file cannot
// be opened or has no ";" header line is left out. A missing file reads as the defaults.
TMetodik ReadMetodikFile(const QString &path, const QString &rulesDir);
// The method's name only.
QString ReadMetodikFileName(const QString &path);
// Replaces the file whole with every key written anew; false (a log trace, and the user's text
// of the reason in `reason` when given) when it cannot be written, the old file then unchanged.
bool WriteMetodikFile(const QString &path, const TMetodik &m, QString *reason = nullptr);

// The descriptor of a rule file from its two header lines; false when the file cannot be read.
bool ReadRuleFileHeader(const QString &rulesDir, const QString &fileName, TRulesInfo &info);
// Every rule file of the folder, sorted by file name; files that cannot be read are left out.
std::vector<TRulesInfo> ListRuleFiles(const QString &rulesDir);

// The text of a new rule: its header and a condition that is false.
QByteArray NewRuleText(const QString &name, int level);
// Creates rulesDir/fileName.RUL with the new-rule text; refuses an existing file. Empty on
// success, else the message to show (a failed write with its reason on a second line).
QString WriteNewRuleFile(const QString &rulesDir, const QString &fileName, const QString &name, int level);
// Gives a rule file a new name, header and level, keeping its text after the leading comment
// lines; the file is replaced whole. Empty on success, else the message to show (a failed write
// with its reason on a second line).
QString RenameRuleFile(const QString &rulesDir, const QString &oldFile, const QString &newFile,
                       const QString &newName, int newLevel);

// A primary harmonic row "name-frequency": the frequency part is empty (not given yet), a
// multiplier, "Г" and a shaft number (a multiple of that shaft's rotation frequency), or a
// constant in Hz.
struct TGarmRow {
    QString Name;           // the text before the first "-"
    QString Freq;           // the text after it
    bool Synchronous = false;  // the frequency part holds "Г"
    // The numbers the frequency part gives; a part that is no number leaves its flag false.
    bool HasMultiplier = false, HasShaft = false, HasConstant = false;
    double Multiplier = 0, Constant = 0;
    int Shaft = 0;
};
TGarmRow ParseGarmRow(const QString &row);
// The row texts the editor writes: two decimals, "Г" and the shaft, or the constant.
QString SyncGarmRow(const QString &name, double multiplier, int shaft);
QString ConstGarmRow(const QString &name, double hz);

// A file name part that stays inside its folder (no separators, not "." or "..").
bool IsPlainFileName(const QString &name);
