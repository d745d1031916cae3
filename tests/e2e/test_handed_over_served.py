#!/usr/bin/python3
"""Inside a harness with a simulated TV: files handed to the running
program are read where they lie. Another host in the TV's network reads
nothing of the documents folder and nothing that was handed over (the text
file the probe rejects included), in any spelling of the path; the TV still
plays the clip handed over, and the clip's own address stops working once
the TV was given something else (another clip, the page's video) or was
disconnected.

The start page builds a playlist in script: another host reads nothing of
it by the file's name, the TV is handed it under a name of its own and
plays it, and that name stops working once the TV is given something else;
the file is gone once the program quit."""

import os
import re
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from orbelle_session import OrbelleSession, write_clip, write_file  # noqa: E402
from origin_log import serve_here  # noqa: E402
from other_host import OtherHost  # noqa: E402
from simtv_log import TvLog  # noqa: E402

CONNECT_TIMEOUT = 60
PROBE_TIMEOUT = 30
SECRET = "account 1234, secret"
PAGE_TIMEOUT = 60
# A page that builds its playlist in script; its segment is on the page's
# own origin, with a signed address as a real one would be.
CAPTURE_PAGE = """<!doctype html>
<title>playlist built in script</title>
<script>
var text = '#EXTM3U\\n#EXT-X-VERSION:3\\n#EXT-X-TARGETDURATION:4\\n#EXTINF:4.0,\\nseg0.ts?signature=watched\\n' +
           '#EXT-X-ENDLIST\\n';
var address = URL.createObjectURL(new Blob([text], { type: 'application/vnd.apple.mpegurl' }));
</script>
"""


class HandedOverServedTest(unittest.TestCase):
    def test_another_host_reads_nothing_and_the_tv_plays_the_clip(self):
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        taxes = os.path.join(session.root, "taxes.pdf")
        with open(taxes, "w") as out:
            out.write(SECRET)
        clip = os.path.join(session.root, "my clip.mp4")
        write_clip(clip)
        other_clip = os.path.join(session.root, "other.mp4")
        write_clip(other_clip)
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)
        pages = os.path.join(session.root, "pages")
        write_file(pages, "capture.html", CAPTURE_PAGE)
        write_file(pages, "seg0.ts", b"\x47" * 1880)
        server, origin = serve_here(pages, os.path.join(session.root, "origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)

        session.write_settings_after_first_run(origin.base + "/capture.html")
        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        splash = tv.wait_call("setMediaSource", timeout=CONNECT_TIMEOUT)
        server = urllib.parse.urlsplit(splash["args"]["source"])
        base = "%s://%s" % (server.scheme, server.netloc)

        mark = tv.mark()
        shown = len(session.lines())
        self.assertEqual(session.run_second(taxes).returncode, 0)
        session.wait_for_alert(title="Item not playable", after=shown, timeout=PROBE_TIMEOUT)
        self.assertEqual(session.run_second(clip).returncode, 0)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                            where=lambda r: r["args"]["source"].endswith("/my%20clip.mp4"))
        address = cast["args"]["source"]
        self.assertEqual(tv.wait_fetch(address, after=mark).get("status"), 200)

        paths = ["/Inbox/taxes.pdf", "/%49nbox/taxes.pdf", "/Inbox%2ftaxes.pdf", "/Inbox/taxes.pdf?x=1",
                 "/Inbox/my%20clip.mp4", "/Inbox/", "/bookmarks.db", "/handed/", "/handed/my%20clip.mp4",
                 "/my%20clip.mp4", "/tmp/"]
        read = {path: other.get(base + path) for path in paths}
        for path, (status, body) in read.items():
            print("another host reads %s: %d, %d bytes%s" % (path, status, len(body),
                                                             ", the secret" if SECRET in body else ""),
                  file=sys.stderr)
        self.assertTrue(re.match(re.escape(base) + r"/handed/[0-9a-f]{32}/my%20clip\.mp4$", address), address)
        self.assertFalse(os.path.exists(os.path.join(session.documents, "Inbox")))
        for path, (status, body) in read.items():
            with self.subTest(path):
                self.assertEqual(status, 404)
                self.assertNotIn("secret", body)

        # Once the TV is given another clip, the first one's address is gone.
        mark = tv.mark()
        self.assertEqual(session.run_second(other_clip).returncode, 0)
        other_address = tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                                     where=lambda r: r["args"]["source"].endswith("/other.mp4"))["args"]["source"]
        self.assertEqual(other.get(address)[0], 404)

        # The page's playlist: nothing by the file's name, before or after.
        session.wait_for_line(re.escape('found video row "Tap here to cast video:" "Blob Video"'),
                              timeout=PAGE_TIMEOUT)
        self.assertFalse(os.path.exists(os.path.join(session.documents, "blob.m3u8")))
        by_name = {path: other.get(base + path) for path in ("/blob.m3u8", "/blob.m3u8?1", "/data.m3u8")}
        mark = tv.mark()
        for _ in range(3):
            session.activate("cast-video", 0)
            try:
                cast = tv.wait_call("setMediaSource", after=mark, timeout=10,
                                    where=lambda r: "blob.m3u8" in r["args"]["source"])
                break
            except AssertionError:
                continue
        captured = cast["args"]["source"]
        self.assertRegex(captured, "^" + re.escape(base) + r"/handed/[0-9a-f]{32}/blob\.m3u8\?[0-9]+\.[0-9]{6}$")
        self.assertEqual(tv.wait_fetch(captured, after=mark).get("status"), 200)
        self.assertEqual(tv.wait_fetch("/seg0.ts?signature=watched", after=mark).get("status"), 200)
        # The TV was given the page's video: the clip it had is gone.
        after_web_video = other.get(other_address)

        # Given a clip again, the playlist's name is gone; disconnected, the
        # clip's.
        mark = tv.mark()
        self.assertEqual(session.run_second(clip).returncode, 0)
        again = tv.wait_call("setMediaSource", after=mark, timeout=PROBE_TIMEOUT,
                             where=lambda r: r["args"]["source"].endswith("/my%20clip.mp4"))["args"]["source"]
        self.assertEqual(tv.wait_fetch(again, after=mark).get("status"), 200)
        after_clip = other.get(captured)
        mark = tv.mark()
        session.activate("disconnect")
        tv.wait_call("stop", after=mark)
        after_disconnect = other.get(again)
        for what, (status, body) in (("/blob.m3u8 before its cast", by_name["/blob.m3u8"]),
                                     ("the clip after the page's video", after_web_video),
                                     ("the playlist after a clip", after_clip),
                                     ("the clip after the disconnect", after_disconnect)):
            print("another host reads %s: %d, %d bytes" % (what, status, len(body)), file=sys.stderr)
        for path, (status, body) in by_name.items():
            with self.subTest(path):
                self.assertEqual(status, 404)
                self.assertNotIn("signature", body)
        self.assertEqual(after_web_video[0], 404)
        self.assertEqual(after_clip[0], 404)
        self.assertEqual(after_disconnect[0], 404)
        self.assertEqual(session.quit(), 0)
        self.assertFalse(os.path.exists(os.path.join(session.documents, "blob.m3u8")))


if __name__ == "__main__":
    unittest.main()
