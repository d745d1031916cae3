#!/usr/bin/python3
"""Inside a harness with a simulated TV: once the program has found the TV,
a host on the TV side announces 100 players from an address of its own, all
at one device manager that reports another id. None of them is found, and
the program's threads do not grow with them, also over two of its device
checks (which ask every found player for its status). Players whose device
managers report their own ids are found up to the address's share, with
one toast for the burst, and the cast button's sheet lists them with their
160-character names within the screen, the real TV still chosen there."""

import os
import re
import subprocess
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
from simtv_log import TvLog  # noqa: E402

# Two device checks (one every 10 s) after the last announcement is fetched.
WATCH = 22.0
# Threads the program may add meanwhile: a connection or two of the stack;
# a serial queue per found player grew it by 100.
THREAD_GROWTH_LIMIT = 10
# The screen of the virtual display.
SCREEN = (1280, 800)
FOUND_TOAST = 'toast "Found Razu TV"'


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

    def test_players_reporting_their_own_ids_fit_the_sheet_with_one_toast(self):
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        tv.wait_call("addStatusCallback", timeout=60)
        lines = len(session.lines())
        host = FakePlayersHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]), "announced")
        self.addCleanup(host.stop)
        host.wait_ready()
        self.assertTrue(host.wait_all_fetched(), "only %d of 100 announcements were fetched" % host.fetches())
        time.sleep(5)
        found = [line for line in session.lines()[lines:] if "player found" in line]
        toasts = [line for line in session.lines()[lines:] if FOUND_TOAST in line]
        print("100 announcements from one address: %d players found, %d \"found\" toasts" %
              (len(found), len(toasts)), file=sys.stderr)
        self.assertGreater(len(found), 0)
        self.assertEqual(len(toasts), 1, toasts)

        # Disconnected, the cast button's sheet lists every player within
        # the screen; the real TV is the first and connects.
        mark = tv.mark()
        before = len(session.lines())
        session.activate("disconnect")
        tv.wait_call("removeStatusCallback", after=mark)
        # Idle, the device check (every 10 s) finds fake players that do not
        # answer and starts the search over: every player is lost, then found
        # again. The sheet is opened once the real TV is back from such a
        # restart, so that the next one falls well after the sheet's answer.
        name = re.escape(os.environ["ORBELLE_SIMTV_NAME"])
        session.wait_for_line(r'player lost name="%s"' % name, after=before, timeout=30)
        lost = next(index for index, line in enumerate(session.lines()) if index >= before and
                    re.search(r'player lost name="%s"' % name, line))
        session.wait_for_line(r'player found name="%s"' % name, after=lost, timeout=30)
        shown = len(session.lines())
        session.activate("connect-device")
        self.assertEqual(session.wait_for_alert(after=shown)["tag"], 1)
        time.sleep(1)
        for window in session.windows():
            geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window)], env=session.env,
                                      capture_output=True, text=True, timeout=30).stdout
            size = dict(line.split("=", 1) for line in geometry.split())
            self.assertLessEqual(int(size["WIDTH"]), SCREEN[0], geometry)
            self.assertLessEqual(int(size["HEIGHT"]), SCREEN[1], geometry)
        mark = tv.mark()
        session.answer_alert(0)
        tv.wait_call("addStatusCallback", after=mark, timeout=60)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
