#pragma once
// The device record converters: one file per device family, all behind one interface. A
// converter takes the bytes of one record as the device sent it (the received file, read
// whole) and appends imported measurement records to the read-block list of the running
// import, or, for run-up/coast-down records, writes a .VIB file into the machine unit.
//
// Every size, count and offset a converter reads from a record is checked against the bytes
// there are: a record that states more than it holds is refused with a reason, never read past.
// A converter that refuses a file says why; the dispatch (Dispatch.h) then keeps the file.
#include "IMPORT/link/ImportZamer.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>

class TAgregatDBLevel;

// Where the records of a running import go.
struct TConvertSink {
    // The read blocks of the layout import, each record carrying its title; none: the
    // converters make nothing and answer 0.
    TImportZamerList *List = nullptr;
    // The machine unit of the running import: run-up files are written into its folder and
    // their levels added under it. None: run-up records are refused.
    TAgregatDBLevel *Agregat = nullptr;
    // Why the last file handed to the dispatch was refused; empty after one that was understood.
    QString LastFailure;
};

// What a converter answers.
struct TConvertResult {
    // 1: the record was understood (records may or may not have been made); 0: refused.
    std::int32_t Answer = 0;
    // The reason of a refusal; for an understood record the records that were left out, if any.
    QString Failure;
    // Records (or run-up files) made.
    int Made = 0;

    void Note(const QString &why);  // adds a reason, "; " between reasons
};

// True when an import is running (the sink has its list); else the result says why not.
bool ImportRunning(const TConvertSink &sink, TConvertResult &result);

// One received record.
struct TConvertInput {
    std::span<const std::uint8_t> Bytes;  // the file's content
    std::int32_t Kind = 0;                // the device kind it came from
    const std::uint8_t *Entry = nullptr;  // its 64-byte entry of the device's record list, or none
};

// The one interface of the device families.
using TRecordConverter = TConvertResult (*)(const TConvertInput &input, TConvertSink &sink);

// A read position in a record held in memory; the channel operations the route download calls
// take it in place of an open file.
class TRecordCursor {
public:
    explicit TRecordCursor(std::span<const std::uint8_t> bytes, std::size_t pos = 0) : bytes_(bytes), pos_(pos) {}
    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::size_t Pos() const { return pos_; }
    std::size_t Left() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
    // False (position unchanged) for a place past the end.
    bool Seek(std::size_t pos);
    // The next n bytes, moving past them; nothing (position unchanged) when fewer are left.
    std::optional<std::span<const std::uint8_t>> Take(std::size_t n);

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Little-endian fields of a record (the caller has checked that they lie inside it).
std::int16_t RecI16(const std::uint8_t *p);
std::int32_t RecI32(const std::uint8_t *p);
float RecF32(const std::uint8_t *p);
double RecF64(const std::uint8_t *p);  // read whatever the alignment
// The eight bytes at the place as a 64-bit float, whatever their alignment.
inline double ReadUnalignedDouble(const std::uint8_t *p) { return RecF64(p); }

// The pieces every family's titles are made of: " [short type name, quantity name]", the link
// text of a mark channel ("отметчик"), "Замер" and " Канал".
QString TypeUnitsText(int signalType, int units);
QString MarkerText();
QString ZamerText();
QString ChannelText();
// The time and date of a record's words in the system's formats ("hh:mm:ss", "dd.MM.yyyy"),
// the current ones when the words form no valid date and time.
QString RecordTimeText(const TImportZamer &r);
QString RecordDateText(const TImportZamer &r);
// The date words of the record set from a moment.
void SetRecordMoment(TImportZamer &r, const QDateTime &moment);
void SetRecordDeviceTime(TImportZamer &r, std::uint32_t deviceSeconds);
// An RMS value the device gives counts when it is above 0.001 as the device stores it (a 32-bit
// float): a stored 0.001 leaves the record's RMS for the layout import to compute.
inline bool AboveRmsFloor(double rms) { return rms > double(0.001f); }
// The largest absolute sample, starting from the given floor.
double PeakOf(const std::vector<double> &samples, double floor);
