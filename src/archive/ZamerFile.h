#pragma once
// TZamerFile: the one way measurement files are read and written. Header blocks are read once
// and held (lazy loading), one channel header is cached, variable-length blocks are found and
// placed through the directories, old-version (300) files are converted as they are read and
// refuse every write with the silent abort.
//
// Everything read from a file is checked against the file's length and the caller's buffer
// before use: a truncated or damaged file raises EFailOpenFile instead of being read out of
// bounds. A write that the system refuses raises EFailOpenFile too; a block is always written
// before the directory entry that points at it, so a failed write leaves the old entry valid.
#include "archive/FailOpenFile.h"
#include "archive/ZamerRecords.h"
#include "platform/Abort.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// Messages of the exceptions raised here; callers turn them into their own texts.
namespace ZamerMessages {
inline const QString NoFile = QStringLiteral("No file");
inline const QString WrongVersion = QStringLiteral("Wrong file version");
inline const QString CantCreate = QStringLiteral("Can't create a file");
inline const QString ReadOnly = QStringLiteral("Can't open for write \"read only\" file");
inline const QString CantRead = QStringLiteral("Can't read a file");
inline const QString CantWrite = QStringLiteral("Can't write a file");
inline const QString Damaged = QStringLiteral("Damaged file");
}  // namespace ZamerMessages

class TZamerFile {
public:
    // Opens an existing file: "No file", "Wrong file version", or "Damaged file" when the file
    // is shorter than its fixed header area.
    // With keepHead the header area read by the constructor answers the header blocks and
    // channel headers for the object's life (until it writes), without touching the file again,
    // and ReadOnlyAtOpen tells the right to write as the open file gave it: the loaders of the
    // level tree use them while they build a measurement and its children.
    explicit TZamerFile(const QString &fileName, bool keepHead = false);
    // Creates (or replaces) the file with an empty measurement of channelCount channels, written
    // whole under a hidden work name first and then renamed: a file that cannot be written
    // completely never appears under its name, and "Can't create a file" is raised. Without
    // replace a file that already exists is left as it is and "Can't create a file" raised.
    static std::unique_ptr<TZamerFile> CreateNew(const QString &fileName, std::uint8_t channelCount, bool replace = true);
    virtual ~TZamerFile();

    TZamerFile(const TZamerFile &) = delete;
    TZamerFile &operator=(const TZamerFile &) = delete;

    // True when the open was counted; a failed open counts nothing and needs no Close.
    virtual bool OpenRead();
    virtual bool OpenWrite();
    // Counts down; never below zero.
    virtual void Close();
    virtual bool IsOpen() const;

    virtual void WriteSignature();
    virtual void WriteTitle();
    virtual void WriteParams();
    virtual void WriteTechParams();
    virtual void WriteInfo();
    virtual void WriteDirectory();

    virtual QByteArray GetSignature() const;
    virtual TZamerTitle GetTitle();
    virtual void SetTitle(const TZamerTitle &title);
    virtual TZamerParams GetParams();
    virtual void SetParams(const TZamerParams &params);
    virtual TZamerInfo GetInfo();
    virtual void SetInfo(const TZamerInfo &info);
    virtual bool GetTechParam(std::int16_t code, double &value);
    // False when the value could not be stored (code 0, or all 50 entries hold other codes).
    virtual bool SetTechParam(std::int16_t code, double value);

    // Reads the block into buffer; size = bytes read, or -1 when there is no such block or it
    // does not fit into capacity bytes.
    virtual void ReadBlock(std::int16_t id, void *buffer, std::int32_t capacity, std::int32_t &size);
    // False when nothing was stored (size < 1, id 0, or the directory has no room).
    virtual bool WriteBlock(std::int16_t id, const void *data, std::int32_t size);
    // -1 also for a block that does not lie within the file.
    virtual std::int32_t BlockSize(std::int16_t id);
    virtual void ReadChannelBlock(int channel, std::int16_t id, void *buffer, std::int32_t capacity, std::int32_t &size);
    // False when nothing was stored (size < 1, id 0, unused channel, or no room in its list).
    virtual bool WriteChannelBlock(int channel, std::int16_t id, const void *data, std::int32_t size);
    virtual std::int32_t ChannelBlockSize(int channel, std::int16_t id);
    virtual void GetChannelHeader(int channel, TZamerChannelHeader &header);
    // The same header in place (an empty one for a channel out of range); valid until the next
    // call on this object.
    const TZamerChannelHeader &ChannelHeader(int channel);
    virtual void SetChannelHeader(int channel, const TZamerChannelHeader &header);
    virtual std::int16_t ChannelCount();
    // The info block as read (GetInfo without the copy); valid until the next SetInfo.
    const TZamerInfo &Info();
    // The file's write bit and the user's right to write it, looked up when first asked (and
    // before the first write); a file that cannot be looked at counts as writable until its
    // open for writing fails.
    virtual bool IsReadOnly() const;
    // What ZamerFileReadOnly answered while the constructor had the file open (a file read with
    // keepHead); known is false when it was not asked so. IsReadOnly still asks at the first write.
    bool ReadOnlyAtOpen(bool &known) const
    {
        known = readOnlyAtOpen_ >= 0;
        return readOnlyAtOpen_ == 1;
    }

    virtual void Hold();
    virtual void Release();
    virtual bool IsHeld() const;

    // Decodes the samples into doubles; capacity in bytes. Harmonics give the bytes stored,
    // pairs and codes the number of doubles stored; -1 when the channel has no samples.
    virtual std::int32_t ReadSamples(int channel, double *buffer, std::int32_t capacity);
    // Encodes byteSize bytes of doubles; returns the bytes of doubles consumed, -1 when nothing
    // can be written (unused channel, no whole double).
    virtual std::int32_t WriteSamples(int channel, const double *data, std::int32_t byteSize);
    virtual std::int32_t SamplesMemSize(int channel);
    // The stored bytes of the samples block unchanged; -1 (and an empty array) when there are none.
    virtual std::int32_t ReadSamplesRaw(int channel, QByteArray &data);
    // Stores already encoded 16-bit codes of a time channel; -1 unless the channel is a used
    // time channel and byteSize is a positive whole number of codes.
    virtual std::int32_t WriteSamplesRaw(int channel, const void *data, std::int32_t byteSize);
    virtual bool MatchesRequirements(const TZamerParams &requirement);
    virtual std::int32_t Version() const;

    QString FileName() const { return fileName_; }

    // Counts the write opens of every measurement file of the process; what was read of a file
    // before the count moved may be out of date.
    static std::uint64_t WriteGeneration();

private:
    TZamerFile() = default;

    class TOpenScope;
    enum TBlock { bTitle, bParams, bTechParams, bInfo, bDirectory, bCount };

    void RequireWritable() const;
    void LoadHeaderBlock(TBlock block);
    void EnsureHeldBeforeWrite(TBlock block);
    void WriteHeaderBlock(TBlock block);
    const TZamerDirectory &Directory();
    std::int64_t DataStart();
    bool CanReuse(const TZamerBlockEntry &e, std::int64_t newSize);
    void CheckInFile(std::int64_t offset, std::int64_t size);
    // The entry's size for the size queries; -1 when it does not lie within the file.
    std::int32_t StoredSize(const TZamerBlockEntry &e, std::int16_t id);
    std::int64_t ChannelHeaderOffset(int channel) const;
    bool ChannelUsed(int channel, TZamerChannelHeader &h);
    bool IsHarmonics(const TZamerChannelHeader &h) const;

    bool OpenHandle(bool forWrite);
    void CloseHandle();
    std::int64_t FileSize();
    std::int64_t ReadAt(std::int64_t offset, void *dst, std::int64_t n);
    QByteArray ReadFixed(std::int64_t offset, int size);
    void WriteAt(std::int64_t offset, const void *src, std::int64_t n);
    std::uint32_t AppendOffset(std::int64_t size);

    // With keepHead, the first bytes of the file as the constructor read them (the fixed header
    // blocks and the channel headers of up to 61 channels in one read); header blocks and
    // channel headers are taken from them until this object opens the file for writing.
    bool FromHead(std::int64_t offset, int size, QByteArray &out) const;
    void DropHead();

    QString fileName_;
    QByteArray head_;
    std::int64_t headFileSize_ = -1;  // the file's length when head_ was read
    std::int64_t fdSize_ = -1;        // the file's length while fd_ is open, from one fstat
    int fd_ = -1;
    std::int32_t openCount_ = 0;
    bool writeMode_ = false;
    std::int32_t holdCount_ = 0;
    bool holdOpened_ = false;
    // -1 until asked: the right to write is looked up on the first write or question.
    mutable std::int8_t readOnly_ = -1;
    std::int8_t readOnlyAtOpen_ = -1;
    std::int32_t version_ = 301;
    QByteArray signature_;

    bool loaded_[bCount] = {};
    TZamerTitle title_;
    TZamerParams params_;
    TZamerTechParams techParams_{};
    TZamerInfo info_;
    TZamerDirectory directory_{};

    TZamerChannelHeader cached_;
    int cachedChannel_ = -1;
};

// True when the measurement file may not be changed by this user (its owner's write bit is off,
// or the system refuses the write); known is false, and the answer false, when the file cannot
// be looked at.
bool ZamerFileReadOnly(const QString &fileName, bool &known);

// Fills in a free name for a new measurement of that date in the directory: prefix, century
// digit, yymmdd, then the first free extension 001..999 (1000, 1001, ... after that). Names on
// disk are compared ignoring letter case; a "\" in the directory counts as "/".
QString MakeZamerFileName(const QString &directory, QChar prefix, TDateTime date);
// A new, empty measurement of channelCount channels under a free name of that date in the
// directory (MakeZamerFileName); a file of that name that appears meanwhile is never written over.
// None, with the reason in the program log, when the file cannot be made; fileName gets the name.
std::unique_ptr<TZamerFile> CreateNewZamer(const QString &directory, QChar prefix, TDateTime date, std::uint8_t channelCount,
                                           QString &fileName);

// A requirement record (the properties block layout) from its eleven values, in block order.
TZamerParams MakeRequirement(std::uint32_t type, std::uint32_t passport, std::int16_t volume, std::uint32_t sync, std::uint32_t units,
                             std::uint32_t fmax, std::uint32_t dfmax, std::uint32_t samples, std::uint32_t tacho, std::uint32_t masses,
                             std::uint32_t planes);

// The three tests of MatchesRequirements (unsigned compares).
inline bool MasksIntersect(std::uint32_t a, std::uint32_t b) { return (a & b) != 0; }
inline bool ValueAtLeast(std::uint32_t a, std::uint32_t b) { return a >= b; }
inline bool ValueAtMost(std::uint32_t a, std::uint32_t b) { return a <= b; }

// The sample codecs: value to 16-bit code (clamped to the code range, so a stored value never
// changes sign), phase in degrees to a code of 0.1 degree, and back.
std::int16_t EncodeZamerCode(double value, double scale);
std::int16_t EncodeZamerPhase(double degrees);
