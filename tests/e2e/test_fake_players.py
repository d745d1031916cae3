#!/usr/bin/python3
"""Inside a harness with a simulated TV: once the program has found the TV,
a host on the TV side announces 100 players from an address of its own, all
at one device manager that reports another id. None of them is found, and
the program's threads do not grow with them, also over two of its device
checks (which ask every found player for its status)."""

import os
import re
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "integration", "hostile")))
import harness  # noqa: E402
from fake_players_host import FakePlayersHost  # noqa: E402
from harnesslib import PeakSampler  # noqa: E402
from orbelle_session import OrbelleSession  # noqa: E402

# Two device checks (one every 10 s) after the last announcement is fetched.
WATCH = 22.0
# Threads the program may add meanwhile: a connection or two of the stack;
# a serial queue per found player grew it by 100.
THREAD_GROWTH_LIMIT = 10


class FakePlayersTest(unittest.TestCase):
    def test_players_whose_device_manager_reports_another_id_are_not_found(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        session.wait_for_line(r'player found name="%s" uuid=%s' % (re.escape(os.environ["ORBELLE_SIMTV_NAME"]),
                                                                   os.environ["ORBELLE_SIMTV_UUID"]), timeout=60)
        sampler = PeakSampler(session.bus_name_pid(), "task")
        host = FakePlayersHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]), "other")
        self.addCleanup(host.stop)
        host.wait_ready()
        self.assertTrue(host.wait_all_fetched(), "only %d of 100 announcements were fetched" % host.fetches())
        time.sleep(WATCH)
        sampler.stop()
        found = [line for line in session.lines() if "player found" in line]
        print("100 announcements: %d players found; threads %d, at the most %d" %
              (len(found), sampler.before, sampler.peak), file=sys.stderr)
        self.assertEqual(len(found), 1, found[:3])
        self.assertLessEqual(sampler.peak - sampler.before, THREAD_GROWTH_LIMIT, "threads grew with the players")


if __name__ == "__main__":
    unittest.main()
