// The packing module: libarchive's zip and 7z, libfreexl's .xls reader behind TPacking.
#include "core/packing/Packing.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <archive.h>
#include <archive_entry.h>
#include <freexl.h>

#include <algorithm>
#include <memory>

namespace {

// Lets a unique_ptr own a read handle, so the early returns of the zip readers release it without
// a call of their own.
struct TArchiveReadDeleter {
    void operator()(struct archive *a) const { archive_read_free(a); }
};
struct TArchiveWriteDeleter {
    void operator()(struct archive *a) const { archive_write_free(a); }
};

// libarchive returns a null pointer when it has recorded no message, so a fixed text stands in and
// the caller still gets a non-empty error.
QString ArchiveError(struct archive *a)
{
    const char *e = archive_error_string(a);
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("zip error");
}

// Output callback of libarchive: client is the QIODevice handed over when the archive was opened.
// The library expects the number of bytes taken, or -1 for a failure, which then surfaces as an
// error of the write or close call that caused it.
la_ssize_t WriteToDevice(struct archive *, void *client, const void *buffer, size_t length)
{
    auto *f = static_cast<QIODevice *>(client);
    const qint64 n = f->write(static_cast<const char *>(buffer), qint64(length));
    return n < 0 ? -1 : la_ssize_t(n);
}

// A fixed time for every part, so one content always gives one file.
constexpr time_t kPartTime = 1262304000;  // 2010-01-01

// Owns the write handle of one 7z archive. Freeing a handle that is still open also closes it, so
// the output device must outlive this object.
class TArchive7z {
public:
    TArchive7z() : a_(archive_write_new()) {}
    ~TArchive7z() { archive_write_free(a_); }
    struct archive *Handle() const { return a_; }
    QString Error() const
    {
        const char *e = archive_error_string(a_);
        return e ? QString::fromLocal8Bit(e) : QStringLiteral("archive error");
    }

private:
    struct archive *a_;
};

// Writes one file or folder as an archive member. A folder is a header alone; a file is read whole
// into memory first, because its size has to stand in the header before the data follows. On
// failure error is set and the archive is left unfinished for the caller to abandon.
bool AddEntry(struct archive *a, const QString &member, const QFileInfo &fi, QString &error)
{
    struct archive_entry *e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, member.toUtf8().constData());
    archive_entry_set_mtime(e, fi.lastModified().toSecsSinceEpoch(), 0);
    bool ok = true;
    if (fi.isDir()) {
        archive_entry_set_filetype(e, AE_IFDIR);
        archive_entry_set_perm(e, 0755);
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        if (!ok)
            error = QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
    } else {
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) {
            error = f.fileName() + QStringLiteral(": ") + f.errorString();
            // The entry is a plain pointer here, so this early return has to free it itself; the
            // other paths meet at the free below.
            archive_entry_free(e);
            return false;
        }
        const QByteArray data = f.readAll();
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, data.size());
        // The header must be accepted before data is sent. An empty file needs no data call, and a
        // count other than the full size is treated as a failure.
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             (data.isEmpty() || archive_write_data(a, data.constData(), size_t(data.size())) == la_ssize_t(data.size()));
        if (!ok)
            error = f.fileName() + QStringLiteral(": ") + QString::fromLocal8Bit(archive_error_string(a) ? archive_error_string(a) : "");
    }
    archive_entry_free(e);
    return ok;
}

class TArchivePacking final : public TPacking {
public:
    // Walks the zip once and unpacks just the wanted names. A name that the zip lacks is no error:
    // the result is still true and parts has no key for it. The hash is not cleared first, and
    // parts stored before a failure stay in it, so the caller should use the contents only after
    // true.
    bool ReadZipParts(const QByteArray &data, const QStringList &names, qint64 maxPart, QHash<QString, QByteArray> &parts,
                      QString &error) const override
    {
        std::unique_ptr<struct archive, TArchiveReadDeleter> a(archive_read_new());
        archive_read_support_format_zip(a.get());
        // The reader works on the bytes of data in place, so data has to stay unchanged until the
        // handle is freed.
        if (archive_read_open_memory(a.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK) {
            error = QStringLiteral("no zip package");
            return false;
        }
        struct archive_entry *entry = nullptr;
        int rc;
        while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
            const char *raw = archive_entry_pathname(entry);
            const QString name = raw ? QString::fromUtf8(raw) : QString();
            // An entry passed over here needs no reading; the next header call skips its data.
            if (!names.contains(name))
                continue;
            QByteArray part;
            char buffer[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0) {
                // The limit is tested on the unpacked bytes before they are appended, so a part
                // never grows past maxPart whatever size the entry declares. With maxPart 100000 a
                // first block of 65536 bytes fits, and a second full one would make 131072 and
                // ends the call.
                if (part.size() + n > maxPart) {
                    error = QStringLiteral("part %1 too large").arg(name);
                    return false;
                }
                part.append(buffer, qsizetype(n));
            }
            // The read loop ends with 0 at the end of the entry and with a negative value on an
            // error, so the two must be told apart here.
            if (n < 0) {
                const char *e = archive_error_string(a.get());
                error = QStringLiteral("zip part %1: %2").arg(name, e ? QString::fromLocal8Bit(e) : QStringLiteral("unreadable"));
                return false;
            }
            // If the zip holds the same name twice, the later entry replaces the earlier one.
            parts.insert(name, part);
        }
        // Only the end-of-archive code counts as success. A warning from the header call also
        // leaves the loop and is reported as a failure.
        if (rc != ARCHIVE_EOF) {
            const char *e = archive_error_string(a.get());
            error = QStringLiteral("zip: %1").arg(e ? QString::fromLocal8Bit(e) : QStringLiteral("unreadable"));
            return false;
        }
        return true;
    }

    // Unlike ReadZipParts this is all or nothing: parts is emptied at the start and again when an
    // entry cannot be read, so false always comes with an empty list.
    bool LoadZip(const QString &fileName, QList<std::pair<QString, QByteArray>> &parts, QString &error) const override
    {
        parts.clear();
        std::unique_ptr<struct archive, TArchiveReadDeleter> a(archive_read_new());
        archive_read_support_format_zip(a.get());
        if (archive_read_open_filename(a.get(), QFile::encodeName(fileName).constData(), 65536) != ARCHIVE_OK) {
            error = ArchiveError(a.get());
            return false;
        }
        struct archive_entry *entry = nullptr;
        int rc;
        while ((rc = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK) {
            // The UTF-8 form of the name is preferred; the raw name is the fallback when the
            // library cannot supply one.
            const QString name = QString::fromUtf8(archive_entry_pathname_utf8(entry) ? archive_entry_pathname_utf8(entry) : archive_entry_pathname(entry));
            // Folders are recognised by their type or by a trailing slash, since an entry may
            // carry just one of these marks.
            if (archive_entry_filetype(entry) == AE_IFDIR || name.endsWith(u'/'))
                continue;
            QByteArray data;
            char buffer[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a.get(), buffer, sizeof buffer)) > 0)
                data.append(buffer, qsizetype(n));
            if (n < 0) {
                error = ArchiveError(a.get());
                parts.clear();
                return false;
            }
            parts.append({name, data});
        }
        if (rc != ARCHIVE_EOF) {
            error = ArchiveError(a.get());
            parts.clear();
            return false;
        }
        // A zip of nothing but folders reads without an error yet ends here as empty.
        if (parts.isEmpty()) {
            error = QStringLiteral("empty zip");
            return false;
        }
        return true;
    }

    bool SaveZip(QIODevice &out, const QList<std::pair<QString, QByteArray>> &parts, QString &error) const override
    {
        std::unique_ptr<struct archive, TArchiveWriteDeleter> a(archive_write_new());
        archive_write_set_format_zip(a.get());
        // A last block size of 1 turns padding off, so the output ends with the last byte of the
        // zip.
        archive_write_set_bytes_in_last_block(a.get(), 1);
        if (archive_write_open(a.get(), &out, nullptr, WriteToDevice, nullptr) != ARCHIVE_OK) {
            error = ArchiveError(a.get());
            return false;
        }
        for (const auto &[name, data] : parts) {
            // The ODF media type part is read by its byte position: stored, without a data descriptor.
            const bool stored = name == QLatin1String("mimetype");
            // The compression choice stays in force for later entries, so it is set for each part.
            // Without the else branch, a part that follows "mimetype" would be stored as well.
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
                error = ArchiveError(a.get());
                return false;
            }
        }
        // Closing writes the zip's central directory, so the result must be checked here: the
        // deleter would also close the archive but drop the error. After a false return, out may
        // already hold part of the zip.
        if (archive_write_close(a.get()) != ARCHIVE_OK) {
            error = ArchiveError(a.get());
            return false;
        }
        return true;
    }

    bool Write7z(QIODevice &out, const QList<QPair<QString, QFileInfo>> &members, QString &error) const override
    {
        TArchive7z arc;
        struct archive *a = arc.Handle();
        // No padding of the last block: 7z readers take bytes after the header for damage.
        archive_write_set_bytes_in_last_block(a, 1);
        // The order matters: options apply to a format already chosen, and both must be settled
        // before the archive is opened. The chain stops at the first failure, whose message is
        // then still in the handle.
        if (archive_write_set_format_7zip(a) != ARCHIVE_OK || archive_write_set_format_option(a, "7zip", "compression", "bzip2") != ARCHIVE_OK ||
            archive_write_set_format_option(a, "7zip", "compression-level", "5") != ARCHIVE_OK ||
            archive_write_open2(a, &out, nullptr, WriteToDevice, nullptr, nullptr) != ARCHIVE_OK) {
            error = arc.Error();
            return false;
        }
        // AddEntry has already filled error when it fails, so it is passed on unchanged.
        for (const auto &m : members)
            if (!AddEntry(a, m.first, m.second, error))
                return false;
        // The archive is complete only after this call, which can still fail on the device, so
        // success is reported no earlier.
        if (archive_write_close(a) != ARCHIVE_OK) {
            error = arc.Error();
            return false;
        }
        return true;
    }

    // libfreexl reads only from a path. Numbers as their shortest exact text, texts as they are,
    // dates and times as the library writes them.
    bool ReadXlsFile(const QString &fileName, int row1, int col1, int row2, int col2, int maxRow,
                     const std::function<void(int, int, const QString &)> &put, QString &error) const override
    {
        const void *handle = nullptr;
        const int opened = freexl_open(QFile::encodeName(fileName).constData(), &handle);
        // Closes the workbook on each way out, including an exception thrown by put. The null test
        // covers an open that gave no handle.
        struct Closer {
            const void *h;
            ~Closer() { if (h) freexl_close(h); }
        } closer{handle};
        if (opened != FREEXL_OK || !handle) {
            error = QStringLiteral("not a readable .xls workbook (code %1)").arg(opened);
            return false;
        }
        unsigned int info = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            error = QStringLiteral("the workbook is password-protected");
            return false;
        }
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info < 1) {
            error = QStringLiteral("the workbook holds no sheet");
            return false;
        }
        unsigned int rows = 0;
        unsigned short cols = 0;
        // Dimensions and cell reads refer to the active sheet, so sheet 0 has to be selected
        // first.
        if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
            error = QStringLiteral("the first sheet cannot be read");
            return false;
        }
        // The library gives the count of rows and columns; cells beyond them are empty.
        const int lastRow = std::min(row2, int(std::min<unsigned int>(rows, unsigned(maxRow))) - 1);
        const int lastCol = std::min(col2, int(cols) - 1);
        // With 70 rows in the sheet, maxRow 50 and row2 99, the last row is min(99, 50 - 1) = 49.
        // An empty sheet gives a last row of -1, so nothing is put and the result is true.
        // Negative starts are raised to 0.
        for (int r = std::max(row1, 0); r <= lastRow; ++r)
            for (int c = std::max(col1, 0); c <= lastCol; ++c) {
                FreeXL_CellValue v{};
                if (freexl_get_cell_value(handle, unsigned(r), (unsigned short)(c), &v) != FREEXL_OK) {
                    error = QStringLiteral("cell %1 of row %2 cannot be read").arg(c + 1).arg(r + 1);
                    return false;
                }
                switch (v.type) {
                case FREEXL_CELL_INT: put(r, c, QString::number(v.value.int_value)); break;
                // The shortest form that reads back to the same double: 0.1 comes out as "0.1",
                // without trailing digits of its binary value.
                case FREEXL_CELL_DOUBLE: put(r, c, QString::number(v.value.double_value, 'g', QLocale::FloatingPointShortest)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        put(r, c, QString::fromUtf8(v.value.text_value));
                    break;
                // Empty cells and other types make no call to put, so the receiver must treat a
                // missing call as an empty cell.
                default: break;
                }
            }
        return true;
    }
};

}  // namespace

// C linkage keeps the symbol equal to the name the program looks up, and default visibility
// exports it. The object belongs to the module: callers must not delete it, nor use it after the
// module is unloaded. It has no fields, so calls share nothing through it.
extern "C" __attribute__((visibility("default"))) const TPacking *KeltorPacking()
{
    static const TArchivePacking packing;
    return &packing;
}
