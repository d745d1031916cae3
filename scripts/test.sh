#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the debug build with
# all tests, then the thread-sanitizer build of the thread-heavy tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

scripts/setup.sh debug
ctest --preset debug -j"$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan --target tsan_tests
ctest --preset tsan -j"$jobs" --no-tests=ignore

# Fuzz smoke run (clang preset "fuzz"; every fuzz program for a bounded time).
scripts/fuzz-smoke.sh
