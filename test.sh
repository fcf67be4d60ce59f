#!/usr/bin/env bash
# Installs what is missing, builds Keltor and every test, and runs the tests with CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTOR_BUILD_TESTS=ON
cmake --build build --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300

# The archive and measurement-file tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer: malformed files must be rejected without touching memory they do not own.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELTOR_BUILD_TESTS=ON -DKELTOR_SANITIZE=ON
cmake --build build-asan --parallel "$(nproc)" --target test_archive
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -R '^(Zamer|ArchiveTree|PathLevel|NamedLevel|SignalLayout|Preobr)' --output-on-failure --parallel "$(nproc)" --timeout 300

# ---- Fuzzing (tests/fuzz): the inputs that once failed are replayed, then every reader of
# outside bytes is fuzzed for a short while (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; an input slower than FUZZ_UNIT_TIMEOUT seconds is a finding).
# scripts/fuzz.sh SECONDS runs the same for longer.
FUZZ_JOBS=${FUZZ_JOBS:-4} ./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
