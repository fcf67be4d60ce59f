// The machine passport, binary and INI form, on any bytes, together with the program INI whose
// [Groups] table the INI form looks its group up in: it loads at once or is refused, and every
// item read stays within its record.
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "NewPsp/PspFile.h"
#include "NewPsp/PspGroups.h"
#include "NewPsp/PspPicture.h"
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

// The passport file code itself on the same bytes: a file it accepts keeps every item inside
// the item data and every count and point byte inside its table.
void ParsePassport(const std::string &bytes)
{
    const auto file = psp::TPspFile::Parse(QByteArray(bytes.data(), qsizetype(bytes.size())));
    if (!file)
        return;
    FUZZ_CHECK(file->PictureOffset() == 0 || file->Picture().size() == psp::kPictureSize);
    FUZZ_CHECK(file->PointCount() >= 0 && file->PointCount() <= psp::kMaxPoints);
    FUZZ_CHECK(file->ShaftCount() >= 1 && file->ShaftCount() <= psp::kMaxShafts);
    for (int item = 0; item <= 255; ++item) {
        const QByteArray b = file->Item(item);
        FUZZ_CHECK(b.size() <= 255);
        for (const psp::TPointPair &p : file->PointPairs(item))
            FUZZ_CHECK(p.First >= 1 && p.First <= psp::kMaxPoints && p.Last >= 1 && p.Last <= psp::kMaxPoints);
    }
    for (int b = 1; b <= psp::kMaxPoints; ++b) {
        const int shaft = file->ShaftOfBearing(b);
        FUZZ_CHECK(shaft >= 1 && shaft <= file->ShaftCount());
        file->Brand(b);
    }
    file->MachineName();
    file->TechParamLines();
    file->Written();
    if (!file->Picture().isEmpty())
        psp::UnpackSchemePicture(file->Picture());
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
    ParsePassport(passport);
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
