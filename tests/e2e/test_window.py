#!/usr/bin/python3
"""The main window as a desktop window: its size is kept from one run to
the next (in settings.ini), and the side menu lies over the pages of a
narrow window instead of widening it."""

import os
import re
import shutil
import subprocess
import time
import unittest

from orbelle_session import CLOSED_SITE, DEADLINE, OrbelleSession

# Rounds of looking at the window after the menu opened (it slides in).
MENU_LOOKS = 20


class WindowTest(unittest.TestCase):
    def setUp(self):
        for tool, package in (("xdotool", "xdotool"), ("xprop", "x11-utils")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)

    def size(self, window):
        result = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=self.session.env,
                                capture_output=True, text=True, timeout=30, check=True)
        width, height = re.search(r"Geometry: (\d+)x(\d+)", result.stdout).groups()
        return int(width), int(height)

    def wait_size(self, window, size):
        deadline = time.monotonic() + DEADLINE
        while self.size(window) != size:
            self.assertLess(time.monotonic(), deadline, "the window is %dx%d, not %dx%d" %
                            (self.size(window) + size))
            time.sleep(0.1)

    def wait_laid_out(self, window, size):
        """Waits until the program has laid the window out at this size. It
        takes the size it keeps from that layout, which a loaded machine can
        run after a quit already waiting; GTK then sets the opaque region."""
        expected = "= 0, 0, %d, %d" % size
        deadline = time.monotonic() + DEADLINE
        while True:
            result = subprocess.run(["xprop", "-id", str(window), "_NET_WM_OPAQUE_REGION"], env=self.session.env,
                                    capture_output=True, text=True, timeout=30, check=True)
            if result.stdout.strip().endswith(expected):
                return
            self.assertLess(time.monotonic(), deadline, "never laid out at %dx%d: %s" % (size + (result.stdout,)))
            time.sleep(0.1)

    def start(self, **geometry):
        values = {"windowWidth": geometry["width"], "windowHeight": geometry["height"]} if geometry else {}
        self.session.write_settings_after_first_run(CLOSED_SITE)
        settings = self.session.settings()
        settings.update(values)
        self.session.write_settings(settings)
        self.session.start()
        self.session.wait_window()
        return self.session.windows()[0]

    def settled_size(self, window):
        """The window's size once two looks in a row agree."""
        deadline = time.monotonic() + DEADLINE
        last = None
        while True:
            size = self.size(window)
            if size == last:
                return size
            self.assertLess(time.monotonic(), deadline, "the window's size never settles")
            last = size
            time.sleep(0.2)

    def test_the_menu_of_a_narrow_window_does_not_widen_it(self):
        # As narrow as the browser page allows (its bar needs about 600 px).
        window = self.start(width=600, height=500)
        narrow = self.settled_size(window)
        self.assertLess(narrow[0], 700)
        self.session.activate("toggle-menu")
        for _ in range(MENU_LOOKS):
            self.assertEqual(self.size(window), narrow)
            time.sleep(0.1)
        self.session.activate("toggle-menu")
        self.assertEqual(self.session.quit(), 0)

    def test_the_process_is_listed_under_the_command_the_user_ran(self):
        self.start()
        pid = self.session.process.pid
        with open("/proc/%d/comm" % pid) as comm:
            self.assertEqual(comm.read().strip(), "orbelle")
        listed = subprocess.run(["ps", "-o", "comm=", "-p", str(pid)], env=self.session.env,
                                capture_output=True, text=True, timeout=30, check=True)
        self.assertEqual(listed.stdout.strip(), "orbelle")
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            self.assertEqual(os.path.basename(cmdline.read().split(b"\0")[0]), b"orbelle")
        self.assertEqual(self.session.quit(), 0)

    def test_the_size_is_kept_for_the_next_run(self):
        window = self.start()
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), "700", "520"], env=self.session.env,
                       check=True, timeout=30)
        self.wait_size(window, (700, 520))
        self.wait_laid_out(window, (700, 520))
        before = len(self.session.lines())
        self.assertEqual(self.session.quit(), 0)
        self.assertTrue(any("window size 700x520 kept" in line for line in self.session.lines()[before:]))
        kept = self.session.settings()
        self.assertEqual((kept.get("windowWidth"), kept.get("windowHeight"), kept.get("windowMaximized")),
                         ("700", "520", "false"))

        self.session.start()
        self.session.wait_window()
        self.wait_size(self.session.windows()[0], (700, 520))
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
