#pragma once
// The bearing catalogue INI/bearings.dat (fixed-column lines, one bearing each), the current
// bearing CurPodsh, the bearing list that the catalogue dialog shows (rows of eleven cells), and
// the folders of diagnosed bearings ("_" folders of the base folder with mark.inf and *.dgn).
// No widgets.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TPodshRec {
    QString Marka;            // at most 15 characters
    std::int16_t Din = 0;     // inner ring diameter, mm; 0 not given
    std::int16_t Dout = 0;    // outer ring diameter, mm
    std::int16_t Ns = 0;      // rolling elements
    double Ds = 0;            // rolling-element diameter, mm
    std::int16_t Betta = 0;   // contact angle, tenths of a degree
    double BPFO = 0, BPFI = 0, BSF = 0, FTF = 0;  // multiples of the shaft frequency
    QString DirName;          // diagnosed-bearing folder, at most 80 characters
    QString Remark;           // of the measurement being diagnosed, never stored here
    std::uint16_t Ksk = 0;    // admissible quality reduction x 1000
    std::int16_t Type = 0;    // kept in mark.inf; -32768 when absent there

    bool operator==(const TPodshRec &) const = default;
};

extern TPodshRec CurPodsh;

class TSabrelVars {
public:
    // The folder every path of the bearing diagnosis is relative to: "." (the program folder is the
    // current one); tests point it elsewhere.
    static QString SabrelBaseDir();
    static void SetSabrelBaseDir(const QString &dir);
};

// The catalogue's path: the base folder's INI folder and bearings.dat in it, each name found
// without regard to letter case (the exact names when absent).
QString PodshCatalogPath();

// The contact angle as files store it: whole degrees plus 100 times the tenths digit.
int DecodeBetta(int code);
int EncodeBetta(int tenths);

// 0 when the line parses (rec then holds the bearing), else the number 1..10 of the first bad
// field; rec is unchanged then.
int ParsePodshLine(const QString &line, TPodshRec &rec);
// The catalogue line of a bearing: 64 characters, the Ksk columns blank.
QString FormatPodshLine(const TPodshRec &rec);
// A field written right-aligned in width keeps its last characters when longer.
QString RightField(const QString &text, int width);

// The bearing list: each row eleven trimmed cells, Marka .. Ksk. An empty list has one empty row.
using TPodshRows = QList<QStringList>;
int AddPodshRow(TPodshRows &rows, const QString &line);
int CheckAndAddPodshLine(TPodshRows &rows, const QString &line);
bool LoadPodshGrid(TPodshRows &rows);
// The first row whose brand equals the trimmed brand (at most 15 characters), or -1.
int FindPodshRow(const TPodshRows &rows, const QString &marka);
// The catalogue line of the brand (case-sensitive), or empty.
QString FindPodshLine(const QString &marka);
// Writes CurPodsh into the catalogue: replaces every line of oldMarka when the list has it, else
// appends. The catalogue is replaced as a whole by a rename, so a failure leaves it as it was.
bool SavePodshLine(TPodshRows &rows, const QString &oldMarka);
// Removes the brand's first row from the list and all its lines from the catalogue.
bool DeletePodshLine(TPodshRows &rows, const QString &marka);

// Sorting the list in mode 1..11 (column mode-1, then the brand), as text.
void SortPodshRows(TPodshRows &rows, int mode);

// The geometry and the defect frequencies of a bearing as the bearing form collects them.
struct TPodshInput {
    int Din = 0, Dout = 0, Ns = 0;
    double Ds = 0, BettaDeg = 0;
    double BPFO = 0, BPFI = 0, BSF = 0, FTF = 0;
    double Ksk = 0;
};
// Checks and completes a bearing: with a complete geometry the frequencies are computed from
// it, otherwise they are taken as given. Empty error on success (rec then holds the bearing), else
// the message to show. collected gets the record before checks (for storing incomplete data).
QString AcceptPodshValues(const TPodshInput &in, TPodshRec &rec, TPodshRec *collected = nullptr);
// The four factors of a geometry, without checks: FTF, BPFO, BPFI, BSF as in the catalogue.
void ComputePodshFactors(double din, double dout, int ns, double ds, double bettaDeg, TPodshRec &rec);
// round(BPFO / FTF), 0 when FTF is 0.
int RollingElementsFromFactors(double bpfo, double ftf);

// Diagnosed-bearing folders.
QString FindPodshDir(const QString &marka);
bool ReadMarkInf(const QString &dirName);
bool WriteMarkInf();
bool DeleteDgnFiles(const QString &dirName);
// Deletes a folder below the base folder with all it holds; links are removed, never followed,
// and a name that leads outside the base folder is refused.
bool DeleteFolderTree(const QString &dirName);

// The catalogue entries of the signal view: the brand's record becomes CurPodsh.
bool FindPodshByMarka(const QString &marka);
void GetFoundPodsh(TPodshRec &rec);

// The bearings the program ships: their public dimensions and the catalogue lines computed from
// them.
struct TShippedBearing {
    const char *Marka;
    int Din, Dout, Ns;
    double Ds, BettaDeg;
};
const QList<TShippedBearing> &ShippedBearings();
QStringList ShippedCatalogueLines();
// Writes the shipped bearings as the catalogue when there is none; true when one is there after.
bool InstallShippedCatalogue();
