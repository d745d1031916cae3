#!/usr/bin/python3
"""The simulated TV's parts that need no network: head reading and writing,
fault specs, the player state machine, playlists, the services hash and
instance name, push targets, the dispatcher's answers on memory transports,
the order of pushes to a callback on loopback, and the JSON log read while
it is written."""

import base64
import hashlib
import hmac
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from simtv import add_generated_paths  # noqa: E402

add_generated_paths([])

from thrift.Thrift import TApplicationException, TMessageType  # noqa: E402
from thrift.protocol.TBinaryProtocol import TBinaryProtocol  # noqa: E402
from thrift.transport.TSocket import TSocket  # noqa: E402
from thrift.transport.TTransport import TBufferedTransport, TMemoryBuffer  # noqa: E402

from tidelink.core.ttypes import Description, Device, DeviceCallback, Route  # noqa: E402
from tvservices.player import SimplePlayer  # noqa: E402
from tvservices.player.SimplePlayerStatusCb import onStatusChanged_args  # noqa: E402
from tvservices.player.ttypes import SimplePlayerException  # noqa: E402

import player_model as pm  # noqa: E402
import tidehead  # noqa: E402
import tv_auth  # noqa: E402
import tv_identity  # noqa: E402
from tidelink.authrecords.constants import PAD_TEXT  # noqa: E402
from dispatcher import CallContext, ServiceDispatcher  # noqa: E402
from faults import FaultSet, FaultSpecError  # noqa: E402
from jsonlog import read_log  # noqa: E402
from media_fetcher import parse_playlist  # noqa: E402
from status_pusher import PushTarget, _PushWorker  # noqa: E402


class NullLog:
    def __init__(self):
        self.records = []

    def write(self, event, **fields):
        self.records.append(dict(fields, event=event))


def feed_all(data, first=b"GP"):
    """Index of the byte that completed the head, or None."""
    reader = tidehead.HeadReader(first)
    for index, byte in enumerate(data):
        if reader.feed(byte):
            return index
    return None


class HeadTest(unittest.TestCase):
    def test_reader(self):
        bare = b"POST /tidelink HTTP/1.0\r\n\r\n"
        padding = b"x-zove-pad: " + b"a" * (8000 - len(bare) - len(b"x-zove-pad: \r\n")) + b"\r\n"
        long_head = bare[:-2] + padding + b"\r\n"
        self.assertEqual(len(long_head), 8000)
        cases = [
            ("request without headers, Thrift bytes after it", bare + b"\x80\x01", len(bare) - 1),
            ("GET with a single slash", b"GET / HTTP/1.0\r\n\r\n", 17),
            ("response of 25 bytes", b"HTTP/1.0 200 Accepted\r\n\r\n", 24),
            ("bare LF line ends do not end a head", b"POST / HTTP/1.0\n\n", None),
            ("head of exactly 8000 bytes", long_head, 7999),
        ]
        for label, data, end in cases:
            with self.subTest(label):
                first = b"H" if data.startswith(b"H") else b"GP"
                self.assertEqual(feed_all(data, first), end)

    def test_reader_refusals(self):
        cases = [
            ("first byte of a request", b"XPOST / HTTP/1.0\r\n\r\n", b"GP"),
            ("first byte of a response", b"POST / HTTP/1.0\r\n\r\n", b"H"),
            ("8001 bytes", b"POST / HTTP/1.0\r\n" + b"a" * 7990, b"GP"),
        ]
        for label, data, first in cases:
            with self.subTest(label), self.assertRaises(tidehead.HeadError):
                feed_all(data, first)

    def test_socket_reader_takes_only_the_head(self):
        head = b"POST /tidelink HTTP/1.0\r\nx-zove-dev-uuid: d\r\n\r\n"
        rest = b"\x80\x01\x00\x01thrift"
        for piece in (len(head) + len(rest), 5):
            with self.subTest(piece=piece):
                ours, peer = socket.socketpair()
                with ours, peer:
                    ours.settimeout(5)

                    def send():
                        for at in range(0, len(head + rest), piece):
                            peer.sendall((head + rest)[at:at + piece])
                        peer.shutdown(socket.SHUT_WR)
                    sender = threading.Thread(target=send)
                    sender.start()
                    self.assertEqual(tidehead.read_request_head(ours), head.decode())
                    sender.join()
                    left = b""
                    while True:
                        chunk = ours.recv(64)
                        if not chunk:
                            break
                        left += chunk
                    self.assertEqual(left, rest)

        ours, peer = socket.socketpair()
        with ours, peer:
            peer.sendall(head[:20])
            peer.shutdown(socket.SHUT_WR)
            with self.assertRaises(tidehead.HeadError):
                tidehead.read_request_head(ours)

    def test_split_and_status(self):
        first, headers = tidehead.split_head(
            "POST /tidelink HTTP/1.0\r\nx-zove-channel:inet  \r\nx-zove-connection-id: a\r\n"
            "x-zove-connection-id: b\r\nx-zove-app-conn-info: tcp://h:1#securePort\r\n\r\n")
        self.assertEqual(first, "POST /tidelink HTTP/1.0")
        self.assertEqual(headers, {"x-zove-channel": "inet", "x-zove-connection-id": "a",
                                   "x-zove-app-conn-info": "tcp://h:1#securePort"})
        with self.assertRaises(tidehead.HeadError):
            tidehead.split_head("POST / HTTP/1.0\r\nno colon here\r\n\r\n")
        cases = [("HTTP/1.0 200 Accepted", (200, "Accepted")), ("HTTP/1.0 200 ", (200, "")),
                 ("HTTP/1.0 401 Fail", (401, "Fail")), ("HTTP/1.0 500 Server went away", (500, "Server went away"))]
        for line, expected in cases:
            self.assertEqual(tidehead.parse_status_line(line), expected)
        for line in ("HTTP/1.0", "HTTP/1.0 OK Accepted"):
            with self.assertRaises(tidehead.HeadError):
                tidehead.parse_status_line(line)

    def test_writers(self):
        self.assertEqual(tidehead.request_head({"x-zove-svc-uuid": "zove.dmgr", "x-zove-channel": "inet"}),
                         b"POST /tidelink HTTP/1.0\r\nx-zove-channel: inet\r\nx-zove-svc-uuid: zove.dmgr\r\n\r\n")
        self.assertEqual(tidehead.response_head(401, "Fail"), b"HTTP/1.0 401 Fail\r\n\r\n")
        with self.assertRaises(ValueError):
            tidehead.request_head({"x-zove-svc-uuid": "cb_1\r\nx-zove-dev-token: forged"})


class FaultSetTest(unittest.TestCase):
    def test_lookups(self):
        faults = FaultSet(["empty@getStatus", "stall@*", "refuse@handshake:zove.thin.pl", "stall@handshake"])
        self.assertEqual(faults.for_call("getStatus"), "empty")
        self.assertEqual(faults.for_call("play"), "stall")
        self.assertEqual(faults.for_handshake("zove.thin.pl"), "refuse")
        self.assertEqual(faults.for_handshake("zove.dmgr"), "stall")
        self.assertIsNone(FaultSet().for_call("play"))

    def test_refused_specs(self):
        for spec in ("empty", "@play", "refuse@play", "empty@handshake", "crash@play"):
            with self.subTest(spec), self.assertRaises(FaultSpecError):
                FaultSet([spec])


class FakeClock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class PlayerModelTest(unittest.TestCase):
    def setUp(self):
        self.clock = FakeClock()
        self.model = pm.PlayerModel(self.clock)
        self.changes = []
        self.model.add_listener(lambda status, position: self.changes.append((status["state"], position)))

    def load(self, duration=10000, autoplay=False):
        generation = self.model.load("http://origin/a.mp4", "{}", "", autoplay)
        self.assertTrue(self.model.loaded(generation, duration))

    def test_playing_runs_with_the_clock_and_ends(self):
        self.load(autoplay=True)
        self.clock.now += 4.0
        self.assertEqual(self.model.position(), 4000)
        self.model.pause()
        self.clock.now += 3.0
        self.assertEqual(self.model.position(), 4000)
        self.model.play()
        self.clock.now += 60.0
        self.model.poll()
        self.assertEqual((self.model.state, self.model.position()), (pm.DONE, 10000))
        self.assertEqual([s for s, _ in self.changes],
                         [pm.PREPARING_MEDIA, pm.PLAYING, pm.PAUSED, pm.PLAYING, pm.DONE])

    def test_seek(self):
        cases = [  # (state before, mode, position, expected position, expected state)
            (pm.PAUSED, pm.ABSOLUTE, 2500, 2500, pm.PAUSED),
            (pm.PAUSED, pm.RELATIVE, -9000, 0, pm.PAUSED),
            (pm.PAUSED, pm.ABSOLUTE, 99000, 10000, pm.PAUSED),
            (pm.PLAYING, pm.RELATIVE, 1000, 1000, pm.PLAYING),
            (pm.DONE, pm.ABSOLUTE, 3000, 3000, pm.PAUSED),
        ]
        for before, mode, position, expected_position, expected_state in cases:
            with self.subTest(before=before, mode=mode, position=position):
                self.setUp()
                self.load(autoplay=True)
                {pm.PAUSED: self.model.pause, pm.PLAYING: lambda: None, pm.DONE: self.model.stop}[before]()
                del self.changes[:]
                self.model.seek(mode, position)
                self.assertEqual((self.model.position(), self.model.state), (expected_position, expected_state))
                self.assertEqual(self.changes[0][0], pm.SEEKING)

    def test_refusals(self):
        cases = [
            ("play without media", lambda m: m.play(), pm.ILLEGAL_STATE),
            ("pause without media", lambda m: m.pause(), pm.ILLEGAL_STATE),
            ("seek without media", lambda m: m.seek(pm.ABSOLUTE, 0), pm.ILLEGAL_STATE),
            ("unknown seek mode", lambda m: m.seek(7, 0), pm.ILLEGAL_ARGUMENT),
            ("volume above 1", lambda m: m.set_volume(1.5), pm.ILLEGAL_ARGUMENT),
            ("volume not a number", lambda m: m.set_volume(float("nan")), pm.ILLEGAL_ARGUMENT),
        ]
        for label, action, code in cases:
            with self.subTest(label):
                with self.assertRaises(pm.PlayerError) as caught:
                    action(pm.PlayerModel(self.clock))
                self.assertEqual(caught.exception.code, code)

    def test_sources(self):
        # A fetch that finishes after a newer source or a stop is dropped.
        first = self.model.load("http://origin/1", "", "", False)
        second = self.model.load("http://origin/2", "", "", True)
        self.assertFalse(self.model.loaded(first, 5000))
        self.assertTrue(self.model.loaded(second, 5000))
        self.assertEqual(self.model.state, pm.PLAYING)
        third = self.model.load("http://origin/3", "", "", True)
        self.model.stop()
        self.assertFalse(self.model.load_failed(third, pm.ERROR_CHANNEL))
        self.assertEqual(self.model.state, pm.DONE)
        fourth = self.model.load("http://origin/4", "", "", False)
        self.assertTrue(self.model.load_failed(fourth, pm.ERROR_CONTENT))
        self.assertEqual((self.model.state, self.model.condition), (pm.ERROR, pm.ERROR_CONTENT))
        # play during preparation starts playback once the media is ready
        fifth = self.model.load("http://origin/5", "", "", False)
        self.model.play()
        self.model.loaded(fifth, 5000)
        self.assertEqual(self.model.state, pm.PLAYING)


class PlaylistTest(unittest.TestCase):
    def test_master_and_media(self):
        master = parse_playlist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n"
                                "#EXT-X-STREAM-INF:BANDWIDTH=2000000\nhttp://other/high.m3u8\n",
                                "http://origin/show/master.m3u8")
        self.assertEqual(master["variants"], ["http://origin/show/low/index.m3u8", "http://other/high.m3u8"])
        self.assertEqual(master["segments"], [])
        media = parse_playlist("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nseg0.ts\n#EXTINF:3.5,title\n"
                               "/abs/seg1.ts\n#EXT-X-ENDLIST\n", "http://origin/show/low/index.m3u8")
        self.assertEqual(media["segments"], [("http://origin/show/low/seg0.ts", 4000), ("http://origin/abs/seg1.ts", 3500)])
        self.assertTrue(media["ended"])
        self.assertFalse(parse_playlist("#EXTM3U\n#EXTINF:4,\na.ts\n", "http://o/")["ended"])


class IdentityTest(unittest.TestCase):
    def test_services_hash(self):
        dmgr = Description(sid="zove.dmgr", friendlyName="DeviceManager", accessLevel=0, security=0, flags=0,
                           version=2, minSupportedVersion=2)
        player = Description(sid="zove.thin.pl", friendlyName="", accessLevel=0, security=1, flags=0, version=1,
                             appData="")
        # Typed from the wire rules, not from the code under test.
        text = ("[Description(sid:zove.dmgr, friendlyName:DeviceManager, accessLevel:0, security:0, flags:0, "
                "version:2, minSupportedVersion:2), Description(sid:zove.thin.pl, friendlyName:null, "
                "accessLevel:0, security:1, flags:0, version:1, appData:)]")
        expected = base64.b64encode(hmac.new(b"", text.encode(), hashlib.sha256).digest()).decode()[:10]
        self.assertEqual(tv_identity.services_hash([player, dmgr, player]), expected)
        empty = base64.b64encode(hmac.new(b"", b"[]", hashlib.sha256).digest()).decode()[:10]
        self.assertEqual(tv_identity.services_hash([]), empty)

    def test_instance_name_and_counter(self):
        uuid = "A" * 32
        self.assertEqual(tv_identity.instance_name("zove.dmgr", uuid, "0123456789abc", 0),
                         "zove.dmgr:%s:0123456789:0" % uuid)
        self.assertEqual(len(tv_identity.instance_name("zove.dmgr", uuid + "BBBB", "0123456789", 1000000)), 62)
        self.assertEqual([tv_identity.next_counter(c) for c in (0, 999999, 1000000)], [1, 1000000, 0])

    def test_txt_record(self):
        identity = tv_identity.TvIdentity("U" * 32, "Living Room", tls_mode=False)
        identity.secure_port = 4433
        txt = dict(identity.txt_record())
        self.assertEqual((txt["u"], txt["n"], txt["sp"], txt["t"], txt["tr"], txt["dpv"]),
                         ("U" * 32, "Living Room", "4433", "5", "tcp", "1"))
        self.assertEqual([d.security for d in identity.descriptions()], [0, 0, 0])
        tls = tv_identity.TvIdentity("U" * 32, "Living Room", tls_mode=True)
        self.assertEqual([d.security for d in tls.descriptions()], [0, 1, 1])


class PushTargetTest(unittest.TestCase):
    def callback(self, security=0, route=Route(ipv4="10.77.0.1", unsecurePort=16000, securePort=16016)):
        routes = {"inet": route} if route else {}
        return DeviceCallback(device=Device(uuid="PHONE", routes=routes),
                              callbackService=Description(sid="cb_7", friendlyName="status", security=security))

    def test_targets(self):
        plain, tls = PushTarget(self.callback()), PushTarget(self.callback(security=1))
        self.assertEqual((plain.host, plain.port, plain.tls, plain.key), ("10.77.0.1", 16000, False, ("PHONE", "cb_7")))
        self.assertEqual((tls.port, tls.tls), (16016, True))
        for route in (None, Route(unsecurePort=16000), Route(ipv4="10.77.0.1"), Route(ipv4="host", unsecurePort=1)):
            with self.subTest(route=route), self.assertRaises(ValueError):
                PushTarget(self.callback(route=route))


# The TV's log writer as the TV opens its file: the path, then how many
# records.
LOG_WRITER = """
import sys
from jsonlog import JsonLog
log = JsonLog(open(sys.argv[1], "a", encoding="utf-8"))
for n in range(int(sys.argv[2])):
    log.write("call", n=n, url="x" * (5000 + 7919 * n % 60000))
"""


class JsonLogTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="simtv-log-")
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "tv.log")

    def test_only_whole_records_are_read_and_a_complete_line_that_is_not_one_raises(self):
        rows = [
            ("whole records", b'{"a": 1}\n{"b": 2}\n', [{"a": 1}, {"b": 2}]),
            ("a record still being written", b'{"a": 1}\n{"b": "tw', [{"a": 1}]),
            ("nothing whole yet", b'{"a": ', []),
            ("the rest of a record alone", b'{"a": 1}\nvent": "call"}\n', ValueError),
            ("an empty line", b'{"a": 1}\n\n{"b": 2}\n', ValueError),
        ]
        for name, content, expected in rows:
            with self.subTest(name):
                with open(self.path, "wb") as f:
                    f.write(content)
                if expected is ValueError:
                    self.assertRaises(ValueError, read_log, self.path)
                else:
                    self.assertEqual(read_log(self.path), expected)

    def test_a_log_read_while_another_process_writes_it_is_its_first_records_each_time(self):
        # Records across several pages, as a long address makes them: the
        # reader finds many a write part done.
        count = 150
        writer = subprocess.Popen([sys.executable, "-c", LOG_WRITER, self.path, str(count)],
                                  cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(writer.wait)
        reads = []
        while writer.poll() is None:
            reads.append([r["n"] for r in read_log(self.path)] if os.path.exists(self.path) else [])
        self.assertEqual(writer.returncode, 0)
        reads.append([r["n"] for r in read_log(self.path)])
        for read in reads:
            self.assertEqual(read, list(range(len(read))))
        self.assertEqual(reads[-1], list(range(count)))


class HoldingReceiver:
    """A status callback on loopback that serves each connection on a thread
    of its own, as the phone does, and holds the first one a while before it
    reads the push: a push that overtook it would be taken first."""

    HOLD = 0.5

    def __init__(self):
        self.states = []
        self._lock = threading.Lock()
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._accepted = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._listener.close()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            self._accepted += 1
            threading.Thread(target=self._serve, args=(conn, self._accepted == 1), daemon=True).start()

    def _serve(self, conn, hold):
        with conn:
            conn.settimeout(10)
            tidehead.read_request_head(conn)
            conn.sendall(tidehead.response_head(200, "Accepted"))
            if hold:
                time.sleep(self.HOLD)
            handle = TSocket()
            handle.setHandle(conn)
            protocol = TBinaryProtocol(TBufferedTransport(handle))
            protocol.readMessageBegin()
            args = onStatusChanged_args()
            args.read(protocol)
            protocol.readMessageEnd()
            with self._lock:
                self.states.append(args.status.state)


class PushOrderTest(unittest.TestCase):
    def test_pushes_to_one_callback_are_taken_in_the_order_of_the_changes(self):
        receiver = HoldingReceiver()
        self.addCleanup(receiver.close)
        callback = DeviceCallback(device=Device(uuid="PHONE", routes={"inet": Route(ipv4="127.0.0.1",
                                                                                    unsecurePort=receiver.port)}),
                                  callbackService=Description(sid="cb_1", friendlyName="status", security=0))
        stopping = threading.Event()
        self.addCleanup(stopping.set)
        log = NullLog()
        worker = _PushWorker(PushTarget(callback), tv_identity.TvIdentity("U" * 32, "TV", tls_mode=False), log,
                             None, stopping)
        worker.start()
        self.addCleanup(worker.stop)
        changes = [pm.PREPARING_MEDIA, pm.ERROR, pm.NO_MEDIA]
        for state in changes:
            worker.put({"state": state, "condition": 0}, 0)
        deadline = time.monotonic() + 60  # only a hang takes this long
        while len(receiver.states) < len(changes) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(receiver.states, changes)
        self.assertEqual([r.get("error") for r in log.records], [None] * len(changes))


class RecordingPlayer:
    def __init__(self):
        self.calls = []

    def getVolume(self, context):
        self.calls.append("getVolume")
        return 0.25

    def play(self, context):
        raise SimplePlayerException(code=pm.ILLEGAL_STATE, message="no media")

    def stop(self, context):
        raise RuntimeError("broken handler")

    def setVolume(self, context, volume):
        self.calls.append(("setVolume", volume))


def exchange(calls, faults=()):
    """Serves the given (name, args) calls on memory transports; answers the
    replies as (name, type, body)."""
    out = TMemoryBuffer()
    request = TMemoryBuffer()
    writer = TBinaryProtocol(request)
    for name, args in calls:
        writer.writeMessageBegin(name, TMessageType.CALL, 7)
        args.write(writer)
        writer.writeMessageEnd()
    handler = RecordingPlayer()
    dispatcher = ServiceDispatcher("SimplePlayer", SimplePlayer, handler, NullLog(),
                                   lambda: FaultSet(faults), threading.Event())
    dispatcher.serve(None, TBinaryProtocol(TMemoryBuffer(request.getvalue())), TBinaryProtocol(out),
                     CallContext("10.77.0.2", "10.77.0.1:1", "zove.thin.pl", False))
    reader = TBinaryProtocol(TMemoryBuffer(out.getvalue()))
    replies = []
    for name, _ in calls:
        reply_name, mtype, seqid = reader.readMessageBegin()
        body = TApplicationException() if mtype == TMessageType.EXCEPTION else getattr(SimplePlayer, name + "_result")()
        body.read(reader)
        reader.readMessageEnd()
        replies.append((reply_name, mtype, seqid, body))
    return replies, handler


class DispatcherTest(unittest.TestCase):
    def test_answers(self):
        get_volume = ("getVolume", SimplePlayer.getVolume_args())
        cases = [  # (label, call, faults, reply name, message type, check of the body)
            ("result", get_volume, [], "getVolume", TMessageType.REPLY, lambda b: b.success == 0.25),
            ("declared exception", ("play", SimplePlayer.play_args()), [], "play", TMessageType.REPLY,
             lambda b: b.exc.code == pm.ILLEGAL_STATE),
            ("handler failure", ("stop", SimplePlayer.stop_args()), [], "stop", TMessageType.EXCEPTION,
             lambda b: b.type == TApplicationException.INTERNAL_ERROR),
            ("unknown method", ("getvolume", SimplePlayer.getVolume_args()), [], "getvolume", TMessageType.EXCEPTION,
             lambda b: b.type == TApplicationException.UNKNOWN_METHOD and b.message == "Invalid method name: 'getvolume'"),
            ("exception fault", get_volume, ["exception@getVolume"], "getVolume", TMessageType.EXCEPTION,
             lambda b: b.type == TApplicationException.UNKNOWN),
            ("player-exception fault", get_volume, ["player-exception@*"], "getVolume", TMessageType.REPLY,
             lambda b: b.success is None and b.exc.code == pm.UNKNOWN),
            ("empty fault", get_volume, ["empty@getVolume"], "getVolume", TMessageType.REPLY,
             lambda b: b.success is None and b.exc is None),
            ("wrong-name fault", get_volume, ["wrong-name@getVolume"], "setVolume", TMessageType.REPLY,
             lambda b: True),
        ]
        for label, call, faults, reply_name, mtype, check in cases:
            with self.subTest(label):
                (reply,), _ = exchange([call], faults)
                self.assertEqual(reply[:3], (reply_name, mtype, 7))
                self.assertTrue(check(reply[3]), reply[3])

    def test_connection_goes_on_after_a_failure(self):
        replies, handler = exchange([("stop", SimplePlayer.stop_args()),
                                     ("setVolume", SimplePlayer.setVolume_args(volume=0.5)),
                                     ("getVolume", SimplePlayer.getVolume_args())])
        self.assertEqual([r[1] for r in replies], [TMessageType.EXCEPTION, TMessageType.REPLY, TMessageType.REPLY])
        self.assertEqual(handler.calls, [("setVolume", 0.5), "getVolume"])


class DeviceAuthTest(unittest.TestCase):
    """The TV's responder and the test initiator, over pads of two fresh
    keys; the pad against the library's own raw RSA."""

    @classmethod
    def setUpClass(cls):
        from cryptography.hazmat.primitives.asymmetric import rsa
        cls.phone_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        cls.tv_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
        cls.pads = (tv_auth.pad(cls.phone_key.public_key()), tv_auth.pad(cls.tv_key.public_key()))

    def test_pad_is_raw_rsa_of_the_pad_text(self):
        numbers = self.phone_key.private_numbers()
        raw = base64.b64decode(self.pads[0])
        self.assertEqual(len(self.pads[0]), 344)
        recovered = pow(int.from_bytes(raw, "big"), numbers.d, numbers.public_numbers.n).to_bytes(256, "big")
        self.assertEqual(recovered, PAD_TEXT.encode("ascii").ljust(256, b"\0"))

    def pair(self, tv_account, phone_account, fault=None, manual=False):
        responder = tv_auth.Responder("TV", tv_account)
        initiator = tv_auth.Initiator("PHONE", phone_account)
        answer = responder.authorize(initiator.request(*self.pads, manual=manual), "PHONE", *self.pads, fault=fault)
        try:
            return responder, initiator, initiator.accept(answer, "TV", *self.pads)
        except tv_auth.AuthError as e:
            return responder, initiator, str(e)

    def test_exchange(self):
        rows = [
            ("guest only without an account", None, None, None, False, 100),
            ("another account", "a", "b", None, False, 100),
            ("the same account", "a", "a", None, False, 1337),
            ("manual approval of nothing", "a", "a", "unverifiable", True, "Not authorized for any private access"),
            ("bad secret", None, None, "bad-secret", False, "Illegal returned secret"),
            ("bad fingerprint", None, None, "bad-fingerprint", False, "secret fingerprint check failed"),
        ]
        for name, tv_account, phone_account, fault, manual, expected in rows:
            with self.subTest(name):
                if fault == "unverifiable":
                    responder = tv_auth.Responder("TV", tv_account)
                    request = tv_auth.Initiator("PHONE", phone_account).request("x", "y", manual=manual)
                    answer = responder.authorize(request, "PHONE", *self.pads)
                    self.assertEqual(answer.secret, "")
                    self.assertEqual(responder.auths(), {})
                    continue
                responder, _, outcome = self.pair(tv_account, phone_account, fault)
                self.assertEqual(outcome if isinstance(outcome, str) else outcome[1], expected)

    def test_tokens(self):
        responder, initiator, (secret, _) = self.pair(None, None)

        def headers(extra):
            return dict(extra, **{"x-zove-dev-uuid": "PHONE"})

        first = headers(initiator.token_headers(secret, "TV"))
        second = headers(initiator.token_headers(secret, "TV"))
        forged = dict(second, **{"x-zove-dev-token": tv_auth.spoiled(second["x-zove-dev-token"])})
        dovava = headers(initiator.token_headers(secret, "TV", sid="s", dovava=True))
        rows = [
            ("open service", first, 0, (200, "Accepted")),
            ("valid", first, 8, (200, "Accepted")),
            ("replayed", first, 8, None),
            ("level too low", second, 16, (401, "Unauthorized")),
            ("forged", forged, 8, (401, "Invalid")),
            ("missing", headers({}), 8, (401, "Invalid")),
            ("newer", second, 8, (200, "Accepted")),
            ("verification data", dovava, 8 | 64, (200, "Accepted")),
            ("unpaired device", dict(second, **{"x-zove-dev-uuid": "OTHER"}), 8, (401, "Not Authenticated")),
        ]
        for name, presented, access, expected in rows:
            with self.subTest(name):
                self.assertEqual(responder.judge(presented, "s", access), expected)
        responder.forget()
        self.assertEqual(responder.judge(headers(initiator.token_headers(secret, "TV")), "s", 8),
                         (401, "Not Authenticated"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
