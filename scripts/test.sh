#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once plainly, once
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the thread
# hand-over tests with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=$(nproc)

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== plain build"
build build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
build build-asan -DMORVANE_SANITIZE=address,undefined -DMORVANE_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

echo "== thread sanitizer (the thread hand-overs)"
build build-tsan -DMORVANE_SANITIZE=thread -DMORVANE_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads

echo "All tests passed."
