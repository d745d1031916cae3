#!/usr/bin/python3
"""Status pushes from a TV to tpctl's status listener, and how long a close
blocks.

Brings up a namespace harness of its own (root only), runs tpctl in the phone
namespace with a status listener on a simulated TV in the tv namespace, and
pushes RATE statuses a second for SECONDS seconds from the tv namespace, each
on a connection of its own as the TV sends them, stamped with its send time
(in the volume field) and numbered (in the position field). Reports loss,
order and the latency from send to listener. Anchor: the same pusher sending
the same bytes to a bare TCP receiver in the phone namespace.

Then the time `close` blocks: idle, and with one operation in flight that
the TV never answers (bounded by the close's waits).

Usage: adaptor_bench.py <tpctl> [seconds] [rate]  (needs ORBELLE_GEN_PY)
"""

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "simtv"))
sys.path.insert(0, os.path.join(ROOT, "tests", "netns"))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration", "tpctl"))
import harness  # noqa: E402
from harnesslib import wait_until  # noqa: E402
from test_netns import Tv  # noqa: E402
from test_tpctl import Tpctl, push_headers, send_status  # noqa: E402

import tidehead  # noqa: E402

HARNESS = os.path.join(ROOT, "tests", "netns", "harness.py")


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def row(label, values):
    print("%-58s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  (n=%d)" % (
        label, statistics.median(values), percentile(values, 0.99), max(values), len(values)))


def pusher(request):
    """In the tv namespace: `count` pushes at `rate` a second, each on its own
    connection; to the phone's callback service, or raw to the anchor."""
    interval = 1.0 / request["rate"]
    start = time.monotonic()
    for seq in range(request["count"]):
        time.sleep(max(0.0, start + seq * interval - time.monotonic()))
        sent = time.time()
        if request["raw"]:
            with socket.create_connection((request["host"], request["port"]), timeout=5) as sock:
                sock.sendall(b"%d %.6f\n" % (seq, sent))
        else:
            sock = tidehead.connect(request["target"]["host"], request["target"]["port"], push_headers(request))
            try:
                send_status(sock, request["uuid"], 3, 0, seq, sent)
            finally:
                sock.close()


def run_pusher(state, request):
    tv_side = state["sides"]["tv"]
    subprocess.run(["ip", "netns", "exec", tv_side["namespace"], sys.executable, os.path.abspath(__file__),
                    "--pusher", json.dumps(request)], check=True, env=dict(os.environ))


def order_and_loss(label, seqs, count):
    lost = count - len(set(seqs))
    in_order = seqs == sorted(seqs)
    print("%-58s lost %d of %d, order %s" % (label, lost, count, "kept" if in_order else "NOT kept"))


def main(argv):
    if os.geteuid() != 0:
        print("adaptor_bench: needs root for its network namespaces; skipped")
        return 0
    tpctl = os.path.abspath(argv[1])
    seconds = int(argv[2]) if len(argv) > 2 else 20
    rate = int(argv[3]) if len(argv) > 3 else 50
    count = seconds * rate
    state_dir = tempfile.mkdtemp(prefix="adaptor-bench-")
    work = os.path.join(state_dir, "tpctl")
    os.makedirs(work)
    os.environ["ORBELLE_TPCTL"] = tpctl
    cleanups = []
    try:
        subprocess.run([sys.executable, HARNESS, "up", "--state", state_dir], check=True, stdout=subprocess.DEVNULL)
        state = harness.load_state(state_dir)
        os.environ["ORBELLE_HARNESS_STATE"] = state_dir
        phone = state["sides"]["phone"]
        in_phone = ["ip", "netns", "exec", phone["namespace"], "env", "DBUS_SYSTEM_BUS_ADDRESS=" + phone["bus"]]

        tv = Tv(state, "--name", "Bench TV")
        cleanups.append(tv.stop)
        uuid = tv.ready["uuid"]
        run = Tpctl(work, "run", "--uuid", uuid, "--seconds", str(seconds + 15), "@0 listen", prefix=in_phone)
        cleanups.append(run.stop)
        if not wait_until(lambda: [e for e in tv.log() if e["event"] == "callback-added"], timeout=60):
            raise RuntimeError("tpctl never added its status listener")
        added = [e for e in tv.log() if e["event"] == "callback-added"][-1]["target"]
        service = [e for e in tv.log() if e["event"] == "call" and e["method"] == "addStatusCallback"][-1][
            "args"]["cb"]["callbackService"]
        time.sleep(1.0)  # the TV's own first push
        run_pusher(state, {"raw": False, "rate": rate, "count": count, "target": added, "service": service,
                           "uuid": uuid, "name": tv.ready["name"], "hash": tv.ready["hash"]})
        run.wait(seconds + 60)
        # Ours carry a send time as volume; the TV's own pushes a real volume.
        statuses = [s for s in run.lines("status") if s.get("volume", 0) > 1e9]
        latencies = [(s["t_us"] / 1e6 - s["volume"]) * 1000.0 for s in statuses]
        print("Status pushes, %d a second for %d s, each on its own connection:" % (rate, seconds))
        order_and_loss("to tpctl's status listener", [s["position"] for s in statuses], count)
        row("send to listener (handshake, forwarding, queue)", latencies)

        raw = subprocess.Popen(in_phone + [sys.executable, os.path.abspath(__file__), "--receiver",
                                           phone["address"]], stdout=subprocess.PIPE, text=True)
        cleanups.append(raw.kill)
        port = int(raw.stdout.readline())
        run_pusher(state, {"raw": True, "rate": rate, "count": count, "host": phone["address"], "port": port})
        raw.terminate()
        received = [tuple(json.loads(line)) for line in raw.stdout]
        order_and_loss("anchor: bare TCP receiver, same namespaces", [r[0] for r in received], count)
        row("anchor: send to bare receiver", [r[1] * 1000.0 for r in received])
        if latencies and received:
            p99 = percentile(latencies, 0.99)
            anchor_p99 = percentile([r[1] * 1000.0 for r in received], 0.99)
            lost = count - len(set(s["position"] for s in statuses))
            print("status push p99 against the bare receiver's: ratio %.2f; p99 %.2f ms (goal <= 5.0 ms), "
                  "lost %d (goal 0)" % (p99 / anchor_p99 if anchor_p99 > 0 else float("inf"), p99, lost))

        print("Time close blocks the caller:")
        cycles = sum([["@%d close" % (1000 + i * 2000), "@%d resume" % (2000 + i * 2000)] for i in range(5)], [])
        idle_run = Tpctl(work, "run", "--uuid", uuid, "--seconds", "12", *cycles, prefix=in_phone)
        cleanups.append(idle_run.stop)
        idle_run.wait(60)
        closes = [s["took_us"] / 1000.0 for s in idle_run.lines("step") if s["op"] == "close"]
        row("close, idle", closes)
        tv.control("faults", faults=["stall@getStatus"])
        busy_run = Tpctl(work, "run", "--uuid", uuid, "--seconds", "5", "@0 getStatus", "@300 close", "@4000 resume",
                         prefix=in_phone)
        cleanups.append(busy_run.stop)
        busy_run.wait(90)
        closes = [s["took_us"] / 1000.0 for s in busy_run.lines("step") if s["op"] == "close"]
        row("close, one operation in flight the TV never answers", closes)
        print("%-58s %7.2f ms" % ("anchor: the close's bound (six waits of 0.5 s)", 3000.0))
        return 0
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception:  # noqa: BLE001 - tear down the rest regardless
                pass
        subprocess.run([sys.executable, HARNESS, "down", "--state", state_dir], stdout=subprocess.DEVNULL)
        shutil.rmtree(state_dir, ignore_errors=True)


def receiver_main(address):
    server = socket.create_server((address, 0))
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        with conn:
            data = b""
            while not data.endswith(b"\n"):
                chunk = conn.recv(64)
                if not chunk:
                    break
                data += chunk
        now = time.time()
        seq, sent = data.split()
        print(json.dumps([int(seq), now - float(sent)]), flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--pusher":
        pusher(json.loads(sys.argv[2]))
    elif len(sys.argv) == 3 and sys.argv[1] == "--receiver":
        receiver_main(sys.argv[2])
    else:
        sys.exit(main(sys.argv))
