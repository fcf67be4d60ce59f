#pragma once
// A measurement of a machine unit (one measurement file), its measuring points and its
// directions (one per recorded channel), and the derived signals of a direction.
#include "archive/PathLevels.h"
#include "archive/ZamerRecords.h"

#include <array>
#include <memory>

class TNaprPreobrDBLevel;
class TZamerFile;

// The values exchanged with the technological parameters dialog.
struct TTechParamValues {
    std::array<double, 50> Values{};  // parameters 1..50 (file codes 70..119)
    QString Note;                     // at most 50 characters
};

// Which measurements a program takes (TZamerParams layout), programs 1..20; and the run-up
// conversion's requirement.
extern const std::array<TZamerParams, 21> ProgramRequirements;
extern const TZamerParams RunUpRequirement;

// A machine unit lists its measurements closed: each reads its file's header area once (an open,
// an fstat, one read, the right to write asked of the open file), keeps only its own fields and
// lets the bytes go, so a listed measurement holds about a kilobyte. Its points and directions
// are made when it is first opened, from one more read of the header area that they share. What
// is left of a listing's time beside a plain walk of the same files is those two extra questions
// to the system and the levels' own allocations.
class TZamerDBLevel : public TDateTimeDBLevel {
public:
    // Opens the measurement file; EFailOpenFile "Ops !" when it cannot be read.
    TZamerDBLevel(TDBLevel *parent, const QString &path);
    // The same for a file just listed from the unit's folder.
    TZamerDBLevel(TDBLevel *parent, const TListedPath &path);

    void LoadChildren() override;
    void BuildMenu() override;
    std::uint8_t ExecCommand(int &command) override;
    bool DoAction(int action) override;
    void SetState(std::int32_t state) override;
    bool ShowInfo(int infoKind) override;
    QString GetText(int textKind) override;
    QString GetLevelText(int textKind) override;
    QString GetChannelText(int channel, int textKind) override;
    QString GetPointDirText(int point, int direction, int textKind) override;
    void UpdateHasChildren() override;
    QString GetDisplayName() override;
    bool EditName() override;
    // The caps and the editability follow the file's right to write, looked up when first asked.
    std::uint16_t GetCaps() override;
    bool IsEditable() override;

    // Appended operations (the rule library calls FindNapr and GetRotFreq by position).
    virtual TNaprPreobrDBLevel *FindNapr(int point, int direction);
    virtual TNaprPreobrDBLevel *FindNaprByChannel(int channel);
    // Shaft speed i (1..3) in hertz; 0 when unknown.
    virtual double GetRotFreq(int i);
    virtual void EditTechParams();
    virtual double GetParam(int i);
    virtual bool ReadTechParams(TTechParamValues &values);

    // The tree's hint: the info block's text, then the long note (block 6) when there is one.
    QString HintText();

    std::int32_t BoundChannels = 0;
    std::int32_t UnboundChannels = 0;
    TZamerParams ZamerParams;
    std::uint8_t CanMakeRunUp = 0;

private:
    void ReadFile();
    // The file's read-only state (ReadOnly, Caps and Editable set from it on the first call).
    bool FileReadOnly();
    bool rightsKnown_ = false;
    bool version301_ = false;
    // The date and time the name is made from when first asked for (the file's title).
    TDateTime nameTime_ = 0;
};

// While one lives, the directions of its measurement load their samples, and the measurement
// reads its speeds, through one file object opened here and held open: a diagnosis reads the
// file's header area once for all its directions instead of once per direction. Once any
// measurement file of the process is opened for writing, the readers go back to opening the
// file themselves. The scope keeps the measurement's path only: the levels may go while it lives.
class TZamerReadScope {
public:
    explicit TZamerReadScope(TZamerDBLevel *zamer);
    ~TZamerReadScope();
    TZamerReadScope(const TZamerReadScope &) = delete;
    TZamerReadScope &operator=(const TZamerReadScope &) = delete;

    // The held file of path; nullptr outside a scope of that path or after a write.
    static TZamerFile *FileFor(const QString &path);

private:
    QString path_;
    std::unique_ptr<TZamerFile> file_;
    std::uint64_t generation_ = 0;
    TZamerReadScope *outer_ = nullptr;
};

class TPointDBLevel : public TFileDBLevel {
public:
    // A point of the measurement; it names the measurement's file.
    TPointDBLevel(TZamerDBLevel *parent, int point);

    int Compare(TDBLevel *other) override;
    QString GetDisplayName() override;
    void LoadChildren() override;
    QString GetLevelText(int textKind) override;
    bool ShowInfo(int infoKind) override;
    void UpdateHasChildren() override;
    void BuildMenu() override;
    std::uint8_t ExecCommand(int &command) override;
    // The measurement file belongs to the measurement, not to its points.
    void DeleteFiles() override {}

    // Appended operation.
    virtual TNaprPreobrDBLevel *FindNapr(int direction);

    std::int32_t PointNo = 0;
};

class TNaprPreobrDBLevel : public TFileDBLevel {
public:
    // A channel of the measurement file, read through measurement (the parent's file): point and
    // direction; direction 0 is an unbound channel whose number among the unbound ones is the point.
    TNaprPreobrDBLevel(TPathDBLevel *parent, TZamerFile &measurement, int point, int direction);
    // The same for the measurement file at path, opened here.
    TNaprPreobrDBLevel(TDBLevel *parent, const QString &path, int point, int direction);

    QString GetTag() override;
    QString GetDisplayName() override;
    QString GetLevelText(int textKind) override;
    int Compare(TDBLevel *other) override;
    TDBLevel *MakePreobr(TPreobrParams &request) override;
    int GetPointNo() override;
    int GetDirNo() override;
    double GetSkz() override;
    bool ShowInfo(int infoKind) override;
    void BuildMenu() override;
    std::uint8_t ExecCommand(int &command) override;
    void DeleteFiles() override {}

    // Channel block 14 of the channel; false when it has none or it cannot be read whole.
    bool GetPhaseCalibration(TPhaseCalibration &table);

    std::int32_t PointNo = 0;
    std::int32_t DirNo = 0;
    std::int32_t Channel = 0;
    std::uint8_t HasSignal = 0;
    std::uint8_t HasPhaseCal = 0;
    std::unique_ptr<TPhaseCalibration> PhaseCal;

protected:
    // A derived signal: a child of its source, filled by the conversion engine.
    struct TDerived {};
    TNaprPreobrDBLevel(TDBLevel *parent, const TNaprPreobrDBLevel &source, TDerived);

private:
    // Channel, header and phase-table presence from the measurement file.
    void ReadChannel(TZamerFile &measurement);
};

class TNaprDBLevel : public TNaprPreobrDBLevel {
public:
    TNaprDBLevel(TPathDBLevel *parent, TZamerFile &measurement, int point, int direction);
    TNaprDBLevel(TDBLevel *parent, const QString &path, int point, int direction);
    // Reads the channel's samples from the measurement file.
    void LoadData() override;
};
