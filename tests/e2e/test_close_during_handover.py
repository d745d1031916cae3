#!/usr/bin/python3
"""Inside a harness with a simulated TV: the window closed the moment a
found video's hand-over began (the TV told to stop, the video still to
come) keeps the program for it: the TV gets the video, and the program
stays while it plays, also when the TV takes long to start it. Closed as a video the TV cannot fetch begins its
hand-over, the program stays while the hand-over climbs its ladder, and
once the last rung failed it ends, telling the failure the window never
showed by a desktop notification (a notification daemon on the session
bus, python-dbusmock's). So it does when the TV reports each rung's error
only after the load question came: the question goes with the error."""

import os
import re
import subprocess
import sys
import unittest

from orbelle_session import OrbelleSession, wait_until, write_file
from origin_log import serve_here
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 60
# The ladder of a video the TV cannot fetch, the next background tick and
# the end of the background task after it.
LADDER_TIMEOUT = 90
CLOSED = r"window closed with a video on the TV: the application keeps running"
BACK = r"activated while in the background: back in front"
LOAD_FAILED_TITLE = "Video loading failed"
# The question, held for the closed window, then taken away.
QUESTION_HELD = r"alert held until the window is back tag=110 "
QUESTION_WITHDRAWN = r"alert withdrawn tag=110"


def video_page(source):
    return '<!doctype html>\n<title>clip</title>\n<video src="%s" muted></video>\n' % source


class CloseDuringHandOverTest(unittest.TestCase):
    def notification_daemon(self, log):
        """A notification daemon on the session bus that logs each call."""
        daemon = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", "--template",
                                   "notification_daemon", "-l", log],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.terminate)
        return daemon

    def started(self):
        """The program on a session bus with a notification daemon, the TV's
        log, and where the daemon logs its calls."""
        tv = TvLog()
        session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0"})
        self.addCleanup(session.close)
        notified = os.path.join(session.root, "notifications.log")
        self.notification_daemon(notified)
        session.wait_bus_name("org.freedesktop.Notifications")
        return tv, session, notified

    def serve(self, session, pages):
        server, phone = serve_here(pages, os.path.join(session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        return phone

    @staticmethod
    def row(session, address, after):
        session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % address),
                              timeout=PAGE_TIMEOUT, after=after)

    @staticmethod
    def pick_and_close(session, tv):
        """Picks row 0 and closes the window as soon as the TV is told to
        stop: the video is still to come."""
        mark = tv.mark()
        session.activate("cast-video", 0)
        tv.wait_call("stop", after=mark, timeout=CONNECT_TIMEOUT)
        before = len(session.lines())
        session.close_window()
        session.wait_for_line(CLOSED, after=before)
        return mark

    def assert_only_the_failure_told(self, session, notified, after):
        session.wait_for_line(r'alert told by a desktop notification tag=109 title="%s"' % LOAD_FAILED_TITLE,
                              after=after, timeout=5)
        with open(notified, encoding="utf-8", errors="replace") as calls:
            told = [line for line in calls if " Notify " in line]
        self.assertTrue(any(LOAD_FAILED_TITLE in line for line in told), told)
        # The load questions the closed window held are no notification:
        # nobody could answer them there.
        self.assertFalse(any("Video loaded?" in line for line in told), told)

    def test_a_hand_over_under_way_keeps_the_program_and_its_failure_is_told(self):
        tv, session, notified = self.started()
        pages = os.path.join(session.root, "pages")
        write_file(pages, "dir/page.html", video_page("clips/a.mp4"))
        write_file(pages, "dir/clips/a.mp4", os.urandom(64 * 1024))
        write_file(pages, "dir/missing.html", video_page("clips/gone.mp4"))
        # A video the TV takes about 19 s to start, well past the load question.
        write_file(pages, "dir/slow.html", video_page("clips/a.mp4?trickle=4096&delay=1200"))
        phone = self.serve(session, pages)
        page, video = phone.base + "/dir/page.html", phone.base + "/dir/clips/a.mp4"
        missing, gone = phone.base + "/dir/missing.html", phone.base + "/dir/clips/gone.mp4"
        slow_page, slow = phone.base + "/dir/slow.html", phone.base + "/dir/clips/a.mp4?trickle=4096&delay=1200"

        def row(address, after):
            self.row(session, address, after)

        def pick_and_close():
            return self.pick_and_close(session, tv)

        session.write_settings_after_first_run(page)
        session.start()
        tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        row(video, 0)

        # The video still comes, and the program stays while it plays.
        mark = pick_and_close()
        cast = tv.wait_call("setMediaSource", after=mark, where=lambda r: r["args"]["source"] == video)
        self.assertEqual(cast["args"]["source"], video)
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        self.assertIsNone(session.process.poll())

        def back_and_open(address):
            before = len(session.lines())
            self.assertEqual(session.run_second().returncode, 0)
            session.wait_for_line(BACK, after=before)
            session.wait_window()
            shown = len(session.lines())
            session.activate("open-url", address)
            return shown

        # Back, then a video the TV is slow to start: the program stays until
        # the TV plays it, past the load question and the background ticks.
        shown = back_and_open(slow_page)
        row(slow, shown)
        mark = pick_and_close()
        fetched = tv.wait_fetch(slow, after=mark, timeout=LADDER_TIMEOUT)
        self.assertEqual(fetched.get("status"), 200, fetched)
        self.assertIsNone(session.process.poll(), "the program left while the TV started the video")
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)

        # Back, then a video the TV cannot fetch, closed on the same way.
        shown = back_and_open(missing)
        row(gone, shown)
        mark = pick_and_close()
        # Each rung fails; the program stays until the ladder ends.
        wait_until(lambda: len(tv.calls("setMediaSource", after=mark)) >= 2, timeout=LADDER_TIMEOUT)
        self.assertIsNone(session.process.poll(), "the program left in the middle of the hand-over")
        self.assertEqual(session.wait_exit(timeout=LADDER_TIMEOUT), 0)
        self.assert_only_the_failure_told(session, notified, shown)

    def test_a_tv_error_after_the_load_question_is_told(self):
        tv, session, notified = self.started()
        pages = os.path.join(session.root, "pages")
        # The origin answers after 4 s, sends a first piece, then stalls:
        # the TV gives up on it about 9 s after it asked, each rung past the
        # load question, six seconds after the source was set.
        stalled = "clips/a.mp4?wait=4000&trickle=4096&delay=7000"
        write_file(pages, "dir/page.html", video_page(stalled))
        write_file(pages, "dir/clips/a.mp4", os.urandom(64 * 1024))
        phone = self.serve(session, pages)
        session.write_settings_after_first_run(phone.base + "/dir/page.html")
        session.start()
        tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        self.row(session, phone.base + "/dir/" + stalled, 0)

        def past(pattern, after):
            """The index past the first line from `after` on that matches."""
            session.wait_for_line(pattern, after=after, timeout=LADDER_TIMEOUT)
            lines = session.lines()
            return next(i for i in range(after, len(lines)) if re.search(pattern, lines[i])) + 1

        before = len(session.lines())
        mark = self.pick_and_close(session, tv)
        # Each rung: the question held for the window, then taken away by
        # the TV's error, and the next rung handed.
        for rung in range(3):
            before = past(QUESTION_WITHDRAWN, past(QUESTION_HELD, before))
            self.assertEqual(len(tv.calls("setMediaSource", after=mark)), rung + 1)
            failed = [r for r in tv.records()[mark:] if r.get("event") == "fetch" and r.get("error")]
            self.assertEqual(len(failed), rung + 1, failed)
            self.assertIsNone(session.process.poll(), "the program left in the middle of the hand-over")
        self.assertEqual(session.wait_exit(timeout=LADDER_TIMEOUT), 0)
        self.assert_only_the_failure_told(session, notified, before)


if __name__ == "__main__":
    unittest.main()
