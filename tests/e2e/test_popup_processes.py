#!/usr/bin/python3
"""Pop-ups against a loopback origin: nothing is asked of a pop-up's address
before the user opens it; a pop-up of another site without an opener runs
in a web process of its own; when the user denies it, or opens it and then
closes it (by its own page, by going back), that process goes and the
program falls back to the web processes it had before. A pop-up with an
opener shares the page's process, which lives on. A click whose handler
opens windows in a loop is asked about once."""

import os
import shutil
import subprocess
import time
import unittest

from orbelle_session import FIRST_RUN_FLAGS, OrbelleSession, wait_until
from origin_log import serve_here
from process_tree import web_processes

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "..", "fixtures", "pages")

# Seconds for a page or a web process to come or go on a loaded machine.
WAIT = 60
# A click in the left half opens a pop-up on another site (localhost
# against 127.0.0.1) without an opener, in the right half one with; a click
# in the pop-up closes it. The opener asks for /opener-ready once it
# listens for the click: on a loaded machine its origin may be asked for it
# well before a click would reach it.
OPENER = ("<!doctype html><title>Opener</title><style>html,body{height:100%%;margin:0}"
          "body{display:flex} div{flex:1}</style>"
          "<div onclick=\"window.open('http://localhost:%d/popup.html', '_blank', 'noopener')\">apart</div>"
          "<div onclick=\"window.open('http://localhost:%d/popup.html', '_blank')\">shared</div>"
          "<script>addEventListener('load', function () { new Image().src = '/opener-ready'; })</script>")
# It asks for /ready-to-close once it listens for the click: on a loaded
# machine a click before that would land on a page still loading.
POPUP = ("<!doctype html><title>Pop-up</title><style>html,body{height:100%;margin:0}</style>"
         "<body onclick=\"window.close()\">pop-up"
         "<script>addEventListener('load', function () { new Image().src = '/ready-to-close'; })</script></body>")
APART = (200, 400)
SHARED = (800, 400)
DENY = 1
OPEN_AS_POPUP = 2
# Seconds the pop-up loop runs after the click.
LOOP_SECONDS = 3


class PopupProcessesTest(unittest.TestCase):
    def setUp(self):
        for tool in ("xdotool",):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, tool))
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        self.pages = os.path.join(self.session.root, "pages")
        os.makedirs(self.pages)
        server, self.origin = serve_here(self.pages, os.path.join(self.session.root, "origin.log"), "127.0.0.1")
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        self.port = int(self.origin.base.rsplit(":", 1)[1])
        self.opened = 0
        for name, text in (("opener.html", OPENER % (self.port, self.port)), ("popup.html", POPUP),
                           ("popup-target.html", POPUP)):
            with open(os.path.join(self.pages, name), "w", encoding="utf-8") as out:
                out.write(text)
        shutil.copy(os.path.join(PAGES, "popup-loop.html"), self.pages)

    def asked(self, path):
        return len([r for r in self.origin.records()
                    if r.get("event") == "request" and r.get("path", "").split("?")[0] == path])

    def click(self, where):
        window = wait_until(lambda: self.session.windows(), timeout=WAIT)[0]
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(where[0]), str(where[1]), "click", "1"],
                       env=self.session.env, check=True, timeout=30)

    def open_page(self, path, query=""):
        asked = self.asked(path)
        # An address of its own each time: the engine may answer the same
        # one from its cache without asking the origin.
        self.opened += 1
        self.session.activate("open-url", "http://127.0.0.1:%d%s?%d%s" % (self.port, path, self.opened, query))
        wait_until(lambda: self.asked(path) > asked, timeout=WAIT)

    def open_opener(self):
        ready = self.asked("/opener-ready")
        self.open_page("/opener.html")
        wait_until(lambda: self.asked("/opener-ready") > ready, timeout=WAIT)
        # The opener's own web process is up before the pop-up is counted.
        return wait_until(lambda: web_processes(self.session.process.pid), timeout=WAIT)

    def test_popup_of_its_own_process_releases_it_when_denied_or_closed(self):
        def closed_by_its_page():
            self.click(APART)

        def closed_by_going_back():
            self.session.activate("go-back")

        cases = [
            # what, where the opener is clicked, the answer, how the shown pop-up is closed
            ("denied", APART, DENY, None),
            ("opened, then closed by its page", APART, OPEN_AS_POPUP, closed_by_its_page),
            ("opened, then closed by going back", APART, OPEN_AS_POPUP, closed_by_going_back),
            ("with an opener, opened, then closed by its page", SHARED, OPEN_AS_POPUP, closed_by_its_page),
            ("with an opener, denied", SHARED, DENY, None),
        ]
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        values["homepage"] = "http://127.0.0.1:%d/opener.html" % self.port
        self.session.write_settings(values)
        self.session.start()
        pid = self.session.process.pid
        for what, where, answer, close in cases:
            with self.subTest(what):
                before = self.open_opener()
                shown = len(self.session.lines())
                asked = self.asked("/popup.html")
                ready = self.asked("/ready-to-close")
                self.click(where)
                alert = self.session.wait_for_alert(title="Popup detected", after=shown, timeout=WAIT)
                self.assertEqual(alert["tag"], 101, alert)
                # Unseen, the pop-up loads nothing (a request, even from a
                # process of its own, would be on its way by now).
                time.sleep(1.5)
                self.assertEqual(self.asked("/popup.html"), asked)
                # Whatever process the hidden pop-up has goes with it too.
                popups = set(web_processes(pid)) - set(before)
                self.session.answer_alert(answer)
                if answer == OPEN_AS_POPUP:
                    wait_until(lambda: self.asked("/ready-to-close") > ready, timeout=WAIT)
                    if where == APART:
                        popups |= wait_until(lambda: set(web_processes(pid)) - set(before), timeout=WAIT)
                if close:
                    close()
                # (The engine may start a spare process meanwhile: only the
                # pop-up's are awaited.)
                wait_until(lambda: not popups & set(web_processes(pid)), timeout=WAIT)
                # The page's own process lives on.
                self.assertTrue(set(before) <= set(web_processes(pid)), (before, web_processes(pid)))
        # A denied pop-up was never asked for.
        self.assertEqual(self.asked("/popup.html"), 3)
        self.assertEqual(self.session.quit(timeout=30), 0)

    def test_a_click_that_opens_windows_in_a_loop_is_asked_about_once(self):
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        self.session.write_settings(values)
        self.session.start()
        self.open_page("/popup-loop.html", "&seconds=%d" % LOOP_SECONDS)
        wait_until(lambda: self.asked("/loop-ready"), timeout=WAIT)
        shown = len(self.session.lines())
        self.click(APART)
        self.session.wait_for_alert(title="Popup detected", after=shown, timeout=WAIT)
        # The loop goes on while the question is up.
        time.sleep(1)
        self.assertEqual(self.asked("/popup-target.html"), 0)
        self.session.answer_alert(DENY)
        end = wait_until(lambda: next((r for r in self.origin.records() if r.get("event") == "request"
                                       and r.get("path", "").startswith("/loop-end?")), None), timeout=WAIT)
        # The page got the one window asked about; then the last requests
        # a window might still have sent arrive.
        self.assertEqual(end["path"], "/loop-end?1")
        time.sleep(0.5)
        alerts = [line for line in self.session.lines()[shown:] if 'title="Popup detected"' in line]
        self.assertEqual(len(alerts), 1, alerts)
        self.assertEqual(self.asked("/popup-target.html"), 0)
        self.assertEqual(self.session.quit(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
