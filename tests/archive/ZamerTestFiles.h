#pragma once
// Measurement files assembled byte by byte from the format's layout tables, independently of the
// record writers, for the decoding and byte-exact tests.
#include "platform/BinaryIO.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstring>

namespace zamertest {

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Writes at absolute offsets of a growing buffer.
class TBytes {
public:
    QByteArray b;
    TBytes &At(int pos)
    {
        pos_ = pos;
        return *this;
    }
    TBytes &U8(int v) { return Put([&](TByteWriter &w) { w.U8(quint8(v)); }); }
    TBytes &I16(int v) { return Put([&](TByteWriter &w) { w.I16(qint16(v)); }); }
    TBytes &U16(int v) { return Put([&](TByteWriter &w) { w.U16(quint16(v)); }); }
    TBytes &I32(qint32 v) { return Put([&](TByteWriter &w) { w.I32(v); }); }
    TBytes &U32(quint32 v) { return Put([&](TByteWriter &w) { w.U32(v); }); }
    TBytes &F32(float v) { return Put([&](TByteWriter &w) { w.F32(v); }); }
    TBytes &F64(double v) { return Put([&](TByteWriter &w) { w.F64(v); }); }
    TBytes &R48(double v) { return Put([&](TByteWriter &w) { w.Real48(v); }); }
    TBytes &Raw(const QByteArray &d) { return Put([&](TByteWriter &w) { w.Bytes(d); }); }
    // Zero-terminated Windows-1251 text in a field of size bytes.
    TBytes &Text(const QString &s, int size)
    {
        QByteArray f(size, '\0');
        const QByteArray a = StringToAnsi(s);
        std::memcpy(f.data(), a.constData(), std::min<int>(a.size(), size - 1));
        return Raw(f);
    }
    // Length-prefixed text of the old layout in a field of size bytes.
    TBytes &Short(const QByteArray &s, int size)
    {
        QByteArray f(size, '\0');
        f[0] = char(s.size());
        std::memcpy(f.data() + 1, s.constData(), s.size());
        return Raw(f);
    }
    TBytes &Entry(int id, quint32 offset, quint32 size) { return I16(id).U32(offset).U32(size); }
    TBytes &Size(int size)
    {
        b.resize(size, '\0');
        return *this;
    }

private:
    template <class F>
    TBytes &Put(F f)
    {
        TByteWriter w(b);
        w.Seek(pos_);
        f(w);
        pos_ = w.Pos();
        return *this;
    }
    int pos_ = 0;
};

inline QByteArray Cp1251(const QString &s) { return StringToAnsi(s); }

}  // namespace zamertest
