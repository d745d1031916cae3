#!/usr/bin/python3
"""Inside a harness with a simulated TV: what the TV was handed of a file is
its own, and the latest cast asked for wins.

A clip the TV plays is left alone when the user renames it, moves it to
another folder, touches it or deletes it: the TV is neither stopped nor
handed anything again, nothing is told, and its address still answers.
Written on while the TV has it, it is handed again once it stops changing,
and the TV goes on from where it was; the "Playbar" hint came once. A file
that goes on growing keeps its address answering with what the TV was
handed, and the user is told so, truly.

A library video being prepared with the window closed is ended by a later
cast-file of a song or of a clip: the later one is cast, never dropped nor
held behind "Optimizing", and nothing of the earlier one is handed after
it."""

import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from orbelle_session import OrbelleSession, wait_until, write_clip  # noqa: E402
from other_host import OtherHost  # noqa: E402
from simtv_log import TvLog  # noqa: E402

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 90
# Eight of the program's looks at the file the TV has: one that acted on a
# change would have done so by then.
LOOKS = 2.0


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True, timeout=180)


class WhatTheTvHasTest(unittest.TestCase):
    def started(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        session = OrbelleSession()
        self.addCleanup(session.close)
        tv = TvLog()
        session.start()
        tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        return tv, session

    def long_clip(self, session, name):
        clip = os.path.join(session.root, name)
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=60", "-c:v", "libx264",
               "-pix_fmt", "yuv420p", "-preset", "ultrafast", clip)
        return clip

    def other_host(self):
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)
        return other

    def test_a_clip_the_tv_plays_is_left_alone_when_renamed_moved_touched_or_deleted(self):
        tv, session = self.started()
        other = self.other_host()
        clip = self.long_clip(session, "clip.mp4")
        size = os.path.getsize(clip)
        address = tv.cast_file(session, clip, PREPARE_TIMEOUT)
        # Playing, a few seconds in.
        wait_until(lambda: int(re.search(r"int64 (-?\d+)", session.mpris_property("Position")).group(1)) > 2500000,
                   timeout=30)

        # Tidied away as a user tidies Downloads.
        mark = tv.mark()
        before = len(session.lines())
        renamed = os.path.join(session.root, "renamed.mp4")
        os.rename(clip, renamed)
        os.makedirs(os.path.join(session.root, "tidied"))
        moved = os.path.join(session.root, "tidied", "renamed.mp4")
        shutil.move(renamed, moved)
        later = time.time() + 3600
        os.utime(moved, (later, later))
        time.sleep(LOOKS)
        self.assertEqual(tv.calls("stop", after=mark), [])
        self.assertEqual(tv.calls("setMediaSource", after=mark), [])
        status, body = other.get(address, "-r", "0-1")
        self.assertEqual((status, len(body)), (206, 2))

        # Written on, as a download that paused: handed again once it stops,
        # and the TV goes on from where it was.
        with open(moved, "ab") as out:
            out.write(b"\0" * 4096)
        session.wait_for_line(r"changed after it was handed over", after=before)
        again = tv.wait_call("setMediaSource", after=mark, timeout=30)["args"]["source"]
        self.assertNotEqual(again, address)
        seek = tv.wait_call("seek", after=mark, timeout=30)
        self.assertGreater(seek["args"]["positionMilliseconds"], 2000)
        fetched = tv.wait_fetch(again, after=mark)
        self.assertEqual((fetched.get("status"), fetched.get("bytes")), (200, size + 4096), fetched)
        changes = [line for line in session.lines()[before:] if "changed after it was handed over" in line]
        self.assertEqual(len(changes), 1, changes)

        # Deleted: the TV's file all the same.
        mark = tv.mark()
        os.remove(moved)
        time.sleep(LOOKS)
        self.assertEqual(tv.calls("stop", after=mark), [])
        status, body = other.get(again, "-r", "0-1")
        self.assertEqual((status, len(body)), (206, 2))

        hints = [line for line in session.lines() if 'title="Playbar"' in line]
        self.assertEqual(len(hints), 1, hints)
        refused = [line for line in session.lines() if "alert shown tag=- " in line]
        self.assertEqual(refused, [])
        self.assertEqual(session.quit(), 0)

    def test_a_file_that_goes_on_growing_keeps_its_address_and_is_told_truly(self):
        tv, session = self.started()
        other = self.other_host()
        clip = self.long_clip(session, "recording.mp4")
        size = os.path.getsize(clip)
        address = tv.cast_file(session, clip, PREPARE_TIMEOUT)
        mark = tv.mark()
        before = len(session.lines())

        # 4 KiB every half second, as a recording or a log grows.
        stop = threading.Event()

        def grow():
            while not stop.wait(0.5):
                with open(clip, "ab") as out:
                    out.write(b"\0" * 4096)
        writer = threading.Thread(target=grow, daemon=True)
        writer.start()
        self.addCleanup(writer.join)
        self.addCleanup(stop.set)

        told = session.wait_for_alert(title="File still being written", after=before, timeout=60)
        self.assertEqual(told["message"],
                         '"recording.mp4" is still being written. The TV has only what was written when it was '
                         "cast: cast it again once it is complete.")
        # Its address answers with what the TV was handed, and no more.
        self.assertEqual(other.get(address, "-r", "%d-%d" % (size - 1, size - 1))[0], 206)
        self.assertEqual(other.get(address, "-r", "%d-%d" % (size, size + 4095))[0], 416)
        self.assertEqual(tv.calls("stop", after=mark), [])
        self.assertEqual(tv.calls("setMediaSource", after=mark), [])
        stop.set()
        self.assertEqual(session.quit(), 0)

    def test_a_cast_asked_for_during_a_preparation_wins_over_it(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        home = session.folders["home"]
        video = os.path.join(home, "Videos", "holiday.avi")
        song = os.path.join(home, "Music", "song.mp3")
        os.makedirs(os.path.dirname(video), exist_ok=True)
        os.makedirs(os.path.dirname(song), exist_ok=True)
        # Twenty minutes, so that its transcoding outlasts what follows
        # however fast the machine: four seconds encoded once and repeated.
        piece = os.path.join(session.root, "piece.avi")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=480x270:rate=25:duration=4", "-c:v", "mpeg4", "-q:v", "5", piece)
        ffmpeg("-stream_loop", "299", "-i", piece, "-c", "copy", video)
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "libmp3lame", song)
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)
        session.write_settings_after_first_run("http://127.0.0.1:2/")
        session.start()
        tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        session.wait_window()

        def preparing(before):
            session.activate("cast-file", video)
            session.wait_for_line(r"preparing holiday\.avi for casting", after=before, timeout=PREPARE_TIMEOUT)

        # A song named while the video is prepared, the window closed: the
        # song is prepared and cast; the video's preparation ends.
        before = len(session.lines())
        preparing(before)
        session.close_window()
        session.wait_window(visible=False)
        mark = tv.mark()
        session.activate("cast-file", song)
        session.wait_for_line(r"not cast: holiday\.avi: a later cast was asked for", after=before)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT)
        self.assertIn('"title":"Music"', cast["args"]["metadataJson"])
        self.assertEqual([line for line in session.lines()[before:] if 'title="Optimizing"' in line], [])

        # A clip named while the video is prepared again: the clip is cast,
        # and nothing of the video after it.
        before = len(session.lines())
        preparing(before)
        mark = tv.mark()
        session.activate("cast-file", clip)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT)
        self.assertTrue(cast["args"]["source"].endswith("/clip.mp4"), cast)
        session.wait_for_line(r"not cast: holiday\.avi: a later cast was asked for", after=before)
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        self.assertEqual(len(tv.calls("setMediaSource", after=mark)), 1)
        self.assertIsNone(session.process.poll())
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
