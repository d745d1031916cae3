#!/usr/bin/python3
"""What a screen reader finds: inside a harness with a simulated TV, the
program's accessibility tree is read over the accessibility bus on each
page (the browser with a found video cast to the connected TV, its side
menu open; the settings; the bookmarks; the local media with a photo).
Every control a user can operate has a name of its own, not none and not
its class; the side menu marks the page shown."""

import collections
import os
import re
import struct
import sys
import time
import unittest

from a11y_tree import AccessibilityBus, is_unnamed, tree
from orbelle_session import OrbelleSession, picture_screen, wait_until, write_file, write_photo
from origin_log import serve_here
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 60
SPLASH_METADATA = '{"title":"Orbelle"}'
LOAD_QUESTION = r"Video loaded\?"
# The roles a grid's cells may have (on the page: the side menu's rows are
# list items of the window).
CELLS = ("LIST_ITEM", "TABLE_CELL")
# A name only each page holds: the toolkit keeps every page in the tree, and
# a page's controls are those of its own stack page and the window's.
MARKERS = {"browser": "WebKitWebView", "settings": "Start page", "bookmarks": "Edit", "local-media": "Photos"}


def xwd_pixels(path):
    """The pixel at (x, y) of a 32-bit XWD picture, as the virtual display
    writes its screen: (red, green, blue)."""
    with open(path, "rb") as picture:
        data = picture.read()
    field = struct.unpack(">25I", data[:100])
    line, order, masks = field[12], field[7], field[14:17]
    start = field[0] + field[19] * 12

    def at(x, y):
        offset = start + y * line + x * 4
        value = int.from_bytes(data[offset:offset + 4], "little" if order == 0 else "big")
        return tuple(((value & mask) >> ((mask & -mask).bit_length() - 1)) & 0xFF for mask in masks)
    return at


def commonest_colour(at, box):
    x, y, width, height = box
    return collections.Counter(at(i, j) for i in range(x, x + width) for j in range(y, y + height)).most_common(1)[0][0]


class AccessibilityTest(unittest.TestCase):
    def setUp(self):
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0", "GTK_A11Y": "atspi"})
        self.session.env.pop("NO_AT_BRIDGE", None)
        self.bus = AccessibilityBus(self.session.env)
        self.addCleanup(self.bus.close)
        self.addCleanup(self.session.close)

    def read(self, page):
        """The controls of the window and of the page, as the tree has them now."""
        reading = tree(self.session.env, self.session.process.pid)
        others = {marker for other, marker in MARKERS.items() if other != page}
        own = [key for key, names in reading["pages"].items()
               if MARKERS[page] in names and not others.intersection(names)]
        return [c for c in reading["controls"] if c["page"] is None or c["page"] in own] if own else []

    def unnamed(self, page, controls):
        """The unnamed ones of a page's controls, printed with the count."""
        unnamed = [c for c in controls if is_unnamed(c)]
        print("%s: %d operable controls, %d unnamed" % (page, len(controls), len(unnamed)), file=sys.stderr)
        for control in unnamed:
            print("  unnamed %s at %s" % (control["role"], control["where"]), file=sys.stderr)
        return unnamed

    def test_every_operable_control_has_a_name(self):
        tv, session = TvLog(), self.session
        pages = os.path.join(session.root, "pages")
        write_file(pages, "dir/page.html", '<!doctype html>\n<title>clip</title>\n<video src="clips/a.mp4" muted></video>\n')
        write_file(pages, "dir/clips/a.mp4", os.urandom(64 * 1024))
        server, phone = serve_here(pages, os.path.join(session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        write_photo(os.path.join(session.folders["home"], "Pictures", "beach.jpg"))
        video = phone.base + "/dir/clips/a.mp4"

        session.write_settings_after_first_run(phone.base + "/dir/page.html")
        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        tv.wait_call("setMediaSource", where=lambda r: r["args"].get("metadataJson") == SPLASH_METADATA)
        wait_until(lambda: any(r.get("event") == "reply" and r.get("method") == "setMediaSource"
                               for r in tv.records()))
        session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                              timeout=PAGE_TIMEOUT)
        # Cast, so that the playback bar shows; a pick while the splash's
        # answer is on its way is ignored, so it is tapped again.
        shown = len(session.lines())
        mark = tv.mark()
        for _ in range(3):
            session.activate("cast-video", 0)
            try:
                tv.wait_call("setMediaSource", after=mark, timeout=15,
                             where=lambda r: r["args"].get("source") == video)
                break
            except AssertionError:
                continue
        session.wait_for_alert(title=LOAD_QUESTION, after=shown)
        session.answer_alert(0)
        session.activate("toggle-menu")

        found = {}
        controls = self.shown("browser", lambda controls: any(c["role"] == "SLIDER" for c in controls))
        found["browser"] = self.unnamed("browser", controls)
        roles = {c["role"] for c in controls}
        # What the page must show for the check to mean anything.
        for role in ("PUSH_BUTTON", "TEXT", "SLIDER", "LIST_ITEM"):
            self.assertIn(role, roles, controls)
        rows = [c for c in controls if c["role"] == "LIST_ITEM" and c["page"] is None]
        marked = [c for c in rows if c["selected"]]
        others = [c for c in rows if not c["selected"]]
        self.assertEqual(len(marked), 1, controls)
        picture = os.path.join(session.root, "menu.xwd")
        picture_screen(picture)
        at = xwd_pixels(picture)
        # The mark shows: the marked row's ground is not the others'.
        ground = commonest_colour(at, marked[0]["box"])
        unmarked = commonest_colour(at, others[0]["box"])
        session.activate("toggle-menu")

        for page in ("settings", "bookmarks", "local-media"):
            session.activate("menu-select", page)
            controls = self.shown(page, lambda controls: page != "local-media" or
                                    any(c["role"] in CELLS and c["page"] for c in controls))
            found[page] = self.unnamed(page, controls)
        self.assertEqual({page: len(unnamed) for page, unnamed in found.items()},
                         {page: 0 for page in found}, found)
        # The side menu's mark is on the page shown, where it can be seen.
        self.assertEqual(marked[0]["name"], "Browser")
        self.assertGreater(max(abs(a - b) for a, b in zip(ground, unmarked)), 24, (ground, unmarked))
        self.assertEqual(session.quit(), 0)

    def shown(self, page, ready, timeout=30):
        """The page's controls once ready(controls) holds: every page is in
        the tree all along, but a playback bar or a grid's cells come later."""
        deadline = time.monotonic() + timeout
        while True:
            controls = self.read(page)
            if controls and ready(controls):
                return controls
            if time.monotonic() > deadline:
                self.fail("the %s page did not show what it should: %s" % (page, controls))
            time.sleep(0.5)

if __name__ == "__main__":
    unittest.main()
