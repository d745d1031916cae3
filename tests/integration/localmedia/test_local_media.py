#!/usr/bin/python3
"""The local-media road to a simulated TV, run inside the harness's phone
namespace: the node prepares or takes a file, serves it with the local web
server and hands it to the TV, which fetches it from the tv namespace."""

import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import die_with_parent, end_process, in_side, xdg_env  # noqa: E402
from test_netns import Tv  # noqa: E402

WAIT = 150.0


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(args), check=True, timeout=120)


class LocalMediaRoadTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("ffmpeg") is None:
            if os.environ.get("CI"):
                self.fail("ffmpeg is needed (package ffmpeg)")
            self.skipTest("ffmpeg is missing")
        self.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        self.phone_address = self.state["sides"]["phone"]["address"]
        self.dir = tempfile.mkdtemp(prefix="local-media-road-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.home = os.path.join(self.dir, "home")
        for name in ("Pictures", "Videos", "Music"):
            os.makedirs(os.path.join(self.dir, name))
        self.tv = Tv(self.state, "--name", "Living Room")
        self.addCleanup(self.tv.stop)

    def run_node(self, path):
        """Starts the node casting path; returns its events as it goes."""
        err = open(os.path.join(self.dir, "node.err"), "wb")
        self.addCleanup(err.close)
        argv = [os.environ["ORBELLE_LOCAL_MEDIA_NODE"]] + \
            [os.path.join(self.dir, name) for name in ("Pictures", "Videos", "Music")] + [path, str(int(WAIT))]
        node = subprocess.Popen(argv, env=xdg_env(self.home), stdout=subprocess.PIPE, stderr=err, text=True,
                                preexec_fn=die_with_parent)
        self.addCleanup(node.stdout.close)
        self.addCleanup(end_process, node)
        readable, _, _ = select.select([node.stdout], [], [], 90)
        line = node.stdout.readline() if readable else ""
        self.assertTrue(line, "the node found no player: " + self.node_log())
        ready = json.loads(line)
        self.assertEqual(ready["event"], "ready")
        return node, ready

    def node_log(self):
        with open(os.path.join(self.dir, "node.err"), "rb") as err:
            return err.read().decode(errors="replace")[-3000:]

    def wait_for_fetch(self, url):
        """The TV's calls, once it fetched url."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            log = self.tv.log()
            if any(r["event"] == "fetch" and r.get("url") == url for r in log):
                return log
            time.sleep(0.2)
        self.fail("the TV never fetched %s: %s" % (url, self.node_log()))

    def player_calls(self, log):
        return [r for r in log if r["event"] == "call" and r.get("method") in ("stop", "setMediaSource")]

    def test_a_portrait_clip_is_prepared_and_cast(self):
        plain = os.path.join(self.dir, "plain.mp4")
        clip = os.path.join(self.dir, "Videos", "clip.mov")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=30:duration=2", "-f", "lavfi", "-i",
               "sine=duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", plain)
        ffmpeg("-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", "-f", "mov", clip)
        node, ready = self.run_node(clip)

        # The item's address carries its id; the prepared file is served
        # under a token, by its id.
        log = None
        deadline = time.monotonic() + WAIT
        url = None
        while url is None and time.monotonic() < deadline:
            for call in self.player_calls(self.tv.log()):
                if call["method"] == "setMediaSource":
                    url = call["args"]["source"]
            time.sleep(0.2)
        self.assertIsNotNone(url, self.node_log())
        served = re.match(r"^http://%s:%d/handed/[0-9a-f]{32}/([0-9a-f]{16})\.mp4$" % (
            re.escape(self.phone_address), ready["port"]), url)
        self.assertIsNotNone(served, url)
        item_id = served.group(1)
        log = self.wait_for_fetch(url)
        calls = self.player_calls(log)
        self.assertEqual([c["method"] for c in calls], ["stop", "setMediaSource"])
        media = calls[1]["args"]
        self.assertEqual(json.loads(media["metadataJson"]), {
            "title": "Videos", "description": "ipod-library://item/item.mov?id=" + item_id, "noreplay": True})
        self.assertEqual([media["autoPlay"], media["playInBg"]], [True, False])
        # Two seconds between stop and the new source.
        self.assertGreaterEqual(calls[1]["ts"] - calls[0]["ts"], 1.9)
        fetch = [r for r in log if r["event"] == "fetch" and r.get("url") == url][0]
        self.assertEqual((fetch["status"], fetch["content_type"]), (200, "video/mp4"))

        # What the TV gets is H.264 High, upright at 608x1080.
        probe = subprocess.run(in_side(self.state, "tv", [
            "ffprobe", "-v", "error", "-print_format", "json", "-show_streams", "-select_streams", "v:0", url]),
            capture_output=True, text=True, timeout=60)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        video = json.loads(probe.stdout)["streams"][0]
        self.assertEqual((video["codec_name"], video["profile"], video["width"], video["height"]),
                         ("h264", "High", 608, 1080))

    def test_a_picked_file_is_cast_unchanged(self):
        clip = os.path.join(self.dir, "clip.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", clip)
        node, ready = self.run_node(clip)
        deadline = time.monotonic() + WAIT
        url = None
        while url is None and time.monotonic() < deadline:
            for call in self.player_calls(self.tv.log()):
                if call["method"] == "setMediaSource":
                    url = call["args"]["source"]
            time.sleep(0.2)
        self.assertIsNotNone(url, self.node_log())
        self.assertRegex(url, r"^http://%s:%d/handed/[0-9a-f]{32}/clip\.mp4$" % (
            re.escape(self.phone_address), ready["port"]))
        log = self.wait_for_fetch(url)
        fetch = [r for r in log if r["event"] == "fetch" and r.get("url") == url][0]
        self.assertEqual((fetch["status"], fetch["content_type"]), (200, "video/mp4"))
        self.assertEqual(fetch["bytes"], os.path.getsize(clip))
        media = [c for c in self.player_calls(log) if c["method"] == "setMediaSource"][0]["args"]
        self.assertEqual(json.loads(media["metadataJson"]), {"title": "Files", "description": "Test", "noreplay": True})

    def test_a_download_that_pauses_is_cast_again_once_written(self):
        whole = os.path.join(self.dir, "whole.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=20", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", whole)
        with open(whole, "rb") as source:
            data = source.read()
        download = os.path.join(self.dir, "download.mp4")
        # 40 % written, then the download pauses while the file is cast.
        written = len(data) * 2 // 5
        with open(download, "wb") as out:
            out.write(data[:written])
        self.run_node(download)
        deadline = time.monotonic() + WAIT
        first = None
        while first is None and time.monotonic() < deadline:
            sources = [c["args"]["source"] for c in self.player_calls(self.tv.log()) if c["method"] == "setMediaSource"]
            first = sources[0] if sources else None
            time.sleep(0.2)
        self.assertIsNotNone(first, self.node_log())
        # The rest comes over three seconds.
        with open(download, "ab") as out:
            for part in range(1, 31):
                end = written + (len(data) - written) * part // 30
                out.write(data[written:end])
                out.flush()
                written = end
                time.sleep(0.1)
        # Handed over again once it stopped changing (more than once, should
        # the writing stall on a loaded machine), and served whole.
        deadline = time.monotonic() + 60
        whole_fetches = []
        while not whole_fetches and time.monotonic() < deadline:
            whole_fetches = [r for r in self.tv.log() if r["event"] == "fetch" and r.get("url") != first and
                             r.get("status") == 200 and r.get("bytes") == len(data)]
            time.sleep(0.2)
        self.assertTrue(whole_fetches, "not handed over again whole: " + self.node_log())
        self.assertEqual(whole_fetches[0]["content_type"], "video/mp4")
        sources = [c["args"]["source"] for c in self.player_calls(self.tv.log()) if c["method"] == "setMediaSource"]
        self.assertEqual(sources[-1], whole_fetches[0]["url"])


if __name__ == "__main__":
    unittest.main()
