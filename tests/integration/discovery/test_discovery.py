#!/usr/bin/python3
"""The stack's discovery road end to end, run inside the harness's phone
namespace (harness.py exec --side phone): each test starts discovery_node
(the stack's discovery pieces in the core's start order) in the phone
namespace, and simulated TVs or bare avahi-publish announcements in the tv
namespace, and checks what each side sees."""

import base64
import hashlib
import hmac
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.join(os.path.dirname(HERE), "..", "simtv")
sys.path.insert(0, os.path.normpath(SIMTV_DIR))
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
import harnesslib  # noqa: E402
from harnesslib import DEADLINE, JsonNode, die_with_parent, end_process, wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402

from tidelink.devicemanager import DeviceManager  # noqa: E402
from jsonlog import read_log  # noqa: E402
from tideclient import ServiceConnection  # noqa: E402

SERVICE_TYPE = "_zove-dozez._tcp"
# The daemon probes and announces, and the TV side's browse resolves each
# entry: on a loaded machine that takes longer than one step's deadline.
ANNOUNCEMENT_DEADLINE = 2 * DEADLINE
PHONE_TXT_KEYS = {"tr", "dpv", "n", "u", "t", "at", "c", "fy", "mv", "a", "v", "s", "f", "sn", "sp"}


def services_hash(services):
    """The services hash as every participant computes it."""
    def text(d):
        parts = ["sid:" + (d.sid or "null"), "friendlyName:" + (d.friendlyName or "null"),
                 "accessLevel:%d" % d.accessLevel, "security:%d" % d.security, "flags:%d" % d.flags,
                 "version:%d" % d.version]
        if d.minSupportedVersion is not None:
            parts.append("minSupportedVersion:%d" % d.minSupportedVersion)
        if d.appData is not None:
            parts.append("appData:" + d.appData)
        return "Description(" + ", ".join(parts) + ")"
    unique = {}
    for d in sorted(services, key=lambda d: d.sid.encode()):
        unique.setdefault(d.sid, d)
    joined = "[" + ", ".join(text(unique[sid]) for sid in sorted(unique, key=lambda s: s.encode())) + "]"
    digest = hmac.new(b"", joined.encode(), hashlib.sha256).digest()
    return base64.b64encode(digest).decode()[:10]


class Node(JsonNode):
    """discovery_node in this (the phone) namespace."""

    def __init__(self, bus=None):
        self.devices = []
        super().__init__(os.environ["ORBELLE_DISCOVERY_NODE"], "discovery-node-",
                         {"DBUS_SYSTEM_BUS_ADDRESS": bus} if bus else None)

    def on_event(self, event):
        if event["event"] == "devices":
            self.devices = event["uuids"]

    def wait_log(self, pattern, timeout=DEADLINE):
        return wait_until(lambda: re.search(pattern, self.log()), timeout)

    def alive(self):
        return self.process.poll() is None


class DiscoveryNetworkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.phone = cls.state["sides"]["phone"]
        cls.tv = cls.state["sides"]["tv"]

    def start_node(self, bus=None):
        node = Node(bus)
        self.addCleanup(node.stop)
        return node

    def start_tv(self, *args):
        tv = Tv(self.state, *args)
        self.addCleanup(tv.stop)
        return tv

    def in_tv(self, argv, **kwargs):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.tv["bus"])
        return ["ip", "netns", "exec", self.tv["namespace"]] + argv, env

    def publish(self, name, port, txt, host=None):
        """A bare announcement from the tv namespace, withdrawn at the end."""
        argv = ["avahi-publish", "-s"] + (["-H", host] if host else []) + [name, SERVICE_TYPE, str(port)]
        argv += ["%s=%s" % item for item in txt.items()]
        command, env = self.in_tv(argv)
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.addCleanup(end_process, process)
        return process

    def publish_address(self, host, address):
        command, env = self.in_tv(["avahi-publish", "-a", "-R", host, address])
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        self.addCleanup(end_process, process)

    def browse_from_tv(self):
        command, env = self.in_tv(["avahi-browse", "-rpt", SERVICE_TYPE])
        return harnesslib.browse(command, env, ipv4_only=True)

    def phone_announcement(self, uuid, predicate=lambda entry: True):
        return wait_until(lambda: next((e for e in self.browse_from_tv()
                                        if e["txt"].get("u") == uuid and predicate(e)), None),
                          timeout=ANNOUNCEMENT_DEADLINE, interval=0.3)

    def announcement_missing(self, node):
        """What each side saw, for a failure that a loaded machine makes
        rare and a rerun hides."""
        command, env = self.in_tv(["avahi-browse", "-rpt", SERVICE_TYPE])
        try:
            seen = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, timeout=15).stdout
        except subprocess.TimeoutExpired as slow:
            seen = slow.stdout.decode(errors="replace") if isinstance(slow.stdout, bytes) else (slow.stdout or "")
            seen += "\n(avahi-browse still waiting after 15 s)"
        published = [line for line in node.log().splitlines() if re.search(r"mDNS|DNS-SD|[Rr]egist", line)]
        return ("the phone's announcement was not seen from the TV side\nthe TV side browses:\n%s\n"
                "the phone's node logged of DNS-SD last:\n%s" % (seen, "\n".join(published[-40:])))

    @staticmethod
    def fetches(tv):
        return [e for e in tv.log() if e["event"] == "call" and e.get("method") == "getDeviceServices"]

    def test_phone_announcement(self):
        node = self.start_node()
        entry = self.phone_announcement(node.ready["uuid"])
        if entry is None:
            self.fail(self.announcement_missing(node))
        sid, uuid, hash_, counter = entry["name"].split(":")
        self.assertEqual((sid, uuid), ("zove.dmgr", node.ready["uuid"]))
        self.assertRegex(hash_, r"^[A-Za-z0-9+/]{10}$")
        self.assertRegex(counter, r"^\d+$")
        self.assertLessEqual(int(counter), 1000000)
        self.assertEqual(set(entry["txt"]), PHONE_TXT_KEYS)
        self.assertEqual((entry["txt"]["tr"], entry["txt"]["dpv"], entry["txt"]["sn"]), ("tcp", "1", "DeviceManager"))
        self.assertEqual(entry["txt"]["sp"], str(node.ready["secure_port"]))
        self.assertEqual((entry["address"], entry["port"]), (self.phone["address"], node.ready["port"]))

    def test_device_manager(self):
        node = self.start_node()
        entry = self.phone_announcement(node.ready["uuid"])
        if entry is None:
            self.fail(self.announcement_missing(node))
        with ServiceConnection(entry["address"], entry["port"], "zove.dmgr", DeviceManager) as connection:
            answer = connection.client.getDeviceServices()
        self.assertEqual(answer.device.uuid, node.ready["uuid"])
        self.assertIn("zove.dmgr", [d.sid for d in answer.services])
        self.assertEqual(services_hash(answer.services), entry["name"].split(":")[2])

    def test_tv_fetch(self):
        node = self.start_node()
        tv = self.start_tv("--name", "Fetch TV")
        self.assertTrue(wait_until(lambda: tv.ready["uuid"] in node.devices), "the TV's services never arrived")
        self.assertTrue(wait_until(lambda: len(self.fetches(tv)) >= 1))
        time.sleep(2)  # a second fetch would have come by now
        self.assertEqual(len(self.fetches(tv)), 1)
        tv.control("announce")  # the next counter: a new name
        self.assertTrue(wait_until(lambda: len(self.fetches(tv)) >= 2), "the re-announcement was not fetched")

    def test_tv_before_phone(self):
        # Resolved before the explorer's own thread runs: still fetched.
        tv = self.start_tv("--name", "Early TV")
        node = self.start_node()
        self.assertTrue(wait_until(lambda: tv.ready["uuid"] in node.devices), "a TV already there was not fetched")
        self.assertEqual(len(self.fetches(tv)), 1)

    def test_ignored_announcements(self):
        node = self.start_node()
        own = node.ready["uuid"]
        self.publish("zove.thin.pl:PLAYERUUID:abcdefghij:1", 4000, {"u": "PLAYERUUID"})
        self.publish("zove.dmgr:MALFORMED", 4000, {"u": "MALFORMED"})
        self.publish("zove.dmgr:%s:abcdefghij:7" % own, 4000, {"u": own})
        self.publish("zove.dmgr:NAMEUUID:abcdefghij:1", 4000, {"u": "OTHERUUID"})
        self.publish_address("loopback-tv.local", "127.0.0.1")
        self.publish("zove.dmgr:LOOPUUID:abcdefghij:1", 4000, {"u": "LOOPUUID"}, host="loopback-tv.local")
        expected = [
            r"Invalid mDNS service name zove\.thin\.pl, expecting zove\.dmgr",
            r"NEW: ignoring instance: .*zove\.dmgr:MALFORMED",
            r"Announcement zove\.dmgr:%s:abcdefghij:7 ignored: this device's uuid from another address" % own,
            r"Announcement zove\.dmgr:NAMEUUID:abcdefghij:1 ignored: uuid of the TXT record differs",
            r"Invalid inet address for service - loopback address",
        ]
        for pattern in expected:
            self.assertTrue(node.wait_log(pattern), "no log line %r" % pattern)
        log = node.log()
        for uuid in ("PLAYERUUID", "MALFORMED", "NAMEUUID", "OTHERUUID", "LOOPUUID"):
            self.assertNotIn("device=" + uuid, log)
        self.assertNotIn("Fetching: serviceHash = abcdefghij, device=" + own, log)
        for uuid in ("PLAYERUUID", "MALFORMED", "NAMEUUID", "OTHERUUID", "LOOPUUID", own):
            self.assertNotIn(uuid, node.devices)

    def test_survives_bad_peers(self):
        node = self.start_node()
        self.publish("zove.dmgr:BADTYPEUUID:abcdefghij:1", 4000, {"u": "BADTYPEUUID", "t": "tv"})
        self.publish("zove.dmgr:NOLISTENER:abcdefghij:1", 1, {"u": "NOLISTENER"})
        self.assertTrue(node.wait_log(r"Announcement zove\.dmgr:BADTYPEUUID:abcdefghij:1 ignored: "
                                      r"Failed to parse as integer: tv"))
        self.assertTrue(node.wait_log(r"Fetch complete: serviceHash = abcdefghij, device=NOLISTENER"))
        tv = self.start_tv("--name", "After The Bad Ones")
        self.assertTrue(wait_until(lambda: tv.ready["uuid"] in node.devices), "discovery stopped working")
        self.assertTrue(node.alive())
        self.assertNotIn("NOLISTENER", node.devices)

    def test_link_flap(self):
        node = self.start_node()
        first = self.phone_announcement(node.ready["uuid"])
        self.assertIsNotNone(first)
        self.addCleanup(subprocess.run, ["ip", "link", "set", "eth0", "up"], check=False)
        subprocess.run(["ip", "link", "set", "eth0", "down"], check=True)
        self.assertIsNotNone(node.next_event("network"), "the link going down was not noticed")
        subprocess.run(["ip", "link", "set", "eth0", "up"], check=True)
        self.assertIsNotNone(node.next_event("network"), "the link coming up was not noticed")
        again = self.phone_announcement(node.ready["uuid"], lambda e: e["name"] != first["name"])
        self.assertIsNotNone(again, "the phone was not announced again")
        _, uuid, hash_, counter = again["name"].split(":")
        _, first_uuid, first_hash, first_counter = first["name"].split(":")
        self.assertEqual((uuid, hash_), (first_uuid, first_hash))
        self.assertNotEqual(counter, first_counter)

    def tv_ip(self, *args):
        subprocess.run(["ip", "-n", self.tv["namespace"]] + list(args), check=True)

    def test_ipv4_comes_later(self):
        # First seen over IPv6 alone, where the TV's daemon has only its
        # link-local address to give; its IPv4 address comes later.
        self.assertTrue(self.state.get("dual_stack"), "runs in the dual-stack network only")
        node = self.start_node()
        tv_address = "%s/%d" % (self.tv["address"], harness.PREFIX_LENGTH)
        self.tv_ip("addr", "del", tv_address, "dev", harness.INTERFACE)
        tv = self.start_tv("--name", "Late IPv4 TV")
        name = re.escape(tv.ready["instance"])
        self.assertTrue(node.wait_log(r"RECEIVE: service %s on port" % name), "the TV was not resolved over IPv6")
        node.wait_log(r"no usable address for %s" % name, timeout=10)
        self.assertNotIn(tv.ready["uuid"], node.devices)
        self.tv_ip("addr", "add", tv_address, "dev", harness.INTERFACE)
        self.assertTrue(wait_until(lambda: tv.ready["uuid"] in node.devices),
                        "the TV was not found once it had an IPv4 address")
        self.assertEqual(len(re.findall(r"no usable address for %s" % name, node.log())), 1)

    def test_daemon_appears_later(self):
        # The bus (and so the daemon) shows up only after the stack started.
        bus_dir = tempfile.mkdtemp(prefix="discovery-bus-")
        self.addCleanup(shutil.rmtree, bus_dir, True)
        late_bus = os.path.join(bus_dir, "bus.sock")
        node = self.start_node("unix:path=" + late_bus)
        self.assertTrue(node.wait_log(r"waits for it"), "the announcement was not kept for the daemon")
        tv = self.start_tv("--name", "Early TV")
        real_bus = self.phone["bus"].split("unix:path=", 1)[1]
        os.symlink(real_bus, late_bus)
        entry = self.phone_announcement(node.ready["uuid"])
        self.assertIsNotNone(entry, "the phone was not announced once the daemon answered")
        self.assertTrue(wait_until(lambda: tv.ready["uuid"] in node.devices), "the TV was not found afterwards")


if __name__ == "__main__":
    if not os.environ.get("ORBELLE_HARNESS_STATE"):
        print("no namespace harness: skipped")
        sys.exit(77)
    unittest.main()
