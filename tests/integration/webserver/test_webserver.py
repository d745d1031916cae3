#!/usr/bin/python3
"""The local web server seen from the TV, run inside the harness's phone
namespace (harness.py exec --side phone): `streamctl serve --tmp` serves
the files of that folder here (nothing below it, and nothing of the
documents folder beside it); curl and the simulated TV ask from the tv
namespace, as a TV on the LAN would. Other hosts on the TV's side (extra
addresses there) trickle request heads at the server or read its answers
slowly with hostile_peer.py while the TV asks for a file; with
--favour the server serves the TV first, as the program does for the TV it
casts to."""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import DEADLINE, die_with_parent, end_process, in_side  # noqa: E402

HOSTILE_PEER = os.path.normpath(os.path.join(HERE, "..", "hostile", "hostile_peer.py"))
from test_netns import Tv  # noqa: E402

import player_model as pm  # noqa: E402

MOVIE = bytes(range(256)) * 64
PLAYLIST_TYPE = "application/vnd.apple.mpegurl"
# The other host on the TV's side.
ATTACKER = "10.77.0.101"
# The TV is served within this beside other hosts that trickle heads or read
# slowly: far above the milliseconds it takes, far below the attack's
# lifetime.
SHARED_TIME = 2.0


def other_hosts(count):
    """Addresses on the TV's side for `count` other hosts."""
    return ["10.77.0.%d" % (101 + index) for index in range(count)]


def parse_answer(output):
    """Status, headers (names in lower case) and body of `curl -i` output."""
    head, _, body = output.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, body


class WebServerNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.phone_address = cls.state["sides"]["phone"]["address"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="webserver-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.documents = os.path.join(self.dir, "Documents")
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(os.path.join(self.documents, "videos", "cache"))
        os.makedirs(os.path.join(self.documents, "Inbox"))
        os.makedirs(self.tmp)
        self.write(self.tmp, "A1B2.mp4", MOVIE)
        # Prepared items and picked files are handed to the TV under names
        # of their own, never served by these.
        self.write(self.documents, "videos/cache/A1B2.mp4", MOVIE)
        os.makedirs(os.path.join(self.tmp, "0f0f0f0f0f0f0f0f"))
        self.write(self.tmp, "0f0f0f0f0f0f0f0f/clip.mp4", MOVIE)
        self.write(self.documents, "bookmarks.db", b"root: the bookmarks")
        self.write(self.documents, "report.crash", b"root: the crash report")
        self.write(self.documents, "videos/cache/C3D4.tmp", b"root: half an export")
        # A page's captured playlist is served only under a name of its own
        # while it is cast, never by its file's name.
        self.write(self.documents, "blob.m3u8", b"#EXTM3U\n#EXTINF:2.0,\nroot: a signed address\n")
        self.write(self.tmp, "seg0.ts", b"\x47" * 1880)
        self.write(self.tmp, "seg1.ts", b"\x47" * 1880)
        os.symlink("/etc/passwd", os.path.join(self.tmp, "passwd.mp4"))
        os.symlink("/etc", os.path.join(self.documents, "Inbox", "etc"))
        self.port = self.start_streamctl()
        self.base = "http://%s:%d" % (self.phone_address, self.port)

    @staticmethod
    def write(root, name, content):
        with open(os.path.join(root, name), "wb") as out:
            out.write(content)

    def start_streamctl(self, favour=()):
        err = open(os.path.join(self.dir, "streamctl-%d.err" % len(favour)), "wb")
        self.addCleanup(err.close)
        process = subprocess.Popen(
            [os.environ["ORBELLE_STREAMCTL"], "serve", "--lan-address", self.phone_address,
             "--tmp", self.tmp] + ["--favour=" + address for address in favour],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=err, text=True, preexec_fn=die_with_parent)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        self.addCleanup(end_process, process)
        readable, _, _ = select.select([process.stdout], [], [], DEADLINE)
        line = process.stdout.readline() if readable else ""
        self.assertTrue(line, "streamctl did not start")
        ready = json.loads(line)
        self.assertEqual(ready["event"], "ready")
        return ready["web_port"]

    def tv_curl(self, path, *options):
        """curl in the tv namespace, the path sent as it stands."""
        argv = ["curl", "-s", "-i", "--path-as-is", "--noproxy", "*", "--max-time", "20"] + list(options) + \
            [self.base + path]
        result = subprocess.run(in_side(self.state, "tv", argv), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60)
        self.assertEqual(result.returncode, 0, "curl %s: %s" % (path, result.stderr))
        return parse_answer(result.stdout)

    def test_the_tv_gets_a_served_file(self):
        status, headers, body = self.tv_curl("/tmp/A1B2.mp4", "-H", "Range: bytes=0-1")
        self.assertEqual((status, body), (206, MOVIE[:2]))
        self.assertEqual(headers["content-range"], "bytes 0-1/%d" % len(MOVIE))
        self.assertEqual(headers["content-type"], "video/mp4")
        self.assertEqual(headers["access-control-allow-origin"], "*")
        self.assertEqual(headers["accept-ranges"], "bytes")
        self.assertEqual(headers["cache-control"], "no-cache")

        # The simulated TV plays the file, and a playlist whose segments
        # are files of the folder.
        tv = Tv(self.state)
        self.addCleanup(tv.stop)
        tv.player("setMediaSource", self.base + "/tmp/A1B2.mp4", "{}", True, False, "{}")
        self.assertTrue(tv.wait_state(pm.PLAYING))
        self.write(self.tmp, "list.m3u8", (
            "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n%s/tmp/seg0.ts\n#EXTINF:2.0,\n%s/tmp/seg1.ts\n"
            "#EXT-X-ENDLIST\n" % (self.base, self.base)).encode())
        tv.player("setMediaSource", self.base + "/tmp/list.m3u8?1700000000.250000", "{}", True, False, "{}")
        self.assertTrue(tv.wait_state(pm.PLAYING))
        self.assertEqual(tv.player("getDuration"), 4000)
        fetches = [(r["role"], r.get("status"), r.get("content_type")) for r in tv.log() if r["event"] == "fetch"]
        self.assertEqual(fetches, [("source", 200, "video/mp4"), ("source", 200, PLAYLIST_TYPE),
                                   ("segment", 200, "video/mp2t"), ("segment", 200, "video/mp2t")])

    def test_everything_else_is_refused(self):
        paths = [
            "/../../../../etc/passwd",
            "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
            "/%2E%2E%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
            "/tmp/../../../../../etc/passwd",
            "/tmp/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
            "/tmp/..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",
            "/tmp/..%5c..%5c..%5c..%5cetc%5cpasswd",
            "/videos/cache/..%2f..%2f..%2f..%2f..%2f..%2fetc/passwd",
            "/Inbox/%2e%2e/bookmarks.db",
            "/Inbox/etc/passwd",
            "/Inbox/.%2e/.%2e/.%2e/.%2e/etc/passwd",
            "//etc/passwd",
            "/tmp//etc/passwd",
            "/tmp/passwd.mp4",
            "/tmp/seg0.ts%00.mp4",
            "/bookmarks.db",
            "/report.crash",
            "/videos/cache/C3D4.tmp",
            "/videos/cache/A1B2.mp4",
            "/tmp/0f0f0f0f0f0f0f0f/clip.mp4",
            "/blob.m3u8",
            "/blob.m3u8?1700000000.250000",
            "/videos/cache/",
            "/tmp/",
            "/",
        ]
        for path in paths:
            with self.subTest(path):
                status, headers, body = self.tv_curl(path)
                self.assertIn(status, (400, 404))
                self.assertEqual(headers.get("access-control-allow-origin"), "*")
                self.assertNotIn(b"root:", body)

    def test_listens_on_every_ipv4_address_only(self):
        listening = subprocess.run(["ss", "-Hltn"], stdout=subprocess.PIPE, text=True, check=True).stdout
        addresses = sorted(line.split()[3] for line in listening.splitlines()
                           if line.split()[3].rsplit(":", 1)[1] == str(self.port))
        self.assertEqual(addresses, ["0.0.0.0:%d" % self.port])

    def add_tv_side_addresses(self, addresses):
        namespace = self.state["sides"]["tv"]["namespace"]

        def batch(verb):
            return "".join("addr %s %s/24 dev eth0\n" % (verb, address) for address in addresses)
        subprocess.run(["ip", "-n", namespace, "-batch", "-"], input=batch("add"), text=True, check=True)
        self.addCleanup(subprocess.run, ["ip", "-n", namespace, "-force", "-batch", "-"], input=batch("del"),
                        text=True, check=False)

    def tv_waits_beside(self, what, attack, sources, connections, port=None, **options):
        """How long the TV waits for a file while other hosts
        (`sources`, each an address of its own) hold `connections`; the
        figure is printed before the verdict."""
        self.add_tv_side_addresses(sources)
        case = {"target": self.phone_address, "port": port or self.port, "tls": False, "attack": attack,
                "count": connections, "sources": sources, "interval": 2.0, "give_up": 30.0, "settle": 3.0,
                "own": self.state["sides"]["tv"]["address"], "valid_path": "/tmp/A1B2.mp4"}
        case.update(options)
        peer = subprocess.run(in_side(self.state, "tv", [sys.executable, HOSTILE_PEER, json.dumps(case)]),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120, env=os.environ,
                              preexec_fn=die_with_parent)
        self.assertEqual(peer.returncode, 0, peer.stderr)
        result = json.loads(peer.stdout.strip().splitlines()[-1])
        print("the TV beside %s: %s" % (what, json.dumps(result)), file=sys.stderr, flush=True)
        self.assertGreater(result["peak"], 0, "the attack never held a connection")
        self.assertTrue(result["served"], "the TV was never served")
        self.assertLess(result["waited"], SHARED_TIME, "the TV waited %.1f s" % result["waited"])

    def test_one_host_with_16_trickled_heads_leaves_the_tv_served(self):
        self.tv_waits_beside("16 trickled heads from one host", "handshake-trickle", [ATTACKER], 16)

    def test_one_host_with_64_trickled_heads_leaves_the_tv_served(self):
        self.tv_waits_beside("64 trickled heads from one host", "handshake-trickle", [ATTACKER], 64)

    # Many hosts together can hold every worker the hosts share: the TV the
    # program casts to is served first, on workers of its own.
    def test_64_hosts_with_2_trickled_heads_each_leave_the_tv_served(self):
        tv = self.state["sides"]["tv"]["address"]
        self.tv_waits_beside("2 trickled heads from each of 64 hosts", "handshake-trickle", other_hosts(64), 128,
                             port=self.start_streamctl(favour=[tv]))

    def test_2_hosts_with_8_slow_readers_each_leave_the_tv_served(self):
        # Far longer than the attack lasts at 2 KB per 10 s; a hole reads as
        # zeros without taking the disk.
        with open(os.path.join(self.tmp, "LONG.mp4"), "wb") as out:
            out.truncate(1 << 30)
        tv = self.state["sides"]["tv"]["address"]
        self.tv_waits_beside("8 slow readers from each of 2 hosts", "slow-read", other_hosts(2), 16,
                             port=self.start_streamctl(favour=[tv]), attack_path="/tmp/LONG.mp4",
                             pipelined=4, read_bytes=2048, interval=10.0)


if __name__ == "__main__":
    unittest.main()
