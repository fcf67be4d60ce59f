#pragma once
// TRouteDBLevel: one route file of the archive, shown in the tree beside the organisational level
// or machine unit it lies in (level 8, kind 6, tag "ROUTE"). Its item list is loaded on demand by the
// exchanges, which walk machines and their points and find the archive machine unit of an item.
#include "IMPORT/routes/RouteFile.h"
#include "archive/PathLevels.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Files larger than this are refused by LoadItems (about 40000 items).
constexpr qint64 kMaxRouteFileSize = 16 * 1024 * 1024;

class TRouteDBLevel : public TFileDBLevel {
public:
    // Reads the head of the file; EFailOpenFile "Ops !" when it cannot be read, "Ops ! Invalid
    // route signature !" when the signature is neither form.
    TRouteDBLevel(TDBLevel *parent, const QString &path);
    ~TRouteDBLevel() override;

    // Overrides. EditName answers true when the route was left unchanged.
    bool EditName() override;
    std::uint8_t ExecCommand(int &command) override;
    QString GetText(int textKind) override;
    void BuildMenu() override;

    // Item access, valid after LoadItems; indices are 1-based positions in file order.
    int ItemCount() const;
    TRouteItem *GetItem(int i);
    int MachineCount() const;
    int MachineIndex(int n) const;
    int PointCount(int after) const;
    int PointIndex(int after, int n) const;
    bool LoadItems();
    // Writes the loaded items back over the route file; false (with the reason when asked) when
    // there is no list or the file cannot be replaced.
    bool SaveItems(QString *reason = nullptr);
    void FreeItems();
    bool ItemsLoaded() const { return items_.has_value(); }
    // The archive level item i stands for: the machine unit when every name matched, else the
    // deepest organisational level that did; none when not even the station matched.
    TDBLevel *FindArchiveLevel(int i);

private:
    std::optional<std::vector<TRouteItem>> items_;
};

// The route editor as the route level and the station command see it; the route builder window
// implements it (installed by the route windows through RouteEditorFactory).
class TRouteEditor {
public:
    virtual ~TRouteEditor() = default;
    // Shows the editor modally; the modal result (1 OK).
    virtual int ShowModal() = 0;
    // The route name typed, trimmed.
    virtual QString RouteName() = 0;
    // Writes the route file from the editor; false when it was not written (the editor told why).
    virtual bool SaveRoute() = 0;
    // The route file path (set by SaveRoute for a new route).
    virtual QString RoutePath() = 0;
};

// Creates the editor for a station and a route file (empty for a new route).
extern std::function<std::unique_ptr<TRouteEditor>(TDBLevel *station, const QString &path)> RouteEditorFactory;

// Station command 32: makes a new route of the station in the editor; true when one was added.
bool NewRouteDBLevel(TDBLevel *station);

// The exchanges of one collector type (values 1 to 7 of the collector choice): download and
// upload of a route level. Each collector's exchange fills its own entry.
struct TRouteExchange {
    std::function<void(TRouteDBLevel *route)> Download;
    std::function<void(TRouteDBLevel *route)> Upload;
};
extern std::array<TRouteExchange, 8> RouteExchanges;
// The program-wide flag the Microlog exchange reads: set for the Microlog-40, clear for the -60.
extern bool Microlog40Flag;

// Asks for the collector type (the request "SelectPriborRoute"); 0 when cancelled.
int SelectRouteCollector(TDBLevel *level);

// Makes the route machine names differ in their first nameLength characters, asking the user for
// each equal pair (the request "CorrectRouteItem"); false when the items cannot be loaded or the
// user cancelled. A changed route is written back in both endings.
bool CheckRouteMachineNames(TRouteDBLevel *route, int nameLength, const QString &caption);

// Fills the loaders' entries of the archive with the route level and the station command.
void InstallRouteLevel();
