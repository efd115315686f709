#!/usr/bin/env bash
# The behaviour corpus: scripted runs of every scene whose runner output is committed.
#   bash tools/corpus.sh check  [BUILD_DIR]   compare each run with its committed output
#   bash tools/corpus.sh update [BUILD_DIR]   write the outputs again (review the diff!)
# A change of behaviour that is meant shows up as a diff of tests/corpus/*.out in its commit.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}
build=${2:-build}
bin="$build/vexmo"
[ -x "$bin" ] || { echo "corpus: no program at $bin (build first)" >&2; exit 2; }
status=0
for script in tests/corpus/*.script; do
  name=${script%.script}
  read -r -a args < <(head -n1 "$script" | sed 's/^# args: //')
  out=$("$bin" --headless "${args[@]}" --script "$script")
  case "$mode" in
    update) printf '%s\n' "$out" > "$name.out" ;;
    check)
      if ! diff -q <(printf '%s\n' "$out") "$name.out" >/dev/null; then
        echo "corpus: $name.out differs"; status=1
      fi ;;
    *) echo "usage: corpus.sh check|update [BUILD_DIR]" >&2; exit 2 ;;
  esac
done
exit $status
