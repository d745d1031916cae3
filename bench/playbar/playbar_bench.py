#!/usr/bin/python3
"""From the desktop's pause (`playerctl -p orbelle pause`, as a media key
would send it) to the TV logging `pause`, beside the player client's own
path: `tpctl run --uuid U "@0 pause"` from its call to the same log line,
in the same namespace and run. Runs inside the phone side of a harness with
a simulated TV, under run_e2e.py (which provides the bus and display).

Ours counts from just before playerctl starts (its start-up, the bus, the
program's main loop and the player client); the anchor from the call of
`pause` in tpctl (its step start: step end read on its output minus the
step's took_us). A third row shows what playerctl alone costs (its start-up
and one property read over the bus).

Usage: run_e2e.py --simtv -- playbar_bench.py <tpctl> [rounds]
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
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from orbelle_session import OrbelleSession, wait_until, write_clip  # noqa: E402
from simtv_log import TvLog  # noqa: E402

SPLASH_METADATA = '{"title":"Orbelle"}'


def row(label, values):
    print("%-62s median %8.2f ms  min %8.2f ms  max %8.2f ms  (n=%d)" % (
        label, statistics.median(values), min(values), max(values), len(values)))


class Bench:
    def __init__(self, tpctl):
        self.tpctl = tpctl
        self.tv = TvLog()
        self.session = OrbelleSession()

    def playerctl(self, *args):
        return subprocess.run(["playerctl", "-p", "orbelle"] + list(args), env=self.session.env,
                              capture_output=True, text=True, timeout=30).stdout.strip()

    def playing(self):
        """The TV plays again, and the desktop knows it."""
        if self.playerctl("status") != "Playing":
            self.playerctl("play")
        wait_until(lambda: self.playerctl("status") == "Playing", timeout=30)

    def pause_logged(self, mark):
        return self.tv.wait_call("pause", after=mark, timeout=30)["ts"]

    def ours(self):
        self.playing()
        mark = self.tv.mark()
        start = time.time()
        subprocess.run(["playerctl", "-p", "orbelle", "pause"], env=self.session.env, check=True, timeout=30)
        return (self.pause_logged(mark) - start) * 1000

    def playerctl_alone(self):
        start = time.time()
        self.playerctl("status")
        return (time.time() - start) * 1000

    def anchor(self, folder):
        self.playing()
        env = dict(os.environ, XDG_RUNTIME_DIR=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_CACHE_HOME=os.path.join(folder, "cache"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_STATE_HOME=os.path.join(folder, "state"))
        mark = self.tv.mark()
        process = subprocess.Popen([self.tpctl, "run", "--uuid", os.environ["ORBELLE_SIMTV_UUID"],
                                    "--seconds", "30", "@0 pause"], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env, text=True)
        try:
            for line in process.stdout:
                event = json.loads(line)
                if event.get("event") == "step" and event.get("op") == "pause":
                    ended = time.time()
                    if not event.get("ok", True) or "took_us" not in event:
                        raise RuntimeError("tpctl: %s" % line.strip())
                    start = ended - event["took_us"] / 1e6
                    return (self.pause_logged(mark) - start) * 1000
            raise RuntimeError("tpctl ended without its pause step")
        finally:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()

    def run(self, rounds):
        session, tv = self.session, self.tv
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)
        session.start()
        tv.wait_call("addStatusCallback", timeout=60)
        tv.wait_call("setMediaSource", timeout=60, where=lambda r: SPLASH_METADATA in r.get("args", {}).values())
        mark = tv.mark()
        session.activate("cast-file", clip)
        tv.wait_call("setMediaSource", after=mark, timeout=60,
                     where=lambda r: any(str(v).endswith(".mp4") for v in r.get("args", {}).values()))
        self.playing()

        ours = [self.ours() for _ in range(rounds)]
        self.playing()
        alone = [self.playerctl_alone() for _ in range(rounds)]
        folder = tempfile.mkdtemp(prefix="tpctl-", dir=session.root)
        anchor = [self.anchor(folder) for _ in range(rounds)]
        row("playerctl -p orbelle pause -> TV logs pause", ours)
        row("anchor: tpctl run \"@0 pause\" (call) -> TV logs pause", anchor)
        row("for reference: playerctl -p orbelle status (start-up, one bus call)", alone)
        print("ratio (median ours / median anchor): %.1f" % (statistics.median(ours) / statistics.median(anchor)))
        self.session.quit()


def main(argv):
    for tool in ("playerctl", "ffmpeg"):
        if shutil.which(tool) is None:
            print("playbar_bench: %s is needed" % tool)
            return 1
    bench = Bench(os.path.abspath(argv[1]))
    try:
        bench.run(int(argv[2]) if len(argv) > 2 else 20)
    finally:
        bench.session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
