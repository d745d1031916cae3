#!/usr/bin/python3
"""Page-load time of orbelle against the engine's own MiniBrowser, measured
the same way in the same run: exec → the fixture page's last subresource
request at a loopback origin (document, image, then an XHR), the median of
10 starts each after one unmeasured start; meanwhile the main loop's
lateness, as the round trip of an org.gtk.Actions.List call every 100 ms.

usage: browser_bench.py ORBELLE MINIBROWSER ORIGIN_SCRIPT [RUNS]
Needs a display and a session bus: the browser_bench target runs it under
dbus-run-session and xvfb-run with private folders.
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import dbus

LIMIT = 60.0
FIRST_RUN_FLAGS = ["firstRunDone10", "firstRunDone16", "firstRunDone18", "firstRunDone115", "firstRunDone38"]


class Origin:
    def __init__(self, script, folder):
        self.log = os.path.join(folder, "origin.log")
        self.process = subprocess.Popen(["/usr/bin/python3", script, self.log], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            raise RuntimeError("the origin did not start")
        self.base = "http://127.0.0.1:%d" % int(line.split()[1])

    def count(self, path):
        try:
            with open(self.log, encoding="utf-8") as file:
                return sum(1 for line in file if line.strip() and json.loads(line)["path"] == path)
        except FileNotFoundError:
            return 0

    def close(self):
        self.process.kill()
        self.process.wait()


class Heartbeat(threading.Thread):
    """Calls org.gtk.Actions.List on the bus name every 100 ms; keeps how
    late each answer came (milliseconds)."""

    def __init__(self, bus_name, path):
        super().__init__(daemon=True)
        self.bus_name, self.path = bus_name, path
        self.lateness = []
        self.stopping = threading.Event()

    def run(self):
        bus = dbus.SessionBus()
        while not self.stopping.wait(0.1):
            try:
                proxy = bus.get_object(self.bus_name, self.path, introspect=False)
                started = time.monotonic()
                proxy.List(dbus_interface="org.gtk.Actions", timeout=5)
                self.lateness.append((time.monotonic() - started) * 1000)
            except dbus.DBusException:
                pass

    def stop(self):
        self.stopping.set()
        self.join()


def one_run(argv, env, origin, bus_name, bus_path):
    before = origin.count("/xhr")
    heartbeat = Heartbeat(bus_name, bus_path)
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    heartbeat.start()
    elapsed = None
    while time.monotonic() - started < LIMIT:
        if origin.count("/xhr") > before:
            elapsed = (time.monotonic() - started) * 1000
            break
        time.sleep(0.002)
    heartbeat.stop()
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    return elapsed, heartbeat.lateness


def measure(label, argv, env, origin, runs, bus_name, bus_path):
    one_run(argv, env, origin, bus_name, bus_path)  # unmeasured: caches, first-run work
    times, lateness = [], []
    for _ in range(runs):
        elapsed, late = one_run(argv, env, origin, bus_name, bus_path)
        if elapsed is None:
            print("%s: the page did not finish within %g s" % (label, LIMIT))
            return None, lateness
        times.append(elapsed)
        lateness.extend(late)
    print("%-12s exec -> last subresource: median %8.1f ms  (min %.1f, max %.1f, %d runs)"
          % (label, statistics.median(times), min(times), max(times), runs))
    if lateness:
        lateness.sort()
        print("%-12s main-loop heartbeat round trip: median %.1f ms, p95 %.1f ms, max %.1f ms (%d beats)"
              % (label, statistics.median(lateness), lateness[int(len(lateness) * 0.95) - 1 if len(lateness) > 1 else 0],
                 lateness[-1], len(lateness)))
    else:
        print("%-12s main-loop heartbeat: no answer on the bus" % label)
    return statistics.median(times), lateness


def main():
    orbelle, minibrowser, origin_script = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 10
    folder = tempfile.mkdtemp(prefix="browser-bench-")
    origin = Origin(origin_script, folder)
    page = origin.base + "/agent.html"
    try:
        env = dict(os.environ)
        home = os.path.join(folder, "orbelle")
        for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                          ("XDG_STATE_HOME", "state")):
            env[name] = os.path.join(home, sub)
            os.makedirs(env[name], mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "orbelle"), mode=0o700, exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "orbelle", "settings.ini"), "w", encoding="utf-8") as file:
            file.write("[Settings]\nshowIntroDone=true\nhomepage=%s\n" % page)
            for flag in FIRST_RUN_FLAGS:
                file.write("%s=true\n" % flag)
        mine, _ = measure("orbelle", [orbelle], env, origin, runs, "org.orbelle.Orbelle", "/org/orbelle/Orbelle")
        anchor, _ = measure("MiniBrowser", [minibrowser, page], env, origin, runs, "org.webkitgtk.MiniBrowser",
                            "/org/webkitgtk/MiniBrowser")
        if mine and anchor:
            print("orbelle / MiniBrowser: %.2f" % (mine / anchor))
    finally:
        origin.close()


if __name__ == "__main__":
    main()
