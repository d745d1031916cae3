#!/usr/bin/python3
"""Inside a harness with a simulated TV and an origin namespace that the TV
cannot reach: a found video of the page picked through app.cast-video goes
to the connected TV as stop, then (two seconds later) the new media source
with the cast metadata; a video the TV cannot fetch goes through the stream
proxy once "Video loaded?" is answered "No"; a master playlist offers its
variants and the picked one goes to the TV directly; a TV that leaves the
network and comes back is rejoined. The TV's error status replaces "Now
casting:" in the row at once and answers "Video loaded?" itself, and a TV
that is gone casts nothing; while a video plays the next page's video is
offered and handed over. A site's master whose variants name the
computer's loopback goes to the TV as the master, which lets neither the
proxy nor any LAN host through it reach that loopback. A page on the
loopback itself casts its video through the proxy to the TV alone, while
the cast lasts; one whose video is another service there casts nothing,
and says why. Nor do names that the computer resolves to the TV or to its
loopback, in a master's variants, reach either, while casting or after a
stop.

Pages and media are served by origin_server.py (one JSON line per request:
path, User-Agent, Referer, Range): on the phone side at 10.77.0.1, started
here, and on the origin side at 10.78.0.2, started through the harness."""

import json
import os
import re
import subprocess
import sys
import time
import unittest

from orbelle_session import OrbelleSession, mailto_fields, wait_until, write_file
from origin_log import ORIGIN_ADDRESS, PHONE_ADDRESS, TV_ADDRESS, serve_here, serve_origin_side
from other_host import OtherHost, get_from
from simtv_log import TvLog

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "netns")))
import harness  # noqa: E402

SIMTV = os.path.join(HERE, "..", "simtv", "simtv.py")
CONNECT_TIMEOUT = 60
# A page load and its found-video report on a loaded machine.
PAGE_TIMEOUT = 60
# The hand-over waits 2 s after the stop; the clocks of the TV's log and of
# the stop's answer leave a little slack.
STOP_TO_SOURCE = 1.9
LOAD_QUESTION = r"Video loaded\?"
# When the load question of a hand-over comes, counted from its source.
QUESTION_AFTER = 6
LOAD_FAILED = 109
NOT_CONNECTED = 100
FLOOD_PUSHES = 2000
FLOOD_TIMEOUT = 90
# Before and after a flood: the last interval's questions.
FLOOD_SETTLE = 3.0
# Log lines the program may write for a whole flood.
FLOOD_LOG_LINES = 10
CONNECT_SHEET = 1
QUALITY_CHOICE = "Pick stream quality"
CONNECTION_ERROR = "There was an error connecting to your Razu TV."
TV_ERROR_ROW = ('found video row "The TV reports an error:" '
                '"It cannot play this video: it was not found, or its format is not supported."')
MASTER = ("#EXTM3U\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n"
          "720.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
          "360.m3u8\n")
VARIANT = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\ns0.ts\n#EXT-X-ENDLIST\n"


def video_page(source):
    return '<!doctype html>\n<title>clip</title>\n<video src="%s" muted></video>\n' % source


def source_of(record):
    return record["args"]["source"]


class CastHandoffTest(unittest.TestCase):
    def setUp(self):
        self.tv = TvLog()
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0"})
        self.addCleanup(self.session.close)
        self.pages = os.path.join(self.session.root, "pages")

    def serve_phone_side(self):
        server, log = serve_here(self.pages, os.path.join(self.session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        return log

    def serve_video_page(self, name="page", clip="a", present=True):
        """dir/<name>.html with the video clips/<clip>.mp4 (absent: it answers
        404), served on the phone side; answers the page, the video and the
        server's log."""
        write_file(self.pages, "dir/%s.html" % name, video_page("clips/%s.mp4" % clip))
        if present:
            write_file(self.pages, "dir/clips/%s.mp4" % clip, os.urandom(64 * 1024))
        phone = self.serve_phone_side()
        return phone.base + "/dir/%s.html" % name, phone.base + "/dir/clips/%s.mp4" % clip, phone

    def serve_origin_side(self):
        stop, log = serve_origin_side(self.pages, os.path.join(self.session.root, "origin.log"))
        self.addCleanup(stop)
        return log

    # -- the program ----------------------------------------------------------
    def start_on(self, page):
        self.session.write_settings_after_first_run(page)
        self.session.start()
        self.tv.wait_ready_for_picks(CONNECT_TIMEOUT)

    def cast_first(self, page, video):
        """Starts on the page and casts its video; answers the log's length
        before the pick and the TV's setMediaSource."""
        self.start_on(page)
        self.wait_row(video)
        shown = len(self.session.lines())
        return shown, self.assert_handed_over(self.pick(), video)

    def open(self, page, video):
        """Opens a page and waits until its video is the found-video row."""
        shown = len(self.session.lines())
        self.session.activate("open-url", page)
        self.wait_row(video, shown)

    def wait_row(self, video, after=0):
        self.session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                                   timeout=PAGE_TIMEOUT, after=after)

    def pick(self):
        """app.cast-video on row 0; answers the TV's stop. A pick in the
        moment the splash load's answer is still on its way to the main
        queue is ignored, as any pick then: it is tapped again."""
        mark = self.tv.mark()
        for _ in range(3):
            self.session.activate("cast-video", 0)
            try:
                return self.tv.wait_call("stop", after=mark, timeout=10)
            except AssertionError:
                continue
        return self.tv.wait_call("stop", after=mark, timeout=1)

    def adaptive_then_the_proxied_master(self, master):
        """Picks row 0: the choice offers no fixed quality (no variant's host
        may be handed to the TV), so adaptive quality: the TV is given the
        master; it cannot play what the master names, and the next rung is
        the master through the stream proxy. Answers the log's length before
        the pick and that setMediaSource."""
        mark = self.tv.mark()
        shown = len(self.session.lines())
        self.session.activate("cast-video", 0)
        self.session.wait_for_alert(title=QUALITY_CHOICE, after=shown)
        self.session.answer_alert(0)
        first = self.assert_handed_over(self.tv.wait_call("stop", after=mark), master)
        stop = self.tv.wait_call("stop", after=self.tv.records().index(first) + 1, timeout=PAGE_TIMEOUT)
        proxied = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop))
        origin = master.split("://", 1)[1].split("/", 1)[0]
        self.assertRegex(source_of(proxied), r"^http://%s:\d+/dlnaproxy/%s/m/master\.m3u8$" %
                         (re.escape(PHONE_ADDRESS), re.escape(origin)))
        return shown, proxied

    def tv_control(self, command, *values):
        subprocess.run(["/usr/bin/python3", SIMTV, "ctl", "--control", os.environ["ORBELLE_SIMTV_CONTROL"], command,
                        *values],
                       check=True, capture_output=True, timeout=30)

    def answer_load_question(self, button, after):
        self.session.wait_for_alert(title=LOAD_QUESTION, after=after)
        self.session.answer_alert(button)

    def assert_handed_over(self, stop, expected_source):
        """The setMediaSource that follows a stop: its address, two seconds
        after the stop, autoplay on, background play off."""
        cast = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop),
                                 where=lambda r: r["ts"] > stop["ts"])
        self.assertEqual(source_of(cast), expected_source, cast)
        self.assertGreaterEqual(cast["ts"] - stop["ts"], STOP_TO_SOURCE, (stop, cast))
        self.assertTrue(cast["args"]["autoPlay"], cast)
        self.assertFalse(cast["args"]["playInBg"], cast)
        return cast

    # -- the cases --------------------------------------------------------------
    def test_phone_side_video(self):
        page, video, _ = self.serve_video_page()

        # The page's own video goes straight to the TV, which fetches it.
        shown, cast = self.cast_first(page, video)
        self.assertEqual(json.loads(cast["args"]["metadataJson"]),
                         {"title": "http://%s" % PHONE_ADDRESS, "description": video, "noreplay": True})
        fetched = self.tv.wait_fetch(video)
        self.assertIn(fetched.get("status"), (200, 206), fetched)
        self.answer_load_question(0, shown)

        # The desktop's media controls name the page's site as the album.
        album = "'xesam:album': <'http://%s'>" % PHONE_ADDRESS
        self.assertTrue(wait_until(lambda: album in self.session.mpris_property("Metadata"), timeout=30),
                        self.session.mpris_property("Metadata"))
        self.assertEqual(self.session.quit(), 0)

    def test_tv_withdrawn_and_announced_again_is_rejoined(self):
        page, _, _ = self.serve_video_page(present=False)
        self.start_on(page)

        # The TV leaves the network and comes back: it is rejoined, at the
        # first try (not by a later reset and automatic connect).
        name = os.environ["ORBELLE_SIMTV_NAME"]
        shown = len(self.session.lines())
        self.tv_control("withdraw")
        self.session.wait_for_line(r'player lost name="%s"' % re.escape(name), after=shown,
                                   timeout=CONNECT_TIMEOUT)
        mark = self.tv.mark()
        self.tv_control("announce")
        self.session.wait_for_line(r'toast "Rejoining" "%s"' % re.escape(name), after=shown,
                                   timeout=CONNECT_TIMEOUT)

        def outcome():
            if self.tv.calls("addStatusCallback", after=mark):
                return "connected"
            if any(CONNECTION_ERROR in line for line in self.session.lines()[shown:]):
                return "connection error"
            return None
        self.assertEqual(wait_until(outcome, timeout=CONNECT_TIMEOUT), "connected")
        self.assertEqual(self.session.settings().get("lastPlayerId"), os.environ["ORBELLE_SIMTV_UUID"])
        self.assertEqual(self.session.quit(), 0)

    def test_origin_side_video_proxy_retry_and_quality(self):
        write_file(self.pages, "dir/origin.html", video_page("clips/b.mp4"))
        write_file(self.pages, "dir/clips/b.mp4", os.urandom(64 * 1024))
        write_file(self.pages, "hls/master.html", video_page("master.m3u8"))
        write_file(self.pages, "hls/master.m3u8", MASTER)
        for name in ("720.m3u8", "360.m3u8"):
            write_file(self.pages, "hls/" + name, VARIANT)
        write_file(self.pages, "hls/s0.ts", os.urandom(4096))
        origin = self.serve_origin_side()
        page = origin.base + "/dir/origin.html"
        video = origin.base + "/dir/clips/b.mp4"
        self.start_on(page)
        self.wait_row(video)
        browser_agent = origin.requests("/dir/origin.html")[0]["user_agent"]
        self.assertTrue(browser_agent, "the page load carries the browser's agent")

        # Direct first: the TV cannot reach the origin.
        relayed = origin.mark()
        stop = self.pick()
        direct = self.assert_handed_over(stop, video)
        failed = self.tv.wait_fetch(video)
        self.assertIsNone(failed.get("status"), failed)

        # The TV's error answers the load question: the same video goes
        # through the stream proxy without asking.
        mark = self.tv.records().index(direct) + 1
        shown = len(self.session.lines())
        stop = self.tv.wait_call("stop", after=mark)
        proxied = "http://%s:" % PHONE_ADDRESS
        cast = self.tv.wait_call("setMediaSource", after=mark)
        self.assertRegex(source_of(cast), r"^%s\d+/dlnaproxy/%s:\d+/dir/clips/b\.mp4$" %
                         (re.escape(proxied), re.escape(ORIGIN_ADDRESS)))
        self.assertGreaterEqual(cast["ts"] - stop["ts"], STOP_TO_SOURCE, (stop, cast))
        fetched = self.tv.wait_fetch(source_of(cast), after=mark)
        self.assertIn(fetched.get("status"), (200, 206), fetched)
        relay = origin.wait_request("/dir/clips/b.mp4", after=relayed)
        self.assertEqual(relay["user_agent"], browser_agent, relay)
        self.assertEqual(relay["referer"], page, relay)
        self.answer_load_question(0, shown)

        # A master playlist: the quality choice, then the picked variant as it is.
        master_page = origin.base + "/hls/master.html"
        master = origin.base + "/hls/master.m3u8"
        self.open(master_page, master)
        read_from = origin.mark()
        mark = self.tv.mark()
        shown = len(self.session.lines())
        self.session.activate("cast-video", 0)
        choice = self.session.wait_for_alert(title=QUALITY_CHOICE, after=shown)
        self.assertEqual(choice["tag"], 113, choice)
        self.session.answer_alert(2)
        stop = self.tv.wait_call("stop", after=mark)
        self.assert_handed_over(stop, origin.base + "/hls/720.m3u8")
        origin.wait_request("/hls/master.m3u8", after=read_from,
                            where=lambda r: r["range"] is None and r["user_agent"] == browser_agent
                            and r["referer"] == master_page)
        self.assertEqual(self.session.quit(), 0)

    def test_master_naming_the_computers_loopback_opens_nothing(self):
        # A service of the computer's own, on its loopback.
        service_root = os.path.join(self.session.root, "service")
        write_file(service_root, "v/720.m3u8", VARIANT)
        write_file(service_root, "v/s0.ts", os.urandom(4096))
        server, service = serve_here(service_root, os.path.join(self.session.root, "service.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        # A site's master whose fixed variants name it.
        write_file(self.pages, "m/master.html", video_page("master.m3u8"))
        write_file(self.pages, "m/master.m3u8",
                   "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n%s/v/720.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n%s/v/360.m3u8\n" %
                   (service.base, service.base))
        phone = self.serve_phone_side()
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)
        master = phone.base + "/m/master.m3u8"
        self.start_on(phone.base + "/m/master.html")
        self.wait_row(master)

        shown, proxied = self.adaptive_then_the_proxied_master(master)
        self.tv.wait_fetch(source_of(proxied), after=self.tv.records().index(proxied))

        relay = source_of(proxied).split("/dlnaproxy/", 1)[0] + "/dlnaproxy/" + service.base.split("://", 1)[1]
        # The last rung fails too.
        self.session.wait_for_alert(title="Video loading failed", after=shown, timeout=PAGE_TIMEOUT)
        self.session.answer_alert(0)

        # No LAN host reads the computer's loopback through the proxy.
        for path in ("/v/720.m3u8", "/v/s0.ts", "/clip.mp4", "/anything"):
            status, _ = other.get(relay + path)
            self.assertEqual(status, 403, path)
        self.assertEqual([r for r in service.records() if r.get("event") == "request"
                          and r.get("path") in ("/v/720.m3u8", "/v/360.m3u8", "/v/s0.ts", "/anything")], [])
        self.assertEqual(self.session.quit(), 0)

    def test_names_resolving_to_the_tv_or_the_loopback_reach_neither(self):
        # A service on the TV's address (as the TV's own ports are), and one
        # of the computer's own on its loopback; names that the computer
        # resolves to them.
        tv_root = os.path.join(self.session.root, "tv-service")
        write_file(tv_root, "v/720.m3u8", VARIANT)
        stop, tv_service = serve_origin_side(tv_root, os.path.join(self.session.root, "tv-service.log"),
                                             side="tv", address=TV_ADDRESS)
        self.addCleanup(stop)
        loop_root = os.path.join(self.session.root, "loop-service")
        write_file(loop_root, "v/360.m3u8", VARIANT)
        server, loop_service = serve_here(loop_root, os.path.join(self.session.root, "loop-service.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        self.session.use_hosts({"tvname.test": TV_ADDRESS, "loopname.test": "127.0.0.1"})
        tv_host = "tvname.test:%d" % tv_service.port
        loop_host = "loopname.test:%d" % loop_service.port
        # A site's master whose variants name them, on an origin the TV
        # cannot reach.
        write_file(self.pages, "m/master.html", video_page("master.m3u8"))
        write_file(self.pages, "m/master.m3u8",
                   "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\nhttp://%s/v/720.m3u8\n"
                   "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nhttp://%s/v/360.m3u8\n" %
                   (tv_host, loop_host))
        origin = self.serve_origin_side()
        other = OtherHost(harness.load_state(os.environ["ORBELLE_HARNESS_STATE"]))
        self.addCleanup(other.close)
        master = origin.base + "/m/master.m3u8"
        self.start_on(origin.base + "/m/master.html")
        self.wait_row(master)

        # No quality named by those names is offered; the proxied master's
        # lines name both hosts through the proxy. The TV's reading
        # of them reaches neither, and no LAN host's does.
        shown, proxied = self.adaptive_then_the_proxied_master(master)
        self.assertEqual(self.tv.wait_fetch(source_of(proxied), after=self.tv.records().index(proxied))["status"],
                         200)
        self.assertEqual(self.tv.wait_fetch("/dlnaproxy/%s/v/720.m3u8" % tv_host,
                                            after=self.tv.records().index(proxied)).get("status"), 403)
        relay = source_of(proxied).split("/dlnaproxy/", 1)[0] + "/dlnaproxy/"
        reads = (tv_host + "/v/720.m3u8", tv_host + "/anything", loop_host + "/v/360.m3u8")
        for read in reads:
            self.assertEqual(other.get(relay + read)[0], 403, read)
        self.session.wait_for_alert(title="Video loading failed", after=shown, timeout=PAGE_TIMEOUT)
        self.session.answer_alert(0)

        # Nor after the cast is stopped.
        mark = self.tv.mark()
        self.session.activate("stop-cast")
        self.tv.wait_call("stop", after=mark)
        for read in reads:
            self.assertEqual(other.get(relay + read)[0], 403, read)
        self.assertEqual([r for r in tv_service.records() if r.get("event") == "request"], [])
        self.assertEqual([r for r in loop_service.records() if r.get("event") == "request"], [])

    def test_page_on_the_computers_loopback_casts_to_the_tv_alone(self):
        # A media server of the computer's own on its loopback, and another
        # service there.
        service_root = os.path.join(self.session.root, "service")
        write_file(service_root, "page.html", video_page("clip.mp4"))
        write_file(service_root, "clip.mp4", os.urandom(64 * 1024))
        server, service = serve_here(service_root, os.path.join(self.session.root, "service.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        elsewhere_root = os.path.join(self.session.root, "elsewhere")
        write_file(elsewhere_root, "clip.mp4", os.urandom(64 * 1024))
        server, elsewhere = serve_here(elsewhere_root, os.path.join(self.session.root, "elsewhere.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        write_file(service_root, "elsewhere.html", video_page(elsewhere.base + "/clip.mp4"))
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        other = OtherHost(state)
        self.addCleanup(other.close)

        # A page there whose video is the other service's: the TV is given
        # nothing, and the alert says why.
        self.start_on(service.base + "/elsewhere.html")
        self.wait_row(elsewhere.base + "/clip.mp4")
        mark = self.tv.mark()
        shown = len(self.session.lines())
        self.session.activate("cast-video", 0)
        failed = self.session.wait_for_alert(title="Video loading failed", after=shown)
        self.assertEqual(failed["tag"], LOAD_FAILED, failed)
        self.assertIn("served by this computer, but from another address", failed["message"])
        self.assertEqual(self.tv.calls("stop", after=mark) + self.tv.calls("setMediaSource", after=mark), [])
        self.session.answer_alert(0)

        # The page's own video: the TV is given the stream proxy's address
        # for it, never its own loopback, and plays it from there.
        video = service.base + "/clip.mp4"
        self.open(service.base + "/page.html", video)
        mark = self.tv.mark()
        shown = len(self.session.lines())
        stop = self.pick()
        cast = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop))
        relayed = source_of(cast)
        self.assertRegex(relayed, r"^http://%s:\d+/dlnaproxy/%s/clip\.mp4$" %
                         (re.escape(PHONE_ADDRESS), re.escape(service.base.split("://", 1)[1])))
        self.assertEqual([source_of(r) for r in self.tv.calls("setMediaSource", after=mark)], [relayed])
        self.assertIn(self.tv.wait_fetch(relayed, after=mark).get("status"), (200, 206))
        self.answer_load_question(0, shown)

        # While it is cast, another host of the LAN gets nothing of it.
        status, _ = other.get(relayed)
        self.assertEqual(status, 403)

        # Once the cast ended, neither does the TV.
        mark = self.tv.mark()
        self.session.activate("stop-cast")
        self.tv.wait_call("stop", after=mark)
        tv_side = state["sides"]["tv"]
        status, _ = get_from(tv_side["namespace"], tv_side["address"], relayed)
        self.assertEqual(status, 403)
        self.assertEqual(self.session.quit(), 0)

    def test_tv_error_replaces_now_casting_and_a_lost_tv_casts_nothing(self):
        page, video, _ = self.serve_video_page("missing", "missing", present=False)

        # The TV fetches a video that answers 404 and pushes its error; the
        # row says what the TV said, and every rung fails the same way.
        shown, _ = self.cast_first(page, video)
        self.assertEqual(self.tv.wait_fetch(video).get("status"), 404)
        self.session.wait_for_line(re.escape(TV_ERROR_ROW), after=shown, timeout=PAGE_TIMEOUT)
        self.assertFalse(any('found video row "Now casting:"' in line for line in self.session.lines()[shown:]))
        failed = self.session.wait_for_alert(after=shown)
        self.assertEqual(failed["tag"], LOAD_FAILED, failed)
        self.session.answer_alert(0)

        # The TV leaves: the row offers the video again.
        name = os.environ["ORBELLE_SIMTV_NAME"]
        shown = len(self.session.lines())
        self.tv_control("withdraw")
        self.session.wait_for_line(r'player lost name="%s"' % re.escape(name), after=shown,
                                   timeout=CONNECT_TIMEOUT)
        self.wait_row(video, shown)
        self.assertEqual(self.session.quit(), 0)

    def test_tv_error_is_shown_at_once_and_answers_the_load_question(self):
        page, video, phone = self.serve_video_page("gone", "gone", present=False)
        received = self.session.install_mail_program()

        # The video answers 404; the TV's error shows in the row at once,
        # well before the question would have come.
        shown, first = self.cast_first(page, video)
        self.assertEqual(self.tv.wait_fetch(video).get("status"), 404)
        self.session.wait_for_line(re.escape(TV_ERROR_ROW), after=shown, timeout=PAGE_TIMEOUT)
        self.assertLess(time.time() - first["ts"], QUESTION_AFTER)

        # The error is the answer: the next rungs follow as after "No, please
        # try again." (through the stream proxy, then as HLS), unasked, and
        # then the load failure.
        proxied = r"^http://%s:\d+/dlnaproxy/%s/dir/clips/gone\.mp4$" % (
            re.escape(PHONE_ADDRESS), re.escape(phone.base.split("://", 1)[1]))
        previous = first
        for rung in ("proxy", "hls"):
            stop = self.tv.wait_call("stop", after=self.tv.records().index(previous), timeout=PAGE_TIMEOUT)
            previous = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop))
            self.assertRegex(source_of(previous), proxied, rung)
        failed = self.session.wait_for_alert(after=shown, timeout=PAGE_TIMEOUT)
        self.assertEqual(failed["tag"], LOAD_FAILED, failed)
        time.sleep(QUESTION_AFTER + 1)
        self.assertEqual([line for line in self.session.lines()[shown:]
                          if re.search(r'alert shown .*title="%s' % LOAD_QUESTION, line)], [])

        # "Report Video" is the support mail with the video and its page, in
        # the user's mail program.
        self.session.answer_alert(1)
        self.session.wait_for_alert(after=shown, title="Thank you!")
        self.assertTrue(wait_until(lambda: os.path.exists(received)))
        with open(received, encoding="utf-8") as mailto:
            fields = mailto_fields(mailto.read())
        self.assertEqual(fields["to"], "support@orbelle.org")
        self.assertTrue(fields["body"].startswith("Video: %s\nPage: %s\n" % (video, page)), fields["body"])
        self.assertEqual(self.session.quit(), 0)

    def test_next_video_is_handed_over_while_one_plays(self):
        for name in ("first", "second"):
            write_file(self.pages, "dir/%s.html" % name, video_page("clips/%s.mp4" % name))
            write_file(self.pages, "dir/clips/%s.mp4" % name, os.urandom(64 * 1024))
        phone = self.serve_phone_side()
        first = phone.base + "/dir/clips/first.mp4"
        second = phone.base + "/dir/clips/second.mp4"
        self.start_on(phone.base + "/dir/first.html")
        self.wait_row(first)
        shown = len(self.session.lines())
        self.assert_handed_over(self.pick(), first)
        self.answer_load_question(0, shown)
        wait_until(lambda: "Playing" in self.session.mpris_property("PlaybackStatus"), timeout=30)

        # While it plays, the next page's video is offered and goes over
        # as any hand-over: stop, the pause, the new source.
        self.open(phone.base + "/dir/second.html", second)
        self.assertIn("Playing", self.session.mpris_property("PlaybackStatus"))
        self.assert_handed_over(self.pick(), second)
        self.assertEqual(self.session.quit(), 0)

    def test_connect_from_not_connected_casts_the_picked_video(self):
        page, video, _ = self.serve_video_page()
        name = os.environ["ORBELLE_SIMTV_NAME"]
        self.session.write_settings_after_first_run(page)
        settings = self.session.settings()
        settings["autoconnect"] = "false"
        self.session.write_settings(settings)
        self.session.start()
        self.wait_row(video)
        self.session.wait_for_line(r'player found name="%s"' % re.escape(name), timeout=CONNECT_TIMEOUT)

        # A pick while not connected: "Not Connected", its "Connect" and the
        # TV chosen in the sheet. Once the TV has joined, the picked video
        # goes, not only the splash.
        shown = len(self.session.lines())
        self.session.activate("cast-video", 0)
        self.assertEqual(self.session.wait_for_alert(after=shown)["tag"], NOT_CONNECTED)
        shown = len(self.session.lines())
        mark = self.tv.mark()
        self.session.answer_alert(1)
        sheet = self.session.wait_for_alert(after=shown)
        self.assertEqual(sheet["tag"], CONNECT_SHEET, sheet)
        self.session.answer_alert(0)
        self.tv.wait_call("addStatusCallback", after=mark, timeout=CONNECT_TIMEOUT)
        cast = self.tv.wait_call("setMediaSource", after=mark, timeout=CONNECT_TIMEOUT,
                                 where=lambda r: source_of(r) == video)
        self.assertTrue(cast["args"]["autoPlay"], cast)
        self.answer_load_question(0, shown)

        # Stopped, the TV leaves (one that leaves while it plays stays the TV
        # cast to), a pick meets "Not Connected", and the TV comes back and
        # is rejoined on its own: the alert goes and nothing is cast.
        mark = self.tv.mark()
        self.session.activate("stop-cast")
        self.tv.wait_call("stop", after=mark)
        wait_until(lambda: "Stopped" in self.session.mpris_property("PlaybackStatus"), timeout=30)
        shown = len(self.session.lines())
        self.tv_control("withdraw")
        self.session.wait_for_line(r'player lost name="%s"' % re.escape(name), after=shown,
                                   timeout=CONNECT_TIMEOUT)
        shown = len(self.session.lines())
        self.session.activate("cast-video", 0)
        self.assertEqual(self.session.wait_for_alert(title="Not Connected", after=shown)["tag"], NOT_CONNECTED)
        mark = self.tv.mark()
        self.tv_control("announce")
        self.tv.wait_call("addStatusCallback", after=mark, timeout=CONNECT_TIMEOUT)
        self.session.wait_for_line(r"alert withdrawn tag=%d" % NOT_CONNECTED, after=shown, timeout=CONNECT_TIMEOUT)
        self.assertEqual(self.tv.calls("stop", after=mark), [])
        self.assertEqual(self.session.quit(), 0)

    def test_push_flood_is_asked_about_once_a_second_and_logged_once(self):
        page, video, _ = self.serve_video_page()
        shown, _ = self.cast_first(page, video)
        self.answer_load_question(0, shown)
        time.sleep(FLOOD_SETTLE)

        # The TV pushes its state changes as fast as it can; the row shows
        # the video as cast throughout.
        mark = self.tv.mark()
        lines = len(self.session.lines())
        started = time.monotonic()
        self.tv_control("flood", str(FLOOD_PUSHES))
        flood = wait_until(lambda: next((r for r in self.tv.records()[mark:] if r.get("event") == "flood"), None),
                           timeout=FLOOD_TIMEOUT)
        seconds = time.monotonic() - started
        time.sleep(FLOOD_SETTLE)
        durations = len(self.tv.calls("getDuration", after=mark))
        infos = len(self.tv.calls("getMediaInfo", after=mark))
        grown = self.session.lines()[lines:]
        print("%d pushes in %.1f s: %d getDuration, %d getMediaInfo, %d log lines (%d found video row)" %
              (flood["sent"], seconds, durations, infos, len(grown),
               sum("found video row" in line for line in grown)), file=sys.stderr)
        self.assertGreater(flood["sent"], FLOOD_PUSHES // 2, flood)
        allowed = int(seconds + FLOOD_SETTLE) + 2
        self.assertLessEqual(durations, allowed)
        self.assertLessEqual(infos, allowed)
        self.assertLessEqual(len(grown), FLOOD_LOG_LINES, grown[:FLOOD_LOG_LINES + 5])
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
