#pragma once
// The zip and 7z containers and the binary .xls workbooks, read and written through libarchive
// and libfreexl in a module of their own (libkeltor_packing.so) that the program loads when a
// container or a workbook is first touched (core/PackingModule.h): the program starts without
// those libraries and the compression, crypto and XML libraries behind them. The module and the
// program share only this header.
#include <QByteArray>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QIODevice;

class TPacking {
public:
    virtual ~TPacking() = default;

    // The named parts of a zip held in memory; false when it is no zip or a part is larger than
    // maxPart bytes.
    virtual bool ReadZipParts(const QByteArray &data, const QStringList &names, qint64 maxPart, QHash<QString, QByteArray> &parts,
                              QString &error) const = 0;
    // Every file part of a zip file, in its order; false (and error set) when the file is no
    // readable zip or holds no part.
    virtual bool LoadZip(const QString &fileName, QList<std::pair<QString, QByteArray>> &parts, QString &error) const = 0;
    // The parts as a zip into out (open for writing), in their order, each with one fixed time; a
    // part named "mimetype" stored uncompressed.
    virtual bool SaveZip(QIODevice &out, const QList<std::pair<QString, QByteArray>> &parts, QString &error) const = 0;
    // A 7z archive (BZip2, level 5) into out (open for writing) of the members (name in the
    // archive, the file or folder it is).
    virtual bool Write7z(QIODevice &out, const QList<QPair<QString, QFileInfo>> &members, QString &error) const = 0;
    // The first worksheet of a binary .xls workbook file: put(row, column, text) for each cell with
    // a value in rows row1..row2 and columns col1..col2 (from 0, at most maxRow rows).
    virtual bool ReadXlsFile(const QString &fileName, int row1, int col1, int row2, int col2, int maxRow,
                             const std::function<void(int, int, const QString &)> &put, QString &error) const = 0;
};

// The module's entry point, looked up by this name: the one packing object of the module.
extern "C" {
using TPackingEntryFn = const TPacking *();
}
#define KELTOR_PACKING_ENTRY "KeltorPacking"
