#pragma once
// The sample archive of a first start, written into a fresh program folder and opened as the
// program opens it: MAIN.INI and its program list, the module hooks of programs 1, 2 and 4
// (answered by nothing), the conversion table of resources/ini beside them, and with
// `conversions` that table loaded and the conversion engine installed. For tests that link keltor_sample.
//
//   TSampleProgram sample;
//   ASSERT_TRUE(sample.Open());
//   TProgDBLevel root(..., nullptr, sample.Archive());
#include "archive/ZamerLevels.h"
#include "core/ProgramFunctions.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "sample/SampleArchive.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

struct TSampleProgram {
    QTemporaryDir dir;

    bool Open(bool conversions = true)
    {
        if (!dir.isValid())
            return false;
        QDir().mkpath(dir.path() + "/INI");
        const QString table = QDir::cleanPath(QStringLiteral(KELTOR_FIXTURES) + "/../../resources/ini/PREOBR.INI");
        if (!QFile::copy(table, dir.path() + "/INI/PREOBR.INI"))
            return false;
        if (!sample::WriteSampleArchive(dir.path()))
            return false;
        OpenMainIni(dir.path() + "/INI/");
        ReadProgramList(*MainIni);
        if (conversions) {
            LoadPreobrTable(TIniFile(dir.path() + "/INI/PREOBR.INI"));
            InstallConversionEngine();
        }
        ClearModuleHooks();
        for (int i : {1, 2, 4})
            RegisterModuleHook(i, [](int, void *) {});
        opened_ = true;
        return true;
    }
    ~TSampleProgram()
    {
        if (opened_) {
            ClearModuleHooks();
            CloseMainIni();
        }
    }
    QString Path() const { return dir.path(); }
    QString Archive() const { return dir.path() + "/archive"; }
    QString FilePath(const QString &name) const { return dir.filePath(name); }

private:
    bool opened_ = false;
};

// Every measurement under a level, in the tree's order, each level's children loaded on the way.
inline void CollectMeasurements(TDBLevel *level, std::vector<TZamerDBLevel *> &out)
{
    if (auto *z = dynamic_cast<TZamerDBLevel *>(level)) {
        out.push_back(z);
        return;
    }
    level->EnsureChildren();
    for (int i = 0; level->Children && i < level->Children->Count(); ++i)
        CollectMeasurements(level->Children->Objects(i), out);
}
