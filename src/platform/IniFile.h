#pragma once
// INI files with the behaviour of Windows profile files, which every settings and description
// file of the archive follows:
//  - section and key names match without regard to letter case; the first match wins;
//  - names and values are trimmed of blanks; a value in matching quotes loses them;
//  - lines starting with ';' are comments and never match;
//  - a write replaces only the line of its key (or inserts one line, or appends the section),
//    every other line keeps its bytes, and the file is written at once (or, inside a TIniBatch,
//    together with the batch's other writes at its commit);
//  - text is Windows-1251 on disk, new lines end in CR LF;
//  - reads of absent keys give the caller's default; booleans are integers, non-zero is true.
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

// A value as the file reads it back from the text written after its key's "=": blanks and tabs
// around it trimmed, then one pair of matching enclosing quotes (double or single) dropped;
// `quoted` (when given) tells whether quotes were dropped.
QString IniValueAsRead(const QString &written, bool *quoted = nullptr);

class TIniFile {
public:
    explicit TIniFile(const QString &fileName);

    const QString &FileName() const { return fileName_; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // Accepts both ',' and '.' as the decimal separator; the default when the text is no number.
    double ReadFloat(const QString &section, const QString &key, double def) const;

    // Each returns false when the file could not be written; the file then keeps its old bytes
    // and LastError() tells the user why.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    // Written with the decimal comma of the program's Russian locale.
    bool WriteFloat(const QString &section, const QString &key, double value);

    // The reason the last write failed, for the user ("на диске нет места"); empty after a success.
    const QString &LastError() const { return lastError_; }

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const;        // key names in file order
    QStringList ReadSections() const;                             // section names in file order
    QStringList ReadSectionValues(const QString &section) const;  // "key=value" lines
    bool DeleteKey(const QString &section, const QString &key);
    bool EraseSection(const QString &section);

    // Parses a Windows integer text: optional sign, decimal, "$" or "0x" hexadecimal.
    static bool ParseInt(const QString &text, int &value);

private:
    friend class TIniBatch;

    struct Line {
        QByteArray raw;  // bytes of the line without its end
        QByteArray eol;  // "\r\n", "\n" or empty for a last line without end
        enum Kind { Other, Section, Key } kind = Other;
        QString name;   // section or key name, trimmed
        QString value;  // key value, trimmed, quotes removed
    };

    // What one stat of the file tells: whether it exists, its size, modification time to the
    // nanosecond, device and inode (a QSaveFile write replaces the file, so the inode changes).
    struct Stamp {
        bool exists = false;
        long long size = 0, mtimeSec = 0, mtimeNsec = 0;
        unsigned long long dev = 0, ino = 0;
        bool operator==(const Stamp &) const = default;
    };
    static Stamp StatFile(const QByteArray &nativeName);

    void Refresh() const;
    void Parse(const QByteArray &data) const;
    bool Save() const;
    // Index of the first section line with that name, or -1; end is one past its last line.
    int FindSection(const QString &section, int *end = nullptr) const;
    int FindKey(int sectionLine, int sectionEnd, const QString &key) const;
    static Line MakeLine(const QByteArray &raw, const QByteArray &eol);
    // Rebuilds sectionIndex_ from lines_.
    void Reindex() const;
    // Back to the lines of data_: the edits that were not written are dropped.
    void Revert() const;

    QString fileName_;
    mutable std::vector<Line> lines_;
    // Case-folded section name to the line of its first occurrence, so a lookup does not walk a
    // file of many sections line by line.
    mutable QHash<QString, int> sectionIndex_;
    mutable QByteArray data_;  // the file's bytes as last read or written
    mutable bool loaded_ = false;
    mutable Stamp stamp_;             // the file as data_ was taken from it
    mutable unsigned long long saves_ = 0;  // the process's save count at that time
    mutable QString lastError_;
    mutable QByteArray nativeName_;   // fileName_ encoded for stat, made once
    int batchDepth_ = 0;        // open TIniBatch scopes on this object
    mutable bool pending_ = false;  // lines_ holds edits of a batch not yet written
};

// Several writes of one file made as one: while a batch lives, the writes, deletions and erasures
// on its file object change only the object's lines (they return true and reads see them); Commit()
// writes the file once. On disk the file is therefore the old one or the new one with every key,
// never one between, and it is written once instead of at every key. Batches on one object may
// nest: the outermost one writes (or drops) the edits of them all.
//
// A batch ended without Commit() (an exception, an early return) writes nothing and drops its
// edits, which is what a crash in the middle leaves as well.
class TIniBatch {
public:
    explicit TIniBatch(TIniFile &ini);
    ~TIniBatch();
    TIniBatch(const TIniBatch &) = delete;
    TIniBatch &operator=(const TIniBatch &) = delete;

    // Writes the file when anything changed (an outer batch writes it at its own commit); false
    // when the write failed: the file keeps its old bytes, the object forgets the batch's edits,
    // and ini.LastError() tells the user why. A second call returns the first one's result.
    bool Commit();

private:
    TIniFile &ini_;
    bool open_ = true;
    bool result_ = true;
};
