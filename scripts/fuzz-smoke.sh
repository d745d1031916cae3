#!/usr/bin/env bash
# The fuzz step of CI: builds the fuzz preset and runs each fuzz program for
# 20 s from fresh seeds (a smoke run that any crash, leak or broken
# invariant fails; not a search).
set -euo pipefail
cd "$(dirname "$0")/.."
rm -rf build/fuzz/smoke
exec scripts/fuzz-run.sh "${ORBELLE_FUZZ_SECONDS:-20}" build/fuzz/smoke
