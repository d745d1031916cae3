#!/usr/bin/python3
"""Runs one end-to-end script of the real program: on a private session bus
(dbus-run-session with tests/e2e/session.conf) and a virtual display
(xvfb-run -a), with the toolkit settings every run shares, under a watchdog.

    run_e2e.py --binary ORBELLE --timeout S [--simtv] -- SCRIPT [ARGS...]

With --simtv it runs inside the phone side of a namespace harness
(ORBELLE_HARNESS_STATE set by harness.py run) and first starts a simulated
TV in the tv side, owned by the harness; the script finds it through
ORBELLE_SIMTV_NAME, ORBELLE_SIMTV_UUID, ORBELLE_SIMTV_LOG and
ORBELLE_SIMTV_CONTROL. The display's screen is the file ORBELLE_E2E_SCREEN.
Exit code: the script's, 1 when the watchdog ended
it, 77 when a part is missing (a failure under CI)."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
HARNESS = os.path.join(SOURCE, "tests", "netns", "harness.py")
SIMTV = os.path.join(SOURCE, "tests", "simtv", "simtv.py")
SKIP = 77
STOP_GRACE = 3.0
TV_READY_TIMEOUT = 30.0

# What every run of the program under test sees, besides its private folders.
TOOLKIT_ENV = {
    "GSK_RENDERER": "cairo",
    "GDK_BACKEND": "x11",
    "GTK_A11Y": "none",
    "LC_ALL": "C.UTF-8",
}


def cannot_run(reason):
    if os.environ.get("CI"):
        print("e2e: cannot run under CI: %s" % reason, file=sys.stderr)
        return 1
    print("e2e: skipped: %s" % reason, file=sys.stderr)
    return SKIP


def missing_tools():
    tools = ["dbus-run-session", "xvfb-run", "Xvfb", "xauth", "gdbus"]
    return [tool for tool in tools if shutil.which(tool) is None]


def start_simulated_tv(work):
    """Starts a TV in the tv side through the harness supervisor; returns its
    environment for the script once it reports ready."""
    state = os.environ.get("ORBELLE_HARNESS_STATE")
    if not state:
        raise RuntimeError("--simtv needs a harness (ORBELLE_HARNESS_STATE)")
    name = "Orbelle Test TV"
    device = uuid.uuid4().hex
    out = os.path.join(work, "tv.out")
    env = {
        "ORBELLE_SIMTV_NAME": name,
        "ORBELLE_SIMTV_UUID": device,
        "ORBELLE_SIMTV_LOG": os.path.join(work, "tv.log"),
        "ORBELLE_SIMTV_CONTROL": os.path.join(work, "tv.ctl"),
    }
    subprocess.run([sys.executable, HARNESS, "spawn", "--state", state, "--side", "tv", "--log", out, "--",
                    "/usr/bin/python3", SIMTV, "--name", name, "--uuid", device,
                    "--log", env["ORBELLE_SIMTV_LOG"], "--control", env["ORBELLE_SIMTV_CONTROL"]],
                   check=True, stdout=subprocess.DEVNULL, timeout=30)
    deadline = time.monotonic() + TV_READY_TIMEOUT
    while time.monotonic() < deadline:
        if os.path.exists(out):
            with open(out, encoding="utf-8", errors="replace") as lines:
                for line in lines:
                    try:
                        if json.loads(line).get("event") == "ready":
                            return env
                    except ValueError:
                        continue
        time.sleep(0.1)
    raise RuntimeError("the simulated TV did not report ready within %g s" % TV_READY_TIMEOUT)


def end_group(child):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(child.pid, sig)
        except ProcessLookupError:
            return
        try:
            child.wait(timeout=STOP_GRACE)
            return
        except subprocess.TimeoutExpired:
            continue


def main(argv):
    parser = argparse.ArgumentParser(prog="run_e2e.py")
    parser.add_argument("--binary", required=True, help="the orbelle program")
    parser.add_argument("--timeout", type=float, required=True, help="seconds the script may take")
    parser.add_argument("--simtv", action="store_true", help="start a simulated TV in the harness's tv side")
    parser.add_argument("script", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    script = args.script[1:] if args.script[:1] == ["--"] else args.script
    if not script:
        parser.error("a script is needed")
    missing = missing_tools()
    if missing:
        return cannot_run("missing %s" % ", ".join(missing))
    if not os.path.isfile(args.binary):
        return cannot_run("the program %s is not built" % args.binary)

    work = tempfile.mkdtemp(prefix="e2e-")
    env = dict(os.environ, **TOOLKIT_ENV)
    env["ORBELLE_BINARY"] = os.path.abspath(args.binary)
    env["ORBELLE_E2E_WORK"] = work
    env["PYTHONPATH"] = os.pathsep.join(p for p in (HERE, env.get("PYTHONPATH")) if p)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    env["PYTHONUNBUFFERED"] = "1"
    if args.simtv:
        try:
            env.update(start_simulated_tv(work))
        except (RuntimeError, subprocess.SubprocessError) as error:
            print("e2e: %s" % error, file=sys.stderr)
            return 1
    # The display keeps its screen in a file there (XWD), for pictures of it.
    screen = os.path.join(work, "screen")
    os.makedirs(screen)
    env["ORBELLE_E2E_SCREEN"] = os.path.join(screen, "Xvfb_screen0")
    # Parallel runs look for a free display from different numbers, so two
    # of them rarely race for the same one.
    first_display = 100 + os.getpid() % 800
    # The display also listens on its file socket: WebKit's sandboxed web
    # process has a network namespace of its own and cannot reach the
    # abstract one.
    command = ["dbus-run-session", "--config-file=%s" % os.path.join(HERE, "session.conf"), "--",
               "xvfb-run", "-a", "-n", str(first_display),
               "-s", "-nolisten tcp -screen 0 1280x800x24 -fbdir %s" % screen,
               "/usr/bin/python3"] + script
    started = time.monotonic()
    child = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, start_new_session=True)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    signal.signal(signal.SIGINT, lambda *_: stop.append(True))
    try:
        while child.poll() is None and not stop and time.monotonic() - started < args.timeout:
            time.sleep(0.05)
        if child.poll() is None:
            print("e2e: %s: ending the script" % ("stopped" if stop else "no end within %g s" % args.timeout),
                  file=sys.stderr)
            end_group(child)
            return 1
        return child.returncode
    finally:
        if child.poll() is None:
            end_group(child)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
