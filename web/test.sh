#!/usr/bin/env bash
# The browser build and its test in Chromium: installs what they need (emscripten and the build
# tools via web/build.sh; Debian's chromium; npm and playwright-core), builds the page, builds
# the desktop program when it is missing (its headless runner gives the expected boards), and
# runs web/test.mjs, which writes the screenshots docs/web.png and docs/web-offline.png, and
# web/replays_test.mjs, web/sound_test.mjs, web/pads_test.mjs and web/store_test.mjs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

bash tools/install-deps.sh --commands chromium node:nodejs npm

bash web/build.sh

vexmo=${VEXMO:-build/vexmo}
if [ ! -x "$vexmo" ]; then
    echo "web-test: building the desktop program for the headless runner"
    bash tools/install-deps.sh
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target vexmo
fi

# playwright-core only: it never downloads a browser of its own.
(cd web && npm install --no-audit --no-fund --no-package-lock --loglevel=error >/dev/null)
status=0
node web/test.mjs --vexmo "$vexmo" --screenshot docs/web.png --offline-screenshot docs/web-offline.png || status=$?
# The page's replays: kept through a reload, played, downloaded and opened, against the runner.
node web/replays_test.mjs --vexmo "$vexmo" || status=$?
# The page's sound asleep while nothing can be heard.
node web/sound_test.mjs || status=$?
# The page's game pads listened for in short spells while none is connected.
node web/pads_test.mjs || status=$?
# The page's copies of its saves to IndexedDB, only what changed, kept file for file.
node web/store_test.mjs || status=$?
echo "web-test: $(( $(date +%s) - start )) s in all"
exit $status
