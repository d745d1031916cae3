#!/usr/bin/python3
"""Getting orbelle: from a fresh clone to its mapped window through
scripts/start.sh, beside the anchor, what the program itself costs to
compile: `cmake --preset release` and `cmake --build` of only the orbelle
target in another fresh clone. Each side clones the source's commit with git
(no network) into a temporary folder of its own, removed before the next
side starts; the sides run one after the other, never side by side.

Package installation is not in the figure: every package in the commit's
scripts/packages.txt must be installed before the run, or it stops.
The number of parallel build jobs is the build's own default (ninja: the
processors this process may run on, plus two) unless CMAKE_BUILD_PARALLEL_LEVEL
says otherwise; it holds for both sides alike.

usage: getting_bench.py SOURCE [REVISION] [LIMIT_SECONDS]
  SOURCE    a git work tree; REVISION defaults to its HEAD
  LIMIT     how long each side may take (default 10800 s); a side stopped
            there prints its figure as a lower bound
Needs a display and a session bus: the getting_bench target runs it under
dbus-run-session and xvfb-run with private folders.
"""

import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

POLL = 0.2
STOP_LIMIT = 20.0
LOAD_EVERY = 15.0
STEP = re.compile(r"^\[(\d+)/(\d+)\]")


class LoadSampler(threading.Thread):
    """The machine's one-minute load average every LOAD_EVERY seconds while
    a side runs: other builds on the machine show here."""

    def __init__(self):
        super().__init__(daemon=True)
        self.samples = []
        self.stopping = threading.Event()

    def sample(self):
        with open("/proc/loadavg", encoding="ascii") as file:
            self.samples.append(float(file.read().split()[0]))

    def run(self):
        self.sample()
        while not self.stopping.wait(LOAD_EVERY):
            self.sample()

    def stop(self):
        self.stopping.set()
        self.join()
        self.sample()
        return "load average (1 min) during it: mean %.1f, max %.1f" % (statistics.mean(self.samples),
                                                                        max(self.samples))


def run_quietly(argv, **kwargs):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, **kwargs)


def clone(source, revision, folder):
    run_quietly(["git", "clone", "--quiet", "--no-checkout", source, folder])
    run_quietly(["git", "-C", folder, "-c", "advice.detachedHead=false", "checkout", "--quiet", "--detach", revision])


def missing_packages(source, revision):
    listing = subprocess.run(["git", "-C", source, "show", revision + ":scripts/packages.txt"], check=True,
                             capture_output=True, text=True).stdout
    missing = []
    for line in listing.splitlines():
        name = line.strip()
        if not name or name.startswith("#"):
            continue
        status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True).stdout
        if "install ok installed" not in status:
            missing.append(name)
    return missing


def build_steps(log_path):
    """The build's step count as ninja printed it ([done/total]), the sum
    over each build it ran."""
    total, last = 0, None
    with open(log_path, encoding="utf-8", errors="replace") as file:
        for line in file:
            match = STEP.match(line)
            if not match:
                continue
            done, count = int(match.group(1)), int(match.group(2))
            if last is not None and done <= last[0]:
                total += last[0]
            last = (done, count)
    return total + (last[0] if last else 0)


def signal_group(pgid, number):
    try:
        os.killpg(pgid, number)
    except ProcessLookupError:
        pass


def group_gone(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return True
    return False


def stop(process, whole_group):
    """Stops the process by its id, or its whole process group (a build
    cut short: ninja stops the compilers it started in groups of their own
    when it is told to end, so it is given the time); then whatever is left
    in the group (web processes) is killed."""
    if process.poll() is None:
        if whole_group:
            signal_group(process.pid, signal.SIGTERM)
        else:
            process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=STOP_LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        deadline = time.monotonic() + STOP_LIMIT
        while whole_group and not group_gone(process.pid) and time.monotonic() < deadline:
            time.sleep(POLL)
    signal_group(process.pid, signal.SIGKILL)


class WindowWatch:
    """xdotool waiting on its own for a visible window of the process: one
    X connection for the whole wait (a connection per look made the X
    server itself a third of a processor's load)."""

    def __init__(self, pid):
        self.process = subprocess.Popen(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid)],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def mapped(self):
        return self.process.poll() == 0

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def start_to_window(source, revision, folder, limit):
    """Fresh clone → scripts/start.sh → orbelle's window mapped. start.sh
    ends in exec, so its process id is the program's."""
    checkout = os.path.join(folder, "orbelle")
    log_path = os.path.join(folder, "start.log")
    started = time.monotonic()
    clone(source, revision, checkout)
    cloned = time.monotonic() - started
    with open(log_path, "wb") as log:
        process = subprocess.Popen([os.path.join(checkout, "scripts", "start.sh")], cwd=checkout,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    elapsed, outcome = None, "stopped at the limit"
    watch = WindowWatch(process.pid)
    try:
        while time.monotonic() - started < limit:
            if watch.mapped():
                elapsed = time.monotonic() - started
                outcome = "mapped"
                break
            if process.poll() is not None:
                outcome = "start.sh ended with status %d before a window was mapped" % process.returncode
                break
            time.sleep(POLL)
    finally:
        watch.close()
        stop(process, whole_group=elapsed is None)
    if elapsed is None:
        elapsed = time.monotonic() - started
    return elapsed, cloned, outcome, build_steps(log_path), log_path


def build_program(source, revision, folder, limit):
    """Fresh clone (not timed) → cmake --preset release → cmake --build of the
    orbelle target."""
    checkout = os.path.join(folder, "orbelle")
    log_path = os.path.join(folder, "build.log")
    clone(source, revision, checkout)
    started = time.monotonic()
    outcome = "built"
    with open(log_path, "wb") as log:
        for argv in (["cmake", "--preset", "release"],
                     ["cmake", "--build", os.path.join(checkout, "build", "release"), "--target", "orbelle"]):
            process = subprocess.Popen(argv, cwd=checkout, stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT, start_new_session=True)
            status = None
            try:
                status = process.wait(timeout=max(1.0, limit - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                outcome = "stopped at the limit"
                break
            finally:
                stop(process, whole_group=status is None)
            if status != 0:
                outcome = "%s ended with status %d" % (" ".join(argv[:2]), status)
                break
    return time.monotonic() - started, outcome, build_steps(log_path), log_path


def tail(path, lines=30):
    with open(path, encoding="utf-8", errors="replace") as file:
        return "".join(file.readlines()[-lines:])


def main():
    # Ended from outside, it still stops its builds and removes its folders.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if len(sys.argv) < 2:
        print(__doc__.strip())
        return 64
    source = os.path.abspath(sys.argv[1])
    revision = subprocess.run(["git", "-C", source, "rev-parse", "--verify",
                               (sys.argv[2] if len(sys.argv) > 2 else "HEAD") + "^{commit}"],
                              check=True, capture_output=True, text=True).stdout.strip()
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 10800.0
    if not shutil.which("xdotool"):
        print("getting: xdotool is not installed (scripts/packages.txt lists it)")
        return 1
    missing = missing_packages(source, revision)
    if missing:
        print("getting: packages not installed: %s; install them first, package installation is not in the figure"
              % " ".join(missing))
        return 1
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL")
    print("getting: commit %s, %d processors, %s" % (revision[:12], len(os.sched_getaffinity(0)),
                                                    "%s parallel jobs" % jobs if jobs else "the build's default jobs"))
    print("getting: package installation is not in the figure (every package in scripts/packages.txt was "
          "installed before the run)")
    sys.stdout.flush()

    figure = anchor = None
    folder = tempfile.mkdtemp(prefix="getting-bench-")
    try:
        load = LoadSampler()
        load.start()
        elapsed, cloned, outcome, steps, log_path = start_to_window(source, revision, folder, limit)
        print("fresh clone -> mapped window (scripts/start.sh): %8.1f s  (%s; clone %.1f s; %d build steps; %s)"
              % (elapsed, outcome, cloned, steps, load.stop()))
        if outcome == "mapped":
            figure = elapsed
        elif outcome == "stopped at the limit":
            figure = -elapsed
        else:
            print(tail(log_path))
        sys.stdout.flush()
        shutil.rmtree(folder)

        folder = tempfile.mkdtemp(prefix="getting-bench-")
        load = LoadSampler()
        load.start()
        elapsed, outcome, steps, log_path = build_program(source, revision, folder, limit)
        print("anchor: cmake --preset release + cmake --build --target orbelle: %8.1f s  (%s; %d build steps; %s)"
              % (elapsed, outcome, steps, load.stop()))
        if outcome == "built":
            anchor = elapsed
        else:
            print(tail(log_path))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    if figure is None or anchor is None:
        print("fresh clone -> mapped window / anchor: no figure")
        return 1
    if figure < 0:
        print("fresh clone -> mapped window / anchor: more than %.2f (the window was not mapped within %.0f s)"
              % (-figure / anchor, limit))
    else:
        print("fresh clone -> mapped window / anchor: %.2f" % (figure / anchor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
