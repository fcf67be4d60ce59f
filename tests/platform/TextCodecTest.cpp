#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

const char *const kAlphabet = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

TEST(TextCodec, CyrillicCodePages)
{
    const QString text = QString::fromUtf8(kAlphabet);
    // Windows-1251: А..я are C0..FF, Ё A8, ё B8.
    const QByteArray ansi = StringToAnsi(text);
    ASSERT_EQ(ansi.size(), 66);
    EXPECT_EQ(quint8(ansi[0]), 0xC0);
    EXPECT_EQ(quint8(ansi[6]), 0xA8);
    EXPECT_EQ(quint8(ansi[65]), 0xFF);
    EXPECT_EQ(AnsiToString(ansi), text);
    // CP866: А 80, п AF, р E0, я EF, Ё F0, ё F1.
    const QByteArray oem = StringToOem(text);
    ASSERT_EQ(oem.size(), 66);
    EXPECT_EQ(quint8(oem[0]), 0x80);
    EXPECT_EQ(quint8(oem[6]), 0xF0);
    EXPECT_EQ(quint8(oem[39]), 0xF1);
    EXPECT_EQ(quint8(oem[65]), 0xEF);
    EXPECT_EQ(OemToString(oem), text);
    // Every byte of 1251 above 7F except 98 has a character and comes back unchanged.
    QByteArray all;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x98 && b != 0x7F)
            all += char(b);
    EXPECT_EQ(StringToAnsi(AnsiToString(all)), all);
}

TEST(TextCodec, FixedFields)
{
    char field[6];
    AnsiToField(QString::fromUtf8("Привет мир"), field, 6);
    EXPECT_EQ(QByteArray(field, 6), QByteArray("\xCF\xF0\xE8\xE2\xE5\0", 6));  // at most size-1 characters
    EXPECT_EQ(AnsiFromField(field, 6), QString::fromUtf8("Приве"));
    AnsiToField(QStringLiteral("ab"), field, 6);
    EXPECT_EQ(QByteArray(field, 6), QByteArray("ab\0\0\0\0", 6));
    // A full field without a zero is read to its end.
    const char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(AnsiFromField(full, 3), QStringLiteral("xyz"));
    AnsiToField(QStringLiteral("ignored"), field, 0);  // no room: nothing written
    AnsiToField(QStringLiteral("ignored"), field, -1);
    EXPECT_EQ(field[0], 'a');
}

}  // namespace
