#!/usr/bin/python3
"""Found videos in the real program: fixture pages from a loopback origin
(origin_server.py) as the start page, then the found-video row's text and
title in the log, and a playlist built in page script written to the
documents folder, served by the program's web server to no one by the
file's name, and removed at quit as what an earlier run left is at
launch."""

import os
import re
import subprocess
import unittest

from orbelle_session import FIRST_RUN_FLAGS, OrbelleSession
from origin_log import serve_here

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "..", "fixtures", "pages")
# Seconds for a page to load and report on a loaded machine.
WAIT = 90


class FoundVideosTest(unittest.TestCase):
    def setUp(self):
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        server, origin = serve_here(PAGES, os.path.join(self.session.root, "origin.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        self.base = origin.base + "/"

    def start_on(self, page):
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        values["homepage"] = self.base + page
        self.session.write_settings(values)
        self.session.start()

    def test_row_offers_the_found_video_with_its_address_as_title(self):
        self.start_on("relative.html")
        self.wait_offer("media/clip.webm")

        # Back and Forward show a page again as it was left (the engine keeps
        # it without running its scripts again): it offers its video again.
        self.session.activate("open-url", self.base + "other.html")
        self.wait_offer("media/clip.webm?other")
        for action, video in (("go-back", "media/clip.webm"), ("go-forward", "media/clip.webm?other"),
                              ("go-back", "media/clip.webm")):
            # The row logs its changes: the other page's video was on offer.
            mark = len(self.session.lines())
            self.session.activate(action)
            self.wait_offer(video, after=mark)

    def wait_offer(self, video, after=0):
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s%s"' % (self.base, video)),
                                   timeout=WAIT, after=after)

    def test_playlist_built_in_script_is_kept_for_the_tv_alone(self):
        # What an earlier run left goes at launch.
        os.makedirs(self.session.documents, mode=0o700, exist_ok=True)
        left = os.path.join(self.session.documents, "data.m3u8")
        with open(left, "w", encoding="utf-8") as file:
            file.write("#EXTM3U\n#EXTINF:4.0,\nhttp://cdn.example.org/watched?signature=1\n")
        self.start_on("blob-playlist.html")
        self.assertFalse(os.path.exists(left))
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "Blob Video"'), timeout=WAIT)
        port = int(self.session.wait_for_line(r"webserver started on port (\d+)", timeout=WAIT).group(1))
        # Kept in memory, and served to no one by the file's name (only under
        # a name of its own while it is cast).
        written_path = os.path.join(self.session.documents, "blob.m3u8")
        self.assertFalse(os.path.exists(written_path))
        status = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                 "http://127.0.0.1:%d/blob.m3u8" % port],
                                capture_output=True, text=True, timeout=WAIT).stdout
        self.assertEqual(status, "404")
        self.assertEqual(self.session.quit(timeout=10), 0)
        self.assertFalse(os.path.exists(written_path))


if __name__ == "__main__":
    unittest.main()
