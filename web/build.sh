#!/usr/bin/env bash
# Builds the browser version of the game from the same sources: installs the Debian packages it
# needs, builds the libraries for WebAssembly once (build-web/deps, kept between runs), then
# the program into build-web/site: index.html, vexmo.js, vexmo.wasm and vexmo.data (the assets).
# VEXMO_WEB_BUILD=DIR builds elsewhere; VEXMO_WEB_LINK_FLAGS adds link options (for example
# "-sASSERTIONS=1 --profiling-funcs" to see where the program stops).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${VEXMO_WEB_BUILD:-build-web}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# emscripten (with clang, lld and Debian's Node.js modules), the build tools, and what making
# SQLite's single source file needs (tclsh, a host compiler); dpkg-dev for apt-get source.
PACKAGES=(emscripten cmake ninja-build dpkg-dev tcl build-essential python3)
missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "web: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    $sudo apt-get clean
fi

# Debian's emscripten runs its JavaScript tools with Debian's shared Node.js modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
export EM_FROZEN_CACHE=1

bash web/build-deps.sh "$out/deps"
prefix=$out/deps/prefix

echo "web: building the game"
emcmake cmake -S "$root" -B "$out" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DVEXMO_TESTS=OFF \
    -DCMAKE_PROJECT_vexmo_INCLUDE="$root/web/web.cmake" -DCMAKE_EXE_LINKER_FLAGS="${VEXMO_WEB_LINK_FLAGS:-}" \
    -DCMAKE_FIND_ROOT_PATH="$prefix" -DCMAKE_PREFIX_PATH="$prefix" >"$out/configure.log" 2>&1 || {
    cat "$out/configure.log" >&2
    echo "web: configuring failed" >&2
    exit 1
}
cmake --build "$out" --target vexmo -j"$(nproc 2>/dev/null || echo 2)"
echo "web: the page is in $out/site"
