#!/usr/bin/python3
"""Inside a harness with two simulated TVs: a file is cast to the first
and stopped, and the TV goes off the network idle (no longer cast to, it
still holds the program's status callback). The second TV, chosen on the
cast button's sheet, is cast to; the first comes back and pushes that it
is stopped. Its status is dropped and it is told to push no more, while
the second TV's file is still served and the desktop's media controls
still say it plays."""

import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "simtv"))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
sys.path.insert(0, SIMTV_DIR)
import harness  # noqa: E402
from orbelle_session import OrbelleSession, wait_until, write_clip  # noqa: E402
from other_host import OtherHost  # noqa: E402
from simtv_log import TvLog  # noqa: E402
from test_netns import Tv  # noqa: E402  (it adds the generated Thrift paths)

import player_model  # noqa: E402
from simtv import send_control  # noqa: E402
from tideclient import ServiceConnection  # noqa: E402
from tvservices.player import SimplePlayer  # noqa: E402

SIMTV = os.path.join(SIMTV_DIR, "simtv.py")
PLAYER_SERVICE = "zove.thin.pl"
CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
SECOND_TV = "Bedroom"


class TwoTvsTest(unittest.TestCase):
    def control(self, *command):
        """A control command to the first TV (the harness's)."""
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"]]
                       + list(command), check=True, capture_output=True, timeout=30)

    def playback_status(self, session):
        return re.search(r"'(\w+)'", session.mpris_property("PlaybackStatus")).group(1)

    def change_volume_from_another_controller(self, state):
        """Another controller sets the first TV's volume: the TV pushes its
        status to every callback it holds."""
        port = send_control(os.environ["ORBELLE_SIMTV_CONTROL"], {"cmd": "status"})["port"]
        with ServiceConnection(state["sides"]["tv"]["address"], port, PLAYER_SERVICE, SimplePlayer) as player:
            player.client.setVolume(0.25)

    def test_status_of_a_tv_no_longer_cast_to_leaves_the_tv_cast_to_playing(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        first_tv = TvLog()
        first_found = r'player found name="%s" uuid=%s' % (re.escape(os.environ["ORBELLE_SIMTV_NAME"]),
                                                            os.environ["ORBELLE_SIMTV_UUID"])
        session = OrbelleSession()
        self.addCleanup(session.close)
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        other = OtherHost(state)
        self.addCleanup(other.close)
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)

        def cast_clip(tv):
            address = tv.cast_file(session, clip, PREPARE_TIMEOUT)
            wait_until(lambda: self.playback_status(session) == "Playing", timeout=30)
            return address

        session.start()
        first_tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        # Found while the first TV is cast to, the second is only listed.
        shown = len(session.lines())
        second = Tv(state, "--name", SECOND_TV, "--media-duration-ms", "600000")
        self.addCleanup(second.stop)
        second_tv = TvLog(second.log_path)
        session.wait_for_line(r'player found name="%s" uuid=%s' % (SECOND_TV, second.ready["uuid"]), after=shown,
                              timeout=CONNECT_TIMEOUT)

        # Cast to, stopped, then gone off the network idle: no longer cast
        # to, and still pushing to the program once back.
        cast_clip(first_tv)
        session.activate("stop-cast")
        first_tv.wait_call("stop")
        wait_until(lambda: self.playback_status(session) == "Stopped", timeout=30)
        shown = len(session.lines())
        self.control("quiet")
        self.control("withdraw")
        session.wait_for_line(r'player lost name="%s"' % re.escape(os.environ["ORBELLE_SIMTV_NAME"]), after=shown,
                              timeout=30)

        # The sheet lists the second TV alone: it is connected and cast to.
        mark = first_tv.mark()
        shown = len(session.lines())
        session.activate("connect-device")
        self.assertEqual(session.wait_for_alert(after=shown)["title"], "Connect to Device")
        session.answer_alert(0)
        second_tv.wait_ready_for_picks(CONNECT_TIMEOUT)
        self.assertEqual(first_tv.calls("addStatusCallback", after=mark), [])
        handed = cast_clip(second_tv)

        # The first TV comes back and pushes that it is stopped: dropped,
        # and it is told to push no more.
        shown = len(session.lines())
        self.control("speak")
        self.control("announce")
        session.wait_for_line(first_found, after=shown, timeout=CONNECT_TIMEOUT)
        mark = first_tv.mark()
        shown = len(session.lines())
        self.change_volume_from_another_controller(state)
        pushed = wait_until(lambda: [r for r in first_tv.records()[mark:] if r.get("event") == "push"])
        self.assertEqual((pushed[0]["status"]["state"], pushed[0].get("error")), (player_model.DONE, None))
        session.wait_for_line(r"status of a TV not cast to dropped", after=shown)
        first_tv.wait_call("removeStatusCallback", after=mark)
        self.assertEqual(other.get(handed, "-r", "0-1")[0], 206)
        self.assertEqual(self.playback_status(session), "Playing")
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
