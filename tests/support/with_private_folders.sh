#!/bin/sh
# Runs the command with HOME, the XDG folders and TMPDIR in a fresh folder of
# its own, removed afterwards, as the C++ test programs' main does for
# itself; for tests driven by Python scripts.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/orbelle-test-XXXXXX") || exit 1
trap 'rm -rf "$base"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
for folder in home config data cache state run tmp; do
    mkdir -m 700 "$base/$folder" || exit 1
done
# The build's GStreamer registry, when the test names it: a fresh cache
# would cost a scan of every plugin.
if [ -n "${ORBELLE_GST_REGISTRY:-}" ] && [ -d "$ORBELLE_GST_REGISTRY" ]; then
    cp -R "$ORBELLE_GST_REGISTRY" "$base/cache/gstreamer-1.0" || exit 1
fi
unset ORBELLE_STACK_DIR
export ORBELLE_TEST_FOLDER="$base" HOME="$base/home" XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data" \
    XDG_CACHE_HOME="$base/cache" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/run" TMPDIR="$base/tmp"
"$@"
