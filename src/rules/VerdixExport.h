#pragma once
// Symbols of libVerdix that its callers (the program and the library's tests) may use. Everything
// else in the library stays hidden.
#if defined(VERDIX_BUILD)
#define VERDIX_EXPORT __attribute__((visibility("default")))
#else
#define VERDIX_EXPORT
#endif
