#!/usr/bin/python3
"""The desktop's keys reach the program: Ctrl+, typed into the window (as
the keyboard would, through the X test extension) shows the settings."""

import shutil
import subprocess
import unittest

from orbelle_session import CLOSED_SITE, OrbelleSession


class ShortcutsTest(unittest.TestCase):
    def test_control_comma_shows_the_settings(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.write_settings_after_first_run(CLOSED_SITE)
        session.start()
        session.wait_window()
        window = session.windows()[0]
        before = len(session.lines())
        for command in (["windowfocus", "--sync", str(window)], ["key", "--clearmodifiers", "ctrl+comma"]):
            subprocess.run(["xdotool"] + command, env=session.env, check=True, timeout=30)
        session.wait_for_line(r":settings:settings shown", after=before)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
