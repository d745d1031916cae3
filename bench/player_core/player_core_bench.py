#!/usr/bin/python3
"""The player client's two waits: from initialize to onInitialized, and from
a TV's announcement to the discovery listener's list that holds it, beside
`avahi-browse -r` resolving the same announcement in the same namespace.

Brings up a namespace harness of its own (root only), runs player_node in the
phone namespace ROUNDS times for the start-up figure, then once with the
simulated TV in the tv namespace: the TV withdraws, and once the listener's
list is empty announces itself anew (next counter). Both clocks of a round
start just before the TV is told to announce.

Usage: player_core_bench.py <player_node> [rounds]  (needs ORBELLE_GEN_PY)
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "simtv"))
sys.path.insert(0, os.path.join(ROOT, "tests", "netns"))
import harness  # noqa: E402
from harnesslib import LineClock, in_side, unescape  # noqa: E402
from test_netns import Tv  # noqa: E402

SERVICE_TYPE = "_zove-dozez._tcp"
HARNESS = os.path.join(ROOT, "tests", "netns", "harness.py")


def node_argv(state, binary, folder):
    return in_side(state, "phone", ["env", "XDG_RUNTIME_DIR=" + folder, "XDG_CONFIG_HOME=" + folder + "/config",
                                     "XDG_CACHE_HOME=" + folder + "/cache", "XDG_DATA_HOME=" + folder + "/data",
                                     binary])


def listed(uuid):
    def test(line):
        event = json.loads(line)
        return event["event"] == "list" and uuid in event["uuids"]
    return test


def empty_list(line):
    event = json.loads(line)
    return event["event"] == "list" and not event["uuids"]


def row(label, values):
    print("%-60s median %8.1f ms  min %8.1f ms  max %8.1f ms  (n=%d)" % (
        label, statistics.median(values), min(values), max(values), len(values)))


def main(argv):
    if os.geteuid() != 0:
        print("player_core_bench: needs root for its network namespaces; skipped")
        return 0
    binary = os.path.abspath(argv[1])
    rounds = int(argv[2]) if len(argv) > 2 else 10
    state_dir = tempfile.mkdtemp(prefix="player-core-bench-")
    node = browser = tv = None
    try:
        subprocess.run([sys.executable, HARNESS, "up", "--state", state_dir], check=True, stdout=subprocess.DEVNULL)
        state = harness.load_state(state_dir)

        starts = []
        for index in range(rounds):
            folder = os.path.join(state_dir, "start-%d" % index)
            os.makedirs(folder)
            clock = LineClock(node_argv(state, binary, folder))
            _, line = clock.wait_for(lambda text: '"ready"' in text)
            clock.quit()
            if line is not None:
                starts.append(json.loads(line)["init_us"] / 1000.0)

        folder = os.path.join(state_dir, "node")
        os.makedirs(folder)
        node = LineClock(node_argv(state, binary, folder))
        if node.wait_for(lambda text: '"ready"' in text)[0] is None:
            raise RuntimeError("player_node did not become ready")
        browser = LineClock(in_side(state, "phone", ["avahi-browse", "-rp", SERVICE_TYPE]))
        tv = Tv(state, "--name", "Bench TV")
        uuid = tv.ready["uuid"]
        if node.wait_for(listed(uuid))[0] is None:
            raise RuntimeError("the TV was never listed")

        lists, resolves = [], []
        for _ in range(rounds):
            tv.control("withdraw")
            if node.wait_for(empty_list)[0] is None:
                print("round lost: the TV never left the list")
                continue
            time.sleep(0.5)
            start = time.time()
            tv.control("announce")
            name = tv.control("status").get("instance")
            resolved, _ = browser.wait_for(lambda text: text.startswith("=;") and ";IPv4;" in text
                                           and unescape(text.split(";")[3]) == name)
            delivered, _ = node.wait_for(listed(uuid))
            if resolved is None or delivered is None:
                print("round lost: resolved=%s listed=%s" % (resolved, delivered))
                continue
            lists.append((delivered - start) * 1000.0)
            resolves.append((resolved - start) * 1000.0)

        print("Player client start-up (player_node, fresh working folder each run):")
        row("initialize to onInitialized", starts)
        print("Time from a TV's announcement (start of its avahi-publish) to:")
        row("the discovery listener's list holding it", lists)
        row("anchor: avahi-browse -r resolving it (same namespace)", resolves)
        return 0
    finally:
        if browser is not None:
            browser.stop()
        if node is not None:
            node.quit()
        if tv is not None:
            tv.stop()
        subprocess.run([sys.executable, HARNESS, "down", "--state", state_dir], stdout=subprocess.DEVNULL)
        shutil.rmtree(state_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
