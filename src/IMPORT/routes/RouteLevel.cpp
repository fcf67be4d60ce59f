/*
 * Makes a route file a node of the archive tree and runs the user's commands on it. Constructing
 * the node reads just the file's head; the items come in with LoadItems, stay in items_ for the
 * counting, lookup and renaming code, and go with FreeItems. Item indexes are 1-based throughout,
 * with 0 meaning none. Uploads and downloads are handed to the RouteExchanges entry of the
 * collector the user picks, and editing goes through RouteEditorFactory; both are hooks that may
 * be empty. InstallRouteLevel ties the node type into the archive.
 */
#include "IMPORT/routes/RouteLevel.h"

#include "archive/ArchiveEntries.h"
#include "archive/ArchiveGlobals.h"
#include "archive/ArchiveRoot.h"
#include "core/Helpers.h"
#include "core/Log.h"
#include "core/ResText.h"
#include "platform/DialogSeam.h"
#include "platform/WholeFile.h"
#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <spdlog/logger.h>

std::function<std::unique_ptr<TRouteEditor>(TDBLevel *station, const QString &path)> RouteEditorFactory;
// Indexed by collector type; slot 0 is never run, because type 0 means that no collector was
// chosen.
std::array<TRouteExchange, 8> RouteExchanges;
bool Microlog40Flag = false;

namespace {

constexpr std::uint16_t kCapsWritable = 0x4D;
constexpr std::uint16_t kCapsReadOnly = 0x41;

// Runs inside the constructor's initializer list, so a file that cannot be opened or has a foreign
// signature throws before any node exists.
TRouteFileHeader ReadHeaderOrThrow(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFailOpenFile(QStringLiteral("Ops !"));
    TRouteFileHeader header;
    if (!ParseRouteHeader(f.read(kRouteHeaderSize), header))
        throw EFailOpenFile(QStringLiteral("Ops ! Invalid route signature !"));
    return header;
}

// The first child of the kind whose level text of textKind is exactly name; the level's filter
// is set to that kind for the walk and restored afterwards.
TDBLevel *FindChildByText(TDBLevel *level, int kind, int textKind, const QString &name)
{
    // The filter is a bit mask over kinds: kind 0 gives 1, kind 1 gives 2.
    const std::uint16_t saved = level->SetFilter(std::uint16_t(1u << kind));
    TDBLevel *found = nullptr;
    try {
        level->EnsureChildren();
        for (int i = 0; level->Children && i < level->Children->Count(); ++i) {
            TDBLevel *c = level->Children->Objects(i);
            if (c && c->GetKind() == kind && c->GetLevelText(textKind) == name) {
                found = c;
                break;
            }
        }
    } catch (...) {
        // Swallowed here so that the filter is put back on this path too; the caller then sees a
        // plain "not found".
        LogCaught("FindArchiveLevel");
    }
    level->SetFilter(saved);
    return found;
}

}  // namespace

TRouteDBLevel::TRouteDBLevel(TDBLevel *parent, const QString &path)
    : TFileDBLevel(parent, path, ReadHeaderOrThrow(path).Name)
{
    Level = 8;
    Kind = 6;
    Tag = QStringLiteral("ROUTE");
    // The write bit of the owner, as the read-only attribute of the file (whoever runs the program).
    ReadOnly = !(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
    Editable = !ReadOnly;
    Caps = ReadOnly ? kCapsReadOnly : kCapsWritable;
}

TRouteDBLevel::~TRouteDBLevel() { FreeItems(); }

int TRouteDBLevel::ItemCount() const { return items_ ? int(items_->size()) : 0; }

// The pointer goes into items_ and is dead after FreeItems, so it must not be kept across
// EditName.
TRouteItem *TRouteDBLevel::GetItem(int i)
{
    if (!items_ || i < 1 || i > int(items_->size()))
        return nullptr;
    return &(*items_)[size_t(i - 1)];
}

int TRouteDBLevel::MachineCount() const
{
    int n = 0;
    if (items_)
        for (const TRouteItem &item : *items_)
            n += item.Kind() == kRouteKindMachine;
    return n;
}

// Gives the item index of the n-th machine. The countdown sits behind the kind test, so other
// items don't use it up: with kinds 2, 7, 10, 7, MachineIndex(2) is 4.
int TRouteDBLevel::MachineIndex(int n) const
{
    if (!items_ || n < 1)
        return 0;
    for (int i = 0; i < int(items_->size()); ++i)
        if ((*items_)[size_t(i)].Kind() == kRouteKindMachine && --n == 0)
            return i + 1;
    return 0;
}

// Counts the unbroken run of items of kind 8 and up behind item number after. That 1-based number,
// used as a 0-based start, is already the next item: with kinds 7, 10, 10, 7, PointCount(1) is 2.
int TRouteDBLevel::PointCount(int after) const
{
    if (!items_ || after < 0)
        return 0;
    int n = 0;
    for (int i = after; i < int(items_->size()) && (*items_)[size_t(i)].Kind() >= 8; ++i)
        ++n;
    return n;
}

// This walk does not stop at the next machine, so n has to stay within PointCount(after) for the
// point to belong to the same machine.
int TRouteDBLevel::PointIndex(int after, int n) const
{
    if (!items_ || after < 0 || n < 1)
        return 0;
    for (int i = after; i < int(items_->size()); ++i)
        if ((*items_)[size_t(i)].Kind() >= 8 && --n == 0)
            return i + 1;
    return 0;
}

// A second call keeps what is in memory, changes included; only FreeItems makes the file be read
// again. Both failures return before items_ is set, so a later call tries afresh.
bool TRouteDBLevel::LoadItems()
{
    if (items_)
        return true;
    QFile f(DiskPath());
    if (!f.open(QIODevice::ReadOnly)) {
        ProgramLog().warn("route {}: cannot open the file", DiskPath().toStdString());
        return false;
    }
    if (f.size() > kMaxRouteFileSize) {
        ProgramLog().warn("route {}: {} bytes is too large for a route", DiskPath().toStdString(), f.size());
        return false;
    }
    // Set before parsing, so a file shorter than the head counts as loaded with no items.
    items_.emplace();
    const QByteArray bytes = f.readAll();
    TRouteFileHeader header;
    // Kinds are shifted on loading and SaveItems writes the current signature, so a legacy route
    // once saved is not shifted again.
    const bool legacy = ParseRouteHeader(bytes, header) && header.Legacy;
    if (bytes.size() >= kRouteHeaderSize)
        *items_ = ParseRouteItems(bytes, kRouteHeaderSize, legacy);
    return true;
}

// Writes the node's Name into the head, not the one last read from the file. With no items loaded
// it returns false and leaves reason untouched.
bool TRouteDBLevel::SaveItems(QString *reason)
{
    if (!items_)
        return false;
    // Only a route file that is there is written back; it is replaced whole, so a route that
    // became shorter keeps no tail of the old one and a failure leaves the file as it was.
    QString why;
    if (!QFileInfo(DiskPath()).isFile())
        why = FileErrorReason(ENOENT);
    else if (WriteFileWhole(DiskPath(), PackRouteFile(Name, *items_), &why))
        return true;
    ProgramLog().warn("route {} not written: {}", DiskPath().toStdString(), why.toStdString());
    if (reason)
        *reason = why;
    return false;
}

void TRouteDBLevel::FreeItems() { items_.reset(); }

// Walks down from the archive root by the names stored in the item: station, level 3, level 4,
// machine. Only the station must be found; a deeper name that is empty or has no match is passed
// over and the search goes on from the last level reached. A point whose machine is not in the
// archive thus yields the level above it.
TDBLevel *TRouteDBLevel::FindArchiveLevel(int i)
{
    const TRouteItem *item = GetItem(i);
    if (!item || item->Kind() < 2 || !ArchiveRoot)
        return nullptr;
    TDBLevel *current = FindChildByText(ArchiveRoot.get(), 0, 2, item->StationName());
    if (!current)
        return nullptr;
    const QString level3 = item->Level3Name();
    if (!level3.isEmpty() && item->Kind() >= 3)
        if (TDBLevel *m = FindChildByText(current, 0, 3, level3))
            current = m;
    const QString level4 = item->Level4Name();
    if (!level4.isEmpty() && item->Kind() >= 4)
        if (TDBLevel *m = FindChildByText(current, 0, 4, level4))
            current = m;
    const QString machine = item->MachineName();
    if (!machine.isEmpty() && item->Kind() >= kRouteKindMachine)
        if (TDBLevel *m = FindChildByText(current, 1, 7, machine))
            current = m;
    return current;
}

// Returns true when nothing changed, which ExecCommand relies on. The items are dropped first
// because the editor works on the file itself, and the next LoadItems must see what it saved.
bool TRouteDBLevel::EditName()
{
    FreeItems();
    if (!RouteEditorFactory || !Parent)
        return true;
    bool unchanged = true;
    try {
        std::unique_ptr<TRouteEditor> editor = RouteEditorFactory(Parent, DiskPath());
        for (;;) {
            if (editor->ShowModal() != mrOk)
                break;
            const QString name = editor->RouteName();
            // On a name clash the same editor is shown again until the name is free or the user
            // gives up.
            if (Parent->FindClash(this, name, QString()) == 2) {
                ShowMsgDlg(LoadResText(20004), mtError, mbOK);
                continue;
            }
            if (editor->SaveRoute()) {
                SetName(name);
                unchanged = false;
            }
            break;
        }
    } catch (...) {
        LogCaught("TRouteDBLevel::EditName");
        return true;
    }
    return unchanged;
}

// Returns 0 on cancel, and also when the dialog leaves no number in Value.
int SelectRouteCollector(TDBLevel *level)
{
    TDialogRequest r{QStringLiteral("SelectPriborRoute"), {{QStringLiteral("Level"), QVariant::fromValue<void *>(level)}}};
    if (RunDialog(r) != mrOk)
        return 0;
    return r.Fields.value(QStringLiteral("Value")).toInt();
}

std::uint8_t TRouteDBLevel::ExecCommand(int &command)
{
    // The base class handles every command first; its result is returned unless a case below
    // replaces it with 1.
    const std::uint8_t base = TFileDBLevel::ExecCommand(command);
    switch (command) {
    case 0:
    case 84:
    case 85: {
        const bool download = command != 85;
        const int type = SelectRouteCollector(this);
        if (type == 0)
            return base;
        // Only types 2 and 7 touch the flag; after another type it keeps its earlier value.
        if (type == 2 || type == 7)
            Microlog40Flag = type == 2;
        // Types 1 to 7 have a slot. Any other type borrows slot 0 just to keep the index in range,
        // and known then stops it from being run.
        const bool known = type >= 1 && type < int(RouteExchanges.size());
        const auto &run = download ? RouteExchanges[size_t(known ? type : 0)].Download : RouteExchanges[size_t(known ? type : 0)].Upload;
        if (known && run)
            run(this);
        else {
            // The exchanges with each collector family come one by one; until a family's is there
            // the user is told so rather than left waiting for nothing.
            ProgramLog().warn("route {}: no {} for collector type {}", DiskPath().toStdString(), download ? "download" : "upload", type);
            ShowMsgDlg(LoadResText(20026), mtInformation, mbOK);
        }
        return download ? 1 : base;
    }
    case 8:
        // EditName's true means unchanged, so 1 is returned only after a saved edit.
        return EditName() ? base : 1;
    default:
        return base;
    }
}

QString TRouteDBLevel::GetText(int textKind)
{
    if (textKind == 3)
        return LoadResText(20005);
    return TFileDBLevel::GetText(textKind);
}

void TRouteDBLevel::BuildMenu()
{
    TFileDBLevel::BuildMenu();
    if (!MenuManager || !IsEditable())
        return;
    MenuManager->ShowCommand(47, LoadResText(20000));
    MenuManager->ShowCommand(8, LoadResText(20001));
    MenuManager->ShowCommand(84, LoadResText(20002));
    MenuManager->ShowCommand(85, LoadResText(20003));
    // The default is the download, the same action ExecCommand takes for command 0.
    MenuManager->SetDefaultCommand(84);
}

bool NewRouteDBLevel(TDBLevel *station)
{
    if (!station || !RouteEditorFactory)
        return false;
    bool made = false;
    try {
        std::unique_ptr<TRouteEditor> editor = RouteEditorFactory(station, QString());
        for (;;) {
            if (editor->ShowModal() != mrOk)
                return false;
            const QString name = editor->RouteName();
            if (station->FindClash(nullptr, name, QString()) == 2) {
                ShowMsgDlg(LoadResText(20004), mtError, mbOK);
                continue;
            }
            made = true;
            if (editor->SaveRoute()) {
                TDBLevel *route = nullptr;
                try {
                    // The constructor reads the head of the file just saved and may throw; then no
                    // node is added, though the file stays on disk.
                    route = new TRouteDBLevel(station, editor->RoutePath());
                } catch (...) {
                    LogCaught("NewRouteDBLevel");
                }
                // A negative result means the station did not take the node, so it is still owned
                // here and has to be deleted.
                if (route && station->AddChild(route) < 0)
                    delete route;
            }
            break;
        }
    } catch (...) {
        LogCaught("NewRouteDBLevel");
    }
    return made;
}

// Makes machine names differ within the first nameLength characters, asking the user about each
// clash. With nameLength 8, "Pump 101 A" and "Pump 101 B" both shorten to "Pump 101" and clash.
// Returns false if the route cannot be loaded or the user cancels.
bool CheckRouteMachineNames(TRouteDBLevel *route, int nameLength, const QString &caption)
{
    if (!route || !route->LoadItems())
        return false;
    auto shortName = [&](int index) { return TrimBlanks(route->GetItem(index)->Name()).left(nameLength); };
    bool changed = false;
    bool result = true;
    bool restart = true;
    while (restart && result) {
        restart = false;
        const int machines = route->MachineCount();
        for (int a = 1; a <= machines && !restart && result; ++a)
            for (int b = a + 1; b <= machines && !restart && result; ++b) {
                const int i = route->MachineIndex(a), j = route->MachineIndex(b);
                if (shortName(i) != shortName(j))
                    continue;
                TDialogRequest r{QStringLiteral("CorrectRouteItem"),
                                 {{QStringLiteral("Caption"), caption},
                                  {QStringLiteral("Name1"), TrimBlanks(route->GetItem(i)->Name())},
                                  {QStringLiteral("Name2"), TrimBlanks(route->GetItem(j)->Name())},
                                  {QStringLiteral("MaxLength"), nameLength}}};
                const int answer = RunDialog(r);
                if (answer == mrOk) {
                    route->GetItem(j)->SetName(TrimBlanks(r.Fields.value(QStringLiteral("Name2")).toString()).left(kRouteNameLength));
                    changed = true;
                    // A new name may clash with a machine already compared, so all pairs are gone
                    // through again.
                    restart = true;
                } else if (answer == mrCancel) {
                    // Cancel ends the check, but names corrected before it are still saved below.
                    // An answer other than OK or Cancel leaves this pair alone and moves on.
                    result = false;
                }
            }
    }
    // The corrected names are in the route for this exchange; a route that cannot keep them says
    // so.
    if (QString reason; changed && !route->SaveItems(&reason))
        ShowMsgDlg(LoadResText(20008) + u'\n' + reason, mtError, mbOK);
    return result;
}

// Sets the two archive hooks only. RouteEditorFactory has to be set separately: without it
// NewRouteDBLevel returns false at once and EditName reports no change.
void InstallRouteLevel()
{
    ArchiveEntries.RouteLevel = [](TDBLevel *parent, const QString &path) -> TDBLevel * { return new TRouteDBLevel(parent, path); };
    ArchiveEntries.NewRouteDBLevel = NewRouteDBLevel;
}
