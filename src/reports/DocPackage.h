#pragma once
// The zip container of an office document (OOXML or ODF): its parts by name, in their order.
// Read and written through libarchive, in the packing module (core/PackingModule.h). ODF wants its "mimetype" part first and stored
// uncompressed; the writer keeps a part named so that way.
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

class TDocPackage {
public:
    // False (and Error() set) when the file is no readable zip.
    bool Load(const QString &fileName);
    // Writes the parts to the file through a temporary file, so a failed write leaves no
    // half-written document; false (and Error() set) on failure.
    bool Save(const QString &fileName) const;

    bool Has(const QString &name) const;
    QByteArray Part(const QString &name) const;
    // Replaces the part, or appends it when there is none of that name.
    void SetPart(const QString &name, const QByteArray &data);
    QStringList Names() const;
    QString Error() const { return error_; }

private:
    QList<std::pair<QString, QByteArray>> parts_;
    mutable QString error_;
};
