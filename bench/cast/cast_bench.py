#!/usr/bin/python3
"""The video hand-off and the cast connection of the real program, each
beside its anchor measured in the same run.

Pick -> media source: from app.cast-video (a D-Bus call) to the TV's logged
setMediaSource, minus the fixed 2 s between stop and source, for a video
whose address needs the HLS probe and for an HLS playlist whose master is
read, with the origin (in the origin namespace) answering at once, after
1 s and after 5 s. Anchor: curl sending the same probe and master requests
(same agent, Referer, Range and 3-s limit) from the same namespace.

Discovery -> status callback: from the TV's announcement to its logged
addStatusCallback, the program rejoining the TV it used last; anchor: tpctl
run "@0 addStatusListener" waiting for the same TV in the same namespace.

Runs inside the phone side of a harness with --origin and a simulated TV
(run_e2e.py --simtv; the cast_bench target sets it up). Needs ORBELLE_TPCTL.

usage: cast_bench.py [rounds]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import dbus

from orbelle_session import APP_ID, OBJECT_PATH, OrbelleSession, wait_until
from origin_log import serve_origin_side
from simtv_log import TvLog

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV = os.path.join(HERE, "..", "..", "tests", "simtv", "simtv.py")
DELAYS_MS = (0, 1000, 5000)
# The hand-off's own bound on each request.
REQUEST_LIMIT_S = 3
STOP_TO_SOURCE_S = 2.0
SERVICE_TYPE = "_zove-dozez._tcp"
# A playlist without variants: the master read finds none and casts it as it is.
MEDIA_PLAYLIST = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ns0.ts\n#EXT-X-ENDLIST\n"
KINDS = {
    # kind: (the video's address relative to the page, what the hand-off asks the origin)
    "probe": ("../media/clip?wait=%d", "probe"),
    "master": ("../media/index.m3u8?wait=%d", "master"),
}


def row(label, values, unit="ms"):
    if not values:
        print("%-66s no samples" % label)
        return None
    print("%-66s median %8.1f %s  min %8.1f  max %8.1f  (n=%d)" % (
        label, statistics.median(values), unit, min(values), max(values), len(values)))
    return statistics.median(values)


def control(command):
    subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"], command],
                   check=True, capture_output=True, timeout=30)


def curl_ms(url, agent, referer, probe):
    argv = ["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", "--max-time", str(REQUEST_LIMIT_S),
            "-A", agent, "-e", referer]
    if probe:
        argv += ["-H", "Range: bytes=0-1"]
    done = subprocess.run(argv + [url], capture_output=True, text=True, timeout=30)
    return float(done.stdout.strip() or "nan") * 1000


class Bench:
    def __init__(self, rounds):
        self.rounds = rounds
        self.tv = TvLog()
        self.uuid = os.environ["ORBELLE_SIMTV_UUID"]
        self.folder = tempfile.mkdtemp(prefix="cast-bench-")
        self.pages = os.path.join(self.folder, "pages")
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0"})
        self.stop_origin = None
        self.origin = None
        self.bus = None

    def close(self):
        self.session.close()
        if self.stop_origin:
            self.stop_origin()
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, relative, text):
        path = os.path.join(self.pages, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    # -- discovery ------------------------------------------------------------
    def announce_and_wait(self, before_announce=lambda: None):
        """Announces the TV anew; answers ms until its next addStatusCallback."""
        before_announce()
        mark = self.announced = self.tv.mark()
        started = time.time()
        control("announce")
        called = self.tv.wait_call("addStatusCallback", after=mark, timeout=60)
        return (called["ts"] - started) * 1000

    def tool_env(self):
        """tpctl's own XDG folders, and the LAN interface the program uses."""
        env = dict(os.environ, ORBELLE_LAN_INTERFACE="eth0")
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"):
            env[name] = os.path.join(self.folder, "tpctl", name.lower())
            os.makedirs(env[name], mode=0o700, exist_ok=True)
        env.pop("ORBELLE_STACK_DIR", None)
        return env

    def tv_unlisted(self):
        """The phone's avahi-daemon no longer lists the TV's service."""
        listed = subprocess.run(["avahi-browse", "-tp", SERVICE_TYPE], capture_output=True, text=True, timeout=30)
        return self.uuid not in listed.stdout

    def tpctl_rounds(self):
        self.tool_log = open(os.path.join(self.folder, "tpctl.log"), "ab")
        times = []
        for _ in range(self.rounds):
            control("withdraw")
            wait_until(self.tv_unlisted, timeout=60)
            tool = subprocess.Popen([os.environ["ORBELLE_TPCTL"], "run", "--uuid", self.uuid, "--seconds", "20",
                                     "@0 addStatusListener", "@200 removeStatusListener"], env=self.tool_env(),
                                    stdout=self.tool_log, stderr=subprocess.STDOUT)
            try:
                # Its stack is up and searching before the TV comes.
                time.sleep(2)
                times.append(self.announce_and_wait())
            finally:
                tool.kill()
                tool.wait()
        return times

    def program_rounds(self, page):
        """Each round a fresh start of the program while the TV is away,
        then the announcement: discovery, the automatic connect (or the
        rejoin of the TV it used last) and the status listener. The program
        stays connected after the last round."""
        self.session.write_settings_after_first_run(page)
        times = []
        for n in range(self.rounds):
            if n > 0:
                self.session.quit()
            control("withdraw")
            wait_until(self.tv_unlisted, timeout=60)
            self.session.start()
            # As for tpctl: its stack is up and searching before the TV comes.
            time.sleep(2)
            times.append(self.announce_and_wait())
        # Picks wait for the splash check (its media-info question, then
        # perhaps the splash image) to be answered.
        wait_until(lambda: any(r.get("event") == "reply" and r.get("method") == "getMediaInfo"
                               for r in self.tv.records()[self.announced:]), timeout=60)
        time.sleep(2)
        self.bus = dbus.SessionBus().get_object(APP_ID, OBJECT_PATH, introspect=False)
        return times

    # -- the hand-off ----------------------------------------------------------
    def pick_round(self, kind, delay, round_number):
        page = "%s/bench/%s-%d-%d.html" % (self.origin.base, kind, delay, round_number)
        video = "%s/media/%s?wait=%d" % (self.origin.base, "clip" if kind == "probe" else "index.m3u8", delay)
        shown = len(self.session.lines())
        self.session.activate("open-url", page)
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                                   after=shown, timeout=60)
        mark = self.tv.mark()
        shown = len(self.session.lines())
        started = time.time()
        self.bus.Activate("cast-video", dbus.Array([dbus.Int32(0)], signature="v"),
                          dbus.Dictionary({}, signature="sv"), dbus_interface="org.gtk.Actions")
        stop = self.tv.wait_call("stop", after=mark, timeout=60)
        cast = self.tv.wait_call("setMediaSource", after=mark, timeout=60)
        if cast["args"]["source"] != video:
            raise RuntimeError("cast %s, not %s" % (cast["args"]["source"], video))
        # The load question ends the hand-off; the next pick waits for it.
        self.session.wait_for_alert(title=r"Video loaded\?", after=shown, timeout=60)
        self.session.answer_alert(0)
        return (cast["ts"] - started - STOP_TO_SOURCE_S) * 1000, (stop["ts"] - started) * 1000, page, video

    def run(self):
        self.write("media/clip", "\0" * 65536)
        self.write("media/index.m3u8", MEDIA_PLAYLIST)
        self.write("media/s0.ts", "\0" * 4096)
        for kind, (source, _) in KINDS.items():
            for delay in DELAYS_MS:
                for n in range(self.rounds + 1):
                    self.write("bench/%s-%d-%d.html" % (kind, delay, n),
                               '<!doctype html>\n<title>bench</title>\n<video src="%s" muted></video>\n'
                               % (source % delay))
        self.stop_origin, self.origin = serve_origin_side(self.pages, os.path.join(self.folder, "origin.log"))

        print("Discovery -> addStatusCallback at the TV, from its announcement (%d rounds):" % self.rounds)
        anchor = self.tpctl_rounds()
        start_page = "%s/bench/probe-0-0.html" % self.origin.base
        mine = self.program_rounds(start_page)
        agent = self.origin.requests("/bench/probe-0-0.html")[0]["user_agent"]
        measured = row("orbelle started while the TV was away", mine)
        anchored = row("anchor: tpctl run \"@0 addStatusListener\" (same namespace)", anchor)
        if measured and anchored:
            print("%-66s %.2f" % ("orbelle / tpctl", measured / anchored))

        print()
        print("Pick -> setMediaSource at the TV, minus the fixed %.0f s (%d rounds; first round unmeasured):"
              % (STOP_TO_SOURCE_S, self.rounds))
        for kind, (_, request) in KINDS.items():
            for delay in DELAYS_MS:
                picks, stops, curls = [], [], []
                for n in range(self.rounds + 1):
                    took, to_stop, page, video = self.pick_round(kind, delay, n)
                    if n > 0:
                        picks.append(took)
                        stops.append(to_stop)
                        curls.append(curl_ms(video, agent, page, probe=kind == "probe"))
                label = "%s, origin answering %s" % (kind, "at once" if delay == 0 else "after %d s" % (delay // 1000))
                measured = row("orbelle: %s" % label, picks)
                row("  of which pick -> stop at the TV", stops)
                anchored = row("anchor: curl, the same %s request" % request, curls)
                if measured and anchored:
                    print("%-66s %.2f  (difference %.1f ms)" % ("orbelle / curl", measured / anchored,
                                                               measured - anchored))
        self.session.quit()


def main(argv):
    rounds = int(argv[1]) if len(argv) > 1 else 3
    bench = Bench(rounds)
    try:
        bench.run()
    finally:
        bench.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
