#pragma once
// The entries of the new-passport dialog as the user left them (texts of its fields and cells),
// the checks they must pass before a save, their conversion into the writer's model, and the
// template load that fills them from an existing passport. No widgets: the dialog copies its
// controls into these entries and back.
#include "NewPsp/NewPspWriter.h"
#include "NewPsp/PspGroups.h"

#include <QImage>
#include <QString>
#include <vector>

// One bearing row (the row's bearing object and its norm, stand height and temperature cells).
struct TNewPspBearingRow {
    int Kind = 0;                 // 0 rolling, 1 sliding
    QString Brand;                // 15 blanks when none
    int Point = 1;                // 1..point count
    int Shaft = 1;                // 1..shaft count
    int ShaftFreq[3] = {0, 1, 1}; // 0 present, 1 absent
    QString Norm = QStringLiteral("7.1");
    QString Height = QStringLiteral("1000");
    QString Temperature = QStringLiteral("50");
};

// One mechanism row and its detail row.
struct TNewPspMechRow {
    int Type = -1;        // TMehType, -1 while not chosen
    QString Name;
    QString First, Last;  // bearing numbers as shown, empty while not chosen
    // Detail cells: 1 blades, 2 stator slots, 3 rotor slots, 4..7 teeth (0 unused).
    QString Cells[8];
};

// One coupling row between consecutive mechanisms.
struct TNewPspCouplingRow {
    QString First, Second;  // last bearing of the earlier mechanism, first of the later one
    int Type = 0;           // coupling type 1..7, 0 for " Нет"
    QString Elements = QStringLiteral("0");
};

struct TNewPspEntries {
    QString Name;       // "EditName", 20 characters at most
    int Group = 0;      // index in the type list (PspGroups entry Group + 1), -1 for none
    QString Prefix = QStringLiteral("ns_");
    QString FileName;   // between prefix and ".PSP"
    QString Power = QStringLiteral("0");
    QString RepairCycle = QStringLiteral("365");
    int RepairUnit = 0;  // 0 days, 1 hours
    int PointCount = 4;
    int ShaftCount = 1;
    QString Speeds[3] = {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    QString Foundation;  // "EditFund"
    QString Thrust;      // "EditOp"
    std::vector<TNewPspBearingRow> Bearings;
    std::vector<TNewPspMechRow> Mechanisms;
    std::vector<TNewPspCouplingRow> Couplings;

    // The rows of a bearing count: every row rebuilt with its defaults.
    void SetBearingCount(int n);
    // The rows of a mechanism count: every row reset, the detail numbers of the remaining rows
    // kept, m - 1 coupling rows without coupling.
    void SetMechanismCount(int m);
};

// The dialog's start: four bearings and points, two mechanisms, one shaft, the first group.
TNewPspEntries DefaultNewPspEntries(const TPspGroupTable &groups);

// Where a failed check sends the user.
enum class TNewPspPage { Top, Agregat, Mechanisms, Bearings };
enum class TNewPspControl {
    None, EditName, EditPspFile, EditFreq, MaskEditPoewr, MaskEditMRZ, ListBoxMeh, StringGridMech, ListBoxNorm, StringGridTemp, ListBoxMuft,
};
struct TNewPspCheck {
    bool Ok = true;
    QString Message;
    int Text = 0;       // number of the message (the first for a joined one); 0 for a fixed text
    TNewPspPage Page = TNewPspPage::Top;
    TNewPspControl Control = TNewPspControl::None;
    int Row = -1;       // 0-based row of the control (speed index for EditFreq)
    int Column = -1;
};

// The checks of a save in their order; the first failure is the answer. Fills what the checks
// fill: the file name without its blanks, empty slot cells of motors and generators and empty
// teeth cells of gearboxes with "0".
TNewPspCheck CheckNewPspEntries(TNewPspEntries &e);

// The writer's model of checked entries.
TNewPspModel NewPspModelOf(const TNewPspEntries &e, const QImage &scheme);

// A text as a whole number (nothing but an optional sign and digits around blanks).
bool WholeNumber(const QString &text, long long &value);
// A text as a decimal number with comma or point.
bool DecimalNumber(const QString &text, double &value);

// Fills the entries from the binary passport `path` as a template: the file name and group from
// its name, the machine data, mechanisms, bearings, couplings, norms and stands; the scheme from
// its picture block when it can be read (`scheme` unchanged otherwise). False when the file is
// not a readable binary passport (the entries are then unchanged).
bool LoadNewPspTemplate(const QString &path, const TPspGroupTable &groups, TNewPspEntries &e, QImage &scheme);
