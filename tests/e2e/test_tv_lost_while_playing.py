#!/usr/bin/python3
"""Inside a harness with a simulated TV: a file cast from this computer
plays when the TV leaves DNS-SD. For as long as the program takes the lost
TV as playing, it is the TV cast to (the cast button offers its Casting
sheet), it is served first (beside 64 hosts trickling request heads) and
its file is served, and the desktop's media controls still say it plays;
once the grace runs out, the file is gone for another host and the
controls say stopped, and the TV announced again, still playing the file
it can no longer read, is taken up and given the splash, not shown as
playing. A file the TV is stopped from by another controller is gone as
well. Stop while the TV is lost stops it and ends its file at once, and it
is not shown playing when it comes back. The Casting sheet's Disconnect
while the TV is lost stops the TV and ends its file at once, and the TV
announced again is only found: neither rejoined nor connected
automatically."""

import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402
from busy_hosts import served_beside_busy_hosts  # noqa: E402
from orbelle_session import OrbelleSession, wait_until, write_clip  # noqa: E402
from other_host import OtherHost  # noqa: E402
from simtv_log import TvLog  # noqa: E402

SIMTV_DIR = os.path.normpath(os.path.join(HERE, "..", "simtv"))
SIMTV = os.path.join(SIMTV_DIR, "simtv.py")
PLAYER_SERVICE = "zove.thin.pl"
CONNECT_TIMEOUT = 60
PREPARE_TIMEOUT = 60
# The program's grace for a TV lost while it played, and some to spare.
GRACE_TIMEOUT = 60 + 30
LOST = r"selected TV lost while it played: taken as playing"
NO_TV = r"webserver serves first: no TV$"
# The splash step's end after a connect: the program is connected by then.
SPLASH_KEPT_OUT = r"splash left out: the TV plays media of ours"
SPLASH_METADATA = '{"title":"Orbelle"}'
CASTING_SHEET = r"Casting to .*"


class TvLostWhilePlayingTest(unittest.TestCase):
    def control(self, command):
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"], command],
                       check=True, capture_output=True, timeout=30)

    def stop_from_another_controller(self, state):
        """Another controller on the network stops the TV."""
        sys.path.insert(0, SIMTV_DIR)
        from simtv import add_generated_paths, send_control
        add_generated_paths([])
        from tideclient import ServiceConnection
        from tvservices.player import SimplePlayer
        port = send_control(os.environ["ORBELLE_SIMTV_CONTROL"], {"cmd": "status"})["port"]
        with ServiceConnection(state["sides"]["tv"]["address"], port, PLAYER_SERVICE, SimplePlayer) as player:
            player.client.stop()

    def joined(self, session, tv, mark, before):
        """Waits until the connect after mark (log line before) is through:
        the splash sent, or left out for what the TV plays. A file cast any
        sooner meets "Not connected"."""
        tv.wait_call("addStatusCallback", after=mark, timeout=CONNECT_TIMEOUT)
        wait_until(lambda: tv.calls("setMediaSource", after=mark)
                   or any(re.search(SPLASH_KEPT_OUT, line) for line in session.lines()[before:]),
                   timeout=CONNECT_TIMEOUT)

    def playback_status(self, session):
        return re.search(r"'(\w+)'", session.mpris_property("PlaybackStatus")).group(1)

    def test_a_file_is_served_while_the_tv_is_taken_as_playing_and_no_longer(self):
        if shutil.which("ffmpeg") is None:
            self.fail("ffmpeg is needed (package ffmpeg)")
        tv = TvLog()
        session = OrbelleSession()
        self.addCleanup(session.close)
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        other = OtherHost(state)
        self.addCleanup(other.close)
        clip = os.path.join(session.root, "clip.mp4")
        write_clip(clip)

        def cast_clip():
            address = tv.cast_file(session, clip, PREPARE_TIMEOUT)
            wait_until(lambda: self.playback_status(session) == "Playing", timeout=30)
            return address

        def lose():
            """The TV goes off the network: its announcement goes, and it
            pushes no more status (it plays on, unseen)."""
            before = len(session.lines())
            self.control("quiet")
            self.control("withdraw")
            session.wait_for_line(LOST, after=before, timeout=30)
            return before

        def casting_sheet():
            """The cast button's sheet, as its click shows it."""
            before = len(session.lines())
            session.activate("connect-device")
            return session.wait_for_alert(after=before)

        def come_back():
            """Announced again: taken up, the program still knows it."""
            mark = tv.mark()
            before = len(session.lines())
            self.control("speak")
            self.control("announce")
            self.joined(session, tv, mark, before)
            return mark

        session.start()
        tv.wait_ready_for_picks(CONNECT_TIMEOUT)

        # Lost while it plays: the TV cast to, served first, its file
        # served, still playing for the desktop, until the grace runs out.
        first = cast_clip()
        lost = lose()
        self.assertRegex(casting_sheet()["title"], CASTING_SHEET)
        session.answer_alert(2)
        self.assertEqual(self.playback_status(session), "Playing")
        self.assertEqual(other.get(first, "-r", "0-1")[0], 206)
        # Served first: the TV asks for the splash picture, from the same
        # server (a read of its file would show it still plays, and keep it).
        served_beside_busy_hosts(self, state, re.sub(r"/handed/.*$", "/tmp/splash.jpg", first))
        given_up = tv.mark()
        ended = session.wait_for_line(r"lost TV not found again: taken as stopped", after=lost,
                                      timeout=GRACE_TIMEOUT)
        # Given up, it is told to push to the program no more: it is still
        # reached by its last route.
        tv.wait_call("removeStatusCallback", after=given_up)
        during = session.lines()[lost:]
        self.assertEqual([line for line in during[:during.index(ended.string)] if re.search(NO_TV, line)], [])
        session.wait_for_line(NO_TV, after=lost)
        self.assertEqual(other.get(first)[0], 404)
        wait_until(lambda: self.playback_status(session) == "Stopped", timeout=30)

        # Announced again still playing the file it can no longer read: it
        # gets the splash, and nothing shows it playing.
        mark = come_back()
        tv.wait_call("setMediaSource", after=mark, timeout=CONNECT_TIMEOUT,
                     where=lambda r: r["args"]["metadataJson"] == SPLASH_METADATA)
        self.assertEqual(self.playback_status(session), "Stopped")

        # Stopped by another controller: its file is gone.
        second = cast_clip()
        self.stop_from_another_controller(state)
        wait_until(lambda: other.get(second)[0] == 404, timeout=30)

        # Stopped while lost: stopped, its file gone, and still stopped when
        # it comes back.
        third = cast_clip()
        lost = lose()
        mark = tv.mark()
        session.activate("stop-cast")
        session.wait_for_line(r"lost TV stopped by the user: taken as stopped", after=lost)
        session.wait_for_line(NO_TV, after=lost)
        tv.wait_call("stop", after=mark)
        tv.wait_call("removeStatusCallback", after=mark)
        self.assertEqual(other.get(third)[0], 404)
        wait_until(lambda: self.playback_status(session) == "Stopped", timeout=30)
        come_back()
        self.assertEqual(self.playback_status(session), "Stopped")

        # Disconnected while lost, from the Casting sheet (its title, then
        # Disconnect): stopped, its file gone, forgotten.
        fourth = cast_clip()
        lost = lose()
        mark = tv.mark()
        self.assertRegex(casting_sheet()["title"], CASTING_SHEET)
        session.answer_alert(1)
        session.wait_for_line(r"disconnected from the lost TV: taken as stopped", after=lost)
        session.wait_for_line(NO_TV, after=lost)
        tv.wait_call("stop", after=mark)
        self.assertEqual(other.get(fourth)[0], 404)
        wait_until(lambda: "lastPlayerId" not in session.settings())
        wait_until(lambda: self.playback_status(session) == "Stopped", timeout=30)

        # Announced again, it is only found: the user's Disconnect holds.
        shown = len(session.lines())
        mark = tv.mark()
        self.control("speak")
        self.control("announce")
        toast = session.wait_for_line(r'toast "(Found Razu TV|Rejoining|Autoconnecting)"', after=shown,
                                      timeout=CONNECT_TIMEOUT)
        self.assertEqual(toast.group(1), "Found Razu TV")
        self.assertEqual(tv.calls("addStatusCallback", after=mark), [])
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
