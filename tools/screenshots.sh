#!/usr/bin/env bash
# Writes the README's pictures, docs/home.png, docs/game.png, docs/afterglow-*.png,
# docs/replay.png, docs/replays.png, docs/landscape.png, docs/keys.png, docs/quit.png,
# docs/hint.png, docs/fullscreen.png and the console's pages (docs/menu.png, docs/settings.png,
# docs/records.png), as the program draws them: the window path on SDL's offscreen video (no
# display needed), silent, with a fresh store; full screen on a virtual X display with a window manager (Xvfb and
# openbox, which tools/install-deps.sh installs), read back from it.
# Usage: tools/screenshots.sh [build-dir]   (default build; the program is built first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -d "$build" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vexmo -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
mkdir -p docs

# The home scene after its intro: the first game's letter and demo.
"$build/vexmo" --screenshot docs/home.png --frames 300 --seed 1 --data-dir "$store/home"
# A construction game a few pieces in.
"$build/vexmo" --screenshot docs/game.png --frames 569 --seed 1 --data-dir "$store/game" \
  --game 0 --level 5 --script tools/readme_game.script

# The car race at level 9 without and with the LCD's afterglow: the same frame.
for glow in off on; do
  "$build/vexmo" --screenshot "docs/afterglow-$glow.png" --frames 100 --seed 1 --data-dir "$store/glow-$glow" \
    --game 2 --level 9 --afterglow "$glow"
done

# A recording of the scripted game above, played again in the window (to frame 400).
"$build/vexmo" --screenshot "$store/recorded.png" --frames 569 --seed 1 --data-dir "$store/recorded" \
  --game 0 --level 5 --script tools/readme_game.script --record "$store/game.script"
"$build/vexmo" --replay "$store/game.script" --screenshot docs/replay.png --frames 400 --data-dir "$store/replayed" \
  2>/dev/null

# The console's pages over the selector, opened as a script presses their keys; the records after
# a car race played to its end.
"$build/vexmo" --headless --game 2 --level 9 --seed 1 --frames 2000 --data-dir "$store/page-records" \
  --date 2027-01-02 >/dev/null
for page in menu settings records; do
  printf '300 tap %s\n' "$page" > "$store/$page.script"
  "$build/vexmo" --screenshot "docs/$page.png" --frames 310 --seed 1 --data-dir "$store/page-$page" \
    --script "$store/$page.script"
done

# A landscape window: the console in its 9:16 box between bars.
"$build/vexmo" --screenshot docs/landscape.png --size 1280x720 --frames 150 --seed 7 --data-dir "$store/wide"
# The keys page, "Quit?", the first start's hint and the replays page, kept by their window
# tests, and the construction game full screen (F11) on a 1920x1080 display, by the desktop test.
cmake --build "$build" --target test_sdl_window test_sdl_desktop test_sdl_replay -j"$(nproc 2>/dev/null || echo 2)" >/dev/null
docs=$(pwd)/docs
(cd "$build" && VEXMO_SHOTS_DIR="$docs" ctest -R 'F1ShowsTheKeys|QuitIsAsked|TheFirstStartsHint|LetterboxedWithoutSeams|AKeptRunIsWatched' >/dev/null)
[ -s docs/fullscreen.png ] || echo "screenshots: no docs/fullscreen.png (Xvfb, openbox or xdotool missing?)" >&2

echo "screenshots: docs/home.png docs/game.png docs/afterglow-off.png docs/afterglow-on.png docs/replay.png docs/replays.png" \
  "docs/landscape.png docs/keys.png docs/quit.png docs/hint.png docs/fullscreen.png docs/menu.png docs/settings.png docs/records.png"
