#!/usr/bin/python3
"""Inside a harness with a simulated TV: files handed to the running
program are read where they lie. Another host in the TV's network reads
nothing of the documents folder and nothing that was handed over (the text
file the probe rejects included), in any spelling of the path; the TV still
plays the clip handed over, and the clip's own address stops working once
the TV was given something else."""

import os
import re
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from orbelle_session import OrbelleSession, write_clip  # noqa: E402
from simtv_log import TvLog  # noqa: E402

CONNECT_TIMEOUT = 60
PROBE_TIMEOUT = 30
SECRET = "account 1234, secret"
# Another host: an address of its own on the TV side's loopback, routed
# over the link from the phone side.
OTHER_HOST = "10.77.1.4"


class OtherHost:
    def __init__(self, state):
        self.tv = state["sides"]["tv"]["namespace"]
        self.phone = state["sides"]["phone"]["namespace"]
        self._routes("add")

    def _routes(self, verb):
        for argv in (["ip", "-n", self.tv, "addr", verb, OTHER_HOST + "/32", "dev", "lo"],
                     ["ip", "-n", self.phone, "route", verb, OTHER_HOST + "/32", "dev", "eth0"]):
            subprocess.run(argv, check=verb == "add", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def get(self, url):
        """(status, body) of a GET from the other host, the path sent as it
        is written."""
        done = subprocess.run(["ip", "netns", "exec", self.tv, "curl", "-s", "--path-as-is", "--max-time", "10",
                               "--interface", OTHER_HOST, "-w", "\n%{http_code}", url],
                              capture_output=True, text=True, errors="replace", timeout=30)
        body, _, status = done.stdout.rpartition("\n")
        return int(status or 0), body

    def close(self):
        self._routes("del")


class HandedOverServedTest(unittest.TestCase):
    def test_another_host_reads_nothing_and_the_tv_plays_the_clip(self):
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        taxes = os.path.join(session.root, "taxes.pdf")
        with open(taxes, "w") as out:
            out.write(SECRET)
        clip = os.path.join(session.root, "my clip.mp4")
        write_clip(clip)
        other_clip = os.path.join(session.root, "other.mp4")
        write_clip(other_clip)
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)

        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        splash = tv.wait_call("setMediaSource", timeout=CONNECT_TIMEOUT)
        server = urllib.parse.urlsplit(splash["args"]["source"])
        base = "%s://%s" % (server.scheme, server.netloc)

        mark = tv.mark()
        shown = len(session.lines())
        self.assertEqual(session.run_second(taxes).returncode, 0)
        session.wait_for_alert(title="Item not playable", after=shown, timeout=PROBE_TIMEOUT)
        self.assertEqual(session.run_second(clip).returncode, 0)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                            where=lambda r: r["args"]["source"].endswith("/my%20clip.mp4"))
        address = cast["args"]["source"]
        self.assertEqual(tv.wait_fetch(address, after=mark).get("status"), 200)

        paths = ["/Inbox/taxes.pdf", "/%49nbox/taxes.pdf", "/Inbox%2ftaxes.pdf", "/Inbox/taxes.pdf?x=1",
                 "/Inbox/my%20clip.mp4", "/Inbox/", "/bookmarks.db", "/handed/", "/handed/my%20clip.mp4",
                 "/my%20clip.mp4", "/tmp/"]
        read = {path: other.get(base + path) for path in paths}
        for path, (status, body) in read.items():
            print("another host reads %s: %d, %d bytes%s" % (path, status, len(body),
                                                             ", the secret" if SECRET in body else ""),
                  file=sys.stderr)
        self.assertTrue(re.match(re.escape(base) + r"/handed/[0-9a-f]{32}/my%20clip\.mp4$", address), address)
        self.assertFalse(os.path.exists(os.path.join(session.documents, "Inbox")))
        for path, (status, body) in read.items():
            with self.subTest(path):
                self.assertEqual(status, 404)
                self.assertNotIn("secret", body)

        # Once the TV is given another clip, the first one's address is gone.
        mark = tv.mark()
        self.assertEqual(session.run_second(other_clip).returncode, 0)
        tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                     where=lambda r: r["args"]["source"].endswith("/other.mp4"))
        self.assertEqual(other.get(address)[0], 404)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
