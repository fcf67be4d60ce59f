#pragma once
// What the passport editor shows of a binary passport and how it writes it back: the values it
// shows are written from its state, every other item is carried over from the current file. No
// widgets: the editor dialog keeps this state and shows it in its controls.
#include "NewPsp/PspFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

struct TPspEditCoupling {
    QString Line;   // "  1 -   2\t<type name> \t   0"
    char Type = 'P';
};

struct TPspEditBlades {
    int MehId = 0;  // mechanism item 30..39
    QString Name;
    QString Count;
};

struct TPspEditGears {
    QString Label;  // "Вал 1-2" or "Вал 2-3"
    QString Z1, Z2;
};

struct TPspEditMechanism {
    int Id = 0;  // item 30..39
    int First = 0, Last = 0;
    QString Name;  // at most 252 characters
};

struct TPspEditState {
    QString FileName;  // the current file's name, e.g. "VN_ABCDE.PSP"
    int PointCount = 0;
    int PodshCount = 0;
    int ValCount = 0;  // item 10; 0 when absent
    QString Name;
    QString Speeds[3];
    QString Power, RepairCycle;
    int RepairUnit = 0;  // 0 days, 1 hours
    QStringList Norms, Heights, Temperatures;  // PointCount rows each
    bool HasBearings = false;                  // item 51 present
    QStringList BearingLines;                  // PodshCount lines
    QString Thrust;                            // points of thrust bearings, comma separated
    bool HasCouplings = false;                 // item 65 present
    std::vector<TPspEditCoupling> Couplings;
    bool HasBlades = false;  // item 45 present
    std::vector<TPspEditBlades> Blades;
    bool HasGears = false;  // item 48 or 49 present
    std::vector<TPspEditGears> Gears;
    int ZubRows1 = 0, ZubRows2 = 0;
    std::vector<TPspEditMechanism> Mechanisms;  // up to 10
    int TehParamCount = 0;
    std::array<int, 14> TehParamIds{};  // 70..83, 0 for an empty slot
    std::array<QString, 14> TehParams;
    bool HasMotor = false;  // item 47 present
    std::array<int, 3> DvParams{};
    // The records of item 47 after the first (further motors): the motor dialog edits the first
    // one only, and these are written back behind it unchanged.
    QByteArray DvFurther;
};

// Line formats of the editor's lists.
QString PspPointLabel(int point);
QString PspBearingLine(int bearing, bool sliding, const QString &brand);
bool PspBearingSliding(const QString &line);   // the seventh character is not "к"
QString PspBearingBrand(const QString &line);  // characters 15..29
QString PspCouplingLine(int first, int second, char type, int elements);
QString PspCouplingTypeName(char type);  // the name padded to 16, empty for an unknown letter

// The editor's state from a passport.
TPspEditState LoadPspEdit(const psp::TPspFile &file, const QString &fileName);

// The thrust-point text "1, 3, x, 5" as point numbers: trimmed pieces that are whole numbers
// 1..255, at most 14.
QByteArray ParseThrustPoints(const QString &text);

// The passport's new bytes: header for `targetName`, the state's items, every other item of
// `current` unchanged, `picture` (20008 bytes) or the current file's picture block when empty.
// Empty, with the reason in `why`, when the items do not fit a passport.
QByteArray SavePspEdit(const TPspEditState &state, const psp::TPspFile &current, const QString &targetName, const QDateTime &now,
                       const QByteArray &picture, QString *why = nullptr);

// The technological parameter text of a grid row: name padded or cut to 15, a blank, designation
// padded or cut to 2, "=", the mask padded or cut to 6 with every character but '.' as '0', a
// blank, the unit trimmed.
QString TehParamText(const QString &name, const QString &designation, const QString &mask, const QString &unit);
// The four parts of a parameter text (name 1-15, designation 17-18, mask 20-25, unit 27-).
QStringList TehParamParts(const QString &text);
