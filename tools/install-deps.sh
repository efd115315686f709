#!/usr/bin/env bash
# Installs the Debian packages needed to build, test and play. Safe to run again: only what is
# missing is installed. Needs root (or sudo).
#
#   tools/install-deps.sh                              every package below
#   tools/install-deps.sh --commands chromium node:nodejs
#       only the packages of the commands not found (command[:package], the package named as the
#       command when left out); the browser test and the benchmarks name theirs so
set -euo pipefail

PACKAGES=(
  # toolchain and test tools
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the game links
  libsdl2-dev libsdl2-ttf-dev libpng-dev libmpg123-dev
  rapidjson-dev libsqlite3-dev libpugixml-dev zlib1g-dev
  # the JVM for the host bridge test
  openjdk-17-jdk-headless
  # fonts copied into the assets by the generator, and sound generation
  fonts-liberation2 fonts-dseg sox lame python3
  # running the window under a virtual display in tests, with a window manager, key presses and
  # clicks sent to it, a second window to take the focus; the desktop entry's validator
  xvfb xauth openbox xdotool x11-utils desktop-file-utils
  # whole-process figures of the benchmark script
  time
)
if [ "${1:-}" = --commands ]; then
  shift
  PACKAGES=()
  for wanted in "$@"; do
    command -v "${wanted%%:*}" >/dev/null || PACKAGES+=("${wanted#*:}")
  done
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The downloaded packages are not needed once installed; on a small disk they would crowd the build.
$SUDO apt-get clean
