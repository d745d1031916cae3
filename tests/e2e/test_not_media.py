#!/usr/bin/python3
"""Inside a harness with a simulated TV: a file handed to the running
program that is not media (a text file, random bytes named like a clip)
gets a message naming it and nothing reaches the TV; a real clip handed
over the same way is cast."""

import os
import random
import shutil
import unittest

from orbelle_session import OrbelleSession, write_clip
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PROBE_TIMEOUT = 30
SPLASH_METADATA = '{"title":"Orbelle"}'
NOT_MEDIA = '"%s" is not a video, a song or a picture. Nothing was sent to the TV.'
# The calls that change what the TV plays.
COMMANDS = ("play", "pause", "stop", "seek", "setMediaSource")


class NotMediaTest(unittest.TestCase):
    def test_files_that_are_not_media_never_reach_the_tv(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        notes = os.path.join(session.root, "notes.txt")
        with open(notes, "w") as out:
            out.write("Shopping list\n- milk\n- bread\n")
        noise = os.path.join(session.root, "clip.mp4")
        with open(noise, "wb") as out:
            # The same noise each run: about one in a hundred random draws
            # reads as a stream to the probe.
            out.write(random.Random(1).randbytes(50 * 1024))
        clip = os.path.join(session.root, "real clip.mp4")
        write_clip(clip)

        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        # The splash picture goes to the TV on connecting: nothing after it.
        tv.wait_call("setMediaSource", where=lambda r: r["args"]["metadataJson"] == SPLASH_METADATA)
        mark = tv.mark()
        for path in (notes, noise):
            shown = len(session.lines())
            result = session.run_second(path)
            self.assertEqual(result.returncode, 0, result.stderr)
            alert = session.wait_for_alert(title="Item not playable", after=shown, timeout=PROBE_TIMEOUT)
            self.assertEqual(alert["message"], NOT_MEDIA % os.path.basename(path))
        self.assertEqual([r for r in tv.records()[mark:] if r.get("event") == "call" and r.get("method") in COMMANDS],
                         [])

        # A clip handed over the same way goes to the TV.
        result = session.run_second(clip)
        self.assertEqual(result.returncode, 0, result.stderr)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                            where=lambda r: r["args"]["source"].endswith("/real%20clip.mp4"))
        self.assertEqual(tv.wait_fetch(cast["args"]["source"], after=mark).get("status"), 200)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
