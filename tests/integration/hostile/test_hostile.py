#!/usr/bin/python3
"""Hostile hosts on the LAN, run inside the harness's phone namespace
(harness.py exec --side phone): player_node brings the stack up, and
hostile_peer.py in the tv namespace holds handshakes or device-manager
connections open from one or several addresses while one valid client
from the TV's own address asks for the device manager's services. The
valid client must be served in its normal time. On a dual-stack network
the attackers and the valid client speak IPv6 (link-local addresses, which
a host makes as it likes).

The descriptor cases run the phone with the usual limit of 1024 open files:
600 attacking connections, then the attack ends, and the valid client must
be served on both ports."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "netns")))
import harness  # noqa: E402
from harnesslib import JsonNode, PeakSampler, die_with_parent, in_side  # noqa: E402

PEER = os.path.join(HERE, "hostile_peer.py")
# Extra addresses of the tv side, one per attacking host.
ATTACKERS_V4 = ["10.77.0.%d" % n for n in range(101, 165)]
ATTACKERS_V6 = ["fe80::77:%x" % n for n in range(1, 65)]
# What a valid client may take when nobody attacks is a few milliseconds;
# this leaves room for a loaded machine, far below any time-out it could
# otherwise be waiting out (5 s and 10 s).
NORMAL_TIME = 3.0
# A valid client beside peers that hold the device manager's connections
# is served within this.
SHARED_TIME = 2.0
GIVE_UP = 45.0
# Time the descriptor attack runs before it ends: far more than 600
# connections need to exhaust 1024 descriptors without the reserve.
EXHAUSTION_TIME = 8.0

# name: port, attack, attacking connections, attacking hosts, seconds
# between two bytes, and what else the case needs: "bound" (the valid
# client's time), "files" (the phone's descriptor limit), "stop_first" and
# "both_ports".
CASES = {
    "handshake_trickle_one_address": dict(port="port", attack="handshake-trickle", count=40, hosts=1, interval=5.0),
    "handshake_trickle_eight_addresses": dict(port="port", attack="handshake-trickle", count=40, hosts=8,
                                              interval=5.0),
    "tls_trickle_one_address": dict(port="secure_port", attack="handshake-trickle", count=40, hosts=1, interval=5.0),
    "tls_trickle_eight_addresses": dict(port="secure_port", attack="handshake-trickle", count=40, hosts=8,
                                        interval=5.0),
    "devmgr_silent": dict(port="port", attack="devmgr-silent", count=5, hosts=1, interval=5.0),
    "devmgr_trickle": dict(port="port", attack="devmgr-trickle", count=1, hosts=1, interval=4.0),
    "devmgr_trickle_many": dict(port="port", attack="devmgr-trickle", count=16, hosts=2, interval=4.0),
    # Two connections from each address, all calling back to back.
    "devmgr_busy_four_addresses": dict(port="port", attack="devmgr-busy", count=8, hosts=4, interval=5.0,
                                       bound=SHARED_TIME),
    "devmgr_busy_many_addresses": dict(port="port", attack="devmgr-busy", count=128, hosts=64, interval=5.0,
                                       bound=SHARED_TIME),
    "devmgr_silent_four_addresses": dict(port="port", attack="devmgr-silent", count=8, hosts=4, interval=5.0,
                                         bound=SHARED_TIME),
    "devmgr_silent_eight_addresses": dict(port="port", attack="devmgr-silent", count=16, hosts=8, interval=5.0,
                                          bound=SHARED_TIME),
    "devmgr_silent_many_addresses": dict(port="port", attack="devmgr-silent", count=128, hosts=64, interval=5.0,
                                         bound=SHARED_TIME),
    "descriptors_five_addresses": dict(port="port", attack="devmgr-silent", count=600, hosts=5, interval=5.0,
                                       bound=SHARED_TIME, files=1024, stop_first=True, both_ports=True),
    "descriptors_many_addresses": dict(port="port", attack="devmgr-silent", count=600, hosts=64, interval=5.0,
                                       bound=SHARED_TIME, files=1024, stop_first=True, both_ports=True),
}


class HostileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.tv = cls.state["sides"]["tv"]
        cls.ipv6 = bool(cls.state["dual_stack"])

    def add_attacker_addresses(self, count):
        namespace = self.tv["namespace"]
        if self.ipv6:
            addresses = ATTACKERS_V6[:count]
            add = [["ip", "-n", namespace, "-6", "addr", "add", a + "/64", "dev", "eth0", "nodad"] for a in addresses]
            remove = [["ip", "-n", namespace, "-6", "addr", "del", a + "/64", "dev", "eth0"] for a in addresses]
        else:
            addresses = ATTACKERS_V4[:count]
            add = [["ip", "-n", namespace, "addr", "add", a + "/24", "dev", "eth0"] for a in addresses]
            remove = [["ip", "-n", namespace, "addr", "del", a + "/24", "dev", "eth0"] for a in addresses]
        for argv, undo in zip(add, remove):
            subprocess.run(argv, check=True)
            self.addCleanup(subprocess.run, undo, check=False)
        return [a + "%eth0" for a in addresses] if self.ipv6 else addresses

    def run_case(self, name):
        spec = CASES[name]
        sources = self.add_attacker_addresses(spec["hosts"])
        binary = os.environ["ORBELLE_PLAYER_NODE"]
        if "files" in spec:
            # The soft limit only, as a desktop session starts the program.
            node = JsonNode("/usr/bin/prlimit", "hostile-node-", args=["--nofile=%d:" % spec["files"], binary])
        else:
            node = JsonNode(binary, "hostile-node-")
        self.addCleanup(node.stop)
        phone = self.state["sides"]["phone"]
        if self.ipv6:
            target, own = phone["ipv6"] + "%eth0", self.tv["ipv6"] + "%eth0"
        else:
            target, own = phone["address"], self.tv["address"]
        tls = spec["port"] == "secure_port"
        case = {"target": target, "own": own, "port": node.ready[spec["port"]], "tls": tls, "attack": spec["attack"],
                "count": spec["count"], "sources": sources, "interval": spec["interval"], "give_up": GIVE_UP}
        if spec.get("both_ports"):
            case["valid"] = [[node.ready["port"], False], [node.ready["secure_port"], True]]
        if spec.get("stop_first"):
            case["stop_first"] = True
            case["settle"] = EXHAUSTION_TIME
        sampler = PeakSampler(node.process.pid, "fd")
        try:
            peer = subprocess.run(in_side(self.state, "tv", [sys.executable, PEER, json.dumps(case)]),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  timeout=GIVE_UP * len(case.get("valid", [0])) + 60, env=os.environ,
                                  preexec_fn=die_with_parent)
        finally:
            sampler.stop()
        self.assertEqual(peer.returncode, 0, peer.stderr)
        result = json.loads(peer.stdout.strip().splitlines()[-1])
        result["descriptors"] = sampler.peak
        # The figure for the record, before the verdict.
        print("%s%s: %s" % (name, " (IPv6)" if self.ipv6 else "", json.dumps(result)), file=sys.stderr, flush=True)
        self.assertGreater(result["peak"], 0, "the attack never held a connection")
        self.assertTrue(result["served"], "the valid client was never served")
        bound = spec.get("bound", NORMAL_TIME)
        self.assertLess(result["waited"], bound, "the valid client waited %.1f s" % result["waited"])
        if "files" in spec:
            self.assertLess(result["descriptors"], spec["files"], "the phone ran out of descriptors")


for case_name in CASES:
    setattr(HostileTest, "test_" + case_name, lambda self, name=case_name: self.run_case(name))


if __name__ == "__main__":
    unittest.main()
