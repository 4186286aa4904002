#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once plainly, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, the thread hand-over
# tests with ThreadSanitizer, and each fuzz target for a while on its seeds.
#   JOBS=N scripts/test.sh   builds with N jobs (default: every core)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-30}

configure() {  # configure DIR [cmake options...]; every build fails on a warning
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_WERROR=ON "$@" >/dev/null
}

echo "== plain build"
configure build -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# libpulse keeps its runtime folder under XDG_CONFIG_HOME when
# XDG_RUNTIME_DIR is unset: the tests that look at the settings folder run
# once more the other way round from how this shell has it.
config_tests='Translation|StationConfig|X11.WindowSpeaks|Desktop.AFolderThatCannotBeMade'
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  echo "== the settings folder's tests with XDG_RUNTIME_DIR unset"
  env -u XDG_RUNTIME_DIR ctest --test-dir build --output-on-failure -j "$jobs" -R "$config_tests"
else
  echo "== the settings folder's tests with XDG_RUNTIME_DIR set"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  XDG_RUNTIME_DIR=$runtime ctest --test-dir build --output-on-failure -j "$jobs" -R "$config_tests"
  rm -rf "$runtime"
fi

echo "== the core alone, without Qt"
configure build-core -DMORVANE_BUILD_QT=OFF -DMORVANE_BUILD_TESTS=ON -DMORVANE_BUILD_BENCH=ON
cmake --build build-core -j "$jobs"
ctest --test-dir build-core --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
configure build-asan -DMORVANE_SANITIZE=address,undefined -DMORVANE_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

echo "== thread sanitizer (the thread hand-overs)"
configure build-tsan -DMORVANE_SANITIZE=thread -DMORVANE_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target morvane_thread_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

echo "== fuzz targets, ${fuzz_seconds} s each on their seeds"
fuzz_targets=(settings_reader_fuzz audio_file_reader_fuzz picture_reader_fuzz)
CC=clang CXX=clang++ configure build-fuzz -DMORVANE_BUILD_FUZZ=ON \
  -DMORVANE_SANITIZE=address,undefined -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target "${fuzz_targets[@]}"
# The targets run side by side; what they add to the seeds goes to a
# scratch folder, and whatever fails is kept in build-fuzz/findings/.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings
pids=()
for t in "${fuzz_targets[@]}"; do
  mkdir "$work/$t"
  LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    "build-fuzz/tests/fuzz/$t" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="build-fuzz/findings/$t-" "$work/$t" "tests/fuzz/corpus/$t" \
    >"$work/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!fuzz_targets[@]}"; do
  t=${fuzz_targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$t: $(grep -m1 '^Done' "$work/$t.log")"
  else
    echo "$t FAILED:"
    tail -n 60 "$work/$t.log"
    failed=1
  fi
done
[ "$failed" -eq 0 ]

echo "All tests passed."
