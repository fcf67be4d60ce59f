#pragma once
// The records of a measurement file. Each record is read and written field by field in the
// current (301) layout; the records that exist in the old (300) layout also have a reader that
// converts the old bytes into the current fields. Reserved bytes are carried unchanged, so a
// block read and written back keeps its bytes.
#include "platform/BinaryIO.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// Fixed offsets of the header area of a current-version file.
namespace ZamerLayout {
constexpr int SignatureSize = 6;
constexpr int TitleOffset = 6;
constexpr int ParamsOffset = 99;
constexpr int TechParamsOffset = 171;
constexpr int InfoOffset = 671;
constexpr int DirectoryOffset = 960;
constexpr int ChannelHeadersOffset = 1260;
constexpr int TechParamCount = 50;
constexpr int DirectoryEntries = 30;
constexpr int ChannelBlockEntries = 10;
// Technological parameter i (1..50) is stored under code FirstTechParamCode - 1 + i.
constexpr int FirstTechParamCode = 70;

// The same area of an old-version file.
constexpr int V300TitleOffset = 6;
constexpr int V300ParamsOffset = 95;
constexpr int V300TechParamsOffset = 227;
constexpr int V300InfoOffset = 627;
constexpr int V300DirectoryOffset = 913;
constexpr int V300ChannelHeadersOffset = 1213;
}  // namespace ZamerLayout

struct TZamerDate {
    static constexpr int Size = 6;
    std::uint16_t Year = 0;
    std::uint16_t Month = 0;
    std::uint16_t Day = 0;

    static TZamerDate Read(TByteReader &r);
    void Write(TByteWriter &w) const;
    bool operator==(const TZamerDate &) const = default;
};

struct TZamerTime {
    static constexpr int Size = 6;
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;

    static TZamerTime Read(TByteReader &r);
    void Write(TByteWriter &w) const;
    bool operator==(const TZamerTime &) const = default;
};

// A directory entry: block id (0 = free), absolute offset and byte size of the block.
struct TZamerBlockEntry {
    static constexpr int Size = 10;
    std::int16_t Id = 0;
    std::uint32_t Offset = 0;
    std::uint32_t ByteSize = 0;

    // Inline: a channel header holds eleven of them and the tree loader decodes one per channel.
    static TZamerBlockEntry Read(TByteReader &r)
    {
        TZamerBlockEntry e;
        e.Id = r.I16();
        e.Offset = r.U32();
        e.ByteSize = r.U32();
        return e;
    }
    void Write(TByteWriter &w) const;
    bool operator==(const TZamerBlockEntry &) const = default;
};

struct TZamerTitle {
    static constexpr int Size = 93;
    static constexpr int V300Size = 89;
    static constexpr int NameSize = 81;
    QString Name;
    TZamerDate Date;
    TZamerTime Time;

    static TZamerTitle FromBytes(const QByteArray &b);
    static TZamerTitle FromV300Bytes(const QByteArray &b);
    QByteArray ToBytes() const;
    bool operator==(const TZamerTitle &) const = default;
};

// Measurement properties; the same layout is the requirement record of a program.
struct TZamerParams {
    static constexpr int Size = 72;
    static constexpr int V300Size = 132;
    std::uint32_t TypeMask = 0;
    std::uint32_t PassportMask = 0;
    std::int16_t Volume = 0;
    std::uint32_t SyncMask = 0;
    std::uint32_t UnitsMask = 0;
    std::uint32_t FMax = 0;
    std::uint32_t DFMax = 0;
    std::uint32_t Samples = 0;
    std::uint32_t TachoMask = 0;
    std::uint32_t MassesMask = 0;
    std::uint32_t PlanesMask = 0;
    std::array<std::uint8_t, 30> Reserved{};

    static TZamerParams FromBytes(const QByteArray &b);
    static TZamerParams FromV300Bytes(const QByteArray &b);
    QByteArray ToBytes() const;
    bool operator==(const TZamerParams &) const = default;
};

struct TZamerTechParam {
    static constexpr int Size = 10;
    static constexpr int V300Size = 8;
    std::int16_t Code = 0;
    double Value = 0;

    bool operator==(const TZamerTechParam &) const = default;
};

using TZamerTechParams = std::array<TZamerTechParam, ZamerLayout::TechParamCount>;
constexpr int ZamerTechParamsSize = ZamerLayout::TechParamCount * TZamerTechParam::Size;
constexpr int ZamerTechParamsV300Size = ZamerLayout::TechParamCount * TZamerTechParam::V300Size;
TZamerTechParams ZamerTechParamsFromBytes(const QByteArray &b);
TZamerTechParams ZamerTechParamsFromV300Bytes(const QByteArray &b);
QByteArray ZamerTechParamsToBytes(const TZamerTechParams &p);

struct TZamerInfo {
    static constexpr int Size = 289;
    static constexpr int V300Size = 286;
    std::int16_t ChannelCount = 0;
    std::int16_t UnboundCount = 0;
    QString Note;          // at most 50 characters
    std::int16_t State = 0;  // 0, 3, 6 or 9
    std::int16_t Reserved57 = 0;
    std::int16_t Reserved59 = 0;
    std::array<std::uint8_t, 13> ReservedText{};
    QString Bearing;       // at most 15 characters
    std::array<std::uint8_t, 8> Reserved90{};
    std::int16_t Word98 = 0;
    std::array<std::uint8_t, 189> Reserved100{};

    static constexpr int NoteSize = 51;
    static constexpr int BearingSize = 16;

    static TZamerInfo FromBytes(const QByteArray &b);
    static TZamerInfo FromV300Bytes(const QByteArray &b);
    QByteArray ToBytes() const;
    bool operator==(const TZamerInfo &) const = default;
};

using TZamerDirectory = std::array<TZamerBlockEntry, ZamerLayout::DirectoryEntries>;
constexpr int ZamerDirectorySize = ZamerLayout::DirectoryEntries * TZamerBlockEntry::Size;
TZamerDirectory ZamerDirectoryFromBytes(const QByteArray &b);
QByteArray ZamerDirectoryToBytes(const TZamerDirectory &d);

struct TZamerChannelHeader {
    static constexpr int Size = 245;
    static constexpr int V300Size = 223;
    std::int16_t Used = 0;
    TZamerDate Date;
    TZamerTime Time;
    double Skz = 0;
    double Peak = 0;
    double PhaseOffsetA = 0;
    double XFirst = 0;
    double XLast = 0;
    double DX = 0;
    std::int16_t Flags = 0;       // bit 0: amplitude/phase pairs
    std::int16_t SignalType = 0;
    std::int32_t Units = 0;
    std::int32_t PointCount = 0;  // as the writer counted; readers use the samples block size
    double Scale = 0;
    TZamerBlockEntry Samples;
    std::array<TZamerBlockEntry, ZamerLayout::ChannelBlockEntries> Blocks{};
    std::int16_t UnboundNo = 0;
    double PhaseOffsetB = 0;
    std::array<std::uint8_t, 8> Aux3{};
    std::array<std::uint8_t, 35> Reserved{};

    bool IsPairs() const { return (Flags & 1) != 0; }

    static TZamerChannelHeader FromBytes(const QByteArray &b);
    // The same into h where b holds a whole header; false (h untouched) otherwise.
    static bool ReadInto(const QByteArray &b, TZamerChannelHeader &h);
    static TZamerChannelHeader FromV300Bytes(const QByteArray &b);
    QByteArray ToBytes() const;
    bool operator==(const TZamerChannelHeader &) const = default;
};

// Channel block 14: the phase response of the measuring channel. Only the fields below are
// interpreted; the other bytes are carried as they are.
struct TPhaseCalibration {
    static constexpr int Size = 1072;
    static constexpr int MaxPoints = 128;
    struct TPoint {
        float Freq = 0;
        float Phase = 0;
        bool operator==(const TPoint &) const = default;
    };
    std::array<std::uint8_t, 15> Head{};
    std::uint8_t Count = 0;  // valid points 1..Count
    std::array<std::uint8_t, 4> Pad16{};
    std::int32_t Delay = 0;
    float DelayBase = 0;
    std::array<std::uint8_t, 12> Pad28{};
    std::array<std::uint8_t, 8> Point0{};
    std::array<TPoint, MaxPoints> Points{};  // Points[0] is point 1

    static TPhaseCalibration FromBytes(const QByteArray &b);
    QByteArray ToBytes() const;
    bool operator==(const TPhaseCalibration &) const = default;
};

// Date and time words of a date-time; one that cannot be decoded gives 1 January 1997 and 00:00:00.
void DateToZamerDate(TZamerDate &out, TDateTime dt);
void TimeToZamerTime(TZamerTime &out, TDateTime dt);
// The date-time of date and time words, 0 when they do not form a valid date.
TDateTime ZamerDateTime(const TZamerDate &d, const TZamerTime &t);

// Size of file block 6 (the long note) for a text of textBytes bytes: a text that outgrows the
// old block (text and its terminating zero above oldSize) gets (textBytes + 1) rounded down to a
// multiple of 256, plus 256; otherwise the old size is kept.
std::int32_t ZamerLongNoteSize(std::int32_t oldSize, std::int32_t textBytes);
