// The technological parameters dialog, the long-note editors and the report format dialog.
#include "archive/AgregatLevel.h"
#include "fixtures/LevelLookup.h"
#include "archive/ArchiveEntries.h"
#include "archive/ProgLevels.h"
#include "archive/ZamerFile.h"
#include "archive/ZamerLevels.h"
#include "reports/GraphPrint.h"
#include "reports/LongNotes.h"
#include "reports/Report.h"
#include "reports/ReportDialogs.h"
#include "reports/TechParamDlg.h"
#include "reports/WordReportSetup.h"
#include "ReportTestSupport.h"
#include "platform/TextCodec.h"
#include "core/Helpers.h"
#include "widgets/Help.h"
#include "fixtures/ArchiveFixture.h"
#include "platform/DialogSeam.h"
#include "support/WriteFailure.h"

#include <QPushButton>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QRadioButton>
#include <QTableWidget>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace reporttest;

// Drives the dialogs without a user: a modal hook fills in or inspects the widgets, found by
// object name, and returns the button pressed. What was saved is then read back from the
// measurement, the note file or the settings rather than from the dialog. The archive tests share
// a fixture with a level tree over a temporary archive, and its AnswerNotes scripts the note
// editor. Hooks, the dialog script, the open settings and CurReport are global, so each has to be
// in place before a dialog opens and must not outlive the locals it refers to.
TTechParamLines Lines(std::initializer_list<const char *> texts)
{
    TTechParamLines lines;
    int i = 0;
    for (const char *t : texts)
        lines.Lines[size_t(i++)] = QString::fromUtf8(t);
    return lines;
}

// A grid cell that was never filled has no item, so it reads as an empty text instead of being
// dereferenced.
QString Cell(const TTechParamDlg &d, int r, int c) { return d.ParamStringGrid->item(r, c) ? d.ParamStringGrid->item(r, c)->text() : QString(); }

TEST(TechParamDlg, RowsFromThePassportLines)
{
    TTechParamDlg d;
    // The last argument, 25, is turned into revolutions per minute for the first row.
    d.SetParams(Lines({"Частота вращения=0000 об/мин", "Частота=000.00 Гц", "Нагрузка"}), nullptr, 25);
    ASSERT_EQ(d.ParamStringGrid->rowCount(), 3);
    EXPECT_EQ(Cell(d, 0, 0), QStringLiteral("Частота вращения"));
    // 25 × 60 = 1500. Only the first row is filled this way; the second starts at 0 although it
    // too is a frequency.
    EXPECT_EQ(Cell(d, 0, 1), QStringLiteral("1500"));
    // The units are everything after the zeros, including the leading space, which later separates
    // value and units in print.
    EXPECT_EQ(Cell(d, 0, 2), QStringLiteral(" об/мин"));
    EXPECT_EQ(Cell(d, 1, 1), QStringLiteral("0"));
    EXPECT_EQ(Cell(d, 1, 2), QStringLiteral(" Гц"));
    // Without "=" and zeros the whole line is the name and the units.
    EXPECT_EQ(Cell(d, 2, 0), QStringLiteral("Нагрузка"));
    // Only the value column is edited.
    EXPECT_FALSE(d.ParamStringGrid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(d.ParamStringGrid->item(0, 1)->flags() & Qt::ItemIsEditable);

    TTechParamDlg empty;
    empty.SetParams(TTechParamLines(), nullptr, 0);
    // A passport without lines still leaves one row in the grid.
    EXPECT_EQ(empty.ParamStringGrid->rowCount(), 1);
}

TEST(TechParamDlg, ValuesReadWithAPointOnlyAndKeepWhatLiesBeyondTheRows)
{
    TTechParamDlg d;
    d.SetParams(Lines({"a=0", "b=0", "c=0", "d=0"}), nullptr, 0);
    TTechParamValues in;
    in.Values[0] = 12.5;
    in.Values[1] = -3;
    in.Note = QStringLiteral("после ремонта");
    d.SetValues(in);
    EXPECT_EQ(Cell(d, 0, 1), QStringLiteral("12.5"));
    EXPECT_EQ(d.EditComment->text(), QStringLiteral("после ремонта"));
    // The row held -3. A decimal comma is not read, and the result is 0, not the earlier value.
    d.ParamStringGrid->item(1, 1)->setText(QStringLiteral("1,5"));
    d.ParamStringGrid->item(2, 1)->setText(QStringLiteral("  7.25  "));
    // Trailing letters spoil the whole number: 0 comes back, not 7. Spaces around a number, as in
    // the row before, do no harm.
    d.ParamStringGrid->item(3, 1)->setText(QStringLiteral("7x"));
    TTechParamValues out;
    // There are four rows, so index 10 has none. GetValues must leave it alone, or values without
    // a row would be lost on saving.
    out.Values[10] = 99;
    d.GetValues(out);
    EXPECT_EQ(out.Values[0], 12.5);
    EXPECT_EQ(out.Values[1], 0);
    EXPECT_EQ(out.Values[2], 7.25);
    EXPECT_EQ(out.Values[3], 0);
    EXPECT_EQ(out.Values[10], 99);
    EXPECT_EQ(out.Note, QStringLiteral("после ремонта"));
    // Lets all 80 characters into the editor, so the cut to 50 checked below is made by GetValues.
    d.EditComment->setMaxLength(100);
    d.EditComment->setText(QString(80, u'я'));
    d.GetValues(out);
    EXPECT_EQ(out.Note.size(), 50);
}

TEST(TechParamDlg, PrintJoinsNameValueAndUnitsIntoLinesOf64)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    // The text report is read back below as report.txt in the current folder, so the test moves
    // into a temporary one first.
    QDir::setCurrent(dir.path());
    // With no settings open, a report kind left by another test cannot steer the printout
    // elsewhere.
    CloseMainIni();
    TScriptedPrinter printer(true);
    TMessageRecorder messages;
    int previews = 0;
    SetExecModalHook([&](QDialog &d) {
        previews += qobject_cast<QPrintPreviewDialog *>(&d) != nullptr;
        return 0;
    });
    TTechParamDlg d;
    d.SetParams(Lines({"Частота=000.00 Гц", "Давление=00 атм"}), nullptr, 50);
    d.BitBtn1->click();
    SetExecModalHook({});
    const QString rows = AnsiToString(ReadAll(dir.filePath(QStringLiteral("report.txt"))));
    // Restored before the first ASSERT, which would leave the function early and keep later tests
    // in a folder that is deleted.
    QDir::setCurrent(saved);
    // The separator is line feed first, then carriage return; splitting on the usual order would
    // not give these lines.
    const QStringList lines = rows.split(QStringLiteral("\n\r"));
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], PadRight(QStringLiteral("Технологические параметры"), 64));
    EXPECT_EQ(lines[1], QStringLiteral(" "));
    // The three parts are joined with nothing between them; the only space comes from the units.
    // 3000 is 50 × 60, put in the first row whatever its name.
    EXPECT_EQ(lines[2], PadRight(QStringLiteral("Частота3000 Гц"), 64));
    EXPECT_EQ(lines[3], PadRight(QStringLiteral("Давление0 атм"), 64));
    EXPECT_EQ(previews, 1);
    // Printing leaves its report in the global; it is removed so that the next test starts without
    // one.
    delete CurReport;
    CurReport = nullptr;
}

// Opens the fixture archive as a level tree and hands out the station and measurement the tests
// work on. The pointers belong to the tree and are valid as long as `root`.
class ReportLevels : public ::testing::Test {
protected:
    // Declared before `root` so that it is destroyed after it: the levels go before the archive
    // they were opened on.
    fixture::TArchiveFixture fx;
    std::unique_ptr<TProgDBLevel> root;
    void SetUp() override { root = std::make_unique<TProgDBLevel>(QString::fromUtf8("Архив"), nullptr, fx.root); }
    // The note hook captures the fixture itself, so it may not stay set once the test is over.
    void TearDown() override
    {
        SetExecModalHook({});
        ArchiveEntries.ShowLongNote = {};
    }
    TStantionDBLevel *Station() { return Child<TStantionDBLevel>(root.get(), QString::fromUtf8("Станция 1")); }
    TZamerDBLevel *Zamer()
    {
        auto *pump = Child<TAgregatDBLevel>(Station(), QString::fromUtf8("Насос 1"));
        if (!pump)
            return nullptr;
        // The children have to be loaded before the list is indexed. The first one is taken, and
        // the cast gives null if it is not a measurement.
        pump->EnsureChildren();
        return dynamic_cast<TZamerDBLevel *>(pump->Children->Objects(0));
    }
    // Answers the next note editor with the text (OK) or nothing (Cancel); records what it showed.
    void AnswerNotes(const QString &text, bool ok)
    {
        // Text and button are copied because the hook runs after this function has returned. It
        // stays in force for every later modal dialog until it is replaced.
        SetExecModalHook([this, text, ok](QDialog &d) {
            auto *memo = d.findChild<QPlainTextEdit *>(QStringLiteral("MemoNotes"));
            // The marker tells a dialog without the memo from an editor that opened empty.
            shown_ << (memo ? memo->toPlainText() : QStringLiteral("<none>"));
            if (memo)
                memo->setPlainText(text);
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    // Grows by one entry for each dialog shown, so index 1 is what the second opening displayed.
    QStringList shown_;
};

TEST_F(ReportLevels, ParameterDialogRoundTripThroughTheMeasurement)
{
    RegisterReportDialogs();
    TZamerDBLevel *m = Zamer();
    ASSERT_NE(m, nullptr);
    // Rejects when the dialog does not show the two expected rows, so a wrong grid surfaces as
    // missing values in the checks after the command.
    SetExecModalHook([](QDialog &d) {
        auto *grid = d.findChild<QTableWidget *>(QStringLiteral("ParamStringGrid"));
        auto *note = d.findChild<QLineEdit *>(QStringLiteral("EditComment"));
        if (!grid || !note || grid->rowCount() != 2 || grid->item(0, 0)->text() != QString::fromUtf8("Давление"))
            return int(QDialog::Rejected);
        grid->item(0, 1)->setText(QStringLiteral("4.5"));
        grid->item(1, 1)->setText(QStringLiteral("120"));
        note->setText(QStringLiteral("после ремонта"));
        return int(QDialog::Accepted);
    });
    int command = 10;
    m->ExecCommand(command);
    TTechParamValues values;
    // Read back through the measurement, since the dialog is gone by then.
    ASSERT_TRUE(m->ReadTechParams(values));
    EXPECT_EQ(values.Values[0], 4.5);
    EXPECT_EQ(values.Values[1], 120);
    EXPECT_EQ(values.Note, QStringLiteral("после ремонта"));
    // Cancel changes nothing.
    SetExecModalHook([](QDialog &d) {
        // Changes the cell before refusing, so the old 4.5 afterwards shows that the edit was
        // dropped.
        d.findChild<QTableWidget *>(QStringLiteral("ParamStringGrid"))->item(0, 1)->setText(QStringLiteral("9"));
        return int(QDialog::Rejected);
    });
    m->ExecCommand(command);
    ASSERT_TRUE(m->ReadTechParams(values));
    EXPECT_EQ(values.Values[0], 4.5);
}

TEST_F(ReportLevels, MeasurementLongNoteGrowsInBlocksOf256AndNeverShrinks)
{
    InstallReportEntries();
    TZamerDBLevel *m = Zamer();
    ASSERT_NE(m, nullptr);
    {
        TZamerFile f(m->DiskPath());
        // The measurement must start without a note block, or the size checked later would not
        // show growth from nothing.
        ASSERT_LE(f.BlockSize(6), 0);
    }
    // 150 letters, one break and 149 letters give 300 characters.
    const QString note = QString(150, u'ж') + u'\n' + QString(149, u'z');  // 300 characters with the line break
    AnswerNotes(note, true);
    int command = 12;
    m->ExecCommand(command);
    // Opens the file anew on each call, so it sees what was written to disk. A size of zero or
    // less gives an empty array and no read.
    auto block = [&] {
        TZamerFile f(m->DiskPath());
        const std::int32_t size = f.BlockSize(6);
        QByteArray b(std::max(size, 0), '\0');
        std::int32_t read = -1;
        if (size > 0)
            f.ReadBlock(6, b.data(), size, read);
        return b;
    };
    QByteArray b = block();
    ASSERT_EQ(b.size(), 512);  // 301 bytes stored (the line break as CR LF) and its zero
    // One byte per letter: 150 + 2 + 149 = 301. With the closing zero that is 302, more than one
    // block of 256, hence two.
    EXPECT_EQ(b.left(301), StringToAnsi(QString(150, u'ж') + QStringLiteral("\r\n") + QString(149, u'z')));
    // The rest of the 512 bytes, 512 - 301 = 211, must be zeros and not leftovers from memory.
    EXPECT_EQ(b.mid(301), QByteArray(211, '\0'));
    // The editor shows the stored note again; an emptied note keeps the block's size.
    AnswerNotes(QString(), true);
    m->ExecCommand(command);
    // The stored CR LF comes back as a single line feed, so opening and saving does not change the
    // note.
    EXPECT_EQ(shown_.value(1), note);
    EXPECT_EQ(block(), QByteArray(512, '\0'));
    // Cancel writes nothing.
    AnswerNotes(QStringLiteral("x"), false);
    m->ExecCommand(command);
    EXPECT_EQ(block(), QByteArray(512, '\0'));
}

TEST_F(ReportLevels, StationLongNoteIsTheTextFileOfItsFolder)
{
    InstallReportEntries();
    TStantionDBLevel *st = Station();
    ASSERT_NE(st, nullptr);
    const QString file = st->DiskPath() + QStringLiteral("/lnotes.txt");
    AnswerNotes(QStringLiteral("Первая\nвторая"), true);
    ArchiveEntries.ShowLongNote(st);
    EXPECT_EQ(shown_, QStringList{QString()});  // no file yet: the editor starts empty
    // Each line is closed with CR LF, the last one too.
    EXPECT_EQ(ReadAll(file), StringToAnsi(QStringLiteral("Первая\r\nвторая\r\n")));
    AnswerNotes(QStringLiteral("x"), false);
    ArchiveEntries.ShowLongNote(st);
    // The closing line break is not shown as an extra empty line; otherwise the note would grow
    // with each edit.
    EXPECT_EQ(shown_.value(1), QStringLiteral("Первая\nвторая"));
    EXPECT_EQ(ReadAll(file), StringToAnsi(QStringLiteral("Первая\r\nвторая\r\n")));
}

// A long note that cannot be saved says why and gives the typed text back; the old note stays.
TEST_F(ReportLevels, ALongNoteThatCannotBeSavedSaysWhyAndKeepsTheOldNote)
{
    InstallReportEntries();
    TStantionDBLevel *st = Station();
    ASSERT_NE(st, nullptr);
    const QString file = st->DiskPath() + QStringLiteral("/lnotes.txt");
    AnswerNotes(QStringLiteral("старая"), true);
    ArchiveEntries.ShowLongNote(st);
    // The bytes and the folder's list of names are both kept: the first shows that the old note
    // survived, the second that a failed save leaves no additional file behind.
    const QByteArray old = writefail::ReadBytes(file);
    const QStringList before = writefail::Entries(st->DiskPath());
    const QString typed = QStringLiteral("новая\nзаметка");
    // The first window is accepted with the new text, the one shown again after the failure cancelled.
    auto answerOnce = [&] {
        shown_.clear();
        // After a failed save the editor opens again. Accepting each time would repeat the failure
        // without end, so the second window is cancelled. `shown_` is cleared first because its
        // size tells the windows apart.
        SetExecModalHook([this, typed](QDialog &d) {
            auto *memo = d.findChild<QPlainTextEdit *>(QStringLiteral("MemoNotes"));
            shown_ << (memo ? memo->toPlainText() : QStringLiteral("<none>"));
            if (shown_.size() > 1)
                return int(QDialog::Rejected);
            memo->setPlainText(typed);
            return int(QDialog::Accepted);
        });
    };
    QStringList messages;
    // Message boxes go through this script rather than the modal hook, so they do not add to
    // `shown_`.
    SetDialogScript([&messages](TDialogRequest &r) {
        messages << r.Fields.value(QStringLiteral("Message")).toString();
        return int(mrOk);
    });
    for (const auto &p : writefail::Points) {
        SCOPED_TRACE(p.Name);
        answerOnce();
        // The save runs in a child with failing writes. What the body collects is judged inside
        // it, and only the result code comes back: 0 stands for true.
        const int rc = writefail::InChildWhoseWritesFail(p.Point, [&] {
            messages.clear();
            ArchiveEntries.ShowLongNote(st);
            // Exactly one message with the reason for this point, two windows, and the typed text
            // in the second.
            return messages == QStringList{QString::fromUtf8("Примечание не сохранено: ") + writefail::ReasonAt(p.Point)} && shown_.size() == 2 &&
                   shown_[1] == typed;
        });
        EXPECT_EQ(rc, 0) << "the failure was not shown, or the typed text not given back";
        EXPECT_EQ(writefail::ReadBytes(file), old);
        EXPECT_EQ(writefail::Entries(st->DiskPath()), before);
    }
    // A measurement whose file takes no byte more: the same message with the file's reason.
    TZamerDBLevel *m = Zamer();
    ASSERT_NE(m, nullptr);
    const QByteArray measurement = writefail::ReadBytes(m->DiskPath());
    answerOnce();
    // Here only the beginning of the message is compared, unlike the note file, where the whole
    // text has to match.
    const int rc = writefail::InChildWithNoRoom([&] {
        messages.clear();
        ArchiveEntries.ShowLongNote(m);
        return messages.size() == 1 && messages[0].startsWith(QString::fromUtf8("Примечание не сохранено: ")) && shown_.value(1) == typed;
    });
    EXPECT_EQ(rc, 0) << "the failure was not told, or the typed text not given back";
    // The failed save must leave the measurement byte for byte as it was, since the note shares
    // the file with the measured data.
    EXPECT_EQ(writefail::ReadBytes(m->DiskPath()), measurement);
    // The script writes into a local list, so it is taken out before the list is destroyed.
    SetDialogScript({});
}

TEST(WordReportSetup, ReadsClampsAndWritesTheReportSettings)
{
    QTemporaryDir dir;
    OpenMainIni(dir.path() + u'/');
    {
        // A fresh install shows the report kind the reports use: the text report.
        TFormWordReportSetup fresh;
        EXPECT_EQ(fresh.ItemIndex(), 0);
    }
    // Stored kinds outside 0 to 2 are pulled to the nearer end: 7 shows as 2, -3 as 0. The
    // template fields are enabled for 1 and 2 only.
    struct TCase {
        int Stored;
        int Shown;
        bool FieldsEnabled;
    } cases[] = {{0, 0, false}, {1, 1, true}, {2, 2, true}, {7, 2, true}, {-3, 0, false}};
    for (const TCase &c : cases) {
        MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), c.Stored);
        TFormWordReportSetup d;
        EXPECT_EQ(d.ItemIndex(), c.Shown) << c.Stored;
        EXPECT_EQ(d.FilenameEdit1->isEnabled(), c.FieldsEnabled) << c.Stored;
        EXPECT_EQ(d.FilenameEditSabrel->isEnabled(), c.FieldsEnabled) << c.Stored;
        // Saving without any change writes the shown kind, so a stored 7 becomes 2 in the
        // settings.
        d.Save();
        EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), -1), c.Shown) << c.Stored;
    }
    // Defaults of the template fields, a browsed file, the enabling rule on a click.
    MainIni->DeleteKey(QStringLiteral("View"), QStringLiteral("WordTemplate"));
    // Starts from the text report, with the template fields disabled, so the click on the third
    // item has something to switch on.
    MainIni->WriteInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), 0);
    TFormWordReportSetup d;
    // The default fields name the templates the program ships.
    for (const QString &shipped : {QStringLiteral("kestrel.dotx"), QStringLiteral("metodik.dotx"), QStringLiteral("sabrel.dotx")})
        EXPECT_TRUE(QFileInfo::exists(ShippedIniDir() + shipped))
            << shipped.toStdString();
    EXPECT_EQ(d.FilenameEdit1->text(), IniDir + QStringLiteral("kestrel.dotx"));
    EXPECT_EQ(d.FilenameEdit2->text(), IniDir + QStringLiteral("metodik.dotx"));
    EXPECT_EQ(d.FilenameEditSabrel->text(), IniDir + QStringLiteral("sabrel.dotx"));
    d.Items[2]->click();
    EXPECT_TRUE(d.FilenameEdit2->isEnabled());
    // Replaces the file dialog. Browse puts the answer into the field it was given, and only Save
    // carries it to the settings.
    ChooseTemplateFile = [](QWidget *, const QString &, const QString &) { return QStringLiteral("/t/mine.ott"); };
    d.Browse(d.FilenameEdit2);
    d.Save();
    EXPECT_EQ(MainIni->ReadString(QStringLiteral("View"), QStringLiteral("MetodikTemplate"), QString()), QStringLiteral("/t/mine.ott"));
    EXPECT_EQ(MainIni->ReadInteger(QStringLiteral("View"), QStringLiteral("ReportInWord"), -1), 2);
    CloseMainIni();
}

}  // namespace

// Clicks the help button of each dialog without opening it and compares the context number that
// reaches the help hook.
TEST(PrintAndParameterDialogs, HelpButtonsOpenTheirFormsHelpContext)
{
    struct TCase {
        const char *Name;
        // A maker rather than a ready dialog, so each one is built just before its check and
        // deleted after it.
        std::function<QDialog *()> Make;
        int Context;
    };
    const TCase cases[] = {
        {"TPreparePrintDlg", [] { return new TPreparePrintDlg; }, TPreparePrintDlg::kHelpContext},
        {"TDlgPrintMark", [] { return new TDlgPrintMark; }, TDlgPrintMark::kHelpContext},
        {"TDlgMemoNote", [] { return new TDlgMemoNote; }, TDlgMemoNote::kHelpContext},
        {"TTechParamDlg", [] { return new TTechParamDlg; }, 56},
    };
    std::vector<int> asked;
    SetHelpHook([&](int context) { asked.push_back(context); });
    for (const TCase &c : cases) {
        // Emptied for each dialog, so the comparison also fails when one click asks for help
        // twice.
        asked.clear();
        std::unique_ptr<QDialog> dlg(c.Make());
        auto *help = dlg->findChild<QPushButton *>(QStringLiteral("HelpBtn"));
        ASSERT_NE(help, nullptr) << c.Name;
        EXPECT_EQ(help->text(), QStringLiteral("Помощь")) << c.Name;
        help->click();
        EXPECT_EQ(asked, std::vector<int>{c.Context}) << c.Name;
        EXPECT_FALSE(dlg->isVisible()) << c.Name;
    }
    // The hook refers to the local `asked` and has to be removed before the test returns.
    SetHelpHook(nullptr);
}
