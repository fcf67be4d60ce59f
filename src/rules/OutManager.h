#pragma once
// Where a rule's text output goes: appended to the output file, in Windows-1251, and shown as
// rows of the output window. The file is held open from the creation to the destruction; the
// program creates it beforehand, and a file that does not exist receives nothing. A run's output
// starts on a line of its own, also after an earlier output that ended inside a line.
#include "rules/VerdixExport.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <functional>

class VERDIX_EXPORT TOutManager {
public:
    explicit TOutManager(const QString &fileName);
    virtual ~TOutManager();
    TOutManager(const TOutManager &) = delete;
    TOutManager &operator=(const TOutManager &) = delete;

    // ---- virtual operations, in this order ----
    // Clears the pending write error; the file and the rows stay.
    virtual void Reset();
    // Appends the text to the file (no line end of its own) and to the rows: the line break
    // "\r\n" starts a new row, any other text goes on the last row.
    virtual void WriteText(const QString &text);

    // A new run begins: its output starts on a new row and, in the file, on a new line.
    void StartRun();

    const QString &FileName() const { return fileName_; }
    bool IsOpen() const { return file_.isOpen(); }
    // A write failed since the last Reset.
    bool WriteFailed() const { return writeFailed_; }
    // A write failed at any time since the creation (Reset does not clear it).
    bool EverFailed() const { return everFailed_; }
    // The output window's rows; RowsShown tells whether the window has been made.
    const QStringList &Rows() const { return rows_; }
    bool RowsShown() const { return rowsShown_; }
    // Told after every change of the rows (the output window shows them).
    std::function<void(const QStringList &rows)> OnRowsChanged;

private:
    QString fileName_;
    QFile file_;
    bool writeFailed_ = false;
    bool everFailed_ = false;
    QStringList rows_;
    bool rowsShown_ = false;
    // The file ended inside a line when it was opened: the first write starts a new one.
    bool needLineBreak_ = false;
    // The last byte the file holds (a line end for an empty file).
    char lastByte_ = '\n';
};
