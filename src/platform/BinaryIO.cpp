/*
 * Moves packed little-endian fields between byte buffers and values. Typed reads all go through
 * Read, which passes a request that does not fit to ReadPastEnd; typed writes all end in Write,
 * the one place that grows the buffer. Each side keeps a cursor that advances with every field, so
 * fields must be handled in record order unless Seek moves it.
 */
#include "platform/BinaryIO.h"

#include "platform/TextCodec.h"

#include <bit>
#include <cstring>

void TByteReader::ReadPastEnd(void *dst, int n)
{
    if (n <= 0)
        return;
    // With 10 bytes of data and the cursor at 8, a 4-byte read yields bytes 8 and 9, then two
    // zeros.
    if (pos_ < 0 || pos_ + n > size_) {
        std::memset(dst, 0, n);
        const int avail = (pos_ >= 0 && pos_ < size_) ? size_ - pos_ : 0;
        if (avail > 0)
            std::memcpy(dst, p_ + pos_, avail);
        overrun_ = true;
    } else {
        std::memcpy(dst, p_ + pos_, n);
    }
    // The cursor advances by the full n even after a short read, so later fields keep their
    // offsets.
    pos_ += n;
}

std::uint8_t TByteReader::U8()
{
    std::uint8_t v;
    Read(&v, 1);
    return v;
}

double TByteReader::Real48()
{
    std::uint8_t b[6];
    Read(b, 6);
    return Real48ToDouble(b);
}

QString TByteReader::AnsiField(int size)
{
    QByteArray b = Bytes(size);
    return AnsiFromField(b.constData(), int(b.size()));
}

QString TByteReader::OemField(int size)
{
    QByteArray b = Bytes(size);
    // Text ends at the first zero; a field filled to its last byte has none and is taken whole.
    const int z = b.indexOf('\0');
    return OemToString(z >= 0 ? b.left(z) : b);
}

QByteArray TByteReader::Bytes(int n)
{
    QByteArray b(n > 0 ? n : 0, '\0');
    Read(b.data(), n);
    return b;
}

void TByteWriter::Write(const void *src, int n)
{
    if (n <= 0)
        return;
    // Overwriting after a Seek back never shortens the buffer.
    if (out_.size() < pos_ + n)
        out_.resize(pos_ + n, '\0');
    std::memcpy(out_.data() + pos_, src, n);
    pos_ += n;
}

void TByteWriter::U8(std::uint8_t v) { Write(&v, 1); }

void TByteWriter::U16(std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    Write(b, 2);
}

void TByteWriter::U32(std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    Write(b, 4);
}

void TByteWriter::U64(std::uint64_t v)
{
    U32(std::uint32_t(v));
    U32(std::uint32_t(v >> 32));
}

void TByteWriter::F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
void TByteWriter::F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }

void TByteWriter::Real48(double v)
{
    std::uint8_t b[6];
    DoubleToReal48(v, b);
    Write(b, 6);
}

void TByteWriter::AnsiField(const QString &text, int size)
{
    if (size <= 0)
        return;
    QByteArray b(size, '\0');
    AnsiToField(text, b.data(), size);
    Write(b.constData(), size);
}

void TByteWriter::OemField(const QString &text, int size)
{
    if (size <= 0)
        return;
    QByteArray b(size, '\0');
    const QByteArray t = StringToOem(text);
    // Copies at most size - 1 bytes, so the field always ends in a zero.
    std::memcpy(b.data(), t.constData(), std::min<int>(int(t.size()), size - 1));
    Write(b.constData(), size);
}

void TByteWriter::Bytes(const QByteArray &b) { Write(b.constData(), int(b.size())); }

void TByteWriter::Zeros(int n)
{
    QByteArray z(n > 0 ? n : 0, '\0');
    Write(z.constData(), n);
}
