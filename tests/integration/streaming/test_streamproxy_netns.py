#!/usr/bin/python3
"""The stream proxy end to end, run inside the harness's phone namespace with
the origin side up (harness.py run --origin): the origin serves a 12-second
HLS stream on 10.78.0.2, which the TV side cannot reach; streamctl hands it
out on the phone's address, and the simulated TV (through tpctl) and ffmpeg
on the TV side play it through the proxy."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
NETNS_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "netns"))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, NETNS_DIR)
import harness  # noqa: E402
from harnesslib import DEADLINE, die_with_parent, end_process, wait_until, xdg_env  # noqa: E402
from test_netns import Tv  # noqa: E402

ORIGIN_SERVER = os.path.join(NETNS_DIR, "origin_server.py")
ORIGIN_PORT = 8080
USER_AGENT = "Mozilla/5.0 (ProxyTest) Orbelle-Test/1"
REFERER = "https://videos.example/watch?v=42"
SECONDS = 12


def make_stream(folder, origin):
    """A 12-second HLS stream: a master naming its variant absolutely, and a
    variant whose segments are root-relative."""
    hls = os.path.join(folder, "hls")
    os.makedirs(hls)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                    "testsrc=duration=%d:size=320x240:rate=25" % SECONDS, "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%d" % SECONDS, "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                    "-c:a", "aac", "-f", "hls", "-hls_time", "4", "-hls_list_size", "0", "-hls_playlist_type", "vod",
                    "-hls_segment_filename", os.path.join(hls, "seg%d.ts"), os.path.join(hls, "variant.m3u8")],
                   check=True, timeout=120)
    variant = os.path.join(hls, "variant.m3u8")
    with open(variant, encoding="utf-8") as f:
        lines = [("/hls/" + line if line.endswith(".ts") else line) for line in f.read().splitlines()]
    with open(variant, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(folder, "master.m3u8"), "w", encoding="utf-8") as f:
        f.write("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=320x240\n%s/hls/variant.m3u8\n" % origin)
    return sorted(name for name in os.listdir(hls) if name.endswith(".ts"))


def read_json_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.startswith("{")]
    except FileNotFoundError:
        return []


class StreamProxyNetnsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state_dir = os.environ["ORBELLE_HARNESS_STATE"]
        cls.state = harness.load_state(cls.state_dir)
        if "origin" not in cls.state["sides"]:
            raise RuntimeError("the harness runs without --origin")
        cls.phone_address = cls.state["sides"]["phone"]["address"]
        cls.origin = "http://%s:%d" % (cls.state["sides"]["origin"]["address"], ORIGIN_PORT)

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="streamproxy-netns-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        self.segments = make_stream(os.path.join(self.workdir, "www"), self.origin)
        self.start_origin()
        self.start_streamctl()

    def harness(self, *args):
        return subprocess.run([sys.executable, os.path.join(NETNS_DIR, "harness.py")] + list(args), check=True, timeout=DEADLINE, stdout=subprocess.PIPE, text=True).stdout

    def start_origin(self):
        self.origin_log = os.path.join(self.workdir, "origin.log")
        pid = self.harness("spawn", "--state", self.state_dir, "--side", "origin", "--log", self.origin_log, "--",
                           sys.executable, ORIGIN_SERVER, "--bind", self.state["sides"]["origin"]["address"],
                           "--port", str(ORIGIN_PORT), "--root", os.path.join(self.workdir, "www")).strip()
        self.addCleanup(self.harness, "stop", "--state", self.state_dir, pid)
        self.assertTrue(wait_until(lambda: [e for e in read_json_lines(self.origin_log) if e["event"] == "ready"]),
                        "the origin did not start")

    def start_streamctl(self):
        self.streamctl_err = open(os.path.join(self.workdir, "streamctl.err"), "wb")
        self.addCleanup(self.streamctl_err.close)
        self.streamctl = subprocess.Popen(
            [os.environ["ORBELLE_STREAMCTL"], "serve", "--lan-address", self.phone_address, "--user-agent",
             USER_AGENT, "--referer", REFERER, "--hand-out", self.origin + "/master.m3u8"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.streamctl_err, text=True,
            env=xdg_env(self.workdir), preexec_fn=die_with_parent)
        self.addCleanup(end_process, self.streamctl)
        ready = json.loads(self.streamctl.stdout.readline())
        self.assertEqual("ready", ready["event"])
        self.port = ready["proxy_port"]
        address = json.loads(self.streamctl.stdout.readline())
        self.assertEqual(self.origin + "/master.m3u8", address["origin"])
        self.master = address["address"]
        self.assertEqual("http://%s:%d/dlnaproxy/%s/master.m3u8" % (
            self.phone_address, self.port, self.origin[len("http://"):]), self.master)

    def stop_streamctl(self):
        self.streamctl.send_signal(signal.SIGTERM)
        self.assertEqual(0, self.streamctl.wait(timeout=DEADLINE))

    def origin_requests(self):
        return [e for e in read_json_lines(self.origin_log) if e["event"] == "request"]

    def assert_browser_headers(self, requests):
        for request in requests:
            self.assertEqual(USER_AGENT, request["user_agent"], request)
            self.assertEqual(REFERER, request["referer"], request)
            self.assertEqual("https://videos.example", request["origin"], request)

    def test_tv_plays_a_handed_out_master_through_the_proxy(self):
        tv = Tv(self.state, "--name", "Proxy TV")
        self.addCleanup(tv.stop)
        metadata = '{"title":"https://videos.example","description":"stream","noreplay":true}'
        tpctl = subprocess.run([os.environ["ORBELLE_TPCTL"], "run", "--uuid", tv.ready["uuid"], "--seconds", "6",
                                "@0 setMediaSource %s %s true false" % (self.master, metadata)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120,
                               env=xdg_env(os.path.join(self.workdir, "tpctl")), stdin=subprocess.DEVNULL)
        self.assertEqual(0, tpctl.returncode, tpctl.stdout + tpctl.stderr[-2000:])
        fetches = lambda: [e for e in tv.log() if e["event"] == "fetch"]
        self.assertTrue(wait_until(lambda: len(fetches()) >= 4), fetches())
        self.assertEqual(["source", "variant", "segment", "segment"], [f["role"] for f in fetches()[:4]])
        for fetch in fetches():
            self.assertEqual(200, fetch.get("status"), fetch)
            self.assertTrue(fetch["url"].startswith("http://%s:%d/" % (self.phone_address, self.port)), fetch)
        # Root-relative segments come as relative requests, resolved against
        # the last absolute one.
        self.assertEqual("http://%s:%d/hls/%s" % (self.phone_address, self.port, self.segments[0]),
                         fetches()[2]["url"])
        paths = [r["path"] for r in self.origin_requests()]
        self.assertEqual(["/master.m3u8", "/hls/variant.m3u8", "/hls/" + self.segments[0], "/hls/" + self.segments[1]],
                         paths[:4])
        self.assert_browser_headers(self.origin_requests())
        self.stop_streamctl()

    def test_ffmpeg_on_the_tv_side_reads_the_whole_stream(self):
        tv_side = self.state["sides"]["tv"]
        result = subprocess.run(["ip", "netns", "exec", tv_side["namespace"], "ffmpeg", "-nostdin", "-i", self.master,
                                 "-c", "copy", "-f", "null", "-"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        self.assertEqual(0, result.returncode, result.stderr[-3000:])
        times = re.findall(r"time=(\d+):(\d+):(\d+\.\d+)", result.stderr)
        self.assertTrue(times, result.stderr[-3000:])
        hours, minutes, seconds = times[-1]
        self.assertGreaterEqual(int(hours) * 3600 + int(minutes) * 60 + float(seconds), SECONDS - 0.5)
        paths = [r["path"] for r in self.origin_requests()]
        for segment in self.segments:
            self.assertIn("/hls/" + segment, paths)
        self.assert_browser_headers(self.origin_requests())
        self.stop_streamctl()


if __name__ == "__main__":
    unittest.main()
