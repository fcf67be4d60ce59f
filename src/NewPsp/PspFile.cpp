/*
 * Reads, checks, assembles and stores passport files. Reading starts from the raw bytes:
 * ParseItems checks the layout, Parse adds the count checks, and the TPspFile accessors then
 * decode items on demand through the directory, keeping nothing but the bytes. Writing runs the
 * other way: TPspAssembler takes a header, then items in ascending number, and Finish adds the
 * picture block and the directory, giving bytes that StorePassport puts in place as a whole file.
 * Recovery of an interrupted save uses the same strict Load to tell a whole passport from a cut
 * one. The INI form is read separately into TPspIniForm and shares only the point limit with the
 * binary form.
 */
#include "NewPsp/PspFile.h"

#include "core/Log.h"
#include "platform/BinaryIO.h"
#include "platform/IniFile.h"
#include "platform/PathNoCase.h"
#include "platform/Real48.h"
#include "platform/TextCodec.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <spdlog/logger.h>

namespace psp {

namespace {

// Four bytes, since the doubled backslash is one character; callers that test only the start of a
// file therefore read 4 bytes.
const QByteArray kSignature = QByteArrayLiteral("PSP\\");
const QString kLeftoverName = QStringLiteral("$tmptmp.PSP");

// One directory entry as stored: a two-byte offset from the start of the file and a one-byte
// length, which is why no item can exceed 255 bytes.
struct TEntry {
    int Offset = 0;
    int Length = 0;
};

// Entries are 3 bytes each, indexed by item number from 0: item 10 sits at 100 + 30 = 130, and
// item 255 at 865..867, the last bytes before the item data. An entry past the end of the bytes
// comes back as offset 0, length 0, which callers take as absent. The offset itself is not checked
// here.
TEntry EntryAt(const QByteArray &bytes, int item)
{
    TByteReader r(bytes);
    r.Seek(kDirectoryOffset + 3 * item);
    TEntry e;
    e.Offset = r.U16();
    e.Length = r.U8();
    return r.Overrun() ? TEntry{} : e;
}

// Header fields and brands are zero-padded, so the text ends at the first zero; a field filled to
// its last byte has no zero and is taken whole.
QString Text(const QByteArray &raw)
{
    const int z = int(raw.indexOf('\0'));
    return OemToString(z >= 0 ? raw.left(z) : raw);
}

}  // namespace

bool IsBinaryPassport(const QByteArray &head) { return head.startsWith(kSignature); }

// Reads just the directory entry and the item from disk, without loading or checking the rest of
// the passport. The signature, overlaps and the picture block are not looked at, so a caller that
// needs those checks goes through TPspFile::Load.
QByteArray ReadPspFileItem(const QString &fileName, int item)
{
    if (item < 0 || item > 255)
        return QByteArray();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(kDirectoryOffset + 3 * item))
        return QByteArray();
    const QByteArray entry = f.read(3);
    if (entry.size() != 3)
        return QByteArray();
    TByteReader r(entry);
    const int offset = r.U16();
    const int length = r.U8();
    if (offset < kDataStart || length == 0 || !f.seek(offset))
        return QByteArray();
    const QByteArray bytes = f.read(length);
    // A short read means the entry runs past the end of the file; a partial item is dropped, not
    // returned.
    return bytes.size() == length ? bytes : QByteArray();
}

// ---------------------------------------------------------------- TPspFile

std::optional<TPspFile> TPspFile::ParseItems(const QByteArray &bytes, QString *why)
{
    auto reject = [&](const QString &reason) -> std::optional<TPspFile> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // The size check comes first because everything below reads the header and directory at fixed
    // offsets.
    if (bytes.size() < kDataStart)
        return reject(QStringLiteral("файл обрезан: %1 байт, а заголовок и каталог паспорта занимают %2").arg(bytes.size()).arg(kDataStart));
    if (bytes.size() > kImageSize)
        return reject(QStringLiteral("файл длиннее паспорта: больше %1 байт").arg(kImageSize));
    if (!IsBinaryPassport(bytes))
        return reject(QStringLiteral("в начале файла нет подписи паспорта"));
    TPspFile file;
    file.bytes_ = bytes;
    const int picture = file.PictureOffset();
    // Offset 0 (files of old writers) means no picture; any other must hold the whole block.
    if (picture != 0 && (picture < kDataStart || picture > kMaxDataEnd || picture + kPictureSize > bytes.size()))
        return reject(QStringLiteral("картинка (по смещению %1) выходит за пределы файла").arg(picture));
    // Every item lies in the item data, apart from the others and from the picture: the writer
    // lays them end to end, so an overlap means the directory is damaged.
    std::vector<std::pair<TEntry, int>> present;
    for (int item = 0; item <= 255; ++item) {
        const TEntry e = EntryAt(bytes, item);
        // A zero offset or length means the item is absent, so its entry is exempt from the range
        // and overlap checks. TPspAssembler::Add writes such an entry, with a real offset and
        // length 0, for an empty item.
        if (e.Offset == 0 || e.Length == 0)
            continue;
        if (e.Offset < kDataStart || e.Offset + e.Length > kMaxDataEnd || e.Offset + e.Length > bytes.size())
            return reject(QStringLiteral("элемент %1 (%2 байт по смещению %3) выходит за пределы данных паспорта").arg(item).arg(e.Length).arg(e.Offset));
        // Two ranges overlap when each starts before the other ends. With the picture at 1000, an
        // item at 990 of 10 bytes ends exactly at 1000 and passes; one of 11 bytes is rejected.
        if (picture != 0 && e.Offset < picture + kPictureSize && picture < e.Offset + e.Length)
            return reject(QStringLiteral("элемент %1 (%2 байт по смещению %3) лежит на картинке").arg(item).arg(e.Length).arg(e.Offset));
        present.push_back({e, item});
    }
    // Once sorted by offset, comparing neighbours is enough: if each item starts at or after the
    // end of the one before it, no two can overlap. An item at 868 of 10 bytes allows the next at
    // 878 but not at 877. Gaps are accepted, as TPspAssembler::Skip makes them.
    std::sort(present.begin(), present.end(), [](const auto &a, const auto &b) { return a.first.Offset < b.first.Offset; });
    for (std::size_t i = 1; i < present.size(); ++i)
        if (present[i].first.Offset < present[i - 1].first.Offset + present[i - 1].first.Length)
            return reject(QStringLiteral("элементы %1 и %2 перекрываются").arg(present[i - 1].second).arg(present[i].second));
    return file;
}

// The structure must pass first, because the counts are read through Item, which relies on a
// usable directory.
std::optional<TPspFile> TPspFile::Parse(const QByteArray &bytes, QString *why)
{
    auto reject = [&](const QString &reason) -> std::optional<TPspFile> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    std::optional<TPspFile> parsed = ParseItems(bytes, why);
    if (!parsed)
        return parsed;
    const TPspFile &file = *parsed;
    // An absent count item passes, since the accessors have defaults for it; a present one is
    // judged by its first byte alone. The cast to unsigned matters where char is signed: byte 200
    // would otherwise compare as -56.
    auto countInRange = [&](int item, int high) {
        const QByteArray b = file.Item(item);
        return b.isEmpty() || (std::uint8_t(b[0]) >= 1 && std::uint8_t(b[0]) <= high);
    };
    if (!countInRange(10, kMaxShafts))
        return reject(QStringLiteral("число валов не от 1 до %1").arg(kMaxShafts));
    if (!countInRange(20, kMaxPoints) || !countInRange(23, kMaxPoints))
        return reject(QStringLiteral("число точек замера или диагностики не от 1 до %1").arg(kMaxPoints));
    return parsed;
}

std::optional<TPspFile> TPspFile::Load(const QString &fileName, QString *why)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("файл не открывается");
        return std::nullopt;
    }
    // One byte past the image is enough to know the file is too long.
    return Parse(f.read(kImageSize + 1), why);
}

std::optional<TPspFile> TPspFile::LoadItems(const QString &fileName, QString *why)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = QStringLiteral("файл не открывается");
        return std::nullopt;
    }
    return ParseItems(f.read(kImageSize + 1), why);
}

// Repeats the bounds check against the actual bytes, so a bad number or entry gives an empty
// result instead of a partial item. Nearly all accessors below build on this and treat empty as
// absent.
QByteArray TPspFile::Item(int item) const
{
    if (item < 0 || item > 255)
        return QByteArray();
    const TEntry e = EntryAt(bytes_, item);
    if (e.Offset < kDataStart || e.Length == 0 || e.Offset + e.Length > bytes_.size())
        return QByteArray();
    return bytes_.mid(e.Offset, e.Length);
}

QString TPspFile::HeaderName() const { return Text(bytes_.mid(kNameOffset, kNameSize)); }

QString TPspFile::FileName() const { return Text(bytes_.mid(kFileNameOffset, kFileNameSize)); }

// Indexes the header bytes directly, so it relies on the minimum size ParseItems has checked. The
// stored order is day, month, year, hour, minute, second.
QDateTime TPspFile::Written() const
{
    const auto b = [&](int at) { return int(std::uint8_t(bytes_[kDateOffset + at])); };
    // The year byte pivots at 50: 24 reads as 2024, 49 as 2049, 50 as 1950 and 99 as 1999.
    // Together with HeaderYearByte this round-trips the years 1950 to 2049.
    const int year = b(2) < 50 ? 2000 + b(2) : 1900 + b(2);
    return QDateTime(QDate(year, b(1), b(0)), QTime(b(3), b(4), b(5)));
}

int TPspFile::PictureOffset() const
{
    TByteReader r(bytes_);
    r.Seek(kPictureOffsetAt);
    return r.U16();
}

// Offset 0 has to be singled out, as taking it literally would return the header and directory as
// a picture.
QByteArray TPspFile::Picture() const
{
    const int at = PictureOffset();
    return at == 0 ? QByteArray() : bytes_.mid(at, kPictureSize);
}

QString TPspFile::MachineName() const
{
    const QByteArray item = Item(1);
    if (item.isEmpty())
        return HeaderName();
    // The first byte decides between the two forms: a value below 20 is a length, while printable
    // text starts at 32 or above. A first byte of 5 takes the five bytes after it; a first byte of
    // 0 gives an empty name, not the header name.
    if (std::uint8_t(item[0]) < 20)
        return OemToString(item.mid(1, std::uint8_t(item[0])));
    return OemToString(item);
}

// The clamp still matters after loading, because LoadItems lets any count through: a stored 0
// becomes 1 and a 7 becomes 3.
int TPspFile::ShaftCount() const
{
    const QByteArray b = Item(10);
    return b.isEmpty() ? 1 : std::clamp<int>(std::uint8_t(b[0]), 1, kMaxShafts);
}

// Unlike the shaft count, a stored 0 stays 0; only the upper bound is applied.
int TPspFile::PointCount() const
{
    QByteArray b = Item(20);
    if (b.isEmpty())
        b = Item(23);
    return b.isEmpty() ? 0 : std::min<int>(std::uint8_t(b[0]), kMaxPoints);
}

// Mirrors PointCount with the two items in the opposite order of preference, so the two counts
// differ only when both items are present with different values.
int TPspFile::BearingCount() const
{
    QByteArray b = Item(23);
    if (b.isEmpty())
        b = Item(20);
    return b.isEmpty() ? 0 : std::min<int>(std::uint8_t(b[0]), kMaxPoints);
}

// The whole six bytes must lie inside the item: 12 bytes hold indexes 0 and 1, while index 2 would
// need 18 and gives 0. A caller cannot tell a stored zero from a missing value here and needs Has
// for that.
double TPspFile::Real(int item, int index) const
{
    const QByteArray b = Item(item);
    if (index < 0 || 6 * index + 6 > b.size())
        return 0;
    return Real48ToDouble(reinterpret_cast<const std::uint8_t *>(b.constData()) + 6 * index);
}

// An odd last byte is ignored, so 5 bytes give two pairs. Each byte is clamped on its own and the
// pair is not reordered, so First may be greater than Last.
std::vector<TPointPair> TPspFile::PointPairs(int item) const
{
    const QByteArray b = Item(item);
    std::vector<TPointPair> pairs;
    for (int i = 0; i + 1 < b.size(); i += 2)
        pairs.push_back({std::clamp<int>(std::uint8_t(b[i]), 1, kMaxPoints), std::clamp<int>(std::uint8_t(b[i + 1]), 1, kMaxPoints)});
    return pairs;
}

// Item 25 is a list of (bearing, shaft) byte pairs. The first pair for the bearing wins, its shaft
// is held to the machine's actual shaft count, and a bearing without a pair falls to shaft 1.
int TPspFile::ShaftOfBearing(int bearing) const
{
    if (ShaftCount() == 1)
        return 1;
    const QByteArray b = Item(25);
    for (int i = 0; i + 1 < b.size(); i += 2)
        if (std::uint8_t(b[i]) == bearing)
            return std::clamp<int>(std::uint8_t(b[i + 1]), 1, ShaftCount());
    return 1;
}

// The length byte sits after `skip` leading bytes, and its value is cut to what the item really
// holds. For an 8-byte item with skip 2, 5 bytes remain after the length byte, so a stored length
// of 9 yields 5 characters.
QString TPspFile::CountedText(int item, int skip) const
{
    const QByteArray b = Item(item);
    if (b.size() <= skip)
        return QString();
    const int n = std::min<int>(std::uint8_t(b[skip]), int(b.size()) - skip - 1);
    return OemToString(b.mid(skip + 1, n));
}

QString TPspFile::Brand(int bearing) const
{
    // The range check keeps the lookup within items 216..229; without it, another bearing number
    // would return the bytes of an unrelated item.
    if (bearing < 1 || bearing > kMaxPoints)
        return QString();
    return Text(Item(215 + bearing));
}

int TPspFile::ClampMechanismItem(int byte) { return std::clamp(byte, kFirstMechanismItem, kLastMechanismItem); }

// Stops at the first absent item, so the position of a line in the list equals its item number
// minus 70. Lines stored behind a gap are not returned.
QStringList TPspFile::TechParamLines() const
{
    QStringList lines;
    for (int item = 70; item <= 119 && Has(item); ++item)
        lines << CountedText(item);
    return lines;
}

// ---------------------------------------------------------------- TPspAssembler

TPspAssembler::TPspAssembler() : image_(kImageSize, '\0'), directory_(kDirectorySize, '\0') {}

int HeaderYearByte(int year) { return year >= 2000 ? year - 2000 : year - 1900; }

// Fields are copied over a zeroed image and nothing clears them first, so shorter values stay
// zero-padded. For the same reason, call this once per assembler: a second call with a shorter
// name would leave the tail of the first. It does not touch the item position, so it may come
// before or after the items, but without it the bytes lack the signature and Parse rejects them.
void TPspAssembler::SetHeader(const QString &fileName, const QString &machineName, const QDateTime &when, int nameLimit)
{
    // Cut to 60 bytes so that a long file name cannot run into the machine name field.
    const QByteArray relative = (kSignature + fileName.toLatin1()).left(kNameOffset);
    std::copy(relative.begin(), relative.end(), image_.begin());
    const QByteArray name = StringToOem(machineName.left(std::clamp(nameLimit, 0, kNameSize)));
    std::copy(name.begin(), name.end(), image_.begin() + kNameOffset);
    const QByteArray file = fileName.toLatin1().left(kFileNameSize);
    std::copy(file.begin(), file.end(), image_.begin() + kFileNameOffset);
    const QDate d = when.date();
    const QTime t = when.time();
    const int values[6] = {d.day(), d.month(), HeaderYearByte(d.year()), t.hour(), t.minute(), t.second()};
    for (int i = 0; i < 6; ++i)
        image_[kDateOffset + i] = char(values[i]);
}

// A non-empty error_ is itself the failed state that Ok tests, so `why` must not be empty. The
// first reason is kept, and the false result lets callers return this call directly.
bool TPspAssembler::Fail(const QString &why)
{
    if (error_.isEmpty())
        error_ = why;
    ProgramLog().warn("passport assembly: {}", why.toStdString());
    return false;
}

// All checks come before any write, so a rejected item leaves the image and directory as they
// were; the failure then sticks and later calls are refused too.
bool TPspAssembler::Add(int item, const QByteArray &bytes)
{
    if (!Ok())
        return false;
    // Strictly ascending numbers rule out duplicates, and because last_ starts at 0, item 0 cannot
    // be added either.
    if (item <= last_ || item > 255)
        return Fail(QStringLiteral("item %1 out of order").arg(item));
    if (bytes.size() > 255)
        return Fail(QStringLiteral("item %1 of %2 bytes, longer than 255").arg(item).arg(bytes.size()));
    // Keeps room for the picture block and its tail: at position 29800, an item of 191 bytes still
    // fits and one of 192 does not. It also keeps each offset within the two bytes an entry has.
    if (pos_ + bytes.size() > kMaxDataEnd)
        return Fail(QStringLiteral("item %1 carries the item data past %2 bytes").arg(item).arg(kMaxDataEnd));
    last_ = item;
    TByteWriter d(directory_);
    d.Seek(3 * item);
    d.U16(std::uint16_t(pos_));
    d.U8(std::uint8_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), image_.begin() + pos_);
    pos_ += int(bytes.size());
    return true;
}

// The gap keeps the zeros the image was created with, and the last item number is unchanged, so
// the next Add follows the same order rule.
bool TPspAssembler::Skip(int count)
{
    if (!Ok())
        return false;
    if (count < 0 || pos_ + count > kMaxDataEnd)
        return Fail(QStringLiteral("filler carries the item data past %1 bytes").arg(kMaxDataEnd));
    pos_ += count;
    return true;
}

// The picture goes directly behind the last item, and its offset is always written, so an empty
// `picture` still yields a present block of zeros. A longer one is cut to 20008 bytes. The result
// is only as long as needed: with no items, 868 + 20010 = 20878 bytes.
QByteArray TPspAssembler::Finish(const QByteArray &picture)
{
    if (!Ok())
        return QByteArray();
    TByteWriter w(image_);
    w.Seek(kPictureOffsetAt);
    w.U16(std::uint16_t(pos_));
    const QByteArray block = picture.left(kPictureSize);
    std::copy(block.begin(), block.end(), image_.begin() + pos_);
    std::copy(directory_.begin(), directory_.end(), image_.begin() + kDirectoryOffset);
    return image_.left(pos_ + kPictureTail);
}

// The cut follows the conversion, so the length byte counts stored bytes. Add accepts 255 bytes in
// total, which leaves 254 for the text when the item is this alone, or 252 when two point bytes
// come before it.
QByteArray CountedOem(const QString &text)
{
    const QByteArray chars = StringToOem(text).left(255);
    return char(chars.size()) + chars;
}

// The counterpart of TPspFile::Real, value i at byte 6 * i. At most 42 values (252 bytes) fit one
// item.
QByteArray Reals(const std::vector<double> &values)
{
    QByteArray out(6 * int(values.size()), '\0');
    for (std::size_t i = 0; i < values.size(); ++i)
        DoubleToReal48(values[i], reinterpret_cast<std::uint8_t *>(out.data()) + 6 * i);
    return out;
}

// ---------------------------------------------------------------- storing

bool StorePassport(const QString &fileName, const QByteArray &bytes, QString *why)
{
    auto fail = [&](const QString &reason) {
        ProgramLog().warn("passport {} not stored: {}", fileName.toStdString(), reason.toStdString());
        if (why)
            *why = reason;
        return false;
    };
    // TPspAssembler::Finish returns empty bytes for a failed assembly; refusing them here keeps
    // the existing passport from being replaced by an empty file.
    if (bytes.isEmpty())
        return fail(QStringLiteral("паспорт пуст"));
    // The new passport replaces the previous one whole: until it is in place the previous file
    // stays under its name. A "$tmptmp.PSP" of an earlier interrupted save is not touched here:
    // it may be the only whole copy of a passport (RecoverLeftoverPassport deals with it).
    QString reason;
    if (!WriteFileWhole(fileName, bytes, &reason))
        return fail(reason);
    return true;
}

bool IsLeftoverPassportFile(const QString &path) { return QFileInfo(path).fileName().compare(kLeftoverName, Qt::CaseInsensitive) == 0; }

// Works in steps that each leave the files alone when in doubt: the left-over file must be a whole
// passport, its header must give a usable name, and the passport of that name must exist and be
// damaged. Only then is anything written.
QString RecoverLeftoverPassport(const QString &pspDir)
{
    const QString leftover = FileInNoCase(pspDir, kLeftoverName);
    if (!QFileInfo(leftover).isFile())
        return {};
    const QString shownLeftover = QStringLiteral("PSP\\") + QFileInfo(leftover).fileName();
    QString why;
    // The strict load matters, since these bytes may replace another file.
    const std::optional<TPspFile> previous = TPspFile::Load(leftover, &why);
    if (!previous) {
        ProgramLog().warn("passport folder {}: {} is no whole passport ({}); left as it is", pspDir.toStdString(),
                          leftover.toStdString(), why.toStdString());
        return {};
    }
    const QString name = previous->FileName().trimmed();
    // The name comes from file contents and becomes part of a path, so it is checked first. A
    // header naming the left-over file itself is refused, as the restore would otherwise have the
    // same file as source and target.
    if (!IsSafePathPart(name) || name.compare(kLeftoverName, Qt::CaseInsensitive) == 0) {
        ProgramLog().warn("passport folder {}: {} names no passport file; left as it is", pspDir.toStdString(), leftover.toStdString());
        return {};
    }
    const QString target = FileInNoCase(pspDir, name);
    const QString shownTarget = QStringLiteral("PSP\\") + QFileInfo(target).fileName();
    // A header's file name may be stale (a passport copied under another name): a passport is
    // restored only over a file of that name that is there and cut; with none there the user is
    // told where the previous version lies, and the left-over file stays.
    if (!QFileInfo(target).isFile()) {
        ProgramLog().warn("passport folder {}: {} holds a previous version of {}, which is not there", pspDir.toStdString(),
                          leftover.toStdString(), target.toStdString());
        return QStringLiteral("В файле %1 осталась прежняя версия паспорта «%2» (%3), а паспорта %3 в папке нет.")
            .arg(shownLeftover, previous->HeaderName().trimmed(), shownTarget);
    }
    // A whole passport (or one of the INI form, which no save writes) keeps its file; so does the
    // left-over one, which may belong to another passport.
    bool whole = false;
    {
        QFile f(target);
        if (f.open(QIODevice::ReadOnly) && f.size() > 0) {
            // A non-empty file without the signature counts as whole and is kept; an empty one, or
            // one with the signature that fails Load, leaves `whole` false and is restored.
            const QByteArray head = f.read(4);
            whole = !IsBinaryPassport(head) || TPspFile::Load(target).has_value();
        }
    }
    if (whole) {
        ProgramLog().info("passport {} is whole; {} left as it is", target.toStdString(), leftover.toStdString());
        return {};
    }
    QFile f(leftover);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    // Starts with the read error so that the message below has a reason even when no bytes were
    // read and no write was attempted.
    QString reason = f.errorString();
    if (!bytes.isEmpty() && WriteFileWhole(target, bytes, &reason)) {
        ProgramLog().warn("passport {} was cut; restored from {}", target.toStdString(), leftover.toStdString());
        // Removed only after the passport is in place, so one whole copy exists throughout. If
        // removal fails, the restore still counts, and the next run finds the passport whole and
        // leaves both files.
        if (!QFile::remove(leftover))
            ProgramLog().warn("restored passport {}: {} cannot be removed", target.toStdString(), leftover.toStdString());
        return QStringLiteral("Паспорт %1 не был записан полностью и восстановлен из прежней версии (файл %2).").arg(shownTarget, shownLeftover);
    }
    ProgramLog().error("passport {} is cut and cannot be restored from {}: {}", target.toStdString(),
                       leftover.toStdString(), reason.toStdString());
    return QStringLiteral("Паспорт %1 не был записан полностью; его прежняя версия сохранилась в файле %2, но восстановить её не удалось: %3.")
        .arg(shownTarget, shownLeftover, reason);
}

// ---------------------------------------------------------------- INI form

bool ReadPspIniForm(const QString &fileName, TPspIniForm &form)
{
    // Both early returns come before the first write to `form`, so it is unchanged when the result
    // is false.
    if (!QFileInfo(fileName).isFile())
        return false;
    TIniFile ini(fileName);
    const QString section = QStringLiteral("ПараметрыКонструкции");
    // Without its section the file is no passport of this form (a damaged binary one, say).
    if (!ini.SectionExists(section))
        return false;
    const QString n = ini.ReadString(section, QStringLiteral("Наименование"), QString()).left(80);
    const QString m = ini.ReadString(section, QStringLiteral("Марка"), QString()).left(80);
    // The blank is added even when one part is missing, so Name is never empty after a successful
    // read.
    form.Name = n + u' ' + m;
    // The point count drives the loops over a machine's points and channels: bounded as the
    // binary form's count is.
    const int points = ini.ReadInteger(section, QStringLiteral("КоличествоТочекЗамера"), 0);
    form.PointCount = std::clamp(points, 0, kMaxPoints);
    if (form.PointCount != points)
        ProgramLog().warn("passport {}: point count {} taken as {}", fileName.toStdString(), points, form.PointCount);
    const QString picture = QStringLiteral("Картинка");
    form.PictureFile = ini.ReadString(picture, QStringLiteral("ФайлКартинки"), QString());
    // A missing key counts as 1, hence true; any stored number other than 1 turns the flag off.
    form.AutoFormat = ini.ReadInteger(picture, QStringLiteral("Автоформат"), 1) == 1;
    form.Centre = ini.ReadInteger(picture, QStringLiteral("Центр"), 1) == 1;
    // Cleared because the lines are appended, and the caller may pass a form that was filled
    // before.
    form.TechParamLines.clear();
    // The limit of 50 equals the number of items 70..119 in the binary form, and as in
    // TechParamLines the first missing entry ends the list.
    for (int i = 1; i <= 50; ++i) {
        const QString v = ini.ReadString(QStringLiteral("ТехнологическиеПараметры"), QStringLiteral("Параметр%1Наименование").arg(i), QString()).left(50);
        if (v.isEmpty())
            break;
        form.TechParamLines << v + QStringLiteral("=000000");
    }
    return true;
}

// Chooses the form by the signature, then runs that form's real reader, so the answer agrees with
// what loading would give, including the count checks of Parse. An empty file has no signature and
// is therefore judged as the INI form.
QString PspFileDamage(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("файл не открывается");
    const QByteArray head = f.read(4);
    f.close();
    if (!IsBinaryPassport(head)) {
        TPspIniForm form;
        return ReadPspIniForm(fileName, form) ? QString()
                                              : QStringLiteral("в начале файла нет подписи паспорта, а текстовым паспортом (с разделом "
                                                               "[ПараметрыКонструкции]) он не читается");
    }
    QString why;
    // Load fills `why` on each of its failure paths, so a damaged file never yields the empty text
    // that means readable.
    return TPspFile::Load(fileName, &why) ? QString() : why;
}

}  // namespace psp
