// Writes the sample archive and its settings next to the program: KeltorSample [folder].
#include "Razgon/RazgonConvert.h"
#include "Razgon/RazgonLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace {

// The run-up record of the sample: its run-up measurement converted as the measurement's
// command "Преобразование замера в Разгон-Выбег" does. False when there was none to convert.
bool ConvertSampleRunUps(const QString &dir)
{
    OpenMainIni(dir + QStringLiteral("/INI/"));
    ReadProgramList(*MainIni);
    for (int program : {1, 2, 4})
        RegisterModuleHook(program, [](int, void *) {});
    InstallRazgonLevel();
    int converted = 0;
    {
        // The inner block destroys the tree before the hooks are cleared and the main INI is
        // closed; runUps points into that tree and goes with it.
        TProgDBLevel root(MainIni->ReadString(QStringLiteral("Main"), QStringLiteral("Name"), QStringLiteral("?")), nullptr,
                          dir + QStringLiteral("/archive"));
        std::vector<TZamerDBLevel *> runUps;
        std::function<void(TDBLevel *)> walk = [&](TDBLevel *level) {
            // All sixteen kind bits are set so that no child is passed over; the level's own
            // filter is put back once its children are walked.
            const std::uint16_t saved = level->SetFilter(0xFFFF);
            for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1)) {
                if (auto *z = dynamic_cast<TZamerDBLevel *>(c)) {
                    // Only collected here: conversion waits until the walk is over, so a level it
                    // may add cannot disturb the lists being stepped through.
                    if (z->CanMakeRunUp)
                        runUps.push_back(z);
                } else if (c->GetLevel() <= 7) {
                    // Level 7 is a machine unit, the parent of measurements, so units and
                    // lower-numbered levels are entered but nothing beyond them.
                    walk(c);
                }
            }
            level->SetFilter(saved);
        };
        walk(&root);
        for (TZamerDBLevel *z : runUps)
            converted += ZamerToRazgonVibeg(z) ? 1 : 0;
    }
    ClearModuleHooks();
    CloseMainIni();
    return converted > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath() : QCoreApplication::applicationDirPath();
    if (!sample::WriteSampleArchive(dir)) {
        std::fprintf(stderr, "KeltorSample: cannot write the sample archive into %s\n", qPrintable(dir));
        return 1;
    }
    // The conversion reads the folders just written, so it comes second; its failure is only
    // reported and the exit code stays 0.
    if (!ConvertSampleRunUps(dir))
        std::fprintf(stderr, "KeltorSample: the run-up record of the sample was not made (see the program log)\n");
    std::printf("Sample archive written to %s/archive\n", qPrintable(dir));
    return 0;
}
