#!/usr/bin/python3
"""Inside a harness with a simulated TV: a cast that ends leaves nothing of
itself behind.

A page video whose pick ended while it was still worked out (the quality
question up, its probe out), by a file named to cast that turns out not to
be media, is not marked as cast: nothing says "Now casting:" for it, the
program quits once the window closes while the TV shows only the splash,
and the video picked again goes to the TV. Nor does a cast asked for in the
pause between a pick's stop and its source hold picking: the next pick is
handed over. Stop while a library video is prepared, or while a file still
being written is waited for, ends that cast: the TV is handed nothing of
it, and no hint about its playback comes.

Pages and media are served by origin_server.py on the phone side."""

import glob
import os
import random
import re
import shutil
import time
import unittest

from orbelle_session import OrbelleSession, SessionError, wait_until, write_clip, write_file, write_slowly
from origin_log import serve_here
from simtv_log import TvLog
from test_cast_handoff import MASTER, QUALITY_CHOICE, VARIANT, video_page
from test_not_media import COMMANDS, NOT_MEDIA
from test_what_the_tv_has import ffmpeg

CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 60
PREPARE_TIMEOUT = 90
QUALITY = 113
# The program quits this soon once the window closed with nothing on the
# TV (it takes one or two seconds).
QUIT_AFTER_CLOSE = 10
# A row that changes does so as soon as its cast changes: given this long.
ROW_SETTLE = 5
# The origin answers the probe of the slow video this late: the later cast
# comes while it is out.
PROBE_WAIT_MS = 4000
# A pick that goes: its stop, the 2-s pause and its source, with slack.
HANDED_WITHIN = 10
# What came after a preparation, or after a file stopped changing, before
# the TV was handed it: the second of quiet the program waits for, the
# reading, the stop and its 2-s pause, with slack.
HAND_OVER_AFTER = 7
# A 20-s clip written in steps over this long: well past the Stop, well
# within the program's wait for a file that changes.
WRITTEN_OVER = 8.0
ROW = re.compile(r'found video row (".*")$')


def offer(video):
    return '"Tap here to cast video:" "%s"' % video


class CastEndedTest(unittest.TestCase):
    def setUp(self):
        self.tv = TvLog()
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0"})
        self.addCleanup(self.session.close)
        self.pages = os.path.join(self.session.root, "pages")

    def serve(self):
        server, origin = serve_here(self.pages, os.path.join(self.session.root, "origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        return origin

    def start_on(self, page):
        self.session.write_settings_after_first_run(page)
        self.session.start()
        self.tv.wait_ready_for_picks(CONNECT_TIMEOUT)

    def wait_offer(self, video, after=0):
        self.session.wait_for_line(re.escape("found video row " + offer(video)), timeout=PAGE_TIMEOUT, after=after)

    def row(self):
        """The found-video row as last logged (it logs each change)."""
        rows = [ROW.search(line) for line in self.session.lines()]
        return [match.group(1) for match in rows if match][-1]

    def assert_row_offers(self, video):
        try:
            wait_until(lambda: self.row() == offer(video), timeout=ROW_SETTLE)
        except SessionError:
            self.assertEqual(self.row(), offer(video))

    def commands(self, mark):
        return [r["method"] for r in self.tv.records()[mark:] if r.get("event") == "call" and r["method"] in COMMANDS]

    def assert_handed(self, video, mark, timeout=HANDED_WITHIN):
        """The TV is told to stop after `mark`, then given the video."""
        try:
            stop = self.tv.wait_call("stop", after=mark, timeout=timeout)
            self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop), timeout=HANDED_WITHIN,
                              where=lambda r: r["args"]["source"] == video)
        except SessionError:
            self.fail("%s was not handed to the TV; it was sent %s" % (video, self.commands(mark)))

    def cast_file(self, path):
        """cast-file of a clip; answers the TV's setMediaSource of it."""
        mark = self.tv.mark()
        self.session.activate("cast-file", path)
        name = "/" + os.path.basename(path)
        return self.tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                                 where=lambda r: "/handed/" in r["args"]["source"] and
                                 r["args"]["source"].endswith(name))

    def test_a_pick_ended_by_a_later_cast_leaves_no_mark(self):
        write_file(self.pages, "hls/master.html", video_page("master.m3u8"))
        write_file(self.pages, "hls/master.m3u8", MASTER)
        for name in ("720.m3u8", "360.m3u8"):
            write_file(self.pages, "hls/" + name, VARIANT)
        notes = os.path.join(self.session.root, "notes.txt")
        write_file(self.session.root, "notes.txt", "Shopping list\n- milk\n")
        origin = self.serve()
        master = origin.base + "/hls/master.m3u8"
        self.start_on(origin.base + "/hls/master.html")
        self.wait_offer(master)

        # Picked: the master is read and the quality question waits.
        picked = len(self.session.lines())
        self.session.activate("cast-video", 0)
        self.assertEqual(self.session.wait_for_alert(title=QUALITY_CHOICE, after=picked)["tag"], QUALITY)
        with self.subTest("nothing says Now casting while the question waits"):
            # A redraw the question brings comes with it; a second more.
            time.sleep(1.0)
            self.assertEqual([line for line in self.session.lines()[picked:] if '"Now casting:"' in line], [])

        # Another program hands over a file that is not media: the pick
        # ends, its question goes, and nothing reached the TV.
        mark = self.tv.mark()
        shown = len(self.session.lines())
        self.assertEqual(self.session.run_second(notes).returncode, 0)
        told = self.session.wait_for_alert(title="Item not playable", after=shown)
        self.assertEqual(told["message"], NOT_MEDIA % "notes.txt")
        self.session.wait_for_line(r"alert withdrawn tag=%d" % QUALITY, after=picked)
        self.assertEqual(self.commands(mark), [])
        with self.subTest("the ended pick leaves the row offering the video"):
            self.assert_row_offers(master)

        # The TV shows only the splash: closed, the program quits.
        self.session.answer_alert(0)
        closed = len(self.session.lines())
        self.session.close_window()
        try:
            self.assertEqual(self.session.wait_exit(timeout=QUIT_AFTER_CLOSE), 0)
        except SessionError:
            self.fail("the program still runs %d s after the window closed: %s" %
                      (QUIT_AFTER_CLOSE, self.session.lines()[closed:][-3:]))

    def test_a_page_video_is_handed_when_picked_again_after_a_later_cast(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        slow = "clips/slow?wait=%d" % PROBE_WAIT_MS
        write_file(self.pages, "dir/slow.html", video_page(slow))
        write_file(self.pages, "dir/clips/slow", os.urandom(64 * 1024))
        write_file(self.pages, "dir/page.html", video_page("clips/page.mp4"))
        write_file(self.pages, "dir/clips/page.mp4", os.urandom(64 * 1024))
        clip = os.path.join(self.session.root, "clip.mp4")
        write_clip(clip)
        # Noise named like a clip: the same each run, one the probe does
        # not read as a stream.
        noise = os.path.join(self.session.root, "noise.mp4")
        write_file(self.session.root, "noise.mp4", random.Random(1).randbytes(50 * 1024))
        origin = self.serve()
        slow_video = origin.base + "/dir/" + slow
        video = origin.base + "/dir/clips/page.mp4"
        self.start_on(origin.base + "/dir/slow.html")
        self.wait_offer(slow_video)

        with self.subTest("a pick ended while its probe is out"):
            # Its address says nothing of its kind: it is probed first, and
            # while the probe waits for its answer a file that is not media
            # is named to cast-file.
            asked = origin.mark()
            self.session.activate("cast-video", 0)
            origin.wait_request("/dir/" + slow, after=asked, where=lambda r: r["range"] == "bytes=0-1")
            mark = self.tv.mark()
            shown = len(self.session.lines())
            self.session.activate("cast-file", noise)
            told = self.session.wait_for_alert(title="Item not playable", after=shown)
            self.assertEqual(told["message"], NOT_MEDIA % "noise.mp4")
            self.assertEqual(self.commands(mark), [])
            self.session.answer_alert(0)
            self.assert_row_offers(slow_video)
            mark = self.tv.mark()
            self.session.activate("cast-video", 0)
            self.assert_handed(slow_video, mark, timeout=PROBE_WAIT_MS / 1000 + HANDED_WITHIN)

        with self.subTest("a cast asked for in a pick's pause"):
            shown = len(self.session.lines())
            self.session.activate("open-url", origin.base + "/dir/page.html")
            self.wait_offer(video, after=shown)
            # Handed at once: the TV is stopped, and within the 2-s pause
            # before its source a file is cast.
            mark = self.tv.mark()
            self.session.activate("cast-video", 0)
            self.tv.wait_call("stop", after=mark, timeout=HANDED_WITHIN)
            self.cast_file(clip)
            self.assertEqual([r for r in self.tv.calls("setMediaSource", after=mark) if r["args"]["source"] == video],
                             [], "the file came after the pause: the page's video went first")
            wait_until(lambda: "Playing" in self.session.mpris_property("PlaybackStatus"), timeout=30)
            self.assert_row_offers(video)
            mark = self.tv.mark()
            self.session.activate("cast-video", 0)
            self.assert_handed(video, mark)
        self.assertEqual(self.session.quit(), 0)

    def test_stop_during_a_preparation_or_a_wait_for_a_file_hands_nothing_over(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        home = self.session.folders["home"]
        video = os.path.join(home, "Videos", "holiday.avi")
        os.makedirs(os.path.dirname(video))
        # Four minutes, prepared in seconds: four encoded once and repeated.
        piece = os.path.join(self.session.root, "piece.avi")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=480x270:rate=25:duration=4", "-c:v", "mpeg4", "-q:v", "5", piece)
        ffmpeg("-stream_loop", "59", "-i", piece, "-c", "copy", video)
        whole = os.path.join(self.session.root, "whole.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=20", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-preset", "ultrafast", whole)
        with open(whole, "rb") as source:
            data = source.read()
        growing = os.path.join(self.session.root, "growing.mp4")
        # The preparation's file while it is written.
        preparing = os.path.join(self.session.documents, "videos", "cache", "*.tmp")
        self.start_on("http://127.0.0.1:2/")
        self.session.wait_window()

        def stopped():
            mark = self.tv.mark()
            self.session.activate("stop-cast")
            self.tv.wait_call("stop", after=mark)
            return mark

        def assert_nothing_handed(mark, before, name):
            handed = [r["args"]["source"] for r in self.tv.calls("setMediaSource", after=mark)
                      if r["args"]["source"].endswith(name)]
            self.assertEqual(handed, [])
            self.assertNotIn("Playing", self.session.mpris_property("PlaybackStatus"))
            self.assertEqual([line for line in self.session.lines()[before:] if 'title="Playbar"' in line], [])

        with self.subTest("Stop while a library video is prepared"):
            before = len(self.session.lines())
            self.session.activate("cast-file", video)
            # Stopped once its transcoding writes.
            wait_until(lambda: glob.glob(preparing), timeout=PREPARE_TIMEOUT)
            mark = stopped()
            # Its preparation ends, finished or cancelled; a hand-over of it
            # would have come by then.
            wait_until(lambda: not glob.glob(preparing), timeout=PREPARE_TIMEOUT)
            time.sleep(HAND_OVER_AFTER)
            assert_nothing_handed(mark, before, ".mp4")

        with self.subTest("Stop while a file still being written is waited for"):
            before = len(self.session.lines())
            writer = write_slowly(data, growing, WRITTEN_OVER)
            self.addCleanup(writer.join)
            self.session.activate("cast-file", growing)
            self.session.wait_for_line(r"growing\.mp4 changed while it was read", after=before)
            mark = stopped()
            writer.join()
            # Once it stopped changing, a hand-over of it would have come.
            time.sleep(HAND_OVER_AFTER)
            assert_nothing_handed(mark, before, "/growing.mp4")
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
