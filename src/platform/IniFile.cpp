/*
 * Holds an INI file as a list of lines, each with its original bytes beside the parsed name and
 * value, so writing back the untouched ones changes nothing. Reads and edits first call Refresh,
 * then find the section through a hash index and the key by scanning that section. An edit changes
 * the lines and ends in Save, which writes the whole file or, inside a batch, only marks the edits
 * pending. Line numbers hold only until the lines next change, hence the reindexing in Parse and
 * Save.
 */
#include "platform/IniFile.h"
#include "platform/WholeFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QtGlobal>

#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdint>

namespace {

// Counts the saves of every TIniFile of the process. A file replaced twice within the coarse clock
// tick of the file system can come back with the same size, time stamp and even the inode number
// of the file an object last read; after a save in this process an object therefore compares
// the bytes once instead of trusting the stamp.
std::atomic<unsigned long long> SaveCount{0};

bool SameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString TrimBlanksAndTabs(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

}  // namespace

QString IniValueAsRead(const QString &written, bool *quoted)
{
    QString v = TrimBlanksAndTabs(written);
    // The size test keeps a lone quote character as a value. Blanks inside the quotes survive
    // because trimming came first: `" a "` gives ` a `.
    const bool enclosed = v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front();
    if (enclosed)
        v = v.mid(1, v.size() - 2);
    if (quoted)
        *quoted = enclosed;
    return v;
}

TIniFile::TIniFile(const QString &fileName) : fileName_(fileName) {}

TIniFile::Line TIniFile::MakeLine(const QByteArray &raw, const QByteArray &eol)
{
    Line l;
    l.raw = raw;
    l.eol = eol;
    const QString text = TrimBlanksAndTabs(AnsiToString(raw));
    // Blank and comment lines stay of kind Other, so no lookup matches them, but Save still writes
    // their bytes.
    if (text.isEmpty() || text.startsWith(u';'))
        return l;
    if (text.startsWith(u'[')) {
        // Text behind the bracket is ignored, and a header without a closing bracket takes the
        // rest of the line: "[ Main ] x" and "[Main" both give "Main".
        const int close = int(text.indexOf(u']'));
        l.kind = Line::Section;
        l.name = TrimBlanksAndTabs(close > 0 ? text.mid(1, close - 1) : text.mid(1));
        return l;
    }
    l.kind = Line::Key;
    // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". A line without one is
    // a key with an empty value.
    const int eq = int(text.indexOf(u'='));
    if (eq < 0) {
        l.name = text;
        return l;
    }
    l.name = TrimBlanksAndTabs(text.left(eq));
    l.value = IniValueAsRead(text.mid(eq + 1));
    return l;
}

// Splits the bytes so that joining each line's raw and eol gives back exactly the same data. A
// last line without a line feed gets an empty eol, which WriteString must fill in before it adds
// anything behind it.
void TIniFile::Parse(const QByteArray &data) const
{
    lines_.clear();
    int pos = 0;
    const int n = int(data.size());
    while (pos < n) {
        int nl = int(data.indexOf('\n', pos));
        QByteArray raw, eol;
        if (nl < 0) {
            raw = data.mid(pos);
            pos = n;
        } else {
            raw = data.mid(pos, nl - pos);
            eol = "\n";
            if (raw.endsWith('\r')) {
                raw.chop(1);
                eol = "\r\n";
            }
            pos = nl + 1;
        }
        lines_.push_back(MakeLine(raw, eol));
    }
    Reindex();
}

void TIniFile::Reindex() const
{
    sectionIndex_.clear();
    const int n = int(lines_.size());
    for (int i = 0; i < n; ++i) {
        if (lines_[i].kind != Line::Section)
            continue;
        const QString folded = lines_[i].name.toCaseFolded();
        // Keeps the first of several sections with the same name; the keys of later ones are not
        // reached by lookups.
        if (!sectionIndex_.contains(folded))
            sectionIndex_.insert(folded, i);
    }
}

TIniFile::Stamp TIniFile::StatFile(const QByteArray &nativeName)
{
    Stamp st;
    struct stat sb;
    if (::stat(nativeName.constData(), &sb) != 0 || !S_ISREG(sb.st_mode))
        return st;
    st.exists = true;
    st.size = sb.st_size;
    st.mtimeSec = sb.st_mtim.tv_sec;
    st.mtimeNsec = sb.st_mtim.tv_nsec;
    st.dev = sb.st_dev;
    st.ino = sb.st_ino;
    return st;
}

void TIniFile::Refresh() const
{
    // One stat tells whether the file may have changed since it was last read or written; only
    // then are its bytes read, and they are parsed again only when they differ.
    if (pending_)
        return;  // a batch's edits stand until its commit
    if (nativeName_.isEmpty())
        nativeName_ = QFile::encodeName(fileName_);
    // The stat is taken before the bytes are read: if the file changes in between, the stored
    // stamp is the older one and the next Refresh looks again.
    const Stamp now = StatFile(nativeName_);
    const unsigned long long saves = SaveCount.load(std::memory_order_acquire);
    if (loaded_ && now == stamp_ && saves == saves_)
        return;
    saves_ = saves;
    stamp_ = now;
    QFile f(fileName_);
    // A missing or unreadable file counts as empty, so reads give their defaults. The cleared
    // stamp differs from that of an existing file, so one that could not be opened is tried again
    // next time.
    if (!now.exists || !f.open(QIODevice::ReadOnly)) {
        lines_.clear();
        sectionIndex_.clear();
        data_.clear();
        stamp_ = Stamp();
        loaded_ = true;
        return;
    }
    const QByteArray data = f.readAll();
    if (loaded_ && data == data_)
        return;
    Parse(data);
    data_ = data;
    loaded_ = true;
}

void TIniFile::Revert() const
{
    Parse(data_);
}

bool TIniFile::Save() const
{
    // Needed even when the write is deferred, as reads inside the batch look up the edited lines
    // through the index.
    Reindex();
    if (batchDepth_ > 0) {
        pending_ = true;
        return true;
    }
    // Cleared before the write, so that after a failure Refresh is not held back by edits that
    // Revert has dropped.
    pending_ = false;
    QByteArray out;
    for (const Line &l : lines_) {
        out += l.raw;
        out += l.eol;
    }
    if (!WriteFileWhole(fileName_, out, &lastError_)) {
        // The object goes on reading what the file holds, not the edit it failed to keep.
        Revert();
        return false;
    }
    lastError_.clear();
    data_ = out;
    // fetch_add returns the count before this save, hence the + 1: from 4 the counter goes to 5
    // and 5 is stored. With the new stamp and data_, the next Refresh need not read back the
    // object's own write.
    saves_ = SaveCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    stamp_ = StatFile(QFile::encodeName(fileName_));
    return true;
}

int TIniFile::FindSection(const QString &section, int *end) const
{
    const auto found = sectionIndex_.constFind(section.toCaseFolded());
    if (found == sectionIndex_.constEnd())
        return -1;
    const int i = found.value();
    if (end) {
        const int n = int(lines_.size());
        int j = i + 1;
        while (j < n && lines_[j].kind != Line::Section)
            ++j;
        *end = j;
    }
    return i;
}

int TIniFile::FindKey(int sectionLine, int sectionEnd, const QString &key) const
{
    for (int i = sectionLine + 1; i < sectionEnd; ++i)
        if (lines_[i].kind == Line::Key && SameName(lines_[i].name, key))
            return i;
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    Refresh();
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0)
        return def;
    const int k = FindKey(s, end, key);
    return k < 0 ? def : lines_[k].value;
}

// Leaves value untouched when it returns false. Blanks are not skipped, and the sign comes before
// the base prefix: "-0x10" is -16.
bool TIniFile::ParseInt(const QString &text, int &value)
{
    QStringView t(text);
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.front() == u'-';
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty() || t.size() > 20)
        return false;
    std::uint64_t v = 0;
    for (QChar c : t) {
        // Limits digits to ASCII, since digitValue would also accept the decimal digits of other
        // scripts.
        const int d = c.unicode() < 128 ? QChar::fromLatin1(char(c.unicode())).digitValue() : -1;
        int digit = d;
        if (base == 16 && d < 0) {
            const char16_t l = QChar(c).toLower().unicode();
            digit = (l >= u'a' && l <= u'f') ? int(l - u'a') + 10 : -1;
        }
        if (digit < 0)
            return false;
        v = v * base + std::uint64_t(digit);
        // Checked at each digit, so v stays below 2^32 before the next multiplication and cannot
        // overflow its 64 bits.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // Hexadecimal texts may use all 32 bits ($FFFFFFFF is -1); decimal ones must fit an integer.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : std::uint64_t(INT_MAX) + (negative ? 1 : 0);
    if (v > limit)
        return false;
    const std::int32_t magnitude = std::int32_t(std::uint32_t(v));
    // Negated as unsigned because the magnitude 2147483648 has no positive int; "-2147483648" thus
    // comes out as INT_MIN without signed overflow.
    value = negative ? std::int32_t(0u - std::uint32_t(magnitude)) : magnitude;
    return true;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    // An absent key and an empty value both arrive as an empty text, which ParseInt rejects, so
    // both give the default.
    const QString s = ReadString(section, key, QString());
    int v = 0;
    return ParseInt(s, v) ? v : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    QString s = ReadString(section, key, QString());
    if (s.isEmpty())
        return def;
    s.replace(u',', u'.');
    bool ok = false;
    const double v = s.toDouble(&ok);
    return ok ? v : def;
}

bool TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    Refresh();
    // A value is one line of the file: a line break in it would start lines (keys, sections) of
    // its own, so it is written as a blank.
    QString oneLine = value;
    oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray text = StringToAnsi(key + u'=' + oneLine);
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0) {
        if (!lines_.empty()) {
            Line &last = lines_.back();
            // Without a line end here the new header would run on in the file's last line.
            if (last.eol.isEmpty())
                last.eol = "\r\n";
            if (!TrimBlanksAndTabs(AnsiToString(last.raw)).isEmpty())
                lines_.push_back(MakeLine(QByteArray(), "\r\n"));
        }
        lines_.push_back(MakeLine(StringToAnsi(u'[' + section + u']'), "\r\n"));
        lines_.push_back(MakeLine(text, "\r\n"));
        return Save();
    }
    const int k = FindKey(s, end, key);
    if (k >= 0) {
        // Keep the key's own spelling and the line's end; a line that would not change is not
        // written again (start-up stores many settings that are already there).
        const QByteArray raw = StringToAnsi(lines_[k].name + u'=' + oneLine);
        if (raw == lines_[k].raw)
            return true;
        lines_[k] = MakeLine(raw, lines_[k].eol);
        return Save();
    }
    // Insert behind the last non-blank line of the section.
    int at = end;
    // Steps back over the blank lines that separate sections, but not over comments, and stops
    // right below the header. With the header at 0, a key at 1, a blank at 2 and the next header
    // at 3, the new key goes in at 2.
    while (at > s + 1 && lines_[at - 1].kind == Line::Other && TrimBlanksAndTabs(AnsiToString(lines_[at - 1].raw)).isEmpty())
        --at;
    if (lines_[at - 1].eol.isEmpty())
        lines_[at - 1].eol = "\r\n";
    lines_.insert(lines_.begin() + at, MakeLine(text, "\r\n"));
    return Save();
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // Keeps 15 significant digits, so 0.1 is stored as "0,1"; a double that needs more digits
    // reads back rounded.
    QString t = QString::number(value, 'g', 15);
    t.replace(u'.', u',');
    return WriteString(section, key, t);
}

bool TIniFile::SectionExists(const QString &section) const
{
    Refresh();
    return FindSection(section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    Refresh();
    int end = 0;
    const int s = FindSection(section, &end);
    return s >= 0 && FindKey(s, end, key) >= 0;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    Refresh();
    QStringList keys;
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0)
        return keys;
    // Repeated keys are listed each time they occur, though ReadString finds only the first.
    for (int i = s + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key)
            keys << lines_[i].name;
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    Refresh();
    QStringList names;
    for (const Line &l : lines_)
        if (l.kind == Line::Section)
            names << l.name;
    return names;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const
{
    Refresh();
    QStringList out;
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0)
        return out;
    // Built from the parsed fields: enclosing quotes are gone, and a key line without "=" comes
    // out with one.
    for (int i = s + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key)
            out << lines_[i].name + u'=' + lines_[i].value;
    return out;
}

bool TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Refresh();
    int end = 0;
    const int s = FindSection(section, &end);
    // Nothing to delete counts as success and leaves the file unwritten.
    if (s < 0)
        return true;
    const int k = FindKey(s, end, key);
    if (k < 0)
        return true;
    lines_.erase(lines_.begin() + k);
    return Save();
}

bool TIniFile::EraseSection(const QString &section)
{
    Refresh();
    int end = 0;
    const int s = FindSection(section, &end);
    if (s < 0)
        return true;
    // Takes the header and all lines up to the next header, comments and blanks included.
    lines_.erase(lines_.begin() + s, lines_.begin() + end);
    return Save();
}

TIniBatch::TIniBatch(TIniFile &ini) : ini_(ini) { ++ini_.batchDepth_; }

TIniBatch::~TIniBatch()
{
    if (!open_)
        return;
    // An inner batch that ends uncommitted only lowers the depth; its edits stay pending and the
    // outermost batch decides about them.
    if (--ini_.batchDepth_ == 0 && ini_.pending_) {
        ini_.pending_ = false;
        ini_.Revert();
        qWarning("%s: the writes of an unfinished batch were dropped", qUtf8Printable(ini_.FileName()));
    }
}

bool TIniBatch::Commit()
{
    if (!open_)
        return result_;
    // Closed first, so the destructor does not lower the depth a second time.
    open_ = false;
    // The depth must reach 0 before Save, which would otherwise just mark the edits pending again.
    // In a nested batch, true means only that the write was left to the outer one.
    if (--ini_.batchDepth_ > 0 || !ini_.pending_)
        return result_ = true;
    return result_ = ini_.Save();
}
