#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all: the engine step of each scene's busiest
# frame, an hour of play per scene, the drawn frame, and whole-process runs of the program
# (runner throughput, start-up, peak memory, the window's CPU at 60 Hz). Prints medians.
# Takes about ten minutes.
#
#   tools/bench.sh [build-dir]      (default: build-bench)
#   RUNS=5 DRAW_REPS=3 tools/bench.sh
#   tools/bench.sh peer [build-dir]   the window and ltris side by side (see tools/bench_peer.sh)
#   tools/bench.sh page               the browser page in headless Chromium (see tools/bench_page.sh)
#
# Needs /usr/bin/time (Debian package "time") and SDL's offscreen video driver (no display).
set -euo pipefail

# tools/bench.sh peer [build-dir]: the window side by side with a peer game (tools/bench_peer.sh).
if [ "${1:-}" = peer ]; then
  shift
  exec bash "$(dirname "$0")/bench_peer.sh" "$@"
fi
# tools/bench.sh page: the browser page's CPU in headless Chromium (tools/bench_page.sh).
if [ "${1:-}" = page ]; then
  exec bash "$(dirname "$0")/bench_page.sh"
fi

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build-bench}"
RUNS="${RUNS:-5}"
DRAW_REPS="${DRAW_REPS:-3}"
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVEXMO_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target vexmo bench_step bench_soak bench_draw bench_window bench_frames >/dev/null

VEXMO="$BUILD/vexmo"
B="$BUILD/bench"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

echo "== machine"
echo "nproc: $(nproc)"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
echo "commit: $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Runs a command RUNS times (after one warm-up); prints the median wall seconds (bash's clock,
# microseconds) and the median peak resident memory in MB (/usr/bin/time). Standard output and
# error go to a file.
measure() {
  local label="$1"; shift
  : >"$TMP/times"
  "$TIME" -f "%M" -o "$TMP/one" "$@" >"$TMP/out" 2>&1 || true
  for _ in $(seq "$RUNS"); do
    local t0=$EPOCHREALTIME
    "$TIME" -f "%M" -o "$TMP/one" "$@" >"$TMP/out" 2>&1 || true
    local t1=$EPOCHREALTIME
    echo "$t0 $t1 $(tail -1 "$TMP/one")" >>"$TMP/times"
  done
  WALL=$(awk '{ print $2 - $1 }' "$TMP/times" | median)
  PEAK=$(awk '{ print $3 / 1024 }' "$TMP/times" | median)
  printf '%-48s wall %7.3f s   peak %6.1f MB\n' "$label" "$WALL" "$PEAK"
}

echo
echo "== engine step of the busiest frame (median of 5 repetitions; Time = slowest frame of a window)"
"$B/bench_step" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "^Benchmark|_median"

echo
echo "== an hour of play per scene (first vs last ten minutes)"
"$B/bench_soak" 2>/dev/null | grep -E "^Benchmark|^hour"

echo
echo "== drawn frame with the window's renderer (median of $DRAW_REPS repetitions)"
"$B/bench_draw" --benchmark_repetitions="$DRAW_REPS" --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "^Benchmark|_median"

echo
echo "== headless runner: 36000 frames (10 minutes of play) per scene, median of $RUNS runs"
for scene in "home:" "construction:--game 0 --level 9" "tank:--game 1 --level 9" "car:--game 2 --level 9" \
             "breaker:--game 3 --level 0 --speed 9" "shooter:--game 4 --level 9"; do
  name="${scene%%:*}"; args="${scene#*:}"
  # shellcheck disable=SC2086
  measure "runner $name" "$VEXMO" --headless $args --seed 1 --frames 36000
  awk -v w="$WALL" 'BEGIN { printf "%-48s %9.0f frames/s   %6.0f x real time\n", "", 36000 / w, 600 / w }'
done

echo
echo "== start-up, median of $RUNS runs"
measure "headless: to the first dump (frame 0)" "$VEXMO" --headless --frames 0
PRELOAD_FRAME=$("$VEXMO" --headless --frames 120 2>/dev/null | grep -o '"frame":[0-9]*,"type":"log","value":"Finish loading all image"' | grep -o '[0-9]*' | head -1)
measure "headless: to the end of the preload (frame $PRELOAD_FRAME)" "$VEXMO" --headless --frames "$PRELOAD_FRAME"
grep -q "Finish loading all image" "$TMP/out" || echo "bench: the preload did not end by frame $PRELOAD_FRAME" >&2
for renderer in default software; do
  if [ "$renderer" = software ]; then export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0; fi
  for _ in $(seq "$RUNS"); do BENCH_START_NS=$(date +%s%N) "$B/bench_window" paced 2 -1 2>/dev/null; done >"$TMP/first"
  printf '%-48s %7.3f s (%s)\n' "window 540x960: to the first frame drawn" \
    "$(grep -o '"first_frame_s":[0-9.]*' "$TMP/first" | cut -d: -f2 | median)" \
    "$(grep -o '"renderer":"[a-z0-9]*"' "$TMP/first" | head -1 | cut -d'"' -f4)"
done
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
measure "window 540x960 batch: to the end of the preload" "$VEXMO" --size 540x960 --frames "$PRELOAD_FRAME" \
  --screenshot "$TMP/first.png" --data-dir "$TMP/store"

echo
echo "== window with every animation drawn (the home scene cycles through the five games), $RUNS runs"
for size in 540x960 1080x1920; do
  for i in $(seq "$RUNS"); do "$B/bench_window" batch 1300 -1 "$size" 2>/dev/null; done | tee "$TMP/batch"
  grep -o '"peak_rss_kb":[0-9]*' "$TMP/batch" | cut -d: -f2 | awk '{ printf "%.1f\n", $1 / 1024 }' >"$TMP/peaks"
  echo "$size peak (software renderer, before the screenshot): median $(median <"$TMP/peaks") MB, range $(sort -g "$TMP/peaks" | head -1) - $(sort -g "$TMP/peaks" | tail -1) MB"
done

echo
echo "== window 540x960 at 60 Hz for 10 s: CPU share of one core (user + system over wall)"
for renderer in default software; do
  if [ "$renderer" = software ]; then export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0; fi
  for scene in "home:" "tank level 9:--game 1 --level 9" "shooter level 9:--game 4 --level 9"; do
    name="${scene%%:*}"; args="${scene#*:}"
    # shellcheck disable=SC2086
    "$TIME" -f "%e %U %S %M" -o "$TMP/one" "$VEXMO" --size 540x960 --frames 600 $args --data-dir "$TMP/store" >/dev/null 2>&1 || true
    awk -v r="$renderer" -v n="$name" '{ printf "%-9s %-16s cpu %5.1f %% of one core   peak %6.1f MB\n", r, n, ($2 + $3) / $1 * 100, $4 / 1024 }' "$TMP/one"
  done
done
unset SDL_RENDER_DRIVER SDL_FRAMEBUFFER_ACCELERATION
