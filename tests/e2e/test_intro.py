#!/usr/bin/python3
"""The introduction on a first launch: app.intro-button closes it, the
local-network probe runs to its end, and a later launch shows none."""

import re
import shutil
import subprocess
import unittest

from orbelle_session import CLOSED_SITE, OrbelleSession, wait_until

PROBE_END = r"^\[CheckNetworkPolicy\] done$"


class IntroTest(unittest.TestCase):
    def test_first_launch_shows_the_intro_and_its_button_closes_it(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        # A user outside the listed countries: one slide.
        session.env["LC_ALL"] = "C.UTF-8"

        session.start()
        shown = session.wait_for_line(r":shell:introduction shown")
        self.assertIn("intro-button", session.actions())
        self.assertEqual(session.settings().get("showIntroDone"), "true")
        before = len(session.lines())
        # Outside the listed countries the intro has one slide: one tap closes it.
        session.activate("intro-button")
        session.wait_for_line(PROBE_END, after=before)
        probe = [line for line in session.lines()[before:] if line.startswith("[CheckNetworkPolicy]")]
        # No daemon on the private bus (failed) or one there (setup, ready): either way it ends.
        self.assertIn(probe[0], ("[CheckNetworkPolicy] failed", "[CheckNetworkPolicy] setup"), probe)
        self.assertEqual(probe[-1], "[CheckNetworkPolicy] done")
        self.assertEqual(probe.count("[CheckNetworkPolicy] done"), 1, probe)
        # The browser is sent home: the start page on the (closed) product site.
        session.wait_for_line(r"load failed .*url=%s" % re.escape(CLOSED_SITE), after=before)
        # A second tap has no introduction to close: no second probe.
        session.activate("intro-button")
        self.assertEqual(session.quit(timeout=10), 0)
        self.assertEqual(sum(line == "[CheckNetworkPolicy] done" for line in session.lines()), 1)
        del shown

        session.start()
        session.wait_for_line(r"launch step 13 ")
        self.assertEqual(session.quit(timeout=10), 0)
        self.assertFalse(any("introduction shown" in line for line in session.lines()))

    def test_escape_closes_the_intro_as_its_button_does(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.env["LC_ALL"] = "C.UTF-8"
        session.start()
        session.wait_for_line(r":shell:introduction shown")
        wait_until(lambda: len(session.windows()) == 2)
        titles = {}
        for window in session.windows():
            name = subprocess.run(["xdotool", "getwindowname", str(window)], env=session.env, capture_output=True,
                                  text=True, timeout=30, check=True).stdout.strip()
            titles[name] = window
        intro = [window for name, window in titles.items() if "Welcome" in name]
        self.assertEqual(len(intro), 1, titles)
        before = len(session.lines())
        session.press_keys(intro[0], "Escape")
        session.wait_for_line(PROBE_END, after=before)
        session.wait_for_line(r"load failed .*url=%s" % re.escape(CLOSED_SITE), after=before)
        wait_until(lambda: len(session.windows()) == 1)
        self.assertEqual(session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
