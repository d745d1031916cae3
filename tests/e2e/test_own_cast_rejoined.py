#!/usr/bin/python3
"""Inside a harness with a simulated TV: a photo of the Pictures folder (cast
as "Photos") and a song of the Music folder (cast under its tag title) stay
on the TV when the TV leaves DNS-SD and is taken up again, and the song
stays when the program starts again and rejoins the TV: the splash goes
only over media of others."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from orbelle_session import OrbelleSession, wait_until, write_photo
from simtv_log import TvLog

SIMTV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simtv", "simtv.py")
CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
SPLASH_METADATA = '{"title":"Orbelle"}'
KEPT = r"splash left out: the TV plays media of ours"
SONG_TITLE = "Blue Monday"


def write_song(path):
    """Ten minutes of a tone with title and artist tags (needs ffmpeg)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=600", "-metadata", "title=" + SONG_TITLE,
                    "-metadata", "artist=New Order", "-c:a", "libmp3lame", "-b:a", "32k", path],
                   check=True, timeout=120)


def title_of(call):
    return json.loads(call["args"]["metadataJson"]).get("title")


class OwnCastRejoinedTest(unittest.TestCase):
    def tv_control(self, command):
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"], command],
                       check=True, capture_output=True, timeout=30)

    def cast(self, session, tv, path, title):
        """path named to cast-file once: the TV gets it under title (a song
        under its tag title, though the grid may not have read its tags yet)
        and reads it."""
        mark = tv.mark()
        session.activate("cast-file", path)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                            where=lambda r: "/handed/" in r["args"]["source"])
        self.assertEqual(title_of(cast), title, cast)
        fetched = tv.wait_fetch(cast["args"]["source"], after=mark)
        self.assertIn(fetched.get("status"), (200, 206), fetched)
        return cast["args"]["source"]

    def splash_decided(self, session, tv, mark, before):
        """After the connect past mark: the splash step's outcome, "kept" or
        "splash"."""
        def outcome():
            if tv.calls("setMediaSource", after=mark):
                return "splash"
            if any(re.search(KEPT, line) for line in session.lines()[before:]):
                return "kept"
            return None
        tv.wait_call("addStatusCallback", after=mark, timeout=CONNECT_TIMEOUT)
        return wait_until(outcome, timeout=CONNECT_TIMEOUT)

    def taken_up_again(self, session, tv):
        name = os.environ["ORBELLE_SIMTV_NAME"]
        before = len(session.lines())
        self.tv_control("withdraw")
        session.wait_for_line(r'player lost name="%s"' % re.escape(name), after=before, timeout=CONNECT_TIMEOUT)
        mark = tv.mark()
        self.tv_control("announce")
        return self.splash_decided(session, tv, mark, before)

    def test_the_users_photo_and_song_stay_when_the_tv_is_taken_up_again(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        photo = os.path.join(session.folders["home"], "Pictures", "beach.jpg")
        song = os.path.join(session.folders["home"], "Music", "song.mp3")
        write_photo(photo)
        write_song(song)
        session.write_settings_after_first_run("http://127.0.0.1:2/")

        joined = tv.mark()
        session.start()
        tv.wait_call("setMediaSource", after=joined, timeout=CONNECT_TIMEOUT,
                     where=lambda r: r["args"]["metadataJson"] == SPLASH_METADATA)

        outcomes = {}
        for what, path, title in (("photo", photo, "Photos"), ("song", song, SONG_TITLE)):
            self.cast(session, tv, path, title)
            outcomes[what] = self.taken_up_again(session, tv)
            print("%s, the TV taken up again: %s" % (what, outcomes[what]), file=sys.stderr)

        # The program ends, the TV plays the song on; the next start rejoins it.
        self.cast(session, tv, song, SONG_TITLE)
        self.assertEqual(session.quit(), 0)
        mark = tv.mark()
        session.start()
        outcomes["song after a restart"] = self.splash_decided(session, tv, mark, 0)
        print("song after a restart: %s" % outcomes["song after a restart"], file=sys.stderr)

        self.assertEqual(outcomes, {"photo": "kept", "song": "kept", "song after a restart": "kept"})
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
