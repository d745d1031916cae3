#!/usr/bin/python3
"""Inside a harness with a simulated TV: the window closed while a video
plays on the TV goes and the program keeps serving it; a second start
brings the window back (and the program stays), a later close takes it
away again, and the desktop's media controls' Raise brings it back the
same way, as does an address handed over by a second start (it loads).
Each time it is back, the menu and the application's shortcuts work, typed
as the keyboard would (the last Ctrl+Q ends the program). A question asked
while the window is closed waits for it and comes back with it, on top of
it and attached to it. The TV is never
told to stop or given another source. While the window is closed the TV
leaves DNS-SD for a while and comes back: the program keeps serving it and
takes it up again."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from harnesslib import in_side  # noqa: E402
from orbelle_session import DEADLINE, MPRIS_NAME, MPRIS_PATH, OrbelleSession, wait_until, write_clip  # noqa: E402
from simtv_log import TvLog  # noqa: E402

SIMTV = os.path.join(HERE, "..", "simtv", "simtv.py")

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
# How long the program must outlive its return to the front (it once quit
# a moment later).
STAYS_SECONDS = 5
SPLASH_METADATA = '{"title":"Orbelle"}'
CLOSED = r"window closed with a video on the TV: the application keeps running"
BACK = r"activated while in the background: back in front"
# Nothing listens there: the typed address fails to load, and says so.
TYPED_ADDRESS = "http://127.0.0.1:3/typed-%d"
FORWARDED_ADDRESS = "http://127.0.0.1:3/forwarded"
# The TV's announcement is gone longer than one 10-second background tick,
# so a tick falls while it is gone; and again after it is back.
GONE_SECONDS = 11
TICK_SECONDS = 11
ENDED = r"media ended in the background|background task ended with the window closed"
SYNC = "Sync your bookmarks"


def stacked(env):
    """The X windows on the root window, the bottom one first (libX11's
    XQueryTree through ctypes; no window manager reparents them)."""
    import ctypes
    import ctypes.util
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                               ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                               ctypes.POINTER(ctypes.c_uint)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(env["DISPLAY"].encode())
    try:
        root, parent, count = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        children = ctypes.POINTER(ctypes.c_ulong)()
        x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                       ctypes.byref(children), ctypes.byref(count))
        order = [children[i] for i in range(count.value)]
        if children:
            x11.XFree(children)
        return order
    finally:
        x11.XCloseDisplay(display)


def transient_for(env, window):
    """The window an X window is transient for (WM_TRANSIENT_FOR), or None."""
    result = subprocess.run(["xprop", "-id", str(window), "WM_TRANSIENT_FOR"], env=env, capture_output=True,
                            text=True, timeout=30)
    found = re.search(r"window id # (0x[0-9a-f]+)", result.stdout)
    return int(found.group(1), 16) if found else None


class CloseDuringCastTest(unittest.TestCase):
    def wait_windows(self, session, count):
        wait_until(lambda: len(session.windows()) == count, timeout=DEADLINE)
        return session.windows()

    def use_menu_and_shortcuts(self, session, round_number):
        """The header's menu (F9 opens and closes it) and each application
        shortcut, typed into the window that came back."""
        while len(session.windows()) > 1:
            session.answer_alert(0)
            time.sleep(0.5)
        main = session.windows()[0]
        for key, line in (("F9", r":window:side menu opened"), ("F9", r":window:side menu closed"),
                          ("ctrl+comma", r":settings:settings shown")):
            before = len(session.lines())
            session.press_keys(main, key)
            session.wait_for_line(line, after=before)
        address = TYPED_ADDRESS % round_number
        failed = r"load failed .*url=%s" % address
        before = len(session.lines())
        session.press_keys(main, "ctrl+l")
        subprocess.run(["xdotool", "type", "--delay", "20", address], env=session.env, check=True, timeout=60)
        session.press_keys(main, "Return")
        session.wait_for_line(failed, after=before)
        for key in ("F5", "ctrl+r"):
            before = len(session.lines())
            session.press_keys(main, key)
            session.wait_for_line(failed, after=before)
        session.press_keys(main, "ctrl+question")
        shortcuts = [window for window in self.wait_windows(session, 2) if window != main]
        session.press_keys(shortcuts[0], "Escape")
        self.wait_windows(session, 1)

    def question_while_closed(self, session):
        """A question asked while the window is closed shows nowhere, and
        comes back with the window: over it and attached to it."""
        before = len(session.lines())
        session.activate("bookmarks-sync")
        session.wait_for_line(r'alert (shown|held until the window is back) tag=103 title="%s"' % SYNC, after=before)
        self.assertEqual(session.windows(), [], "the question shows while the window is closed")
        return before

    def assert_question_over_window(self, session, asked):
        session.wait_for_alert(title=SYNC, after=asked)
        shown = self.wait_windows(session, 2)
        main = [w for w in shown if transient_for(session.env, w) is None]
        question = [w for w in shown if w not in main]
        self.assertEqual(len(main), 1, shown)
        self.assertEqual([transient_for(session.env, w) for w in question], main)
        order = [w for w in stacked(session.env) if w in shown]
        self.assertEqual(order, main + question, "the question is not over the window")

    def tv_gone_for_a_while(self, session, tv, address):
        """With the window closed, the TV's announcement goes and comes back:
        the program stays, serves the TV's file and takes the TV up again."""
        def control(command):
            subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"],
                            command], check=True, capture_output=True, timeout=30)

        def ended():
            return session.process.poll() is not None or \
                any(re.search(ENDED, line) for line in session.lines()[before:])
        before = len(session.lines())
        control("withdraw")
        session.wait_for_line(r'player lost name=', after=before, timeout=30)
        time.sleep(GONE_SECONDS)
        self.assertFalse(ended(), "the program let the TV go while it was away: %s" % session.lines()[before:])
        mark = tv.mark()
        control("announce")
        wait_until(lambda: ended() or tv.calls("addStatusCallback", after=mark), timeout=60)
        self.assertFalse(ended(), "the program let the TV go: %s" % session.lines()[before:])
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        time.sleep(TICK_SECONDS)
        self.assertFalse(ended(), "the program let the TV go after it was back: %s" % session.lines()[before:])
        # The TV still gets its file from the program.
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        fetched = subprocess.run(in_side(state, "tv", ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                                       "--max-time", "30", "-r", "0-99", address]),
                                 capture_output=True, text=True, timeout=60)
        self.assertIn(fetched.stdout, ("200", "206"), fetched)

    def test_closed_window_comes_back_and_the_program_stays(self):
        for tool, package in (("ffmpeg", "ffmpeg"), ("xdotool", "xdotool")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)

        session.start()
        # The introduction's window goes: the main window is the one left.
        session.wait_for_line(r":shell:introduction shown")
        session.activate("intro-button")
        session.wait_window()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        # The splash picture goes first; the clip comes after it.
        tv.wait_call("setMediaSource", where=lambda r: SPLASH_METADATA in r.get("args", {}).values())
        mark = tv.mark()
        session.activate("cast-file", clip)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                            where=lambda r: any(str(v).endswith(".mp4") for v in r.get("args", {}).values()))
        address = next(str(v) for v in cast["args"].values() if str(v).endswith(".mp4"))
        tv.wait_fetch(address, after=mark)
        # The TV says it plays (the desktop's media controls show it).
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        playing = tv.mark()

        for round_number, bring_back in enumerate(("second start", "raise", "forwarded address")):
            # The alerts on show (the local-media screen's, the return's
            # question) are answered first: the main window is left alone.
            while len(session.windows()) > 1:
                session.answer_alert(0)
                time.sleep(0.5)
            before = len(session.lines())
            session.close_window()
            session.wait_for_line(CLOSED, after=before)
            session.wait_window(visible=False)
            if round_number == 0:
                self.tv_gone_for_a_while(session, tv, address)
            asked = self.question_while_closed(session) if bring_back == "raise" else None

            before = len(session.lines())
            if bring_back == "second start":
                self.assertEqual(session.run_second().returncode, 0)
            elif bring_back == "raise":
                session.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Raise")
            else:
                self.assertEqual(session.run_second(FORWARDED_ADDRESS).returncode, 0)
                session.wait_for_line(r"load failed .*url=%s" % FORWARDED_ADDRESS, after=before)
            session.wait_for_line(BACK, after=before)
            session.wait_window()
            if asked is not None:
                self.assert_question_over_window(session, asked)
            time.sleep(STAYS_SECONDS)
            self.assertIsNone(session.process.poll(), "the program left after coming back (%s)" % bring_back)
            session.wait_window()
            self.use_menu_and_shortcuts(session, round_number)

        stopped = [r for r in tv.records()[playing:] if r.get("event") == "call" and
                   r.get("method") in ("stop", "setMediaSource")]
        self.assertEqual(stopped, [])
        session.press_keys(session.windows()[0], "ctrl+q")
        self.assertEqual(session.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
