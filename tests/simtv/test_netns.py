#!/usr/bin/python3
"""The simulated TV end to end, run inside the harness's phone namespace
(harness.py exec --side phone): each test starts its own TV in the tv
namespace and talks to it like a phone would."""

import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "netns"))
import harness  # noqa: E402
import harnesslib  # noqa: E402
from harnesslib import DEADLINE, die_with_parent, end_process, wait_until  # noqa: E402
from simtv import add_generated_paths, send_control  # noqa: E402

add_generated_paths([])

from thrift.Thrift import TApplicationException, TMessageType  # noqa: E402
from thrift.transport.TTransport import TTransportException  # noqa: E402

from tidelink.core.ttypes import Description, Device, DeviceCallback, Route  # noqa: E402
from tidelink.devicemanager import DeviceManager  # noqa: E402
from tvservices.install import InstallService  # noqa: E402
from tvservices.install.ttypes import InstallException  # noqa: E402
from tvservices.player import SimplePlayer  # noqa: E402
from tvservices.player.SimplePlayerStatusCb import onStatusChanged_args  # noqa: E402
from tvservices.player.ttypes import SimplePlayerException  # noqa: E402

import player_model as pm  # noqa: E402
import tidehead  # noqa: E402
from jsonlog import read_log  # noqa: E402
from tideclient import PHONE_UUID, ServiceConnection, StatusReceiver  # noqa: E402
from tideinitiator import PairedDevice  # noqa: E402
from tv_auth import AuthError  # noqa: E402

SIMTV = os.path.join(HERE, "simtv.py")
PLAYER, DMGR, INSTALL = "zove.thin.pl", "zove.dmgr", "zove.tp.install"
SERVICE_TYPE = "_zove-dozez._tcp"


def browse(ipv4_only=True):
    """Resolved announcements seen from the phone side (over IPv4, where the
    TV's routable address is, unless asked otherwise)."""
    return harnesslib.browse(["avahi-browse", "-rpt", SERVICE_TYPE], ipv4_only=ipv4_only)


def find_announcement(uuid, predicate=lambda entry: True, timeout=DEADLINE):
    def match():
        return next((e for e in browse() if e["txt"].get("u") == uuid and predicate(e)), None)
    return wait_until(match, timeout, interval=0.2)


class Origin:
    """A web origin on the phone side that records the paths asked for."""

    def __init__(self, address, files):
        self.paths = []
        origin = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self):
                origin.paths.append(self.path)
                status, content_type, body = files.get(self.path, (404, "text/plain", b"missing"))
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer((address, 0), Handler)
        self.base = "http://%s:%d" % (address, self.server.server_address[1])
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Tv:
    """One simulated TV process in the tv namespace."""

    def __init__(self, state, *args):
        tv = state["sides"]["tv"]
        self.address = tv["address"]
        self.dir = tempfile.mkdtemp(prefix="simtv-test-")
        self.log_path = os.path.join(self.dir, "tv.log")
        self.control_path = os.path.join(self.dir, "control.sock")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=tv["bus"])
        self._stderr = open(os.path.join(self.dir, "tv.err"), "wb")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", tv["namespace"], sys.executable, SIMTV, "--log", self.log_path,
             "--control", self.control_path] + list(args),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._stderr,
            env=env, text=True, preexec_fn=die_with_parent)
        readable, _, _ = select.select([self.process.stdout], [], [], DEADLINE)
        line = self.process.stdout.readline() if readable else ""
        if not line:
            self.stop()
            raise RuntimeError("the simulated TV did not start")
        self.ready = json.loads(line)

    def stop(self):
        end_process(self.process)
        self.process.stdout.close()
        self._stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log(self):
        return read_log(self.log_path)

    def control(self, cmd, **fields):
        return send_control(self.control_path, dict(fields, cmd=cmd))

    def connect(self, sid, module, tls=False, timeout=5.0):
        port = self.ready["tls_port"] if tls else self.ready["port"]
        return ServiceConnection(self.address, port, sid, module, tls=tls, timeout=timeout)

    def player(self, method, *args):
        """One call on a connection of its own, as the phone makes them."""
        with self.connect(PLAYER, SimplePlayer) as connection:
            return getattr(connection.client, method)(*args)

    def wait_state(self, state):
        return wait_until(lambda: self.player("getStatus").state == state)


class SimTvNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.phone_address = cls.state["sides"]["phone"]["address"]

    def start_tv(self, *args):
        tv = Tv(self.state, *args)
        self.addCleanup(tv.stop)
        return tv

    def start_origin(self, files):
        origin = Origin(self.phone_address, files)
        self.addCleanup(origin.close)
        return origin

    def test_browse(self):
        tv = self.start_tv("--name", "Living Room TV")
        entry = find_announcement(tv.ready["uuid"])
        self.assertIsNotNone(entry, "the TV was not resolved from the phone side")
        self.assertEqual((entry["address"], entry["port"]), (tv.address, tv.ready["port"]))
        self.assertEqual(entry["name"], tv.ready["instance"])
        sid, uuid, hash_, counter = entry["name"].split(":")
        self.assertEqual((sid, uuid, hash_), (DMGR, tv.ready["uuid"], tv.ready["hash"]))
        self.assertTrue(counter.isdigit())
        self.assertEqual((entry["txt"]["n"], entry["txt"]["sp"]), ("Living Room TV", str(tv.ready["tls_port"])))
        if self.state["dual_stack"]:
            # Over IPv6 too, where a stock daemon gives the link-local address.
            over_ipv6 = wait_until(lambda: [e["address"] for e in browse(ipv4_only=False)
                                            if e["name"] == entry["name"] and ":" in e["address"]])
            self.assertIn(self.state["sides"]["tv"]["ipv6"], over_ipv6)

    def test_services(self):
        origin = self.start_origin({"/movie.mp4": (200, "video/mp4", b"\0" * 4096)})
        tv = self.start_tv("--media-duration-ms", "30000")
        with tv.connect(DMGR, DeviceManager) as connection:
            services = connection.client.getDeviceServices()
        self.assertEqual(services.device.uuid, tv.ready["uuid"])
        route = services.device.routes["inet"]
        self.assertEqual((route.ipv4, route.unsecurePort, route.securePort),
                         (tv.address, tv.ready["port"], tv.ready["tls_port"]))
        self.assertEqual([(d.sid, d.security) for d in services.services], [(DMGR, 0), (PLAYER, 0), (INSTALL, 0)])

        call = tv.player
        self.assertEqual(call("getVolume"), 0.5)
        call("setVolume", 0.75)
        self.assertEqual(call("getVolume"), 0.75)
        self.assertFalse(call("isMute"))
        call("setMute", True)
        self.assertTrue(call("isMute"))
        self.assertEqual((call("isMimeTypeSupported", "video/mp4"), call("isMimeTypeSupported", "text/plain")),
                         (True, False))
        call("setMediaSource", origin.base + "/movie.mp4", '{"title":"t"}', False, False, '{"Uuid":"p"}')
        self.assertTrue(tv.wait_state(pm.READY_TO_PLAY))
        self.assertEqual(call("getDuration"), 30000)
        call("play")
        self.assertEqual(call("getStatus").state, pm.PLAYING)
        call("pause")
        call("seek", pm.ABSOLUTE, 5000)
        self.assertEqual(call("getPosition"), 5000)
        status = call("getStatus")
        self.assertEqual((status.state, status.condition, status.mute, status.volume), (pm.PAUSED, pm.GOOD, True, 0.75))
        call("setPlayerStyle", '{"subtitles":"large"}')
        with self.assertRaises(SimplePlayerException):
            call("setPlayerStyle", "not json")
        callback = DeviceCallback(device=Device(uuid=PHONE_UUID, routes={}), callbackService=Description(sid="cb_x"))
        call("addStatusCallback", callback)
        call("removeStatusCallback", callback)
        call("setPositionUpdateInterval", 1000)
        call("sendCommand", "noop")
        info = call("getMediaInfo")
        self.assertEqual((info.source, info.metadata), (origin.base + "/movie.mp4", '{"title":"t"}'))
        call("stop")
        self.assertEqual(call("getStatus").state, pm.DONE)
        self.assertEqual(origin.paths, ["/movie.mp4"])
        answered = {r["method"] for r in tv.log() if r["event"] == "reply" and r["service"] == "SimplePlayer"}
        self.assertEqual(answered, set(SimplePlayer.Processor(None)._processMap))
        self.assertEqual(len(answered), 19)

    def test_install(self):
        tv = self.start_tv()
        with tv.connect(INSTALL, InstallService) as connection:
            client = connection.client
            self.assertEqual(client.getInstalledPackageVersion("tv.razu.browser"), "3.2.1")
            self.assertEqual(client.getInstalledPackageVersion("tv.razu.games"), "")
            client.installByProductId("B00GAMES01")
            self.assertEqual(client.getInstalledPackageVersion("tv.razu.games"), "0.9.0")
            with self.assertRaises(InstallException):
                client.installByProductId("NO-SUCH-PRODUCT")

    def test_status_push(self):
        origin = self.start_origin({"/movie.mp4": (200, "video/mp4", b"\0" * 4096)})
        tv = self.start_tv()
        receiver = StatusReceiver(onStatusChanged_args, host=self.phone_address)
        self.addCleanup(receiver.close)
        callback = DeviceCallback(
            device=Device(friendlyName="test phone", uuid=PHONE_UUID, deviceType=1,
                          routes={"inet": Route(ipv4=self.phone_address, unsecurePort=receiver.port, securePort=0)}),
            callbackService=Description(sid="cb_status_1", friendlyName="SimplePlayerStatusCb", accessLevel=0,
                                        security=0, flags=0, version=1))
        tv.player("addStatusCallback", callback)
        first = receiver.next_push(DEADLINE)
        self.assertIsNotNone(first, "no status push after addStatusCallback")
        self.assertEqual((first["name"], first["type"], first["uuid"], first["status"].state),
                         ("onStatusChanged", TMessageType.CALL, tv.ready["uuid"], pm.NO_MEDIA))
        head = receiver.heads.get(timeout=1)
        self.assertEqual((head["x-zove-svc-uuid"], head["x-zove-dev-uuid"], head["x-zove-svc-hash"]),
                         ("cb_status_1", tv.ready["uuid"], tv.ready["hash"]))

        tv.player("setMediaSource", origin.base + "/movie.mp4", "{}", True, False, "{}")
        for state in (pm.PREPARING_MEDIA, pm.PLAYING):
            self.assertIsNotNone(receiver.next_push(DEADLINE, lambda p, s=state: p["status"].state == s), state)
        moving = receiver.next_push(DEADLINE, lambda p: p["status"].state == pm.PLAYING and p["position"] > 0)
        self.assertIsNotNone(moving, "no position push while playing")

        tv.player("removeStatusCallback", callback)
        tv.player("pause")
        self.assertEqual(tv.player("getStatus").state, pm.PAUSED)
        self.assertIsNone(receiver.next_push(2.5, lambda p: p["status"].state == pm.PAUSED),
                          "a push after removeStatusCallback")

    def test_hls_fetch(self):
        master = b"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nv1/index.m3u8\n" \
                 b"#EXT-X-STREAM-INF:BANDWIDTH=2000000\nv2/index.m3u8\n"
        variant = b"#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + b"".join(
            b"#EXTINF:2.0,\nseg%d.ts\n" % i for i in range(3)) + b"#EXT-X-ENDLIST\n"
        mpegurl = "application/vnd.apple.mpegurl"
        files = {"/hls/master.m3u8": (200, mpegurl, master), "/hls/v1/index.m3u8": (200, mpegurl, variant),
                 "/bad/master.m3u8": (200, mpegurl, b"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\ngone.m3u8\n")}
        files.update({"/hls/v1/seg%d.ts" % i: (200, "video/mp2t", b"\x47" * 1880) for i in range(3)})
        origin = self.start_origin(files)
        tv = self.start_tv()

        tv.player("setMediaSource", origin.base + "/hls/master.m3u8", "{}", True, False, "{}")
        self.assertTrue(tv.wait_state(pm.PLAYING))
        self.assertEqual(origin.paths, ["/hls/master.m3u8", "/hls/v1/index.m3u8", "/hls/v1/seg0.ts",
                                        "/hls/v1/seg1.ts"])
        self.assertEqual(tv.player("getDuration"), 6000)
        fetches = [(r["role"], r.get("status")) for r in tv.log() if r["event"] == "fetch"]
        self.assertEqual(fetches, [("source", 200), ("variant", 200), ("segment", 200), ("segment", 200)])

        closed = socket.socket()
        closed.bind((self.phone_address, 0))  # bound, never listening: connections are refused
        self.addCleanup(closed.close)
        failures = [
            (origin.base + "/missing.m3u8", pm.ERROR_CONTENT),
            (origin.base + "/bad/master.m3u8", pm.ERROR_CONTENT),
            ("http://%s:%d/movie.mp4" % (self.phone_address, closed.getsockname()[1]), pm.ERROR_CHANNEL),
            ("file:///etc/hostname", pm.ERROR_CONTENT),
        ]
        for source, condition in failures:
            with self.subTest(source):
                tv.player("setMediaSource", source, "{}", True, False, "{}")
                self.assertTrue(tv.wait_state(pm.ERROR))
                self.assertEqual(tv.player("getStatus").condition, condition)

    def test_tls(self):
        tv = self.start_tv("--tls")
        with tv.connect(DMGR, DeviceManager) as connection:
            services = connection.client.getDeviceServices().services
        self.assertEqual([(d.sid, d.security) for d in services], [(DMGR, 0), (PLAYER, 1), (INSTALL, 1)])
        with tv.connect(PLAYER, SimplePlayer, tls=True) as connection:
            self.assertEqual(connection.sock.cipher()[0], "AES256-SHA")
            self.assertEqual(connection.client.getStatus().state, pm.NO_MEDIA)
        with self.assertRaises(tidehead.HandshakeRefused) as refused:
            tv.connect(PLAYER, SimplePlayer)
        self.assertEqual((refused.exception.code, refused.exception.reason), (401, "Fail"))

    def test_auth(self):
        tv = self.start_tv("--auth", "guest")
        uuid = tv.ready["uuid"]
        with tv.connect(DMGR, DeviceManager) as connection:
            services = connection.client.getDeviceServices().services
        self.assertEqual([(d.sid, d.accessLevel, d.security) for d in services],
                         [(DMGR, 0, 0), (PLAYER, 8, 0), (INSTALL, 8, 0), ("zove.auth.ex", 0, 1)])
        folder = tempfile.mkdtemp(prefix="simtv-auth-")
        self.addCleanup(shutil.rmtree, folder, True)
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-subj", "/CN=phone", "-days", "1"], check=True, capture_output=True, timeout=DEADLINE)
        phone = PairedDevice(tv.address, tv.ready["tls_port"], PHONE_UUID, cert, key)
        self.assertEqual(phone.pair(uuid), 100)
        self.assertEqual(tv.control("auths")["auths"], {PHONE_UUID: 100})
        status = phone.call(PLAYER, phone.token_headers(uuid), SimplePlayer, "getStatus")
        self.assertEqual(status.state, pm.NO_MEDIA)
        stranger = PairedDevice(tv.address, tv.ready["tls_port"], "STRANGER", cert, key)
        self.assertEqual(phone.open(PLAYER, {}), (401, "Invalid"))
        self.assertEqual(stranger.open(PLAYER, phone.token_headers(uuid)), (401, "Not Authenticated"))
        self.assertEqual(phone.open(DMGR, {}), (200, "OK"))

        for fault, text in (("bad-secret@authDevice", "Illegal returned secret"),
                            ("bad-fingerprint@authDevice", "secret fingerprint check failed")):
            tv.control("faults", faults=[fault])
            with self.assertRaises(AuthError) as failed:
                phone.pair(uuid)
            self.assertEqual(str(failed.exception), text)
        tv.control("faults")
        tv.control("forget")
        self.assertEqual(tv.control("auths")["auths"], {})
        self.assertEqual(phone.open(PLAYER, phone.token_headers(uuid)), (401, "Not Authenticated"))

    def test_faults(self):
        tv = self.start_tv("--fault", "exception@getVolume")
        with self.assertRaises(TApplicationException) as failed:
            tv.player("getVolume")
        self.assertEqual((failed.exception.type, failed.exception.message),
                         (TApplicationException.UNKNOWN, "simulated failure of getVolume"))

        self.assertTrue(tv.control("faults", faults=["refuse@handshake:" + PLAYER])["ok"])
        with self.assertRaises(tidehead.HandshakeRefused) as refused:
            tv.player("getVolume")
        self.assertEqual(refused.exception.code, 401)
        with tv.connect(DMGR, DeviceManager) as connection:  # other services still answer
            connection.client.getDeviceServices()

        tv.control("faults", faults=["stall@handshake"])
        with self.assertRaises(socket.timeout):
            tv.connect(DMGR, DeviceManager, timeout=1.0)

        tv.control("faults", faults=["stall@getStatus", "wrong-name@getPosition"])
        with tv.connect(PLAYER, SimplePlayer, timeout=1.0) as connection:
            with self.assertRaises(TTransportException):
                connection.client.getStatus()
        with tv.connect(PLAYER, SimplePlayer) as connection:
            name, mtype, _ = connection.raw_call("getPosition", SimplePlayer.getPosition_args(),
                                                 SimplePlayer.getPosition_result)
        self.assertEqual((name, mtype), ("getDuration", TMessageType.REPLY))

        self.assertFalse(tv.control("faults", faults=["crash@play"])["ok"])
        tv.control("faults", faults=[])
        self.assertEqual(tv.player("getVolume"), 0.5)
        modes = [r["mode"] for r in tv.log() if r["event"] == "fault"]
        self.assertEqual(modes, ["exception", "refuse", "stall", "stall", "wrong-name"])

    def test_announcements(self):
        tv = self.start_tv()
        uuid = tv.ready["uuid"]
        first = find_announcement(uuid)
        self.assertIsNotNone(first)
        counter = int(first["name"].rsplit(":", 1)[1])

        tv.control("withdraw")
        self.assertTrue(wait_until(lambda: not any(e["txt"].get("u") == uuid for e in browse())),
                        "still announced after withdraw")
        tv.control("announce")
        again = find_announcement(uuid)
        self.assertEqual(int(again["name"].rsplit(":", 1)[1]), counter + 1)

        moved = tv.control("move")
        self.assertNotEqual(moved["port"], tv.ready["port"])
        entry = find_announcement(uuid, lambda e: e["port"] == moved["port"])
        self.assertIsNotNone(entry, "the move was not announced")
        self.assertEqual(int(entry["name"].rsplit(":", 1)[1]), counter + 2)
        self.assertEqual(entry["txt"]["sp"], str(moved["tls_port"]))
        with ServiceConnection(tv.address, moved["port"], DMGR, DeviceManager) as connection:
            self.assertEqual(connection.client.getDeviceServices().device.routes["inet"].unsecurePort, moved["port"])
        with self.assertRaises(ConnectionRefusedError):
            ServiceConnection(tv.address, tv.ready["port"], DMGR, DeviceManager)


if __name__ == "__main__":
    if "ORBELLE_HARNESS_STATE" not in os.environ:
        print("skipped: run inside the harness (harness.py exec --side phone)")
        sys.exit(harness.SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
