#!/usr/bin/python3
"""Inside a harness with a simulated TV: the program finds the TV once its
window is shown, keeps the stack's device id and the first-run keys in one
settings file, and quits promptly on app.quit."""

import os
import re
import time
import unittest

from orbelle_session import OrbelleSession

QUIT_LIMIT = 5.0


class PlayerFoundTest(unittest.TestCase):
    def test_player_is_found(self):
        name = os.environ["ORBELLE_SIMTV_NAME"]
        device = os.environ["ORBELLE_SIMTV_UUID"]
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        session.wait_for_line(r'player found name="%s" uuid=%s' % (re.escape(name), device), timeout=60)

        settings = session.settings()
        self.assertTrue(settings.get("virtual-device-id"), settings)
        for key in ("firstRunDone10", "firstRunDone38", "playbar", "gai"):
            self.assertEqual(settings.get(key), "true", key)

        started = time.monotonic()
        self.assertEqual(session.quit(timeout=QUIT_LIMIT), 0)
        self.assertLess(time.monotonic() - started, QUIT_LIMIT)


if __name__ == "__main__":
    unittest.main()
