#pragma once
// Kept for includes written before the shared fixtures moved: use fixtures/LevelLookup.h.
#include "fixtures/LevelLookup.h"
