#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer (LeakSanitizer on) and the monkey soak under them,
# the store, audio and window tests under ThreadSanitizer, the fuzz targets for a bounded number
# of runs, and the browser build with its Chromium test. Stops at the first failure.
#
# The trees are built with line tables only (enough for every backtrace and sanitizer report, a
# tenth of the disk of full debug information), and their test programs share one library of the
# modules instead of a copy each. VEXMO_FREE_DISK=1 (the CI's setting) also removes
# each build tree once nothing later needs it, so the run fits on a small disk.
set -euo pipefail
cd "$(dirname "$0")/.."

free_disk=${VEXMO_FREE_DISK:-0}
disk() { echo "   (disk: $(df -h --output=avail . | tail -n 1 | tr -d ' ') free)"; }
# Removes a build tree when VEXMO_FREE_DISK=1.
done_with() {
  [ "$free_disk" = 1 ] || return 0
  rm -rf "$@"
  disk
}

bash tools/install-deps.sh
disk

jobs=$(nproc 2>/dev/null || echo 2)
lean=(-DVEXMO_SHARED_TESTS=ON
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)

echo "== build (release with line tables)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMO_TESTS=ON "${lean[@]}" >/dev/null
cmake --build build -j"$jobs"
disk
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 300)
if [ "$free_disk" = 1 ]; then
  # The browser test's headless runner is the only thing left that needs this tree.
  keep=$(mktemp -d)
  trap 'rm -rf "$keep"' EXIT
  cp build/vexmo "$keep/vexmo"
  export VEXMO="$keep/vexmo"
  done_with build
fi

echo "== build with sanitizers"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVEXMO_SANITIZE=ON -DVEXMO_TESTS=ON "${lean[@]}" >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [ "$free_disk" != 1 ]; then
  cmake --build build-asan -j"$jobs"
  disk
  echo "== tests under sanitizers"
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900)
else
  # The sanitizers' code is large: one folder's test programs at a time, each let go once run.
  cmake --build build-asan -j"$jobs" --target vexmo vexmo_test_support
  for folder in $(cd tests && find . -name '*_test.cpp' | cut -d/ -f2 | sort -u); do
    targets=()
    while read -r file; do
      name=${file%_test.cpp}
      targets+=("test_${name//\//_}")
    done < <(cd tests && find "$folder" -name '*_test.cpp' | sort)
    echo "== tests under sanitizers: $folder"
    cmake --build build-asan -j"$jobs" --target "${targets[@]}" >/dev/null
    disk
    (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900 -L "^$folder\$")
    for target in "${targets[@]}"; do rm -rf "build-asan/tests/$target" "build-asan/tests/CMakeFiles/$target.dir"; done
  done
  echo "== tests under sanitizers: the installed program and the host bridge"
  jni=()
  grep -q '^test_jni_host:' build-asan/Makefile 2>/dev/null && jni=(--target test_jni_host)
  [ ${#jni[@]} -eq 0 ] || cmake --build build-asan -j"$jobs" "${jni[@]}" >/dev/null
  (cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 900 -L '^(install|jni)$')
fi

if [ -x tools/soak.sh ]; then
  echo "== monkey soak under sanitizers"
  bash tools/soak.sh build-asan
fi
done_with build-asan

echo "== store, audio and window tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXMO_TSAN=ON -DVEXMO_TESTS=ON "${lean[@]}" >/dev/null
tsan_tests=(test_engine_store test_engine_audio test_sdl_audio_sdl test_sdl_window)
cmake --build build-tsan -j"$jobs" --target "${tsan_tests[@]}"
# No suppressions: a report fails the run.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
shards=$((jobs < 4 ? jobs : 4))  # each shard of the window tests takes half a gigabyte
for t in "${tsan_tests[@]}"; do
  # Each program in shards side by side, one a core.
  pids=()
  for ((i = 0; i < shards; i++)); do
    SDL_AUDIODRIVER=dummy GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i build-tsan/tests/$t --gtest_brief=1 &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
done
done_with build-tsan

if [ -x tools/fuzz.sh ]; then
  echo "== fuzz targets"
  bash tools/fuzz.sh 20000
  done_with build-fuzz
fi


if [ "${VEXMO_SKIP_WEB:-0}" != 1 ]; then
  echo "== browser build and its test in Chromium (VEXMO_SKIP_WEB=1 skips it)"
  bash web/test.sh
  done_with build-web
fi

echo "== all tests passed"
