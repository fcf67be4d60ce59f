// The bearing catalogue and the bearing diagnosis settings on any bytes. Catalogue: every line the
// list takes also parses, a parsed bearing written back parses and settles on one line, and each listed
// brand is found at or before its row. Settings: a read that reaches the settings in force leaves
// them inside their ranges, and what is saved reads back the same.
#include "fuzz/FuzzSupport.h"
#include "Sabrel/BearingCatalogue.h"
#include "Sabrel/DiagVars.h"
#include "Sabrel/QzvSettings.h"
#include "platform/TextCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void CheckCatalogue()
{
    TPodshRows rows;
    FUZZ_CHECK(LoadPodshGrid(rows));
    FUZZ_CHECK(!rows.isEmpty());
    for (int r = 0; r < rows.size(); ++r) {
        const QString brand = rows[r].value(0);
        if (brand.isEmpty()) {
            FUZZ_CHECK(rows.size() == 1);
            continue;
        }
        const int found = FindPodshRow(rows, brand);
        FUZZ_CHECK(found >= 0 && found <= r);
        const QString line = FindPodshLine(brand);
        FUZZ_CHECK(!line.isEmpty());
        TPodshRec rec;
        // The first line of a listed brand may be one the list skipped, but it parses or not
        // without touching rec.
        const TPodshRec before = rec;
        if (ParsePodshLine(line, rec) != 0)
            FUZZ_CHECK(rec == before);
    }
}

void CheckLine(const QString &line)
{
    TPodshRows rows{QStringList()};
    TPodshRec rec;
    const int code = ParsePodshLine(line, rec);
    FUZZ_CHECK(code >= 0 && code <= 10);
    if (CheckAndAddPodshLine(rows, line) >= 0)
        FUZZ_CHECK(code == 0);
    if (code != 0)
        return;
    // A value wider than its columns keeps its last characters, which may read as another number
    // ("000.00"); from the second writing on, what is written reads back to itself.
    QString written = FormatPodshLine(rec);
    for (int round = 0; round < 2; ++round) {
        FUZZ_CHECK(written.size() == 64);
        TPodshRec again;
        FUZZ_CHECK(ParsePodshLine(written, again) == 0);
        written = FormatPodshLine(again);
    }
    TPodshRec last;
    FUZZ_CHECK(ParsePodshLine(written, last) == 0 && FormatPodshLine(last) == written);
}

void CheckSettings()
{
    TACPVars vars;
    vars.Work.AllX = -1;
    LoadQzvSettings(vars);
    if (vars.Work.AllX == -1)
        return;  // the read broke off: nothing reached the settings in force
    const int a = vars.Work.AllX;
    FUZZ_CHECK(a == 16384 || a == 32768 || a == 65536 || a == 131072 || a == 262144);
    FUZZ_CHECK(vars.Env.Polosa <= 2 && vars.Env.Sposob <= 3);
    FUZZ_CHECK(vars.Env.MaxFreqOgib > 0 && vars.Env.MaxFreqOgib <= 7128);
    bool ok = false;
    const int f = vars.Env.MinFreq.trimmed().toInt(&ok);
    FUZZ_CHECK(ok && f >= 140 && f <= 7128);
    FUZZ_CHECK(vars.DiagSettings.NulDb_M_C2 > 0 && vars.DiagSettings.MinAmpl_m_c2 > 0);
    FUZZ_CHECK(NGarmDef >= 2 && NGarmDef <= 8 && MaxFDat >= 5000);
    FUZZ_CHECK(vars.String1.size() <= 40);
    if (!SaveQzvSettings(vars))
        return;
    TACPVars back;
    LoadQzvSettings(back);
    FUZZ_CHECK(back.Work.AllX == vars.Work.AllX);
    FUZZ_CHECK(back.Env.MinFreq == vars.Env.MinFreq);
    FUZZ_CHECK(back.Env.MaxFreqOgib == vars.Env.MaxFreqOgib);
    FUZZ_CHECK(back.DiagSettings.YelDbSKZ == vars.DiagSettings.YelDbSKZ);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string catalogue = in.ConsumeRandomLengthString(4096);
    const std::string settings = in.ConsumeRemainingBytesAsString();
    static const QString base = [] {
        const QString b = fuzz::ScratchDir();
        QDir().mkpath(b + QStringLiteral("INI"));
        TSabrelVars::SetSabrelBaseDir(b);
        return b;
    }();
    fuzz::WriteFile(base + QStringLiteral("INI/bearings.dat"), catalogue.data(), qsizetype(catalogue.size()));
    fuzz::WriteFile(base + QStringLiteral("INI/qzv-a.ini"), settings.data(), qsizetype(settings.size()));
    NGarmDef = 4;
    MaxFDat = 5000;

    CheckCatalogue();
    const QStringList lines = AnsiToString(QByteArray::fromStdString(catalogue)).split(u'\n');
    for (QString l : lines) {
        if (l.endsWith(u'\r'))
            l.chop(1);
        CheckLine(l.left(255));
    }
    CheckSettings();
    return 0;
}
