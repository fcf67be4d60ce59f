#pragma once
// Little-endian readers and writers for the packed records of the archive's files and the
// link protocol. Records are read and written field by field, never by casting a struct.
#include "platform/Real48.h"

#include <QByteArray>
#include <QString>
#include <bit>
#include <cstdint>
#include <cstring>

class TByteReader {
public:
    TByteReader(const char *data, int size) : p_(reinterpret_cast<const std::uint8_t *>(data)), size_(size) {}
    explicit TByteReader(const QByteArray &b) : TByteReader(b.constData(), int(b.size())) {}

    int Pos() const { return pos_; }
    void Seek(int pos) { pos_ = pos; }
    void Skip(int n) { pos_ += n; }
    int Size() const { return size_; }
    // True once a read went past the end; such reads give zeros.
    bool Overrun() const { return overrun_; }

    std::uint8_t U8();
    std::int8_t I8() { return std::int8_t(U8()); }
    std::uint16_t U16()
    {
        std::uint8_t b[2];
        Read(b, 2);
        return std::uint16_t(b[0] | (b[1] << 8));
    }
    std::int16_t I16() { return std::int16_t(U16()); }
    std::uint32_t U32()
    {
        std::uint8_t b[4];
        Read(b, 4);
        return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    }
    std::int32_t I32() { return std::int32_t(U32()); }
    std::uint64_t U64()
    {
        const std::uint64_t lo = U32();
        const std::uint64_t hi = U32();
        return lo | (hi << 32);
    }
    std::int64_t I64() { return std::int64_t(U64()); }
    float F32() { return std::bit_cast<float>(U32()); }
    double F64() { return std::bit_cast<double>(U64()); }
    double Real48();
    // A fixed-length, zero-terminated ANSI (Windows-1251) text field.
    QString AnsiField(int size);
    QString OemField(int size);
    QByteArray Bytes(int n);
    // Inside the data the bytes are copied here; the rest (zeros past the end) is ReadPastEnd.
    void Read(void *dst, int n)
    {
        if (n > 0 && pos_ >= 0 && pos_ <= size_ - n) {
            std::memcpy(dst, p_ + pos_, size_t(n));
            pos_ += n;
            return;
        }
        ReadPastEnd(dst, n);
    }

private:
    void ReadPastEnd(void *dst, int n);

    const std::uint8_t *p_;
    int size_;
    int pos_ = 0;
    bool overrun_ = false;
};

class TByteWriter {
public:
    explicit TByteWriter(QByteArray &out) : out_(out) {}
    // Writes at the given position, growing the buffer with zeros where needed.
    void Seek(int pos) { pos_ = pos; }
    int Pos() const { return pos_; }

    void U8(std::uint8_t v);
    void I8(std::int8_t v) { U8(std::uint8_t(v)); }
    void U16(std::uint16_t v);
    void I16(std::int16_t v) { U16(std::uint16_t(v)); }
    void U32(std::uint32_t v);
    void I32(std::int32_t v) { U32(std::uint32_t(v)); }
    void U64(std::uint64_t v);
    void I64(std::int64_t v) { U64(std::uint64_t(v)); }
    void F32(float v);
    void F64(double v);
    void Real48(double v);
    void AnsiField(const QString &text, int size);
    void OemField(const QString &text, int size);
    void Bytes(const QByteArray &b);
    void Write(const void *src, int n);
    void Zeros(int n);

private:
    QByteArray &out_;
    int pos_ = 0;
};
