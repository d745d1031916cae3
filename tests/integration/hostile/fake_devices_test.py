#!/usr/bin/python3
"""Fake players from the TV side, run inside the harness's phone namespace:
player_node brings the player client up here (learned devices expire
after a few seconds), a simulated TV announces a real player, and a hostile
host on the TV side sends 10 000 exchangeDeviceServices with made-up
devices. Checked: the phone's memory stays bounded, no device that names an
address other than its caller's is ever listed, the few learned ones are
reported lost once they expire, and the real TV stays listed throughout."""

import json
import os
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
sys.path.insert(0, os.path.normpath(os.path.join(SIMTV_DIR, "..", "netns")))
import harness  # noqa: E402
from harnesslib import DEADLINE, PlayerListNode, die_with_parent, end_process, wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402

PEER = os.path.join(HERE, "fake_devices_peer.py")
LIFETIME_MS = 4000
# The phone's growth in resident memory that the burst may cost at most; an
# unbounded table grew by 90 MB.
RSS_GROWTH_LIMIT_KB = 30 * 1024


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class FakeDevicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])

    def test_made_up_devices_are_bounded_and_expire(self):
        node = PlayerListNode("fake-devices-node-", {"ORBELLE_LEARNED_LIFETIME_MS": str(LIFETIME_MS)})
        self.addCleanup(node.stop)
        tv = Tv(self.state, "--name", "Real TV")
        self.addCleanup(tv.stop)
        real = tv.ready["uuid"]
        self.assertTrue(wait_until(lambda: node.last_list() == [real]), "the real TV was never listed")

        pid = node.process.pid
        rss_before = rss_kb(pid)
        tv_side = self.state["sides"]["tv"]
        phone_address = self.state["sides"]["phone"]["address"]
        attack = subprocess.run(
            ["ip", "netns", "exec", tv_side["namespace"], sys.executable, PEER, "--host", phone_address,
             "--port", str(node.ready["port"]), "--own", tv_side["address"], "--other", "10.77.0.123"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600, preexec_fn=die_with_parent,
            env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=tv_side["bus"]))
        self.assertEqual(attack.returncode, 0, attack.stderr[-2000:])
        done = json.loads(attack.stdout.strip().splitlines()[-1])
        rss_after = rss_kb(pid)
        cpu_at_end = cpu_seconds(pid)
        time.sleep(5)
        cpu_idle = cpu_seconds(pid) - cpu_at_end

        lists = node.all_lists()
        listed = {uuid for uuids in lists for uuid in uuids}
        self.assertEqual({u for u in listed if u.startswith("FAKE-OTHER")}, set(),
                         "a device that names another address than its caller's was listed")
        learned = {u for u in listed if u.startswith("FAKE-OWN")}
        self.assertLessEqual(max(len(uuids) for uuids in lists), 65, "learned devices are not bounded")
        self.assertLess(rss_after - rss_before, RSS_GROWTH_LIMIT_KB, "the burst grew the phone's memory")
        # Once the fakes stop calling they expire and are reported lost; the
        # announced TV stays.
        self.assertTrue(wait_until(lambda: node.last_list() == [real], timeout=DEADLINE + LIFETIME_MS / 1000),
                        "learned devices were never reported lost: %s" % node.last_list())
        self.assertIn(real, lists[-1])
        print("burst: %d answered, %d failed in %.1f s; rss %d -> %d kB; %d learned players listed; "
              "cpu in the 5 s after the burst %.2f s" % (done["answered"], done["failed"], done["seconds"],
                                                          rss_before, rss_after, len(learned), cpu_idle),
              file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
