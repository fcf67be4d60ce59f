#include "platform/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <cstring>

QString AnsiToString(const QByteArray &bytes)
{
    // Plain ASCII reads the same in every code page; the rest goes through one decoder per thread
    // (opening a converter costs far more than decoding a short field).
    const char *p = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80)
        ++i;
    if (i == n)
        return QString::fromLatin1(p, n);
    thread_local QStringDecoder d("windows-1251", QStringConverter::Flag::Stateless);
    return d(bytes);
}

QByteArray StringToAnsi(const QString &text)
{
    QStringEncoder e("windows-1251", QStringConverter::Flag::Default);
    return e(text);
}

QString OemToString(const QByteArray &bytes)
{
    QStringDecoder d("IBM866");
    return d(bytes);
}

QByteArray StringToOem(const QString &text)
{
    QStringEncoder e("IBM866");
    return e(text);
}

QString AnsiFromField(const char *field, int size)
{
    int n = 0;
    while (n < size && field[n] != 0)
        ++n;
    return AnsiToString(QByteArray(field, n));
}

void AnsiToField(const QString &text, char *field, int size)
{
    if (size <= 0)
        return;
    std::memset(field, 0, size);
    QByteArray b = StringToAnsi(text);
    const int n = std::min<int>(b.size(), size - 1);
    std::memcpy(field, b.constData(), n);
}
