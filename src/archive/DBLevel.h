#pragma once
// TDBLevel: the base of every node of the measurement archive. The order of its virtual
// operations is an interface: the rule library, a separate shared library built from this
// header, calls the operations of the levels it is handed by their position. Keep the order;
// descendants append theirs behind. This header holds only the class interface and the types it
// needs; the program's own state of the level tree is in archive/ArchiveGlobals.h.
#include "archive/LevelTypes.h"
#include "archive/SignalHeader.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TDBLevel;
class QObject;

// A window attached to a level to hear of its changes. Answers true when it has removed
// itself from the level's views while handling the event.
class TLevelView {
public:
    virtual ~TLevelView() = default;
    virtual bool LevelNotify(TDBLevel *level, int event, void *sender) = 0;
};

// Where levels offer their popup commands (the tree window's menu manager).
class TMenuTarget {
public:
    virtual ~TMenuTarget() = default;
    virtual void ShowCommand(int command, const QString &caption) = 0;
    virtual void SetDefaultCommand(int command) = 0;
};

// Small blocks of the level tree (levels, child lists and their entries) come from per-thread
// pools of equal-sized blocks: an archive tree is tens of thousands of small objects, made and
// freed together, and the pools keep them side by side and spare the allocator the work of
// each (and of merging them again after a large tree is torn down). Blocks above 1 KiB go to the
// allocator.
void *AllocLevelBlock(std::size_t bytes);
void FreeLevelBlock(void *p, std::size_t bytes) noexcept;

template <class T>
struct TLevelBlockAllocator {
    using value_type = T;
    TLevelBlockAllocator() = default;
    template <class U>
    TLevelBlockAllocator(const TLevelBlockAllocator<U> &) noexcept {}
    T *allocate(std::size_t n) { return static_cast<T *>(AllocLevelBlock(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { FreeLevelBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TLevelBlockAllocator<U> &) const noexcept { return true; }
};

// The sorted child list: each entry holds the child, which it owns, and its display name (asked
// of the child when first wanted, so adding a child builds no text).
class TChildList {
public:
    struct Entry {
        QString Name;
        TDBLevel *Object = nullptr;
        bool NameSet = false;
    };

    TChildList() = default;
    TChildList(const TChildList &) = delete;
    TChildList &operator=(const TChildList &) = delete;
    // Destroys every child, from the last entry to the first.
    ~TChildList();
    static void *operator new(std::size_t size) { return AllocLevelBlock(size); }
    static void operator delete(void *p, std::size_t size) noexcept { FreeLevelBlock(p, size); }

    // Inserts before the first child that the level sorts before (equals keep insertion order);
    // -1 for none.
    int AddDBLevel(TDBLevel *level);
    // The same for a level known not to sort before any of the first `from` children: only the
    // children from there on are compared.
    int AddDBLevelFrom(TDBLevel *level, int from);
    int Count() const { return int(entries_.size()); }
    // Room for that many entries in all (a loader that knows how many children come).
    void Reserve(int count) { entries_.reserve(std::size_t(std::max(count, 0))); }
    TDBLevel *Objects(int i) const { return entries_[i].Object; }
    QString Strings(int i) const;
    void SetObject(int i, TDBLevel *level) { entries_[i].Object = level; }
    void SetString(int i, const QString &s) { entries_[i].Name = s; entries_[i].NameSet = true; }
    int IndexOfObject(const TDBLevel *level) const;
    // Removes the entry without destroying its child.
    void Delete(int i) { entries_.erase(entries_.begin() + i); }
    // Takes the child out of the list without destroying it; false when absent.
    bool Extract(TDBLevel *level);

private:
    std::vector<Entry, TLevelBlockAllocator<Entry>> entries_;
};

// The kinds of children a level shows unless told otherwise.
constexpr std::uint16_t DefaultKindFilter = 0x01FF;

class TDBLevel {
public:
    // ---- 1: creation (and destruction) ----
    explicit TDBLevel(TDBLevel *parent);
    virtual ~TDBLevel();
    TDBLevel(const TDBLevel &) = delete;
    TDBLevel &operator=(const TDBLevel &) = delete;
    // Levels come from the level block pools (AllocLevelBlock).
    static void *operator new(std::size_t size) { return AllocLevelBlock(size); }
    static void operator delete(void *p, std::size_t size) noexcept { FreeLevelBlock(p, size); }

    // ---- 2..8: identity and images ----
    virtual QString GetTag();
    virtual int GetImageByName(const QString &imageName);
    virtual int GetImageIndex();
    virtual QString GetImageName();
    virtual bool CheckProgSet(TProgSet &progSet);
    virtual bool InProg(int program);
    virtual std::uint16_t GetCaps();
    // ---- 9..17: commands ----
    virtual bool NewChild(int kind);
    virtual bool EditName();
    virtual bool Reserved10();
    virtual bool Reserved11();
    virtual bool DoAction(int action);
    virtual std::uint8_t ExecCommand(int &command);
    virtual void DeleteChild(TDBLevel *child);
    virtual bool AskDeleteChild(TDBLevel *child);
    virtual void DeleteFiles();
    // ---- 18..21: state and dialogs ----
    virtual std::int32_t GetState();
    virtual void SetState(std::int32_t state);
    virtual bool ShowInfo(int infoKind);
    virtual bool EditStringDlg(const QString &caption, QString &text, int helpContext, int editLength, int resultLength);
    // ---- 22..27: order and uniqueness ----
    virtual int Compare(TDBLevel *other);
    virtual int CompareLevel(TDBLevel *other);
    virtual bool IsDistinct(TDBLevel *other);
    virtual bool IsUniqueChild(TDBLevel *candidate);
    virtual bool DiffersFrom(TDBLevel *other);
    virtual int FindClash(TDBLevel *except, const QString &name, const QString &path);
    // ---- 28..33: texts ----
    virtual QString GetDisplayName();
    virtual std::uint8_t GetLevel();
    virtual std::uint8_t GetKind();
    virtual QString GetText(int textKind);
    virtual int GetMaxLength(int textKind);
    virtual int GetHelpContext(int textKind);
    // ---- 34..39: views and broadcast ----
    virtual void AttachView(TLevelView *view);
    virtual void DetachView(TLevelView *view);
    virtual void DoChanged(int event, void *sender);
    virtual void Notify(int event, void *sender);
    virtual void Broadcast(int event, void *sender);
    virtual int IndexOfView(TLevelView *view);
    // ---- 40..53: children ----
    virtual TDBLevel *First();
    virtual TDBLevel *Last();
    virtual TDBLevel *MoveBy(int step);
    virtual bool Eof();
    virtual bool Bof();
    virtual void EnsureChildren();
    virtual void LoadChildren();
    virtual void FreeChildren();
    virtual std::uint16_t SetFilter(std::uint16_t kinds);
    virtual TDBLevel *Current();
    virtual int AddChild(TDBLevel *level);
    virtual bool HasCap4();
    virtual bool CanView();
    virtual QObject *GetOwnerForm();
    // ---- 54..64: menu and inherited texts ----
    virtual void BuildMenu();
    virtual bool IsEditable();
    virtual void UpdateHasChildren();
    virtual QString GetPspFileName();
    virtual bool GetTechParamLines(TTechParamLines &lines);
    virtual TDateTime GetDateLastRem();
    virtual void SetDateLastRem(TDateTime date);
    virtual TDateTime GetDateTime();
    virtual QString GetLevelText(int textKind);
    virtual QString GetChannelText(int channel, int textKind);
    virtual QString GetPointDirText(int point, int direction, int textKind);
    // ---- 65..105: the signal ----
    virtual QString GetXUnits();
    virtual QString GetYUnits();
    virtual void LockData();
    virtual void UnlockData();
    virtual void LockBuffer();
    virtual void UnlockBuffer();
    virtual void LoadData();
    virtual void ReleaseData();
    virtual double GetX(int i);
    virtual double GetY(int i);
    virtual double GetPhase(int i);
    virtual double GetPhaseAbs(int i);
    virtual double GetExtra(int i);
    virtual double GetSkz();
    virtual double GetPeak();
    virtual void SetX(int i, double value);
    virtual void SetY(int i, double value);
    virtual void SetPhase(int i, double degrees);
    virtual void SetExtra(int i, double value);
    virtual int IndexOfX(double tolerance, double x);
    virtual int GetRangeStats(int first, int last, double &peakValue, double &mean, double &minimum, double &maximum, int &peakIndex);
    virtual double GetRaw(int k);
    virtual void SetRaw(int k, double value);
    virtual void SetRawDirect(int k, double value);
    virtual double GetRawDirect(int k);
    virtual void CopyData(TDBLevel *source);
    virtual void Assign(TDBLevel *source);
    virtual void AssignTo(TDBLevel *target);
    virtual void AllocData(int pointCount);
    virtual void FreeData();
    virtual void GetHeader(TSignalHeader &header);
    virtual void SetHeader(const TSignalHeader &header);
    virtual int GetChannelCount();
    virtual bool GetChannelInfo(int channel, TNaprInfo &info);
    virtual bool GetPointDirInfo(int point, int direction, TNaprInfo &info);
    virtual int GetChannelIndex(int point, int direction);
    virtual TDBLevel *FindPreobr(const TPreobrParams &request);
    virtual void RemovePreobr(TDBLevel *derived);
    virtual TDBLevel *MakePreobr(TPreobrParams &request);
    virtual bool MatchesPreobr(const TPreobrParams &request);
    virtual QStringList GetDefaultLabels(int length);
    // ---- 106..109 ----
    virtual TDBLevel *GetAncestor(int levelNumber);
    virtual int GetPointNo();
    virtual int GetDirNo();
    virtual QString GetLevelName(int levelNumber, int grammaticalCase, bool plural, bool keepCase);

    // Fields shared by every level (descendants add their own, never change these). They are
    // ordered so that nothing pads between them and so that what tearing a level down reads (the
    // child list, views, sample block, request and tag) lies in its first two cache lines.
    TDBLevel *Parent = nullptr;
    std::unique_ptr<TChildList> Children;
    QList<TLevelView *> Views;
    QString Tag;
    // The sample block: present while DataBlock is set; Data points into it only while locked.
    std::unique_ptr<double[]> DataBlock;
    double *Data = nullptr;

private:
    std::unique_ptr<TPreobrParams> params_;
    // Doubles allocated for blockOf_; valid while blockOf_ is DataBlock.
    const double *blockOf_ = nullptr;
    std::size_t blockDoubles_ = 0;

public:
    TDateTime DateTime = 0;
    TSignalHeader Header;
    std::uint32_t Serial = 0;
    TProgSet ProgSet = 0;
    std::int32_t State = stateNone;
    std::int32_t Cursor = 0;
    std::int32_t LockCount = 0;
    std::int32_t DataSize = 0;
    std::int32_t MaxStanLevel = 0;

private:
    std::uint32_t blockGeneration_ = 0;
    std::int32_t seedType_ = 0;
    std::int32_t seedUnits_ = 0;

public:
    std::uint16_t Caps = 0;
    std::uint16_t KindFilter = DefaultKindFilter;
    std::uint8_t Level = 1;
    std::uint8_t Kind = 0;
    bool ChildrenLoaded = false;
    bool InitiallyExpanded = false;
    bool Marked = false;
    bool HasChildren = false;
    bool GroupFlag = false;
    bool Editable = true;

private:
    std::uint8_t seedKind_ = 0;

public:
    // The request this level's signal answers (a derived signal's conversion). Made on first
    // use: most levels never need it, and the record is large.
    TPreobrParams &Params();
    // Sets what Params() starts from (an empty request of that kind, target type and units)
    // without making the record yet.
    void SeedParams(std::uint8_t kind, std::int32_t targetType, std::int32_t targetUnits);

    // Bytes of the sample block for pointCount points of the header's signal type.
    int BlockBytesFor(int pointCount) const;
    // Changes whenever the sample block is allocated or freed.
    std::uint32_t BlockGeneration() const { return blockGeneration_; }

protected:
    // Steps from Cursor in the given direction to the next child that passes the filter.
    TDBLevel *Step(int direction);
    // Sends event 0 to the attached views even during shutdown, so none keeps a pointer to a
    // destroyed level.
    void CloseViews();
    // Tells every attached view of the event once (the one loop of CloseViews and Broadcast).
    void TellViews(int event, void *sender);
    bool HasBlock() const { return bool(DataBlock); }
    // Runs the conversion engine from source into the new level; the level on success, else it
    // is destroyed and none returned.
    static TDBLevel *ConvertInto(TDBLevel *source, TDBLevel *level, TPreobrParams &request);

private:
    // Takes a zero-filled block of at least the given doubles (a recycled one when it fits);
    // with zeroFill_ off a recycled block keeps what it held (Assign writes all of it).
    void NewBlock(std::size_t doubles);
    bool zeroFill_ = true;
    // Hands the block back (to be recycled); DataSize stays.
    void DropBlock();

};

// Lowest program number in a program set (1..20), 0 when none.
int LowestProgram(TProgSet progSet);
