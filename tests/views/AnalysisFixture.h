/*
 * SetUp writes a small conversion table into the fixture's folder, loads it, installs the engine
 * and routes dialogs to a script that records message texts. The tree is built later, by Open or
 * by the first Pump call, so a test can act on fx before then. Zamers lists the measurements
 * directly under the unit that Pump returns.
 */
#pragma once
// The fixture archive opened as a level tree with the real conversion engine, for the
// waterfall, trend and RMS table tests.
#include "archive/ArchiveGlobals.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"

#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "platform/DialogSeam.h"
#include "signal/Preobr.h"
#include "signal/PreobrTable.h"

#include <QDialog>
#include <QFile>
#include <gtest/gtest.h>

namespace analysistest {

inline void LoadSpectrumTable(const QString &dir)
{
    const QString path = dir + "/PREOBR.INI";
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("[SigSpc]\r\nAccAcc=Bpf\r\nVelVel=Bpf\r\nDisDis=Bpf\r\nAccVel=IntBpf\r\nAccDis=IntIntBpf\r\n");
    // Closing flushes the buffered text, so the table is complete when TIniFile reads it by path.
    f.close();
    LoadPreobrTable(TIniFile(path));
}

class AnalysisArchive : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;

    void SetUp() override
    {
        LoadSpectrumTable(fx.iniDir);
        InstallConversionEngine();
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == "MsgDlg") {
                messages << r.Fields.value("Message").toString();
                return int(mrOk);
            }
            return -1;
        });
    }
    void Open() { root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root); }
    void TearDown() override
    {
        // The tree goes while the hook and script are still set; the script captures this, so it
        // must not outlive the case.
        root.reset();
        RunPreobrHook = nullptr;
        SetDialogScript(nullptr);
    }
    // Null when the station is not found; check before passing the result to Zamers, which
    // dereferences it.
    TAgregatDBLevel *Pump()
    {
        if (!root)
            Open();
        auto *st = Child<TDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
    }
    // The machine unit's measurements in child order.
    std::vector<TZamerDBLevel *> Zamers(TAgregatDBLevel *a)
    {
        std::vector<TZamerDBLevel *> out;
        a->EnsureChildren();
        for (int i = 0; i < a->Children->Count(); ++i)
            if (auto *z = dynamic_cast<TZamerDBLevel *>(a->Children->Objects(i)))
                out.push_back(z);
        return out;
    }
};

}  // namespace analysistest
