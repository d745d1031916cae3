#!/usr/bin/python3
"""Fake players over DNS-SD, run inside the harness's phone namespace:
player_node brings the player client up here, a simulated TV announces a
real player, and a hostile host on the TV side announces 100 more from an
address of its own, with fresh ids and 160-character names, all at its own
ports. Checked: which players are listed, and how many threads the phone
needs meanwhile."""

import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from fake_players_host import FakePlayersHost  # noqa: E402
from harnesslib import PeakSampler, PlayerListNode, wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402

# Players one address may list (the explorer's share per address).
SHARE = 4
# Threads the phone may add while the announcements are fetched: the fetch
# pool's workers and a connection or two; never one per announcement.
THREAD_GROWTH_LIMIT = 8
# Time for the last fetches to reach the listener.
SETTLE = 3.0


class FakePlayersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])

    def attack(self, reports):
        """The node with the real TV listed, then the 100 announcements;
        answers the node, the real TV's uuid, the host, and the stopped
        thread sampler."""
        node = PlayerListNode("fake-players-node-")
        self.addCleanup(node.stop)
        tv = Tv(self.state, "--name", "Real TV")
        self.addCleanup(tv.stop)
        real = tv.ready["uuid"]
        self.assertTrue(wait_until(lambda: node.last_list() == [real]), "the real TV was never listed")
        sampler = PeakSampler(node.process.pid, "task")
        host = FakePlayersHost(self.state, reports)
        self.addCleanup(host.stop)
        host.wait_ready()
        self.assertTrue(host.wait_all_fetched(), "only %d of %d announcements were fetched" %
                        (host.fetches(), host.count))
        time.sleep(SETTLE)
        sampler.stop()
        return node, real, host, sampler

    @staticmethod
    def most_listed(node, host, sampler):
        """The most fakes listed at once; prints the figures."""
        fakes = set(host.uuids)
        most = max(len(fakes & set(uuids)) for uuids in node.all_lists())
        print("%d announcements: at most %d of them listed at once; threads %d, at the most %d" %
              (host.count, most, sampler.before, sampler.peak), file=sys.stderr)
        return most

    def test_players_whose_device_manager_reports_another_id_are_never_listed(self):
        node, real, host, sampler = self.attack("other")
        self.assertEqual(self.most_listed(node, host, sampler), 0,
                         "a player whose device manager reports another id was listed")
        self.assertEqual(node.last_list(), [real])
        self.assertLessEqual(sampler.peak - sampler.before, THREAD_GROWTH_LIMIT, "threads grew with the announcements")
        self.assertIn("its device manager reports the id someone-else-", node.log())

    def test_one_address_lists_its_share_of_players(self):
        node, real, host, sampler = self.attack("announced")
        fakes = set(host.uuids)
        self.assertTrue(wait_until(lambda: len(fakes & set(node.last_list())) >= SHARE),
                        "the address's share was not listed: %s" % node.last_list())
        self.assertLessEqual(self.most_listed(node, host, sampler), SHARE, "one address listed more than its share")
        self.assertIn(real, node.last_list())
        self.assertLessEqual(sampler.peak - sampler.before, THREAD_GROWTH_LIMIT, "threads grew with the announcements")
        self.assertIn("is not recorded: its address holds as many devices as one may", node.log())


if __name__ == "__main__":
    unittest.main()
