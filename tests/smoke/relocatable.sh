#!/usr/bin/env bash
# A copy of the program folder loads its own rule library, not the one of the build it came from.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin/Keltor" "$bin/libVerdix.so" "$work/"
resolved=$(ldd "$work/Keltor" | awk '$1 == "libVerdix.so" { print $3 }')
if [ "$resolved" != "$work/libVerdix.so" ]; then
  echo "the copied program loads its rule library from '$resolved', not from its own folder $work"
  exit 1
fi
for f in "$bin/Keltor" "$bin/libVerdix.so" "$bin/libkeltor_packing.so" "$bin/libkeltor_sound.so"; do
  [ -e "$f" ] || continue
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$(dirname "$(readlink -f "$bin")")"; then
    echo "$f names the build folder in its library search path:"
    readelf -d "$f" | grep -E 'R(UN)?PATH'
    exit 1
  fi
done
echo "the program folder is relocatable"
