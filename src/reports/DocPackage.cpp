/*
 * Holds an office package in memory as an ordered list of name and data pairs, which Load fills,
 * the part methods search from the front, and Save writes out. Load and Save both need the packing
 * module and fail when it cannot be had.
 */
#include "reports/DocPackage.h"

#include "core/PackingModule.h"
#include "core/packing/Packing.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QBuffer>

bool TDocPackage::Load(const QString &fileName)
{
    // The old parts go first, so a failed load does not bring the previous document back.
    parts_.clear();
    error_.clear();
    const TPacking *packing = PackingModule(&error_);
    return packing && packing->LoadZip(fileName, parts_, error_);
}

bool TDocPackage::Save(const QString &fileName) const
{
    error_.clear();
    const TPacking *packing = PackingModule(&error_);
    if (!packing)
        return false;
    // The package is made in memory and then replaces the file as a whole.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (!packing->SaveZip(buffer, parts_, error_))
        return false;
    buffer.close();
    return WriteFileWhole(fileName, buffer.data(), &error_);
}

bool TDocPackage::Has(const QString &name) const
{
    for (const auto &p : parts_)
        if (p.first == name)
            return true;
    return false;
}

QByteArray TDocPackage::Part(const QString &name) const
{
    for (const auto &p : parts_)
        if (p.first == name)
            return p.second;
    // An absent part looks the same as an empty one here; Has tells them apart.
    return QByteArray();
}

void TDocPackage::SetPart(const QString &name, const QByteArray &data)
{
    for (auto &p : parts_)
        if (p.first == name) {
            p.second = data;
            return;
        }
    // New parts go last, so existing parts keep their order.
    parts_.append({name, data});
}

QStringList TDocPackage::Names() const
{
    QStringList names;
    for (const auto &p : parts_)
        names << p.first;
    return names;
}
