#!/usr/bin/python3
"""The player-client API end to end, run inside the harness's phone namespace
(harness.py exec --side phone): player_node brings the stack up through
TidePlay and registers a discovery listener for "zove.thin.pl"; simulated TVs
in the tv namespace come, announce again and go, and each list the listener
is told is checked."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
import test_netns  # noqa: E402
from harnesslib import PlayerListNode, wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402

KEYED_TV = os.path.join(HERE, "keyed_tv.py")


class PlayerDiscoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])

    def start_node(self):
        node = PlayerListNode("player-node-")
        self.addCleanup(node.stop)
        return node

    def start_tv(self, *args):
        tv = Tv(self.state, *args)
        self.addCleanup(tv.stop)
        return tv

    def test_appears_reannounces_vanishes(self):
        node = self.start_node()
        tv = self.start_tv("--name", "Living Room")
        uuid = tv.ready["uuid"]
        self.assertTrue(wait_until(lambda: node.last_list() == [uuid]), "the TV's player was never listed")
        # A TLS-only player (security 1) is listed beside it.
        secure = self.start_tv("--name", "Bedroom", "--tls")
        both = sorted([uuid, secure.ready["uuid"]])
        self.assertTrue(wait_until(lambda: sorted(node.last_list() or []) == both), "the second TV was not added")
        secure.stop()
        self.assertTrue(wait_until(lambda: node.last_list() == [uuid]), "the second TV never left the list")
        # A re-announcement (next counter) keeps the player listed.
        tv.control("announce")
        self.assertTrue(wait_until(lambda: len([e for e in tv.log() if e.get("method") == "getDeviceServices"]) >= 2),
                        "the re-announcement was not fetched")
        # The old instance's removal may reach the listener before the new
        # one's arrival, so the list settles rather than holds.
        self.assertTrue(wait_until(lambda: node.last_list() == [uuid]), "the re-announced player was not listed")
        tv.control("withdraw")
        self.assertTrue(wait_until(lambda: node.last_list() == []), "no empty list after the TV went")
        for listed in node.lists:
            self.assertTrue(set(listed) <= {uuid, secure.ready["uuid"]}, listed)

    def start_keyed_tv(self, *args):
        saved = test_netns.SIMTV
        test_netns.SIMTV = KEYED_TV
        try:
            return self.start_tv(*args)
        finally:
            test_netns.SIMTV = saved

    def test_keyed_tv_never_listed(self):
        node = self.start_node()
        keyed = self.start_keyed_tv("--name", "Keyed")
        # Its services reach the phone (the fetch), yet no list holds it;
        # a plain TV afterwards shows the listener works.
        self.assertTrue(wait_until(lambda: any(e.get("method") == "getDeviceServices" for e in keyed.log())),
                        "the keyed TV's services were never fetched")
        tv = self.start_tv("--name", "Plain")
        self.assertTrue(wait_until(lambda: node.last_list() == [tv.ready["uuid"]]), "the plain TV was not listed")
        for listed in node.lists:
            self.assertNotIn(keyed.ready["uuid"], listed)
        self.assertTrue(wait_until(lambda: "because of lack of valid certificate" in node.log()),
                        "the keyed player was not reported as left out")
        self.assertIn("security: 9", node.log())

    def test_suspend_and_resume(self):
        node = self.start_node()
        tv = self.start_tv("--name", "Kitchen")
        uuid = tv.ready["uuid"]
        self.assertTrue(wait_until(lambda: node.last_list() == [uuid]))
        node.send("suspend")
        self.assertIsNotNone(node.next_event("suspended"))
        self.assertTrue(wait_until(lambda: node.last_list() == []), "suspend did not empty the list")
        node.send("resume")
        self.assertIsNotNone(node.next_event("resumed"))
        self.assertTrue(wait_until(lambda: node.last_list() == [uuid]), "the TV did not come back after resume")


if __name__ == "__main__":
    unittest.main()
