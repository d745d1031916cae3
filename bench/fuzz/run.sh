#!/usr/bin/env bash
# On demand, not in CI: each fuzz program for 10 minutes (ORBELLE_FUZZ_SECONDS
# to change it), keeping its corpus in build/fuzz/bench/<name>/corpus from
# one run to the next; prints executions and coverage per program.
set -euo pipefail
cd "$(dirname "$0")/../.."
exec scripts/fuzz-run.sh "${ORBELLE_FUZZ_SECONDS:-600}" build/fuzz/bench
