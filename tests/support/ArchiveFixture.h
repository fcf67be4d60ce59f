#pragma once
// Kept for includes written before the shared fixtures moved: use fixtures/ArchiveFixture.h.
#include "fixtures/ArchiveFixture.h"
