// The order of TDBLevel's virtual operations is an interface: a library built apart from the
// program calls the operations of the levels it is handed by their slot. These tests fail when an
// operation moves, disappears or a new one is put in before the end.
#include "archive/DBLevel.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

#if defined(__GXX_ABI_VERSION)
// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of its
// slot in the table; the destructor takes slots 0 and 1 (complete and deleting).
template <class M>
long Slot(M member)
{
    // Mirrors the two words of such a pointer. Adj, the shift to apply to the object, is copied
    // along but not used, as just the position in the table matters here.
    struct Raw {
        std::uintptr_t Ptr;
        std::ptrdiff_t Adj;
    } raw{};
    // The copy below takes sizeof raw bytes, so a member pointer of another size must stop the
    // build rather than be read wrongly.
    static_assert(sizeof(M) == sizeof(Raw));
    // C++ has no cast from a member pointer to an integer, so its bytes are copied out.
    std::memcpy(&raw, &member, sizeof raw);
    // An even value is taken for the address of an ordinary function. An operation that stops
    // being virtual then yields -1, which no row expects, since the rows begin at 2.
    if ((raw.Ptr & 1) == 0)
        return -1;  // not virtual
    // With 8-byte pointers GetTag is held as 1 + 2 * 8 = 17, and (17 - 1) / 8 gives slot 2.
    return long((raw.Ptr - 1) / sizeof(void *));
}

// Compares the compiler's slots with numbers written out by hand. An operation put in before the
// end raises the slots behind it by one, so the rows fail from there on; a removed or renamed one
// no longer compiles. A changed parameter list goes unnoticed, because Slot accepts a member
// pointer of whatever type.
TEST(LevelOperationTable, EveryOperationKeepsItsSlot)
{
    // The rows run without a gap from 2 to 109. The expected numbers are the agreed interface:
    // when a row fails, the order in the class has to be restored, not the number here. An
    // operation added at the end needs a new row, 110.
    struct Case {
        const char *name;
        long slot, expected;
    } cases[] = {
        {"GetTag", Slot(&TDBLevel::GetTag), 2},
        {"GetImageByName", Slot(&TDBLevel::GetImageByName), 3},
        {"GetImageIndex", Slot(&TDBLevel::GetImageIndex), 4},
        {"GetImageName", Slot(&TDBLevel::GetImageName), 5},
        {"CheckProgSet", Slot(&TDBLevel::CheckProgSet), 6},
        {"InProg", Slot(&TDBLevel::InProg), 7},
        {"GetCaps", Slot(&TDBLevel::GetCaps), 8},
        {"NewChild", Slot(&TDBLevel::NewChild), 9},
        {"EditName", Slot(&TDBLevel::EditName), 10},
        {"Reserved10", Slot(&TDBLevel::Reserved10), 11},
        {"Reserved11", Slot(&TDBLevel::Reserved11), 12},
        {"DoAction", Slot(&TDBLevel::DoAction), 13},
        {"ExecCommand", Slot(&TDBLevel::ExecCommand), 14},
        {"DeleteChild", Slot(&TDBLevel::DeleteChild), 15},
        {"AskDeleteChild", Slot(&TDBLevel::AskDeleteChild), 16},
        {"DeleteFiles", Slot(&TDBLevel::DeleteFiles), 17},
        {"GetState", Slot(&TDBLevel::GetState), 18},
        {"SetState", Slot(&TDBLevel::SetState), 19},
        {"ShowInfo", Slot(&TDBLevel::ShowInfo), 20},
        {"EditStringDlg", Slot(&TDBLevel::EditStringDlg), 21},
        {"Compare", Slot(&TDBLevel::Compare), 22},
        {"CompareLevel", Slot(&TDBLevel::CompareLevel), 23},
        {"IsDistinct", Slot(&TDBLevel::IsDistinct), 24},
        {"IsUniqueChild", Slot(&TDBLevel::IsUniqueChild), 25},
        {"DiffersFrom", Slot(&TDBLevel::DiffersFrom), 26},
        {"FindClash", Slot(&TDBLevel::FindClash), 27},
        {"GetDisplayName", Slot(&TDBLevel::GetDisplayName), 28},
        {"GetLevel", Slot(&TDBLevel::GetLevel), 29},
        {"GetKind", Slot(&TDBLevel::GetKind), 30},
        {"GetText", Slot(&TDBLevel::GetText), 31},
        {"GetMaxLength", Slot(&TDBLevel::GetMaxLength), 32},
        {"GetHelpContext", Slot(&TDBLevel::GetHelpContext), 33},
        {"AttachView", Slot(&TDBLevel::AttachView), 34},
        {"DetachView", Slot(&TDBLevel::DetachView), 35},
        {"DoChanged", Slot(&TDBLevel::DoChanged), 36},
        {"Notify", Slot(&TDBLevel::Notify), 37},
        {"Broadcast", Slot(&TDBLevel::Broadcast), 38},
        {"IndexOfView", Slot(&TDBLevel::IndexOfView), 39},
        {"First", Slot(&TDBLevel::First), 40},
        {"Last", Slot(&TDBLevel::Last), 41},
        {"MoveBy", Slot(&TDBLevel::MoveBy), 42},
        {"Eof", Slot(&TDBLevel::Eof), 43},
        {"Bof", Slot(&TDBLevel::Bof), 44},
        {"EnsureChildren", Slot(&TDBLevel::EnsureChildren), 45},
        {"LoadChildren", Slot(&TDBLevel::LoadChildren), 46},
        {"FreeChildren", Slot(&TDBLevel::FreeChildren), 47},
        {"SetFilter", Slot(&TDBLevel::SetFilter), 48},
        {"Current", Slot(&TDBLevel::Current), 49},
        {"AddChild", Slot(&TDBLevel::AddChild), 50},
        {"HasCap4", Slot(&TDBLevel::HasCap4), 51},
        {"CanView", Slot(&TDBLevel::CanView), 52},
        {"GetOwnerForm", Slot(&TDBLevel::GetOwnerForm), 53},
        {"BuildMenu", Slot(&TDBLevel::BuildMenu), 54},
        {"IsEditable", Slot(&TDBLevel::IsEditable), 55},
        {"UpdateHasChildren", Slot(&TDBLevel::UpdateHasChildren), 56},
        {"GetPspFileName", Slot(&TDBLevel::GetPspFileName), 57},
        {"GetTechParamLines", Slot(&TDBLevel::GetTechParamLines), 58},
        {"GetDateLastRem", Slot(&TDBLevel::GetDateLastRem), 59},
        {"SetDateLastRem", Slot(&TDBLevel::SetDateLastRem), 60},
        {"GetDateTime", Slot(&TDBLevel::GetDateTime), 61},
        {"GetLevelText", Slot(&TDBLevel::GetLevelText), 62},
        {"GetChannelText", Slot(&TDBLevel::GetChannelText), 63},
        {"GetPointDirText", Slot(&TDBLevel::GetPointDirText), 64},
        {"GetXUnits", Slot(&TDBLevel::GetXUnits), 65},
        {"GetYUnits", Slot(&TDBLevel::GetYUnits), 66},
        {"LockData", Slot(&TDBLevel::LockData), 67},
        {"UnlockData", Slot(&TDBLevel::UnlockData), 68},
        {"LockBuffer", Slot(&TDBLevel::LockBuffer), 69},
        {"UnlockBuffer", Slot(&TDBLevel::UnlockBuffer), 70},
        {"LoadData", Slot(&TDBLevel::LoadData), 71},
        {"ReleaseData", Slot(&TDBLevel::ReleaseData), 72},
        {"GetX", Slot(&TDBLevel::GetX), 73},
        {"GetY", Slot(&TDBLevel::GetY), 74},
        {"GetPhase", Slot(&TDBLevel::GetPhase), 75},
        {"GetPhaseAbs", Slot(&TDBLevel::GetPhaseAbs), 76},
        {"GetExtra", Slot(&TDBLevel::GetExtra), 77},
        {"GetSkz", Slot(&TDBLevel::GetSkz), 78},
        {"GetPeak", Slot(&TDBLevel::GetPeak), 79},
        {"SetX", Slot(&TDBLevel::SetX), 80},
        {"SetY", Slot(&TDBLevel::SetY), 81},
        {"SetPhase", Slot(&TDBLevel::SetPhase), 82},
        {"SetExtra", Slot(&TDBLevel::SetExtra), 83},
        {"IndexOfX", Slot(&TDBLevel::IndexOfX), 84},
        {"GetRangeStats", Slot(&TDBLevel::GetRangeStats), 85},
        {"GetRaw", Slot(&TDBLevel::GetRaw), 86},
        {"SetRaw", Slot(&TDBLevel::SetRaw), 87},
        {"SetRawDirect", Slot(&TDBLevel::SetRawDirect), 88},
        {"GetRawDirect", Slot(&TDBLevel::GetRawDirect), 89},
        {"CopyData", Slot(&TDBLevel::CopyData), 90},
        {"Assign", Slot(&TDBLevel::Assign), 91},
        {"AssignTo", Slot(&TDBLevel::AssignTo), 92},
        {"AllocData", Slot(&TDBLevel::AllocData), 93},
        {"FreeData", Slot(&TDBLevel::FreeData), 94},
        {"GetHeader", Slot(&TDBLevel::GetHeader), 95},
        {"SetHeader", Slot(&TDBLevel::SetHeader), 96},
        {"GetChannelCount", Slot(&TDBLevel::GetChannelCount), 97},
        {"GetChannelInfo", Slot(&TDBLevel::GetChannelInfo), 98},
        {"GetPointDirInfo", Slot(&TDBLevel::GetPointDirInfo), 99},
        {"GetChannelIndex", Slot(&TDBLevel::GetChannelIndex), 100},
        {"FindPreobr", Slot(&TDBLevel::FindPreobr), 101},
        {"RemovePreobr", Slot(&TDBLevel::RemovePreobr), 102},
        {"MakePreobr", Slot(&TDBLevel::MakePreobr), 103},
        {"MatchesPreobr", Slot(&TDBLevel::MatchesPreobr), 104},
        {"GetDefaultLabels", Slot(&TDBLevel::GetDefaultLabels), 105},
        {"GetAncestor", Slot(&TDBLevel::GetAncestor), 106},
        {"GetPointNo", Slot(&TDBLevel::GetPointNo), 107},
        {"GetDirNo", Slot(&TDBLevel::GetDirNo), 108},
        {"GetLevelName", Slot(&TDBLevel::GetLevelName), 109},
    };
    // EXPECT lets the loop go on after a mismatch, so the output shows where a shift starts.
    for (const Case &c : cases)
        EXPECT_EQ(c.slot, c.expected) << c.name;
}

// A level of another library appends its own operations behind the base's: the first one lands right
// after the last operation of the table above, so the base has no operation the table misses.
class TProbeLevel : public TDBLevel {
public:
    using TDBLevel::TDBLevel;
    // Overrides nothing, so it gets a slot of its own behind the inherited ones; 7 is a value to
    // recognise the call by.
    virtual int ProbeOperation() { return 7; }
};

// Compares slot numbers first, then calls through the object's own table, which shows that a
// number computed by Slot reaches the function it was computed for.
TEST(LevelOperationTable, DescendantsAppendBehindTheLast)
{
    // GetLevelName serves as the last base operation: 109 + 1 = 110. Once another is appended
    // behind it, this fails until that one is named here instead.
    EXPECT_EQ(Slot(&TProbeLevel::ProbeOperation), Slot(&TDBLevel::GetLevelName) + 1);
    EXPECT_EQ(Slot(&TProbeLevel::GetLevelName), Slot(&TDBLevel::GetLevelName));
    // Called through its slot, as a library that knows only the table would.
    TProbeLevel probe(nullptr);
    using TProbeCall = int (*)(TDBLevel *);
    // The object's first word points to its table at slot 0, past the data the ABI keeps in front,
    // so Slot's numbers serve directly as indexes. The cast picks the base part, which is what a
    // library is handed.
    auto **table = *reinterpret_cast<void ***>(static_cast<TDBLevel *>(&probe));
    // A member function receives its object as an unseen first argument; the plain function type
    // spells it out as TDBLevel *. The return type must match the operation's as well.
    auto call = reinterpret_cast<TProbeCall>(table[Slot(&TProbeLevel::ProbeOperation)]);
    EXPECT_EQ(call(&probe), 7);
    using TTagCall = std::uint8_t (*)(TDBLevel *);
    // Level gets a value that can be told from a default, so that GetLevel, a base operation
    // called through the derived object's table, shows it read this very object.
    probe.Level = 5;
    auto level = reinterpret_cast<TTagCall>(table[Slot(&TDBLevel::GetLevel)]);
    EXPECT_EQ(level(&probe), 5);
}
#endif

}  // namespace
