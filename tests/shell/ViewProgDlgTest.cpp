/*
 * Packs levels of an archive tree into 7z files with PackToArchive7z and reads them back through
 * libarchive, so the checks rest on a second reader rather than on the packer's own word. The
 * fixture tests cover member names, contents and failures that must leave the disk as it was.
 * Later tests drive the program view, which proposes a file name, asks for the final one through a
 * replaceable callback and then packs. ProgramList, the dialog registration, the main ini and the
 * module hooks are global, so the tests that touch them reset them at their end.
 */
#include "TreeFixture.h"

#include "analysis/Pack7z.h"
#include "shell/ViewProgDlg.h"
#include "core/Settings.h"
#include "archive/AgregatLevel.h"
#include "archive/ProgLevels.h"
#include "core/ProgramFunctions.h"
#include "sample/SampleArchive.h"
#include "support/WriteFailure.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QPlainTextEdit>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <functional>
#include <map>

using namespace treefx;

namespace {

// Members of a 7z file read back with libarchive: name -> contents (folders: "<dir>").
std::map<QString, QByteArray> ReadArchive(const QString &file, bool *ok = nullptr)
{
    // The map sorts by name, so a comparison does not depend on the order in which members were
    // packed. A name stored twice would appear once, with the later contents.
    std::map<QString, QByteArray> out;
    struct archive *a = archive_read_new();
    // The 7z reader is the only format enabled, so a file in another container format is not
    // accepted as a good archive.
    archive_read_support_format_7zip(a);
    bool good = archive_read_open_filename(a, file.toLocal8Bit().constData(), 10240) == ARCHIVE_OK;
    struct archive_entry *e;
    // When the open failed, the test of good comes first and no header is read; the result is then
    // an empty map with ok set to false.
    while (good && archive_read_next_header(a, &e) == ARCHIVE_OK) {
        const QString name = QString::fromUtf8(archive_entry_pathname_utf8(e));
        if (archive_entry_filetype(e) == AE_IFDIR) {
            out[name] = "<dir>";
            continue;
        }
        QByteArray data(int(archive_entry_size(e)), 0);
        // An empty member has nothing to read. Otherwise the return value is the byte count or a
        // negative error code, so one comparison catches both a short read and a failure.
        if (!data.isEmpty() && archive_read_data(a, data.data(), size_t(data.size())) != data.size())
            good = false;
        out[name] = data;
    }
    archive_read_free(a);
    if (ok)
        *ok = good;
    return out;
}

// Names come out in QString order, which compares character codes: capitals sort before small
// letters, so "STA/UNIT_D.INF" precedes "STA/lnotes.txt" in the expected lists.
QStringList Names(const std::map<QString, QByteArray> &m)
{
    QStringList out;
    for (const auto &kv : m)
        out << kv.first;
    return out;
}

// GoogleTest builds a new fixture object for each test, so a test may delete source files or fill
// the output folder without affecting the next one. The temporary folder is removed with the
// object.
class PackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(out_.isValid()); }
    TArchive fx_;
    QTemporaryDir out_;
};

}  // namespace

TEST_F(PackTest, StationPacksItsTreeAndThePassportsOfItsMachineUnitsUnderRelativeNames)
{
    const QString file = out_.path() + "/station.7z";
    QString error;
    ASSERT_TRUE(PackToArchive7z(file, fx_.StationA, &error)) << error.toStdString();
    bool ok = false;
    const auto members = ReadArchive(file, &ok);
    ASSERT_TRUE(ok);
    // Folders are members of their own, with a trailing slash. The passports lie outside the
    // station's folder, yet keep their path below the archive base instead of being moved under
    // STA/.
    EXPECT_EQ(Names(members), QStringList({"Base/Psp/P1.PSP", "Base/Psp/P2.PSP", "STA/", "STA/AG1/", "STA/AG1/M001.DAT", "STA/AG1/M002.DAT",
                                           "STA/AG1/M003.DAT", "STA/AG2/", "STA/AG2/M001.DAT", "STA/AG2/M002.DAT", "STA/UNIT_D.INF", "STA/lnotes.txt"}));
    EXPECT_EQ(members.at("STA/AG1/M002.DAT"), "measurement 2");
    EXPECT_EQ(members.at("Base/Psp/P2.PSP"), "passport two");
}

TEST_F(PackTest, MachineUnitAddsItsOwnPassportAndAMeasurementOnlyItsFile)
{
    struct Case {
        TPathDBLevel *level;
        QStringList names;
    } cases[] = {
        {fx_.Pump2, {"Base/Psp/P2.PSP", "STA/AG2/", "STA/AG2/M001.DAT", "STA/AG2/M002.DAT"}},
        {fx_.Measurements[3], {"STA/AG2/M001.DAT"}},
    };
    // A smaller level still gets names counted from the archive base, but its parent folders are
    // not stored: Pump2 gives "STA/AG2/" without "STA/". The measurement brings neither its folder
    // entry nor the unit's passport.
    for (const Case &c : cases) {
        const QString file = out_.path() + "/" + c.level->Name + ".7z";
        ASSERT_TRUE(PackToArchive7z(file, c.level));
        EXPECT_EQ(Names(ReadArchive(file)), c.names);
    }
}

TEST_F(PackTest, FailuresAreReportedAndLeaveNoFile)
{
    // In this case the output path is usable and the source file is what cannot be read, while the
    // other three cases fail on the output name.
    auto missing = std::make_unique<TDatedLevel>(fx_.Pump1, fx_.Path("STA/AG1/M099.DAT"), "Gone", MakeSetup("ZAM", 8));
    struct Case {
        QString file;
        TPathDBLevel *level;
    } cases[] = {
        {QString(), fx_.StationA},
        {"  ", fx_.StationA},
        {out_.path() + "/no/such/folder/a.7z", fx_.StationA},
        {out_.path() + "/missing.7z", missing.get()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        EXPECT_FALSE(PackToArchive7z(c.file, c.level, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // The output folder must be wholly empty: the case with the missing source could have created
    // its target or a work file before it failed.
    EXPECT_EQ(QDir(out_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // An empty or blank name must not turn into a default file in the current folder or at the
    // root.
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/archive.7z"));
    EXPECT_FALSE(QFile::exists("/archive.7z"));
}

// Packing onto a disk that refuses the write: false with the reason, an archive packed before
// byte for byte (or still none), no work file.
TEST_F(PackTest, APackingTheDiskRefusesKeepsTheOldArchive)
{
    const QString file = out_.path() + "/station.7z";
    for (const bool existing : {false, true})
        for (const auto &p : writefail::Points) {
            SCOPED_TRACE(std::string(p.Name) + (existing ? ", over an old archive" : ", a new archive"));
            // The previous round may have left an archive here, so each round starts from a known
            // state.
            QFile::remove(file);
            if (existing)
                ASSERT_TRUE(PackToArchive7z(file, fx_.Pump2));
            // The old archive holds only Pump2 while the refused packing is of the whole station,
            // so a replaced or partly overwritten file would differ from these bytes. The folder
            // listing is taken at the same moment to reveal leftover work files.
            const QByteArray old = writefail::ReadBytes(file);
            const QStringList before = writefail::Entries(out_.path());
            // Zero is the passing result: the lambda must find both that the packing returned
            // false and that its message ends with the reason belonging to this failure point.
            const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
                QString error;
                return !PackToArchive7z(file, fx_.StationA, &error) && error.endsWith(writefail::ReasonAt(p.Point));
            });
            EXPECT_EQ(rc, 0) << "the packing did not fail with its reason";
            EXPECT_EQ(writefail::ReadBytes(file), old);
            EXPECT_EQ(writefail::Entries(out_.path()), before);
        }
}

// A 7z file ends with its header: the 32-byte start header gives where that header lies (offset
// after the start header, little-endian 64-bit at byte 12) and its size (at byte 20). Bytes
// beyond it are garbage to every 7z reader ("data after the end of archive").
TEST_F(PackTest, TheFileEndsWhereTheArchiveEnds)
{
    TPathDBLevel *levels[] = {fx_.StationA, fx_.Pump2, fx_.Measurements[3]};
    for (TPathDBLevel *level : levels) {
        SCOPED_TRACE(level->Name.toStdString());
        const QString file = out_.path() + "/" + level->Name + ".7z";
        ASSERT_TRUE(PackToArchive7z(file, level));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The header fields read below reach up to byte 27, so a shorter file has to stop the test
        // before any indexing.
        ASSERT_GE(bytes.size(), 32);
        ASSERT_EQ(bytes.left(6), QByteArray("7z\xBC\xAF\x27\x1C", 6));
        // Goes from the highest byte down, shifting the earlier ones up: bytes 34 12 followed by
        // six zeros give 0x1234.
        auto le64 = [&](int at) {
            quint64 v = 0;
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | quint8(bytes[at + i]);
            return v;
        };
        // With a header offset of 1000 and a header size of 90, the file must be exactly 32 + 1000
        // + 90 = 1122 bytes long.
        EXPECT_EQ(quint64(bytes.size()), 32 + le64(12) + le64(20));
    }
}

TEST_F(PackTest, AFailedPackKeepsAnExistingFile)
{
    const QString file = out_.path() + "/keep.7z";
    WriteFile(file, "old contents");
    // P2.PSP is one of the passports the station needs, so packing fails on a source while the
    // target name is valid and already taken.
    QFile::remove(fx_.Path("Base/Psp/P2.PSP"));  // the passport is missing now
    EXPECT_FALSE(PackToArchive7z(file, fx_.StationA));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old contents");
}

// The base has to match whole folder names: "/a/arch" is a plain text prefix of
// "/a/archive2/M1.DAT", and cutting it off would leave "ive2/M1.DAT". A trailing slash on the base
// changes nothing, and no ".." survives into a member name.
TEST(ArchiveMemberNameTest, RelativeBelowTheBaseElseTheFileName)
{
    struct Case {
        QString base, file, member;
    } cases[] = {
        {"/a/arch", "/a/arch/ST/M1.DAT", "ST/M1.DAT"},
        {"/a/arch/", "/a/arch/ST/M1.DAT", "ST/M1.DAT"},
        {"/a/arch", "/a/archive2/M1.DAT", "M1.DAT"},
        {"/a/arch", "/elsewhere/P.PSP", "P.PSP"},
        {"/a/arch", "/a/arch/ST/../P.PSP", "P.PSP"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ArchiveMemberName(c.base, c.file), c.member) << c.file.toStdString();
}

TEST(ViewProgDlgTest, ProposedNamePutsTheDayBeforeTheMonth)
{
    TNodeLevel root(nullptr, QString(), "ARCH", MakeSetup("PROG", 1, 3));
    TNodeLevel child(&root, QString(), "St", MakeSetup("STAN", 2));
    const QDateTime when(QDate(2024, 2, 3), QTime(14, 5, 9));
    // The name comes from the topmost level, not from the child passed in. 3 February 2024 gives
    // 20240302, year then day then month, with each part padded by zeros.
    EXPECT_EQ(TViewProgDlg::ProposedArchiveName(&child, when), "ARCH_20240302_140509.7z");
    // Slash and backslash would be taken as folder separators in a file name, so each becomes an
    // underscore.
    root.Name = "A/B\\C";
    EXPECT_EQ(TViewProgDlg::ProposedArchiveName(&child, when), "A_B_C_20240302_140509.7z");
}

TEST_F(PackTest, ProgramViewListsNamedProgramsCheckedByTheLevelsSetAndPacksOnRequest)
{
    for (auto &p : ProgramList)
        p = TProgramEntry();
    ProgramList[1].Name = "Diagnosis";
    ProgramList[2].Name = "Balancing";
    ProgramList[5].Name = "Other";
    // Bit i of ProgSet stands for ProgramList[i]. Entries without a name get no row, so row and
    // program numbers differ: the third row shows program 5.
    fx_.StationA->ProgSet = (1u << 2) | (1u << 5);
    TViewProgDlg dlg;
    dlg.SetLevel(fx_.StationA);
    ASSERT_EQ(dlg.ProgCheckListBox->count(), 3);
    QStringList rows;
    for (int i = 0; i < 3; ++i) {
        QListWidgetItem *it = dlg.ProgCheckListBox->item(i);
        rows << QStringLiteral("%1=%2").arg(it->text()).arg(it->checkState() == Qt::Checked);
        // The check marks only display the level's set; disabled rows keep the user from changing
        // them.
        EXPECT_FALSE(it->flags() & Qt::ItemIsEnabled);
    }
    EXPECT_EQ(rows, QStringList({"Diagnosis=0", "Balancing=1", "Other=1"}));
    EXPECT_EQ(dlg.ProgCheckListBox->currentRow(), 0);
    EXPECT_EQ(dlg.MemoPath->toPlainText(), fx_.StationA->DiskPath());  // as the file system spells it
    EXPECT_EQ(dlg.windowTitle(), "Подключенные экспертные системы");
    EXPECT_EQ(dlg.BitBtnZip->text(), "в архив");

    QString proposed;
    const QString file = out_.path() + "/chosen.7z";
    // Stands in for the file dialog, keeping the proposed name for the checks below and returning
    // the chosen path.
    dlg.AskFileName = [&](TViewProgDlg *, const QString &p) {
        proposed = p;
        return file;
    };
    TDialogLog log;
    dlg.BitBtnZipClick();
    EXPECT_TRUE(proposed.startsWith("Archive_")) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(".7z"));
    // The same twelve members as in the station test: two passports and ten entries from STA/
    // down.
    EXPECT_EQ(Names(ReadArchive(file)).size(), 12);
    EXPECT_EQ(log.Count("MsgDlg"), 0);
    EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());  // the program folder again

    // A failure is told to the user.
    dlg.AskFileName = [&](TViewProgDlg *, const QString &) { return out_.path() + "/none/x.7z"; };
    dlg.BitBtnZipClick();
    // Stops the test if no message was recorded, since the next line reads the first request.
    ASSERT_EQ(log.Count("MsgDlg"), 1);
    EXPECT_TRUE(log.Requests[0].Fields.value("Message").toString().startsWith("Не удалось создать архив " + out_.path() + "/none/x.7z"));
    // Declining the file dialog does nothing.
    dlg.AskFileName = [&](TViewProgDlg *, const QString &) { return QString(); };
    dlg.BitBtnZipClick();
    EXPECT_EQ(log.Count("MsgDlg"), 1);
    for (auto &p : ProgramList)
        p = TProgramEntry();
}

TEST_F(PackTest, PathLevelsShowTheProgramViewThroughTheDialogSeam)
{
    RegisterViewProgDialog();
    // Queued before ShowInfo because the modal dialog blocks there; the timer fires inside the
    // dialog's own event loop, checks it and clicks OK so that ShowInfo can return.
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TViewProgDlg *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->MemoPath->toPlainText(), dlg->Level()->DiskPath());
        dlg->OKBtn->click();
    });
    fx_.Pump1->ShowInfo(2);
    // Withdraws the registration so that later tests do not open the real dialog.
    RegisterDialog("ViewProg", nullptr);
}

// The sample archive as the program loads it: real machine units whose passports live in the
// archive's passport folder.
TEST(PackSampleTest, WholeArchiveAndMachineUnitCarryThePassportsAndNamingTablesFromThePassportFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(sample::WriteSampleArchive(dir.path()));
    OpenMainIni(dir.path() + "/INI/");
    ReadProgramList(*MainIni);
    ClearModuleHooks();
    for (int i : {1, 2, 4})
        RegisterModuleHook(i, [](int, void *) {});
    {
        // The tree lives in this inner block, so it is destroyed before the ini is closed and the
        // hooks are cleared.
        TProgDBLevel root(MainIni->ReadString("Main", "Name", "?"), nullptr, dir.path() + "/archive");
        TAgregatDBLevel *unit = nullptr;
        // Depth-first search that walks children with the cursor kept in each level, which
        // recursion leaves alone because it moves the cursors of deeper levels. Once unit is set,
        // the loops at every depth end.
        std::function<void(TDBLevel *)> find = [&](TDBLevel *l) {
            for (TDBLevel *c = l->First(); !l->Eof() && !unit; c = l->MoveBy(1)) {
                if (auto *a = dynamic_cast<TAgregatDBLevel *>(c); a && a->GetPspFileName().compare("NS_SN.PSP", Qt::CaseInsensitive) == 0)
                    unit = a;
                else if (c->GetLevel() < 7)
                    find(c);
            }
        };
        find(&root);
        ASSERT_NE(unit, nullptr);

        struct Case {
            TPathDBLevel *level;
            QStringList mustHave, mustNotHave;
        } cases[] = {
            {&root, {"PSP/NS_SN.PSP", "PSP/NS_SN.NAM", "PSP/NS_PN.PSP", "PSP/DS_DS.PSP", "_NS2/_SN3/UNIT_A.INF", "_TEC1/_KOTEL/_PN1/UNIT_A.INF"}, {}},
            // The unit names its naming table: it travels with the passport.
            {unit, {"PSP/NS_SN.PSP", "PSP/NS_SN.NAM", "_NS2/_SN3/UNIT_A.INF"}, {"PSP/NS_PN.PSP", "_TEC1/UNIT_D.INF"}},
        };
        // The lists are partial: they name members that must or must not be present, not the full
        // contents. For the unit, the absent ones are another unit's passport and a file of
        // another branch.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.level->DiskPath().toStdString());
            QTemporaryDir out;
            const QString file = out.path() + "/pack.7z";
            QString error;
            ASSERT_TRUE(PackToArchive7z(file, c.level, &error)) << error.toStdString();
            bool ok = false;
            const auto members = ReadArchive(file, &ok);
            ASSERT_TRUE(ok);
            QStringList names;
            // Names are compared in capitals because the spelling on disk may differ in case from
            // the lists.
            for (const auto &kv : members)
                names << kv.first.toUpper();
            for (const QString &m : c.mustHave)
                EXPECT_TRUE(names.contains(m.toUpper())) << m.toStdString();
            for (const QString &m : c.mustNotHave)
                EXPECT_FALSE(names.contains(m.toUpper())) << m.toStdString();
            QFile psp(dir.path() + "/archive/PSP/NS_SN.PSP");
            ASSERT_TRUE(psp.open(QIODevice::ReadOnly));
            // The passport must arrive byte for byte. readAll moves to the end of the source file,
            // so this comparison suits a single matching member.
            for (const auto &kv : members)
                if (kv.first.toUpper() == "PSP/NS_SN.PSP")
                    EXPECT_EQ(kv.second, psp.readAll());
        }
    }
    CloseMainIni();
    ClearModuleHooks();
    for (auto &p : ProgramList)
        p = TProgramEntry();
}
