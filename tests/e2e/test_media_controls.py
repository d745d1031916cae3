#!/usr/bin/python3
"""Inside a harness with a simulated TV (two-minute media, skips of 10 s):
while a cast video plays, the desktop's media controls (MPRIS, driven with
playerctl and gdbus as the shell and media keys would) show it and pause,
skip and seek it on the TV; steady playback announces nothing twice; Stop
and a stale track id do nothing; app.seek seeks like the desktop's
position; a TV that reports a duration of 2^63-1 ms is published as
99:59:59 long; when the TV is done the player is Stopped and cannot seek."""

import json
import os
import re
import shutil
import subprocess
import threading
import time
import unittest

from orbelle_session import MPRIS_NAME, MPRIS_PATH, OrbelleSession, wait_until, write_clip
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
STEADY_SECONDS = 10
SPLASH_METADATA = '{"title":"Orbelle"}'
PLAYER = "org.mpris.MediaPlayer2.Player"
# The calls that change what the TV plays.
COMMANDS = ("play", "pause", "stop", "seek", "setMediaSource")
SIMTV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "simtv", "simtv.py")
# 99:59:59 in microseconds, the longest media the program publishes.
LONGEST_US = 359999000000


def source_args(record):
    return list(record.get("args", {}).values())


class MediaControlsTest(unittest.TestCase):
    def setUp(self):
        for tool, package in (("ffmpeg", "ffmpeg"), ("playerctl", "playerctl"), ("gdbus", "libglib2.0-bin")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        self.tv = TvLog()
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)

    def run_playerctl(self, *args):
        return subprocess.run(["playerctl", "-p", "orbelle"] + list(args), env=self.session.env,
                              capture_output=True, text=True, timeout=30)

    def playerctl(self, *args):
        result = self.run_playerctl(*args)
        self.assertEqual(result.returncode, 0, "playerctl %s: %s" % (" ".join(args), result.stderr))
        return result.stdout.strip()

    def metadata(self, key):
        """One value of the player's metadata, or None while the player has
        none for that key (the length and the album come after the status)."""
        result = self.run_playerctl("metadata", key)
        return result.stdout.strip() if result.returncode == 0 else None

    def player_call(self, method, *args):
        return self.session.call(MPRIS_NAME, MPRIS_PATH, "%s.%s" % (PLAYER, method), *args)

    def wait_status(self, status):
        wait_until(lambda: self.playerctl("status") == status, timeout=30)

    def commands_after(self, mark):
        return [r for r in self.tv.records()[mark:] if r.get("event") == "call" and r.get("method") in COMMANDS]

    def expect_seek(self, command, mode, milliseconds):
        """Runs command; the TV's next command is this seek."""
        mark = self.tv.mark()
        command()
        seek = self.tv.wait_call("seek", after=mark)
        self.assertEqual((seek["args"]["seekMode"], seek["args"]["positionMilliseconds"]), (mode, milliseconds))
        self.assertEqual(self.commands_after(mark)[0], seek)

    def monitor_properties(self, seconds, then):
        """The PropertiesChanged signals of the player, as gdbus monitor prints
        them, over some seconds; then runs `then` and waits until the monitor
        saw it pause the player (so the monitor is known to hear)."""
        monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", MPRIS_NAME,
                                    "--object-path", MPRIS_PATH], env=self.session.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(monitor.stdout), daemon=True)
        reader.start()
        try:
            # gdbus prints its first line once its match rule is in place.
            wait_until(lambda: lines, timeout=30)
            time.sleep(seconds)
            steady = [line.strip() for line in list(lines) if "PropertiesChanged" in line]
            then()
            wait_until(lambda: any("PropertiesChanged" in line and "'Paused'" in line for line in list(lines)),
                       timeout=30)
        finally:
            monitor.terminate()
            monitor.wait(timeout=10)
            reader.join(timeout=10)
            monitor.stdout.close()
        return steady

    def test_desktop_controls_drive_the_tv(self):
        tv, session = self.tv, self.session
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)

        session.start()
        session.wait_bus_name(MPRIS_NAME)
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        tv.wait_call("setMediaSource", where=lambda r: SPLASH_METADATA in source_args(r))
        # The splash picture is no media.
        self.assertEqual(self.playerctl("status"), "Stopped")

        mark = tv.mark()
        session.activate("cast-file", clip)
        cast = tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                            where=lambda r: any(str(v).endswith(".mp4") for v in source_args(r)))
        # The album is the "title" of the metadata the TV was given.
        title = json.loads(cast["args"]["metadataJson"]).get("title", "")
        self.wait_status("Playing")
        wait_until(lambda: self.metadata("mpris:length") == "120000000", timeout=30)
        self.assertEqual(self.playerctl("metadata", "xesam:title"), "Orbelle (Razu TV)")
        # The album follows the media info the TV is asked for after its
        # status: the splash's title may still stand for a moment.
        wait_until(lambda: self.metadata("xesam:album") == title, timeout=30)
        self.assertTrue(self.playerctl("metadata", "mpris:artUrl").startswith("file:///"))
        self.assertIn("true", session.mpris_property("CanSeek"))

        # Steady playback announces nothing twice; the pause that follows is
        # heard.
        mark = tv.mark()
        changes = self.monitor_properties(STEADY_SECONDS, lambda: self.playerctl("pause"))
        repeated = [c for i, c in enumerate(changes) if c in changes[:i]]
        self.assertEqual(repeated, [], changes)
        tv.wait_call("pause", after=mark)
        self.wait_status("Paused")

        # Play, and play-pause while playing pauses.
        for command, call, status in (("play", "play", "Playing"), ("play-pause", "pause", "Paused"),
                                      ("play-pause", "play", "Playing")):
            mark = tv.mark()
            self.playerctl(command)
            tv.wait_call(call, after=mark)
            self.wait_status(status)

        # Skips of "interval" seconds, relative; the position absolute.
        self.expect_seek(lambda: self.playerctl("next"), 1, 10000)
        self.expect_seek(lambda: self.playerctl("previous"), 1, -10000)
        self.expect_seek(lambda: self.playerctl("position", "30"), 0, 30000)

        # Stop answers and does nothing; a stale track id moves nothing: the
        # next command the TV sees is app.seek's, the same as position 30.
        # playerctl prints the object path quoted.
        track = self.playerctl("metadata", "mpris:trackid").strip("'")
        number = re.search(r"(\d+)$", track)
        self.assertIsNotNone(number, track)
        stale = track[:number.start()] + str(int(number.group(1)) + 1000)

        def stop_stale_then_seek():
            self.player_call("Stop")
            self.player_call("SetPosition", "objectpath '%s'" % stale, "int64 90000000")
            session.activate("seek", ("raw", "int64 30"))
        self.expect_seek(stop_stale_then_seek, 0, 30000)

        # The TV reports a duration of 2^63-1 ms from now on; the program asks
        # for it at the next change of state.
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"],
                        "duration", str(2 ** 63 - 1)], check=True, capture_output=True, timeout=30)
        mark = tv.mark()
        self.playerctl("pause")
        tv.wait_call("getDuration", after=mark)
        self.wait_status("Paused")
        wait_until(lambda: self.metadata("mpris:length") == str(LONGEST_US), timeout=30)
        position = int(re.search(r"int64 (-?\d+)", session.mpris_property("Position")).group(1))
        self.assertTrue(0 <= position <= LONGEST_US, position)

        # The TV is done: nothing is loaded, nothing can seek.
        mark = tv.mark()
        session.activate("stop-cast")
        tv.wait_call("stop", after=mark)
        self.wait_status("Stopped")
        wait_until(lambda: "false" in session.mpris_property("CanSeek"), timeout=30)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
