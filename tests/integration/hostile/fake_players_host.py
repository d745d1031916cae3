"""fake_players_peer.py run in the harness's tv side from a script in the
phone side, on an address of its own: the tv side holds it on its loopback
(so the tv side's avahi-daemon never names it for the real TV) and the phone
side reaches it over the link. Only the standard library and
tests/netns/harnesslib.py."""

import json
import os
import subprocess
import threading

from harnesslib import DEADLINE, die_with_parent, end_process, wait_until

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_players_peer.py")
ADDRESS = "10.77.1.3"


class FakePlayersHost:
    def __init__(self, state, reports, count=100):
        self._tv = state["sides"]["tv"]
        self._phone = state["sides"]["phone"]
        self.count = count
        self.uuids = []
        self._calls = 0
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._routes(add=True)
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", self._tv["namespace"], "/usr/bin/python3", PEER, "--address", ADDRESS,
             "--reports", reports, "--count", str(count)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, preexec_fn=die_with_parent,
            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self._tv["bus"]))
        threading.Thread(target=self._read, daemon=True).start()

    def _routes(self, add):
        verb = "add" if add else "del"
        for argv in (["ip", "-n", self._tv["namespace"], "addr", verb, ADDRESS + "/32", "dev", "lo"],
                     ["ip", "-n", self._phone["namespace"], "route", verb, ADDRESS + "/32", "dev", "eth0"]):
            subprocess.run(argv, check=add, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _read(self):
        for line in self.process.stdout:
            event = json.loads(line)
            with self._lock:
                if event["event"] == "ready":
                    self.uuids = event["uuids"]
                    self._ready.set()
                elif event["event"] == "call":
                    self._calls += 1

    def wait_ready(self, timeout=DEADLINE * 3):
        if not self._ready.wait(timeout):
            raise RuntimeError("the fake players' announcements were not established")

    def fetches(self):
        with self._lock:
            return self._calls

    def wait_all_fetched(self, timeout=DEADLINE * 3):
        """True once the phone has asked the device manager about every
        announcement."""
        return wait_until(lambda: self.fetches() >= self.count, timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.close()
                self.process.wait(timeout=DEADLINE)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        end_process(self.process)
        self.process.stdout.close()
        self._routes(add=False)

