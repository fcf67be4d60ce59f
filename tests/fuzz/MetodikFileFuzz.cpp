// The method file and a rule file on any bytes. Every rule read has a brand of at most 15
// characters and a file that names no other folder; a method read, written and read again is
// written back to the same bytes (the first write settles rounding and cut values); a renamed rule
// file starts with its two new header lines.
#include "fuzz/FuzzSupport.h"
#include "Metodik/MetodikFile.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string rule = in.ConsumeRandomLengthString(1024);
    const std::string method = in.ConsumeRemainingBytesAsString();
    static const QString base = [] {
        const QString b = fuzz::ScratchDir();
        QDir().mkpath(b + QStringLiteral("RULES"));
        return b;
    }();
    const QString rules = base + QStringLiteral("RULES");
    const QString mtd = base + QStringLiteral("A.MTD");
    fuzz::WriteFile(rules + QStringLiteral("/R.RUL"), rule.data(), qsizetype(rule.size()));
    fuzz::WriteFile(mtd, method.data(), qsizetype(method.size()));

    const TMetodik first = ReadMetodikFile(mtd, rules);
    for (const TRulesInfo &r : first.Rules) {
        FUZZ_CHECK(r.Marka.size() <= MarkaMaxLength);
        FUZZ_CHECK(IsPlainFileName(r.FileName));
    }
    FUZZ_CHECK(WriteMetodikFile(mtd, first));
    const TMetodik second = ReadMetodikFile(mtd, rules);
    FUZZ_CHECK(second.Rules.size() == first.Rules.size());
    const QByteArray written = ReadAll(mtd);
    FUZZ_CHECK(WriteMetodikFile(mtd, second));
    FUZZ_CHECK(ReadAll(mtd) == written);

    TRulesInfo header;
    FUZZ_CHECK(ReadRuleFileHeader(rules, QStringLiteral("R.RUL"), header));
    FUZZ_CHECK(RenameRuleFile(rules, QStringLiteral("R.RUL"), QStringLiteral("R"), QStringLiteral("Имя"), 2).isEmpty());
    TRulesInfo renamed;
    FUZZ_CHECK(ReadRuleFileHeader(rules, QStringLiteral("R.RUL"), renamed));
    FUZZ_CHECK(renamed.Name == QStringLiteral("Имя") && renamed.Kind == 2);
    return 0;
}
