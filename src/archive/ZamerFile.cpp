#include "archive/ZamerFile.h"

#include "archive/SignalHeader.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <spdlog/logger.h>
#include <vector>

using namespace ZamerLayout;
namespace M = ZamerMessages;

namespace {

// Samples move through a small buffer a chunk at a time, so a long channel never needs a
// second copy of its whole size.
constexpr int kChunkCodes = 32768;
constexpr std::int64_t kMaxOffset = 0xFFFFFFFFLL;

// What the constructor reads of a file at once: the fixed header area and 61 channel headers.
constexpr int kHeadBytes = 16384;
static_assert(kHeadBytes >= ZamerLayout::ChannelHeadersOffset);

std::atomic<std::uint64_t> WriteOpens{0};

const QByteArray kSignature301("Mv301\0", 6);
const QByteArray kSignature300("Mv300\0", 6);

bool IsPairsChannel(const TZamerChannelHeader &h) { return h.SignalType == stSpectr && h.IsPairs(); }

std::int16_t CodeAt(const std::uint8_t *p) { return std::int16_t(std::uint16_t(p[0] | (p[1] << 8))); }

void PutCode(std::uint8_t *p, std::int16_t c)
{
    p[0] = std::uint8_t(std::uint16_t(c));
    p[1] = std::uint8_t(std::uint16_t(c) >> 8);
}

double DoubleAt(const std::uint8_t *p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return std::bit_cast<double>(v);
}

void PutDouble(std::uint8_t *p, double d)
{
    std::uint64_t v = std::bit_cast<std::uint64_t>(d);
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = std::uint8_t(v);
}

std::int16_t ClampCode(double x)
{
    if (std::isnan(x))
        return 0;
    x = std::nearbyint(x);  // the default rounding mode: nearest, halves to even
    return std::int16_t(std::clamp(x, -32768.0, 32767.0));
}

}  // namespace

std::int16_t EncodeZamerCode(double value, double scale) { return ClampCode(value / scale); }

std::int16_t EncodeZamerPhase(double degrees)
{
    // Into the open interval (-3600, 3600) before rounding, so 359.96 degrees gives 3600.
    return ClampCode(std::fmod(degrees * 10.0, 3600.0));
}

// Counts one open for the length of an operation; a failed open raises and counts nothing.
class TZamerFile::TOpenScope {
public:
    TOpenScope(TZamerFile &f, bool write) : f_(f)
    {
        if (!(write ? f.OpenWrite() : f.OpenRead()))
            throw EFailOpenFile(write ? M::CantWrite : M::CantRead);
    }
    ~TOpenScope() { f_.Close(); }
    TOpenScope(const TOpenScope &) = delete;
    TOpenScope &operator=(const TOpenScope &) = delete;

private:
    TZamerFile &f_;
};

// ---- construction

namespace {

// ZamerFileReadOnly for a file open in fd of that mode: 1 or 0, or -1 when the system cannot
// answer for a descriptor (the question is then asked by name when it comes).
int OpenFileReadOnly(int fd, mode_t mode)
{
    if (!(mode & S_IWUSR))
        return 1;
    if (::faccessat(fd, "", W_OK, AT_EMPTY_PATH) == 0)
        return 0;
    return (errno == EINVAL || errno == ENOSYS || errno == ENOENT) ? -1 : 1;
}

}  // namespace

TZamerFile::TZamerFile(const QString &fileName, bool keepHead)
{
    // One open, one fstat and one read: the kind, the length and the header area. The right to
    // write is asked only when a write or the question comes (most files are only read).
    const QByteArray path = QFile::encodeName(fileName);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFailOpenFile((errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == ELOOP) ? M::NoFile : M::CantRead);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw EFailOpenFile(M::NoFile);
    }
    fileName_ = fileName;
    fd_ = fd;
    fdSize_ = std::int64_t(st.st_size);
    // The loaders of the level tree show every measurement with its right to write: asked of the
    // open file, it costs no second look-up of the path.
    if (keepHead)
        readOnlyAtOpen_ = std::int8_t(OpenFileReadOnly(fd, st.st_mode));
    openCount_ = 1;
    QByteArray head;
    const std::int64_t size = fdSize_;
    try {
        // The header area ends after the channel headers, whose number the info block gives:
        // the first read takes as much as the last file needed, a second one the rest should
        // this file have more channels (measurements of one archive mostly have the same count).
        thread_local int headGuess = kHeadBytes;
        head.resize(int(std::min<std::int64_t>(size, keepHead ? headGuess : SignatureSize)));
        head.truncate(int(ReadAt(0, head.data(), head.size())));
        if (keepHead && head.startsWith(kSignature301) && head.size() >= InfoOffset + 2) {
            const auto *p = reinterpret_cast<const std::uint8_t *>(head.constData()) + InfoOffset;
            const int channels = std::max(0, int(std::int16_t(std::uint16_t(p[0] | (p[1] << 8)))));
            const int needed = int(std::min<std::int64_t>({size, kHeadBytes, std::int64_t(ChannelHeadersOffset) + std::int64_t(TZamerChannelHeader::Size) * channels}));
            if (needed > head.size()) {
                const int had = int(head.size());
                head.resize(needed);
                head.truncate(had + int(ReadAt(had, head.data() + had, needed - had)));
            }
            headGuess = std::max(needed, int(ChannelHeadersOffset));
        } else if (keepHead) {
            // An old or unknown file: the whole area as before.
            if (head.size() < std::min<std::int64_t>(size, kHeadBytes)) {
                const int had = int(head.size());
                head.resize(int(std::min<std::int64_t>(size, kHeadBytes)));
                head.truncate(had + int(ReadAt(had, head.data() + had, head.size() - had)));
            }
        }
    } catch (...) {
        Close();
        throw;
    }
    Close();
    const QByteArray sig = head.left(SignatureSize);
    if (sig.size() == SignatureSize && sig == kSignature301)
        version_ = 301;
    else if (sig.size() == SignatureSize && sig == kSignature300)
        version_ = 300;
    else
        throw EFailOpenFile(M::WrongVersion);
    signature_ = sig;
    const int headerArea = version_ == 301 ? ChannelHeadersOffset : V300ChannelHeadersOffset;
    if (size < headerArea)
        throw EFailOpenFile(M::Damaged);
    if (keepHead) {
        head_ = head;
        headFileSize_ = size;
    }
}

std::uint64_t TZamerFile::WriteGeneration() { return WriteOpens.load(std::memory_order_acquire); }

bool TZamerFile::FromHead(std::int64_t offset, int size, QByteArray &out) const
{
    if (head_.isEmpty() || offset < 0 || size < 0 || offset + size > head_.size())
        return false;
    // A view of the kept bytes, no copy: callers decode it at once, before head_ can change.
    out = QByteArray::fromRawData(head_.constData() + offset, size);
    return true;
}

void TZamerFile::DropHead()
{
    head_.clear();
    headFileSize_ = -1;
}

std::unique_ptr<TZamerFile> TZamerFile::CreateNew(const QString &fileName, std::uint8_t channelCount, bool replace)
{
    const QFileInfo target(fileName);
    const QByteArray path = QFile::encodeName(fileName);
    // The empty measurement is written to a hidden work file beside the target (no archive listing
    // takes it), flushed, and only then given the target's name: a crash or a failure part way
    // never leaves a half file that would lie in the archive as a measurement.
    QByteArray work = QFile::encodeName(target.absolutePath() + QStringLiteral("/.~") + target.fileName()) + ".XXXXXX";
    WriteOpens.fetch_add(1, std::memory_order_acq_rel);
    if (!replace && QFileInfo::exists(fileName))
        throw EFailOpenFile(M::CantCreate);
    const int fd = ::mkostemp(work.data(), O_CLOEXEC);
    if (fd < 0) {
        ProgramLog().warn("measurement file {} cannot be created: {}", fileName.toStdString(), std::strerror(errno));
        throw EFailOpenFile(M::CantCreate);
    }
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    ::close(fd);

    std::unique_ptr<TZamerFile> f(new TZamerFile());
    f->fileName_ = QFile::decodeName(work);
    f->version_ = 301;
    f->signature_ = kSignature301;
    f->readOnly_ = 0;
    std::fill(std::begin(f->loaded_), std::end(f->loaded_), true);
    f->title_.Name = fileName.left(80);
    const TDateTime now = NowDateTime();
    DateToZamerDate(f->title_.Date, now);
    TimeToZamerTime(f->title_.Time, now);
    f->info_.ChannelCount = channelCount;
    try {
        f->Hold();
        f->WriteSignature();
        f->WriteTitle();
        f->WriteParams();
        f->WriteTechParams();
        f->WriteInfo();
        f->WriteDirectory();
        {
            TOpenScope w(*f, true);
            const QByteArray headers(TZamerChannelHeader::Size * channelCount, '\0');
            f->WriteAt(f->FileSize(), headers.constData(), headers.size());
            if (::fsync(f->fd_) != 0)
                throw EFailOpenFile(M::CantWrite);
        }
        f->Release();
        // Without replace a file that appeared meanwhile is never written over: link() refuses it.
        const bool placed = replace ? ::rename(work.constData(), path.constData()) == 0
                                    : ::link(work.constData(), path.constData()) == 0 && ::unlink(work.constData()) == 0;
        if (!placed) {
            ProgramLog().warn("measurement file {} cannot be given its name: {}", fileName.toStdString(), std::strerror(errno));
            throw EFailOpenFile(M::CantCreate);
        }
        f->fileName_ = fileName;
    } catch (...) {
        LogCaught("TZamerFile::CreateNew");
        while (f->IsHeld())
            f->Release();
        while (f->IsOpen())
            f->Close();
        ::unlink(work.constData());
        throw EFailOpenFile(M::CantCreate);
    }
    // The new name made lasting too.
    const int dirFd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return f;
}

TZamerFile::~TZamerFile()
{
    while (IsHeld())
        Release();
    while (IsOpen())
        Close();
}

// ---- handle

bool TZamerFile::OpenHandle(bool forWrite)
{
    const QByteArray path = QFile::encodeName(fileName_);
    const int fd = ::open(path.constData(), (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Readers share the file with everyone; a writer keeps other writers out.
    if (forWrite && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    fdSize_ = -1;
    return true;
}

void TZamerFile::CloseHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    fdSize_ = -1;
}

bool TZamerFile::OpenRead()
{
    if (openCount_ == 0) {
        if (!OpenHandle(false))
            return false;
        writeMode_ = false;
    }
    ++openCount_;
    return true;
}

bool TZamerFile::OpenWrite()
{
    if (IsReadOnly())
        throw EFailOpenFile(M::ReadOnly);
    // What this object read may change now, and so may what other objects read of the file.
    WriteOpens.fetch_add(1, std::memory_order_acq_rel);
    DropHead();
    if (openCount_ > 0 && writeMode_) {
        ++openCount_;
        return true;
    }
    if (openCount_ > 0) {
        CloseHandle();
        if (!OpenHandle(true)) {
            // Give the opens already counted their handle back.
            OpenHandle(false);
            return false;
        }
    } else if (!OpenHandle(true)) {
        return false;
    }
    writeMode_ = true;
    ++openCount_;
    return true;
}

void TZamerFile::Close()
{
    if (openCount_ <= 0)
        return;
    if (--openCount_ == 0) {
        CloseHandle();
        writeMode_ = false;
    }
}

bool TZamerFile::IsOpen() const { return openCount_ > 0; }

void TZamerFile::Hold()
{
    if (holdCount_ == 0)
        holdOpened_ = OpenRead();
    ++holdCount_;
}

void TZamerFile::Release()
{
    if (holdCount_ <= 0)
        return;
    if (--holdCount_ == 0 && holdOpened_) {
        holdOpened_ = false;
        Close();
    }
}

bool TZamerFile::IsHeld() const { return holdCount_ > 0; }

std::int64_t TZamerFile::FileSize()
{
    // Known once per open handle; this object's own writes keep it up to date.
    if (fd_ >= 0 && fdSize_ >= 0)
        return fdSize_;
    if (fd_ < 0 && headFileSize_ >= 0)
        return headFileSize_;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        throw EFailOpenFile(M::CantRead);
    fdSize_ = std::int64_t(st.st_size);
    return fdSize_;
}

std::int64_t TZamerFile::ReadAt(std::int64_t offset, void *dst, std::int64_t n)
{
    if (fd_ < 0)
        throw EFailOpenFile(M::CantRead);
    auto *p = static_cast<char *>(dst);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd_, p + done, size_t(n - done), off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            throw EFailOpenFile(M::CantRead);
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

QByteArray TZamerFile::ReadFixed(std::int64_t offset, int size)
{
    CheckInFile(offset, size);
    QByteArray b(size, '\0');
    if (ReadAt(offset, b.data(), size) != size)
        throw EFailOpenFile(M::Damaged);
    return b;
}

void TZamerFile::WriteAt(std::int64_t offset, const void *src, std::int64_t n)
{
    if (fd_ < 0 || !writeMode_)
        throw EFailOpenFile(M::CantWrite);
    const auto *p = static_cast<const char *>(src);
    std::int64_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd_, p + done, size_t(n - done), off_t(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            fdSize_ = -1;  // a part may have been written: ask the file again
            throw EFailOpenFile(M::CantWrite);
        }
        done += r;
    }
    if (fdSize_ >= 0)
        fdSize_ = std::max(fdSize_, offset + n);
}

std::uint32_t TZamerFile::AppendOffset(std::int64_t size)
{
    const std::int64_t pos = FileSize();
    // Directory entries hold 32-bit offsets and sizes; a block beyond them could never be found.
    if (pos + size > kMaxOffset)
        throw EFailOpenFile(M::CantWrite);
    return std::uint32_t(pos);
}

void TZamerFile::CheckInFile(std::int64_t offset, std::int64_t size)
{
    if (offset < 0 || size < 0 || offset + size > FileSize())
        throw EFailOpenFile(M::Damaged);
}

// ---- header blocks

namespace {
struct TBlockPlace {
    int offset;
    int size;
};

TBlockPlace CurrentPlace(int block)
{
    static const TBlockPlace places[] = {{TitleOffset, TZamerTitle::Size},
                                         {ParamsOffset, TZamerParams::Size},
                                         {TechParamsOffset, ZamerTechParamsSize},
                                         {InfoOffset, TZamerInfo::Size},
                                         {DirectoryOffset, ZamerDirectorySize}};
    return places[block];
}

TBlockPlace OldPlace(int block)
{
    static const TBlockPlace places[] = {{V300TitleOffset, TZamerTitle::V300Size},
                                         {V300ParamsOffset, TZamerParams::V300Size},
                                         {V300TechParamsOffset, ZamerTechParamsV300Size},
                                         {V300InfoOffset, TZamerInfo::V300Size},
                                         {V300DirectoryOffset, ZamerDirectorySize}};
    return places[block];
}
}  // namespace

void TZamerFile::RequireWritable() const
{
    if (version_ == 300)
        Abort();
}

void TZamerFile::LoadHeaderBlock(TBlock block)
{
    if (loaded_[block])
        return;
    const bool old = version_ == 300;
    const TBlockPlace place = old ? OldPlace(block) : CurrentPlace(block);
    QByteArray b;
    std::optional<TOpenScope> r;
    if (!FromHead(place.offset, place.size, b)) {
        r.emplace(*this, false);
        b = ReadFixed(place.offset, place.size);
    }
    switch (block) {
    case bTitle:
        title_ = old ? TZamerTitle::FromV300Bytes(b) : TZamerTitle::FromBytes(b);
        break;
    case bParams:
        params_ = old ? TZamerParams::FromV300Bytes(b) : TZamerParams::FromBytes(b);
        break;
    case bTechParams:
        techParams_ = old ? ZamerTechParamsFromV300Bytes(b) : ZamerTechParamsFromBytes(b);
        break;
    case bInfo: {
        const TZamerInfo info = old ? TZamerInfo::FromV300Bytes(b) : TZamerInfo::FromBytes(b);
        // The channel headers the info block announces must all be in the file.
        const std::int64_t headers = old ? V300ChannelHeadersOffset : ChannelHeadersOffset;
        const std::int64_t each = old ? TZamerChannelHeader::V300Size : TZamerChannelHeader::Size;
        if (info.ChannelCount < 0 || info.UnboundCount < 0 || info.UnboundCount > info.ChannelCount
            || headers + each * info.ChannelCount > FileSize())
            throw EFailOpenFile(M::Damaged);
        info_ = info;
        break;
    }
    case bDirectory:
        directory_ = ZamerDirectoryFromBytes(b);
        break;
    case bCount:
        break;
    }
    loaded_[block] = true;
}

void TZamerFile::EnsureHeldBeforeWrite(TBlock block)
{
    if (loaded_[block])
        return;
    // Writing a block never read would overwrite the file's block with zeros: read it first
    // when the file holds it, else the zero block is what the file gets.
    bool inFile = false;
    {
        TOpenScope r(*this, false);
        const TBlockPlace place = CurrentPlace(block);
        inFile = FileSize() >= place.offset + place.size;
    }
    if (inFile)
        LoadHeaderBlock(block);
    loaded_[block] = true;
}

void TZamerFile::WriteHeaderBlock(TBlock block)
{
    RequireWritable();
    EnsureHeldBeforeWrite(block);
    TOpenScope w(*this, true);
    const TBlockPlace place = CurrentPlace(block);
    // A file shorter than the block's offset first gets every block before it.
    if (FileSize() < place.offset) {
        if (block == bTitle)
            WriteSignature();
        else
            WriteHeaderBlock(TBlock(block - 1));
    }
    QByteArray b;
    switch (block) {
    case bTitle: b = title_.ToBytes(); break;
    case bParams: b = params_.ToBytes(); break;
    case bTechParams: b = ZamerTechParamsToBytes(techParams_); break;
    case bInfo: b = info_.ToBytes(); break;
    case bDirectory: b = ZamerDirectoryToBytes(directory_); break;
    case bCount: break;
    }
    WriteAt(place.offset, b.constData(), b.size());
}

void TZamerFile::WriteSignature()
{
    RequireWritable();
    TOpenScope w(*this, true);
    WriteAt(0, signature_.constData(), signature_.size());
}

void TZamerFile::WriteTitle() { WriteHeaderBlock(bTitle); }
void TZamerFile::WriteParams() { WriteHeaderBlock(bParams); }
void TZamerFile::WriteTechParams() { WriteHeaderBlock(bTechParams); }
void TZamerFile::WriteInfo() { WriteHeaderBlock(bInfo); }
void TZamerFile::WriteDirectory() { WriteHeaderBlock(bDirectory); }

QByteArray TZamerFile::GetSignature() const { return signature_; }

TZamerTitle TZamerFile::GetTitle()
{
    LoadHeaderBlock(bTitle);
    return title_;
}

void TZamerFile::SetTitle(const TZamerTitle &title)
{
    RequireWritable();
    title_ = title;
    loaded_[bTitle] = true;
    WriteTitle();
}

TZamerParams TZamerFile::GetParams()
{
    LoadHeaderBlock(bParams);
    return params_;
}

void TZamerFile::SetParams(const TZamerParams &params)
{
    RequireWritable();
    params_ = params;
    loaded_[bParams] = true;
    WriteParams();
}

TZamerInfo TZamerFile::GetInfo()
{
    LoadHeaderBlock(bInfo);
    return info_;
}

void TZamerFile::SetInfo(const TZamerInfo &info)
{
    RequireWritable();
    info_ = info;
    loaded_[bInfo] = true;
    // The channel count may have changed: the cached header is read anew, within the new count.
    cachedChannel_ = -1;
    WriteInfo();
}

bool TZamerFile::GetTechParam(std::int16_t code, double &value)
{
    LoadHeaderBlock(bTechParams);
    if (code == 0)
        return false;  // code 0 marks a free entry, not a parameter
    for (const auto &e : techParams_) {
        if (e.Code == code) {
            value = e.Value;
            return true;
        }
    }
    return false;
}

bool TZamerFile::SetTechParam(std::int16_t code, double value)
{
    RequireWritable();
    LoadHeaderBlock(bTechParams);
    TZamerTechParam *slot = nullptr;
    if (code != 0) {
        for (auto &e : techParams_)
            if (e.Code == code) {
                slot = &e;
                break;
            }
        if (!slot)
            for (auto &e : techParams_)
                if (e.Code == 0) {
                    slot = &e;
                    break;
                }
    }
    if (slot) {
        slot->Code = code;
        slot->Value = value;
    }
    WriteTechParams();
    return slot != nullptr;
}

std::int16_t TZamerFile::ChannelCount()
{
    LoadHeaderBlock(bInfo);
    return info_.ChannelCount;
}

const TZamerInfo &TZamerFile::Info()
{
    LoadHeaderBlock(bInfo);
    return info_;
}

bool ZamerFileReadOnly(const QString &fileName, bool &known)
{
    // The owner's write bit and the actual right both count: a file the user may not change is
    // read-only for the archive.
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    known = ::stat(path.constData(), &st) == 0;
    if (!known)
        return false;
    return !(st.st_mode & S_IWUSR) || ::access(path.constData(), W_OK) != 0;
}

bool TZamerFile::IsReadOnly() const
{
    if (readOnly_ < 0) {
        bool known = false;
        const bool readOnly = ZamerFileReadOnly(fileName_, known);
        if (!known)
            return false;
        readOnly_ = readOnly ? 1 : 0;
    }
    return readOnly_ == 1;
}

std::int32_t TZamerFile::Version() const { return version_; }

// ---- file blocks

const TZamerDirectory &TZamerFile::Directory()
{
    LoadHeaderBlock(bDirectory);
    return directory_;
}

std::int64_t TZamerFile::DataStart()
{
    return std::int64_t(ChannelHeadersOffset) + std::int64_t(TZamerChannelHeader::Size) * ChannelCount();
}

bool TZamerFile::CanReuse(const TZamerBlockEntry &e, std::int64_t newSize)
{
    // Old space is reused only when it really is a data block of this file: an entry pointing into
    // the header area or past the end must never be written over.
    return e.ByteSize >= newSize && e.Offset >= DataStart() && std::int64_t(e.Offset) + e.ByteSize <= FileSize();
}

void TZamerFile::ReadBlock(std::int16_t id, void *buffer, std::int32_t capacity, std::int32_t &size)
{
    const TZamerDirectory &dir = Directory();
    size = -1;
    if (id == 0)
        return;
    for (const auto &e : dir) {
        if (e.Id != id)
            continue;
        if (e.ByteSize != 0 && std::int64_t(e.ByteSize) <= capacity) {
            TOpenScope r(*this, false);
            CheckInFile(e.Offset, e.ByteSize);
            size = std::int32_t(ReadAt(e.Offset, buffer, e.ByteSize));
        }
        return;
    }
}

bool TZamerFile::WriteBlock(std::int16_t id, const void *data, std::int32_t size)
{
    Directory();
    if (size < 1 || id == 0)
        return false;
    RequireWritable();
    int index = -1;
    for (int i = 0; i < DirectoryEntries && index < 0; ++i)
        if (directory_[i].Id == id)
            index = i;
    for (int i = 0; i < DirectoryEntries && index < 0; ++i)
        if (directory_[i].Id == 0)
            index = i;
    if (index < 0)
        return false;

    TOpenScope w(*this, true);
    const TZamerBlockEntry old = directory_[index];
    const std::uint32_t offset = (old.Id > 0 && CanReuse(old, size)) ? old.Offset : AppendOffset(size);
    WriteAt(offset, data, size);
    directory_[index] = {id, offset, std::uint32_t(size)};
    try {
        WriteDirectory();
    } catch (...) {
        directory_[index] = old;
        throw;
    }
    return true;
}

std::int32_t TZamerFile::BlockSize(std::int16_t id)
{
    const TZamerDirectory &dir = Directory();
    if (id == 0)
        return -1;
    for (const auto &e : dir)
        if (e.Id == id)
            return StoredSize(e, id);
    return -1;
}

std::int32_t TZamerFile::StoredSize(const TZamerBlockEntry &e, std::int16_t id)
{
    // Callers make buffers of this size: a damaged entry reaching past the file's end (up to
    // 4 GB) is no block, never an allocation. The length known with the header area serves
    // while the file is not open.
    std::optional<TOpenScope> r;
    if (!(fd_ < 0 && headFileSize_ >= 0))
        r.emplace(*this, false);
    if (std::int64_t(e.Offset) + e.ByteSize > FileSize()) {
        ProgramLog().warn("measurement file {}: block {} of {} bytes at {} lies past the end", fileName_.toStdString(), id, e.ByteSize,
                          e.Offset);
        return -1;
    }
    return std::int32_t(std::min<std::uint32_t>(e.ByteSize, INT32_MAX));
}

// ---- channel headers and channel blocks

std::int64_t TZamerFile::ChannelHeaderOffset(int channel) const
{
    if (version_ == 300)
        return V300ChannelHeadersOffset + std::int64_t(TZamerChannelHeader::V300Size) * (channel - 1);
    return ChannelHeadersOffset + std::int64_t(TZamerChannelHeader::Size) * (channel - 1);
}

void TZamerFile::GetChannelHeader(int channel, TZamerChannelHeader &header) { header = ChannelHeader(channel); }

const TZamerChannelHeader &TZamerFile::ChannelHeader(int channel)
{
    // The cached channel was in range when it was read, and stays so until SetInfo forgets it:
    // a direction asks for its channel's header three times while it is made.
    if (channel == cachedChannel_ && channel >= 1)
        return cached_;
    if (channel < 1 || channel > ChannelCount()) {
        static const TZamerChannelHeader none;
        cachedChannel_ = -1;
        return none;
    }
    if (channel == cachedChannel_)
        return cached_;
    const int size = version_ == 300 ? TZamerChannelHeader::V300Size : TZamerChannelHeader::Size;
    QByteArray b;
    if (!FromHead(ChannelHeaderOffset(channel), size, b)) {
        TOpenScope r(*this, false);
        b = ReadFixed(ChannelHeaderOffset(channel), size);
    }
    // Forgotten first: should the decoding raise, no stale header is taken for this channel.
    cachedChannel_ = -1;
    if (version_ == 300)
        cached_ = TZamerChannelHeader::FromV300Bytes(b);
    else if (!TZamerChannelHeader::ReadInto(b, cached_))
        cached_ = TZamerChannelHeader::FromBytes(b);
    cachedChannel_ = channel;
    return cached_;
}

void TZamerFile::SetChannelHeader(int channel, const TZamerChannelHeader &header)
{
    RequireWritable();
    if (channel < 1 || channel > ChannelCount())
        return;
    TZamerChannelHeader h = header;
    h.Used = 1;
    h.Samples.Id = 0;
    TOpenScope w(*this, true);
    const QByteArray b = h.ToBytes();
    // Forget the cached header first: should the write fail, the next read sees the file.
    cachedChannel_ = -1;
    WriteAt(ChannelHeaderOffset(channel), b.constData(), b.size());
    cached_ = h;
    cachedChannel_ = channel;
}

bool TZamerFile::ChannelUsed(int channel, TZamerChannelHeader &h)
{
    GetChannelHeader(channel, h);
    return h.Used == 1;
}

bool TZamerFile::IsHarmonics(const TZamerChannelHeader &h) const { return h.SignalType == stGarm; }

void TZamerFile::ReadChannelBlock(int channel, std::int16_t id, void *buffer, std::int32_t capacity, std::int32_t &size)
{
    size = -1;
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h) || id == 0)
        return;
    for (const auto &e : h.Blocks) {
        if (e.Id != id)
            continue;
        if (e.ByteSize != 0 && std::int64_t(e.ByteSize) <= capacity) {
            TOpenScope r(*this, false);
            CheckInFile(e.Offset, e.ByteSize);
            size = std::int32_t(ReadAt(e.Offset, buffer, e.ByteSize));
        }
        return;
    }
}

bool TZamerFile::WriteChannelBlock(int channel, std::int16_t id, const void *data, std::int32_t size)
{
    if (size < 1 || id == 0)
        return false;
    RequireWritable();
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h))
        return false;
    int index = -1;
    for (int i = 0; i < ChannelBlockEntries && index < 0; ++i)
        if (h.Blocks[i].Id == id)
            index = i;
    for (int i = 0; i < ChannelBlockEntries && index < 0; ++i)
        if (h.Blocks[i].Id == 0)
            index = i;
    if (index < 0)
        return false;

    TOpenScope w(*this, true);
    TZamerBlockEntry &e = h.Blocks[index];
    const std::uint32_t offset = (e.Id >= 1 && CanReuse(e, size)) ? e.Offset : AppendOffset(size);
    WriteAt(offset, data, size);
    e = {id, offset, std::uint32_t(size)};
    SetChannelHeader(channel, h);
    return true;
}

std::int32_t TZamerFile::ChannelBlockSize(int channel, std::int16_t id)
{
    const TZamerChannelHeader &h = ChannelHeader(channel);
    if (h.Used != 1 || id == 0)
        return -1;
    for (const auto &e : h.Blocks)
        if (e.Id == id)
            return StoredSize(e, id);
    return -1;
}

// ---- samples

std::int32_t TZamerFile::SamplesMemSize(int channel)
{
    const TZamerChannelHeader &h = ChannelHeader(channel);
    if (h.Used != 1)
        return -1;
    const std::int64_t s = h.Samples.ByteSize;
    // A size beyond the file would make the caller reserve memory for samples that do not exist.
    if (fd_ < 0 && headFileSize_ >= 0) {
        CheckInFile(h.Samples.Offset, s);  // against the length known with the header area
    } else {
        TOpenScope r(*this, false);
        CheckInFile(h.Samples.Offset, s);
    }
    std::int64_t mem;
    if (IsHarmonics(h))
        mem = version_ == 300 ? s / 6 * 8 : s;
    else
        mem = s * 4;
    if (mem > INT32_MAX)
        throw EFailOpenFile(M::Damaged);
    return std::int32_t(mem);
}

std::int32_t TZamerFile::ReadSamples(int channel, double *buffer, std::int32_t capacity)
{
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h) || h.Samples.ByteSize == 0 || h.Samples.Id != 0)
        return -1;
    TOpenScope r(*this, false);
    const std::int64_t s = h.Samples.ByteSize;
    CheckInFile(h.Samples.Offset, s);
    const std::int64_t cap = std::max<std::int32_t>(capacity, 0);
    std::int64_t pos = h.Samples.Offset;

    if (IsHarmonics(h)) {
        const int width = version_ == 300 ? 6 : 8;
        const std::int64_t count = std::min(cap / 8, s / width);
        std::vector<std::uint8_t> chunk(std::size_t(kChunkCodes) * width);
        std::int64_t done = 0;
        while (done < count) {
            const std::int64_t k = std::min<std::int64_t>(kChunkCodes, count - done);
            const std::int64_t got = ReadAt(pos, chunk.data(), k * width) / width;
            for (std::int64_t i = 0; i < got; ++i) {
                const std::uint8_t *p = chunk.data() + i * width;
                buffer[done + i] = width == 6 ? Real48ToDouble(p) : DoubleAt(p);
            }
            done += got;
            pos += got * width;
            if (got < k)
                break;
        }
        return std::int32_t(done * 8);
    }

    // Channels of 16-bit codes: a block of odd size cannot be one.
    if (s % 2 != 0)
        throw EFailOpenFile(M::Damaged);
    const std::int64_t usable = std::min(cap, s * 4);
    const bool pairs = IsPairsChannel(h);
    const double scale = h.Scale;
    // Pairs are read whole: an amplitude never without its phase.
    const std::int64_t values = pairs ? usable / 16 * 2 : usable / 8;
    // Only the bytes read are decoded: the chunk needs no clearing first.
    const auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(std::size_t(kChunkCodes) * 2);
    std::int64_t done = 0;
    while (done < values) {
        const std::int64_t k = std::min<std::int64_t>(kChunkCodes, values - done);
        std::int64_t got = ReadAt(pos, chunk.get(), k * 2) / 2;
        if (pairs)
            got -= got % 2;
        const std::uint8_t *codes = chunk.get();
        double *out = buffer + done;
        if (pairs) {
            for (std::int64_t i = 0; i < got; ++i) {
                const std::int16_t c = CodeAt(codes + i * 2);
                out[i] = ((done + i) % 2) == 1 ? c / 10.0 : c * scale;
            }
        } else {
            for (std::int64_t i = 0; i < got; ++i)
                out[i] = CodeAt(codes + i * 2) * scale;
        }
        done += got;
        pos += got * 2;
        if (got < k)
            break;
    }
    return std::int32_t(done);
}

std::int32_t TZamerFile::WriteSamples(int channel, const double *data, std::int32_t byteSize)
{
    RequireWritable();
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h) || byteSize < 8)
        return -1;
    TOpenScope w(*this, true);
    const std::int64_t values = byteSize / 8;
    std::int32_t result;

    if (IsHarmonics(h)) {
        const std::int64_t stored = values * 8;
        const std::uint32_t offset = CanReuse(h.Samples, stored) ? h.Samples.Offset : AppendOffset(stored);
        std::vector<std::uint8_t> chunk(std::size_t(kChunkCodes) * 8);
        for (std::int64_t done = 0; done < values;) {
            const std::int64_t k = std::min<std::int64_t>(kChunkCodes, values - done);
            for (std::int64_t i = 0; i < k; ++i)
                PutDouble(chunk.data() + i * 8, data[done + i]);
            WriteAt(offset + done * 8, chunk.data(), k * 8);
            done += k;
        }
        h.Samples = {0, offset, std::uint32_t(stored)};
        h.Scale = 1.0;
        result = std::int32_t(stored);
    } else {
        const std::int64_t stored = values * 2;
        const std::uint32_t offset = CanReuse(h.Samples, stored) ? h.Samples.Offset : AppendOffset(stored);
        if (h.Scale == 0)
            h.Scale = h.Peak != 0 ? h.Peak / 15000.0 : 1.0;
        const bool pairs = IsPairsChannel(h);
        std::vector<std::uint8_t> chunk(std::size_t(kChunkCodes) * 2);
        for (std::int64_t done = 0; done < values;) {
            const std::int64_t k = std::min<std::int64_t>(kChunkCodes, values - done);
            for (std::int64_t i = 0; i < k; ++i) {
                const std::int64_t n = done + i;
                const std::int16_t c = (pairs && n % 2 == 1) ? EncodeZamerPhase(data[n]) : EncodeZamerCode(data[n], h.Scale);
                PutCode(chunk.data() + i * 2, c);
            }
            WriteAt(offset + done * 2, chunk.data(), k * 2);
            done += k;
        }
        h.Samples = {0, offset, std::uint32_t(stored)};
        result = std::int32_t(values * 8);
    }
    SetChannelHeader(channel, h);
    return result;
}

std::int32_t TZamerFile::ReadSamplesRaw(int channel, QByteArray &data)
{
    data.clear();
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h) || h.Samples.ByteSize == 0)
        return -1;
    TOpenScope r(*this, false);
    CheckInFile(h.Samples.Offset, h.Samples.ByteSize);
    data.resize(qsizetype(h.Samples.ByteSize));
    const std::int64_t got = ReadAt(h.Samples.Offset, data.data(), h.Samples.ByteSize);
    data.resize(qsizetype(got));
    return std::int32_t(got);
}

std::int32_t TZamerFile::WriteSamplesRaw(int channel, const void *data, std::int32_t byteSize)
{
    RequireWritable();
    TZamerChannelHeader h;
    if (!ChannelUsed(channel, h) || h.SignalType != stSignal || byteSize < 1 || byteSize % 2 != 0)
        return -1;
    TOpenScope w(*this, true);
    const std::uint32_t offset = CanReuse(h.Samples, byteSize) ? h.Samples.Offset : AppendOffset(byteSize);
    WriteAt(offset, data, byteSize);
    h.Samples = {0, offset, std::uint32_t(byteSize)};
    SetChannelHeader(channel, h);
    return byteSize;
}

// ---- requirements

bool TZamerFile::MatchesRequirements(const TZamerParams &req)
{
    LoadHeaderBlock(bParams);
    // A mask of 0 means "any" for the comparison only: the cached block keeps what the file holds.
    TZamerParams p = params_;
    for (std::uint32_t *m : {&p.TypeMask, &p.PassportMask, &p.SyncMask, &p.UnitsMask, &p.TachoMask, &p.MassesMask, &p.PlanesMask})
        if (*m == 0)
            *m = 65535;
    return MasksIntersect(p.TypeMask, req.TypeMask) && MasksIntersect(p.PassportMask, req.PassportMask)
           && ValueAtLeast(std::uint32_t(std::int32_t(p.Volume)), std::uint32_t(std::int32_t(req.Volume)))
           && MasksIntersect(p.SyncMask, req.SyncMask) && MasksIntersect(p.UnitsMask, req.UnitsMask)
           && ValueAtLeast(p.FMax, req.FMax) && ValueAtLeast(p.Samples, req.Samples) && ValueAtMost(p.DFMax, req.DFMax)
           && MasksIntersect(p.TachoMask, req.TachoMask) && MasksIntersect(p.MassesMask, req.MassesMask)
           && MasksIntersect(p.PlanesMask, req.PlanesMask);
}

// ---- names of new files

QString MakeZamerFileName(const QString &directory, QChar prefix, TDateTime date)
{
    QString dir = directory.trimmed();
    dir.replace(u'\\', u'/');
    if (dir.endsWith(u'/'))
        dir.chop(1);

    TZamerDate d;
    DateToZamerDate(d, date);
    const QString stem = QString(prefix) + (d.Year < 2000 ? u'2' : u'3')
                         + QStringLiteral("%1%2%3").arg(d.Year % 100, 2, 10, QChar(u'0')).arg(d.Month, 2, 10, QChar(u'0')).arg(d.Day, 2, 10, QChar(u'0'));

    // One listing of the directory; the archive may come from a file system that ignores case.
    QSet<QString> taken;
    const QDir qdir(dir.isEmpty() ? QStringLiteral("/") : dir);
    for (const QString &name : qdir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        taken.insert(name.toLower());

    for (int n = 1;; ++n) {
        const QString ext = n <= 999 ? QStringLiteral("%1").arg(n, 3, 10, QChar(u'0')) : QString::number(n);
        const QString name = stem + u'.' + ext;
        if (!taken.contains(name.toLower()))
            return dir + u'/' + name;
    }
}

std::unique_ptr<TZamerFile> CreateNewZamer(const QString &directory, QChar prefix, TDateTime date, std::uint8_t channelCount,
                                           QString &fileName)
{
    fileName = MakeZamerFileName(directory, prefix, date);
    try {
        return TZamerFile::CreateNew(fileName, channelCount, false);
    } catch (...) {
        LogCaught(("CreateNewZamer " + fileName).toStdString());
    }
    return nullptr;
}

TZamerParams MakeRequirement(std::uint32_t type, std::uint32_t passport, std::int16_t volume, std::uint32_t sync, std::uint32_t units,
                             std::uint32_t fmax, std::uint32_t dfmax, std::uint32_t samples, std::uint32_t tacho, std::uint32_t masses,
                             std::uint32_t planes)
{
    TZamerParams p;
    p.TypeMask = type;
    p.PassportMask = passport;
    p.Volume = volume;
    p.SyncMask = sync;
    p.UnitsMask = units;
    p.FMax = fmax;
    p.DFMax = dfmax;
    p.Samples = samples;
    p.TachoMask = tacho;
    p.MassesMask = masses;
    p.PlanesMask = planes;
    return p;
}
