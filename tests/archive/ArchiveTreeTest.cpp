/*
 * Drives the archive tree over a folder of real files that is built afresh by the fixture:
 * loading, naming, creating, renaming and deleting levels, and what remains after damaged files,
 * refused writes or a killed process. Levels are reached by display name through Child, or by
 * index through Children once EnsureChildren has filled the list. Dialogs never open: a script set
 * with SetDialogScript answers them in the order they are asked, and it is removed again before
 * the local variables it refers to go out of scope. The write-failure and crash tests run the
 * change in a child process, so the parent can compare the disk with its earlier state while its
 * own tree stays untouched.
 */
#include "archive/ArchiveGlobals.h"
#include "archive/AgregatLevel.h"
#include "fixtures/LevelLookup.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveFiles.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerLevels.h"
#include "core/ResText.h"
#include "archive/ZamerFile.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "fixtures/ArchiveFixture.h"
#include "support/WriteFailure.h"
#include "archive/ZamerTestFiles.h"

#include "platform/PathNoCase.h"
#include "sample/SampleArchive.h"
#include <algorithm>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Lists the children's display names in tree order. The walk uses the parent's own cursor, so it
// moves whatever position a caller had there. It also fills the child list on first use, which is
// why tests may call it without EnsureChildren.
QStringList Names(TDBLevel *parent)
{
    QStringList out;
    // SetFilter returns the previous mask. All sixteen bits are set so that no kind of child is
    // left out of the list, and the old mask goes back afterwards because the filter is state of
    // the level that later lookups share.
    const std::uint16_t saved = parent->SetFilter(0xFFFF);
    for (TDBLevel *c = parent->First(); !parent->Eof(); c = parent->MoveBy(1))
        out << c->GetDisplayName();
    parent->SetFilter(saved);
    return out;
}

// Each test gets its own folder and its own tree on it. The pointers returned by Pump and Fan
// belong to the tree under root: they die when root is replaced or destroyed, and a level loaded
// earlier does not stand for files written later.
class ArchiveTree : public ::testing::Test {
protected:
    // Declared before root on purpose of lifetime: members are destroyed in reverse order, so the
    // tree goes first and the folder it was read from is still there at that moment.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    void SetUp() override { root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root); }
    // Walks by display name, not by folder name, so it finds nothing once the station or the unit
    // has been renamed. Null means a level on the way is missing; callers assert on it or rely on
    // the standard fixture.
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")) : nullptr;
    }
    // The fan sits one station level deeper than the pump, under a workshop that is itself a
    // station. Each step is guarded, so a missing level gives null instead of a call on a null
    // parent.
    TAgregatDBLevel *Fan()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
        auto *shop = st ? Child<TStantionDBLevel>(st, QString::fromUtf8("Цех 1")) : nullptr;
        return shop ? Child<TAgregatDBLevel>(shop, QString::fromUtf8("Вентилятор")) : nullptr;
    }
};

// Answers the first dialog that is not a message with what fill puts in it and OK, every later
// one with Cancel; the texts of the messages shown go to messages.
void ScriptOneNameDialog(QStringList &messages, std::function<void(TDialogRequest &)> fill)
{
    // The counter lives on the heap because the script is stored as a copyable function: copies
    // must share one count, and a const call operator could not change an int captured by value.
    auto shown = std::make_shared<int>(0);
    // The list of messages is held by reference, so the caller has to reset the script before that
    // list goes out of scope. The fill function is moved in and lives as long as the script does.
    SetDialogScript([&messages, fill = std::move(fill), shown](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            messages << r.Fields.value("Message").toString();
            return mrOk;
        }
        // Post-increment lets the first dialog through (0 > 0 is false) and cancels the second (1
        // > 0). A command that asks again after refusing an entry therefore ends here instead of
        // looping on the same bad answer.
        if ((*shown)++ > 0)
            return mrCancel;
        fill(r);
        return mrOk;
    });
}

}  // namespace

// Checks what the root knows right after loading: its program set, the depth allowed per program,
// the order of its children and the lookups of passports and naming tables.
TEST_F(ArchiveTree, RootProgramsDepthsAndChildren)
{
    // Bit n stands for program n, so programs 1 and 4 give 2 + 16 = 18. The same encoding is
    // compared for stations and machine units below.
    EXPECT_EQ(root->ProgSet, (1u << 1) | (1u << 4));  // program 3 has no module
    EXPECT_EQ(MaxStanLevels[1], 3);
    EXPECT_EQ(MaxStanLevels[4], 6);  // 9 + 1 clamped
    EXPECT_EQ(MaxStanLevels[3], 2);  // absent INI: 1 + 1
    EXPECT_EQ(root->MaxStanLevel, 3);
    EXPECT_EQ(root->GetLevelText(0), QString::fromUtf8("Архив"));
    EXPECT_EQ(root->GetLevelText(7), "");
    EXPECT_TRUE(root->IsEditable());
    // Station (kind 0), then passports (kind 1), then the naming table (kind 2).
    EXPECT_EQ(Names(root.get()), QStringList({QString::fromUtf8("Станция 1"), QString::fromUtf8("Вентилятор ВД-10"),
                                              QString::fromUtf8("Насос ЦН-1"), QString::fromUtf8("Вентилятор: точки")}));
    EXPECT_NE(root->FindPsp("ns_pump.psp"), nullptr);
    // Lookups ignore case but take a bare file name: "ns_pump.psp" is found just above, while the
    // same name with a folder in front gives null even though that file exists.
    EXPECT_EQ(root->FindPsp("..\\PSP\\NS_PUMP.PSP"), nullptr);
    EXPECT_NE(root->FindNameSet("VE_FAN.NAM"), nullptr);
    EXPECT_EQ(root->FindPspByGroup("NS"), root->FindPsp("NS_PUMP.PSP"));
    // The flag starts as false so that the expectation below proves the call wrote it. The same
    // passport asked for under program 4 makes the call return false.
    bool flag = false, editable = true;
    EXPECT_TRUE(root->GetGroupFlags(1, "ve_fan.psp", flag, editable));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(editable);
    EXPECT_FALSE(root->GetGroupFlags(4, "ve_fan.psp", flag, editable));
}

// Follows one branch from station to workshop to machine unit. Station levels count 2, 3 and so on
// by depth, whereas a machine unit reports level 7 although it hangs directly below a station of
// level 2.
TEST_F(ArchiveTree, StationsAndMachineUnits)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->StanLevel, 2);
    EXPECT_EQ(st->GetLevel(), 2);
    EXPECT_EQ(st->ProgSet, (1u << 1) | (1u << 4));
    // The workshop is listed before the pump: nested stations come ahead of machine units.
    EXPECT_EQ(Names(st), QStringList({QString::fromUtf8("Цех 1"), QString::fromUtf8("Насос 1")}));
    auto *shop = Child<TStantionDBLevel>(st, QString::fromUtf8("Цех 1"));
    EXPECT_EQ(shop->StanLevel, 3);
    // A level's programs are its own: the workshop has program 1 alone although its parent station
    // has 1 and 4.
    EXPECT_EQ(shop->ProgSet, 1u << 1);
    EXPECT_EQ(shop->GetLevelText(2), QString::fromUtf8("Станция 1"));

    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    EXPECT_EQ(pump->GetLevel(), 7);
    EXPECT_EQ(pump->ProgSet, 1u << 1);
    EXPECT_EQ(pump->Passport, root->FindPsp("NS_PUMP.PSP"));
    // Three points and nine channels mean three directions a point. The channel numbers checked in
    // the measurement test follow from this layout.
    EXPECT_EQ(pump->GetPointCount(), 3);
    EXPECT_EQ(pump->GetChannelCount(), 9);
    EXPECT_EQ(pump->GetPspFileName(), "NS_PUMP.PSP");
    // Measurements sorted by date; the machine takes the state of the newest with a state.
    EXPECT_EQ(Names(pump), QStringList({QString::fromUtf8("Замер от 01.01.2024 в 10:00:00"), QString::fromUtf8("Замер от 02.01.2024 в 09:30:00")}));
    EXPECT_EQ(pump->GetState(), 3);
    // The passport supplies the names of the technological parameters; a slot it does not use
    // comes back as an empty string, as the third one does here.
    TTechParamLines lines;
    EXPECT_TRUE(pump->GetTechParamLines(lines));
    EXPECT_EQ(lines.Lines[0], QString::fromUtf8("Давление"));
    EXPECT_EQ(lines.Lines[2], "");

    TAgregatDBLevel *fan = Fan();
    ASSERT_NE(fan, nullptr);
    EXPECT_NE(fan->NameSet, nullptr);
    EXPECT_TRUE(fan->GroupFlag);  // group digit 2: no evolution
    EXPECT_EQ(fan->GetChannelCount(), 6);
    EXPECT_EQ(fan->GetPointDirText(1, 2, 13), QString::fromUtf8("Подшипник 1 горизонтально"));
}

// Takes the pump's older measurement down to single samples: which channels are bound to points,
// how a direction is looked up, and that the stored signal comes back as the sine it was made
// from.
TEST_F(ArchiveTree, MeasurementPointsDirectionsAndSamples)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    // Children may be read directly only after this call, which loads the list. Measurements are
    // sorted by date, so index 0 is the one of 01.01.2024 and index 1 the one of 02.01.2024.
    pump->EnsureChildren();
    auto *m = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(0));
    ASSERT_NE(m, nullptr);
    // Nine channels belong to the three points and two are left over. The two leftovers appear in
    // the list below as tacho entries after the points, which is why five names are expected.
    EXPECT_EQ(m->BoundChannels, 9);
    EXPECT_EQ(m->UnboundChannels, 2);
    EXPECT_TRUE(m->InProg(1));
    EXPECT_EQ(Names(m), QStringList({QString::fromUtf8("Точка 1"), QString::fromUtf8("Точка 2"), QString::fromUtf8("Точка 3"),
                                     QString::fromUtf8(" Отметчик"), QString::fromUtf8(" Отметчик")}));
    auto *p3 = Child<TPointDBLevel>(m, QString::fromUtf8("Точка 3"));
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(Names(p3), QStringList({QString::fromUtf8(" Вертикально"), QString::fromUtf8(" Поперечно"), QString::fromUtf8(" Осевое")}));

    // Points and directions count from 1. With three directions a point the channel is (point - 1)
    // * 3 + direction, so point 3, direction 2 gives 2 * 3 + 2 = 8, and direction 1 gives the
    // silent channel 7.
    TNaprPreobrDBLevel *d = m->FindNapr(3, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Channel, 8);
    EXPECT_EQ(d->GetCaps(), 177);
    EXPECT_EQ(m->FindNapr(3, -1), nullptr);
    EXPECT_EQ(m->FindNapr(3, 1), nullptr);  // channel 7 holds no signal
    // Direction 0 of an existing point: the walk meets point 1 before the unbound channel 1
    // (channel 10) and asks the point, which has no direction 0.
    ASSERT_EQ(Names(m).indexOf(QString::fromUtf8("Точка 1")), 0);
    EXPECT_EQ(m->FindNapr(1, 0), nullptr);
    EXPECT_EQ(m->FindNapr(2, 0), nullptr);
    EXPECT_EQ(m->FindNaprByChannel(8), d);

    EXPECT_EQ(d->Header.SignalType, 2);
    EXPECT_EQ(d->Header.PointCount, 1024);
    EXPECT_EQ(d->GetTag(), "NAPR_SIGN");
    // Samples are to be read between LockData and UnlockData.
    d->LockData();
    // Sample numbers start at 1 and the time of sample i is (i - 1) / 2560, so sample 1 is 0 and
    // sample 7 is 8 * sin(0.736), about 5.37. The list includes 1 and 1024 to catch a shift by one
    // at either end. The tolerance is about 0.0005.
    for (int i : {1, 7, 200, 1024})
        EXPECT_NEAR(d->GetY(i), 8 * std::sin(2 * M_PI * 50 * (i - 1) / 2560.0), 8.0 / 15000) << i;
    d->UnlockData();

    EXPECT_DOUBLE_EQ(m->GetRotFreq(1), 25.0);
    EXPECT_DOUBLE_EQ(m->GetRotFreq(2), 50.0);
    // A speed number the measurement has no value for gives 0 rather than an error.
    EXPECT_DOUBLE_EQ(m->GetRotFreq(3), 0.0);
    EXPECT_DOUBLE_EQ(m->GetRotFreq(4), 0.0);
}

// A measurement file the user may not change still loads with its points and directions; its
// level offers no writes and refuses the technological parameters, and the file stays as it was.
TEST_F(ArchiveTree, ReadOnlyMeasurementLoadsAndRefusesWrites)
{
    // The newer of the two measurements loses its write permission before the tree loads it,
    // because the level's capabilities are compared after that load.
    const QString roPath = fx.root + "/_ST1/_PUMP1/M3240102.001";
    QFile::setPermissions(roPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile in(roPath);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The contents are kept to prove at the end that neither the refused edit nor the refused
    // write changed a byte. The same QFile object is closed here and reopened for that comparison.
    const QByteArray before = in.readAll();
    in.close();

    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    pump->EnsureChildren();
    TZamerDBLevel *ro = nullptr, *rw = nullptr;
    // The conditional yields one of the two pointers as the target of the assignment: the file
    // with the read-only name goes to ro, the other one to rw. Going by the path keeps the test
    // independent of the sort order.
    for (int i = 0; i < pump->Children->Count(); ++i)
        if (auto *m = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i)))
            (m->DiskPath().endsWith("M3240102.001") ? ro : rw) = m;
    ASSERT_NE(ro, nullptr);
    ASSERT_NE(rw, nullptr);
    // 409 - 401 = 8: the two masks differ in exactly that one bit, which the read-only measurement
    // lacks. The other capabilities stay, so it can still be opened and viewed.
    EXPECT_EQ(ro->GetCaps(), 401);
    EXPECT_EQ(rw->GetCaps(), 409);
    EXPECT_FALSE(ro->IsEditable());
    EXPECT_EQ(rw->IsEditable(), pump->IsEditable());
    EXPECT_FALSE(Names(ro).isEmpty());
    EXPECT_EQ(Names(ro), Names(rw));

    QStringList messages;
    // The empty fill would accept an editing dialog with OK. The expected single message therefore
    // has to come from the level's own refusal and not from a cancelled dialog.
    ScriptOneNameDialog(messages, [](TDialogRequest &) {});
    ro->EditTechParams();
    SetDialogScript(nullptr);
    EXPECT_EQ(messages, QStringList({LoadResText(188)}));
    {
        // Opening stands outside the expectation: a read-only file must open for reading, and only
        // the write may throw.
        TZamerFile f(roPath);
        EXPECT_THROW(f.SetTechParam(70, 3000), EFailOpenFile);
    }
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), before);
}

// Walks everything below both measurements and compares paths. A point or direction has no file of
// its own, so each must answer with the file of the measurement it came from.
TEST_F(ArchiveTree, EveryLevelBelowAMeasurementNamesTheMeasurementsFile)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    pump->EnsureChildren();
    ASSERT_GE(pump->Children->Count(), 2);
    for (int i = 0; i < 2; ++i) {
        auto *m = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(i));
        ASSERT_NE(m, nullptr);
        ASSERT_TRUE(QFileInfo(m->DiskPath()).isFile()) << m->DiskPath().toStdString();
        // Path is the upper-case form used for comparing, DiskPath the spelling on disk. Both must
        // be passed down, since on a case-sensitive file system only the second opens the file.
        EXPECT_EQ(m->Path(), UpperPath(m->DiskPath()));
        int below = 0;
        // A std::function, captured by reference, lets the lambda call itself. The recursion
        // changes the filter and cursor of the child it enters, not those of the level being
        // walked, so the outer loop continues where it was. A failed ASSERT leaves only the
        // current call.
        std::function<void(TDBLevel *)> walk = [&](TDBLevel *level) {
            const std::uint16_t saved = level->SetFilter(0xFFFF);
            for (TDBLevel *c = level->First(); !level->Eof(); c = level->MoveBy(1)) {
                auto *pathed = dynamic_cast<TPathDBLevel *>(c);
                ASSERT_NE(pathed, nullptr);
                EXPECT_EQ(pathed->Path(), m->Path()) << c->GetDisplayName().toStdString();
                EXPECT_EQ(pathed->DiskPath(), m->DiskPath()) << c->GetDisplayName().toStdString();
                EXPECT_EQ(pathed->GetFileName(), m->GetFileName());
                ++below;
                walk(c);
            }
            level->SetFilter(saved);
        };
        walk(m);
        // Without this a measurement that loaded no children would pass, as the comparisons in the
        // walk would never run.
        EXPECT_GT(below, 0);
    }
    // The two measurements are different files.
    EXPECT_NE(dynamic_cast<TPathDBLevel *>(pump->Children->Objects(0))->Path(),
              dynamic_cast<TPathDBLevel *>(pump->Children->Objects(1))->Path());
}

// The fan has a naming table, so names and channel assignment come from the table instead of the
// regular layout of the passport.
TEST_F(ArchiveTree, NamingTableBindsPointsAndUnboundChannels)
{
    TAgregatDBLevel *fan = Fan();
    ASSERT_NE(fan, nullptr);
    fan->EnsureChildren();
    auto *m = dynamic_cast<TZamerDBLevel *>(fan->Children->Objects(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Names(m), QStringList({QString::fromUtf8("Подшипник 1"), QString::fromUtf8("Подшипник 2"), QString::fromUtf8("Отметчик оборотов")}));
    auto *p1 = Child<TPointDBLevel>(m, QString::fromUtf8("Подшипник 1"));
    EXPECT_EQ(Names(p1), QStringList({QString::fromUtf8("вертикально"), QString::fromUtf8("горизонтально")}));
    // The channel numbers do not follow the pump's arithmetic here: point 1, direction 1 is
    // channel 2, where the regular layout would give 1. Point number 0 reaches a channel that
    // belongs to no point.
    EXPECT_EQ(m->FindNapr(0, 1)->Channel, 6);
    EXPECT_EQ(m->FindNapr(1, 1)->Channel, 2);
    EXPECT_EQ(m->FindNapr(2, 1)->Channel, 5);
}

// A read scope of a measurement serves its directions' samples and its speeds from the one open
// it made (the file gone from its name meanwhile is still read, bit for bit as before); a write to
// a measurement file in the process since sends them back to the file on disk.
TEST_F(ArchiveTree, AReadScopeReadsTheMeasurementOnceUntilAWrite)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    pump->EnsureChildren();
    auto *m = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(0));
    ASSERT_NE(m, nullptr);
    TNaprPreobrDBLevel *d = m->FindNapr(3, 2);
    ASSERT_NE(d, nullptr);
    // Returns an empty vector when the data could not be loaded, which the test uses to tell
    // "served from the scope" from "read from disk". UnlockData is called in both cases, so each
    // lock is paired.
    auto samples = [d] {
        std::vector<double> y;
        d->LockData();
        if (d->Data)
            for (int i = 1; i <= d->Header.PointCount; ++i)
                y.push_back(d->GetY(i));
        d->UnlockData();
        return y;
    };
    const std::vector<double> plain = samples();
    ASSERT_EQ(plain.size(), 1024u);
    const QString path = m->DiskPath();
    // The file is deleted twice below; these bytes are what it is restored from, both inside the
    // scope and after it.
    const QByteArray bytes = zamertest::ReadAll(path);
    {
        TZamerReadScope read(m);
        // With the file gone from disk, samples and speed can only come from what the scope
        // already holds open. The comparison below is exact, not within a tolerance.
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_TRUE(samples() == plain);
        EXPECT_DOUBLE_EQ(m->GetRotFreq(1), 25.0);
        {
            // A scope of no measurement inside it leaves it answering.
            TZamerReadScope none(nullptr);
            EXPECT_NE(TZamerReadScope::FileFor(path), nullptr);
        }
        // The write needs a file under this name again. This restored file is a new one, separate
        // from the one the scope opened.
        zamertest::WriteAll(path, bytes);
        {
            // The inner block closes the file before the speed is read. Parameter 70 set to 3000
            // turns the first speed from 25 into 3000 / 60 = 50, a value the scope's old contents
            // could not give.
            TZamerFile f(path);
            ASSERT_TRUE(f.SetTechParam(70, 3000));
        }
        EXPECT_EQ(TZamerReadScope::FileFor(path), nullptr);
        EXPECT_DOUBLE_EQ(m->GetRotFreq(1), 50.0);
        // Removing the file a second time now leaves nothing to read: the write has ended the
        // scope's service, although the scope object is still alive.
        ASSERT_TRUE(QFile::remove(path));
        EXPECT_TRUE(samples().empty());
    }
    EXPECT_EQ(TZamerReadScope::FileFor(path), nullptr);
    // The original bytes do not contain the parameter written above, so the last comparison runs
    // against the same contents as the first reading.
    zamertest::WriteAll(path, bytes);
    EXPECT_TRUE(samples() == plain);
}

// The same value is read in three forms: as a frequency (3000 / 60 = 50), as the raw parameter,
// and as an entry of the value table. GetParam counts from 1 and Values from 0, so GetParam(1) and
// Values[0] are the same entry.
TEST_F(ArchiveTree, RotFreqFromTechParameterWins)
{
    TAgregatDBLevel *pump = Pump();
    pump->EnsureChildren();
    auto *m = dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(0));
    {
        TZamerFile f(m->DiskPath());
        f.SetTechParam(70, 3000);
    }
    EXPECT_DOUBLE_EQ(m->GetRotFreq(1), 50.0);
    EXPECT_DOUBLE_EQ(m->GetParam(1), 3000.0);
    TTechParamValues v;
    EXPECT_TRUE(m->ReadTechParams(v));
    EXPECT_DOUBLE_EQ(v.Values[0], 3000.0);
}

// A dated name is a century digit, then year, month and day in two digits each: 5 March 2004 gives
// 3 04 03 05 and 31 December 1999 gives 2 99 12 31. If the name is taken, one more character is
// added.
TEST_F(ArchiveTree, DatedFileNamesNeverReuseAName)
{
    TAgregatDBLevel *pump = Pump();
    const QDate day(2004, 3, 5);
    const QString dir = pump->DiskPath() + "/";
    EXPECT_EQ(pump->MakeDatedFileNameFor(".MTD", day), dir + "3040305.MTD");
    // The existing file has a lower-case extension and still counts as taken, so the check ignores
    // case. The next candidate appends 0 to the base name.
    fixture::WriteBytes(dir + "3040305.mtd", "x");
    EXPECT_EQ(pump->MakeDatedFileNameFor(".MTD", day), dir + "30403050.MTD");
    // Occupies all 36 suffixes, digits and then letters. With the plain name taken too, nothing is
    // left for that day, and the method returns an empty string instead of an existing name.
    // Another date is unaffected.
    for (QChar c : QString("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        fixture::WriteBytes(dir + "3040305" + c + ".MTD", "x");
    EXPECT_EQ(pump->MakeDatedFileNameFor(".MTD", day), "");
    EXPECT_EQ(pump->MakeDatedFileNameFor(".MTD", QDate(1999, 12, 31)), dir + "2991231.MTD");
}

// Replaces the method editor by a function that records its arguments and renames the method in
// the file, as a user would. The level must then show the new name without the tree being loaded
// again.
TEST_F(ArchiveTree, EditingAMethodHandsTheEditorThePassportPathAndTakesTheNewName)
{
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    const QString file = pump->DiskPath() + "/3040305.MTD";
    {
        // The method file has to exist before EnsureChildren loads the pump's list; written later
        // it would not be found by the lookup that follows.
        TIniFile ini(file);
        ini.WriteString(QString::fromUtf8("ОписаниеМетодики"), QString::fromUtf8("Наименование"), QString::fromUtf8("Вибрация насоса"));
    }
    pump->EnsureChildren();
    auto *method = Child<TMetodikDBLevel>(pump, QString::fromUtf8("Вибрация насоса"));
    ASSERT_NE(method, nullptr);
    QString gotFile, gotTemplate, gotPsp;
    TDBLevel *gotUnit = nullptr;
    // This hook is global and the lambda refers to local variables, so it is cleared right after
    // the command. Returning 0 reports a completed edit, after which the level reads its name from
    // the file again.
    ArchiveEntries.EditMetodik = [&](TDBLevel *unit, const QString &f, const QString &t, const QString &psp) {
        gotUnit = unit;
        gotFile = f;
        gotTemplate = t;
        gotPsp = psp;
        TIniFile(f).WriteString(QString::fromUtf8("ОписаниеМетодики"), QString::fromUtf8("Наименование"), QString::fromUtf8("Насос: подшипники"));
        return 0;
    };
    int command = 7;
    EXPECT_EQ(method->ExecCommand(command), 1);
    ArchiveEntries.EditMetodik = nullptr;
    EXPECT_EQ(gotUnit, pump);
    EXPECT_EQ(gotFile, method->DiskPath());
    // When an existing method is edited, the file itself is also handed over as the template.
    EXPECT_EQ(gotTemplate, method->DiskPath());
    // The passport as a file the editor can open, not its bare name.
    EXPECT_EQ(QFileInfo(gotPsp).canonicalFilePath(), QFileInfo(fx.root + "/PSP/NS_PUMP.PSP").canonicalFilePath());
    EXPECT_TRUE(QFileInfo(gotPsp).isAbsolute());
    EXPECT_EQ(method->GetDisplayName(), QString::fromUtf8("Насос: подшипники"));
}

// The newest measurement gives the machine its state, so deleting it has to produce a new state
// both in the loaded level and in the description file.
TEST_F(ArchiveTree, DeletingMeasurementsRefreshesTheMachineState)
{
    TAgregatDBLevel *pump = Pump();
    pump->EnsureChildren();
    ASSERT_EQ(pump->GetState(), 3);
    TDBLevel *newest = pump->Children->Objects(1);
    // Taken before the deletion, because DeleteChild removes the level and the pointer to it must
    // not be used afterwards.
    const QString file = dynamic_cast<TZamerDBLevel *>(newest)->DiskPath();
    pump->DeleteChild(newest);
    EXPECT_FALSE(QFile::exists(file));
    // The state goes from 3 to 6 once the measurement is gone. The description file is read
    // separately, since the next start of the program sees the file and not this object.
    EXPECT_EQ(pump->GetState(), 6);
    TIniFile ini(pump->DescriptionFile());
    EXPECT_EQ(ini.ReadInteger("Diag", "Svet", -1), 6);
}

// One call to NewStantion shows the dialog three times: a path that climbs out of the archive, a
// folder that exists in another case, and a good name. Only the third may create anything.
TEST_F(ArchiveTree, NewStationRefusesUnsafeDirectoriesAndClashes)
{
    QStringList messages;
    QStringList dirs = {"..\\..\\evil", "_st1", QString::fromUtf8("Новая")};
    int shown = 0;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            messages << r.Fields.value("Message").toString();
            return mrOk;
        }
        if (r.Name != "NewStantion")
            return -1;
        // Stops the repetition if the third entry were refused as well; without it the command
        // could ask for ever.
        if (shown >= dirs.size())
            return mrCancel;
        r.Fields["Directory"] = dirs[shown];
        // The number follows the attempt: 5 and 6 are refused, and the third attempt has shown
        // equal to 2, hence the name ending in 7 that is looked up at the end.
        r.Fields["Name"] = QString::fromUtf8("Станция %1").arg(shown + 5);
        ++shown;
        return mrOk;
    });
    EXPECT_EQ(root->NewStantion(2), 0);
    SetDialogScript(nullptr);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains("evil"));
    EXPECT_EQ(messages[1], QString::fromUtf8("Такой директорий уже существует !"));
    // The typed folder had no underscore; the created one does, since the archive's level folders
    // begin with it.
    EXPECT_TRUE(QFile::exists(fx.root + QString::fromUtf8("/_Новая/UNIT_D.INF")));
    EXPECT_FALSE(QFile::exists(fx.dir.path() + "/evil"));
    TIniFile ini(fx.root + QString::fromUtf8("/_Новая/UNIT_D.INF"));
    EXPECT_EQ(ini.ReadInteger("Diag", "Enabled", 0), 1);
    EXPECT_EQ(ini.ReadInteger("Bal", "Enabled", 0), 1);
    EXPECT_NE(Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 7")), nullptr);
    // Beyond the deepest level nothing is offered.
    EXPECT_EQ(root->NewStantion(4), 1);
}

// A folder may hold a station description and a machine description side by side. Each gives its
// own level, and as both carry the same display name, they are told apart by class.
TEST_F(ArchiveTree, FolderThatIsBothStationAndMachineUnitShowsTwice)
{
    // Both descriptions are written before the station is asked for its children, because the
    // folder is listed once at that load.
    fixture::TArchiveFixture::Stantion(fx.root + "/_ST1/_BOTH", QString::fromUtf8("Оба"), {"Diag"});
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_BOTH", QString::fromUtf8("Оба"), "Diag", "NS_PUMP.PSP", QString(), 0);
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    st->EnsureChildren();
    int stations = 0, units = 0;
    for (int i = 0; i < st->Children->Count(); ++i) {
        TDBLevel *c = st->Children->Objects(i);
        if (c->GetDisplayName() != QString::fromUtf8("Оба"))
            continue;
        stations += dynamic_cast<TStantionDBLevel *>(c) != nullptr;
        units += dynamic_cast<TAgregatDBLevel *>(c) != nullptr;
    }
    EXPECT_EQ(stations, 1);
    EXPECT_EQ(units, 1);
}

// A single NewAgregat call goes through two rounds of the dialog: first the user asks to delete a
// passport that another unit needs, then the same dialog creates a unit bound to that passport.
TEST_F(ArchiveTree, NewMachineUnitBindsItsPassportAndKeepsPassportsInUse)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    TPspDBLevel *pump = root->FindPsp("NS_PUMP.PSP");
    QStringList messages;
    QList<int> answers = {5, 1};  // delete the passport (refused: in use), then OK
    QVariantList groups;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            messages << r.Fields.value("Message").toString();
            // Bit 1 of Buttons marks a question, which is answered Yes; a plain notice gets OK.
            // The confirmation is therefore the first message and the refusal naming the unit that
            // uses the passport is the second.
            return r.Fields.value("Buttons").toInt() & 1 ? int(mrYes) : int(mrOk);
        }
        if (r.Name != "NewAgregat" || answers.isEmpty())
            return mrCancel;
        groups = r.Fields.value("Groups").toList();
        // Two answers left means the first round, where the folder field still holds the suggested
        // free name. On the second round it holds what the script typed.
        if (answers.size() == 2)
            EXPECT_EQ(r.Fields.value("Directory").toString(), "_AGR001");
        // The passport travels through the dialog fields as an untyped pointer and must be a level
        // of this same tree. The name has blanks around it and the folder lacks its underscore;
        // the checks below expect both to be put right.
        r.Fields["Psp"] = QVariant::fromValue<void *>(pump);
        r.Fields["Name"] = QString::fromUtf8(" Насос 2 ");
        r.Fields["Directory"] = "PUMP2";
        return answers.takeFirst();
    });
    EXPECT_EQ(st->NewAgregat(), 0);
    SetDialogScript(nullptr);
    // Only groups that have a passport are offered.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].toMap().value("Code").toString(), "NS");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(QString::fromUtf8("Насос 1")));
    EXPECT_TRUE(QFile::exists(fx.root + "/PSP/NS_PUMP.PSP"));
    TIniFile ini(fx.root + "/_ST1/_PUMP2/UNIT_A.INF");
    EXPECT_EQ(ini.ReadString("Main", "Name", ""), QString::fromUtf8("Насос 2"));
    EXPECT_EQ(ini.ReadInteger("Diag", "Enabled", 0), 1);  // program 1, and 4 with it
    EXPECT_EQ(ini.ReadInteger("Bal", "Enabled", 0), 1);
    EXPECT_EQ(ini.ReadString("Diag", "Psp", ""), "NS_PUMP.PSP");
    auto *unit = Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 2"));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->ProgSet, (1u << 1) | (1u << 4));
}

// Passport and naming table share a base name but not their users: nothing needs the passport,
// while the pump names the table. Deleting the first must leave the second both on disk and in the
// tree.
TEST(ArchiveTreeDeletion, UnusedPassportGoesButANamingTableInUseStays)
{
    fixture::TArchiveFixture fx;
    fixture::WriteBytes(fx.root + "/PSP/NS_SPARE.PSP", sample::BinaryPassport("Spare", 2, {}));
    TIniFile names(fx.root + "/PSP/NS_SPARE.NAM");
    names.WriteString("Title", "Name", "Spare names");
    names.WriteInteger("Title", "Count", 0);
    // Describes the existing pump again, now with the spare naming table, which is what puts that
    // table in use. The tree is created after this, so it loads the changed description.
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_PUMP1", QString::fromUtf8("Насос 1"), "Diag", "NS_PUMP.PSP", "NS_SPARE.NAM", 3);
    TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
    root.EnsureChildren();
    TStantionDBLevel *st = nullptr;
    for (int i = 0; i < root.Children->Count(); ++i)
        if (auto *s = dynamic_cast<TStantionDBLevel *>(root.Children->Objects(i)))
            st = s;
    ASSERT_NE(st, nullptr);
    TPspDBLevel *spare = root.FindPsp("NS_SPARE.PSP");
    ASSERT_NE(spare, nullptr);
    int calls = 0;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg")
            return mrYes;
        if (r.Name != "NewAgregat" || calls++ > 0)
            return mrCancel;
        r.Fields["Psp"] = QVariant::fromValue<void *>(spare);
        // 5 is the dialog's delete answer. The dialog returns after the deletion, the second round
        // is cancelled, and NewAgregat therefore gives 1: no unit was made.
        return 5;
    });
    EXPECT_EQ(st->NewAgregat(), 1);
    SetDialogScript(nullptr);
    EXPECT_FALSE(QFile::exists(fx.root + "/PSP/NS_SPARE.PSP"));
    EXPECT_EQ(root.FindPsp("NS_SPARE.PSP"), nullptr);
    EXPECT_TRUE(QFile::exists(fx.root + "/PSP/NS_SPARE.NAM"));
    EXPECT_NE(root.FindNameSet("NS_SPARE.NAM"), nullptr);
}

// A rename changes the name inside the description file and leaves the folder alone, which is why
// the files are read back under the old paths.
TEST_F(ArchiveTree, RenamingAStationAndAMachineUnitRewritesTheirDescriptionFiles)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(st, nullptr);
    ASSERT_NE(pump, nullptr);
    // The names are handed out in order, so the station has to be edited before the pump.
    QStringList names = {QString::fromUtf8("ТЭЦ-5"), QString::fromUtf8("Насос 5")};
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name != "EditString" || names.isEmpty())
            return mrCancel;
        r.Fields["Text"] = names.takeFirst();
        return mrOk;
    });
    // EditName returns false when the new name was taken; true reports that the edit was undone.
    EXPECT_FALSE(st->EditName());
    EXPECT_FALSE(pump->EditName());
    SetDialogScript(nullptr);
    EXPECT_EQ(TIniFile(fx.root + "/_ST1/UNIT_D.INF").ReadString("Main", "Name", ""), QString::fromUtf8("ТЭЦ-5"));
    EXPECT_EQ(TIniFile(fx.root + "/_ST1/_PUMP1/UNIT_A.INF").ReadString("Main", "Name", ""), QString::fromUtf8("Насос 5"));
    EXPECT_EQ(st->GetDisplayName(), QString::fromUtf8("ТЭЦ-5"));
}

// Empty and blank names and folders are refused with a message and create nothing; the user
// may then type again (the last answer of each row is a good one, or Cancel).
TEST_F(ArchiveTree, EmptyAndBlankNamesAreRefused)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    TPspDBLevel *pump = root->FindPsp("NS_PUMP.PSP");
    struct Case {
        const char *what;
        QString name, directory;
        QString message;
    } cases[] = {
        {"station, empty name", "", "_NEW1", QString::fromUtf8("Нет имени")},
        {"station, blank name", "   ", "_NEW2", QString::fromUtf8("Нет имени")},
        {"station, folder only the underscore", QString::fromUtf8("Станция X"), "_", QString::fromUtf8("Не указано имя директория !")},
        {"station, blank folder", QString::fromUtf8("Станция Y"), "  ", QString::fromUtf8("Не указано имя директория !")},
        {"unit, empty name", "", "_U1", QString::fromUtf8("Нет имени")},
        {"unit, blank name", " \t ", "_U2", QString::fromUtf8("Нет имени")},
        {"unit, folder only the underscore", QString::fromUtf8("Насос X"), "_", QString::fromUtf8("Не указано имя директория !")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool unit = QString(c.what).startsWith("unit");
        QStringList messages;
        ScriptOneNameDialog(messages, [&](TDialogRequest &r) {
            r.Fields["Name"] = c.name;
            r.Fields["Directory"] = c.directory;
            if (unit)
                r.Fields["Psp"] = QVariant::fromValue<void *>(pump);
        });
        // The folder list is taken from where the new level would go: the station's folder for a
        // unit, the archive's root for a station. Comparing it afterwards shows that a refusal
        // made no folder.
        const QStringList before = QDir(unit ? st->DiskPath() : fx.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // After the refusal the dialog comes again and the script cancels it, so both commands end
        // with 1 and exactly one message has been shown.
        EXPECT_EQ(unit ? st->NewAgregat() : root->NewStantion(2), 1);
        SetDialogScript(nullptr);
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(QDir(unit ? st->DiskPath() : fx.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    }

    // Renaming to a blank name is refused, then the typed good name is taken.
    QStringList names = {"  ", "", QString::fromUtf8("ТЭЦ-9")};
    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            messages << r.Fields.value("Message").toString();
            return mrOk;
        }
        if (r.Name != "EditString" || names.isEmpty())
            return mrCancel;
        r.Fields["Text"] = names.takeFirst();
        return mrOk;
    });
    EXPECT_FALSE(st->EditName());
    SetDialogScript(nullptr);
    EXPECT_EQ(messages, QStringList({QString::fromUtf8("Нет имени"), QString::fromUtf8("Нет имени")}));
    EXPECT_EQ(st->GetDisplayName(), QString::fromUtf8("ТЭЦ-9"));
}

// Names the description file would not give back as typed are refused with a message and change
// nothing: "?" (the mark of a file without a name: the level would vanish from the tree at the next
// start), a character outside the archive's code page, enclosing quotes. Then a good name is taken
// and read back from the file as typed.
TEST_F(ArchiveTree, NamesTheDescriptionFileCannotGiveBackAreRefused)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    TPspDBLevel *psp = root->FindPsp("NS_PUMP.PSP");
    // Each of the six names is tried in three ways. The quoted and padded question marks are in
    // the list because they could turn into the bare mark once quotes or blanks are removed on
    // reading.
    const QString bad[] = {"?", " ? ", "\"?\"", QString::fromUtf8("Насос 泵"), QString::fromUtf8("\"Юность\""), "'A'"};
    for (const QString &name : bad) {
        SCOPED_TRACE(name.toStdString());
        struct Way {
            const char *what;
            std::function<int()> run;
        } ways[] = {
            {"new station", [&] { return int(root->NewStantion(2)); }},
            {"new machine unit", [&] { return int(st->NewAgregat()); }},
            {"rename", [&] { return st->EditName() ? 1 : 0; }},
        };
        for (const Way &w : ways) {
            SCOPED_TRACE(w.what);
            QStringList messages;
            ScriptOneNameDialog(messages, [&](TDialogRequest &r) {
                // The new-level dialogs read Name and the rename dialog reads Text, so one fill
                // function can serve all three ways.
                r.Fields["Name"] = name;
                r.Fields["Text"] = name;
                r.Fields["Directory"] = "_BADNAME";
                r.Fields["Psp"] = QVariant::fromValue<void *>(psp);
            });
            EXPECT_EQ(w.run(), 1);
            SetDialogScript(nullptr);
            // The new-level dialogs trim the typed name first; a rename keeps it as typed.
            const QString typed = QString(w.what) == "rename" ? name : name.trimmed();
            EXPECT_EQ(messages, QStringList{QString::fromUtf8("Недопустимое наименование \"%1\" !").arg(typed)});
            EXPECT_FALSE(QFileInfo::exists(fx.root + "/_BADNAME"));
            EXPECT_FALSE(QFileInfo::exists(st->DiskPath() + "/_BADNAME"));
            // Read from the disk and not from the level, since the rename must not have reached
            // the file even for a moment that lasts.
            EXPECT_EQ(TIniFile(fx.root + "/_ST1/UNIT_D.INF").ReadString("Main", "Name", ""), QString::fromUtf8("Станция 1"));
        }
    }
    // Quotes, "?" and odd characters inside a name are kept.
    const QString good = QString::fromUtf8("Ст. \"Юность\" ? A/B; [1] №2");
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name != "EditString")
            return mrCancel;
        r.Fields["Text"] = good;
        return mrOk;
    });
    EXPECT_FALSE(st->EditName());
    SetDialogScript(nullptr);
    EXPECT_EQ(TIniFile(fx.root + "/_ST1/UNIT_D.INF").ReadString("Main", "Name", ""), good);
}

// Truncated, empty and scrambled measurement files stay out of the tree, are named in one
// notice once the program is back in its event loop, and are left on disk as they were.
// A unit's measurements sort by their date and time whatever order the folder lists them in;
// measurements of equal date keep the order of the listing, as every sorted insert does.
TEST_F(ArchiveTree, MeasurementsSortByDateAndEqualDatesKeepTheListingOrder)
{
    const QString unit = fx.root + "/_ST1/_PUMP1";
    // Repeats are deliberate: day 5 occurs three times and days 1, 3 and 9 twice. The file names
    // all carry the same date and differ in the extension, 001 to 014, so sorting by name could
    // not give the expected order.
    const int days[] = {5, 3, 9, 3, 1, 7, 5, 5, 2, 8, 1, 6, 9, 4};
    for (int k = 0; k < int(std::size(days)); ++k)
        sample::WriteMeasurement(unit + QString("/M3240301.%1").arg(k + 1, 3, 10, QChar('0')), 4, 1,
                                 {{1, std::vector<double>(64, 0.5), 1.0 / 2560}}, EncodeDate(2024, 3, days[k]), 0,
                                 1500);
    // What the loader sees: the folder's measurement files in the listing's order, each with
    // the date and time of its title.
    std::vector<std::pair<TDateTime, QString>> listed;
    // The expected order starts from the same listing of the folder that the loader uses.
    // Directory order is not fixed, so a constant list of names could not be compared for equal
    // dates.
    for (const QString &f : ListNoCase(unit, {"M*"}, true, false)) {
        TZamerFile file(f);
        const TZamerTitle title = file.GetTitle();
        listed.push_back({ZamerDateTime(title.Date, title.Time), f});
    }
    ASSERT_GE(listed.size(), std::size(days));
    // A stable sort that compares dates alone keeps equal dates in listing order. Comparing whole
    // pairs would break ties by path and expect a different order.
    std::stable_sort(listed.begin(), listed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(pump, nullptr);
    QStringList loaded, expected;
    const std::uint16_t saved = pump->SetFilter(0xFFFF);
    for (TDBLevel *c = pump->First(); !pump->Eof(); c = pump->MoveBy(1))
        if (auto *m = dynamic_cast<TZamerDBLevel *>(c))
            loaded << m->DiskPath();
    pump->SetFilter(saved);
    for (const auto &[when, f] : listed)
        expected << f;
    EXPECT_EQ(loaded, expected);
}

TEST(ArchiveTreeDamaged, UnreadableMeasurementsAreNamedOnceAndLeftAlone)
{
    fixture::TArchiveFixture fx;
    const QString unit = fx.root + "/_ST1/_PUMP1/";
    QFile good(unit + "M3240101.001");
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // Every seventh byte is changed, beginning with byte 0. XOR with a non-zero value changes each
    // byte it touches, so none of them can keep its old value by chance.
    QByteArray scrambled = bytes;
    for (int i = 0; i < scrambled.size(); i += 7)
        scrambled[i] = char(scrambled[i] ^ 0x5A);
    // One file is cut to a third, one has no bytes at all and one has full length with wrong
    // contents, so length checks alone cannot find them all.
    const std::map<QString, QByteArray> damaged = {
        {"M3240103.001", bytes.left(bytes.size() / 3)},
        {"M3240104.001", QByteArray()},
        {"M3240105.001", scrambled},
    };
    for (const auto &[name, content] : damaged)
        fixture::WriteBytes(unit + name, content);

    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg")
            messages << r.Fields.value("Message").toString();
        return mrOk;
    });
    {
        TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
        ASSERT_NE(st, nullptr);
        auto *pump = Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1"));
        ASSERT_NE(pump, nullptr);
        // The load itself skips the three files and keeps the two good ones.
        EXPECT_EQ(Names(pump).size(), 2);  // the two good measurements
        EXPECT_TRUE(messages.isEmpty());    // not from inside the load
        // The notice is posted for the event loop, so it appears only when events are processed. A
        // few rounds leave room for one event that posts another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    SetDialogScript(nullptr);
    // Three bad files, one message: the names are gathered during the load and told together.
    ASSERT_EQ(messages.size(), 1);
    for (const auto &[name, content] : damaged) {
        EXPECT_TRUE(messages[0].contains(unit + name)) << name.toStdString();
        QFile f(unit + name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
    }
    EXPECT_FALSE(messages[0].contains("M3240101.001"));
    EXPECT_FALSE(messages[0].contains("M3240102.001"));
    ShowUnreadableMeasurements();  // nothing left to tell
    EXPECT_EQ(messages.size(), 1);
}

// Every level a load leaves out because it cannot be read is named with its reason in the one
// notice of the load: a truncated passport and the machine unit that loses it, a scrambled
// naming table, a damaged route file. What is left out by design (a file that is no route, a
// unit of no program at hand) is not named.
TEST(ArchiveTreeDamaged, SkippedLevelsAreNamedWithTheirReasons)
{
    fixture::TArchiveFixture fx;
    QFile psp(fx.root + "/PSP/NS_PUMP.PSP");
    // Half of the passport is cut off, which damages two levels at once: the passport and the pump
    // that depends on it.
    ASSERT_TRUE(psp.open(QIODevice::ReadWrite));
    ASSERT_TRUE(psp.resize(psp.size() / 2));
    psp.close();
    fixture::WriteBytes(fx.root + "/PSP/VE_FAN.NAM", QByteArray("\x01\x02garbage\xff", 10));
    fixture::WriteBytes(fx.root + "/_ST1/R3240105.001", QByteArray("not a route"));
    fixture::WriteBytes(fx.root + "/_ST1/Readme.txt", QByteArray("notes"));
    fixture::TArchiveFixture::Agregat(fx.root + "/_ST1/_OTHER", QString::fromUtf8("Чужой"), "Other", "NS_PUMP.PSP", QString(), 0);
    // Takes the place of the route loader and throws as it would on a bad file. The expected
    // notice holds the inner words of this text, so the reason comes from the exception. The hook
    // is global and is cleared after the load.
    ArchiveEntries.RouteLevel = [](TDBLevel *, const QString &) -> TDBLevel * { throw EFailOpenFile(QStringLiteral("Ops ! Invalid route signature !")); };

    QStringList messages;
    SetDialogScript([&](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg")
            messages << r.Fields.value("Message").toString();
        return mrOk;
    });
    {
        TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")), nullptr);
        EXPECT_TRUE(messages.isEmpty());  // not from inside the load
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    SetDialogScript(nullptr);
    ArchiveEntries.RouteLevel = nullptr;
    ASSERT_EQ(messages.size(), 1);
    const QString m = messages[0];
    const std::pair<QString, QString> named[] = {
        {fx.root + "/PSP/NS_PUMP.PSP", QString::fromUtf8("Паспорт повреждён: картинка")},
        {fx.root + "/_ST1/_PUMP1", QString::fromUtf8("Паспорт NS_PUMP.PSP повреждён: картинка")},
        {fx.root + "/PSP/VE_FAN.NAM", QString::fromUtf8("Плохой файл наименований")},
        {fx.root + "/_ST1/R3240105.001", QStringLiteral("Invalid route signature")},
    };
    for (const auto &[path, reason] : named) {
        // Path and separator are searched for together, so a path that is only the beginning of a
        // longer one does not match. The text is then cut at the end of the line, and a reason
        // given for another file cannot satisfy the check.
        const int at = m.indexOf(QDir::toNativeSeparators(path) + QString::fromUtf8(" — "));
        ASSERT_GE(at, 0) << path.toStdString() << " in " << m.toStdString();
        EXPECT_TRUE(m.mid(at, m.indexOf(u'\n', at) - at).contains(reason)) << reason.toStdString() << " in " << m.toStdString();
    }
    EXPECT_FALSE(m.contains("Readme.txt")) << m.toStdString();
    EXPECT_FALSE(m.contains("_OTHER")) << m.toStdString();
}

// A damaged passport is named in the load notice with what is wrong with it, and so is the
// machine unit that loses it; a passport that is not there at all leaves its unit "Нет паспорта".
TEST(ArchiveTreeDamaged, APassportsDamageIsNamedForItAndItsMachineUnit)
{
    // Starting at 0 also damages the header; starting at 100 leaves the first hundred bytes as
    // they were, so the damage has to be noticed further on, in the body.
    auto scrambled = [](QByteArray b, int from) {
        for (int i = from; i < b.size(); i += 7)
            b[i] = char(b[i] ^ 0x5A);
        return b;
    };
    // The passport text is null where the notice must have no line for the passport itself: a file
    // that is not there cannot be listed as damaged, and only the unit that misses it is named.
    const struct {
        const char *name;
        std::function<QByteArray(const QByteArray &)> damage;  // null: the file is removed
        const char *passport, *unit;
    } cases[] = {
        {"truncated", [](const QByteArray &b) { return b.left(500); }, "Паспорт повреждён: файл обрезан",
         "Паспорт NS_PUMP.PSP повреждён: файл обрезан"},
        {"every 7th byte changed", [&](const QByteArray &b) { return scrambled(b, 0); }, "Паспорт повреждён: ",
         "Паспорт NS_PUMP.PSP повреждён: "},
        {"every 7th byte after the header changed", [&](const QByteArray &b) { return scrambled(b, 100); }, "Паспорт повреждён: ",
         "Паспорт NS_PUMP.PSP повреждён: "},
        {"removed", nullptr, nullptr, "Нет паспорта NS_PUMP.PSP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fixture::TArchiveFixture fx;
        const QString path = fx.root + "/PSP/NS_PUMP.PSP";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        // An empty std::function converts to false and selects removal of the file.
        if (c.damage)
            fixture::WriteBytes(path, c.damage(good));
        else
            ASSERT_TRUE(QFile::remove(path));
        QStringList messages;
        SetDialogScript([&](TDialogRequest &r) -> int {
            if (r.Name == "MsgDlg")
                messages << r.Fields.value("Message").toString();
            return mrOk;
        });
        {
            TProgDBLevel root(QString::fromUtf8("Архив"), nullptr, fx.root);
            auto *st = Child<TStantionDBLevel>(&root, QString::fromUtf8("Станция 1"));
            ASSERT_NE(st, nullptr);
            EXPECT_EQ(Child<TAgregatDBLevel>(st, QString::fromUtf8("Насос 1")), nullptr);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        }
        SetDialogScript(nullptr);
        ASSERT_EQ(messages.size(), 1);
        const QStringList lines = messages[0].split(u'\n');
        // Gives the reason written after a path, or an empty string when the notice has no line
        // for it.
        auto line = [&](const QString &p) {
            const QString head = QDir::toNativeSeparators(p) + QString::fromUtf8(" — ");
            for (const QString &l : lines)
                if (l.startsWith(head))
                    return l.mid(head.size());
            return QString();
        };
        if (c.passport) {
            EXPECT_TRUE(line(path).startsWith(QString::fromUtf8(c.passport))) << messages[0].toStdString();
            // The expected text is only a beginning for the scrambled files, so the line must be
            // more than five characters longer than it: a bare "damaged" without a reason would
            // fail.
            EXPECT_GT(line(path).size(), QString::fromUtf8(c.passport).size() + 5) << "a reason is given: " << messages[0].toStdString();
        } else {
            EXPECT_TRUE(line(path).isEmpty()) << messages[0].toStdString();
        }
        EXPECT_TRUE(line(fx.root + "/_ST1/_PUMP1").startsWith(QString::fromUtf8(c.unit))) << messages[0].toStdString();
    }
}

namespace {

// Every file and folder below dir, hidden ones too, as paths relative to it.
QStringList Tree(const QString &dir)
{
    QStringList out;
    // Hidden entries are included because a work file left behind may begin with a dot. The
    // iterator gives no fixed order, hence the sort before two lists are compared.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

// A rename or a new level whose description file the disk refuses: the archive keeps every file
// byte for byte, no half-made folder or work file is left, and the user is told which file and why.
TEST_F(ArchiveTree, DescriptionFilesThatCannotBeWrittenKeepTheArchiveAndSayWhy)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    TAgregatDBLevel *pump = Pump();
    ASSERT_NE(st, nullptr);
    ASSERT_NE(pump, nullptr);
    TPspDBLevel *psp = root->FindPsp("NS_PUMP.PSP");
    // Contents are compared as well as names: a rewritten file would leave the list of the tree
    // unchanged.
    const QString unitD = fx.root + "/_ST1/UNIT_D.INF", unitA = fx.root + "/_ST1/_PUMP1/UNIT_A.INF";
    const QByteArray oldD = writefail::ReadBytes(unitD), oldA = writefail::ReadBytes(unitA);
    const QStringList before = Tree(fx.root);
    struct Way {
        const char *what;
        const char *file;
        std::function<bool()> run;  // true when the level reports the change undone
    } ways[] = {
        {"station renamed", "UNIT_D.INF", [&] { return st->EditName(); }},
        {"machine unit renamed", "UNIT_A.INF", [&] { return pump->EditName(); }},
        {"new station", "UNIT_D.INF", [&] { return root->NewStantion(2) == 1; }},
        {"new machine unit", "UNIT_A.INF", [&] { return st->NewAgregat() == 1; }},
    };
    for (const auto &p : writefail::Points)
        for (const Way &w : ways) {
            SCOPED_TRACE(std::string(p.Name) + ", " + w.what);
            // The change runs in a child process, so its tree and its failing writes end with it,
            // and the parent's levels can be used again for the next combination. Expectations
            // made there would not reach this test's result; the lambda returns one bool instead,
            // and 0 means it was true.
            const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
                QStringList messages;
                ScriptOneNameDialog(messages, [&](TDialogRequest &r) {
                    r.Fields["Name"] = QString::fromUtf8("Новое имя");
                    r.Fields["Text"] = QString::fromUtf8("Новое имя");
                    r.Fields["Directory"] = "_NEWLEVEL";
                    r.Fields["Psp"] = QVariant::fromValue<void *>(psp);
                });
                const bool undone = w.run();
                // The message names the file without its folder, followed by the reason belonging
                // to the point where the write was made to fail.
                const QString expected = QString::fromUtf8("Файл %1 не сохранен: %2").arg(QString::fromLatin1(w.file), writefail::ReasonAt(p.Point));
                return undone && messages == QStringList{expected} && st->GetDisplayName() == QString::fromUtf8("Станция 1") &&
                       pump->GetDisplayName() == QString::fromUtf8("Насос 1");
            });
            EXPECT_EQ(rc, 0) << "the failure was not told, or the tree took the change";
            EXPECT_EQ(writefail::ReadBytes(unitD), oldD);
            EXPECT_EQ(writefail::ReadBytes(unitA), oldA);
            EXPECT_EQ(Tree(fx.root), before);
        }

    // A folder name the file system refuses is named as the reason.
    QStringList messages;
    ScriptOneNameDialog(messages, [&](TDialogRequest &r) {
        r.Fields["Name"] = QString::fromUtf8("Насос 9");
        // Three hundred characters exceed the 255 that common file systems allow for one name. No
        // write is made to fail here: the folder itself cannot be created, and this runs in the
        // test's own process.
        r.Fields["Directory"] = QString(300, u'A');
        r.Fields["Psp"] = QVariant::fromValue<void *>(psp);
    });
    EXPECT_EQ(st->NewAgregat(), 1);
    SetDialogScript(nullptr);
    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Директорий не создан: слишком длинное имя файла или папки")});
    EXPECT_EQ(Tree(fx.root), before);
}

namespace {

// A description's keys as "[section] key=value", the clock's date and time blanked; empty when
// the file is not there.
QStringList DescriptionKeys(const QString &path)
{
    QStringList out;
    // A missing file gives an empty list, which the crash test takes as "no description".
    if (!QFileInfo::exists(path))
        return out;
    TIniFile ini(path);
    for (const QString &s : ini.ReadSections())
        for (const QString &kv : ini.ReadSectionValues(s))
            out << "[" + s + "] " + (kv.startsWith("Date=") || kv.startsWith("Time=") ? kv.left(5) : kv);
    return out;
}

}  // namespace

// A crash at any step of the write of a new level's description leaves no description or the
// whole one, never one with only its first keys.
TEST_F(ArchiveTree, ACrashWhileANewLevelIsDescribedLeavesNoDescriptionOrAWholeOne)
{
    auto *st = Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1"));
    ASSERT_NE(st, nullptr);
    TPspDBLevel *psp = root->FindPsp("NS_PUMP.PSP");
    // The folder is listed with each way because the parent has to remove it between runs; a
    // folder left from one step would make the next creation fail as a clash.
    const struct {
        const char *what;
        QString folder, file;
        std::function<void()> run;
    } ways[] = {
        {"new station", fx.root + "/_NEWLEVEL", "UNIT_D.INF", [&] { root->NewStantion(2); }},
        {"new machine unit", fx.root + "/_ST1/_NEWLEVEL", "UNIT_A.INF", [&] { st->NewAgregat(); }},
    };
    // Runs `run` in a child that dies at `step` of the description's write (Renamed + 1: never).
    const auto inChild = [&](const auto &w, int step) {
        return writefail::InChild(
            [&] {
                const QString file = w.file;
                // File and step are captured by value because the hook outlives this setup
                // function. The file name is compared with a slash before it, so writes of other
                // files pass through.
                SetWriteStepHook([file, step](TWriteStep s, const QString &path) {
                    if (int(s) == step && path.endsWith("/" + file))
                        ::_exit(42);
                    return true;
                });
            },
            [&] {
                QStringList messages;
                ScriptOneNameDialog(messages, [&](TDialogRequest &r) {
                    r.Fields["Name"] = QString::fromUtf8("Новый уровень");
                    r.Fields["Directory"] = "_NEWLEVEL";
                    r.Fields["Psp"] = QVariant::fromValue<void *>(psp);
                });
                w.run();
                // True, and so exit code 0, when the command finished without a message. A run
                // killed by the hook never gets here and ends with 42.
                return messages.isEmpty();
            });
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.what);
        const QString path = w.folder + "/" + w.file;
        // A step number past the last one never matches, so this run completes. Its keys are the
        // reference for the whole description, and more than four of them are required so that a
        // partial one could be told from it.
        ASSERT_EQ(inChild(w, int(TWriteStep::Renamed) + 1), 0);
        const QStringList whole = DescriptionKeys(path);
        ASSERT_GT(whole.size(), 4) << whole.join(", ").toStdString();
        ASSERT_TRUE(QDir(w.folder).removeRecursively());
        for (const TWriteStep step : {TWriteStep::Opened, TWriteStep::HalfWritten, TWriteStep::Written, TWriteStep::Synced,
                                      TWriteStep::Renamed}) {
            SCOPED_TRACE(int(step));
            ASSERT_EQ(inChild(w, int(step)), 42) << "the description was not written";
            // The final name appears only with the rename: before that step the list is empty, at
            // it the description is already complete. Anything in between means the file was
            // written in place.
            EXPECT_EQ(DescriptionKeys(path), step == TWriteStep::Renamed ? whole : QStringList());
            QDir(w.folder).removeRecursively();
        }
    }
}

// The program killed at any step of a machine unit's rename: the archive loaded afterwards shows
// the unit whole, under its old name or (once the file is replaced) its new one, with its programs.
TEST_F(ArchiveTree, AMachineUnitRenamedWhenTheProgramDiesIsLoadedWhole)
{
    const QString folder = fx.root + "/_ST1/_PUMP1";
    // Kept as a value, not through the pump's pointer, because root is replaced at the end of each
    // round and the old levels go with it.
    const auto programs = Pump()->ProgSet;
    // The first four steps come before the file is replaced, so the old name must still load. At
    // Renamed the new file has taken its place and the new name is expected.
    const struct {
        TWriteStep step;
        const char *name;
    } steps[] = {{TWriteStep::Opened, "Насос 1"}, {TWriteStep::HalfWritten, "Насос 1"}, {TWriteStep::Written, "Насос 1"},
                 {TWriteStep::Synced, "Насос 1"}, {TWriteStep::Renamed, "Насос 5"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(int(s.step));
        // The child inherits the loaded tree and can rename in it without changing the parent's.
        // It leaves through _exit, on both paths, so that it neither returns into the test runner
        // nor removes the shared temporary folder through the fixture's destructor.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const TWriteStep at = s.step;
            SetWriteStepHook([at](TWriteStep step, const QString &path) {
                if (step == at && path.endsWith("UNIT_A.INF"))
                    ::_exit(42);
                return true;
            });
            SetDialogScript([](TDialogRequest &r) -> int {
                if (r.Name != "EditString")
                    return mrCancel;
                r.Fields["Text"] = QString::fromUtf8("Насос 5");
                return mrOk;
            });
            Pump()->EditName();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The exit status has a meaning only if the child ended by itself. A code of 0 instead of
        // 42 would mean that the rename finished without reaching the tested step.
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 42);
        // A new tree is loaded from the disk, as at the next start of the program; the parent's
        // own tree still shows what it read before.
        TProgDBLevel reloaded(QString::fromUtf8("Архив"), nullptr, fx.root);
        auto *st = Child<TStantionDBLevel>(&reloaded, QString::fromUtf8("Станция 1"));
        ASSERT_NE(st, nullptr);
        auto *unit = Child<TAgregatDBLevel>(st, QString::fromUtf8(s.name));
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->ProgSet, programs);
        EXPECT_EQ(TIniFile(folder + "/UNIT_A.INF").ReadString("Diag", "Psp", ""), "NS_PUMP.PSP");
        // Back to the old name for the next step; a work file the crash left goes.
        for (const QString &e : writefail::Entries(folder))
            if (e.startsWith('.'))
                QFile::remove(folder + '/' + e);
        TIniFile(folder + "/UNIT_A.INF").WriteString("Main", "Name", QString::fromUtf8("Насос 1"));
        // The next child is forked with this tree in memory, so it is rebuilt from the restored
        // file. Levels obtained from the old root are gone after this line.
        root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root);
    }
}
