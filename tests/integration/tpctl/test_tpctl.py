#!/usr/bin/python3
"""tpctl end to end, run inside the harness's phone namespace (harness.py exec
--side phone): tpctl brings the player client up here, simulated TVs run in
the tv namespace, and what tpctl prints is checked against the TV's own log."""

import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import DEADLINE, die_with_parent, wait_until, xdg_env  # noqa: E402
from test_netns import Origin, Tv  # noqa: E402

from thrift.Thrift import TMessageType  # noqa: E402
from thrift.protocol.TBinaryProtocol import TBinaryProtocol  # noqa: E402
from thrift.transport.TSocket import TSocket  # noqa: E402
from thrift.transport.TTransport import TBufferedTransport  # noqa: E402
from tvservices.player.SimplePlayerStatusCb import onStatusChanged_args  # noqa: E402
from tvservices.player.ttypes import SimplePlayerStatus  # noqa: E402

import tidehead  # noqa: E402
from tv_identity import DEVICE_TYPE_DISPLAY  # noqa: E402

STACK_DOMAIN = "org.tideplay.sdk"
INSTALL_SID = "zove.tp.install"
NOT_INSTALLED = "PACKAGE_NOT_INSTALLED"
CLIENT_INFO_KEYS = {"Manufacturer", "DeviceModel", "PackageName", "OSVersion", "TidePlaySdkVersion", "Uuid"}
PLAYING, WARN_BANDWIDTH_WIRE, WARN_BANDWIDTH_APP = 3, 1, 2
# Longest a tpctl run may take beyond its own --seconds: the start of the
# stack, discovery, and the tasks' own time-outs.
GRACE = 60


class Tpctl:
    """One tpctl process in this namespace with a private XDG tree; its JSON
    lines are collected as they come."""

    def __init__(self, workdir, *args, prefix=()):
        env = xdg_env(workdir)
        self._err = open(os.path.join(workdir, "tpctl.err"), "wb")
        self.process = subprocess.Popen(list(prefix) + [os.environ["ORBELLE_TPCTL"]] + list(args), stdout=subprocess.PIPE,
                                        stderr=self._err, stdin=subprocess.DEVNULL, env=env, text=True,
                                        preexec_fn=die_with_parent)
        self._lines = []
        self._lock = threading.Lock()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self._lock:
                self._lines.append(json.loads(line))

    def lines(self, event=None):
        with self._lock:
            return [l for l in self._lines if event is None or l["event"] == event]

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._reader.join(timeout=5)

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self._err.close()


def push_status(state, tv, status, condition, position):
    """One onStatusChanged to the phone's callback service, sent from the tv
    namespace as the TV sends it: the phone checks where a device calls from."""
    tv_side = state["sides"]["tv"]
    added = [e for e in tv.log() if e["event"] == "callback-added"][-1]["target"]
    service = [e for e in tv.log() if e["event"] == "call" and e["method"] == "addStatusCallback"][-1]["args"]["cb"][
        "callbackService"]
    subprocess.run(["ip", "netns", "exec", tv_side["namespace"], sys.executable, os.path.abspath(__file__), "--push",
                    json.dumps({"target": added, "service": service, "uuid": tv.ready["uuid"], "name": tv.ready["name"],
                                "hash": tv.ready["hash"], "status": status, "condition": condition,
                                "position": position})],
                   check=True, timeout=DEADLINE, env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=tv_side["bus"]))


def push_headers(request):
    """The head of a push as the TV sends it, for the callback named in the
    TV's log (its target and the service of its addStatusCallback)."""
    return {
        "x-zove-svc-uuid": request["target"]["sid"],
        "x-zove-svc-name": request["service"].get("friendlyName", ""),
        "x-zove-svc-version": str(request["service"].get("version", 0)),
        "x-zove-dev-uuid": request["uuid"],
        "x-zove-dev-name": request["name"],
        "x-zove-dev-type": str(DEVICE_TYPE_DISPLAY),
        "x-zove-dev-version": "1",
        "x-zove-connection-version": "1",
        "x-zove-channel": "inet",
        "x-zove-connection-id": "tv_1",
        "x-zove-svc-hash": request["hash"],
    }


def send_status(sock, uuid, state, condition, position, volume=None):
    """One onStatusChanged on a socket past its head, as a CALL without reply."""
    handle = TSocket()
    handle.setHandle(sock)
    transport = TBufferedTransport(handle)
    protocol = TBinaryProtocol(transport)
    protocol.writeMessageBegin("onStatusChanged", TMessageType.CALL, 0)
    onStatusChanged_args(deviceUuid=uuid, status=SimplePlayerStatus(state=state, condition=condition, volume=volume),
                         position=position).write(protocol)
    protocol.writeMessageEnd()
    transport.flush()


def push_from_here(request):
    target = request["target"]
    sock = tidehead.connect(target["host"], target["port"], push_headers(request))
    try:
        send_status(sock, request["uuid"], request["status"], request["condition"], request["position"])
    finally:
        sock.close()


class TpctlHarness(unittest.TestCase):
    """The harness, the TVs and tpctl runs of one test."""

    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.phone_address = cls.state["sides"]["phone"]["address"]

    def setUp(self):
        import tempfile
        self.workdir = tempfile.mkdtemp(prefix="tpctl-test-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.workdir], check=False))

    def start_tv(self, *args):
        tv = Tv(self.state, *args)
        self.addCleanup(tv.stop)
        return tv

    def tpctl(self, *args):
        run = Tpctl(self.workdir, *args)
        self.addCleanup(run.stop)
        return run

    def origin(self):
        media = Origin(self.phone_address, {"/clip.mp4": (200, "video/mp4", b"\x00" * 4096)})
        self.addCleanup(media.close)
        return media

    def events_for(self, run, uuid):
        return [(l["event"], l["player"]) for l in run.lines() if l["event"] in ("found", "lost") and l["uuid"] == uuid]

    def steps(self, run):
        return {l["at"]: l for l in run.lines("step")}



class TpctlTest(TpctlHarness):
    def test_found_lost_and_found_again_as_the_same_object(self):
        tv = self.start_tv("--name", "Living Room")
        uuid = tv.ready["uuid"]
        run = self.tpctl("discover", "--seconds", "40")
        self.assertTrue(wait_until(lambda: self.events_for(run, uuid), timeout=30), "the TV was never found")
        found = self.events_for(run, uuid)[0]
        self.assertEqual("found", found[0])
        self.assertEqual("Living Room", [l for l in run.lines("found") if l["uuid"] == uuid][0]["name"])
        tv.control("withdraw")
        self.assertTrue(wait_until(lambda: len(self.events_for(run, uuid)) >= 2), "the TV was never lost")
        tv.control("announce")
        self.assertTrue(wait_until(lambda: len(self.events_for(run, uuid)) >= 3), "the TV was not found again")
        self.assertEqual([("found", found[1]), ("lost", found[1]), ("found", found[1])], self.events_for(run, uuid)[:3])
        run.stop()

    def test_a_tv_announced_again_takes_the_listener_again(self):
        tv = self.start_tv("--name", "Hall")
        uuid = tv.ready["uuid"]
        seconds = 30
        # The listener is dropped and taken again every 100 ms all through
        # the run, while the TV leaves the network and comes back.
        steps = ["@0 listen"]
        for n, at in enumerate(range(100, seconds * 1000 - 2000, 100)):
            steps.append("@%d %s" % (at, "unlisten" if n % 2 == 0 else "listen"))
        run = self.tpctl("run", "--uuid", uuid, "--seconds", str(seconds), *steps)
        self.assertTrue(wait_until(lambda: self.events_for(run, uuid), timeout=30), "the TV was never found")
        self.assertTrue(wait_until(lambda: len(self.steps(run)) >= 10), "no listener step completed")
        tv.control("withdraw")
        self.assertTrue(wait_until(lambda: len(self.events_for(run, uuid)) >= 2), "the TV was never lost")
        tv.control("announce")
        self.assertTrue(wait_until(lambda: len(self.events_for(run, uuid)) >= 3), "the TV was not found again")
        refound = [l for l in run.lines() if l["event"] == "found" and l["uuid"] == uuid][1]["t_us"]
        self.assertEqual(0, run.wait(seconds + GRACE), run.lines())

        # Found again as the same object. The TV never stopped answering, so
        # every listener step reached it: while it was away and after it
        # came back.
        events = self.events_for(run, uuid)
        self.assertEqual(["found", "lost", "found"], [e[0] for e in events[:3]])
        self.assertEqual(1, len({e[1] for e in events}))
        self.assertEqual([], [s for s in run.lines("step") if not s["ok"]])
        later = [s for s in run.lines("step") if s["t_us"] > refound]
        self.assertGreater(len(later), 20, run.lines("step"))
        added = [e for e in tv.log() if e["event"] == "callback-added" and e["ts"] > refound / 1e6]
        self.assertGreater(len(added), 10)

    def test_unknown_player_fails_the_run(self):
        run = self.tpctl("run", "--uuid", "no-such-tv", "--seconds", "2", "@0", "play")
        self.assertEqual(2, run.wait(2 + GRACE))
        self.assertEqual("player not found", run.lines("error")[0]["message"])

    def test_media_source_reaches_the_tv_and_pushed_statuses_come_back_converted(self):
        media = self.origin()
        tv = self.start_tv("--name", "Den")
        uuid = tv.ready["uuid"]
        url = media.base + "/clip.mp4"
        metadata = '{"title":"http://example.test","description":"clip","noreplay":true}'
        run = self.tpctl("run", "--uuid", uuid, "--seconds", "8", "--log-level", "4",
                         "@0 listen", "@200", "setMediaSource", url, metadata, "true", "false",
                         "@2500 getMediaInfo", "@7000 unlisten")
        # While the listener is held, a status with the wire's WARN_BANDWIDTH
        # (1) must reach it as the application's (2).
        added = lambda: [e for e in tv.log() if e["event"] == "callback-added"]
        self.assertTrue(wait_until(added, timeout=30), "the TV never got the callback record")
        self.assertTrue(wait_until(lambda: self.steps(run).get(2500)), "getMediaInfo did not complete")
        push_status(self.state, tv, PLAYING, WARN_BANDWIDTH_WIRE, 987654)
        self.assertEqual(0, run.wait(8 + GRACE), run.lines())

        steps = self.steps(run)
        self.assertTrue(all(s["ok"] for s in steps.values()), steps)
        self.assertEqual(url, steps[2500]["source"])
        calls = [e for e in tv.log() if e["event"] == "call" and e["method"] == "setMediaSource"]
        self.assertEqual(1, len(calls))
        self.assertEqual(metadata, calls[0]["args"]["metadataJson"])
        self.assertEqual(CLIENT_INFO_KEYS, set(json.loads(calls[0]["args"]["info"])))
        self.assertTrue([e for e in tv.log() if e["event"] == "fetch" and e["url"] == url], "the TV fetched nothing")
        self.assertEqual(["/clip.mp4"], media.paths[:1])

        statuses = run.lines("status")
        self.assertIn(PLAYING, [s["state"] for s in statuses], statuses)
        ours = [s for s in statuses if s["position"] == 987654]
        self.assertEqual(1, len(ours), statuses)
        self.assertEqual(WARN_BANDWIDTH_APP, ours[0]["condition"])
        self.assertEqual(1, len([e for e in tv.log() if e["event"] == "callback-removed"]))

    def test_close_and_resume(self):
        media = self.origin()
        tv = self.start_tv("--name", "Kitchen")
        uuid = tv.ready["uuid"]
        run = self.tpctl("run", "--uuid", uuid, "--seconds", "16",
                         "@0 listen", "@1000 close", "@1500 play", "@2000 getVolume", "@3000 resume",
                         "@9000 listen", "@9500", "setMediaSource", media.base + "/clip.mp4", "{}", "true", "false")
        # One step is refused on purpose.
        self.assertEqual(1, run.wait(16 + GRACE), run.lines())
        steps = self.steps(run)
        for at in (1500, 2000):
            self.assertFalse(steps[at]["ok"])
            self.assertEqual(126, steps[at]["code"])
            self.assertEqual(STACK_DOMAIN, steps[at]["domain"])
        for at in (0, 1000, 3000, 9000, 9500):
            self.assertTrue(steps[at]["ok"], steps[at])

        # Lost at the close, found again after the resume: the same object.
        events = self.events_for(run, uuid)
        self.assertGreaterEqual(len(events), 3, events)
        self.assertEqual(["found", "lost", "found"], [e[0] for e in events[:3]])
        self.assertEqual(1, len({e[1] for e in events}))

        # No connection reached the TV between the close and the resume.
        closed, resumed = steps[1000]["t_us"] / 1e6, steps[3000]["t_us"] / 1e6
        between = [e for e in tv.log() if e["event"] == "connection" and closed < e["ts"] < resumed]
        self.assertEqual([], between)

        # The listener held across the close sent the new record after the
        # resume, and pushes to it arrive again.
        sids = [e["target"]["sid"] for e in tv.log() if e["event"] == "callback-added"]
        self.assertEqual(2, len(sids), sids)
        self.assertNotEqual(sids[0], sids[1])
        later = [s for s in run.lines("status") if s["t_us"] > steps[9000]["t_us"]]
        self.assertIn(PLAYING, [s["state"] for s in later], run.lines("status"))



def install_connections(tv):
    """The connections the TV accepted for its install service, by peer, and
    the install calls it answered."""
    log = tv.log()
    peers = [e["peer"] for e in log if e["event"] == "accepted" and e["sid"] == INSTALL_SID]
    tls = {e["peer"]: e["tls"] for e in log if e["event"] == "connection"}
    calls = [e["method"] for e in log if e["event"] == "call" and e.get("service") == "InstallService"]
    return [(peer, tls.get(peer)) for peer in peers], calls


class TpctlInstallTest(TpctlHarness):
    """tpctl install: the install-service client against the simulated TV."""

    def services_for(self, run, uuid):
        return [(l["event"], l["service"]) for l in run.lines() if "service" in l and l["uuid"] == uuid]

    def players_for(self, run, uuid):
        return [(l["event"], l["player"]) for l in run.lines() if "player" in l and l["uuid"] == uuid]

    def test_versions_and_products_plain_and_tls(self):
        for tls in (False, True):
            with self.subTest(tls=tls):
                tv = self.start_tv("--name", "Den", *(["--tls"] if tls else []))
                run = self.tpctl("install", "--uuid", tv.ready["uuid"], "--seconds", "5",
                                 "@0 getInstalledPackageVersion tv.razu.browser",
                                 "@300 getInstalledPackageVersion no.such.package",
                                 "@600 getInstalledPackageVersion tv.razu.games",
                                 "@900 installByProductId B00GAMES01",
                                 "@1500 getInstalledPackageVersion tv.razu.games",
                                 "@1800 installByProductId NO-SUCH-PRODUCT")
                # The unknown product fails the run on purpose.
                self.assertEqual(1, run.wait(5 + GRACE), run.lines())
                steps = self.steps(run)
                self.assertEqual("3.2.1", steps[0]["result"])
                self.assertEqual(NOT_INSTALLED, steps[300]["result"])
                self.assertEqual(NOT_INSTALLED, steps[600]["result"])
                self.assertTrue(steps[900]["ok"], steps[900])
                self.assertEqual("0.9.0", steps[1500]["result"])
                self.assertFalse(steps[1800]["ok"])
                self.assertEqual(126, steps[1800]["code"])
                self.assertEqual("Default TException.", steps[1800]["domain"])
                # One connection per operation, each over TLS when the TV
                # asks for it.
                connections, calls = install_connections(tv)
                self.assertEqual(["getInstalledPackageVersion"] * 3 + ["installByProductId",
                                  "getInstalledPackageVersion", "installByProductId"], calls)
                self.assertEqual(len(calls), len(connections))
                self.assertEqual({tls}, {secure for _, secure in connections})
                # Found once (the plain TV may still be there for the TLS run).
                self.assertEqual(["found"], [e for e, _ in self.services_for(run, tv.ready["uuid"])])

    def test_a_moved_tv_keeps_its_service_object_and_answers(self):
        tv = self.start_tv("--name", "Hall")
        uuid = tv.ready["uuid"]
        # Asked again after the move until the TV is found on its new port.
        later = (8000, 12000, 16000, 20000)
        run = self.tpctl("install", "--uuid", uuid, "--seconds", "22",
                         "@0 getInstalledPackageVersion org.orbelle.receiver",
                         *["@%d getInstalledPackageVersion org.orbelle.receiver" % at for at in later])
        self.assertTrue(wait_until(lambda: self.steps(run).get(0), timeout=30), run.lines())
        # Withdrawn and lost first, so the phone meets the new announcement
        # after the old one's removal.
        tv.control("withdraw")
        self.assertTrue(wait_until(lambda: len(self.services_for(run, uuid)) >= 2), run.lines())
        moved = tv.control("move")
        self.assertTrue(moved["ok"], moved)
        self.assertNotEqual(tv.ready["port"], moved["port"])
        self.assertTrue(wait_until(lambda: len(self.services_for(run, uuid)) >= 3), run.lines())
        self.assertIsNotNone(run.wait(22 + GRACE))
        # Found again as the object made at the first discovery.
        self.assertEqual([("found", 1), ("lost", 1), ("found", 1)], self.services_for(run, uuid))
        steps = self.steps(run)
        self.assertEqual("1.4.0", steps[0]["result"])
        self.assertEqual("1.4.0", steps[later[-1]].get("result"), steps)
        answered = [at for at in later if steps[at]["ok"]]
        self.assertEqual(["1.4.0"] * len(answered), [steps[at]["result"] for at in answered])
        # It kept its first endpoint, and still reached the TV on the new
        # port: the client factory takes the TV's routes from the registrar.
        ports = {e["peer"]: e["port"] for e in tv.log() if e["event"] == "connection"}
        connections, calls = install_connections(tv)
        self.assertEqual(1 + len(answered), len(calls))
        self.assertEqual([tv.ready["port"]] + [moved["port"]] * len(answered),
                         [ports[peer] for peer, _ in connections])

    def test_a_tv_back_on_new_ports_before_its_old_announcement_goes_is_reached_there(self):
        tv = self.start_tv("--name", "Porch")
        uuid = tv.ready["uuid"]
        later = tuple(range(8000, 30000, 2000))
        run = self.tpctl("install", "--uuid", uuid, "--seconds", "32", "--players",
                         "@0 getInstalledPackageVersion org.orbelle.receiver",
                         *["@%d getInstalledPackageVersion org.orbelle.receiver" % at for at in later])
        self.assertTrue(wait_until(lambda: self.steps(run).get(0), timeout=30), run.lines())
        # The services restart on new ports and announce themselves again
        # while the old announcement is still up; it goes only after the
        # phone has taken the new one.
        moved = tv.control("move", keep_old=True)
        self.assertTrue(moved["ok"], moved)
        self.assertNotEqual(tv.ready["port"], moved["port"])
        fetched = lambda: [e for e in tv.log() if e["event"] == "connection" and e["port"] == moved["port"]]
        self.assertTrue(wait_until(fetched), "the phone never fetched the new announcement")
        # Listeners are told of the new port: lost and found again.
        self.assertTrue(wait_until(lambda: len(self.services_for(run, uuid)) >= 3), run.lines())
        self.assertTrue(wait_until(lambda: len(self.players_for(run, uuid)) >= 3), run.lines())
        self.assertTrue(tv.control("withdraw-old")["ok"])
        old_gone = time.time()
        self.assertIsNotNone(run.wait(32 + GRACE))

        # The old announcement's removal took nothing away: nobody was told
        # the TV was lost after it, and every later operation reached the TV
        # on its new port.
        for events in (self.services_for(run, uuid), self.players_for(run, uuid)):
            self.assertEqual(["found", "lost", "found"], [e for e, _ in events], events)
            self.assertEqual(1, len({n for _, n in events}))
        self.assertEqual([], [l for l in run.lines("lost") if l["t_us"] / 1e6 > old_gone])
        steps = self.steps(run)
        after = [at for at in later if steps[at]["t_us"] / 1e6 > old_gone]
        self.assertGreaterEqual(len(after), 3, steps)
        self.assertEqual(["1.4.0"] * len(after), [steps[at].get("result") for at in after], steps)
        ports = {e["peer"]: e["port"] for e in tv.log() if e["event"] == "connection"}
        connections, _ = install_connections(tv)
        self.assertEqual([moved["port"]] * len(after), [ports[peer] for peer, _ in connections[-len(after):]])

    def test_close_and_resume(self):
        tv = self.start_tv("--name", "Kitchen")
        uuid = tv.ready["uuid"]
        run = self.tpctl("install", "--uuid", uuid, "--seconds", "12",
                         "@0 getInstalledPackageVersion tv.razu.browser", "@1000 close",
                         "@1500 getInstalledPackageVersion tv.razu.browser", "@2000 installByProductId B00GAMES01",
                         "@3000 resume", "@9000 getInstalledPackageVersion tv.razu.browser")
        # Two steps are refused on purpose.
        self.assertEqual(1, run.wait(12 + GRACE), run.lines())
        steps = self.steps(run)
        for at in (1500, 2000):
            self.assertFalse(steps[at]["ok"])
            self.assertEqual(126, steps[at]["code"])
            self.assertEqual(STACK_DOMAIN, steps[at]["domain"])
        for at in (0, 1000, 3000, 9000):
            self.assertTrue(steps[at]["ok"], steps[at])
        self.assertEqual("3.2.1", steps[9000]["result"])
        # No connection reached the TV between the close and the resume;
        # one per operation that ran.
        closed, resumed = steps[1000]["t_us"] / 1e6, steps[3000]["t_us"] / 1e6
        self.assertEqual([], [e for e in tv.log() if e["event"] == "connection" and closed < e["ts"] < resumed])
        connections, calls = install_connections(tv)
        self.assertEqual(["getInstalledPackageVersion"] * 2, calls)
        self.assertEqual(2, len(connections))
        # The same service object before and after.
        self.assertEqual(1, len({n for _, n in self.services_for(run, uuid)}))

    def test_closing_the_install_side_loses_the_players_too(self):
        tv = self.start_tv("--name", "Attic")
        uuid = tv.ready["uuid"]
        run = self.tpctl("install", "--uuid", uuid, "--seconds", "12", "--players", "@1000 close", "@3000 resume")
        self.assertEqual(0, run.wait(12 + GRACE), run.lines())
        # The stack's threads may report the loss before the close's own
        # line is written: the loss follows the close's beginning.
        closed = self.steps(run)[1000]["began_us"]
        players = self.players_for(run, uuid)
        self.assertEqual("found", players[0][0], players)
        lost = [l for l in run.lines("lost") if "player" in l and l["uuid"] == uuid]
        self.assertTrue(lost, run.lines())
        self.assertGreater(lost[0]["t_us"], closed)
        # Found again after the resume, as the same player object.
        self.assertEqual(["found", "lost", "found"], [e for e, _ in players[:3]])
        self.assertEqual(1, len({n for _, n in players}))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--push":
        push_from_here(json.loads(sys.argv[2]))
    else:
        unittest.main()
