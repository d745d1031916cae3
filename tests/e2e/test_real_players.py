#!/usr/bin/python3
"""Pages that play through a real web player (the vendored hls.js, through
Media Source Extensions), inside a harness with a simulated TV and an
origin namespace the TV cannot reach. The origin answers 403 to media in
its "guarded" folder without a Referer from its own pages, as CDNs do.

The row offers the master playlist the player loaded (not the variant or
the audio rendition it loaded after it); the program's read of the master
carries the page as Referer, so the quality choice comes; through the
stream proxy the TV gets the master, its variant and segments, each relay
with the page's Referer and agent. A page that names addresses inside the
TV in several spellings offers only the one outside."""

import os
import re
import shutil
import subprocess
import time
import unittest

from orbelle_session import OrbelleSession, wait_until
from origin_log import ORIGIN_ADDRESS, PHONE_ADDRESS, serve_here, serve_origin_side
from simtv_log import TvLog

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "fixtures", "pages")
CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 90
QUALITY_CHOICE = "Pick stream quality"
MASTER = ('#EXTM3U\n'
          '#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aud",NAME="en",DEFAULT=YES,AUTOSELECT=YES,URI="audio.m3u8"\n'
          '#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x240,CODECS="avc1.42c01e,mp4a.40.2",AUDIO="aud"\n'
          'video.m3u8\n')


def make_stream(folder):
    """A master playlist whose audio is a separate rendition, both as TS."""
    os.makedirs(folder)
    common = ["-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"]
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=6:size=320x240:rate=25",
                    "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25", *common,
                    "-hls_segment_filename", os.path.join(folder, "v%d.ts"), os.path.join(folder, "video.m3u8")],
                   check=True, timeout=120)
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac", *common,
                    "-hls_segment_filename", os.path.join(folder, "a%d.ts"), os.path.join(folder, "audio.m3u8")],
                   check=True, timeout=120)
    with open(os.path.join(folder, "master.m3u8"), "w", encoding="utf-8") as out:
        out.write(MASTER)


class RealPlayersTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("ffmpeg"):
            self.fail("ffmpeg is missing")
        self.tv = TvLog()
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0"})
        self.addCleanup(self.session.close)
        self.pages = os.path.join(self.session.root, "pages")
        shutil.copytree(FIXTURES, self.pages)

    def start_on(self, page):
        self.session.write_settings_after_first_run(page)
        self.session.start()
        self.tv.wait_ready_for_picks(CONNECT_TIMEOUT)

    def wait_row(self, video):
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                                   timeout=PAGE_TIMEOUT)

    def test_hlsjs_master_with_audio_rendition_behind_a_referer_check(self):
        make_stream(os.path.join(self.pages, "media", "guarded"))
        stop, origin = serve_origin_side(self.pages, os.path.join(self.session.root, "origin.log"))
        self.addCleanup(stop)
        page = origin.base + "/hlsjs.html?src=media/guarded/master.m3u8"
        master = origin.base + "/media/guarded/master.m3u8"
        self.start_on(page)

        # The player loads the master, then its variant and audio rendition;
        # the row offers the master, also once the renditions were reported.
        origin.wait_request("/media/guarded/audio.m3u8", timeout=PAGE_TIMEOUT)
        origin.wait_request("/media/guarded/video.m3u8", timeout=PAGE_TIMEOUT)
        self.wait_row(master)
        browser_agent = origin.requests("/hlsjs.html?src=media/guarded/master.m3u8")[0]["user_agent"]
        # Past the page scripts' 300 ms between two posts of one message.
        time.sleep(1.5)
        rows = [line for line in self.session.lines() if 'found video row "Tap here to cast video:"' in line]
        self.assertTrue(rows[-1].endswith('"%s"' % master), rows)
        shown = len(self.session.lines())

        # The program reads the master with the page as Referer: the quality
        # choice comes. Its last button sends the master through the proxy.
        read_from = origin.mark()
        mark = self.tv.mark()
        self.session.activate("cast-video", 0)
        choice = self.session.wait_for_alert(title=QUALITY_CHOICE, after=shown)
        self.assertEqual(choice["tag"], 113, choice)
        read = origin.wait_request("/media/guarded/master.m3u8", after=read_from)
        self.assertEqual((read["referer"], read["user_agent"]), (page, browser_agent), read)
        self.session.answer_alert(2)

        cast = self.tv.wait_call("setMediaSource", after=mark, timeout=CONNECT_TIMEOUT)
        source = cast["args"]["source"]
        self.assertRegex(source, r"^http://%s:\d+/dlnaproxy/%s:\d+/media/guarded/master\.m3u8$" %
                         (re.escape(PHONE_ADDRESS), re.escape(ORIGIN_ADDRESS)))
        # The TV gets the master, its variant and segments through the proxy.
        for role in ("source", "variant", "segment"):
            fetched = wait_until(lambda: next((r for r in self.tv.records()[mark:] if r.get("event") == "fetch"
                                               and r.get("role") == role), None), timeout=CONNECT_TIMEOUT)
            self.assertEqual(fetched.get("status"), 200, fetched)
        # The guarded origin answered each relay, so each carried a Referer
        # of its own: every request since came with the page and its agent.
        since = [r for r in origin.records()[read_from:] if r.get("event") == "request"]
        self.assertTrue(any(r["path"] == "/media/guarded/v0.ts" for r in since), since)
        for request in since:
            self.assertEqual((request["referer"], request["user_agent"]), (page, browser_agent), request)
        self.assertEqual(self.session.quit(), 0)

    def test_addresses_inside_the_tv_are_not_offered(self):
        server, phone = serve_here(self.pages, os.path.join(self.session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        port = phone.base.rsplit(":", 1)[1]
        self.start_on(phone.base + "/inside.html?port=" + port)
        self.wait_row(phone.base + "/media/clip.webm?outside")
        self.assertFalse([line for line in self.session.lines() if "?inside" in line and "found video" in line])
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
