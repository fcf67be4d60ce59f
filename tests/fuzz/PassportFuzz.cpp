// The machine passport, binary and INI form, on any bytes, together with the program INI whose
// [Groups] table the INI form looks its group up in: it loads at once or is refused, and every
// item read stays within its record.
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/PspGroups.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "fuzz/FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QImage>

namespace {

struct TArchive {
    QString iniDir, root;
    TArchive()
    {
        const QString base = fuzz::ScratchDir();
        iniDir = base + QStringLiteral("INI/");
        root = base + QStringLiteral("arch");
        QDir().mkpath(iniDir);
        QDir().mkpath(root + QStringLiteral("/PSP"));
        OpenMainIni(iniDir);
        ProgramList[1] = {QStringLiteral("Diag"), QStringLiteral("prog1.ini"), QStringLiteral("Diag")};
        RegisterModuleHook(1, [](int, void *) {});
    }
};

void ReadPassport(TPspDBLevel &psp)
{
    FUZZ_CHECK(psp.GetPointCount() == psp.PointCount);
    for (int item = -1; item <= 256; ++item) {
        const QByteArray bytes = psp.ReadParam(item);
        FUZZ_CHECK(bytes.size() <= 255);
        FUZZ_CHECK(!psp.IsIniPsp || bytes.isEmpty());
    }
    TTechParamLines lines;
    psp.GetTechParamLines(lines);
    QImage image(40, 20, QImage::Format_RGB32);
    psp.DrawPicture(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static TArchive archive;
    FuzzedDataProvider in(data, size);
    const std::string programIni = in.ConsumeRandomLengthString(4096);
    const std::string passport = in.ConsumeRemainingBytesAsString();
    fuzz::WriteFile(archive.iniDir + QStringLiteral("prog1.ini"), programIni.data(), qsizetype(programIni.size()));
    fuzz::WriteFile(archive.root + QStringLiteral("/PSP/VE_FAN.PSP"), passport.data(), qsizetype(passport.size()));
    fuzz::Try([&] {
        TProgDBLevel root(QStringLiteral("Archive"), nullptr, archive.root);
        if (TPspDBLevel *psp = root.FindPsp(QStringLiteral("VE_FAN.PSP"))) {
            FUZZ_CHECK(psp->GroupIndex >= 0);
            ReadPassport(*psp);
        }
        bool flag = false, editable = false;
        root.GetGroupFlags(1, QStringLiteral("VE_FAN.PSP"), flag, editable);
    });
    PspGroups.Count = 0;
    LoadPspGroups(archive.iniDir + QStringLiteral("prog1.ini"));
    FUZZ_CHECK(PspGroups.Count >= 0 && PspGroups.Count <= 20);
    return 0;
}
