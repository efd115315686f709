#!/usr/bin/env bash
# The browser build and its test in Chromium: installs what they need (emscripten and the build
# tools via web/build.sh; Debian's chromium; npm and playwright-core), builds the page, builds
# the desktop program when it is missing (its headless runner gives the expected boards), and
# runs web/test.mjs, which writes the screenshots docs/web.png and docs/web-offline.png.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
install() {
    echo "web-test: installing $*"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}
command -v chromium >/dev/null || install chromium
command -v node >/dev/null || install nodejs
command -v npm >/dev/null || install npm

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
echo "web-test: $(( $(date +%s) - start )) s in all"
exit $status
