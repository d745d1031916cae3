"""The simulated TV's JSON log as the end-to-end scripts read it."""

import os
import sys

from orbelle_session import wait_until

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simtv"))
from jsonlog import read_log  # noqa: E402


class TvLog:
    def __init__(self, path=None):
        self.path = path or os.environ["ORBELLE_SIMTV_LOG"]

    def records(self):
        if not os.path.exists(self.path):
            return []
        return read_log(self.path)

    def mark(self):
        """Where the log stands now: later waits look only past it."""
        return len(self.records())

    def calls(self, method, after=0):
        return [r for r in self.records()[after:] if r.get("event") == "call" and r.get("method") == method]

    def wait_call(self, method, after=0, timeout=30, where=lambda record: True):
        """The first call of `method` past `after` that `where` accepts."""
        def found():
            matching = [r for r in self.calls(method, after) if where(r)]
            return matching[0] if matching else None
        return wait_until(found, timeout=timeout)

    def wait_ready_for_picks(self, connect_timeout):
        """The program joined the TV and the splash's load was answered:
        picks are ignored until then."""
        self.wait_call("addStatusCallback", timeout=connect_timeout)
        self.wait_call("setMediaSource", where=lambda r: r["args"]["metadataJson"] == '{"title":"Orbelle"}')
        wait_until(lambda: any(r.get("event") == "reply" and r.get("method") == "setMediaSource"
                               for r in self.records()))

    def cast_file(self, session, path, timeout):
        """Names path to the program's cast-file: the address the TV was
        handed for it (a video), once the TV fetched it whole (200)."""
        mark = self.mark()
        session.activate("cast-file", path)
        address = self.wait_call("setMediaSource", after=mark, timeout=timeout,
                                 where=lambda r: r["args"]["source"].endswith(".mp4"))["args"]["source"]
        status = self.wait_fetch(address, after=mark).get("status")
        if status != 200:
            raise AssertionError("the TV fetched %s: %s" % (address, status))
        return address

    def wait_fetch(self, fragment, after=0, timeout=30):
        """The first fetch past `after` of an address holding `fragment`."""
        def found():
            for r in self.records()[after:]:
                if r.get("event") == "fetch" and fragment in r.get("url", ""):
                    return r
            return None
        return wait_until(found, timeout=timeout)
