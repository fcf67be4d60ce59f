#pragma once
// The new passport from the entries of the new-passport dialog: which items it holds and how each
// is filled. A function from the entries to the file's bytes; the clock is the caller's.
#include "NewPsp/PspNames.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <vector>

struct TNewPspBearing {
    int Point = 1;                         // measuring point of the bearing
    int Shaft = 1;                         // shaft it carries, 1..3
    bool ShaftPresent[3] = {true, false, false};  // whose rotation frequency is present at it
    bool Sliding = false;
    double StandHeight = 100;              // mm
    double Temperature = 20;               // degrees C
    QString Norm = QStringLiteral("7.1");  // mm/s, decimal comma or point
    QString Brand;
};

struct TNewPspMechanism {
    TMehType Type = TMehType::mtShaft;
    QString Name;
    int First = 1;  // first and last bearing
    int Last = 1;
    // Grid cells, read without surrounding blanks as decimal integers.
    QString Blades;            // fans and pumps
    QString StatorSlots;       // motors and generators
    QString RotorSlots;
    QString Teeth[4];          // gearboxes: z1, z2 (stage 1-2), z3, z4 (stage 2-3)
};

struct TNewPspCoupling {
    QString First;      // the points on its two sides
    QString Second;
    int Type = 0;       // coupling type 1..7, 0 for a row without coupling
    QString Elements;   // element count
};

struct TNewPspModel {
    QString Prefix;     // the group's file prefix, e.g. "VN_"
    QString FileName;   // up to five letters or digits
    QString MachineName;
    double Power = 0;                  // kW
    std::vector<double> ShaftSpeeds;   // rpm, one per shaft (1..3)
    double RepairCycle = 365;
    int RepairUnit = 1;                // 1 days, 2 hours
    int PointCount = 1;
    std::vector<TNewPspBearing> Bearings;       // 1..14
    std::vector<TNewPspMechanism> Mechanisms;   // 1..6
    std::vector<TNewPspCoupling> Couplings;
    QString ThrustPoints;       // "EditOp": points of thrust bearings, comma separated
    QString FoundationPoints;   // "EditFund"
    QImage Scheme;              // 400 x 100
};

// "PSP\" + prefix + file name + ".PSP", the passport's name relative to the archive root.
QString NewPassportRelativeName(const TNewPspModel &model);
// The passport file's bytes; empty (with the reason in `why`) when the entries do not fit a
// passport image.
QByteArray WriteNewPassport(const TNewPspModel &model, const QDateTime &now, QString *why = nullptr);
// The comma separated numbers other than 0 of a point field (tokens not trimmed, leading blanks
// allowed, nothing after the digits), each as a byte.
QByteArray PointTokens(const QString &field);
