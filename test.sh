#!/usr/bin/env bash
# Installs what is missing, builds Keltor and every test, and runs the tests with CTest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELTOR_BUILD_TESTS=ON
cmake --build build --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 -LE line
# The exchanges with simulated devices (label "line") keep the devices' reply times of a hundred
# milliseconds and less, which a simulator thread starved by a loaded machine can miss: they run
# after the rest, and a case that fails is run once more (both runs stay in the log).
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300 -L line --repeat until-pass:2

# Every test binary once more as one whole process, its cases shuffled: a case must not
# depend on what an earlier case of the same binary left behind.
# The order is fixed (a seed of its own may be given in KELTOR_SHUFFLE_SEED), so that a run can be
# repeated exactly; scripts/shuffle.sh tries many orders.
seed=${KELTOR_SHUFFLE_SEED:-20261226}
for t in build/bin/test_*; do
  echo "== $t: all cases in one process, shuffled with --gtest_random_seed=$seed"
  timeout 600 "$t" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1
done

# Every test binary once more under AddressSanitizer and UndefinedBehaviorSanitizer (GUI tests on
# the offscreen platform): malformed files must be rejected without touching memory they do not
# own, and no window code may either; nothing may leak.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELTOR_BUILD_TESTS=ON -DKELTOR_SANITIZE=ON
cmake --build build-asan --parallel "$(nproc)"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600 -LE line
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan --output-on-failure --parallel "$(nproc)" --timeout 600 -L line --repeat until-pass:2

# ---- Fuzzing (tests/fuzz): the inputs that once failed are replayed, then every reader of
# outside bytes is fuzzed for a short while (clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer; an input slower than FUZZ_UNIT_TIMEOUT seconds is a finding).
# scripts/fuzz.sh SECONDS runs the same for longer.
FUZZ_JOBS=${FUZZ_JOBS:-4} ./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
