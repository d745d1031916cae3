#!/usr/bin/python3
"""The cast session against a simulated TV, run inside the harness's phone
namespace: automatic connect adds the status callback, then hands the TV
the splash image from the local web server, which the TV fetches."""

import configparser
import json
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
SPLASH = os.path.normpath(os.path.join(HERE, "..", "..", "..", "resources", "splash.jpg"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import die_with_parent, end_process, wait_until, xdg_env  # noqa: E402
from test_netns import Tv  # noqa: E402


def calls(log, method):
    return [e for e in log if e["event"] == "call" and e.get("method") == method]


def next_line(probe, want, limit):
    """Reads the probe's lines until one is `want`; None at its end or after
    `limit` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        readable, _, _ = select.select([probe.stdout], [], [], max(0.0, end - time.monotonic()))
        line = probe.stdout.readline() if readable else ""
        if readable and not line:
            return None
        if line.strip() == want:
            return line
    return None


class CastSessionTest(unittest.TestCase):
    def start(self, seconds):
        """A simulated TV and the probe with its own folders; the probe serves
        the splash until the test ends it."""
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        self.workdir = tempfile.mkdtemp(prefix="cast-session-test-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.workdir], check=False))
        tv = Tv(state, "--name", "Living Room")
        self.addCleanup(tv.stop)
        env = dict(xdg_env(self.workdir), ORBELLE_LAN_INTERFACE="eth0")
        with open(os.path.join(self.workdir, "probe.err"), "wb") as err:
            probe = subprocess.Popen([os.environ["ORBELLE_CAST_SESSION_PROBE"], str(seconds), SPLASH], env=env,
                                     stdout=subprocess.PIPE, stderr=err, text=True, preexec_fn=die_with_parent)
        self.addCleanup(probe.stdout.close)
        self.addCleanup(end_process, probe)
        return tv, tv.ready["uuid"], probe

    def probe_log(self):
        with open(os.path.join(self.workdir, "probe.err"), encoding="utf-8", errors="replace") as f:
            return f.read()[-3000:]

    def test_automatic_connect_casts_the_splash(self):
        tv, uuid, probe = self.start(60)
        self.assertIsNotNone(next_line(probe, "connected %s" % uuid, 60), self.probe_log())
        # The web server runs while the TV fetches, as in the program.
        self.assertTrue(wait_until(lambda: any(e["event"] == "fetch" and e.get("url", "").endswith(
            "/tmp/splash.jpg") for e in tv.log())), "the TV never fetched the splash")
        log = tv.log()
        added = calls(log, "addStatusCallback")
        sources = calls(log, "setMediaSource")
        self.assertEqual(1, len(added), json.dumps(log)[-3000:])
        self.assertEqual(1, len(sources), json.dumps(log)[-3000:])
        self.assertLess(log.index(added[0]), log.index(sources[0]))
        args = sources[0]["args"]
        self.assertTrue(args["source"].startswith("http://10.77.0.1:"), args)
        self.assertTrue(args["source"].endswith("/tmp/splash.jpg"), args)
        self.assertEqual('{"title":"Orbelle"}', args["metadataJson"])
        self.assertEqual((True, False), (args["autoPlay"], args["playInBg"]))
        fetched = [e for e in log if e["event"] == "fetch" and e.get("url") == args["source"]]
        self.assertEqual(200, fetched[0].get("status"), fetched)

        settings = configparser.ConfigParser(interpolation=None)
        settings.read(os.path.join(self.workdir, "config", "orbelle", "settings.ini"))
        stored = [v for s in settings.sections() for k, v in settings.items(s) if k.lower() == "lastplayerid"]
        self.assertEqual([uuid], stored)

    def test_a_tv_that_stops_answering_resets_the_search_and_is_rejoined(self):
        tv, uuid, probe = self.start(100)
        self.assertIsNotNone(next_line(probe, "connected %s" % uuid, 60), self.probe_log())
        self.assertTrue(tv.control("faults", faults=["exception@getStatus"])["ok"])
        # The device check runs every 10 s: within 25 s the search is reset.
        self.assertIsNotNone(next_line(probe, "search closed", 25))
        self.assertIsNotNone(next_line(probe, "search resumed", 5))
        tv.control("faults", faults=[])
        self.assertIsNotNone(next_line(probe, "rejoining %s" % uuid, 60))
        self.assertTrue(wait_until(lambda: len(calls(tv.log(), "addStatusCallback")) >= 2),
                        "the TV was not connected again")

if __name__ == "__main__":
    unittest.main()
