#!/usr/bin/python3
"""Inside a harness with a simulated TV: a video file of this computer
given to app.cast-file reaches the connected TV, which fetches it from the
program's web server. "Open Browser" in the alert that follows loads the
product site's browser page in the browser. A clip given while it is still
being written (a download finishing) is cast once it stopped changing,
whole. A library video whose preparation the closed window finds under
way is still cast when it is ready.

Another host in the TV's network reads such a file only by the address
the TV was given, only while the TV has it: not once the TV was stopped or
disconnected, and never by a name in the temporary folder."""

import os
import re
import shutil
import subprocess
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from orbelle_session import OrbelleSession, wait_until, write_clip, write_slowly  # noqa: E402
from other_host import OtherHost  # noqa: E402
from simtv_log import TvLog  # noqa: E402

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
# How long the download is written: well past the reading of its first
# pieces, well within the program's wait for a file that changes.
DOWNLOAD_SECONDS = 4.0
REFUSED = ("Item not playable", "File still being written")


class CastLocalMediaTest(unittest.TestCase):
    def session_with_a_clip(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        session = OrbelleSession()
        self.addCleanup(session.close)
        clip = os.path.join(session.root, "picked clip.mp4")
        write_clip(clip)
        return TvLog(), session, clip

    def test_picked_video_reaches_the_tv(self):
        tv, session, clip = self.session_with_a_clip()

        joined = tv.mark()
        session.start()
        tv.wait_call("addStatusCallback", after=joined, timeout=CONNECT_TIMEOUT)
        mark = tv.mark()
        session.activate("cast-file", clip)

        def is_clip(record):
            values = [str(v) for v in record.get("args", {}).values()]
            return any(v.startswith("http") and v.endswith(".mp4") for v in values)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT, where=is_clip)
        address = next(str(v) for v in cast["args"].values() if str(v).endswith(".mp4"))
        fetched = tv.wait_fetch(address, after=mark)
        self.assertEqual(fetched.get("status"), 200, fetched)

        # The empty Pictures folder is said by the page, not by an alert: the
        # "Playbar" alert is the one on top, answered with "Open Browser".
        playbar = session.wait_for_alert(title="Playbar")
        self.assertEqual(playbar["tag"], 101)
        session.wait_for_line(r"the Photos folder is empty")
        self.assertFalse(any('title="Photos"' in line for line in session.lines()))
        before = len(session.lines())
        session.answer_alert(1)
        session.wait_for_line(r"load failed .*url=http://127\.0\.0\.1:2/browser\.html", after=before)

        # A download still being written: read, found changing, read again
        # once it stopped; the TV gets all of it.
        with open(clip, "rb") as source:
            data = source.read()
        download = os.path.join(session.root, "download.mp4")
        mark = tv.mark()
        before = len(session.lines())
        writer = write_slowly(data, download, DOWNLOAD_SECONDS)
        self.addCleanup(writer.join)
        session.activate("cast-file", download)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                            where=lambda r: r["args"]["source"].endswith("/download.mp4"))
        self.assertFalse(writer.is_alive())
        session.wait_for_line(r"download\.mp4 changed while it was read", after=before)
        fetched = tv.wait_fetch(cast["args"]["source"], after=mark)
        self.assertEqual((fetched.get("status"), fetched.get("bytes")), (200, len(data)), fetched)
        refused = [line for line in session.lines()[before:]
                   if any('alert shown tag=- title="%s"' % title in line for title in REFUSED)]
        self.assertEqual(refused, [])
        self.assertEqual(session.quit(), 0)

    def test_an_item_prepared_while_the_window_is_closed_is_cast(self):
        """The window closed while a library video is prepared: the
        preparation goes on, the program stays for it, and the video is
        cast once it is ready."""
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        video = os.path.join(session.folders["home"], "Videos", "holiday.avi")
        os.makedirs(os.path.dirname(video), exist_ok=True)
        # Long enough that its transcoding outlasts the window's close.
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=960x540:rate=25:duration=40", "-c:v", "mpeg4", "-q:v", "5", video],
                       check=True, timeout=120)
        # Past the first run: only the main window is shown.
        session.write_settings_after_first_run("http://127.0.0.1:2/")
        joined = tv.mark()
        session.start()
        tv.wait_call("addStatusCallback", after=joined, timeout=CONNECT_TIMEOUT)
        session.wait_window()
        mark = tv.mark()
        before = len(session.lines())
        session.activate("cast-file", video)
        session.wait_for_line(r"preparing .*holiday\.avi.* for casting", after=before, timeout=PREPARE_TIMEOUT)
        session.close_window()
        session.wait_for_line(r"window closed with a video on the TV: the application keeps running", after=before)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                            where=lambda r: r["args"]["source"].endswith(".mp4"))
        fetched = tv.wait_fetch(cast["args"]["source"], after=mark)
        self.assertEqual(fetched.get("status"), 200, fetched)
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        self.assertIsNone(session.process.poll())
        self.assertFalse(any("media ended in the background" in line for line in session.lines()[before:]))

    def test_a_picked_file_is_served_only_while_the_tv_has_it(self):
        tv, session, clip = self.session_with_a_clip()
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)

        joined = tv.mark()
        session.start()
        tv.wait_call("addStatusCallback", after=joined, timeout=CONNECT_TIMEOUT)
        splash = tv.wait_call("setMediaSource", after=joined, timeout=CONNECT_TIMEOUT)["args"]["source"]
        base = "%s://%s" % urllib.parse.urlsplit(splash)[:2]
        self.assertEqual(other.get(splash)[0], 200)

        def cast_clip():
            return tv.cast_file(session, clip, PREPARE_TIMEOUT)

        # While the TV has it, its address serves anyone who has it, ranges
        # included.
        first = cast_clip()
        status, body = other.get(first, "-r", "0-1")
        self.assertEqual((status, len(body)), (206, 2))
        # Nothing of it is put in the temporary folder, and nothing there is
        # served by a name below it.
        in_tmp = sorted(os.listdir(session.tmp))
        old_form = os.path.join(session.tmp, "0123456789abcdef")
        os.makedirs(old_form)
        shutil.copy(clip, old_form)
        by_old_form = other.get(base + "/tmp/0123456789abcdef/picked%20clip.mp4")

        mark = tv.mark()
        session.activate("stop-cast")
        tv.wait_call("stop", after=mark)
        after_stop = other.get(first)

        second = cast_clip()
        mark = tv.mark()
        session.activate("disconnect")
        tv.wait_call("stop", after=mark)
        after_disconnect = other.get(second)
        for what, (status, body) in (("after stop-cast", after_stop), ("after disconnect", after_disconnect),
                                     ("by a name in the temporary folder", by_old_form)):
            print("another host reads the clip %s: %d, %d bytes" % (what, status, len(body)), file=sys.stderr)
        self.assertEqual(after_stop[0], 404)
        self.assertEqual(after_disconnect[0], 404)
        self.assertEqual(by_old_form[0], 404)
        self.assertEqual(in_tmp, ["splash.jpg"])
        for address in (first, second):
            self.assertRegex(address, "^" + re.escape(base) + r"/handed/[0-9a-f]{32}/picked%20clip\.mp4$")
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
