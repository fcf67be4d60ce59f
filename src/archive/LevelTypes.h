#pragma once
// Small records that the archive levels exchange with their callers.
#include <QString>
#include <array>
#include <cstdint>

// Program set of a level: bit i = program i (1..20).
using TProgSet = std::uint32_t;

// The technological parameters that a machine's passport declares: lines 1..50 (at most 255
// characters each), then line 51, the note (at most 50 characters). Index 0 is line 1.
struct TTechParamLines {
    static constexpr int Size = 12851;  // bytes of the record on disk: 50 x 256 + 51
    std::array<QString, 51> Lines;
    void Clear() { Lines.fill(QString()); }
};

// The description of one channel of a measurement.
struct TNaprInfo {
    static constexpr int Size = 77;
    QString FullName;   // at most 60 characters
    QString ShortName;  // at most 6 characters
    bool IsPoint = false;
    std::int32_t PointNo = 0;
    std::int32_t DirNo = 0;  // -1 for a point
};

// Capability bits of a level.
enum : std::uint16_t {
    capShown = 1,       // shown in the tree window and the level picker
    capDeletable = 8,   // may be deleted by the user
    capViewable = 32,   // opens in a signal view
    capMarkable = 128,  // can be marked in the tree
    capNamedDefault = 159
};

// Condition states.
enum : std::int32_t { stateNone = -1, stateGreen = 0, stateYellow = 3, stateRed = 6, stateBlack = 9 };

// Level events told to attached views.
enum : int { evDestroyed = 0, evRenamed = 1, evSamplesChanged = 2 };
