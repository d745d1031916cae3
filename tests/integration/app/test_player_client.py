#!/usr/bin/python3
"""The application's player search against a simulated TV, run inside the
harness's phone namespace (harness.py exec --side phone)."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import die_with_parent, xdg_env  # noqa: E402
from test_netns import Tv  # noqa: E402


class PlayerClientTest(unittest.TestCase):
    def test_found_players_are_logged_and_replayed_to_a_late_listener(self):
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        workdir = tempfile.mkdtemp(prefix="player-client-test-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", workdir], check=False))
        tv = Tv(state, "--name", "Living Room")
        self.addCleanup(tv.stop)
        uuid = tv.ready["uuid"]
        run = subprocess.run([os.environ["ORBELLE_PLAYER_CLIENT_PROBE"], "60"], env=xdg_env(workdir),
                             capture_output=True, text=True, timeout=120, preexec_fn=die_with_parent)
        self.assertEqual(0, run.returncode, run.stderr[-3000:])
        self.assertIn("replayed %s" % uuid, run.stdout.splitlines())
        found = [l for l in run.stderr.splitlines() if l.endswith('player found name="Living Room" uuid=%s' % uuid)]
        self.assertEqual(1, len(found), run.stderr[-3000:])
        self.assertEqual(1, run.stderr.count("player search started"))


if __name__ == "__main__":
    unittest.main()
