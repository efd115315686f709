#!/usr/bin/env bash
# This program's window side by side with a peer, Debian's falling-blocks game ltris (its menu),
# under one virtual X display, in the same run: both are started together, left alone for SETTLE
# seconds (start-up, the intro), then their CPU ticks (utime + stime of /proc/PID/stat) are read
# at the start and the end of a WINDOW of seconds, and their peak resident memory (VmHWM of
# /proc/PID/status) at its end. Repeated RUNS times per scene; prints each scene's median and
# range (min - max) for both, and the ratio of the medians. Not part of the test run.
#
#   tools/bench.sh peer [build-dir]          (default: build-bench)
#   RUNS=5 SETTLE=8 WINDOW=10 RENDERER=auto SCENES="home paused" tools/bench.sh peer
#   EXTRA="--afterglow on" tools/bench.sh peer     (more options for this program)
#   SIZE=1080x1920 SCENES="home hard-car hard-tank" tools/bench.sh peer   (SIZE=full: full screen)
#   PAD=1 tools/bench.sh peer      with a game pad connected (one made by SDL, tools/bench_virtual_pad.c)
#
# Scenes: home (the selector after the intro), paused (the construction game paused by S/P),
# construction tank car breaker shooter (level 9, playing, no presses), and the same games played
# hard (hard-construction, hard-tank, hard-car, hard-breaker, hard-shooter: level 9, seed 1, a
# scripted player changing lane or moving every 21 frames, firing or turning every 9, pressing
# down every 33 and up every 45 (not in the construction game, where Up raises the level); each
# run is recorded, and the recording played again by the headless runner must show the game in
# play through the whole window: its board never stands still for a second, crashes, wipes and
# restarts included; a run that fails this is left out and said). SIZE is WIDTHxHEIGHT or "full" (full screen on the display, 1920x1080).
# Installs ltris and xvfb by name if they are missing (as root).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
RUNS="${RUNS:-5}"
SETTLE="${SETTLE:-8}"
WINDOW="${WINDOW:-10}"
RENDERER="${RENDERER:-auto}"
EXTRA="${EXTRA:-}"
PAD="${PAD:-0}"
SCENES="${SCENES:-home paused construction tank car breaker shooter}"
SIZE="${SIZE:-540x960}"
PEER=/usr/games/ltris
SCREEN=1280x1024
SIZE_ARGS="--size $SIZE"
if [ "$SIZE" = full ]; then SCREEN=1920x1080; SIZE_ARGS="--fullscreen"; fi

bash "$ROOT/tools/install-deps.sh" --commands /usr/games/ltris:ltris Xvfb:xvfb xauth >&2
if [ ! -x "$BUILD/vexmo" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXMO_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j"$(nproc)" --target vexmo >/dev/null
fi
VEXMO="$BUILD/vexmo"
TMP="$(mktemp -d)"
HZ=$(getconf CLK_TCK)
PRELOAD=
if [ "$PAD" = 1 ]; then
  # shellcheck disable=SC2046
  cc -shared -fPIC -o "$TMP/virtual_pad.so" "$ROOT/tools/bench_virtual_pad.c" $(pkg-config --cflags sdl2) -ldl
  PRELOAD="$TMP/virtual_pad.so"
fi

# A display of our own (Xvfb picks a free number and writes it to fd 3).
Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp 3>"$TMP/display" >/dev/null 2>&1 &
XVFB=$!
WM=
cleanup() {
  if [ -n "$WM" ]; then kill "$WM" 2>/dev/null || true; fi
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$TMP/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$TMP/display")" SDL_AUDIODRIVER=dummy
# Full screen needs a window manager.
if [ "$SIZE" = full ]; then
  bash "$ROOT/tools/install-deps.sh" --commands openbox >&2
  openbox --sm-disable >/dev/null 2>&1 &
  WM=$!
  sleep 1
fi

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hwm_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s - %s", lo, hi }'; }

# The scripted player of the hard-play scenes, up to the end of the window and a little more.
hard_script() {
  awk -v last=$(((SETTLE + WINDOW + 5) * 60)) -v up="$1" 'BEGIN {
    for (f = 60; f <= last; ++f) {
      if (f % 21 == 0) print f, "tap", (f / 21 % 2 ? "left" : "right")
      if (f % 9 == 4) print f, "tap action"
      if (f % 33 == 16) print f, "tap down"
      if (up && f % 45 == 30) print f, "tap up"
    }
  }'
}
hard_script 0 >"$TMP/hard0.script"
hard_script 1 >"$TMP/hard1.script"

scene_args() {
  local hard=
  case "$1" in hard-construction) hard=0 ;; hard-*) hard=1 ;; esac
  if [ -n "$hard" ]; then
    echo "--seed 1 --script $TMP/hard$hard.script --record $TMP/run.rec $(scene_args "${1#hard-}")"
    return
  fi
  case "$1" in
    home) echo "" ;;
    paused) echo "--game 0 --level 9 --script $TMP/pause.script" ;;
    construction) echo "--game 0 --level 9" ;;
    tank) echo "--game 1 --level 9" ;;
    car) echo "--game 2 --level 9" ;;
    breaker) echo "--game 3 --level 0 --speed 9" ;;
    shooter) echo "--game 4 --level 9" ;;
    *) echo "bench peer: unknown scene $1" >&2; exit 2 ;;
  esac
}

# A hard-play run's recording, played again headless (a board every 10 frames): the board must
# not stand still for a second anywhere in the measured window, or the game was not in play.
in_play() {
  # From a second before the window: the loop's frame 0 comes a little after the process start.
  local from=$(((SETTLE - 1) * 60)) to=$(((SETTLE + WINDOW) * 60))
  "$VEXMO" --headless --script "$TMP/run.rec" --dump-every 10 --frames "$to" 2>/dev/null |
    grep -o '"frame":[0-9]*,"time":[0-9.]*,"scene":"[a-z]*","board":\[[^]]*\]' |
    awk -F'"board":' -v from="$from" '{ split($1, a, /[:,]/); f = a[2]; n += f >= from }
      f >= from && seen && $2 == last { if (f - since >= 60 && !bad) { print "the board stood still from frame " since; bad = 1 } next }
      { since = f; seen = 1; last = $2 }
      END { if (!n) print "no board was played again"; exit bad || !n }'
}
echo "60 tap sp" >"$TMP/pause.script"

# One side-by-side run of a scene: appends "vexmo% ltris% vexmoMB ltrisMB" to $TMP/$scene;
# fails when either program ended early.
one_run() {
  local scene="$1" v0 v1 p0 p1 t0 t1 vm pm
  rm -f "$TMP/run.rec"
  # Under the window manager (full screen) the window that comes last has the focus, and a game
  # whose window loses it pauses: the peer starts first there.
  local peer vexmo
  if [ -n "$WM" ]; then
    (cd "$TMP" && HOME="$TMP" exec "$PEER") >/dev/null 2>&1 &
    peer=$!
    sleep 1
  fi
  # shellcheck disable=SC2046
  LD_PRELOAD="$PRELOAD" "$VEXMO" $SIZE_ARGS --renderer "$RENDERER" --data-dir "$TMP/store" $EXTRA $(scene_args "$scene") >/dev/null 2>&1 &
  vexmo=$!
  if [ -z "$WM" ]; then
    (cd "$TMP" && HOME="$TMP" exec "$PEER") >/dev/null 2>&1 &
    peer=$!
  fi
  sleep "$SETTLE"
  v0=$(ticks $vexmo 2>/dev/null) && p0=$(ticks $peer 2>/dev/null) || { stop $vexmo $peer; echo "bench peer: $scene: a program ended early; the run starts again" >&2; return 1; }
  t0=$EPOCHREALTIME
  sleep "$WINDOW"
  v1=$(ticks $vexmo 2>/dev/null) && p1=$(ticks $peer 2>/dev/null) && vm=$(hwm_kb $vexmo) && pm=$(hwm_kb $peer) ||
    { stop $vexmo $peer; echo "bench peer: $scene: a program ended early; the run starts again" >&2; return 1; }
  t1=$EPOCHREALTIME
  stop $vexmo $peer
  if [ "${scene#hard-}" != "$scene" ] && ! in_play >"$TMP/why"; then
    echo "bench peer: $scene: not in play through the window ($(head -1 "$TMP/why")); the run is left out" >&2
    return 0
  fi
  awk -v v=$((v1 - v0)) -v p=$((p1 - p0)) -v hz="$HZ" -v t0="$t0" -v t1="$t1" -v vm="$vm" -v pm="$pm" \
    'BEGIN { s = (t1 - t0) * hz; printf "%.2f %.2f %.1f %.1f\n", v / s * 100, p / s * 100, vm / 1024, pm / 1024 }' \
    >>"$TMP/$scene"
}
stop() {
  kill "$@" 2>/dev/null || true
  wait "$@" 2>/dev/null || true
}


echo "== window $SIZE (--renderer $RENDERER${EXTRA:+ $EXTRA}$([ "$PAD" = 1 ] && echo ", a pad connected")) and ltris's menu under one Xvfb display"
echo "   settle ${SETTLE} s, then CPU over ${WINDOW} s (share of one core) and peak memory; $RUNS runs"
printf '%-13s | %-28s | %-28s | %s\n' "scene" "vexmo cpu % (median, range)" "ltris cpu % (median, range)" \
  "cpu ratio; peak MB vexmo / ltris (range)"
for scene in $SCENES; do
  : >"$TMP/$scene"
  for _ in $(seq "$RUNS"); do
    # A run where either program ended before the window (it happens to the peer now and then)
    # is started again, up to three times.
    for _attempt in 1 2 3; do one_run "$scene" && break; done
  done
  vmed=$(cut -d' ' -f1 "$TMP/$scene" | median); pmed=$(cut -d' ' -f2 "$TMP/$scene" | median)
  printf '%-13s | %6.2f  (%-18s) | %6.2f  (%-18s) | %5.2f; %5.1f (%s) / %5.1f (%s)\n' "$scene" \
    "$vmed" "$(cut -d' ' -f1 "$TMP/$scene" | range)" "$pmed" "$(cut -d' ' -f2 "$TMP/$scene" | range)" \
    "$(awk -v a="$vmed" -v b="$pmed" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
    "$(cut -d' ' -f3 "$TMP/$scene" | median)" "$(cut -d' ' -f3 "$TMP/$scene" | range)" \
    "$(cut -d' ' -f4 "$TMP/$scene" | median)" "$(cut -d' ' -f4 "$TMP/$scene" | range)"
done
