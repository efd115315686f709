#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded number of runs
# (default 20000; `bash tools/fuzz.sh 2000000` for a longer run). New inputs go to a scratch
# folder, so the seed corpora in fuzz/corpus stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DVEXMO_FUZZ=ON -DVEXMO_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc 2>/dev/null || echo 2)" --target fuzz_tmx fuzz_record fuzz_script fuzz_recording fuzz_restore
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in tmx record script recording restore; do
  mkdir -p "$scratch/$target"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
  echo "fuzz_$target: $runs runs"
  build-fuzz/fuzz/fuzz_$target -runs="$runs" "${dict[@]}" -print_final_stats=0 "$scratch/$target" "fuzz/corpus/$target" 2>&1 | tail -n 2
done
