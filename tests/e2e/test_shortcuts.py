#!/usr/bin/python3
"""The desktop's keys reach the program, typed into its windows as the
keyboard would (through the X test extension): Ctrl+, shows the settings,
Ctrl+L the address field from any page, Ctrl+? the shortcuts window, and
Escape or a dialog's close button answer an alert with its cancel button."""

import shutil
import subprocess
import time
import unittest

from orbelle_session import CLOSED_SITE, DEADLINE, OrbelleSession, send_delete_window

# Nothing listens there: the typed address fails to load, and says so.
TYPED_ADDRESS = "http://127.0.0.1:3/typed"


class ShortcutsTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        self.session.write_settings_after_first_run(CLOSED_SITE)
        self.session.start()
        self.session.wait_window()
        self.main = self.session.windows()[0]

    def xdotool(self, *command):
        subprocess.run(["xdotool"] + list(command), env=self.session.env, check=True, timeout=30)

    def press(self, window, *keys):
        self.session.press_keys(window, *keys)

    def wait_windows(self, count):
        """Waits until the program shows `count` windows; returns them."""
        deadline = time.monotonic() + DEADLINE
        while len(self.session.windows()) != count:
            self.assertLess(time.monotonic(), deadline, "the program shows %d windows, not %d" %
                            (len(self.session.windows()), count))
            time.sleep(0.1)
        return self.session.windows()

    def test_control_comma_shows_the_settings(self):
        before = len(self.session.lines())
        self.press(self.main, "ctrl+comma")
        self.session.wait_for_line(r":settings:settings shown", after=before)
        self.assertEqual(self.session.quit(), 0)

    def test_control_l_reaches_the_address_field_from_another_page(self):
        before = len(self.session.lines())
        self.press(self.main, "ctrl+comma")
        self.session.wait_for_line(r":settings:settings shown", after=before)
        before = len(self.session.lines())
        self.press(self.main, "ctrl+l")
        self.xdotool("type", "--delay", "20", TYPED_ADDRESS)
        self.press(self.main, "Return")
        self.session.wait_for_line(r"load failed .*url=%s" % TYPED_ADDRESS, after=before)
        self.assertEqual(self.session.quit(), 0)

    def test_control_question_opens_the_shortcuts_window_and_escape_closes_it(self):
        self.press(self.main, "ctrl+question")
        shown = [window for window in self.wait_windows(2) if window != self.main]
        self.press(shown[0], "Escape")
        self.wait_windows(1)
        self.assertEqual(self.session.quit(), 0)

    def test_escape_and_the_close_button_answer_an_alert_with_cancel(self):
        # The sync alert: Cancel, Backup (another alert follows) and Restore.
        for close in ("Escape", "close button"):
            before = len(self.session.lines())
            self.session.activate("bookmarks-sync")
            self.session.wait_for_alert(title="Sync your bookmarks", after=before)
            alert = [window for window in self.wait_windows(2) if window != self.main][0]
            if close == "Escape":
                self.press(alert, "Escape")
            else:
                send_delete_window(alert)
            self.wait_windows(1)
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
