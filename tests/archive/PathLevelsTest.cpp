/*
 * Checks how the levels of the archive tree sort, find, rename and delete their children, and how
 * names and paths from outside are matched and joined. Most level tests work on real files in a
 * temporary folder, which TScanLevel turns into file levels when its children are loaded. Dialogs
 * are answered by a script that must be set before the call that opens one and removed afterwards,
 * because it outlives the test body. The PathParts tests build no levels and call the path
 * functions directly.
 */
#include "archive/PathLevels.h"
#include "platform/DialogSeam.h"
#include "platform/PathNoCase.h"
#include "core/Helpers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

// Walks the level with its own cursor, so its current position has moved afterwards. Eof is tested
// before c is used, which covers a level without children.
QStringList ChildNames(TDBLevel &parent)
{
    QStringList out;
    for (TDBLevel *c = parent.First(); !parent.Eof(); c = parent.MoveBy(1))
        out << c->GetDisplayName();
    return out;
}

// A folder level that scans its files into file levels, as the archive's loaders do.
class TScanLevel : public TPathDBLevel {
public:
    using TPathDBLevel::TPathDBLevel;
    void LoadChildren() override
    {
        TPathDBLevel::LoadChildren();
        for (const QString &f : ListNoCase(DiskPath(), {"*.dat"}, true, false)) {
            // The try sits inside the loop so that a file that fails to load is left out and the
            // scan goes on. The throw comes before the level is created, so nothing half-made is
            // added.
            try {
                if (f.endsWith("bad.dat", Qt::CaseInsensitive))
                    throw EFailOpenFile("Ops !");
                AddChild(new TFileDBLevel(this, f, QFileInfo(f).completeBaseName()));
            } catch (const EFailOpenFile &) {
            }
        }
    }
};

struct RenameScript {
    QStringList answers;  // texts typed; an empty QString() entry cancels
    QStringList errors;
    int prompts = 0;
};

// The script keeps a reference to s, so s must live until another script is set.
void InstallRenameScript(RenameScript &s)
{
    SetDialogScript([&s](TDialogRequest &r) -> int {
        if (r.Name == "MsgDlg") {
            s.errors << r.Fields.value("Message").toString();
            return mrOk;
        }
        if (r.Name != "EditString")
            return -1;
        // prompts counts the prompts shown and is also the index of the next answer. isNull tells
        // a cancel from an empty text, which would be typed as it is. Past the last answer the
        // script cancels, so a rename that keeps asking still ends.
        if (s.prompts >= s.answers.size() || s.answers[s.prompts].isNull()) {
            ++s.prompts;
            return mrCancel;
        }
        r.Fields["Text"] = s.answers[s.prompts++];
        return mrOk;
    });
}

}  // namespace

TEST(NamedLevel, NameCutAndSortedByLocaleIgnoringCase)
{
    TDBLevel root(nullptr);
    const QString longName(75, u'я');
    auto *first = new TNamedDBLevel(&root, longName);
    EXPECT_EQ(first->Name.size(), 60);
    root.AddChild(first);
    for (const char *n : {"бета", "Альфа", "альфа", "Гамма", "zeta"})
        root.AddChild(new TNamedDBLevel(&root, QString::fromUtf8(n)));
    // Equal names keep their insertion order; Latin sorts before Cyrillic.
    EXPECT_EQ(ChildNames(root), QStringList({"zeta", QString::fromUtf8("Альфа"), QString::fromUtf8("альфа"), QString::fromUtf8("бета"),
                                             QString::fromUtf8("Гамма"), QString(60, u'я')}));
}

TEST(PathLevel, ScanSortsSkipsBrokenEntriesAndFindsByUpperCasePath)
{
    QTemporaryDir dir;
    for (const char *n : {"b.dat", "A.DAT", "c.Dat", "bad.dat", "skip.txt"})
        Touch(dir.filePath(n));
    TScanLevel level(nullptr, dir.path(), "dir");
    EXPECT_EQ(level.Path(), dir.path().toUpper());
    EXPECT_EQ(level.Caps, capNamedDefault);
    EXPECT_EQ(ChildNames(level), QStringList({"A", "b", "c"}));

    TDBLevel *b = level.FindChild((dir.path() + "/b.dat").toUpper(), 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetDisplayName(), "b");
    EXPECT_EQ(level.FindChild(dir.path() + "/b.dat", 0), nullptr);  // not upper case
    EXPECT_EQ(level.FindChild((dir.path() + "/b.dat").toUpper(), 1), nullptr);

    // The result is 2 for a taken name, 1 for a taken path and 0 for no clash. The level given
    // first is left out of the comparison, so b does not clash with itself.
    EXPECT_EQ(level.FindClash(nullptr, "B", QString()), 2);
    EXPECT_EQ(level.FindClash(b, "B", QString()), 0);
    EXPECT_EQ(level.FindClash(nullptr, "x", dir.path() + "/C.DAT"), 1);
    EXPECT_TRUE(level.FileExistsIn("\\*.TXT"));
    EXPECT_FALSE(level.FileExistsIn("\\*.doc"));
}

TEST(PathLevel, DeletingAFileLevelRemovesItsFileAfterConfirmation)
{
    QTemporaryDir dir;
    Touch(dir.filePath("a.dat"));
    Touch(dir.filePath("b.dat"));
    TScanLevel level(nullptr, dir.path(), "dir");
    SetDialogScript([](TDialogRequest &r) { return r.Name == "MsgDlg" ? int(mrYes) : -1; });
    // The result is true when there is no such child, but false after a child was deleted.
    EXPECT_TRUE(level.DeleteChildByPath("NOT THERE", 0));
    EXPECT_FALSE(level.DeleteChildByPath((dir.path() + "/A.DAT").toUpper(), 0));
    SetDialogScript(nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath("a.dat")));
    EXPECT_TRUE(QFile::exists(dir.filePath("b.dat")));
    EXPECT_EQ(ChildNames(level), QStringList({"b"}));
}

// Files and folders both take a name. With m001 and M003 present the lowest gap, M002, is given;
// with R001 to R998 taken the result is empty, although R999 is unused.
TEST(PathLevel, FreeNamesIgnoreCaseAndNeverRepeatATakenOne)
{
    QTemporaryDir dir;
    TPathDBLevel level(nullptr, dir.path(), "dir");
    EXPECT_EQ(level.GetFreeName("M"), "M001");
    Touch(dir.filePath("m001"));
    QDir(dir.path()).mkdir("M003");
    EXPECT_EQ(level.GetFreeName("M"), "M002");
    for (int n = 1; n <= 998; ++n)
        Touch(dir.filePath(QString("R%1").arg(n, 3, 10, QLatin1Char('0'))));
    EXPECT_EQ(level.GetFreeName("R"), "");
}

TEST(NamedLevel, RenameRefusesClashesAcceptsOwnNameInOtherCase)
{
    QTemporaryDir dir;
    Touch(dir.filePath("pump.dat"));
    Touch(dir.filePath("fan.dat"));
    TScanLevel parent(nullptr, dir.path(), "dir");
    parent.EnsureChildren();
    auto *pump = dynamic_cast<TNamedDBLevel *>(parent.FindChild((dir.path() + "/PUMP.DAT").toUpper(), 0));
    ASSERT_NE(pump, nullptr);

    struct NameView : TLevelView {
        QStringList names;
        bool LevelNotify(TDBLevel *, int event, void *sender) override
        {
            if (event == evRenamed)
                names << *static_cast<QString *>(sender);
            return false;
        }
    } view;
    pump->AttachView(&view);

    // FAN clashes with the level of fan.dat and brings the error; the second prompt then takes
    // Pump, since a level's own name in other letter case is no clash. Views are told once, of the
    // accepted name.
    RenameScript s{{"FAN", "Pump"}, {}, 0};
    InstallRenameScript(s);
    // EditName returns false when the name was changed, and true when it stayed, be it by the same
    // text or by a cancel.
    EXPECT_FALSE(pump->EditName());
    EXPECT_EQ(s.prompts, 2);
    EXPECT_EQ(s.errors, QStringList({QString::fromUtf8("Такое имя уже существует !")}));
    EXPECT_EQ(pump->Name, "Pump");
    EXPECT_EQ(view.names, QStringList({"Pump"}));

    RenameScript same{{"Pump"}, {}, 0};
    InstallRenameScript(same);
    EXPECT_TRUE(pump->EditName());  // unchanged

    RenameScript cancel{{QString()}, {}, 0};
    InstallRenameScript(cancel);
    EXPECT_TRUE(pump->EditName());
    EXPECT_EQ(parent.KindFilter, DefaultKindFilter);
    SetDialogScript(nullptr);
    // The view was declared after the parent level and so is destroyed before it; without this
    // call pump would keep a pointer to a dead view.
    pump->DetachView(&view);
}

TEST(DateTimeLevel, SortsByDateAndKeepsEqualDatesInLoadOrder)
{
    TDBLevel root(nullptr);
    auto add = [&](const char *name, double date) {
        auto *l = new TDateTimeDBLevel(&root, QString("/x/") + name, name);
        l->Level = 8;
        l->DateTime = date;
        root.AddChild(l);
    };
    // The dates go in as 200, 100, 50, 100 and come out as 50, 100, 100, 200.
    add("late", 200);
    add("same1", 100);
    add("early", 50);
    add("same2", 100);
    EXPECT_EQ(ChildNames(root), QStringList({"early", "same1", "same2", "late"}));
}

// A name from outside must be a single path part: one with either slash, "." or ".." alone and an
// empty one are refused, while a dot inside, as in v1.2, is fine. JoinSafe answers a refusal with
// an empty path, which callers must check for.
TEST(PathParts, OutsideNamesStayInsideTheirFolder)
{
    const std::vector<std::pair<QString, bool>> cases = {
        {"Насос 1", true}, {"..", false}, {".", false}, {"", false}, {"a/b", false}, {"a\\b", false}, {"..\\..\\etc", false}, {"v1.2", true}};
    for (const auto &[name, safe] : cases) {
        EXPECT_EQ(IsSafePathPart(name), safe) << name.toStdString();
        EXPECT_EQ(JoinSafe("/arch", name).isEmpty(), !safe);
    }
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("Station/UNIT1");
    // Parts found on disk take the disk's spelling; NEW.DAT is not there and keeps the one given.
    EXPECT_EQ(FindPathNoCase(dir.path() + "/STATION/unit1/NEW.DAT"), dir.path() + "/Station/UNIT1/NEW.DAT");
    EXPECT_EQ(FindPathNoCase(FromStoredPath(dir.path() + "\\station")), dir.path() + "/Station");
}

// The direct wildcard match of folder scans agrees with the wildcard regular expression it
// stands for, letter case ignored.
TEST(PathParts, WildcardsMatchAsTheirRegularExpressions)
{
    const QStringList patterns = {"M*", "*.VIB", "*.mtd", "protokol.*", "n*", "R*", "*", "?", "a?c", "*a*b*", "**x", "M3?40101.0*", ""};
    const QStringList names = {"M3240101.001", "m3240101.002", "X.VIB", "x.vib", "run.mtd", "PROTOKOL.TXT", "protokol", "N", "Rx",
                               "abc", "aXc", "ac", "ab", "zzab", "ba", "xx", "x", "Щука.vib", "щука.VIB", "", "a"};
    for (const QString &p : patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p, QRegularExpression::UnanchoredWildcardConversion),
                                    QRegularExpression::CaseInsensitiveOption);
        for (const QString &n : names) {
            const auto m = re.match(n);
            // The expression is not anchored, so a hit must also start at 0 and span the whole
            // name: "?" finds the a of abc, but its length 1 is not 3. An empty pattern thus
            // matches just the empty name.
            const bool expected = m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == n.size();
            EXPECT_EQ(WildcardMatchNoCase(p, n), expected) << p.toStdString() << " on " << n.toStdString();
        }
    }
}

// The upper-case path the levels compare by is the short upper case of the path with "/"
// separators, whatever letters it holds.
TEST(PathParts, UpperPathIsTheShortUpperCaseOfTheStoredPath)
{
    const QString cases[] = {
        "/arch/_st1/_pump1/m3240101.001",
        QString::fromUtf8("C:\\Архив\\_Станция\\m3240101.001"),
        QString::fromUtf8("/arch/Ünit ß ǆ ı/x"),
        "/" + QString(300, u'a') + "/m",
        QString(),
    };
    for (const QString &path : cases) {
        EXPECT_EQ(UpperPath(path), UpperCaseShort(FromStoredPath(path))) << path.toStdString();
        EXPECT_LE(UpperPath(path).size(), kShortStringMax);
    }
    // The loop compares two functions with each other and would miss a mistake they share; this
    // holds the result to a fixed text.
    EXPECT_EQ(UpperPath("/arch/_st1/m3240101.001"), "/ARCH/_ST1/M3240101.001");
}
