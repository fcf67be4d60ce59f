// The balancing model over a machine unit of a small archive: the protocol and calculation
// levels in the tree with their names, order, menus and commands; the model made from each
// kind of level; its protocol and calculation files; the selections of a calculation; and the
// ISO 1940 grades with the permissible unbalance.
#include "BalansTestData.h"
#include "Orsel2/BalansData.h"
#include "Orsel2/BalansFiles.h"
#include "Orsel2/BalansLevels.h"
#include "Orsel2/BalansModule.h"
#include "Orsel2/Iso1940.h"
#include "archive/AgregatLevel.h"
#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ProgLevels.h"
#include "core/Helpers.h"
#include "core/Settings.h"
#include "fixtures/ArchiveFixture.h"
#include "fixtures/LevelLookup.h"
#include "platform/DialogSeam.h"
#include "platform/IniFile.h"
#include "support/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace baltest;

namespace {

// Stands in for the program's menu. ShowCommand appends in call order, so the recorded vector also
// proves the order in which BuildMenu offered its commands. A defaultCommand still at -1 means
// BuildMenu never set one.
struct TMenuRecorder : TMenuTarget {
    std::vector<std::pair<int, QString>> shown;
    int defaultCommand = -1;
    void ShowCommand(int command, const QString &caption) override { shown.emplace_back(command, caption); }
    void SetDefaultCommand(int command) override { defaultCommand = command; }
    std::vector<int> Commands() const
    {
        std::vector<int> c;
        for (auto &s : shown)
            c.push_back(s.first);
        return c;
    }
};

// Shared ground of the model tests: a fresh archive in fx, a level tree over it in root, and
// scripted dialogs. Files are written first and the tree is asked afterwards, because a machine
// unit makes its child levels when EnsureChildren first runs.
class BalansModel : public ::testing::Test {
protected:
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    QStringList messages;
    // Read by the dialog script at the moment a message box opens, so a test can switch between
    // mrYes and mrNo from one call to the next.
    int answer = mrYes;

    void SetUp() override
    {
        // The pump is also a machine of the balancing program.
        TIniFile(Folder() + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 1);
        TIniFile(Folder() + "UNIT_A.INF").WriteString("Bal", "Psp", "NS_PUMP.PSP");
        InstallBalansLevels();
        // Only message boxes are recorded and get the chosen answer; a dialog of another name is
        // cancelled and leaves no trace in messages.
        SetDialogScript([this](TDialogRequest &r) {
            if (r.Name == QStringLiteral("MsgDlg")) {
                messages << r.Fields.value(QStringLiteral("Message")).toString();
                return answer;
            }
            // The cast keeps both returns of the lambda at int, the type of answer; a deduced
            // return type has to be the same in each return.
            return int(mrCancel);
        });
        root = std::make_unique<TProgDBLevel>(U("Архив"), nullptr, fx.root);
    }
    void TearDown() override
    {
        // These hooks are globals that outlive the test. The script holds this, the BalansEntries
        // callbacks may hold references to locals of the test body, and MenuManager may point at a
        // local recorder, so each is emptied here before the next test starts.
        SetDialogScript({});
        ArchiveEntries.ProtokolLevel = {};
        ArchiveEntries.RaschetLevel = {};
        BalansEntries = {};
        MenuManager = nullptr;
        root.reset();
    }
    // Ends in a slash, so callers append a bare file name.
    QString Folder() const { return fx.root + "/_ST1/_PUMP1/"; }
    TAgregatDBLevel *Pump()
    {
        auto *st = Child<TStantionDBLevel>(root.get(), U("Станция 1"));
        return st ? Child<TAgregatDBLevel>(st, U("Насос 1")) : nullptr;
    }
    // Collects the pump's children of one level type by dynamic_cast, in the order of the tree.
    // The sorting checks rely on that order being kept. The vector holds plain pointers into
    // pump->Children.
    template <typename T>
    std::vector<T *> Levels()
    {
        std::vector<T *> out;
        TAgregatDBLevel *pump = Pump();
        // Does not pick up files that appear after the first call; the test of deletion outside
        // the tree depends on this. A test that wants its files listed must therefore write them
        // before its first Levels call.
        pump->EnsureChildren();
        for (int i = 0; i < pump->Children->Count(); ++i)
            if (auto *l = dynamic_cast<T *>(pump->Children->Objects(i)))
                out.push_back(l);
        return out;
    }
    // Writes a protocol for points 1 and 2 with planes at positions 1 and 3. The helper returns
    // void because ASSERT_TRUE needs that, and a failure there ends only the helper, while the
    // test body runs on.
    void WriteProtokol(const QString &name, const QString &title, double when)
    {
        TBalansProtokolHeader h = Protokol({1, 2}, {1, 3}, 0);
        h.Name.SetText(title);
        h.DateTime = when;
        ASSERT_TRUE(WriteProtokolFile(Folder() + name, h, Rotors()));
    }
    void WriteRaschet(const QString &name, double when)
    {
        // Two points and two planes, the same pair of sizes that the file size check passes to
        // RaschetFileSize.
        TBalansRaschet r = FilledRaschet(2, 2);
        r.DateTime = when;
        ASSERT_TRUE(WriteRaschetFile(Folder() + name, r));
    }
};

}  // namespace

TEST_F(BalansModel, BalancingFilesShowUnderTheMachineUnitWhateverTheirCase)
{
    WriteProtokol("PROTOKOL.002", U("Второй"), EncodeDate(2024, 3, 1));
    WriteProtokol("protokol.001", U("Первый"), EncodeDate(2024, 2, 1));
    // Among the calculations, number order and date order disagree: 001 is from 5 February and 002
    // from 4 February. Finding the later one at index 1 shows that the date decides and not the
    // number in the file name.
    WriteRaschet("raschet.001", EncodeDate(2024, 2, 5) + EncodeTime(14, 30, 5));
    WriteRaschet("RASCHET.002", EncodeDate(2024, 2, 4));
    // The copy has the contents of a good protocol, so nothing but its name can keep it out of the
    // list.
    QFile::copy(Folder() + "protokol.001", Folder() + "notes.txt");  // no balancing file by name

    const auto protokols = Levels<TProtokolDBLevel>();
    ASSERT_EQ(protokols.size(), 2u);
    EXPECT_EQ(protokols[0]->Name, U("Первый")) << "sorted by the header's date";
    EXPECT_EQ(protokols[1]->Name, U("Второй"));
    EXPECT_DOUBLE_EQ(protokols[0]->DateTime, EncodeDate(2024, 2, 1));
    EXPECT_EQ(protokols[0]->GetTag(), QStringLiteral("PROT"));
    EXPECT_EQ(protokols[0]->GetLevel(), 8);
    EXPECT_EQ(protokols[0]->GetKind(), 2);
    // The caps are bit masks. 13 and the calculation's 9 differ only in the bit of value 4; both
    // contain capDeletable, which a file without write permission loses.
    EXPECT_EQ(protokols[0]->GetCaps(), 13);
    EXPECT_EQ(protokols[0]->GetText(3), U("Удалить протокол балансировки ?"));

    const auto raschets = Levels<TRaschetDBLevel>();
    ASSERT_EQ(raschets.size(), 2u);
    const TDateTime later = EncodeDate(2024, 2, 5) + EncodeTime(14, 30, 5);
    // The first check ties the name to the shared date and time helpers, the literal after it pins
    // their format. Second 5 has to print as 05, so the time must survive its trip through the
    // file to the second.
    EXPECT_EQ(raschets[1]->Name, U("Расчет от ") + DateToStrShort(later) + U(" в ") + TimeToStrLong(later));
    EXPECT_EQ(raschets[1]->Name, U("Расчет от 05.02.2024 в 14:30:05"));
    EXPECT_EQ(raschets[0]->GetKind(), 3);
    EXPECT_EQ(raschets[0]->GetCaps(), 9);
    EXPECT_EQ(raschets[0]->GetTag(), QStringLiteral("RSCHT"));
    EXPECT_EQ(raschets[0]->GetText(3), U("Удалить расчет ?"));
}

// A damaged protocol is listed by its file name and said to be unreadable, not by the bytes that
// stand where its name would be.
TEST_F(BalansModel, ADamagedProtocolShowsItsFileNameAndThatItCannotBeRead)
{
    WriteProtokol("protokol.001", U("Первый"), EncodeDate(2024, 2, 1));
    // This file has the full ProtokolV2Size length, so its size gives nothing away and the reader
    // has to notice the 0xFF content.
    QByteArray ff(balans::ProtokolV2Size, '\xFF');
    ff[0] = 2;
    {
        QFile f(Folder() + "protokol.002");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ff);
    }
    {
        QFile f(Folder() + "protokol.003");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The other kind of damage: 7 characters and 18 zero bytes, 25 bytes in all.
        f.write(QByteArray("rbage!!") + QByteArray(18, '\0'));
    }
    QStringList names;
    for (TProtokolDBLevel *p : Levels<TProtokolDBLevel>())
        names << p->Name;
    // Where unreadable files land among the dated ones is not fixed here, so the names are sorted
    // before comparing. Latin letters come before Cyrillic ones, which puts the two file names
    // first.
    names.sort();
    EXPECT_EQ(names, (QStringList{U("protokol.002: протокол не читается"), U("protokol.003: протокол не читается"), U("Первый")}));
}

TEST_F(BalansModel, OnlyMachineUnitsOfTheBalancingProgramShowThem)
{
    // SetUp has already enabled the unit, but its levels are not made yet, so changing the setting
    // now still decides what Levels finds.
    TIniFile(Folder() + "UNIT_A.INF").WriteInteger("Bal", "Enabled", 0);
    WriteProtokol("protokol.001", U("Первый"), 45000);
    EXPECT_TRUE(Levels<TProtokolDBLevel>().empty());
}

TEST_F(BalansModel, MenusOfferOnlyCommandsWhoseWindowsAreThere)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    WriteRaschet("RASCHET.001", 45001);
    // The call to at throws when the list is empty, so a missing level ends the test instead of
    // handing BuildMenu a bad pointer.
    TProtokolDBLevel *p = Levels<TProtokolDBLevel>().at(0);
    TRaschetDBLevel *r = Levels<TRaschetDBLevel>().at(0);
    TMenuRecorder menu;
    MenuManager = &menu;
    p->BuildMenu();
    r->BuildMenu();
    // With BalansEntries empty, commands 64, 65 and 103 are absent and no default is set. 49
    // deletes a protocol and 50 a calculation.
    EXPECT_EQ(menu.Commands(), (std::vector<int>{49, 50})) << "only the tree's own delete commands";
    EXPECT_EQ(menu.shown[0].second, U("Удалить протокол балансировки"));
    EXPECT_EQ(menu.shown[1].second, U("Удалить расчет"));
    EXPECT_EQ(menu.defaultCommand, -1);

    // Each callback logs a letter and the level it was given. ViewProtokol returns false and the
    // other two true, so the results of ExecCommand can be told apart below.
    std::vector<std::pair<char, TDBLevel *>> calls;
    BalansEntries.OpenProtokol = [&](TDBLevel *l) { calls.emplace_back('o', l); return true; };
    BalansEntries.ViewProtokol = [&](TDBLevel *l) { calls.emplace_back('v', l); return false; };
    BalansEntries.ViewRaschet = [&](TDBLevel *l) { calls.emplace_back('r', l); return true; };
    // Assigning a fresh recorder clears the old entries in place; MenuManager keeps pointing at
    // the same object and need not be set again.
    menu = TMenuRecorder{};
    p->BuildMenu();
    EXPECT_EQ(menu.Commands(), (std::vector<int>{49, 64, 103}));
    EXPECT_EQ(menu.shown[1].second, U("Просмотр протокола балансировки"));
    EXPECT_EQ(menu.shown[2].second, U("Экспертная система 'Orsel'"));
    EXPECT_EQ(menu.defaultCommand, 103);
    menu = TMenuRecorder{};
    r->BuildMenu();
    EXPECT_EQ(menu.Commands(), (std::vector<int>{50, 65}));
    EXPECT_EQ(menu.shown[1].second, U("Просмотр расчета"));

    // Command 0 opens the protocol just as the default 103 does. The callback's bool comes back as
    // 1 or 0: true from OpenProtokol gives 1, false from ViewProtokol gives 0.
    int c = 0;
    EXPECT_EQ(p->ExecCommand(c), 1) << "the main window changed the tree";
    c = 103;
    EXPECT_EQ(p->ExecCommand(c), 1);
    c = 64;
    EXPECT_EQ(p->ExecCommand(c), 0);
    c = 65;
    r->ExecCommand(c);
    ASSERT_EQ(calls.size(), 4u);
    // The cast gives both pairs the type pair<char, TDBLevel *>, so the callback's base pointer is
    // compared with the very level that ran the command.
    EXPECT_EQ(calls[0], std::make_pair('o', static_cast<TDBLevel *>(p)));
    EXPECT_EQ(calls[2].first, 'v');
    EXPECT_EQ(calls[3], std::make_pair('r', static_cast<TDBLevel *>(r)));
}

TEST_F(BalansModel, AReadOnlyFileStillShowsAndReadsButIsNotOfferedForDeleting)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    WriteRaschet("RASCHET.001", 45001);
    ASSERT_EQ(chmod((Folder() + "protokol.001").toLocal8Bit().constData(), 0444), 0);
    ASSERT_EQ(chmod((Folder() + "RASCHET.001").toLocal8Bit().constData(), 0444), 0);
    TProtokolDBLevel *p = Levels<TProtokolDBLevel>().at(0);
    TRaschetDBLevel *r = Levels<TRaschetDBLevel>().at(0);
    // Root may write to a file whatever its mode bits say, so mode 0444 takes nothing away there
    // and the caps are checked for ordinary users only.
    if (geteuid() != 0) {
        EXPECT_EQ(p->GetCaps(), 13 & ~capDeletable);
        EXPECT_EQ(r->GetCaps(), 9 & ~capDeletable);
    }
    TBalansData fromProtokol(p);
    // Loading must not ask for write access, or a read-only archive could be listed but not
    // opened.
    EXPECT_EQ(fromProtokol.Header.Name.Text(), U("Первый")) << fromProtokol.LastError.toStdString();
    TBalansData fromRaschet(r);
    EXPECT_EQ(fromRaschet.RaschetLoadFailed, 0);
}

TEST_F(BalansModel, TheModelOfEachKindOfLevel)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    WriteRaschet("RASCHET.001", 45001);
    TBalansData unit(Pump());
    EXPECT_EQ(unit.MachineDir, Pump()->DiskPath() + "/");
    EXPECT_EQ(unit.MachineName, U("Насос 1"));
    EXPECT_EQ(unit.StationName, U("Станция 1"));
    EXPECT_TRUE(unit.ProtokolFile.isEmpty());
    // A model made from the unit itself has no protocol: its header equals a default one and
    // ProtokolFile is empty. WriteProtokol later takes that state as a request for a new file.
    EXPECT_EQ(unit.Header, TBalansProtokolHeader{});

    TBalansData protokol(Levels<TProtokolDBLevel>().at(0));
    EXPECT_EQ(protokol.ProtokolFile, QStringLiteral("protokol.001"));
    EXPECT_EQ(protokol.Header.Name.Text(), U("Первый"));
    EXPECT_EQ(protokol.Rotors, Rotors());
    // Both measurements of the pump carry points 1 and 2 in all directions? The fixture records
    // channels 1, 8 and 10 and channel 1 only: neither has all six pairs of points 1 and 2.
    EXPECT_TRUE(protokol.Zamers.empty());

    TBalansData raschet(Levels<TRaschetDBLevel>().at(0));
    EXPECT_EQ(raschet.RaschetLoadFailed, 0);
    EXPECT_TRUE(raschet.ProtokolFile.isEmpty());
    // A calculation does not bring its protocol along. The header and the measurements stay empty,
    // and only the Raschet block and the rotor data come from its file.
    EXPECT_EQ(raschet.Header, TBalansProtokolHeader{});
    EXPECT_TRUE(raschet.Zamers.empty());
    EXPECT_EQ(raschet.Raschet.PlaneCount, 2);
    EXPECT_EQ(raschet.Rotors, Rotors()) << "the rotor data stored with the calculation";

    // A calculation level whose file went bad meanwhile.
    TRaschetDBLevel *level = Levels<TRaschetDBLevel>().at(0);
    // The level was made while the file was still good, so it stays in the tree. The model has to
    // find the damage on its own read and report it through RaschetLoadFailed and LastError.
    QFile::resize(Folder() + "RASCHET.001", 2000);
    TBalansData broken(level);
    EXPECT_EQ(broken.RaschetLoadFailed, 1);
    EXPECT_FALSE(broken.LastError.isEmpty());
}

TEST_F(BalansModel, ReadingAnotherCalculationLeavesTheModelsProtocolAndRotorsAlone)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    TBalansRaschet stored = FilledRaschet(2, 2);
    // Mass 1 marks the rotor data stored with the calculation, so it can be recognised if it leaks
    // into the model.
    for (TRotorParams &p : stored.Rotors)
        p.Mass = 1;
    ASSERT_TRUE(WriteRaschetFile(Folder() + "RASCHET.001", stored));
    TBalansData model(Levels<TProtokolDBLevel>().at(0));
    TBalansRaschet temporary;
    // The file on disk is RASCHET.001. Asking for it in lower case also checks that the lookup
    // ignores case.
    ASSERT_EQ(model.ReadRaschet(model.MachinePath("raschet.001"), temporary), rrOk);
    EXPECT_EQ(temporary.Rotors, stored.Rotors);
    EXPECT_EQ(model.Rotors, Rotors());
    // A correction of the protocol written afterwards keeps the protocol's own rotor data.
    ASSERT_EQ(model.WriteProtokol(), 0);
    TBalansProtokolHeader h;
    TRotorBlock rotors{};
    ASSERT_TRUE(ReadProtokolFile(Folder() + "protokol.001", h, rotors));
    EXPECT_EQ(rotors, Rotors());
}

TEST_F(BalansModel, WritingProtocolsNumbersNewOnesAndRenamesTheLevelOfAnOldOne)
{
    WriteProtokol("PROTOKOL.007", U("Седьмой"), 45000);
    TBalansData model(Pump());
    model.Header = Protokol({1, 2}, {1, 2}, 0);
    model.Header.Name.SetText(U("Новый"));
    model.Rotors = Rotors();
    ASSERT_EQ(model.WriteProtokol(), 0);
    // The next number follows the highest one present, and the upper-case PROTOKOL.007 counts: 7
    // gives 008. The new name is kept in ProtokolFile, which sends the next write to the same
    // file.
    EXPECT_EQ(model.ProtokolFile, QStringLiteral("protokol.008"));
    EXPECT_EQ(model.TreeChanged, 1);
    auto levels = Levels<TProtokolDBLevel>();
    ASSERT_EQ(levels.size(), 2u);

    // Cleared so that the 1 expected below can come only from the second write, which has to
    // rename the existing level.
    model.TreeChanged = 0;
    model.Header.Name.SetText(U("Исправленный"));
    ASSERT_EQ(model.WriteProtokol(), 0);
    EXPECT_EQ(model.ProtokolFile, QStringLiteral("protokol.008"));
    EXPECT_EQ(model.TreeChanged, 1);
    levels = Levels<TProtokolDBLevel>();
    ASSERT_EQ(levels.size(), 2u);
    // The place of the renamed level depends on its date, which this test leaves open, so either
    // index will do.
    EXPECT_TRUE(levels[0]->Name == U("Исправленный") || levels[1]->Name == U("Исправленный"));
    // The case-sensitive filter leaves PROTOKOL.007 out. A single match proves that the correction
    // went back into 008 and did not create 009.
    EXPECT_EQ(QDir(Folder()).entryList({"protokol.*"}, QDir::Files | QDir::CaseSensitive), QStringList{"protokol.008"});
}

TEST_F(BalansModel, CalculationsAreSavedUnderNewNumbersAndRefusedWhenPointsLieBeyondTheRows)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    TBalansData model(Levels<TProtokolDBLevel>().at(0));
    model.InitRaschet(model.Raschet);
    QString name;
    ASSERT_TRUE(model.WriteRaschet(&name));
    EXPECT_EQ(name, QStringLiteral("RASCHET.001"));
    // The same calculation saved twice must give two files; a save never replaces an earlier one
    // here.
    ASSERT_TRUE(model.WriteRaschet(&name));
    EXPECT_EQ(name, QStringLiteral("RASCHET.002"));
    // The unit's levels were already made when the protocol was looked up, so these two are
    // present only because saving put them into the tree.
    EXPECT_EQ(Levels<TRaschetDBLevel>().size(), 2u);
    EXPECT_EQ(QFileInfo(Folder() + "RASCHET.002").size(), balans::RaschetFileSize(2, 2));
    EXPECT_TRUE(messages.isEmpty());

    // Points 2 and 4 of a two-point protocol: the file has rows for points 1 and 2 only.
    model.Header = Protokol({2, 4}, {1, 3}, 0);
    // The selections are taken from the header, so they have to be derived again after it changes.
    // Point 2 still has a row in a file of two points, point 4 does not, and the message must name
    // the 4.
    model.InitRaschet(model.Raschet);
    EXPECT_FALSE(model.WriteRaschet(&name));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(U("точки 4"))) << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(Folder() + "RASCHET.003"));
}

TEST_F(BalansModel, DeletingACalculationAsksAndRemovesItsFile)
{
    WriteRaschet("RASCHET.001", 45001);
    TBalansData model(Pump());
    // The refusal comes first: the file must survive it, and the recorded question must be the
    // calculation's own delete text.
    answer = mrNo;
    EXPECT_FALSE(model.DeleteRaschetLevel("RASCHET.001"));
    EXPECT_TRUE(QFile::exists(Folder() + "RASCHET.001"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], U("Удалить расчет ?"));
    answer = mrYes;
    // The file was written as RASCHET.001; the lower-case name must still find its level and its
    // file.
    EXPECT_TRUE(model.DeleteRaschetLevel("raschet.001"));
    EXPECT_FALSE(QFile::exists(Folder() + "RASCHET.001"));
    EXPECT_EQ(model.TreeChanged, 1);
    EXPECT_TRUE(Levels<TRaschetDBLevel>().empty());
}

// "Удалить" on a calculation file the tree does not show: asked, deleted as a file, and said
// when it cannot be.
TEST_F(BalansModel, DeletingACalculationOutsideTheTreeAsksAndRemovesTheFile)
{
    TBalansData model(Pump());
    // Makes the unit's children now, before the file exists, which is what keeps RASCHET.005 out
    // of the tree.
    Pump()->EnsureChildren();
    WriteRaschet("RASCHET.005", 45001);  // written after the unit's levels were made
    ASSERT_TRUE(Levels<TRaschetDBLevel>().empty());
    answer = mrYes;
    EXPECT_TRUE(model.DeleteRaschetLevel("RASCHET.005"));
    // Exactly one message: the question was asked and no failure was reported after it.
    EXPECT_EQ(messages, QStringList{U("Удалить расчет ?")});
    EXPECT_FALSE(QFile::exists(Folder() + "RASCHET.005"));

    // A name that cannot be removed as a file (a folder of that name, which no one, root
    // neither, removes as a file) is told, and stays.
    ASSERT_TRUE(QDir(Folder()).mkdir("RASCHET.006"));
    messages.clear();
    EXPECT_FALSE(model.DeleteRaschetLevel("RASCHET.006"));
    // First the question, answered with mrYes as before, then the failure text that names the
    // file.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].contains(U("Не удалось удалить файл расчета RASCHET.006"))) << messages[1].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Folder() + "RASCHET.006"));
}

TEST_F(BalansModel, SelectionsOfACalculationFollowTheProtocolsOrdinals)
{
    TBalansData model(Pump());
    // Points 2 and 4, planes P1 (position 1), M2 (4) and P3 (5).
    model.Header = Protokol({2, 4}, {1, 4, 5}, 1);
    // The row index is the point number less one, so row 3 belongs to point 4. It has directions 1
    // and 3 but not 2.
    model.Header.DirFlags[3] = {1, 0, 1};
    model.InitRaschet(model.Raschet);
    EXPECT_EQ(model.Raschet.Version, 3);
    EXPECT_EQ(model.Raschet.NormIndex, 8);
    EXPECT_EQ(model.Raschet.HarmCount, 1);
    EXPECT_EQ(model.Raschet.SelPlanes, 3);
    EXPECT_TRUE(model.Raschet.HasBlocks());
    EXPECT_EQ(model.UsedPointNumber(1), 2);
    EXPECT_EQ(model.UsedPointNumber(2), 4);
    // An ordinal past the last used point gives 0, which is no point number.
    EXPECT_EQ(model.UsedPointNumber(3), 0);
    EXPECT_EQ(model.PlanePosition(2), 4);
    EXPECT_TRUE(model.PlaneSelected(3));
    EXPECT_FALSE(model.PlaneSelected(4));
    // The index is the position less one: 4 gives 3. Clearing the flag deselects ordinal 2 without
    // renumbering the planes, as ordinals follow the protocol and not the calculation's choice.
    model.Raschet.PlaneFlags[3] = 0;  // M2 left out
    EXPECT_FALSE(model.PlaneSelected(2));
    EXPECT_TRUE(model.PointDirSelected(2, 1));
    EXPECT_FALSE(model.PointDirSelected(2, 2)) << "not measured in the protocol";
    // A direction counts only when both the protocol has it and the calculation keeps it.
    // Direction 3 of point 4 was measured but is dropped here; direction 2 above was never
    // measured.
    model.Raschet.DirFlags[3][2] = 0;
    EXPECT_FALSE(model.PointDirSelected(2, 3));
    EXPECT_FALSE(model.PointDirSelected(3, 1));

    model.Rotors = Rotors();
    model.Raschet.Scheme = 1;
    EXPECT_EQ(model.CountMissingRotorParams(), 0);
    // A speed of 0 and a radius of -1 each count as one missing value, which makes 2. The zero
    // mass lies in the third rotor's entry and must not raise that to 3.
    model.Rotors[1].Speed = 0;
    model.Rotors[1].Radius[3] = -1;
    model.Rotors[2].Mass = 0;  // rotor 3 is not part of a two-rotor scheme
    EXPECT_EQ(model.CountMissingRotorParams(), 2);

    // Schemes run from 0 to 6, and 7 gives an empty name. Grade pictures are numbered one above
    // their index, in two digits: 0 gives 01 and 12 gives 13.
    EXPECT_EQ(TBalansData::SchemeBitmapName(0), QStringLiteral("BL_02x02"));
    EXPECT_EQ(TBalansData::SchemeBitmapName(6), QStringLiteral("BL_14x14"));
    EXPECT_EQ(TBalansData::SchemeBitmapName(7), QString());
    EXPECT_EQ(TBalansData::NormBitmapName(0), QStringLiteral("BL_NORM01"));
    EXPECT_EQ(TBalansData::NormBitmapName(12), QStringLiteral("BL_NORM13"));
    EXPECT_EQ(TBalansData::NormBitmapName(-1), QString());
}

TEST_F(BalansModel, TheModuleInstallsItsLevels)
{
    // SetUp has already filled this hook, so it is emptied first; otherwise the check could pass
    // without InitBalansModule doing anything.
    ArchiveEntries.ProtokolLevel = {};
    ClearModuleHooks();
    InitBalansModule();
    EXPECT_TRUE(ArchiveEntries.ProtokolLevel && ArchiveEntries.RaschetLevel);
    EXPECT_TRUE(ModuleHookRegistered(4));
}

// ---------------------------------------------------------------- ISO 1940 and run names

TEST(BalansIso1940, GradesAndTheirNames)
{
    const std::vector<std::pair<double, const char *>> grades = {{0.4, "G0.4"}, {1, "G1"},    {2.5, "G2.5"}, {6.3, "G6.3"}, {16, "G16"},
                                                                 {40, "G40"},   {100, "G100"}, {250, "G250"}, {630, "G630"}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(IsoGradeValue(i), grades[i].first) << i;
        EXPECT_EQ(IsoGradeName(i), QString::fromLatin1(grades[i].second)) << i;
    }
    // The indexes just outside 0 to 8. They give value 0 and an empty name, and no neighbouring
    // grade.
    for (int i : {-1, 9}) {
        EXPECT_EQ(IsoGradeValue(i), 0);
        EXPECT_TRUE(IsoGradeName(i).isEmpty());
    }
}

TEST(BalansIso1940, PermissibleUnbalanceAndItsSplitOntoTheSupports)
{
    // G2.5, 100 kg, 3000 rpm with the rounded constant 9549; the exact 60000 / (2 pi) = 9549.30
    // would give 795.775.
    EXPECT_DOUBLE_EQ(*PermissibleUnbalance(2, 100, 3000), 795.75);
    EXPECT_NEAR(2.5 * 60000 / (2 * M_PI) * 100 / 3000, 795.775, 1e-3);
    // The formula divides by the speed, so speed 0 yields an empty optional and not an infinite
    // limit.
    EXPECT_FALSE(PermissibleUnbalance(2, 100, 0).has_value());
    // The last argument is the share of support 2 in thousandths of the mass: 100 kg x 400 / 1000
    // = 40 kg, which leaves 60 kg for support 1. The unbalance splits alike, 477.45 and 318.3, and
    // adds up to 795.75.
    const TSupportUnbalance s = SupportUnbalance(2, 100, 3000, 400);
    EXPECT_DOUBLE_EQ(s.Mass2, 40);
    EXPECT_DOUBLE_EQ(s.Mass1, 60);
    EXPECT_DOUBLE_EQ(*s.U1 + *s.U2, 795.75);
    EXPECT_DOUBLE_EQ(*s.U2, 2.5 * 9549 * 40 / 3000);
}

TEST(BalansIso1940, DirectionLettersAndRunTexts)
{
    EXPECT_EQ(DirLetter(1), U("В"));
    EXPECT_EQ(DirLetter(2), U("П"));
    EXPECT_EQ(DirLetter(3), U("О"));
    EXPECT_TRUE(DirLetter(4).isEmpty());
    EXPECT_TRUE(DirLetter(0).isEmpty());
    // Run numbers share one scheme: 0 is the zero run, positive numbers are the trial runs, -1 is
    // the control run and -2 the final one. This text prints 3 plainly, whereas RunName pads it to
    // 03.
    EXPECT_EQ(RunNotDefinedText(3), U("Не определен замер для пуска №3"));
    EXPECT_EQ(RunNotDefinedText(0), U("Не определен замер для нулевого пуска"));
    EXPECT_EQ(RunNotDefinedText(-1), U("Не определен замер для контрольного пуска"));
    EXPECT_EQ(RunName(0), U("Нулевой"));
    EXPECT_EQ(RunName(3), U("Пуск №03"));
    EXPECT_EQ(RunName(-1), U("Контрольный"));
    EXPECT_EQ(RunName(-2), U("Заключительный"));
}

// A protocol rewritten or a calculation saved on a disk that refuses the write: the old protocol
// keeps its bytes, no new or work file is left, and the reason reaches the user.
TEST_F(BalansModel, AFailedWriteKeepsTheFolderAndSaysWhy)
{
    WriteProtokol("protokol.001", U("Первый"), 45000);
    const QByteArray old = writefail::ReadBytes(Folder() + "protokol.001");
    // Listing the whole folder, not just the protocol, also catches a work file left behind.
    const QStringList before = writefail::Entries(Folder());
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        const QString reason = writefail::ReasonAt(p.Point);
        // The lambda returns true when the write failed in the wanted way, and the helper reports
        // that as 0. Another value means that the write succeeded or gave the wrong reason.
        const int protokol = writefail::InChildWhoseWritesFail(p.Point, [&] {
            TBalansData model(Levels<TProtokolDBLevel>().at(0));
            model.Header.Name.SetText(U("Исправленный"));
            return model.WriteProtokol() != 0 && model.LastError.contains(reason) && model.LastError.contains("protokol.001");
        });
        EXPECT_EQ(protokol, 0) << "the rewrite did not fail with its reason";
        const int raschet = writefail::InChildWhoseWritesFail(p.Point, [&] {
            TBalansData model(Levels<TProtokolDBLevel>().at(0));
            model.InitRaschet(model.Raschet);
            // Cleared so that the count of 1 covers this save alone. The last condition checks
            // that a refused calculation leaves no level in the tree either.
            messages.clear();
            return !model.WriteRaschet() && messages.size() == 1 && messages[0].contains(reason) && Levels<TRaschetDBLevel>().empty();
        });
        EXPECT_EQ(raschet, 0) << "the calculation did not fail with its reason shown";
        // Compared after each failure point, so the trace names the one that did the damage.
        EXPECT_EQ(writefail::ReadBytes(Folder() + "protokol.001"), old);
        EXPECT_EQ(writefail::Entries(Folder()), before);
    }
}
