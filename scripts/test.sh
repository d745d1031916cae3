#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the debug build with
# all tests, then the thread-sanitizer build of the thread-heavy tests, then
# a short fuzz run. Every benchmark is compiled and linked too (not run), so
# that a broken one fails here and not only in the release set-up.
# Usage: scripts/test.sh [unit|network|sanitizers]
# Without an argument, all of it. A CI with several machines runs the three
# parts side by side, each on its own: "unit" is the debug tests outside the
# namespace harness and the benchmarks' build, "network" the harness's
# (label netns), "sanitizers" the thread-sanitizer tests and the fuzz run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
part="${1:-all}"

# The thread-sanitizer tests, then the fuzz smoke run (clang preset "fuzz";
# every fuzz program for a bounded time).
sanitizer_tests_and_fuzz() {
  ctest --preset tsan -j"$jobs" --no-tests=ignore
  scripts/fuzz-smoke.sh
}

# A build at the lowest processor and disk priority, in a session of its own
# so that it ends with this script whichever way it ends; its log is printed
# when it fails.
logs=$(mktemp -d)
background_build=
# The tests that failed and then passed when run again (below): named last,
# whatever part ran and however the command ends, so that each is mended
# rather than run again for ever.
passed_when_run_again=
name_passed_when_run_again() {
  if [ -n "$passed_when_run_again" ]; then
    echo "== passed only when run again: $passed_when_run_again" >&2
  fi
}
trap 'if [ -n "$background_build" ]; then kill -- -"$background_build" 2>/dev/null || true; fi; rm -rf "$logs"; name_passed_when_run_again' EXIT
build_in_background() {
  setsid nice -n 19 ionice -c 3 bash -euo pipefail -c "$1" >"$logs/builds.log" 2>&1 &
  background_build=$!
}
wait_for_background_build() {
  if ! wait "$background_build"; then
    echo "== a build beside the tests (thread sanitizer, fuzz or benchmarks) failed; its log ends:" >&2
    tail -n 80 "$logs/builds.log" >&2
    exit 1
  fi
  background_build=
}

case "$part" in
all) labels=() ;;
unit) labels=(-LE netns) ;;
network) labels=(-L netns) ;;
sanitizers)
  scripts/setup.sh tsan tsan_tests
  sanitizer_tests_and_fuzz
  exit
  ;;
*)
  echo "usage: scripts/test.sh [unit|network|sanitizers]" >&2
  exit 2
  ;;
esac

scripts/setup.sh debug

# The thread-sanitizer and fuzz builds go on beside the debug tests, and the
# debug preset's benchmarks (outside its "all") beside the thread-sanitizer
# tests and the fuzz run: the tests spend much of their time waiting on
# sockets, displays and child processes, and the builds take only what the
# tests leave. On a two-processor machine the sanitizer and fuzz builds take
# a quarter hour; the benchmarks, built beside the debug tests, were the
# part still building when those ended.
builds_beside_the_debug_tests() {
  if [ "$part" = all ]; then
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan_tests -j"$jobs"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j"$jobs"
  else
    benchmarks_build
  fi
}
benchmarks_build() {
  cmake --build --preset debug --target benchmarks -j"$jobs"
}
export -f builds_beside_the_debug_tests benchmarks_build
export jobs part
if [ "$part" != network ]; then
  build_in_background builds_beside_the_debug_tests
fi

# A test across network namespaces (real daemons) or of the real program
# under Xvfb races the machine's load; when only such tests failed, they run
# once more, and the second result counts; those that pass only then are
# named at the end. Any other failure stands.
retry_namespace_failures() {
  local failed_log=build/debug/Testing/Temporary/LastTestsFailed.log
  [ -s "$failed_log" ] || return 1
  local namespace_tests others
  namespace_tests=$( (ctest --preset debug -N -L netns; ctest --preset debug -N -L e2e) |
    sed -n 's/^ *Test *#[0-9]*: //p')
  others=$(cut -d: -f2- "$failed_log" | grep -vxF -f <(printf '%s\n' "$namespace_tests") || true)
  if [ -n "$others" ]; then
    return 1
  fi
  local first_failed still_failing= status=0
  first_failed=$(cut -d: -f2- "$failed_log")
  echo "== only namespace and end-to-end tests failed; they run once more:" >&2
  printf '%s\n' "$first_failed" >&2
  ctest --preset debug --rerun-failed --output-on-failure -j"$jobs" || status=$?
  # CTest rewrites the list of failures only when a test failed.
  if [ "$status" -ne 0 ]; then
    still_failing=$(cut -d: -f2- "$failed_log")
  fi
  passed_when_run_again=$(printf '%s\n' "$first_failed" | grep -vxF -f <(printf '%s\n' "$still_failing") |
    paste -sd ' ' || true)
  return "$status"
}

tests_status=0
ctest --preset debug -j"$jobs" --output-on-failure "${labels[@]}" || retry_namespace_failures || tests_status=1
if [ "$part" = network ]; then
  exit "$tests_status"
fi

wait_for_background_build
[ "$tests_status" -eq 0 ] || exit "$tests_status"
[ "$part" = all ] || exit 0
build_in_background benchmarks_build
sanitizer_tests_and_fuzz
wait_for_background_build
