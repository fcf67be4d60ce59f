#pragma once
// The model of one balancing context: the machine unit and the measurements that can serve as
// runs, the protocol being worked on (header and rotor data as in its file), and one calculation
// with its vector blocks. Every balancing window reads and writes it through BalansData while a
// balancing context is open. No widgets: messages go through ShowMsgDlg, file names are found
// whatever their letter case.
#include "Orsel2/BalansRecords.h"

#include <QString>
#include <vector>

class TDBLevel;
class TAgregatDBLevel;
class TZamerDBLevel;

class TBalansData {
public:
    // The model of a machine unit, of a protocol level (its protocol read) or of a calculation
    // level (its calculation read into Raschet with its rotor data; RaschetLoadFailed = 1 when the
    // file could not be read).
    explicit TBalansData(TDBLevel *level);
    ~TBalansData();
    TBalansData(const TBalansData &) = delete;
    TBalansData &operator=(const TBalansData &) = delete;

    QString MachineDir;    // the machine unit's folder, with a trailing "/"
    QString ProtokolFile;  // file name of the current protocol (protokol.001); empty when none
    QString RaschetFile;   // file name of the calculation the model was made from; else empty
    QString StationName, MachineName, ShopName;
    TAgregatDBLevel *Machine = nullptr;  // not owned

    struct TZamerEntry {
        QString Name;                  // the measurement's display name
        TZamerDBLevel *Level = nullptr;  // not owned
    };
    // Measurements with a signal in every point-direction pair of the protocol.
    std::vector<TZamerEntry> Zamers;

    TBalansProtokolHeader Header;
    TRotorBlock Rotors{};
    TBalansRaschet Raschet;
    std::uint8_t TreeChanged = 0;
    std::int32_t RaschetLoadFailed = 0;
    // Why the last file operation failed, as the user is told; empty after a success.
    QString LastError;

    void BuildZamerList();
    bool ZamerHasDirections(TZamerDBLevel *zamer) const;
    // The listed measurement of that display name; none when it is not listed.
    TZamerDBLevel *FindZamer(const QString &name) const;

    // A fresh calculation from the header: version 3, the norm index of ORSEL.INI, the counts,
    // scheme, plane and direction flags of the protocol, harmonic count 1; blocks allocated.
    void InitRaschet(TBalansRaschet &r) const;
    static void AllocRaschetBlocks(TBalansRaschet &r) { r.AllocBlocks(); }
    static void FreeRaschetBlocks(TBalansRaschet &r) { r.FreeBlocks(); }
    void ClearHeader();
    void ClearProtokol();

    // The point number of the c-th used point of the protocol (1..14); 0 when there are fewer.
    int UsedPointNumber(int c) const;
    // The flag position (1..28) of the k-th set plane flag of the protocol; 0 when there are fewer.
    int PlanePosition(int k) const;
    // The k-th protocol plane is also set in the calculation.
    bool PlaneSelected(int k) const { return PlaneSelected(Raschet, k); }
    bool PlaneSelected(const TBalansRaschet &r, int k) const;
    // The k-th used point's direction d is set in the protocol and in the calculation.
    bool PointDirSelected(int k, int d) const { return PointDirSelected(Raschet, k, d); }
    bool PointDirSelected(const TBalansRaschet &r, int k, int d) const;
    // Non-positive mass, speed and radii of rotors 1 .. scheme + 1.
    int CountMissingRotorParams() const;
    // The same, each as "ротор 1: радиус M01"; and the message that names them (empty when none).
    QStringList MissingRotorParams() const;
    QString MissingRotorParamsText() const;
    static QString SchemeBitmapName(int scheme);
    static QString NormBitmapName(int norm);

    // Tree operations on a file of the machine folder; each sets TreeChanged when it changes the tree.
    void AddProtokolLevel(const QString &fileName);
    void RenameProtokolLevel(const QString &fileName);
    void AddRaschetLevel(const QString &fileName);
    // Asks "Удалить расчет ?" and deletes the level with its file on Yes; a file without a level
    // in the tree is deleted as a file (a failure is told). True when the file is gone.
    bool DeleteRaschetLevel(const QString &fileName);
    // The files of the machine folder whose names begin with prefix (any case), by number.
    QStringList BalansFiles(const QString &prefix) const;

    // The protocol file into Header and Rotors: 0, or -1 (no name, no file, refused; the model
    // unchanged, LastError says why).
    int ReadProtokol();
    // Header and rotors to ProtokolFile (a new number first when it is empty), then the tree: 0,
    // or -1 when the file cannot be written (LastError says why).
    int WriteProtokol();
    // A calculation file into a record of the caller's (a calculation list, a loaded set of
    // coefficients): the model's own protocol and rotors stay as they are. rr* results.
    int ReadRaschet(const QString &path, TBalansRaschet &r);
    // Raschet, with the model's rotor data, to a new file RASCHET.NNN and its level. Refused with
    // a message when a point taking part lies beyond the protocol's point count (the file keeps
    // point rows 1..N only) or the file cannot be written; true when saved. fileName gets the name.
    bool WriteRaschet(QString *fileName = nullptr);

    // The harmonic vectors of every run into the run blocks: names are the measurements of the run
    // rows in order (zero run, trial runs 1..P, then the control run and the final run when
    // flagged; with kind "По коэффициентам" the zero run and the final run). Each run's blocks are
    // cleared before it is read. 0, or -1 after telling the user why (a measurement not listed or
    // without rotation frequency, a direction missing or of another signal type, runs in
    // different units).
    int LoadRuns(const QStringList &names);
    // The masses installed during the measurement (its block 1) into row run (-2..14); zero
    // masses when it has no block 1. False, after telling the user, when the file is unreadable.
    bool LoadRunMasses(const QString &name, int run);
    // The units code the runs were read in (0 before LoadRuns).
    std::int32_t RunUnits = 0;

    // The checks of a protocol about to be saved, in order: a name, one not used by another
    // protocol of the machine folder (the protocol's own file is not another), points, planes, no
    // fewer points than planes, directions for every used point. The first failure as the user is
    // told, empty when it may be saved; unreadable: the other protocol files whose names could
    // not be read (they do not stop the save).
    QString CheckProtokol(const TBalansProtokolHeader &h, QStringList *unreadable = nullptr) const;

    // The path of a file of the machine folder as the file system spells it.
    QString MachinePath(const QString &fileName) const;

private:
    QString Folder() const;
    void AddFileLevel(const QString &fileName, int kind);
};

// The model of the open balancing context; none outside one.
extern TBalansData *BalansData;
// -1 when there is no model, else its RaschetLoadFailed.
int GetRaschetLoadFailed();
