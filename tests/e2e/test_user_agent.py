#!/usr/bin/python3
"""The agent "fakeuseragent" chooses is on every request of the browser: a
page's document, its image and fetch(), its frame and the frame's image,
from the first load after a start. Three starts on one profile switch the
setting between them; the page answers with validators, so the network
cache keeps what each run requested and replays it when the page loads
again."""

import os
import unittest

from orbelle_session import DEADLINE, FIRST_RUN_FLAGS, OrbelleSession, wait_until
from origin_log import serve_here

DESKTOP_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
                 "Version/16.4 Safari/605.1.15")
# Every address asks the origin for an ETag and "no-cache": each use is revalidated.
CACHED = "?cache=revalidate"
PAGE = """<html><head><title>Agent</title></head><body>
<img src="/pixel.png%(q)s">
<iframe src="/frame.html%(q)s"></iframe>
<script>fetch('/data.txt%(q)s');</script>
</body></html>
""" % {"q": CACHED}
FRAME = """<html><body><img src="/frame-pixel.png%s"></body></html>
""" % CACHED
# A 1x1 PNG.
PIXEL = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")
PATHS = ["/page.html", "/pixel.png", "/data.txt", "/frame.html", "/frame-pixel.png"]


class UserAgentTest(unittest.TestCase):
    def setUp(self):
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        pages = os.path.join(self.session.root, "pages")
        os.makedirs(pages)
        for name, body in (("page.html", PAGE.encode()), ("frame.html", FRAME.encode()), ("pixel.png", PIXEL),
                           ("frame-pixel.png", PIXEL + b"\0"), ("data.txt", b"data")):
            with open(os.path.join(pages, name), "wb") as out:
                out.write(body)
        self.server, self.origin = serve_here(pages, os.path.join(self.session.root, "origin.log"), "127.0.0.1")
        self.addCleanup(self.server.wait)
        self.addCleanup(self.server.kill)

    def requests_since(self, mark):
        return [r for r in self.origin.records()[mark:] if r.get("event") == "request"]

    def run_once(self, desktop):
        """Starts on the page with the setting; answers (path, agent) of every
        request the origin saw, once each path was asked for."""
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        values["homepage"] = self.origin.base + "/page.html" + CACHED
        values["fakeuseragent"] = "true" if desktop else "false"
        self.session.write_settings(values)
        mark = self.origin.mark()
        self.session.start()
        wait_until(lambda: all(any(r["path"].split("?")[0] == path for r in self.requests_since(mark))
                               for path in PATHS), timeout=DEADLINE)
        self.wait_for_stored_subresources()
        self.assertEqual(self.session.quit(timeout=DEADLINE), 0)
        return [(r["path"].split("?")[0], r["user_agent"]) for r in self.requests_since(mark)]

    def wait_for_stored_subresources(self):
        """The network cache writes what a page loaded under a SubResources
        folder a few seconds after the load; the next start replays it."""
        cache = os.path.join(self.session.folders["cache"], "orbelle", "webkit")

        def stored():
            return any(files for folder, _, files in os.walk(cache) if os.path.basename(folder) == "SubResources")
        wait_until(stored, timeout=DEADLINE)

    def test_every_request_carries_the_agent_of_its_run(self):
        mobile_run = self.run_once(desktop=False)
        mobile = dict(mobile_run)["/page.html"]
        self.assertNotEqual(mobile, DESKTOP_AGENT)
        self.assertEqual({agent for _, agent in mobile_run}, {mobile}, mobile_run)

        desktop_run = self.run_once(desktop=True)
        self.assertEqual([(path, agent) for path, agent in desktop_run if agent != DESKTOP_AGENT], [])

        mobile_again = self.run_once(desktop=False)
        self.assertEqual([(path, agent) for path, agent in mobile_again if agent != mobile], [])


if __name__ == "__main__":
    unittest.main()
