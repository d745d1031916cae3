"""Web origins for the end-to-end scripts: origin_server.py started in the
phone namespace (the script's own) or, through the harness, in the origin
namespace, and its JSON lines (one per request: path, User-Agent, Referer,
Range) as the scripts read them."""

import json
import os
import subprocess
import sys

from orbelle_session import DEADLINE, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.append(os.path.join(HERE, "..", "simtv"))
from jsonlog import read_log  # noqa: E402,F401  (the loopback origin's log, read by its tests)
ORIGIN_SERVER = os.path.join(HERE, "..", "netns", "origin_server.py")
LOOPBACK_ORIGIN = os.path.join(HERE, "..", "integration", "browser", "origin.py")
HARNESS = os.path.join(HERE, "..", "netns", "harness.py")
PHONE_ADDRESS = "10.77.0.1"
TV_ADDRESS = "10.77.0.2"
ORIGIN_ADDRESS = "10.78.0.2"


class OriginLog:
    """The JSON lines of one origin_server.py, read from its output file."""

    def __init__(self, path, address):
        self.path = path
        self.address = address
        ready = wait_until(lambda: next((r for r in self.records() if r.get("event") == "ready"), None),
                           timeout=DEADLINE)
        self.port = ready["port"]
        self.base = "http://%s:%d" % (address, self.port)

    def records(self):
        if not os.path.exists(self.path):
            return []
        found = []
        with open(self.path, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                if not line.endswith("\n"):
                    break
                try:
                    found.append(json.loads(line))
                except ValueError:
                    continue
        return found

    def mark(self):
        """Where the log stands now: later looks start past it."""
        return len(self.records())

    def requests(self, path, after=0):
        return [r for r in self.records()[after:] if r.get("event") == "request" and r.get("path") == path]

    def wait_request(self, path, after=0, where=lambda record: True, timeout=30):
        """The first request for `path` past `after` that `where` accepts."""
        return wait_until(lambda: next((r for r in self.requests(path, after) if where(r)), None), timeout=timeout)


def serve_here(root, out, address=PHONE_ADDRESS):
    """A server in this namespace, on the phone's LAN address unless told
    (loopback for pages only the program loads); answers the process (the
    caller ends it) and its log."""
    with open(out, "wb") as log:
        server = subprocess.Popen(["/usr/bin/python3", ORIGIN_SERVER, "--bind", address, "--root", root],
                                  stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    return server, OriginLog(out, address)


def serve_origin_side(root, out, state=None, side="origin", address=ORIGIN_ADDRESS):
    """A server in the origin namespace (or another side of the harness, on
    its address), owned by the harness (it ends with the harness); answers
    a function that stops it and its log."""
    state = state or os.environ["ORBELLE_HARNESS_STATE"]
    pid = subprocess.run([sys.executable, HARNESS, "spawn", "--state", state, "--side", side, "--log", out, "--",
                          "/usr/bin/python3", ORIGIN_SERVER, "--bind", address, "--root", root],
                         check=True, capture_output=True, text=True, timeout=30).stdout.strip()

    def stop():
        subprocess.run([sys.executable, HARNESS, "stop", "--state", state, pid], capture_output=True, timeout=30)
    return stop, OriginLog(out, address)


def serve_loopback(test, log):
    """The browser tests' loopback origin (integration/browser/origin.py),
    ended with `test`; answers its base address. It logs each request as a
    JSON line to `log`."""
    origin = subprocess.Popen(["/usr/bin/python3", LOOPBACK_ORIGIN, log], stdout=subprocess.PIPE, text=True)
    test.addCleanup(origin.stdout.close)
    test.addCleanup(origin.wait)
    test.addCleanup(origin.kill)
    line = origin.stdout.readline()
    test.assertTrue(line.startswith("port "), line)
    return "http://127.0.0.1:%d" % int(line.split()[1])
