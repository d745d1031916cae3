#!/usr/bin/python3
"""Player operations on a TV whose player asks for GUEST rights against the
same on an open TV, beside a TLS connection made afresh.

Brings up a namespace harness of its own (root only), starts one open and
one GUEST simulated TV in the tv namespace and runs tpctl in the phone
namespace against each: the first operation (on the GUEST TV it pairs: TLS
connection, secret exchange, then the operation with its token) and the later
ones (a token each); the very first run also makes the phone's TLS key
pair. Anchor, in the same run: `openssl s_time -new` against
the GUEST TV's TLS port with the stack's one cipher suite, the cost of one
fresh TLS connection on this link.

Usage: auth_bench.py <tpctl> [operations]  (needs ORBELLE_GEN_PY)
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "simtv"))
sys.path.insert(0, os.path.join(ROOT, "tests", "netns"))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration", "tpctl"))
import harness  # noqa: E402
from test_netns import Tv  # noqa: E402
from test_tpctl import Tpctl  # noqa: E402

HARNESS = os.path.join(ROOT, "tests", "netns", "harness.py")
SPACING_MS = 300


def operations(work, tv, count, prefix):
    """took_us of each getVolume, in order, in milliseconds."""
    steps = ["@%d getVolume" % (i * SPACING_MS) for i in range(count)]
    seconds = count * SPACING_MS // 1000 + 5
    run = Tpctl(work, "run", "--uuid", tv.ready["uuid"], "--seconds", str(seconds), *steps, prefix=prefix)
    try:
        if run.wait(seconds + 90) != 0:
            raise RuntimeError("tpctl failed: %s" % run.lines())
        lines = sorted(run.lines("step"), key=lambda s: s["at"])
        return [s["took_us"] / 1000.0 for s in lines]
    finally:
        run.stop()


def s_time(prefix, address, port):
    """Milliseconds per new TLS connection, from openssl s_time."""
    out = subprocess.run(prefix + ["openssl", "s_time", "-new", "-connect", "%s:%d" % (address, port),
                                   "-cipher", "AES256-SHA", "-time", "3"],
                         capture_output=True, text=True, timeout=60).stdout
    match = re.search(r"(\d+) connections in ([\d.]+) real seconds", out)
    if not match or int(match.group(1)) == 0:
        raise RuntimeError("openssl s_time gave no figure: %s" % out)
    return float(match.group(2)) * 1000.0 / int(match.group(1))


def main(argv):
    if os.geteuid() != 0:
        print("auth_bench: needs root for its network namespaces; skipped")
        return 0
    os.environ["ORBELLE_TPCTL"] = os.path.abspath(argv[1])
    count = int(argv[2]) if len(argv) > 2 else 20
    state_dir = tempfile.mkdtemp(prefix="auth-bench-")
    work = os.path.join(state_dir, "tpctl")
    os.makedirs(work)
    cleanups = []
    try:
        subprocess.run([sys.executable, HARNESS, "up", "--state", state_dir], check=True, stdout=subprocess.DEVNULL)
        state = harness.load_state(state_dir)
        phone = state["sides"]["phone"]
        in_phone = ["ip", "netns", "exec", phone["namespace"], "env", "DBUS_SYSTEM_BUS_ADDRESS=" + phone["bus"]]
        open_tv = Tv(state, "--name", "Open TV")
        cleanups.append(open_tv.stop)
        guest_tv = Tv(state, "--name", "Guest TV", "--auth", "guest")
        cleanups.append(guest_tv.stop)

        plain = operations(work, open_tv, count, in_phone)
        # The first TLS connection of an installation makes its key pair;
        # the second run pairs afresh (a new process holds no pairing) with
        # the key already made.
        keyed = operations(work, guest_tv, count, in_phone)
        guarded = operations(work, guest_tv, count, in_phone)
        tls_ms = s_time(in_phone, guest_tv.address, guest_tv.ready["tls_port"])

        print("getVolume through tpctl, %d operations %d ms apart, one tpctl run per TV:" % (count, SPACING_MS))
        print("%-52s %8.2f ms" % ("open TV, first operation", plain[0]))
        print("%-52s %8.2f ms" % ("GUEST TV, first operation, key pair made first", keyed[0]))
        print("%-52s %8.2f ms" % ("GUEST TV, first operation (pairs first)", guarded[0]))
        print("%-52s %8.2f ms" % ("open TV, later operations (median)", statistics.median(plain[1:])))
        print("%-52s %8.2f ms" % ("GUEST TV, later operations (median, a token each)", statistics.median(guarded[1:])))
        print("%-52s %8.2f ms" % ("anchor: openssl s_time -new, AES256-SHA, per connection", tls_ms))
        print("ratios: GUEST/open first %.2f, GUEST/open later %.2f, pairing cost (first - later on GUEST) "
              "in fresh TLS connections %.2f" % (guarded[0] / plain[0],
                                                 statistics.median(guarded[1:]) / statistics.median(plain[1:]),
                                                 (guarded[0] - statistics.median(guarded[1:])) / tls_ms))
        return 0
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception:  # noqa: BLE001 - tear down the rest regardless
                pass
        subprocess.run([sys.executable, HARNESS, "down", "--state", state_dir], stdout=subprocess.DEVNULL)
        shutil.rmtree(state_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
