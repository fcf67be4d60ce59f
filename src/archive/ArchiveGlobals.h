#pragma once
// The program-wide state of the level tree: what the host program keeps for all levels and the
// hooks its higher libraries install. Not part of the level interface (archive/DBLevel.h) that
// libraries built apart from the program compile against.
#include "archive/DBLevel.h"

#include <array>
#include <cstdint>
#include <functional>

// Serial numbers of levels: each new level takes the next.
extern std::uint32_t LevelCounter;
// Deepest organisational level per program (entry 0: no program); filled by the archive root.
extern std::array<std::int32_t, 21> MaxStanLevels;
// The tree window's menu manager; none while there is no tree window.
extern TMenuTarget *MenuManager;
// Told of every broadcast (the tree window records that its tree is out of date).
extern std::function<void(TDBLevel *level, int event)> TreeWindowNotify;
// The conversion engine: computes into target from source by the request (may fill it in).
extern std::function<bool(TDBLevel *source, TDBLevel *target, TPreobrParams &request)> RunPreobrHook;
