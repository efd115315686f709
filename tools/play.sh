#!/usr/bin/env bash
# Builds the game and opens it in a window. Extra arguments go to the program (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target vexmo
exec build/vexmo "$@"
