/*
 * Builds level objects in memory together with the files they point to, and records what a test
 * makes them do. TConfigured lays a TLevelSetup over a real level class, so tags, levels, menus
 * and answers are chosen by data rather than by new classes. The TArchive constructor writes the
 * files, links the levels through Add and hands the root to the global ArchiveRoot, so a second
 * archive alive at the same time would replace the first one's tree. TDialogLog holds the dialog
 * script for as long as it lives.
 */
#pragma once
// A small archive of real level objects over a temporary folder, for the tree window, the
// level picker and the program view: a root, two stations, machine units with measurements
// (dated files), and direction levels under the measurements.
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "archive/PathLevels.h"
#include "platform/DialogSeam.h"
#include "core/ResText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>
#include <utility>
#include <vector>

namespace treefx {

// Makes missing folders on the way and replaces an existing file. A failed open writes nothing and
// reports nothing.
inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// What a test level offers and answers.
struct TLevelSetup {
    QString Tag;
    int Level = 2;
    int Kind = 0;
    std::uint16_t Caps = capNamedDefault;
    std::vector<std::pair<int, QString>> Commands;  // offered behind the base's command 63
    // Below 0 means no default command; 0 itself counts as a command.
    int DefaultCommand = -1;
    std::uint8_t ExecResult = 0;
    QString Psp;  // the passport file a machine unit answers
};

template <class Base>
class TConfigured : public Base {
public:
    // Base is constructed first, so the setup overwrites what its constructor put into these
    // fields. They need this-> because names in a dependent base class are not found without it.
    TConfigured(TDBLevel *parent, const QString &path, const QString &name, TLevelSetup setup) : Base(parent, path, name), Setup(std::move(setup))
    {
        this->Tag = Setup.Tag;
        this->Level = std::uint8_t(Setup.Level);
        this->Kind = std::uint8_t(Setup.Kind);
        this->Caps = Setup.Caps;
    }
    void BuildMenu() override
    {
        // Naming TDBLevel skips the menu of Base: the result holds the common entries and
        // Setup.Commands, nothing that Base would add.
        TDBLevel::BuildMenu();
        for (const auto &c : Setup.Commands)
            if (MenuManager)
                MenuManager->ShowCommand(c.first, c.second);
        if (Setup.DefaultCommand >= 0 && MenuManager)
            MenuManager->SetDefaultCommand(Setup.DefaultCommand);
    }
    std::uint8_t ExecCommand(int &command) override
    {
        // The command is recorded and not passed to Base, so it changes nothing in the archive;
        // the caller gets the result from the setup.
        Executed.push_back(command);
        return Setup.ExecResult;
    }
    // Answers from the children already attached and does not look at the disk.
    void UpdateHasChildren() override { this->HasChildren = this->Children && this->Children->Count() > 0; }
    QString GetText(int textKind) override { return textKind == 3 ? QStringLiteral("Удалить \"%1\" ?").arg(this->Name) : QString(); }
    QString GetPspFileName() override { return Setup.Psp.isEmpty() ? Base::GetPspFileName() : Setup.Psp; }
    QString GetLevelText(int textKind) override
    {
        // The root answers kind 15 with its bare name; a level with a parent leaves it to Base.
        if (textKind == 15 && !this->Parent)
            return this->Name;
        return Base::GetLevelText(textKind);
    }

    TLevelSetup Setup;
    std::vector<int> Executed;
};

using TNodeLevel = TConfigured<TFileDBLevel>;
using TDatedLevel = TConfigured<TDateTimeDBLevel>;

// Commands, the result and the passport file keep their defaults; a caller sets them on the
// returned value, as the archive does with Psp.
inline TLevelSetup MakeSetup(const QString &tag, int level, std::uint16_t caps = capNamedDefault, int kind = 0)
{
    TLevelSetup s;
    s.Tag = tag;
    s.Level = level;
    s.Caps = caps;
    s.Kind = kind;
    return s;
}

// The archive: root "Archive" > "Station A" > "Pump 1" (3 measurements) and "Pump 2"
// (2 measurements), and "Station B"; every measurement has two viewable directions.
struct TArchive {
    QTemporaryDir Dir;
    TNodeLevel *Root = nullptr;
    TNodeLevel *StationA = nullptr;
    TNodeLevel *StationB = nullptr;
    TNodeLevel *Pump1 = nullptr;
    TNodeLevel *Pump2 = nullptr;
    std::vector<TDatedLevel *> Measurements;  // Pump 1's three, then Pump 2's two
    // Two per measurement in the same order, so measurement i has the entries 2i and 2i + 1: Pump
    // 2's first, i = 3, has 6 and 7.
    std::vector<TNodeLevel *> Directions;

    QString Path(const QString &rel) const { return Dir.path() + u'/' + rel; }

    TArchive()
    {
        const QString base = Dir.path();
        WriteFile(base + "/Base/Psp/P1.PSP", "passport one");
        WriteFile(base + "/Base/Psp/P2.PSP", "passport two");
        WriteFile(base + "/STA/UNIT_D.INF", "[Main]\r\nName=Station A\r\n");
        WriteFile(base + "/STA/lnotes.txt", "first line\r\n\xe2\xf2\xee\xf0\xe0\xff\r\n");  // "вторая" in Windows-1251
        WriteFile(base + "/STB/UNIT_D.INF", "[Main]\r\nName=Station B\r\n");
        auto root = std::make_unique<TNodeLevel>(nullptr, base, QStringLiteral("Archive"), MakeSetup("PROG", 1, 3));
        Root = root.get();
        Root->ProgSet = 0b110;  // programs 1 and 2
        Root->InitiallyExpanded = true;
        StationA = Add(Root, "STA", "Station A", MakeSetup("STAN", 2));
        StationB = Add(Root, "STB", "Station B", MakeSetup("STAN", 2));
        auto agr = MakeSetup("AGR", 7);
        agr.Psp = "Base\\Psp\\P1.PSP";
        Pump1 = Add(StationA, "STA/AG1", "Pump 1", agr);
        // Each level keeps its own copy of the setup, so changing agr here leaves Pump 1 with its
        // passport.
        agr.Psp = "Base\\Psp\\P2.PSP";
        Pump2 = Add(StationA, "STA/AG2", "Pump 2", agr);
        AddMeasurements(Pump1, "STA/AG1", 3);
        AddMeasurements(Pump2, "STA/AG2", 2);
        // Moving the pointer does not move the object, so Root stays valid until ArchiveRoot is
        // reset or replaced.
        ArchiveRoot = std::move(root);
    }
    // The body of a destructor runs before the members are destroyed, so the levels go while the
    // temporary folder still exists.
    ~TArchive() { ArchiveRoot.reset(); }

    template <class L = TNodeLevel>
    L *Add(TDBLevel *parent, const QString &rel, const QString &name, const TLevelSetup &s)
    {
        // An empty rel gives a level without a folder or path on disk.
        if (!rel.isEmpty())
            QDir().mkpath(Path(rel));
        auto *l = new L(parent, rel.isEmpty() ? QString() : Path(rel), name, s);
        // The constructor tells the level its parent, but the parent learns of the level only
        // here.
        parent->AddChild(l);
        return l;
    }

    void AddMeasurements(TDBLevel *agr, const QString &rel, int n)
    {
        for (int i = 1; i <= n; ++i) {
            // The number is padded to three digits, so the first file of Pump 1 is
            // STA/AG1/M001.DAT.
            const QString file = QStringLiteral("%1/M%2.DAT").arg(rel).arg(i, 3, 10, QLatin1Char('0'));
            WriteFile(Path(file), QByteArray("measurement ") + QByteArray::number(i));
            auto s = MakeSetup("ZAM", 8, capNamedDefault | capViewable);
            auto *z = new TDatedLevel(agr, Path(file), QStringLiteral("Замер %1").arg(i), s);
            z->DateTime = 45000 + i;  // later measurements are newer
            agr->AddChild(z);
            Measurements.push_back(z);
            for (int d = 1; d <= 2; ++d) {
                // A direction has no file of its own, hence the empty path.
                auto *dir = new TNodeLevel(z, QString(), QStringLiteral("Direction %1").arg(d), MakeSetup("NAPR_SIGN", 10, capShown | capViewable));
                z->AddChild(dir);
                Directions.push_back(dir);
            }
        }
    }

    // Expands every level down to the measurements, as the user would.
    void ExpandAll()
    {
        for (TDBLevel *l : {static_cast<TDBLevel *>(Root), static_cast<TDBLevel *>(StationA), static_cast<TDBLevel *>(StationB),
                            static_cast<TDBLevel *>(Pump1), static_cast<TDBLevel *>(Pump2)})
            l->InitiallyExpanded = true;
    }
};

// Scripted answers to every request of the dialog seam; the requests are kept.
struct TDialogLog {
    std::vector<TDialogRequest> Requests;
    int Answer = mrYes;
    TDialogLog()
    {
        // The script holds a pointer to this log, so the log must not be copied or moved. Answer
        // is read at each request, so a test can change it between two dialogs.
        SetDialogScript([this](TDialogRequest &r) {
            Requests.push_back(r);
            return Answer;
        });
    }
    // Leaves no script installed, even if another was active before this log.
    ~TDialogLog() { SetDialogScript(nullptr); }
    int Count(const QString &name) const
    {
        int n = 0;
        for (const auto &r : Requests)
            n += r.Name == name;
        return n;
    }
};

}  // namespace treefx
