#!/usr/bin/python3
"""Inside a harness with a simulated TV: a keyboard-only user casts a page's
video. Typed as the keyboard would (through the X test extension): Ctrl+L,
then Tab from the address field reaches the found-video row, which Return
casts and Space casts again, and Escape or Return answer "Video loaded?"
(before the cast, the Menu key and Shift+F10 on the row open its share
popover with the keyboard inside, and Escape closes it, casting nothing)
with "Yes, thanks!"; Tab and Shift+Tab go round the window's
controls and the keyboard is never on nothing; F9 puts it in the side menu,
where the arrows and Return pick a page, and Escape closes the menu and
gives it back. The program logs each move of the keyboard
(ORBELLE_TRACE_FOCUS=1); the order seen is printed."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from orbelle_session import OrbelleSession, wait_until
from origin_log import serve_here
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 60
# More presses than the window has controls: a round trip fits in them.
PRESSES = 40
ROW = "class=found-video-row"
# Where the keyboard is inside the share popover.
IN_SHARE = "Popover"
FOCUS = re.compile(r"keyboard focus: (.*)$")
LOST = "keyboard focus on nothing"


class KeyboardCastTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        self.tv = TvLog()
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0", "ORBELLE_TRACE_FOCUS": "1"})
        self.addCleanup(self.session.close)
        pages = os.path.join(self.session.root, "pages")
        os.makedirs(os.path.join(pages, "clips"))
        with open(os.path.join(pages, "page.html"), "w") as page:
            page.write('<!doctype html>\n<title>clip</title>\n<a href="#top">top</a>\n'
                       '<video src="clips/a.mp4" muted></video>\n')
        with open(os.path.join(pages, "next.html"), "w") as page:
            page.write('<!doctype html>\n<title>next</title>\n<video src="clips/b.mp4" muted></video>\n')
        for name in ("a.mp4", "b.mp4"):
            with open(os.path.join(pages, "clips", name), "wb") as clip:
                clip.write(os.urandom(64 * 1024))
        server, self.origin = serve_here(pages, os.path.join(self.session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)

    def xdotool(self, *command):
        subprocess.run(["xdotool"] + list(command), env=self.session.env, check=True, timeout=30)

    def press(self, key):
        self.session.press_keys(self.main, key)

    def focus_after(self, before):
        """The last place the keyboard went after line index before."""
        moves = [FOCUS.search(line) for line in self.session.lines()[before:]]
        moves = [move.group(1) for move in moves if move]
        return moves[-1] if moves else None

    def press_until(self, key, where):
        """Presses key until the keyboard is on a widget whose description
        contains `where`; returns the places it went through."""
        path = []
        for _ in range(PRESSES):
            before = len(self.session.lines())
            self.press(key)
            # Inside the web page the keyboard goes from element to element
            # while the window's focus stays on the page.
            try:
                place = wait_until(lambda: self.focus_after(before) or self.lost_after(before), timeout=1.5)
            except AssertionError:
                place = "(within) " + (path[-1].replace("(within) ", "") if path else "?")
            self.assertNotEqual(place, LOST, "%s left the keyboard on nothing after %s" % (key, path))
            path.append(place)
            if where in place:
                return path
        self.fail("%s never reached %s: %s" % (key, where, path))

    def lost_after(self, before):
        return LOST if any(LOST in line for line in self.session.lines()[before:]) else None

    def cast_with(self, key, video):
        mark = self.tv.mark()
        self.press(key)
        stop = self.tv.wait_call("stop", after=mark, timeout=20)
        cast = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop))
        self.assertEqual(cast["args"]["source"], video, cast)

    def answer_loaded_with(self, key, shown):
        """Answers "Video loaded?" with Escape or Return: both give its cancel
        button ("Yes, thanks!")."""
        self.session.wait_for_alert(title=r"Video loaded\?", after=shown)
        alert = wait_until(lambda: [w for w in self.session.windows() if w != self.main])[0]
        self.xdotool("windowfocus", "--sync", str(alert))
        # Marked before the key: "No, please try again." stops the TV at once.
        answered = self.tv.mark()
        self.xdotool("key", "--clearmodifiers", key)
        wait_until(lambda: self.session.windows() == [self.main])
        # It would hand the video over again after the pause.
        time.sleep(3)
        self.assertEqual(self.tv.calls("stop", after=answered), [])
        self.assertEqual(self.tv.calls("setMediaSource", after=answered), [])

    def test_a_video_is_cast_with_keys_alone(self):
        page = self.origin.base + "/page.html"
        video = self.origin.base + "/clips/a.mp4"
        self.session.write_settings_after_first_run(page)
        self.session.start()
        self.tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                                   timeout=PAGE_TIMEOUT)
        self.session.wait_window()
        self.main = self.session.windows()[0]

        # From the address field forward to the row; Return casts.
        before = len(self.session.lines())
        self.press("ctrl+l")
        wait_until(lambda: self.focus_after(before), timeout=10)
        forward = self.press_until("Tab", ROW)
        sys.stderr.write("Tab order from the address field: %s\n" % forward)
        # The desktop's context-menu keys: the share popover, the keyboard in it.
        mark = self.tv.mark()
        for key in ("Menu", "shift+F10"):
            before = len(self.session.lines())
            self.press(key)
            wait_until(lambda: IN_SHARE in (self.focus_after(before) or ""), timeout=10)
            sys.stderr.write("%s on the row: %s\n" % (key, self.focus_after(before)))
            before = len(self.session.lines())
            self.press("Escape")
            wait_until(lambda: ROW in (self.focus_after(before) or ""), timeout=10)
        time.sleep(1)
        self.assertEqual(self.tv.calls("stop", after=mark) + self.tv.calls("setMediaSource", after=mark), [])
        shown = len(self.session.lines())
        self.cast_with("Return", video)
        self.answer_loaded_with("Escape", shown)

        # The next page's video, typed in and cast with Space.
        following = self.origin.base + "/clips/b.mp4"
        shown = len(self.session.lines())
        self.press("ctrl+l")
        self.xdotool("type", "--delay", "20", self.origin.base + "/next.html")
        self.press("Return")
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % following),
                                   timeout=PAGE_TIMEOUT, after=shown)
        self.press("ctrl+l")
        self.press_until("Tab", ROW)
        shown = len(self.session.lines())
        self.cast_with("space", following)
        # Answered before going on: a question that comes up later takes the keys meant for the window.
        self.answer_loaded_with("Return", shown)

        # Round the window both ways: back to the row each time, never on nothing.
        around = self.press_until("Tab", ROW)
        back = self.press_until("shift+Tab", ROW)
        sys.stderr.write("Tab round: %s\nShift+Tab round: %s\n" % (around, back))
        self.assertTrue(any("GtkText" in place for place in around), around)
        self.assertTrue(any("GtkText" in place for place in back), back)

        # F9: into the side menu; Down and Return pick the settings.
        before = len(self.session.lines())
        self.press("F9")
        self.session.wait_for_line(r":window:side menu opened", after=before)
        wait_until(lambda: "GtkListBoxRow" in (self.focus_after(before) or ""), timeout=10)
        self.press("Down")
        self.press("Return")
        self.session.wait_for_line(r":settings:settings shown", after=before)
        # F9 and Escape: the keyboard comes back where it was.
        self.press("ctrl+l")
        before = len(self.session.lines())
        self.press("F9")
        wait_until(lambda: "GtkListBoxRow" in (self.focus_after(before) or ""), timeout=10)
        before = len(self.session.lines())
        self.press("Escape")
        self.session.wait_for_line(r":window:side menu closed", after=before)
        wait_until(lambda: "GtkText" in (self.focus_after(before) or ""), timeout=10)
        self.assertIsNone(self.lost_after(0))

        self.press("ctrl+q")
        self.assertEqual(self.session.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
