#!/usr/bin/python3
"""Time from a TV's announcement to its service-list fetch, beside
`avahi-browse -r` resolving the same announcement in the same namespace.

Brings up a namespace harness of its own (root only), runs discovery_node
in the phone namespace and the simulated TV in the tv namespace, and has the
TV announce itself anew (next counter) ROUNDS times. For each round both
clocks start just before the TV is told to announce: the fetch is the TV's
logged getDeviceServices call, the anchor the resolved line of a running
`avahi-browse -rp` in the phone namespace.

Usage: discovery_bench.py <discovery_node> [rounds]  (needs ORBELLE_GEN_PY)
"""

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
from harnesslib import LineClock, in_side, unescape, wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402

SERVICE_TYPE = "_zove-dozez._tcp"
HARNESS = os.path.join(ROOT, "tests", "netns", "harness.py")


def fetch_time(tv, since):
    for event in tv.log():
        if event["event"] == "call" and event.get("method") == "getDeviceServices" and event["ts"] >= since:
            return event["ts"]
    return None


def main(argv):
    if os.geteuid() != 0:
        print("discovery_bench: needs root for its network namespaces; skipped")
        return 0
    node_binary = os.path.abspath(argv[1])
    rounds = int(argv[2]) if len(argv) > 2 else 10
    state_dir = tempfile.mkdtemp(prefix="discovery-bench-")
    node_dir = os.path.join(state_dir, "node")
    os.makedirs(node_dir)
    node = browser = tv = None
    try:
        subprocess.run([sys.executable, HARNESS, "up", "--state", state_dir], check=True, stdout=subprocess.DEVNULL)
        state = harness.load_state(state_dir)
        node = LineClock(in_side(state, "phone", ["env", "XDG_RUNTIME_DIR=" + node_dir,
                                                   "XDG_CONFIG_HOME=" + node_dir + "/config",
                                                   "XDG_CACHE_HOME=" + node_dir + "/cache", node_binary]))
        if node.wait_for(lambda line: '"ready"' in line)[0] is None:
            raise RuntimeError("discovery_node did not become ready")
        browser = LineClock(in_side(state, "phone", ["avahi-browse", "-rp", SERVICE_TYPE]))
        tv = Tv(state, "--name", "Bench TV")
        wait_until(lambda: fetch_time(tv, 0) is not None)

        fetches, resolves = [], []
        for _ in range(rounds):
            time.sleep(0.5)
            start = time.time()
            tv.control("announce")
            name = tv.control("status").get("instance")
            resolved, _ = browser.wait_for(lambda line: line.startswith("=;") and ";IPv4;" in line
                                           and unescape(line.split(";")[3]) == name)
            fetched = wait_until(lambda: fetch_time(tv, start), timeout=30)
            if resolved is None or fetched is None:
                print("round lost: resolved=%s fetched=%s" % (resolved, fetched))
                continue
            fetches.append((fetched - start) * 1000.0)
            resolves.append((resolved - start) * 1000.0)

        def row(label, values):
            print("%-52s median %8.1f ms  min %8.1f ms  max %8.1f ms  (n=%d)" % (
                label, statistics.median(values), min(values), max(values), len(values)))
        print("Time from a TV's announcement (start of its avahi-publish) to:")
        row("fetch of its services by discovery_node", fetches)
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
