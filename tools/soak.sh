#!/usr/bin/env bash
# The monkey soak: random presses through every scene, checking invariants, for several seeds.
#   bash tools/soak.sh [BUILD_DIR] [SECONDS_PER_SEED] [SEEDS...]
# Defaults: build, 900 s of virtual play per seed, seeds 1 2 3 4 (one simulated hour in all).
# For a longer soak: bash tools/soak.sh build 36000 1 2 3 4 5 6 7 8
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-900}
shift $(( $# > 2 ? 2 : $# ))
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3 4)
for seed in "${seeds[@]}"; do
  echo "soak: seed $seed, $seconds s"
  "$build/vexmo" --headless --monkey "$seconds" --seed "$seed" | tail -n 1
done
