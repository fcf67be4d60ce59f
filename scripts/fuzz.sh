#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/, replays the inputs that once failed
# (tests/fuzz/regressions/<target>/) and runs every target for SECONDS seconds.
#
#   scripts/fuzz.sh SECONDS [target ...]      targets: the <name> of each fuzz_<name> of tests/fuzz (all by default)
#
# Environment: FUZZ_JOBS (targets run at once, default 4), FUZZ_UNIT_TIMEOUT (seconds one input may
# take before it counts as a finding, default 3), FUZZ_BUILD (build folder, default build-fuzz).
# New inputs go to $FUZZ_BUILD/corpus/<target>; a finding is written to $FUZZ_BUILD/findings/ and
# makes the script fail: keep it as tests/fuzz/regressions/<target>/<name> once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS [target ...]" >&2
  exit 2
fi
SECONDS_EACH=$1
shift
TARGETS=("$@")
BUILD=${FUZZ_BUILD:-build-fuzz}
JOBS=${FUZZ_JOBS:-4}
UNIT_TIMEOUT=${FUZZ_UNIT_TIMEOUT:-3}

if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELTOR_BUILD_TESTS=OFF -DKELTOR_BUILD_FUZZ=ON "${LAUNCHER[@]}" >/dev/null
if ! grep -q '^KELTOR_HAVE_LIBFUZZER:INTERNAL=1' "$BUILD/CMakeCache.txt"; then
  echo "fuzz.sh: this clang has no libFuzzer (Debian: libclang-rt-dev)" >&2
  exit 1
fi
cmake --build "$BUILD" --parallel "$JOBS" --target fuzzers
# Every target tests/fuzz/CMakeLists.txt declares, unless some were named.
if [ ${#TARGETS[@]} -eq 0 ]; then
  for exe in "$BUILD"/bin/fuzz_*; do
    TARGETS+=("${exe##*/fuzz_}")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$BUILD/findings" "$BUILD/logs"
COMMON=(-timeout="$UNIT_TIMEOUT" -rss_limit_mb=2048 -max_len=6144 -len_control=0 -print_final_stats=1)

status=0
# The inputs that once failed, each once.
for t in "${TARGETS[@]}"; do
  dir=tests/fuzz/regressions/$t
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    if ! "$BUILD/bin/fuzz_$t" "${COMMON[@]}" "$dir"/* >"$BUILD/logs/$t-regressions.log" 2>&1; then
      echo "fuzz_$t: a regression input fails again, see $BUILD/logs/$t-regressions.log" >&2
      status=1
    else
      echo "fuzz_$t: $(ls "$dir" | wc -l) regression inputs pass"
    fi
  fi
done

run_one() {
  local t=$1
  mkdir -p "$BUILD/corpus/$t"
  local seeds=()
  [ -d "tests/fuzz/corpus/$t" ] && seeds=("tests/fuzz/corpus/$t")
  "$BUILD/bin/fuzz_$t" "${COMMON[@]}" -max_total_time="$SECONDS_EACH" \
    -artifact_prefix="$BUILD/findings/$t-" "$BUILD/corpus/$t" "${seeds[@]}" >"$BUILD/logs/$t.log" 2>&1
}

pids=()
names=()
for t in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$JOBS" ]; do
    sleep 1
  done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  t=${names[$i]}
  log=$BUILD/logs/$t.log
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "fuzz_$t: ${SECONDS_EACH}s, ${execs:-?} executions, ${cov:-cov: ?}, no finding"
  else
    echo "fuzz_$t: FINDING, see $log and $BUILD/findings/" >&2
    grep -E 'ERROR|SUMMARY|property failed|Test unit written' "$log" >&2 || true
    status=1
  fi
done
exit $status
