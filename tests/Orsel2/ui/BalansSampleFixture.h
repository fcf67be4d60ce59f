#pragma once
// The balancing windows on the sample archive of a first start: the archive opened as the program
// opens it, the balancing windows installed, every message kept and answered with `answer`; the
// smoke exhauster ДС-5 holds the balancing job.
#include "Orsel2/BalansLevels.h"
#include "Orsel2/ui/BalansEntry.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "support/SampleArchiveFixture.h"
#include "widgets/WidgetSeam.h"

#include <gtest/gtest.h>

#include <memory>

class TBalansSampleWindows : public ::testing::Test {
protected:
    explicit TBalansSampleWindows(int answer) : answer_(answer) {}

    TSampleProgram sample;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;

    void SetUp() override
    {
        ASSERT_TRUE(sample.Open(false));
        InstallBalansWindows();
        SetDialogScript([this](TDialogRequest &r) {
            messages << r.Fields.value(QStringLiteral("Message")).toString();
            return answer_;
        });
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, sample.Archive());
    }
    void TearDown() override
    {
        FreeBalansObjects();
        SetExecModalHook({});
        SetDialogScript({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
        ArchiveEntries.NewBalansProtokol = {};
        ArchiveEntries.RunBalansExpert = {};
        BalansEntries = {};
        ::BalansReports = {};
        root.reset();
    }
    QString Folder() const { return sample.Archive() + "/_TEC1/_KOTEL/_DS5/"; }
    TAgregatDBLevel *Unit()
    {
        auto *tec = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("ТЭЦ-1"));
        auto *shop = tec ? Child<TStantionDBLevel>(tec, QString::fromUtf8("Котельный цех")) : nullptr;
        return shop ? Child<TAgregatDBLevel>(shop, QString::fromUtf8("Дымосос ДС-5")) : nullptr;
    }

private:
    int answer_;
};

// The first child level of the unit of that kind (the balancing protocol, a saved calculation),
// null when it has none.
template <class TLevel>
TLevel *FirstChildLevel(TAgregatDBLevel *unit)
{
    unit->EnsureChildren();
    for (int i = 0; i < unit->Children->Count(); ++i)
        if (auto *l = dynamic_cast<TLevel *>(unit->Children->Objects(i)))
            return l;
    return nullptr;
}
inline TProtokolDBLevel *ProtokolLevel(TAgregatDBLevel *unit) { return FirstChildLevel<TProtokolDBLevel>(unit); }
inline TRaschetDBLevel *RaschetLevel(TAgregatDBLevel *unit) { return FirstChildLevel<TRaschetDBLevel>(unit); }
