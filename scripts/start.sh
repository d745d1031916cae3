#!/usr/bin/env bash
# Builds the programs of the release preset (installing what is missing, as
# scripts/setup.sh does): orbelle, tpctl and streamctl with their libraries
# and resources, no tests or benchmarks. Then starts orbelle with the given
# arguments. When orbelle already runs, the arguments (addresses, files) go
# to the running one.
# Usage: scripts/start.sh [URI|FILE...]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "start.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): orbelle needs a desktop session" >&2
  exit 1
fi

scripts/setup.sh release programs
exec build/release/main/orbelle "$@"
