#!/bin/sh
# Runs the command on a virtual display of its own (xvfb-run -a), with the
# toolkit settings the end-to-end tests use, for test programs that make
# GTK widgets. Without Xvfb: skipped (77), or a failure under CI.
set -u
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v Xvfb >/dev/null 2>&1; then
    if [ -n "${CI:-}" ]; then
        echo "with_display.sh: xvfb-run or Xvfb is missing" >&2
        exit 1
    fi
    echo "with_display.sh: skipped: xvfb-run or Xvfb is missing" >&2
    exit 77
fi
# No accessibility bus: the toolkit's test context where a test asks for it
# (GTK_A11Y=test: the names, relations and roles it checks), none otherwise.
case "${GTK_A11Y:-}" in test) ;; *) GTK_A11Y=none ;; esac
export GSK_RENDERER=cairo GDK_BACKEND=x11 GTK_A11Y LC_ALL=C.UTF-8
unset WAYLAND_DISPLAY
# Parallel runs look for a free display from different numbers. The display
# also listens on its file socket: WebKit's sandboxed web process has a
# network namespace of its own and cannot reach the abstract one.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-nolisten tcp -screen 0 1280x800x24" "$@"
