#include "reports/DocPackage.h"

#include <QFile>
#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct TArchiveReadDeleter {
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct TArchiveWriteDeleter {
    void operator()(struct archive *a) const { archive_write_free(a); }
};

QString ArchiveError(struct archive *a)
{
    const char *e = archive_error_string(a);
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("zip error");
}

la_ssize_t WriteToSaveFile(struct archive *, void *client, const void *buffer, size_t length)
{
    auto *f = static_cast<QSaveFile *>(client);
    const qint64 n = f->write(static_cast<const char *>(buffer), qint64(length));
    return n < 0 ? -1 : la_ssize_t(n);
}

// A fixed time for every part, so one content always gives one file.
constexpr time_t kPartTime = 1262304000;  // 2010-01-01

}  // namespace

bool TDocPackage::Load(const QString &fileName)
{
    parts_.clear();
    error_.clear();
    std::unique_ptr<struct archive, TArchiveReadDeleter> a(archive_read_new());
    archive_read_support_format_zip(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 65536) != ARCHIVE_OK) {
        error_ = ArchiveError(a.get());
        return false;
    }
    struct archive_entry *entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : archive_entry_pathname(entry));
        if (archive_entry_filetype(entry) == AE_IFDIR || name.endsWith(u'/'))
            continue;
        QByteArray data;
        char buffer[65536];
        la_ssize_t n;
        while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(n));
        if (n < 0) {
            error_ = ArchiveError(a.get());
            parts_.clear();
            return false;
        }
        parts_.append({name, data});
    }
    if (rc != ARCHIVE_EOF) {
        error_ = ArchiveError(a.get());
        parts_.clear();
        return false;
    }
    if (parts_.isEmpty()) {
        error_ = QStringLiteral("empty zip");
        return false;
    }
    return true;
}

bool TDocPackage::Save(const QString &fileName) const
{
    error_.clear();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = file.errorString();
        return false;
    }
    std::unique_ptr<struct archive, TArchiveWriteDeleter> a(archive_write_new());
    archive_write_set_format_zip(a.get());
    archive_write_set_bytes_in_last_block(a.get(), 1);
    if (archive_write_open(a.get(), &file, nullptr, WriteToSaveFile, nullptr) != ARCHIVE_OK) {
        error_ = ArchiveError(a.get());
        return false;
    }
    for (const auto &[name, data] : parts_) {
        // The ODF media type part is read by its byte position: stored, without a data descriptor.
        const bool stored = name == QLatin1String("mimetype");
        if (stored)
            archive_write_zip_set_compression_store(a.get());
        else
            archive_write_zip_set_compression_deflate(a.get());
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry *)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(entry.get(), name.toUtf8().constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), data.size());
        archive_entry_set_mtime(entry.get(), kPartTime, 0);
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK ||
            (data.size() > 0 && archive_write_data(a.get(), data.constData(), size_t(data.size())) != la_ssize_t(data.size()))) {
            error_ = ArchiveError(a.get());
            return false;
        }
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK) {
        error_ = ArchiveError(a.get());
        return false;
    }
    if (!file.commit()) {
        error_ = file.errorString();
        return false;
    }
    return true;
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
    return QByteArray();
}

void TDocPackage::SetPart(const QString &name, const QByteArray &data)
{
    for (auto &p : parts_)
        if (p.first == name) {
            p.second = data;
            return;
        }
    parts_.append({name, data});
}

QStringList TDocPackage::Names() const
{
    QStringList names;
    for (const auto &p : parts_)
        names << p.first;
    return names;
}
