#!/usr/bin/python3
"""Inside a harness with a simulated TV: a photo of the Pictures folder,
clicked in the local media page's grid as a user would, reaches the
connected TV, and the program logs no GLib critical on the way (the cell
under the pointer was once replaced while it was drawn)."""

import glob
import os
import re
import shutil
import subprocess
import time
import unittest

from orbelle_session import OrbelleSession, wait_until, write_photo
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
# Inside the first cell of the grid, below the header bar and the page's
# toolbar (cells are far wider than this).
FIRST_CELL = (60, 160)
# A fresh profile each round, so the photo is prepared again: the fault
# showed in about half of the rounds.
ROUNDS = 3


class CastPhotoTest(unittest.TestCase):
    def cast_by_click(self, tv):
        """One fresh profile: the photo's cell clicked once its thumbnail shows,
        until the TV is given the prepared photo."""
        session = OrbelleSession()
        self.addCleanup(session.close)
        write_photo(os.path.join(session.folders["home"], "Pictures", "beach.jpg"))
        session.write_settings_after_first_run("http://127.0.0.1:2/")
        joined = tv.mark()
        session.start()
        tv.wait_call("addStatusCallback", after=joined, timeout=CONNECT_TIMEOUT)
        before = len(session.lines())
        session.activate("menu-select", "local-media")
        session.wait_for_line(r"listed 1 items of Photos", after=before)
        window = wait_until(session.windows)[0]
        wait_until(lambda: glob.glob(os.path.join(session.folders["cache"], "**", "thumbnails", "*.jpg"),
                                     recursive=True))
        time.sleep(1)

        def is_photo(record):
            return any(re.match(r"http.*\.jpe?g$", str(v)) for v in record.get("args", {}).values())
        mark = tv.mark()
        clicked = len(session.lines())
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(FIRST_CELL[0]), str(FIRST_CELL[1]),
                        "click", "1"], env=session.env, check=True, timeout=30)
        tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT, where=is_photo)
        session.wait_for_line(r"casting http\S*\.jpe?g", after=clicked)
        # The cell is drawn again once the photo is cast.
        time.sleep(1)
        self.assertEqual(session.criticals, [])
        self.assertEqual(session.quit(), 0)

    def test_clicked_photo_reaches_the_tv_without_criticals(self):
        for tool, package in (("ffmpeg", "ffmpeg"), ("xdotool", "xdotool")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        tv = TvLog()
        for _ in range(ROUNDS):
            self.cast_by_click(tv)


if __name__ == "__main__":
    unittest.main()
