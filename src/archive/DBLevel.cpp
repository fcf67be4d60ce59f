/*
 * Implements the common behaviour of levels in the archive tree: owning children, telling views of
 * events, walking by cursor, holding samples and finding derived signals. Questions a level cannot
 * answer itself, such as channel names, climb through Parent until an override answers. Samples
 * are reached through Data, which the first lock sets and the last unlock clears, so accessors
 * need a lock around them. FindPreobr hands out a derived signal locked and RemovePreobr takes it
 * back. Memory for levels and for large sample blocks is reused through pools kept per thread.
 */
#include "archive/DBLevel.h"

#include "archive/ArchiveGlobals.h"
#include "core/Log.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "core/ResText.h"
#include "core/Settings.h"
#include "core/SignalTypes.h"
#include "core/Helpers.h"

#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

std::uint32_t LevelCounter = 0;
std::array<std::int32_t, 21> MaxStanLevels{};
TMenuTarget *MenuManager = nullptr;
std::function<void(TDBLevel *, int)> TreeWindowNotify;
std::function<bool(TDBLevel *, TDBLevel *, TPreobrParams &)> RunPreobrHook;

namespace {

// The tolerance is absolute, so 10 and 10.0000005 are equal whatever the scale. NaN is near
// nothing, not even itself.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

// Freed sample blocks kept for the next allocation. Conversions allocate and free blocks of
// the same few sizes over and over; blocks this large come from fresh pages of the system
// each time (the allocator hands them back on free), and the page faults cost more than the
// computation. Small blocks are left to the allocator; the whole pool stays under a bound.
constexpr std::size_t kRecycleMinDoubles = 16384;
// 32 MiB counted in doubles: the shifts group from the left, so 33554432 >> 3 gives 4194304. It
// bounds a single block as well as the whole pool of a thread.
constexpr std::size_t kRecycleMaxDoubles = std::size_t(32) << 20 >> 3;
constexpr std::size_t kRecycleSlots = 4;

// The slots form a ring in which Next is the one to be overwritten by the next freed block.
// Doubles is the block's real capacity, and a slot whose block was taken counts as 0 in Held.
struct TSpareBlocks {
    struct Slot {
        std::unique_ptr<double[]> Block;
        std::size_t Doubles = 0;
    };
    std::array<Slot, kRecycleSlots> Slots;
    std::size_t Next = 0;

    std::size_t Held() const
    {
        std::size_t total = 0;
        for (const Slot &s : Slots)
            total += s.Block ? s.Doubles : 0;
        return total;
    }
};

TSpareBlocks &Spares()
{
    // One set per thread needs no lock. A block freed on another thread than the one that
    // allocated it joins the freeing thread's set.
    static thread_local TSpareBlocks spares;
    return spares;
}

// Takes ownership in every case: a block outside the size limits is freed when the parameter goes
// out of scope. A count of 0, which DropBlock passes for a block of unknown size, ends there too.
void RecycleBlock(std::unique_ptr<double[]> block, std::size_t doubles)
{
    if (!block || doubles < kRecycleMinDoubles || doubles > kRecycleMaxDoubles)
        return;
    TSpareBlocks &spares = Spares();
    // The oldest blocks go first until the new one fits under the bound.
    for (std::size_t k = 0; k < kRecycleSlots && spares.Held() + doubles > kRecycleMaxDoubles; ++k)
        spares.Slots[(spares.Next + k) % kRecycleSlots] = {};
    // This slot may still hold a block when the bound left room for all; the assignment below then
    // frees it.
    TSpareBlocks::Slot &slot = spares.Slots[spares.Next];
    spares.Next = (spares.Next + 1) % kRecycleSlots;
    slot.Block = std::move(block);
    slot.Doubles = doubles;
}

// The smallest spare block of at least `doubles` and at most twice that (a much larger block
// would keep its memory tied up in a small signal); none when no spare fits.
std::unique_ptr<double[]> TakeRecycledBlock(std::size_t doubles, std::size_t &capacity)
{
    if (doubles < kRecycleMinDoubles)
        return nullptr;
    TSpareBlocks &spares = Spares();
    TSpareBlocks::Slot *best = nullptr;
    // The halving is a whole-number division, so a request for 20000 accepts spares of 20000 to
    // 40001 doubles.
    for (TSpareBlocks::Slot &s : spares.Slots)
        if (s.Block && s.Doubles >= doubles && s.Doubles / 2 <= doubles && (!best || s.Doubles < best->Doubles))
            best = &s;
    if (!best)
        return nullptr;
    // The caller gets the real capacity and not the requested count, so that the block can later
    // return to the pool under its true size.
    capacity = best->Doubles;
    best->Doubles = 0;
    return std::move(best->Block);
}

// ---- the level pools

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolLevels = false;  // the sanitizer sees each level as its own allocation
#else
constexpr bool kPoolLevels = true;
#endif
// Sizes are rounded up to multiples of 16 bytes and each multiple has its own free list, so every
// block starts at a multiple of 16 from the start of its chunk.
constexpr std::size_t kPoolGrain = 16;
constexpr std::size_t kPoolLargest = 1024;  // larger levels go to the allocator
constexpr std::size_t kPoolChunk = 64 * 1024;

// The link is stored inside the freed block itself, so the free lists need no memory of their own.
// Even the 16-byte class has room for the pointer.
struct TFreeLevel {
    TFreeLevel *Next;
};

// The three arrays share one index, the size in grains: Free heads the list of returned blocks,
// while Next and End bound the unused rest of the current chunk. With 1024 / 16 + 1 = 65 entries
// the index 64 is still valid.
struct TLevelPools {
    static constexpr std::size_t kClasses = kPoolLargest / kPoolGrain + 1;
    std::array<TFreeLevel *, kClasses> Free{};
    std::array<char *, kClasses> Next{};
    std::array<char *, kClasses> End{};
};

TLevelPools &LevelPools()
{
    // A level freed on another thread joins that thread's list, which works because chunks are not
    // given back while the program runs.
    static thread_local TLevelPools pools;
    return pools;
}

// Every chunk stays referenced for the life of the process (its blocks are reused, never
// given back).
char *NewLevelChunk()
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<char[]>> chunks;
    auto chunk = std::make_unique<char[]>(kPoolChunk);
    // Fetched before the move below, which leaves chunk empty. The lock covers just the shared
    // list, not the allocation.
    char *p = chunk.get();
    const std::lock_guard<std::mutex> hold(lock);
    chunks.push_back(std::move(chunk));
    return p;
}

}  // namespace

void *AllocLevelBlock(std::size_t size)
{
    if (!kPoolLevels || size > kPoolLargest)
        return ::operator new(size);
    // For 200 bytes c is 215 / 16 = 13, a block of 208 bytes. FreeLevelBlock must arrive at the
    // same class.
    const std::size_t c = (size + kPoolGrain - 1) / kPoolGrain;
    TLevelPools &pools = LevelPools();
    if (TFreeLevel *f = pools.Free[c]) {
        pools.Free[c] = f->Next;
        return f;
    }
    const std::size_t bytes = c * kPoolGrain;
    // A rest too short for one more block is given up for a new chunk: 65536 bytes hold 315 blocks
    // of 208 and leave 16 unused.
    if (!pools.Next[c] || std::size_t(pools.End[c] - pools.Next[c]) < bytes) {
        pools.Next[c] = NewLevelChunk();
        pools.End[c] = pools.Next[c] + kPoolChunk;
    }
    void *p = pools.Next[c];
    pools.Next[c] += bytes;
    return p;
}

// The size must fall into the same class as the one given to AllocLevelBlock, because it alone
// chooses the list; otherwise a later request could be handed a block that is too short.
void FreeLevelBlock(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    if (!kPoolLevels || size > kPoolLargest) {
        ::operator delete(p);
        return;
    }
    const std::size_t c = (size + kPoolGrain - 1) / kPoolGrain;
    TLevelPools &pools = LevelPools();
    auto *f = static_cast<TFreeLevel *>(p);
    f->Next = pools.Free[c];
    pools.Free[c] = f;
}

// Bit i stands for program i, and bit 0 is not looked at. A set of 40 (bits 3 and 5) gives 3. An
// empty set gives 0, the entry MaxStanLevels keeps for no program.
int LowestProgram(TProgSet progSet)
{
    for (int i = 1; i <= 20; ++i)
        if (progSet & (TProgSet(1) << i))
            return i;
    return 0;
}

// ---------------------------------------------------------------- TChildList

TChildList::~TChildList()
{
    // The list owns its levels and destroys them from the last to the first. Each entry is cleared
    // before its delete, so no entry refers to a level already being destroyed.
    for (int i = int(entries_.size()) - 1; i >= 0; --i) {
        TDBLevel *child = entries_[i].Object;
        entries_[i].Object = nullptr;
        // The next children's objects are fetched while this one is destroyed (a large tree is
        // torn down mostly waiting for memory).
        if (i >= 4 && entries_[i - 4].Object) {
            const char *next = reinterpret_cast<const char *>(entries_[i - 4].Object);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 64);
        }
        if (i > 0 && entries_[i - 1].Object)
            __builtin_prefetch(entries_[i - 1].Object);
        try {
            delete child;
        } catch (...) {
            LogCaught("TChildList::~TChildList");
        }
    }
}

int TChildList::AddDBLevel(TDBLevel *level) { return AddDBLevelFrom(level, 0); }

// Inserts before the first entry, counted from the given index, for which Compare returns 0. Equal
// levels therefore keep their order of arrival: adding a 5 to levels 3, 5, 5, 7 gives index 3 when
// nothing but the level number differs. Entries before the start are not examined, so the caller
// must know that the new level does not belong among them.
int TChildList::AddDBLevelFrom(TDBLevel *level, int from)
{
    if (!level)
        return -1;
    const int n = Count();
    int i = std::clamp(from, 0, n);
    while (i < n && !(entries_[i].Object && level->Compare(entries_[i].Object) == 0))
        ++i;
    entries_.insert(entries_.begin() + i, Entry{QString(), level});
    return i;
}

QString TChildList::Strings(int i) const
{
    // The display name is asked for on first use and kept in the entry, hence the cast in a const
    // method. It stays the same for as long as NameSet holds. The index is not checked.
    Entry &e = const_cast<Entry &>(entries_[i]);
    if (!e.NameSet && e.Object) {
        e.Name = e.Object->GetDisplayName();
        e.NameSet = true;
    }
    return e.Name;
}

int TChildList::IndexOfObject(const TDBLevel *level) const
{
    for (int i = 0; i < Count(); ++i)
        if (entries_[i].Object == level)
            return i;
    return -1;
}

// Removes the entry without destroying the level, so ownership passes to the caller.
bool TChildList::Extract(TDBLevel *level)
{
    const int i = IndexOfObject(level);
    if (i < 0)
        return false;
    entries_.erase(entries_.begin() + i);
    return true;
}

// ---------------------------------------------------------------- creation

TDBLevel::TDBLevel(TDBLevel *parent) : Parent(parent), Serial(LevelCounter++)
{
    // Copied once: a later change of the parent's set or flag does not reach levels that already
    // exist. The level is not added to the parent's children here; whoever creates it does that.
    if (parent) {
        ProgSet = parent->ProgSet;
        GroupFlag = parent->GroupFlag;
    }
    MaxStanLevel = MaxStanLevels[LowestProgram(ProgSet)];
}

TDBLevel::~TDBLevel()
{
    // Broadcast is silent during shutdown, so the views are then told directly. Either way they
    // hear of it while the children and samples still exist. Virtual calls made from here reach
    // TDBLevel's own versions, because the derived part is already gone.
    if (ShuttingDown)
        CloseViews();
    else if (TreeWindowNotify || !Views.isEmpty())
        Notify(evDestroyed, this);  // only the tree window and the views hear of it here
    // Views that did not detach themselves must not be told of anything later.
    Views.clear();
    FreeChildren();
    if (HasBlock())
        FreeData();
}

void TDBLevel::TellViews(int event, void *sender)
{
    // The size is read again on each turn because a handler may detach views. One that throws is
    // logged and the loop goes on to the others.
    int i = 0;
    while (i < Views.size()) {
        TLevelView *v = Views[i];
        bool removed = false;
        try {
            removed = v->LevelNotify(this, event, sender);
        } catch (...) {
            LogCaught("TDBLevel::TellViews");
        }
        // A view that removed itself leaves the next one at the same index; one that says it did
        // but is still there is passed, so that the loop ends.
        if (!removed || (i < Views.size() && Views[i] == v))
            ++i;
    }
}

void TDBLevel::CloseViews() { TellViews(evDestroyed, this); }

// ---------------------------------------------------------------- 2..8

QString TDBLevel::GetTag() { return Tag; }

int TDBLevel::GetImageByName(const QString &imageName) { return Parent ? Parent->GetImageByName(imageName) : 0; }

int TDBLevel::GetImageIndex() { return GetImageByName(GetImageName()); }

QString TDBLevel::GetImageName()
{
    // A marked level with tag PSP in stateRed gives "PSP_R_M". Without a tag the name stays empty
    // and gets no suffix.
    QString name = GetTag();
    if (name.isEmpty())
        return name;
    switch (GetState()) {
    case stateGreen: name += QLatin1String("_G"); break;
    case stateYellow: name += QLatin1String("_Y"); break;
    case stateRed: name += QLatin1String("_R"); break;
    case stateBlack: name += QLatin1String("_B"); break;
    default: break;
    }
    if (Marked)
        name += QLatin1String("_M");
    return name;
}

bool TDBLevel::CheckProgSet(TProgSet &progSet) { return Parent ? Parent->CheckProgSet(progSet) : true; }

// The range test has to come before the shift, since shifting by a negative count or by the type's
// width or more is undefined.
bool TDBLevel::InProg(int program) { return program >= 0 && program <= 31 && (ProgSet & (TProgSet(1) << program)); }

std::uint16_t TDBLevel::GetCaps() { return Caps; }

// ---------------------------------------------------------------- 9..17

bool TDBLevel::NewChild(int) { return true; }
// True means that nothing was done: ExecCommand turns true from EditName or NewChild into 0, and
// false into 1 or 2.
bool TDBLevel::EditName() { return true; }
bool TDBLevel::Reserved10() { return true; }
bool TDBLevel::Reserved11() { return true; }
bool TDBLevel::DoAction(int) { return true; }

std::uint8_t TDBLevel::ExecCommand(int &command)
{
    EnsureChildren();
    switch (command) {
    case 1: case 2: case 3: case 4: case 5: case 219:
        return EditName() ? 0 : 2;
    case 21: return NewChild(2) ? 0 : 1;
    case 22: return NewChild(3) ? 0 : 1;
    case 23: return NewChild(4) ? 0 : 1;
    case 24: return NewChild(5) ? 0 : 1;
    case 25: return NewChild(6) ? 0 : 1;
    case 26: return NewChild(10) ? 0 : 1;
    case 27: return NewChild(0) ? 0 : 1;
    case 62: ShowInfo(1); return 0;
    case 63: ShowInfo(2); return 0;
    default: return 0;
    }
}

void TDBLevel::DeleteChild(TDBLevel *child)
{
    if (!Children || !child)
        return;
    const int i = Children->IndexOfObject(child);
    if (i < 0)
        return;
    // The child leaves the list before its files and memory go, so a walk over Children no longer
    // meets it. Clearing the entry first separates the object from the list, as it is still needed
    // below.
    Children->SetObject(i, nullptr);
    Children->Delete(i);
    // Runs while the child and its subtree are still whole. Levels numbered above 8 skip this
    // step.
    if (child->GetLevel() <= 8)
        child->DeleteFiles();
    // Bottom-up: grandchildren's subtrees first, then the child itself.
    std::function<void(TDBLevel *)> destroySubtree = [&](TDBLevel *level) {
        if (level->Children) {
            for (int k = 0; k < level->Children->Count(); ++k) {
                TDBLevel *g = level->Children->Objects(k);
                if (g) {
                    destroySubtree(g);
                    // Without clearing the entry, the TChildList destructor would delete the same
                    // grandchild a second time.
                    level->Children->SetObject(k, nullptr);
                    delete g;
                }
            }
        }
    };
    destroySubtree(child);
    delete child;
}

bool TDBLevel::AskDeleteChild(TDBLevel *child)
{
    if (!child)
        return true;
    if (ShowMsgDlg(child->GetText(3), mtConfirmation, mbYes | mbNo) == mrYes) {
        DeleteChild(child);
        return false;
    }
    return true;
}

void TDBLevel::DeleteFiles() {}

// ---------------------------------------------------------------- 18..21

std::int32_t TDBLevel::GetState() { return State; }
void TDBLevel::SetState(std::int32_t state) { State = state; }
bool TDBLevel::ShowInfo(int infoKind) { return Parent ? Parent->ShowInfo(infoKind) : true; }
bool TDBLevel::EditStringDlg(const QString &, QString &, int, int, int) { return false; }

// ---------------------------------------------------------------- 22..27

int TDBLevel::Compare(TDBLevel *other) { return CompareLevel(other); }

// Returns 0 if this level sorts before the other, 1 if they rank equal and 2 if it sorts after;
// the level number decides first, then the kind. AddDBLevelFrom relies on the 0.
int TDBLevel::CompareLevel(TDBLevel *other)
{
    if (!other)
        return 2;
    const int a = GetLevel(), b = other->GetLevel();
    if (a != b)
        return a < b ? 0 : 2;
    const int ka = GetKind(), kb = other->GetKind();
    if (ka != kb)
        return ka < kb ? 0 : 2;
    return 1;
}

bool TDBLevel::IsDistinct(TDBLevel *) { return true; }

bool TDBLevel::IsUniqueChild(TDBLevel *candidate)
{
    EnsureChildren();
    if (!Children)
        return true;
    for (int i = 0; i < Children->Count(); ++i) {
        TDBLevel *c = Children->Objects(i);
        if (!c)
            continue;
        const int k = c->GetKind();
        // Only children admitted by KindFilter can clash: a filter of 6 looks at kinds 1 and 2.
        // Kinds above 15 have no bit in the 16-bit filter and are passed over.
        if (k <= 15 && (KindFilter & (1u << k)) && !c->DiffersFrom(candidate))
            return false;
    }
    return true;
}

// A level does not clash with itself, nor with one of another level number or kind. For the rest
// the other level's IsDistinct decides, and its base version says that all are distinct.
bool TDBLevel::DiffersFrom(TDBLevel *other)
{
    if (other == this || !other || other->GetLevel() != GetLevel() || other->GetKind() != GetKind())
        return true;
    return other->IsDistinct(this);
}

int TDBLevel::FindClash(TDBLevel *, const QString &, const QString &) { return 0; }

// ---------------------------------------------------------------- 28..33

QString TDBLevel::GetDisplayName() { return QString(); }
std::uint8_t TDBLevel::GetLevel() { return Level; }
std::uint8_t TDBLevel::GetKind() { return Kind; }
QString TDBLevel::GetText(int) { return QString(); }
int TDBLevel::GetMaxLength(int) { return 0; }
int TDBLevel::GetHelpContext(int) { return 23; }

// ---------------------------------------------------------------- 34..39

void TDBLevel::AttachView(TLevelView *view)
{
    if (view)
        Views.append(view);
}

// Removes a single occurrence, so a view attached twice has to be detached twice.
void TDBLevel::DetachView(TLevelView *view) { Views.removeOne(view); }

void TDBLevel::DoChanged(int, void *) {}

// The level itself reacts through DoChanged before the tree window and the views hear of the
// event, so they see its updated state.
void TDBLevel::Notify(int event, void *sender)
{
    DoChanged(event, sender);
    Broadcast(event, sender);
}

void TDBLevel::Broadcast(int event, void *sender)
{
    if (ShuttingDown)
        return;
    if (TreeWindowNotify) {
        try {
            TreeWindowNotify(this, event);
        } catch (...) {
            LogCaught("TDBLevel::Broadcast");
        }
    }
    TellViews(event, sender);
    // Only a rename travels down the tree. It goes through Broadcast, so the children's views are
    // told but their DoChanged is not called.
    if (event == evRenamed && Children) {
        for (int k = 0; k < Children->Count(); ++k)
            if (TDBLevel *c = Children->Objects(k))
                c->Broadcast(event, sender);
    }
}

int TDBLevel::IndexOfView(TLevelView *view) { return int(Views.indexOf(view)); }

// ---------------------------------------------------------------- 40..53

TDBLevel *TDBLevel::Step(int direction)
{
    // Moves Cursor until it rests on a child whose kind passes KindFilter. With kinds 1, 2, 1 and
    // a filter of 4, First stops at index 1. An entry without an object ends the walk just as the
    // end of the list does. The direction must not be 0, or a rejected child would keep the loop
    // running.
    for (;;) {
        TDBLevel *c = Current();
        if (!c)
            return nullptr;
        const int k = c->GetKind();
        if (k <= 15 && (KindFilter & (1u << k)))
            return c;
        Cursor += direction;
    }
}

TDBLevel *TDBLevel::First()
{
    EnsureChildren();
    Cursor = 0;
    return Step(1);
}

TDBLevel *TDBLevel::Last()
{
    EnsureChildren();
    Cursor = Children ? Children->Count() - 1 : -1;
    return Step(-1);
}

TDBLevel *TDBLevel::MoveBy(int step)
{
    // A step of 0 tests the current child again and goes forward if the filter rejects it.
    Cursor += step;
    return Step(step >= 0 ? 1 : -1);
}

// Being off either end counts as Eof, so a backward walk from Last can use the same test.
bool TDBLevel::Eof() { return !Children || Cursor < 0 || Cursor >= Children->Count(); }
bool TDBLevel::Bof() { return Eof(); }

void TDBLevel::EnsureChildren()
{
    if (!Children)
        LoadChildren();
}

void TDBLevel::LoadChildren()
{
    if (!Children)
        Children = std::make_unique<TChildList>();
    ChildrenLoaded = true;
}

void TDBLevel::FreeChildren()
{
    // Destroys the whole subtree. With the pointer empty, the next EnsureChildren calls
    // LoadChildren again.
    Children.reset();
    HasChildren = false;
}

std::uint16_t TDBLevel::SetFilter(std::uint16_t kinds)
{
    // The old mask is returned so that a caller can narrow the filter for one walk and then
    // restore it.
    const std::uint16_t old = KindFilter;
    KindFilter = kinds;
    return old;
}

TDBLevel *TDBLevel::Current()
{
    if (!Children || Eof())
        return nullptr;
    return Children->Objects(Cursor);
}

// Ownership passes to this level only if the result is an index; after -1 the caller still holds
// the level.
int TDBLevel::AddChild(TDBLevel *level)
{
    if (!level)
        return -1;
    try {
        EnsureChildren();
        if (!Children)
            return -1;
        return Children->AddDBLevel(level);
    } catch (...) {
        LogCaught("TDBLevel::AddChild");
        return -1;
    }
}

bool TDBLevel::HasCap4() { return GetCaps() & 16; }
bool TDBLevel::CanView() { return GetCaps() & capViewable; }
QObject *TDBLevel::GetOwnerForm() { return Parent ? Parent->GetOwnerForm() : nullptr; }

// ---------------------------------------------------------------- 54..64

void TDBLevel::BuildMenu()
{
    if (MenuManager)
        MenuManager->ShowCommand(63, LoadResText(301));
}

// One level with Editable false on the way to the root makes everything below it read-only, unless
// an override says otherwise.
bool TDBLevel::IsEditable() { return Editable && (!Parent || Parent->IsEditable()); }

void TDBLevel::UpdateHasChildren() { HasChildren = false; }

QString TDBLevel::GetPspFileName() { return Parent ? Parent->GetPspFileName() : QStringLiteral("None.Psp"); }

bool TDBLevel::GetTechParamLines(TTechParamLines &lines)
{
    lines.Clear();
    return Parent ? Parent->GetTechParamLines(lines) : false;
}

TDateTime TDBLevel::GetDateLastRem() { return Parent ? Parent->GetDateLastRem() : 0; }

void TDBLevel::SetDateLastRem(TDateTime date)
{
    if (Parent)
        Parent->SetDateLastRem(date);
}

TDateTime TDBLevel::GetDateTime()
{
    // A DateTime of 0 stands for "not set", and the nearest ancestor with a date then answers.
    if (DateTime != 0)
        return DateTime;
    return Parent ? Parent->GetDateTime() : 0;
}

QString TDBLevel::GetLevelText(int textKind)
{
    if (textKind == 0)
        return GetDisplayName();
    return Parent ? Parent->GetLevelText(textKind) : QString();
}

QString TDBLevel::GetChannelText(int channel, int textKind) { return Parent ? Parent->GetChannelText(channel, textKind) : QString(); }

QString TDBLevel::GetPointDirText(int point, int direction, int textKind)
{
    return Parent ? Parent->GetPointDirText(point, direction, textKind) : QString();
}

// ---------------------------------------------------------------- 65..105: the signal

QString TDBLevel::GetXUnits()
{
    if (IsTimeKind(Header.SignalType))
        return LoadResText(302);
    if (IsSpectrumKind(Header.SignalType))
        return LoadResText(303);
    return QStringLiteral("?");
}

QString TDBLevel::GetYUnits()
{
    return GetEdIzmText(Header.Units);
}

void TDBLevel::LockData()
{
    // Only the outermost lock loads. The count is raised after LoadData, so an exception there
    // leaves the level unlocked.
    if (LockCount == 0)
        LoadData();
    ++LockCount;
}

void TDBLevel::UnlockData()
{
    // Calls must pair with LockData, since the samples are released only when the count reaches
    // exactly 0.
    --LockCount;
    if (LockCount == 0)
        ReleaseData();
}

void TDBLevel::LockBuffer()
{
    // Unlike LockData this loads nothing: it uses the block in memory or makes one for
    // Header.PointCount, ready for writing. Both share LockCount, so inside another lock it merely
    // counts.
    if (LockCount == 0) {
        if (!HasBlock() && !Data)
            AllocData(Header.PointCount);
        if (HasBlock())
            Data = DataBlock.get();
    }
    ++LockCount;
}

void TDBLevel::UnlockBuffer()
{
    --LockCount;
    if (LockCount == 0)
        Data = nullptr;
    // Sent at each call, even while an outer lock is still held, because the samples may have been
    // rewritten.
    Notify(evSamplesChanged, this);
}

void TDBLevel::LoadData()
{
    // DataSize is in bytes and is rounded up to whole doubles: 20 bytes give 27 / 8 = 3. This base
    // version reads no file, it just provides the block.
    if (!HasBlock() && !Data && DataSize > 0)
        NewBlock((std::size_t(DataSize) + 7) / 8);
    if (HasBlock())
        Data = DataBlock.get();
}

void TDBLevel::ReleaseData() { Data = nullptr; }

// Points count from 1. stGarm stores x, y, phase and extra for each point, so point 2 occupies raw
// values 5 to 8. Other kinds compute x: XFirst 10 and DX 0.5 give 11 for point 3.
double TDBLevel::GetX(int i)
{
    if (Header.SignalType == stGarm)
        return GetRaw(4 * i - 3);
    return Header.XFirst + (i - 1) * Header.DX;
}

double TDBLevel::GetY(int i)
{
    const auto t = Header.SignalType;
    if (t == stGarm)
        return GetRaw(4 * i - 2);
    // Pairs alternate y and phase, so point 3 has its y in raw value 5 and its phase in 6. Without
    // pairs there is one value per point and GetPhase has nothing stored to read.
    if (IsPairSpectrumKind(t) && Header.IsPairs())
        return GetRaw(2 * i - 1);
    return GetRaw(i);
}

double TDBLevel::GetPhase(int i)
{
    const auto t = Header.SignalType;
    double p = 0;
    if (t == stGarm)
        p = GetRaw(4 * i - 1);
    else if (IsPairSpectrumKind(t) && Header.IsPairs())
        p = GetRaw(2 * i) + Header.PhaseOffsetB;
    return NormalizeAngle(p);
}

double TDBLevel::GetPhaseAbs(int i) { return NormalizeAngle(GetPhase(i) + Header.PhaseOffsetA + Header.PhaseOffsetB); }

double TDBLevel::GetExtra(int i) { return Header.SignalType == stGarm ? GetRaw(4 * i) : 0; }

double TDBLevel::GetSkz() { return Header.Skz; }
double TDBLevel::GetPeak() { return Header.Peak; }

void TDBLevel::SetX(int i, double value)
{
    // For other kinds x follows from XFirst and DX, so the value is ignored.
    if (Header.SignalType == stGarm)
        SetRaw(4 * i - 3, value);
}

void TDBLevel::SetY(int i, double value)
{
    const auto t = Header.SignalType;
    if (t == stGarm)
        SetRaw(4 * i - 2, value);
    else if (IsPairSpectrumKind(t) && Header.IsPairs())
        SetRaw(2 * i - 1, value);
    else
        SetRaw(i, value);
}

void TDBLevel::SetPhase(int i, double degrees)
{
    const auto t = Header.SignalType;
    if (t == stGarm)
        SetRaw(4 * i - 1, degrees);
    else if (IsPairSpectrumKind(t) && Header.IsPairs())
        SetRaw(2 * i, degrees);
}

void TDBLevel::SetExtra(int i, double value)
{
    if (Header.SignalType == stGarm)
        SetRaw(4 * i, value);
}

// Gives the number of the point nearest to x, or 0 if it lies farther away than the tolerance; a
// tolerance of 0 accepts any distance. With XFirst 0, DX 0.5 and XLast 10, x = 3.3 leads to point
// 8 at 3.5, a distance of 0.2, so a tolerance of 0.1 gives 0.
int TDBLevel::IndexOfX(double tolerance, double x)
{
    const TSignalHeader &h = Header;
    int candidate = 0;
    double distance = 0;
    if (x < h.XFirst || h.DX == 0) {
        candidate = 1;
        distance = h.XFirst - x;
    } else if (x > h.XLast) {
        candidate = h.PointCount;
        distance = x - h.XLast;
    } else if (h.SignalType == stGarm) {
        // The x values of stGarm are stored samples, so this search needs a lock. Of two equally
        // near points the earlier one is kept.
        if (!Data)
            return 0;
        double best = 0;
        for (int i = 1; i <= h.PointCount; ++i) {
            const double d = std::fabs(x - GetX(i));
            if (i == 1 || d < best) {
                best = d;
                candidate = i;
            }
        }
        distance = best;
    } else {
        // In the default rounding mode a half goes to the even number: 0.5 becomes 0 and 1.5
        // becomes 2. DX cannot be 0 here, as the first branch takes that case.
        candidate = int(std::nearbyint((x - h.XFirst) / h.DX)) + 1;
        distance = std::fabs(x - GetX(candidate));
    }
    if (tolerance != 0 && tolerance < distance)
        return 0;
    return candidate;
}

// Returns the number of points examined, or -1 with all outputs 0 if the data is not locked, there
// are no points or the range is reversed after clamping. The peak is the largest magnitude but
// keeps its sign: 1, -4, 4, 2 gives peak -4 at point 2, mean 0.75, minimum -4, maximum 4 and count
// 4.
int TDBLevel::GetRangeStats(int first, int last, double &peakValue, double &mean, double &minimum, double &maximum, int &peakIndex)
{
    peakValue = mean = minimum = maximum = 0;
    peakIndex = 0;
    const int n = Header.PointCount;
    first = std::clamp(first, 1, std::max(1, n));
    last = std::clamp(last, 1, std::max(1, n));
    if (!Data || last < first || n == 0)
        return -1;
    double mx = -1e30, mn = 1e30, sum = 0;
    // The peak starts at the last index; an earlier point takes it only with a strictly larger magnitude.
    int peak = last;
    double best = std::fabs(GetY(last));
    for (int i = first; i <= last; ++i) {
        const double v = GetY(i);
        mx = std::max(mx, v);
        mn = std::min(mn, v);
        sum += v;
        if (std::fabs(v) > best) {
            best = std::fabs(v);
            peak = i;
        }
    }
    const int count = last - first + 1;
    peakValue = GetY(peak);
    mean = sum / count;
    minimum = mn;
    maximum = mx;
    peakIndex = peak;
    return count;
}

double TDBLevel::GetRaw(int k) { return Data ? GetRawDirect(k) : 0; }

void TDBLevel::SetRaw(int k, double value)
{
    if (Data)
        SetRawDirect(k, value);
}

void TDBLevel::SetRawDirect(int k, double value)
{
    // The 8LL makes the product 64-bit, so a large k cannot overflow before the comparison. With
    // DataSize 80, k runs from 1 to 10; anything else is ignored here and reads as 0 in
    // GetRawDirect.
    if (Data && k >= 1 && 8LL * k <= DataSize)
        Data[k - 1] = value;
}

double TDBLevel::GetRawDirect(int k)
{
    if (Data && k >= 1 && 8LL * k <= DataSize)
        return Data[k - 1];
    return 0;
}

void TDBLevel::CopyData(TDBLevel *source)
{
    if (!source)
        return;
    // Equal byte counts are copied raw, without a look at the signal types. Otherwise the values
    // go point by point through the accessors, which translate between the layouts. Both levels
    // have to be locked.
    if (source->DataSize == DataSize) {
        if (Data && source->Data && DataSize > 0)
            std::memcpy(Data, source->Data, size_t(DataSize));
        return;
    }
    // The source's phase already holds its offset; store it without this level's own offset,
    // which GetPhase adds again.
    const double ownOffset = IsPairSpectrumKind(Header.SignalType) && Header.IsPairs() ? Header.PhaseOffsetB : 0.0;
    for (int i = 1; i <= Header.PointCount; ++i) {
        SetX(i, source->GetX(i));
        SetY(i, source->GetY(i));
        // With a source phase of 50 and an own offset of 20, 30 is stored and GetPhase returns 50
        // again.
        SetPhase(i, NormalizeAngle(source->GetPhase(i) - ownOffset));
        SetExtra(i, source->GetExtra(i));
    }
}

void TDBLevel::Assign(TDBLevel *source)
{
    if (!source)
        return;
    // The source may be this level itself: it then reads as freed, as any fresh level would.
    if (source == this)
        FreeData();
    // The header comes first because BlockBytesFor takes the layout from its SignalType.
    source->GetHeader(Header);
    source->LockData();
    {
        // A source whose samples are copied over the whole new block spares it the zero fill;
        // every other block is zeroed, also after an allocation that throws.
        struct TZeroFillBack {
            bool &fill;
            ~TZeroFillBack() { fill = true; }
        } back{zeroFill_};
        // Equal sizes mean that CopyData will overwrite every byte with its raw copy, as with 1000
        // pair spectrum points and 16000 bytes on both sides.
        zeroFill_ = !(source->Data && Header.PointCount > 0 && source->DataSize == BlockBytesFor(Header.PointCount));
        AllocData(Header.PointCount);
    }
    // Sets Data to the new block, which CopyData needs; AllocData does so itself only for a level
    // that is already locked.
    LockBuffer();
    CopyData(source);
    UnlockBuffer();
    source->UnlockData();
}

void TDBLevel::AssignTo(TDBLevel *target)
{
    if (target)
        target->Assign(this);
}

// 100 points take 1600 bytes for a pair spectrum kind, 3200 for stGarm and 800 for the rest. Pair
// spectrum kinds get the double room even if the header says they hold no pairs.
int TDBLevel::BlockBytesFor(int n) const
{
    const auto t = Header.SignalType;
    if (IsPairSpectrumKind(t))
        return 16 * n;
    if (t == stGarm)
        return 32 * n;
    return 8 * n;
}

void TDBLevel::AllocData(int pointCount)
{
    FreeData();
    if (pointCount <= 0)
        return;
    Header.PointCount = pointCount;
    const int bytes = BlockBytesFor(pointCount);
    NewBlock((std::size_t(bytes) + 7) / 8);
    // NewBlock reports lack of memory by an empty block and not by an exception. The level is then
    // without samples and its raw values read as 0.
    if (!DataBlock) {
        DataSize = 0;
        return;
    }
    DataSize = bytes;
    // NewBlock cleared Data, so a level that is already locked has to be pointed at its new block.
    if (LockCount > 0)
        Data = DataBlock.get();
}

void TDBLevel::FreeData()
{
    DropBlock();
    DataSize = 0;
}

void TDBLevel::DropBlock()
{
    Data = nullptr;
    if (DataBlock) {
        ++blockGeneration_;
        // blockDoubles_ is valid only for the block noted in blockOf_. If DataBlock was set in
        // some other way its size is unknown, and 0 makes RecycleBlock free it.
        const std::size_t doubles = blockOf_ == DataBlock.get() ? blockDoubles_ : 0;
        RecycleBlock(std::move(DataBlock), doubles);
    }
    DataBlock.reset();
    blockOf_ = nullptr;
    blockDoubles_ = 0;
}

void TDBLevel::NewBlock(std::size_t doubles)
{
    DropBlock();
    ++blockGeneration_;
    std::size_t capacity = 0;
    DataBlock = TakeRecycledBlock(doubles, capacity);
    if (DataBlock) {
        // A recycled block still holds old samples, so it is cleared unless the caller will
        // overwrite all of it. A new one is zeroed by the parentheses in its new expression.
        if (zeroFill_)
            std::fill_n(DataBlock.get(), doubles, 0.0);
    } else {
        DataBlock.reset(new (std::nothrow) double[doubles]());
        capacity = doubles;
    }
    blockOf_ = DataBlock.get();
    blockDoubles_ = DataBlock ? capacity : 0;
}

void TDBLevel::GetHeader(TSignalHeader &header) { header = Header; }
void TDBLevel::SetHeader(const TSignalHeader &header) { Header = header; }

int TDBLevel::GetChannelCount() { return Parent ? Parent->GetChannelCount() : 0; }

bool TDBLevel::GetChannelInfo(int channel, TNaprInfo &info) { return Parent ? Parent->GetChannelInfo(channel, info) : false; }

bool TDBLevel::GetPointDirInfo(int point, int direction, TNaprInfo &info)
{
    return Parent ? Parent->GetPointDirInfo(point, direction, info) : false;
}

int TDBLevel::GetChannelIndex(int point, int direction) { return Parent ? Parent->GetChannelIndex(point, direction) : 0; }

// Looks at this level first, then at its children, and only then computes a new signal and keeps
// it as a child for later requests. The result is locked, and each one must go back through
// RemovePreobr.
TDBLevel *TDBLevel::FindPreobr(const TPreobrParams &request)
{
    if (MatchesPreobr(request)) {
        LockData();
        return this;
    }
    const TPreobrParams kept = request;
    EnsureChildren();
    if (Children) {
        for (int i = 0; i < Children->Count(); ++i) {
            TDBLevel *c = Children->Objects(i);
            if (c && c->MatchesPreobr(kept)) {
                c->LockData();
                return c;
            }
        }
    }
    TDBLevel *made = nullptr;
    try {
        TPreobrParams req = request;
        made = MakePreobr(req);
        if (!made)
            return nullptr;
        // Such a result would not answer the request it was made for, so it is not kept.
        if (!made->MatchesPreobr(kept)) {
            delete made;
            return nullptr;
        }
        made->Params() = kept;
        if (!Children)
            Children = std::make_unique<TChildList>();
        Children->AddDBLevel(made);
        made->LockData();
        return made;
    } catch (...) {
        LogCaught("TDBLevel::FindPreobr");
        // Once in the list, the new level belongs to Children and must not be deleted here as
        // well.
        if (made && (!Children || Children->IndexOfObject(made) < 0))
            delete made;
        return nullptr;
    }
}

void TDBLevel::RemovePreobr(TDBLevel *derived)
{
    if (!derived)
        return;
    // The counterpart of FindPreobr. A child goes only with its last lock, so a signal handed out
    // twice survives the first return. This level itself is unlocked but not destroyed.
    derived->UnlockData();
    if (derived == this || derived->LockCount > 0)
        return;
    if (Children && Children->Extract(derived))
        delete derived;
}

TDBLevel *TDBLevel::MakePreobr(TPreobrParams &request) { return ConvertInto(this, new TDBLevel(this), request); }

// Takes ownership of the target level: it is returned on success and deleted if the hook is
// missing, fails or throws.
TDBLevel *TDBLevel::ConvertInto(TDBLevel *source, TDBLevel *level, TPreobrParams &request)
{
    bool ok = false;
    try {
        ok = HookInstalled(RunPreobrHook, "RunPreobrHook") && RunPreobrHook(source, level, request);
    } catch (...) {
        LogCaught("TDBLevel::ConvertInto");
        ok = false;
    }
    if (!ok) {
        delete level;
        return nullptr;
    }
    return level;
}

TPreobrParams &TDBLevel::Params()
{
    // Created on first use, so a level that is not asked for its parameters stores just the three
    // seed values.
    if (!params_) {
        params_ = std::make_unique<TPreobrParams>();
        params_->Kind = seedKind_;
        params_->TargetType = seedType_;
        params_->TargetUnits = seedUnits_;
    }
    return *params_;
}

void TDBLevel::SeedParams(std::uint8_t kind, std::int32_t targetType, std::int32_t targetUnits)
{
    seedKind_ = kind;
    seedType_ = targetType;
    seedUnits_ = targetUnits;
    // An existing record is reset to its defaults with the new seeds; otherwise Params applies
    // them when it creates the record.
    if (params_) {
        *params_ = TPreobrParams();
        params_->Kind = kind;
        params_->TargetType = targetType;
        params_->TargetUnits = targetUnits;
    }
}

// The kind must be equal. A target type or units value of 0 on either side fits anything, and the
// detailed parameters are compared only if both sides name the same type. Kind 0 depends on Pairs
// alone.
bool TDBLevel::MatchesPreobr(const TPreobrParams &r)
{
    const TPreobrParams &p = Params();
    if (p.Kind != r.Kind)
        return false;
    if (r.Kind == 0)
        return p.Pairs == r.Pairs;
    if (p.TargetType != 0 && r.TargetType != 0 && p.TargetType != r.TargetType)
        return false;
    if (p.TargetUnits != 0 && r.TargetUnits != 0 && p.TargetUnits != r.TargetUnits)
        return false;
    if (p.TargetType == stPartSpectr && r.TargetType == stPartSpectr) {
        if (!Near(p.BeginTime, r.BeginTime) || !Near(p.EndTime, r.EndTime) || !Near(p.BeginFreq, r.BeginFreq) ||
            !Near(p.EndFreq, r.EndFreq) || !Near(p.StepFreq, r.StepFreq))
            return false;
    }
    if (p.TargetType == stOgibSpectr && r.TargetType == stOgibSpectr) {
        if (p.Polosa != r.Polosa || p.Sposob != r.Sposob || !Near(p.MinFreq, r.MinFreq) || !Near(p.MaxFreq, r.MaxFreq))
            return false;
        // These two values count only when Sposob is 0.
        if (p.Sposob == 0 && (!Near(p.Usredn, r.Usredn) || !Near(p.MaxOgibFreq, r.MaxOgibFreq)))
            return false;
    }
    if (!(p.TargetType == stPowBand && r.TargetType == stPowBand))
        return true;
    if (p.PowType != r.PowType)
        return false;
    if (p.PowType == 0)
        return p.Polosa == r.Polosa && Near(p.MinFreq, r.MinFreq);
    if (p.PowType == 1) {
        if (p.CountFreq != r.CountFreq)
            return false;
        // All 15 rows are compared, also those beyond CountFreq, so leftovers there prevent a
        // match.
        for (int i = 0; i < 15; ++i)
            if (!Near(p.Bands[i][0], r.Bands[i][0]) || !Near(p.Bands[i][1], r.Bands[i][1]))
                return false;
    }
    return true;
}

QStringList TDBLevel::GetDefaultLabels(int length)
{
    QStringList out;
    for (int n = 304; n <= 307; ++n)
        out << LoadResText(n).left(length);
    return out;
}

// ---------------------------------------------------------------- 106..109

TDBLevel *TDBLevel::GetAncestor(int levelNumber)
{
    // Relies on level numbers falling towards the root, so the search can stop once its own number
    // is below the one sought. A level counts as its own ancestor if the number fits.
    const int own = GetLevel();
    if (own == levelNumber)
        return this;
    if (own < levelNumber)
        return nullptr;
    return Parent ? Parent->GetAncestor(levelNumber) : nullptr;
}

int TDBLevel::GetPointNo() { return 0; }
int TDBLevel::GetDirNo() { return 0; }

QString TDBLevel::GetLevelName(int levelNumber, int grammaticalCase, bool plural, bool keepCase)
{
    struct Row {
        int level;
        const char *stem;
        std::array<int, 6> texts;           // string-table defaults, 0 = a built-in or empty default
        std::array<const char16_t *, 6> builtIn;
    };
    static const Row rows[] = {
        {2, "Stan1", {308, 309, 0, 310, 0, 0}, {}},
        {3, "Stan2", {311, 312, 0, 311, 0, 0}, {}},
        {4, "Stan3", {313, 314, 0, 313, 0, 0}, {}},
        {5, "Stan4", {0, 0, 0, 0, 0, 0}, {u"участок", u"участка", nullptr, u"участок", nullptr, nullptr}},
        {6, "Stan5", {0, 0, 0, 0, 0, 0}, {u"место", u"места", nullptr, u"место", nullptr, nullptr}},
        {7, "Agr", {315, 316, 317, 315, 0, 0}, {}},
    };
    static const char letters[] = "IRDVTP";
    QString result;
    try {
        if (grammaticalCase < 0 || grammaticalCase > 5)
            return result;
        const Row *row = nullptr;
        for (const Row &r : rows)
            if (r.level == levelNumber)
                row = &r;
        if (!row)
            return result;
        QString key, def;
        if (levelNumber == 7 && plural) {
            key = QStringLiteral("AgrTM");
            def = LoadResText(318);
        } else {
            // The key is the stem, a case letter and E: level 3 with case 1 gives "Stan2RE", whose
            // default is text 312. The plural of level 7 has one key for all cases.
            key = QString::fromLatin1(row->stem) + QChar::fromLatin1(letters[grammaticalCase]) + u'E';
            if (row->texts[grammaticalCase])
                def = LoadResText(row->texts[grammaticalCase]);
            else if (row->builtIn[grammaticalCase])
                def = QString::fromUtf16(row->builtIn[grammaticalCase]);
        }
        // The default stands unless the INI file of the lowest program in ProgSet has an entry of
        // its own under LevelNames.
        result = def;
        const int program = LowestProgram(ProgSet);
        if (MainIni) {
            const QString file = MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Program%1").arg(program), QString());
            TIniFile programIni(IniDir + file);
            if (!file.isEmpty())
                result = programIni.ReadString(QStringLiteral("LevelNames"), key, def);
        }
        if (!keepCase && !result.isEmpty()) {
            const QChar c = result[0];
            const char16_t u = c.unicode();
            // Covers the Latin letters a to z and the Cyrillic range U+0430 to U+044F, so
            // "участок" becomes "Участок". Any other first character, such as U+0451, is left as
            // it is.
            if ((u >= 'a' && u <= 'z') || (u >= 0x0430 && u <= 0x044F))
                result[0] = c.toUpper();
        }
    } catch (...) {
        LogCaught("TDBLevel::GetLevelName");
        return QString();
    }
    return result;
}
