#!/usr/bin/python3
"""The local-network probe's times against their anchors, in the same run:
checkWithFirstRun → "networkPolicyOK" (a private bus without Avahi) against
the probe's own 1.0 s timer, the physical floor; and checkWithFirstRun →
"networkPolicyDenied" (a private bus whose policy refuses the Avahi server,
owned by a python3-dbusmock stand-in) against `avahi-browse` failing on the
same bus. The median of RUNS each.

usage: probe_bench.py PROBE_NODE [RUNS]
"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration",
                                "probe"))
import test_probe  # noqa: E402  (the private bus helper)


def probe_ms(node, address, posted):
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address, ORBELLE_PROBE_TIMING="1")
    done = subprocess.run([node], env=env, capture_output=True, text=True, timeout=60, check=True)
    for line in done.stdout.splitlines():
        if line.startswith("elapsed " + posted + " "):
            return float(line.split()[2])
    raise RuntimeError("no %s in %r" % (posted, done.stdout))


def avahi_browse_ms(address):
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    start = time.monotonic()
    done = subprocess.run(["avahi-browse", "-t", "-p", "_zove-dozez._tcp"], env=env, capture_output=True,
                          text=True, timeout=60, check=False)
    elapsed = (time.monotonic() - start) * 1000
    if done.returncode == 0:
        raise RuntimeError("avahi-browse did not fail: %r" % done.stderr)
    return elapsed


def main():
    node = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    plain = test_probe.PrivateBus()
    denied = test_probe.PrivateBus(test_probe.DENY_AVAHI)
    try:
        denied.start([sys.executable, "-m", "dbusmock", "--system", "org.freedesktop.Avahi", "/",
                      "org.freedesktop.Avahi.Server"])
        denied.wait_until(lambda: denied.has_owner("org.freedesktop.Avahi"), "the stand-in")
        ok = statistics.median(probe_ms(node, plain.address, "networkPolicyOK") for _ in range(runs))
        refused = statistics.median(probe_ms(node, denied.address, "networkPolicyDenied") for _ in range(runs))
        browse = statistics.median(avahi_browse_ms(denied.address) for _ in range(runs))
    finally:
        plain.close()
        denied.close()
    print("probe to networkPolicyOK: %.1f ms; anchor: its own 1.0 s timer, 1000.0 ms; ratio %.3f" % (ok, ok / 1000))
    print("probe to networkPolicyDenied: %.1f ms; anchor: avahi-browse failing on the same bus (process "
          "included): %.1f ms; ratio %.3f" % (refused, browse, refused / browse))


if __name__ == "__main__":
    main()
