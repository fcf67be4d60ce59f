#!/usr/bin/env bash
# Installs what is missing, builds Keltor and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" --target Keltor KeltorSample
# A first run gets the sample archive and its settings.
if [ ! -e build/bin/INI/MAIN.INI ]; then
  ./build/bin/KeltorSample build/bin
fi
exec ./build/bin/Keltor "$@"
