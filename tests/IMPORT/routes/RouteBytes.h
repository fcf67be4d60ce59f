#pragma once
// Route files built byte by byte for the tests, apart from the program's writer: a head and items
// laid out at their offsets, with chosen bytes in the undefined places to see them cleared.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>

namespace routebytes {

// Windows-1251 bytes of Cyrillic text (А..я) and ASCII.
inline QByteArray Cp1251(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            out.append(char(u));
        else if (u >= 0x410 && u <= 0x44F)
            out.append(char(0xC0 + (u - 0x410)));
        else
            out.append('?');
    }
    return out;
}

// A length-prefixed string of 61 bytes; the bytes behind the characters are filled with fill.
inline void PutString(QByteArray &b, int at, const QString &text, char fill = '\0')
{
    const QByteArray chars = Cp1251(text);
    b[at] = char(chars.size());
    for (int i = 0; i < 60; ++i)
        b[at + 1 + i] = i < chars.size() ? chars[i] : fill;
}

inline void PutInt(QByteArray &b, int at, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(std::uint32_t(v) >> (8 * i));
}

inline void PutDouble(QByteArray &b, int at, double d)
{
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        b[at + i] = char(v >> (8 * i));
}

inline QByteArray Header(const char *signature, const QString &name, char fill = '\0')
{
    QByteArray b(67, '\0');
    std::memcpy(b.data(), signature, 6);
    PutString(b, 6, name, fill);
    return b;
}

struct TItemFields {
    bool children, next;
    QString name;
    int kind;
    QString station, level3, level4, machine;
    int channel = 0;
};

inline QByteArray Item(const TItemFields &s, char fill = '\0')
{
    QByteArray b(406, '\0');
    b[0] = s.children ? 1 : 0;
    b[1] = s.next ? 1 : 0;
    PutString(b, 2, s.name, fill);
    PutString(b, 63, s.name, fill);
    b[124] = char(s.kind);
    PutString(b, 125, s.station, fill);
    PutString(b, 186, s.level3, fill);
    PutString(b, 247, s.level4, fill);
    PutString(b, 308, s.machine, fill);
    PutInt(b, 369, s.channel);
    PutInt(b, 373, 4);
    PutInt(b, 377, 2);
    PutInt(b, 381, 800);
    PutDouble(b, 385, 0);
    PutDouble(b, 393, 1000);
    PutInt(b, 401, 1);
    b[405] = 0;
    return b;
}

inline void Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline QByteArray Read(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

}  // namespace routebytes
