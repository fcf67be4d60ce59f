// TIniFile on any bytes: every read agrees with the section listing, and a value written under a
// well-formed section and key reads back while every other key keeps its value.
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QHash>
#include <QPair>

namespace {

QString Trimmed(const QString &s)
{
    int b = 0, e = int(s.size());
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    return s.mid(b, e - b);
}

// Text that survives the file's code page unchanged.
bool Representable(const QString &s) { return AnsiToString(StringToAnsi(s)) == s; }

bool UsableName(const QString &s, bool section)
{
    if (s.isEmpty() || Trimmed(s) != s || !Representable(s) || s.contains(u'\r') || s.contains(u'\n'))
        return false;
    if (section)
        return !s.contains(u']');
    return !s.contains(u'=') && !s.startsWith(u'[') && !s.startsWith(u';');
}

// What a read gives back for a written value: line breaks became blanks, the ends are trimmed and
// one pair of matching quotes goes.
QString ReadsAs(QString v)
{
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    v = Trimmed(v);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

using TValues = QHash<QPair<QString, QString>, QString>;

// Every (section, key) pair as ReadString finds it, checked against ReadSectionValues.
TValues ReadEverything(const TIniFile &ini)
{
    TValues values;
    const QStringList sections = ini.ReadSections();
    for (const QString &s : sections) {
        FUZZ_CHECK(ini.SectionExists(s));
        const QStringList keys = ini.ReadSection(s);
        const QStringList lines = ini.ReadSectionValues(s);
        FUZZ_CHECK(keys.size() == lines.size());
        for (int i = 0; i < keys.size(); ++i) {
            const QString &k = keys[i];
            FUZZ_CHECK(ini.ValueExists(s, k));
            // The first line of the key (in any letter case) is the one a read finds.
            int first = 0;
            while (keys[first].compare(k, Qt::CaseInsensitive) != 0)
                ++first;
            const QString expected = lines[first].mid(keys[first].size() + 1);
            const QString got = ini.ReadString(s, k, QStringLiteral("\x01"));
            FUZZ_CHECK(got == expected);
            ini.ReadInteger(s, k, 0);
            ini.ReadFloat(s, k, 0.0);
            values.insert({s.toCaseFolded(), k.toCaseFolded()}, got);
        }
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString section = AnsiToString(QByteArray::fromStdString(in.ConsumeRandomLengthString(24)));
    const QString key = AnsiToString(QByteArray::fromStdString(in.ConsumeRandomLengthString(24)));
    const QString value = AnsiToString(QByteArray::fromStdString(in.ConsumeRandomLengthString(64)));
    const std::string file = in.ConsumeRemainingBytesAsString();

    const QString path = fuzz::ScratchDir() + QStringLiteral("T.INI");
    fuzz::WriteFile(path, file.data(), qsizetype(file.size()));
    TIniFile ini(path);
    const TValues before = ReadEverything(ini);

    if (!UsableName(section, true) || !UsableName(key, false) || !Representable(value))
        return 0;
    FUZZ_CHECK(ini.WriteString(section, key, value));
    FUZZ_CHECK(ini.ReadString(section, key, QStringLiteral("\x01")) == ReadsAs(value));
    // A fresh object reads the same from the file.
    TIniFile again(path);
    FUZZ_CHECK(again.ReadString(section, key, QStringLiteral("\x01")) == ReadsAs(value));
    const TValues after = ReadEverything(again);
    const QPair<QString, QString> written{section.toCaseFolded(), key.toCaseFolded()};
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == written)
            continue;
        FUZZ_CHECK(after.value(it.key(), QStringLiteral("\x02")) == it.value());
    }
    return 0;
}
