/*
 * Stores a wavelet transform as one binary image and restores it: a fixed head, the whole signal
 * block, then the sine rows and the cosine rows, every value an 80-bit extended number. Saving
 * passes its checks first, builds the complete image in memory and hands it to the disk in one
 * step. Loading compares the file's length with its head before reading the rest, and the parser
 * checks everything before it changes the transform. A refused save or load returns -1 with
 * ErrorCode set; success leaves ErrorCode alone, so callers must go by the return value.
 */
#include "Wavelet/WavletFile.h"

#include "core/Log.h"
#include "platform/Extended80.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <spdlog/spdlog.h>

#include <cmath>
#include <cstring>

namespace {

// Accepts only a bare name, so that joining it to a directory gives an entry directly in that
// directory. Separators of both kinds are refused, as is a null character, which would cut the
// path short in a system call.
bool PlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QString PathOf(const QString &dir, const QString &name)
{
    // An empty dir yields the bare name, relative to the working directory; adding a slash here
    // would point at the root instead.
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

void Say(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
}

}  // namespace

// The number runs on across all dates and gaps are not refilled: with w20240131.007 as the
// highest, the next day's proposal ends in .008. An empty result means that no number is left.
QString ProposeWavletFileName(const QString &dir, const QDate &date)
{
    // Looser than IsWavletFileName: the eight middle characters need not be a date, so such names
    // still hold their number. Hidden and system files count too.
    static const QRegularExpression pattern(QStringLiteral("^[wW].{8}\\..{3}$"));
    int highest = 0;
    const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!pattern.match(name).hasMatch())
            continue;
        bool ok = false;
        // The extension starts at index 10, after the letter, eight characters and the dot. One
        // that is no number, such as "txt", is passed over.
        const int number = name.mid(10, 3).toInt(&ok);
        if (ok && number > highest)
            highest = number;
    }
    if (highest >= 999)
        return {};
    return QStringLiteral("w") + date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('.') +
           QString::number(highest + 1).rightJustified(3, QLatin1Char('0'));
}

bool IsWavletFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[wW](\\d{8})\\.\\d{3}$"));
    const auto m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    // Eight digits are not enough: 20240230 matches the pattern but is no calendar day.
    return QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")).isValid();
}

QStringList ListWavletFiles(const QString &dir)
{
    QStringList out;
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        if (IsWavletFileName(name))
            out << name;
    return out;
}

// The rows must hold exactly LineCount times Count values, because the write pointer advances
// without a bounds check.
QByteArray WavletFileBytes(const TWavlet &w, const std::vector<long double> &windowSignal)
{
    const std::vector<long double> &signal = w.SourceSignal.empty() ? windowSignal : w.SourceSignal;
    const int n = w.Head.Count, lines = w.Head.LineCount;
    TWavletHead head = w.Head;
    head.Version = 1;
    // The count has 16 bits in the head and would wrap above 65535; SaveWavletFile refuses longer
    // signals before coming here.
    head.SourceCount = std::uint16_t(signal.size());
    head.SignalOffset = TWavletHead::Size;
    // With 10 bytes a value, 1000 signal samples and 20 lines of 500 samples put the sines at 100
    // + 10000 = 10100, the cosines at 110100 and the end at 210100.
    head.SinOffset = head.SignalOffset + kExtended80Size * int(signal.size());
    head.CosOffset = head.SinOffset + kExtended80Size * n * lines;
    // Computed in the wide type because at the largest sizes CosOffset still fits 32 bits while
    // the total length exceeds them.
    const qsizetype size = qsizetype(head.CosOffset) + qsizetype(kExtended80Size) * n * lines;
    QByteArray bytes(size, '\0');
    auto *p = reinterpret_cast<std::uint8_t *>(bytes.data());
    head.ToBytes(p);
    p += TWavletHead::Size;
    for (long double v : signal) {
        EncodeExtended80(v, p);
        p += kExtended80Size;
    }
    for (const auto *rows : {&w.SinRows, &w.CosRows})
        for (const std::vector<double> &row : *rows)
            for (double v : row) {
                EncodeExtended80(v, p);
                p += kExtended80Size;
            }
    return bytes;
}

int SaveWavletFile(TWavlet &w, const QString &dir, const QString &name, const std::vector<long double> &signal, QString *reason)
{
    const QString path = PathOf(dir, name);
    if (!PlainName(name)) {
        w.ErrorCode = wavCannotCreate;
        Say(reason, QStringLiteral("not a file name: %1").arg(name));
        return -1;
    }
    if (QFileInfo::exists(path)) {
        w.ErrorCode = wavFileExists;
        Say(reason, QStringLiteral("%1 exists").arg(path));
        return -1;
    }
    // A partial transform has rows of the right shape, so the size checks below would not notice
    // it.
    if (!w.Complete) {
        w.ErrorCode = wavPartial;
        Say(reason, QStringLiteral("the transform was stopped before its last line"));
        return -1;
    }
    // The same choice as in WavletFileBytes; the checks must look at the block that is actually
    // written.
    const std::vector<long double> &block = w.SourceSignal.empty() ? signal : w.SourceSignal;
    const long double first = w.Head.FirstSample;
    const int n = w.Head.Count;
    // The transformed stretch must lie inside the block and start on a whole sample: of 1000
    // samples, 500 may start at 501 but not at 502. A NaN start fails the floor comparison.
    // ReadWavletBytes demands the same on loading.
    if (int(w.SinRows.size()) != w.Head.LineCount || int(w.CosRows.size()) != w.Head.LineCount || block.size() > 0xFFFF ||
        first != std::floor(first) || first < 1 || first + n - 1 > (long double)block.size()) {
        w.ErrorCode = wavCannotCreate;
        Say(reason, QStringLiteral("the transform does not fit its signal"));
        return -1;
    }
    QByteArray bytes;
    try {
        bytes = WavletFileBytes(w, signal);
    } catch (...) {
        LogCaught("wavelet file image");
        w.ErrorCode = wavCannotCreate;
        Say(reason, QStringLiteral("no memory for the file image"));
        return -1;
    }
    // The file is new (an existing one was refused above) and appears only once it is whole.
    if (QString why; !WriteFileWhole(path, bytes, &why)) {
        w.ErrorCode = wavCannotCreate;
        Say(reason, why);
        ProgramLog().warn("wavelet: writing {} failed: {}", path.toStdString(), why.toStdString());
        return -1;
    }
    std::uint8_t head[TWavletHead::Size];
    std::memcpy(head, bytes.constData(), sizeof head);
    // Head is taken back from the written bytes, so memory holds the version, offsets and note
    // just as the file does.
    w.Head = TWavletHead::FromBytes(head);
    return 0;
}

// Fills w from a whole file image. A refusal returns false with a reason and leaves w untouched,
// since decoding goes into local vectors first.
bool ReadWavletBytes(const QByteArray &bytes, TWavlet &w, QString &reason)
{
    if (bytes.size() < TWavletHead::Size) {
        reason = QStringLiteral("shorter than its head");
        return false;
    }
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const TWavletHead h = TWavletHead::FromBytes(p);
    const long long n = h.Count, lines = h.LineCount, source = h.SourceCount;
    if (h.Version != 1) {
        reason = QStringLiteral("version %1").arg(h.Version);
        return false;
    }
    // These bounds come before the products and allocations below, which rely on them.
    if (n < 1 || n > kWavletMaxCount || lines < 1 || lines > kWavletMaxLines || source < n) {
        reason = QStringLiteral("sizes %1 x %2 of %3").arg(n).arg(lines).arg(source);
        return false;
    }
    if (h.MinPeriod < 2 || h.MaxPeriod < h.MinPeriod) {
        reason = QStringLiteral("periods %1..%2").arg(h.MinPeriod).arg(h.MaxPeriod);
        return false;
    }
    if (!std::isfinite(h.Step) || !(h.Step > 0) || !std::isfinite(h.FirstSample) || h.FirstSample != std::floor(h.FirstSample) ||
        h.FirstSample < 1 || h.FirstSample + n - 1 > source || h.LastSample != h.FirstSample + n - 1) {
        reason = QStringLiteral("step or first sample out of range");
        return false;
    }
    // Checked on the raw length byte, as the decoded head carries only the resulting text.
    if (p[59] > TWavletHead::NoteLength) {
        reason = QStringLiteral("note of %1 bytes").arg(p[59]);
        return false;
    }
    const long long sinOffset = TWavletHead::Size + kExtended80Size * source;
    const long long cosOffset = sinOffset + kExtended80Size * n * lines;
    const long long size = cosOffset + kExtended80Size * n * lines;
    // The blocks must follow one another without gaps, which lets the decoding below walk straight
    // on instead of seeking to each offset.
    if (h.SignalOffset != TWavletHead::Size || h.SinOffset != sinOffset || h.CosOffset != cosOffset) {
        reason = QStringLiteral("block offsets %1, %2, %3").arg(h.SignalOffset).arg(h.SinOffset).arg(h.CosOffset);
        return false;
    }
    if (bytes.size() != size) {
        reason = QStringLiteral("%1 bytes where the head gives %2").arg(bytes.size()).arg(size);
        return false;
    }
    std::vector<long double> block(static_cast<std::size_t>(source));
    const std::uint8_t *q = p + TWavletHead::Size;
    for (long double &v : block) {
        v = DecodeExtended80(q);
        q += kExtended80Size;
        if (!std::isfinite(v)) {
            reason = QStringLiteral("a signal value is not a number");
            return false;
        }
    }
    std::vector<std::vector<double>> sums[2];
    for (auto &rows : sums) {
        rows.assign(std::size_t(lines), std::vector<double>(std::size_t(n)));
        for (auto &row : rows)
            for (double &v : row) {
                const long double e = DecodeExtended80(q);
                q += kExtended80Size;
                // Tested after narrowing, so a finite extended value too large for a double is
                // refused as well.
                v = double(e);
                if (!std::isfinite(v)) {
                    reason = QStringLiteral("a sum is not a number");
                    return false;
                }
            }
    }
    w.FreeArrays();
    // Head goes in before AllocArrays, which is passed no sizes.
    w.Head = h;
    w.AllocArrays();
    // FirstSample is 1-based: 501 starts the copy at block[500]. The copy must precede the move of
    // block into SourceSignal.
    const std::size_t first = std::size_t(h.FirstSample) - 1;
    for (std::size_t k = 0; k < std::size_t(n); ++k)
        w.Samples[k] = block[first + k];
    w.SinRows = std::move(sums[0]);
    w.CosRows = std::move(sums[1]);
    w.SourceSignal = std::move(block);
    w.Complete = true;
    w.FailedLines = 0;
    return true;
}

int LoadWavletFile(TWavlet &w, const QString &dir, const QString &name, QString *reason)
{
    const QString path = PathOf(dir, name);
    if (!PlainName(name) || !QFileInfo(path).isFile()) {
        w.ErrorCode = wavNoFile;
        Say(reason, QStringLiteral("%1 does not exist").arg(path));
        return -1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        w.ErrorCode = wavCannotOpen;
        Say(reason, file.errorString());
        return -1;
    }
    // The head first: only as many bytes as it declares are read.
    QByteArray headBytes = file.read(TWavletHead::Size);
    if (headBytes.size() < TWavletHead::Size) {
        w.ErrorCode = wavBadFile;
        Say(reason, QStringLiteral("shorter than its head"));
        return -1;
    }
    const TWavletHead h = TWavletHead::FromBytes(reinterpret_cast<const std::uint8_t *>(headBytes.constData()));
    // Each sum takes 20 bytes, 10 for its sine and 10 for its cosine. The line count is clamped so
    // that a damaged head gives neither a negative nor a huge length; ReadWavletBytes then refuses
    // the count itself.
    const long long expected =
        TWavletHead::Size + 10LL * h.SourceCount + 20LL * h.Count * std::max<long long>(0, std::min<long long>(h.LineCount, kWavletMaxLines));
    // Compared before readAll, so a large foreign file is turned away after its first 100 bytes.
    if (file.size() != expected) {
        w.ErrorCode = wavBadFile;
        Say(reason, QStringLiteral("%1 bytes where the head gives %2").arg(file.size()).arg(expected));
        ProgramLog().warn("wavelet: {} refused: {} bytes where its head gives {}", path.toStdString(), file.size(), expected);
        return -1;
    }
    QByteArray bytes;
    try {
        bytes = headBytes + file.readAll();
    } catch (...) {
        LogCaught("wavelet file read");
        w.ErrorCode = wavCannotOpen;
        Say(reason, QStringLiteral("no memory for the file"));
        return -1;
    }
    // The length was right a moment ago, so a shortfall here is a read failure and not a bad file.
    if (bytes.size() != expected) {
        w.ErrorCode = wavCannotOpen;
        Say(reason, file.errorString());
        return -1;
    }
    QString why;
    if (!ReadWavletBytes(bytes, w, why)) {
        w.ErrorCode = wavBadFile;
        Say(reason, why);
        ProgramLog().warn("wavelet: {} refused: {}", path.toStdString(), why.toStdString());
        return -1;
    }
    return 0;
}
