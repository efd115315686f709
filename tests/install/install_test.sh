#!/usr/bin/env bash
# cmake --install puts the program, its assets, the desktop entry and its icon where a desktop
# looks for them, and the installed program, started from another folder, runs on its own
# assets: headless, and in a window under Xvfb. Exits 77 (skipped) when desktop-file-validate or
# Xvfb is missing, after the checks that need neither.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}
skipped=()

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" || fail "cmake --install failed: $(cat "$tmp/install.log")"
for f in bin/vexmo share/applications/vexmo.desktop share/vexmo/assets/icons/vexmo.png \
         share/vexmo/assets/image/bg.png share/vexmo/assets/fonts/arial.ttf \
         share/icons/hicolor/48x48/apps/vexmo.png share/icons/hicolor/128x128/apps/vexmo.png \
         share/icons/hicolor/256x256/apps/vexmo.png; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done

# The desktop entry starts the program by name and shows the installed icon (the theme's name).
entry=$prefix/share/applications/vexmo.desktop
grep -qx 'Exec=vexmo' "$entry" || fail "the desktop entry does not start vexmo"
grep -qx 'Icon=vexmo' "$entry" || fail "the desktop entry does not name the icon vexmo"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "the desktop entry does not validate"
else
  skipped+=("desktop-file-validate (desktop-file-utils)")
fi

# From another folder, the program takes the assets installed beside it.
mkdir -p "$tmp/elsewhere"
cd "$tmp/elsewhere"
"$prefix/bin/vexmo" --help | grep -qF "(default: $prefix/share/vexmo/assets)" ||
  fail "the installed program does not take its installed assets: $("$prefix/bin/vexmo" --help | grep -- --assets)"
"$prefix/bin/vexmo" --headless --frames 120 --dump-at 120 >"$tmp/headless.json" 2>"$tmp/headless.err" ||
  fail "the headless run failed: $(cat "$tmp/headless.err")"
grep -q '"scene":"home"' "$tmp/headless.json" || fail "the headless run shows no selector: $(head -c 400 "$tmp/headless.json")"
grep -q '#' "$tmp/headless.json" || fail "the headless run lit no cell"
[ ! -s "$tmp/headless.err" ] || fail "the headless run complained: $(cat "$tmp/headless.err")"

# The window, for a few frames on a display of its own.
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  [ -s "$tmp/display" ] || fail "Xvfb did not start"
  # (Built with the sanitizers, the video drivers' own allocations are not ours to check.)
  DISPLAY=":$(head -1 "$tmp/display")" SDL_AUDIODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$prefix/bin/vexmo" --frames 3 --data-dir "$tmp/data" >"$tmp/window.out" 2>"$tmp/window.err" ||
    fail "the window run failed: $(cat "$tmp/window.err")"
  ! grep -qi 'cannot\|missing\|no icon' "$tmp/window.err" || fail "the window run complained: $(cat "$tmp/window.err")"
else
  skipped+=("the window (Xvfb)")
fi

if [ ${#skipped[@]} -gt 0 ]; then
  echo "install test: not checked, missing: ${skipped[*]}"
  exit 77
fi
echo "install test: passed"
