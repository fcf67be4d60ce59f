#!/usr/bin/env bash
# The real program, started on the offscreen platform in a folder of its own with the sample
# archive, builds its archive tree.
set -euo pipefail
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The program folder: the program, its rule library and its modules.
cp "$bin/Keltor" "$bin/libVerdix.so" "$work/"
for m in libkeltor_packing.so libkeltor_sound.so; do
  [ -e "$bin/$m" ] && cp "$bin/$m" "$work/"
done
cp -r "$bin/INI" "$work/INI"
"$bin/KeltorSample" "$work" >/dev/null
out=$(cd "$work" && QT_QPA_PLATFORM=offscreen KELTOR_SELFTEST_TREE=1 timeout 60 ./Keltor 2>/dev/null)
echo "$out"
for expected in "Демонстрационный архив" "ТЭЦ-1" "Насосная станция №2"; do
  if ! grep -qF "$expected" <<<"$out"; then
    echo "missing in the tree: $expected"
    exit 1
  fi
done
