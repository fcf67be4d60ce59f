#!/usr/bin/env bash
# Runs every built test binary whole, its cases shuffled, once for each of N seeds (default 10):
# a case must not depend on what an earlier case of the same binary left behind.
# Usage: scripts/shuffle.sh [N] [build dir]
set -uo pipefail
cd "$(dirname "$0")/.."
n=${1:-10}
dir=${2:-build}
export QT_QPA_PLATFORM=offscreen
failed=0
for t in "$dir"/bin/test_*; do
  for ((i = 1; i <= n; i++)); do
    seed=$((RANDOM % 99999 + 1))
    if ! out=$(timeout 600 "$t" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 2>&1); then
      echo "== $t fails with --gtest_random_seed=$seed"
      echo "$out" | grep -E "FAILED|Failure" | head -n 20
      failed=1
    fi
  done
done
exit $failed
