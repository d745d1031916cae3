#!/usr/bin/python3
"""The page scripts in a real web view: pagescripts_probe loads fixture pages
from a loopback origin (origin_server.py) and reports the messages, the
found-video state after each, and captured playlists, which its local web
server serves.

Run under tests/support/with_display.sh with PAGESCRIPTS_PROBE,
ORIGIN_SERVER and PAGE_FIXTURES set (CMake does). Cross-origin frames use
*.localhost names, which WebKitGTK resolves to loopback itself. The web
process runs without its sandbox: the sandbox's network namespace cannot
reach the virtual display's abstract socket, and the pages are our own.
"""

import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

WAIT = 90  # seconds; generous for a loaded CI machine


def missing(what):
    if os.environ.get("CI"):
        raise RuntimeError(what + " is missing")
    print("skipped: " + what + " is missing", file=sys.stderr)
    sys.exit(77)


class Lines:
    """JSON lines of a child's standard output, read on a thread."""

    def __init__(self, process):
        self.queue = queue.Queue()
        self.seen = []
        thread = threading.Thread(target=self._read, args=(process.stdout,), daemon=True)
        thread.start()

    def _read(self, stream):
        for line in stream:
            line = line.strip()
            if line.startswith("{"):
                try:
                    self.queue.put(json.loads(line))
                except ValueError:
                    pass
        self.queue.put(None)

    def wait(self, predicate, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s; seen: %s" % (what, self.seen[-20:]))
            try:
                event = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            if event is None:
                raise AssertionError("the process ended while waiting for %s; seen: %s" % (what, self.seen[-20:]))
            self.seen.append(event)
            if predicate(event):
                return event


class PageScriptsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for name in ("PAGESCRIPTS_PROBE", "ORIGIN_SERVER", "PAGE_FIXTURES"):
            if not os.environ.get(name):
                missing(name)
        if not shutil.which("ffmpeg"):
            missing("ffmpeg")
        if not shutil.which("curl"):
            missing("curl")
        cls.folder = tempfile.mkdtemp(prefix="pagescripts-")
        cls.root = os.path.join(cls.folder, "pages")
        shutil.copytree(os.environ["PAGE_FIXTURES"], cls.root)
        os.makedirs(os.path.join(cls.root, "media"))
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=10",
                        "-c:v", "libvpx", "-b:v", "200k", "-y", os.path.join(cls.root, "media", "clip.webm")],
                       check=True, timeout=120)
        cls.origin = subprocess.Popen(["/usr/bin/python3", os.environ["ORIGIN_SERVER"], "--root", cls.root],
                                      stdout=subprocess.PIPE, text=True)
        cls.origin_lines = Lines(cls.origin)
        ready = cls.origin_lines.wait(lambda e: e.get("event") == "ready", "the origin")
        cls.port = ready["port"]
        cls.base = "http://127.0.0.1:%d/" % cls.port

    @classmethod
    def tearDownClass(cls):
        cls.origin.kill()
        cls.origin.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.documents = tempfile.mkdtemp(prefix="documents-", dir=self.folder)
        self.probe = subprocess.Popen([os.environ["PAGESCRIPTS_PROBE"], self.documents],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = Lines(self.probe)
        self.server = self.lines.wait(lambda e: e.get("event") == "ready", "the probe")["server"]

    def tearDown(self):
        try:
            self.send("quit")
            self.probe.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.probe.kill()
            self.probe.wait()

    # Helpers.

    def send(self, command):
        self.probe.stdin.write(command + "\n")
        self.probe.stdin.flush()

    def load(self, page):
        self.send("load " + self.base + page)

    def message(self, name, what=None):
        return self.lines.wait(lambda e: e.get("event") == "message" and e["name"] == name,
                               what or "message " + name)

    def state(self, predicate, what):
        return self.lines.wait(lambda e: e.get("event") == "state" and predicate(e), what)

    def messages(self, names=None):
        return [(e["name"], e) for e in self.lines.seen
                if e.get("event") == "message" and (names is None or e["name"] in names)]

    def fetched(self, address):
        return subprocess.run(["curl", "-sf", "--max-time", "20", address], check=True,
                              capture_output=True, timeout=60).stdout

    def status(self, address):
        return int(subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                   address], capture_output=True, text=True, timeout=60).stdout or 0)

    def served(self, address):
        """The captured playlist the list offers first, as the TV reads it
        once it is cast: nothing before."""
        self.assertEqual(self.status(address), 404)
        self.send("serve")
        self.assertTrue(self.lines.wait(lambda e: e.get("event") == "served", "the cast's serving")["ok"])
        return self.fetched(address)

    def documents_files(self):
        return sorted(os.listdir(self.documents))

    # The cases.

    def test_relative_video_address(self):
        self.load("relative.html")
        video = self.base + "media/clip.webm"
        self.state(lambda s: s["movieList"] == [video], "the video in the list")
        order = self.messages({"videoReferer", "didFetchTableOfContents"})
        self.assertEqual([name for name, _ in order][:2], ["videoReferer", "didFetchTableOfContents"])
        self.assertEqual(order[0][1]["text"], self.base + "relative.html")
        self.assertEqual(order[1][1]["entries"], [video])

    def test_late_insertion(self):
        self.load("late.html")
        self.lines.wait(lambda e: e.get("event") == "load", "the page")
        self.state(lambda s: s["movieList"] == [self.base + "media/clip.webm?late"], "the late video")

    def test_nested_frames(self):
        self.load("frames.html")
        same = self.base + "embed/same.html"
        cross = "http://other.localhost:%d/embed/cross.html" % self.port
        self.state(lambda s: s["iframeList"] == [same, cross], "both frames in the frame list")
        wanted = {
            self.base + "media/clip.webm?same",
            "http://other.localhost:%d/media/clip.webm?cross" % self.port,
            "http://nested.localhost:%d/media/clip.webm?cross" % self.port,
        }
        deadline = time.monotonic() + WAIT
        while wanted - self.reported_entries() and time.monotonic() < deadline:
            self.message("didFetchTableOfContents", "the frames' videos")
        self.assertEqual(wanted - self.reported_entries(), set())
        iframes = [e for name, e in self.messages({"iframes"})]
        self.assertEqual(len(iframes), 1, "one main frame, one unchanged list")

    def reported_entries(self):
        return {entry for _, e in self.messages({"didFetchTableOfContents"}) for entry in e["entries"]}

    def test_data_playlist(self):
        self.load("data-hls.html")
        state = self.state(lambda s: s["movieList"] and "/data.m3u8?" in s["movieList"][0], "the data playlist")
        with open(os.path.join(self.root, "hls", "source.m3u8"), "rb") as f:
            source = f.read()
        self.assertRegex(state["movieList"][0], "^" + re.escape(self.server) + r"handed/[0-9a-f]{32}/data\.m3u8\?")
        self.assertEqual(self.served(state["movieList"][0]), source)

    def test_playlist_built_in_script(self):
        self.load("blob-playlist.html")
        state = self.state(lambda s: s["playerUrl"] and "/blob.m3u8?" in s["playerUrl"], "the blob playlist")
        self.assertRegex(state["playerUrl"], r"/blob\.m3u8\?[0-9]+\.[0-9]{6}$")
        self.assertEqual(state["movieList"], [state["playerUrl"]])
        # Its segments are fetched for the page that built it.
        self.assertEqual(state["videoRefererUrl"], self.base + "blob-playlist.html")
        text = self.served(state["playerUrl"]).decode()
        self.assertIn('URI="%skeys/k.bin"' % self.base, text)
        self.assertIn("\n%ssegments/s0.ts\n" % self.base, text)
        self.assertEqual(self.documents_files(), [], "kept in memory")

    def test_cast_live_playlist_follows_only_its_frame(self):
        # The page's live playlist is cast; a frame of another origin then
        # builds its own: the cast address keeps the page's, and follows
        # the page's next one.
        self.load("live-frames.html")
        self.lines.wait(lambda e: e.get("event") == "report" and e["text"] == "live frame ready", "the frame")
        self.send("run live(5);")
        cast = self.state(lambda s: s["playerUrl"] and "/blob.m3u8?" in s["playerUrl"], "the page's playlist")
        cast = cast["playerUrl"]
        path = cast.split("?")[0]
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:5\n", self.served(cast).decode())
        offered = self.posted("frameLive(1004);", "MEDIA-SEQUENCE:1004")
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:5\n", self.fetched(cast).decode())
        self.assertFalse(offered.startswith(path), "the frame's playlist has an address of its own")
        offered = self.posted("live(6);", "MEDIA-SEQUENCE:6")
        self.assertTrue(offered.startswith(path), offered)
        self.assertIn("#EXT-X-MEDIA-SEQUENCE:6\n", self.fetched(cast).decode())

    def posted(self, script, text):
        """Runs the script in the page; the address offered once the
        playlist holding the text was posted."""
        self.send("run " + script)
        self.lines.wait(lambda e: e.get("event") == "message" and e["name"] == "playVideo" and text in json.dumps(e),
                        "the playlist with " + text)
        return self.state(lambda s: True, "the state after it")["playerUrl"]

    def test_playlists_loaded_by_the_page(self):
        self.load("fetch-playlist.html")
        self.state(lambda s: s["playerUrl"] == self.base + "hls/stream.m3u8", "the fetched playlist")
        self.state(lambda s: s["playerUrl"] == self.base + "hls/other.txt", "the playlist loaded by XHR")

    def hlsjs_stream(self):
        """A master whose audio is a separate rendition, for hls.js; its
        address on the origin."""
        folder = os.path.join(self.root, "media", "hlsjs")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            hls = ["-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"]
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=25",
                            "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25", *hls,
                            os.path.join(folder, "video.m3u8")], check=True, timeout=120)
            subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=duration=4", "-c:a", "aac", *hls,
                            os.path.join(folder, "audio.m3u8")], check=True, timeout=120)
            with open(os.path.join(folder, "master.m3u8"), "w", encoding="utf-8") as out:
                out.write('#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="a",NAME="en",DEFAULT=YES,URI="audio.m3u8"\n'
                          '#EXT-X-STREAM-INF:BANDWIDTH=300000,CODECS="avc1.42c00d,mp4a.40.2",AUDIO="a"\n'
                          'video.m3u8\n')
        return self.base + "media/hlsjs/master.m3u8"

    def test_real_player_offers_the_master_it_loaded(self):
        # hls.js plays a master whose audio is a separate rendition; it
        # loads the variant and the audio playlist after the master.
        master = self.hlsjs_stream()
        self.load("hlsjs.html?src=media/hlsjs/master.m3u8")
        self.state(lambda s: s["playerUrl"] == master, "the master")
        # The renditions' reports (one, when both came within 300 ms).
        self.lines.wait(lambda e: e.get("event") == "message" and e["name"] == "playVideo" and
                        re.search(r"/(audio|video)\.m3u8", json.dumps(e)), "a rendition's report")
        last = self.state(lambda s: True, "the state after it")
        while True:
            try:
                last = self.lines.wait(lambda e: e.get("event") == "state", "a later state", timeout=1.5)
            except AssertionError:
                break
        self.assertEqual(last["movieList"], [master])
        self.assertEqual(last["videoRefererUrl"], self.base + "hlsjs.html?src=media/hlsjs/master.m3u8")

    def test_video_fed_through_media_source_offered_when_played_again(self):
        # hls.js (Media Source Extensions) and a plain video on one page:
        # each offers its own when it plays, also after the other played.
        master = self.hlsjs_stream()
        plain = self.base + "media/clip.webm"
        self.load("two-players.html?src=media/hlsjs/master.m3u8")
        self.state(lambda s: s["playerUrl"] == master, "the master hls.js loaded")
        self.play("hls", "plain")
        self.lines.wait(lambda e: e.get("event") == "report" and e["text"] == "playing hls", "hls.js playing")
        for playing, offered in (("plain", plain), ("hls", master), ("plain", plain), ("hls", master)):
            self.play(playing, "hls" if playing == "plain" else "plain")
            self.state(lambda s: s["playerUrl"] == offered and s["movieList"] == [offered],
                       "%s offered once %s plays" % (offered, playing))

    def play(self, video, paused):
        self.send("run switchTo('%s', '%s');" % (video, paused))

    def test_played_video(self):
        self.load("played.html")
        video = self.base + "media/clip.webm"
        state = self.state(lambda s: s["playerUrl"] == video, "the played video")
        self.assertEqual(state["movieList"], [video])
        self.assertEqual(state["videoRefererUrl"], self.base + "played.html")
        order = [name for name, _ in self.messages({"playReferer", "playVideo"})]
        self.assertEqual(order[:2], ["playReferer", "playVideo"])

    def test_ad_break_skipped_in_cross_origin_frame(self):
        self.load("ad.html")
        toast = self.lines.wait(lambda e: e.get("event") == "adtoast", "the ad prompt")
        self.assertRegex(toast["frame"], r"^[0-9a-f]{24}$")
        self.lines.wait(lambda e: e.get("event") == "report" and e["text"] == "skipped ads.localhost:%d" % self.port,
                        "the skip button clicked in the frame")
        shown = [e for e in self.lines.seen if e.get("event") == "toast"]
        self.assertEqual(shown[0]["title"], "Video AD detected")
        self.assertEqual(shown[0]["text"], "Click here to skip Video-Ad")
        self.assertEqual(shown[0]["seconds"], 10)
        self.assertEqual(len([e for e in self.lines.seen if e.get("event") == "adtoast"]), 1)
        self.assertEqual([n for n, _ in self.messages({"playVideo"})], [], "an ad is not the page's video")

    def test_stop_pauses_nested_frames(self):
        self.load("stop.html")
        frames = {"127.0.0.1:%d/stop.html" % self.port, "127.0.0.1:%d/embed/stop-same.html" % self.port,
                  "deep.localhost:%d/embed/stop-cross.html" % self.port}
        playing = set()
        while playing != frames:
            report = self.lines.wait(lambda e: e.get("event") == "report" and e["text"].startswith("playing "),
                                     "videos playing in every frame")
            playing.add(report["text"][len("playing "):])
        self.send("stop")
        paused = set()
        while paused != frames:
            report = self.lines.wait(lambda e: e.get("event") == "report" and e["text"].startswith("paused "),
                                     "every frame's video paused")
            paused.add(report["text"][len("paused "):])

    def test_page_cannot_silence_the_scripts(self):
        self.load("silencing.html")
        self.lines.wait(lambda e: e.get("event") == "report" and e["text"] == "kept function true true",
                        "the scripts' state and functions kept")
        self.state(lambda s: s["movieList"] == [self.base + "media/clip.webm?despite"], "the video added later")

    def test_hostile_page(self):
        self.load("hostile.html")
        after = self.base + "media/clip.webm?after"
        self.state(lambda s: s["playerUrl"] == after, "the valid message after the hostile ones")
        self.assertIsNone(self.probe.poll())
        self.assertEqual(self.documents_files(), [], "nothing written")
        huge = [e for name, e in self.messages({"playVideo", "didFetchTableOfContents"}) if e["kind"] == "other"]
        self.assertTrue(huge, "the oversized bodies reach the router as other values")


if __name__ == "__main__":
    unittest.main()
