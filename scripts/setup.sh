#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then configures
# and builds: everything of the preset (tests and benchmarks included) unless
# a build preset says which targets.
# Usage: scripts/setup.sh [preset [build-preset]]   (default: release, and the
# build preset of the same name)
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -vE '^[[:space:]]*(#|$)' scripts/packages.txt)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

preset="${1:-release}"
build_preset="${2:-$preset}"
cmake --preset "$preset"
cmake --build --preset "$build_preset"
