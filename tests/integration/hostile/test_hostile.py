#!/usr/bin/python3
"""Hostile hosts on the LAN, run inside the harness's phone namespace
(harness.py exec --side phone): player_node brings the stack up, and
hostile_peer.py in the tv namespace holds handshakes or device-manager
connections open from one or several addresses while one valid client from
the TV's own address asks for the device manager's services. The valid
client must be served in its normal time."""

import json
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "netns")))
import harness  # noqa: E402
from harnesslib import JsonNode, die_with_parent, in_side  # noqa: E402

PEER = os.path.join(HERE, "hostile_peer.py")
# Extra addresses of the tv side, one per attacking host.
ATTACKERS = ["10.77.0.%d" % n for n in range(101, 109)]
# What a valid client may take when nobody attacks is a few milliseconds;
# this leaves room for a loaded machine, far below any time-out it could
# otherwise be waiting out (5 s and 10 s).
NORMAL_TIME = 3.0
GIVE_UP = 45.0

# name: (port, attack, attacking connections, attacking hosts, seconds
# between two bytes)
CASES = {
    "handshake_trickle_one_address": ("port", "handshake-trickle", 40, 1, 5.0),
    "handshake_trickle_eight_addresses": ("port", "handshake-trickle", 40, 8, 5.0),
    "tls_trickle_one_address": ("secure_port", "handshake-trickle", 40, 1, 5.0),
    "tls_trickle_eight_addresses": ("secure_port", "handshake-trickle", 40, 8, 5.0),
    "devmgr_silent": ("port", "devmgr-silent", 5, 1, 5.0),
    "devmgr_trickle": ("port", "devmgr-trickle", 1, 1, 4.0),
    "devmgr_trickle_many": ("port", "devmgr-trickle", 16, 2, 4.0),
}


class HostileTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        cls.tv = cls.state["sides"]["tv"]

    def add_attacker_addresses(self, count):
        for address in ATTACKERS[:count]:
            subprocess.run(["ip", "-n", self.tv["namespace"], "addr", "add", address + "/24", "dev", "eth0"],
                           check=True)
            self.addCleanup(subprocess.run, ["ip", "-n", self.tv["namespace"], "addr", "del", address + "/24",
                                             "dev", "eth0"], check=False)

    def run_case(self, name):
        port_key, attack, count, hosts, interval = CASES[name]
        self.add_attacker_addresses(hosts)
        node = JsonNode(os.environ["ORBELLE_PLAYER_NODE"], "hostile-node-")
        self.addCleanup(node.stop)
        case = {"target": self.state["sides"]["phone"]["address"], "port": node.ready[port_key],
                "tls": port_key == "secure_port", "attack": attack, "count": count,
                "sources": ATTACKERS[:hosts], "interval": interval, "give_up": GIVE_UP}
        peer = subprocess.run(in_side(self.state, "tv", [sys.executable, PEER, json.dumps(case)]),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              timeout=GIVE_UP + 30, env=os.environ, preexec_fn=die_with_parent)
        self.assertEqual(peer.returncode, 0, peer.stderr)
        result = json.loads(peer.stdout.strip().splitlines()[-1])
        # The figure for the record, before the verdict.
        print("%s: %s" % (name, json.dumps(result)), file=sys.stderr, flush=True)
        self.assertGreater(result["held"], 0, "the attack never held a connection")
        self.assertTrue(result["served"], "the valid client was never served")
        self.assertLess(result["waited"], NORMAL_TIME, "the valid client waited %.1f s" % result["waited"])


for case_name in CASES:
    setattr(HostileTest, "test_" + case_name, lambda self, name=case_name: self.run_case(name))


if __name__ == "__main__":
    unittest.main()
