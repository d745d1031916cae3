#!/usr/bin/python3
"""Inside a harness with a simulated TV: while a cast clip plays, Space
typed into the window (as the keyboard would, through the X test extension)
pauses it on the TV and Space again plays it; typed into the address field
it is text and the TV is not told."""

import os
import shutil
import subprocess
import unittest

from orbelle_session import CLOSED_SITE, MPRIS_NAME, OrbelleSession, wait_until, write_clip
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
SPLASH_METADATA = '{"title":"Orbelle"}'
PREPARE_TIMEOUT = 60
# The calls that change what the TV plays.
COMMANDS = ("play", "pause", "stop", "seek", "setMediaSource")


class SpaceKeyTest(unittest.TestCase):
    def setUp(self):
        for tool, package in (("ffmpeg", "ffmpeg"), ("playerctl", "playerctl"), ("xdotool", "xdotool")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        self.tv = TvLog()
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)

    def status(self):
        result = subprocess.run(["playerctl", "-p", "orbelle", "status"], env=self.session.env,
                                capture_output=True, text=True, timeout=30)
        return result.stdout.strip()

    def press(self, *keys):
        self.session.press_keys(self.session.windows()[0], *keys)

    def commands_after(self, mark):
        return [r for r in self.tv.records()[mark:] if r.get("event") == "call" and r.get("method") in COMMANDS]

    def test_space_pauses_and_plays_the_tv_outside_text_fields(self):
        tv, session = self.tv, self.session
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)
        # No intro over the window: the keys reach it.
        session.write_settings_after_first_run(CLOSED_SITE)
        session.start()
        session.wait_bus_name(MPRIS_NAME)
        session.wait_window()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        # The splash picture goes first; the clip after it.
        tv.wait_call("setMediaSource", where=lambda r: SPLASH_METADATA in r.get("args", {}).values())

        mark = tv.mark()
        session.activate("cast-file", clip)
        tv.wait_call("setMediaSource", after=mark, timeout=PREPARE_TIMEOUT,
                     where=lambda r: any(str(v).endswith(".mp4") for v in r.get("args", {}).values()))
        wait_until(lambda: self.status() == "Playing", timeout=30)
        # The playback bar's hint goes first.
        session.wait_for_alert(title="Playbar")
        session.answer_alert(0)

        for call, status in (("pause", "Paused"), ("play", "Playing")):
            mark = tv.mark()
            self.press("space")
            tv.wait_call(call, after=mark)
            wait_until(lambda: self.status() == status, timeout=30)

        # In the address field a space is text: paused, the TV is not told
        # to play; the next thing it hears is the seek that follows.
        mark = tv.mark()
        session.activate("pause")
        tv.wait_call("pause", after=mark)
        wait_until(lambda: self.status() == "Paused", timeout=30)
        session.activate("search")
        mark = tv.mark()
        self.press("space")
        session.activate("seek", ("raw", "int64 30"))
        seek = tv.wait_call("seek", after=mark)
        self.assertEqual(self.commands_after(mark)[0], seek)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
