#!/usr/bin/python3
"""Inside a harness with a simulated TV: a video file of this computer
given to app.cast-file reaches the connected TV, which fetches it from the
program's web server. "Open Browser" in the alert that follows loads the
product site's browser page in the browser."""

import os
import shutil
import unittest

from orbelle_session import OrbelleSession, write_clip
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60


class CastLocalMediaTest(unittest.TestCase):
    def test_picked_video_reaches_the_tv(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        clip = os.path.join(session.root, "picked clip.mp4")
        write_clip(clip)

        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        mark = tv.mark()
        session.activate("cast-file", clip)

        def is_clip(record):
            values = [str(v) for v in record.get("args", {}).values()]
            return any(v.startswith("http") and v.endswith(".mp4") for v in values)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT, where=is_clip)
        address = next(str(v) for v in cast["args"].values() if str(v).endswith(".mp4"))
        fetched = tv.wait_fetch(address, after=mark)
        self.assertEqual(fetched.get("status"), 200, fetched)

        # Alerts stack, the newest on top: the empty folders' one and the
        # "Playbar" one are answered top first, "Playbar" with "Open Browser".
        # (The file is probed before the "Playbar" alert, so either may come
        # first.)
        playbar = session.wait_for_alert(title="Playbar")
        self.assertEqual(playbar["tag"], 101)
        session.wait_for_alert(title="Photos")
        shown = [line for line in session.lines() if "alert shown" in line]
        order = sorted(("Playbar", "Photos"),
                       key=lambda title: next(i for i, line in enumerate(shown) if 'title="%s"' % title in line))
        before = len(session.lines())
        for title in reversed(order):
            session.answer_alert(1 if title == "Playbar" else 0)
        session.wait_for_line(r"load failed .*url=http://127\.0\.0\.1:2/browser\.html", after=before)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
