#!/usr/bin/python3
"""Inside a harness with a simulated TV: the connected TV pushes 2,000
changes of state as fast as it can. The program asks it for the duration
and the media information at most about once a second meanwhile (not
twice a push), its log grows by a few lines (not one a push), and it is
still answering afterwards."""

import os
import subprocess
import sys
import time
import unittest

from orbelle_session import OrbelleSession, wait_until
from simtv_log import TvLog

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV = os.path.join(HERE, "..", "simtv", "simtv.py")
CONNECT_TIMEOUT = 60
PUSHES = 2000
FLOOD_TIMEOUT = 90
# After the flood: the last interval's asking.
SETTLE = 3.0
# Log lines the program may write for the whole flood.
LOG_LINES_LIMIT = 20


class PushFloodTest(unittest.TestCase):
    def test_a_push_flood_is_asked_about_once_a_second(self):
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        tv.wait_call("setMediaSource", where=lambda r: r["args"]["metadataJson"] == '{"title":"Orbelle"}')
        time.sleep(SETTLE)

        mark = tv.mark()
        lines = len(session.lines())
        started = time.monotonic()
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"],
                        "flood", str(PUSHES)], check=True, capture_output=True, timeout=30)
        flood = wait_until(lambda: next((r for r in tv.records()[mark:] if r.get("event") == "flood"), None),
                           timeout=FLOOD_TIMEOUT)
        seconds = time.monotonic() - started
        time.sleep(SETTLE)

        durations = len(tv.calls("getDuration", after=mark))
        infos = len(tv.calls("getMediaInfo", after=mark))
        grown = session.lines()[lines:]
        print("%d pushes sent in %.1f s: %d getDuration, %d getMediaInfo, %d log lines" %
              (flood["sent"], seconds, durations, infos, len(grown)), file=sys.stderr)
        self.assertGreater(flood["sent"], PUSHES // 2, flood)
        allowed = int(seconds + SETTLE) + 2
        self.assertLessEqual(durations, allowed)
        self.assertLessEqual(infos, allowed)
        self.assertLessEqual(len(grown), LOG_LINES_LIMIT, grown[:LOG_LINES_LIMIT + 5])

        # Still answering: the cast button's sheet comes up.
        shown = len(session.lines())
        session.activate("connect-device")
        session.wait_for_alert(after=shown)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
