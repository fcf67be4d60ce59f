#pragma once
// Entry points through which the archive levels reach the windows and engines of other
// subsystems (balancing, diagnosis, routes, special modules, views, import). Each subsystem
// fills its own entries when it is built; a level offers a command only when the entry that
// carries it out is there, and a loader shows a file of another subsystem only when that
// subsystem's level constructor is registered.
#include <QString>
#include <functional>

class TDBLevel;
class QObject;

// Constructs the level of one file (parent, full path); throws EFailOpenFile for a file it
// cannot read.
using TFileLevelFactory = std::function<TDBLevel *(TDBLevel *parent, const QString &path)>;
using TLevelAction = std::function<void(TDBLevel *level)>;
using TLevelQuery = std::function<bool(TDBLevel *level)>;

struct TArchiveEntries {
    // Files of other subsystems found by the loaders.
    TFileLevelFactory RouteLevel;        // "R*.*" in organisational levels and machine units
    TFileLevelFactory RazgonVibegLevel;  // "*.VIB"
    TFileLevelFactory ProtokolLevel;     // "protokol.*" (program 4)
    TFileLevelFactory RaschetLevel;      // "raschet.*" (program 4)
    TFileLevelFactory KpdLevel;          // "n*.*" (program 1)

    // Passports: the editor on a passport for a new machine unit (true when saved), and the
    // new-passport dialog over the archive root (true when a passport was written).
    TLevelQuery EditPspForNewAgregat;
    TLevelQuery NewPsp;

    // Organisational levels.
    TLevelQuery NewRouteDBLevel;  // true when a route was made
    TLevelAction ShowLongNote;    // long-note window of a level

    // Machine units.
    TLevelQuery NewBalansProtokol;
    TLevelQuery RunBalansExpert;
    TLevelQuery ShowPumpCharacteristics;  // for a new test
    TLevelAction ShowEvolution;
    TLevelQuery EditPspLevel;      // the passport level; true when the editor was shown
    TLevelAction ImportSignals;    // import source dialog for a machine unit
    TLevelAction ShowWaterfall;
    TLevelAction ShowTrend;
    // The method editor: machine unit, method file, template or empty, passport path -> 0 on OK.
    std::function<int(TDBLevel *agregat, const QString &file, const QString &templ, const QString &psp)> EditMetodik;

    // Measurements.
    TLevelAction DiagZamerByPsp;
    TLevelAction DiagZamerByMetodik;
    TLevelAction ShowSkzTable;       // RMS table
    TLevelAction ShowViewZamParam;   // expert-program view
    TLevelAction EditTechParamsDlg;  // technological parameters dialog (the level edits them)
    TLevelAction ShowAnimate2D;
    TLevelAction ShowAnimateForm;
    TLevelAction ShowForm3D;
    TLevelQuery ZamerToRazgonVibeg;

    // The tree window's view action on a level (command 0 and the default command).
    TLevelAction ViewLevel;

    // Points and directions.
    TLevelAction DiagPodshPoint;  // bearing diagnosis of a point
    std::function<bool()> WavletAvailable;
    std::function<void(QObject *mainWindow, TDBLevel *napr)> ShowWavletForNapr;
};

extern TArchiveEntries ArchiveEntries;

// The tree's image for an image name (the tree window installs it); 0 when none.
extern std::function<int(const QString &imageName)> LevelImageLoader;
