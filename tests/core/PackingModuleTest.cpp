/*
 * Loads the packing module, writes three parts to a zip file and reads them back, then looks at
 * the raw bytes and at reading chosen parts from memory. The parts cover stored text, 5000 equal
 * bytes that compress well, and an empty one.
 */
#include "core/PackingModule.h"
#include "core/packing/Packing.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

// The packing module is found beside the program and carries zip parts there and back, in order,
// the stored media type part among them.
TEST(PackingModule, LoadsBesideTheProgramAndRoundTripsAZip)
{
    QString why;
    const TPacking *packing = PackingModule(&why);
    ASSERT_NE(packing, nullptr) << why.toStdString();
    const QList<std::pair<QString, QByteArray>> parts = {
        {QStringLiteral("mimetype"), QByteArrayLiteral("application/vnd.oasis.opendocument.text")},
        {QStringLiteral("content.xml"), QByteArray(5000, 'x')},
        {QStringLiteral("empty"), QByteArray()},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile out(dir.filePath(QStringLiteral("doc.zip")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    QString error;
    ASSERT_TRUE(packing->SaveZip(out, parts, error)) << error.toStdString();
    // LoadZip opens the file by name, so it must be complete on disk first.
    out.close();
    QList<std::pair<QString, QByteArray>> back;
    ASSERT_TRUE(packing->LoadZip(out.fileName(), back, error)) << error.toStdString();
    EXPECT_EQ(back, parts);
    QFile raw(out.fileName());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    // The media type part comes first and uncompressed.
    EXPECT_EQ(bytes.mid(30, 8), QByteArrayLiteral("mimetype"));
    // A local zip header has 30 fixed bytes, and the 8 letters of the name end at offset 38.
    // Finding the text unchanged between there and the next name shows that it was not compressed.
    const qsizetype at = bytes.indexOf(parts[0].second);
    EXPECT_GT(at, 38);
    EXPECT_LT(at, bytes.indexOf("content.xml"));

    QHash<QString, QByteArray> some;
    ASSERT_TRUE(packing->ReadZipParts(bytes, {QStringLiteral("content.xml")}, 1 << 20, some, error)) << error.toStdString();
    EXPECT_EQ(some.keys(), QStringList{QStringLiteral("content.xml")});
    // The number limits the unpacked size: 5000 bytes pass under 1 << 20 but not under 100.
    EXPECT_FALSE(packing->ReadZipParts(bytes, {QStringLiteral("content.xml")}, 100, some, error));
    EXPECT_FALSE(packing->ReadZipParts(QByteArrayLiteral("no zip at all"), {QStringLiteral("content.xml")}, 1 << 20, some, error));
    EXPECT_FALSE(error.isEmpty());
}
