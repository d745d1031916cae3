#!/usr/bin/python3
"""What a screen reader finds: inside a harness with a simulated TV, the
program's accessibility tree is read over the accessibility bus on each
page (the browser with a found video cast to the connected TV, its side
menu open; the settings; the bookmarks; the local media with a photo).
Every control a user can operate has a name of its own, not none and not
its class; the side menu marks the page shown. Nothing a reader meets there,
in the found video's share popover, the shortcuts window or About is named
after a toolkit type (the name GTK gives what has none), nor labelled by
something that is; the row tells a reader the keys that open its popover.
Nor in the context menu that those keys open on the web page, in the
address field and in the settings' start page field, which is named after
what it opens from.

A screen reader reads all the time: while one reads the tree in a loop,
the local media's item sheet is closed in every way a user closes it, and
its player, the shortcuts window, a file picker and an alert with Escape;
then the main window is closed during a cast and brought back by a second
start, and again by the desktop's media controls' Raise: the program goes
on, and the window comes back as it was left (the page and its history,
the found video, the size), to a reader the window it was (a frame named
after the program, showing, active when focused), and the toolkit never
warns of a stack page named twice.

The quality question opens with the keyboard on "Adaptive quality", the
answer its text recommends: a reader finds it focused, and Return casts
the master playlist, as adaptive quality does. A reader reads the question's
text as the dialog's description and each answer by its words, with few
variants (a row of buttons) and with many (a list).

The brand's blue is read as the screen shows it, in the light style, the
dark one and with GTK_THEME=Adwaita: each text in it (the found video's
row, the playback bar's times, a dialog's answers, the About version)
stands out from its ground at 4.5:1, each label on a blue fill (the empty
local media page's button, the introduction's) and each icon of the
playback bar's buttons at 3:1."""

import collections
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import unittest

from a11y_tree import AccessibilityBus, Reader, is_unnamed, menu_opened_by, press, says_a_type, tree, \
    windows
from orbelle_session import CLOSED_SITE, MPRIS_NAME, MPRIS_PATH, OrbelleSession, picture_screen, \
    send_delete_window, wait_until, write_clip, write_file, write_photo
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
MARKERS = {"browser": "Web page", "settings": "Start page", "bookmarks": "Edit", "local-media": "Photos"}
SHEET = "Cast or play the item"
OFFER = 'found video row "Tap here to cast video:" "%s"'
CLOSED_DURING_CAST = r"window closed with a video on the TV"
BACK = r"activated while in the background: back in front"
# The main window as a reader's window list finds it, focused.
MAIN_WINDOW = {"role": "frame", "name": "Orbelle", "showing": True, "active": True}
# What the toolkit says when a stack is given a page name another page has.
DUPLICATE_PAGE = "Duplicate child name in GtkStack"
# A size of the main window that is neither the default nor the kept one.
RESIZED = (900, 620)
SHORTCUTS = "Keyboard shortcuts"
# What the found video's row tells a reader: the keys of a context menu.
SHARE_KEYS = ("Menu", "Shift+F10")
# Those keys as typed, and the name of the menu they open where the keyboard is.
CONTEXT_MENU_KEYS = ("Menu", "shift+F10")
CONTEXT_MENUS = {"address field": "Keyword or Website", "web page": "Web page", "start page field": "Start page"}
# Where the brand's blue is read: texts, and the windows' titles.
CAST_HERE = "Click here to cast video:"
NOW_CASTING = "Now casting:"
TIME = r"\d+:\d\d(:\d\d)?"
PLAYBACK_BUTTONS = "Play|Pause|Rewind|Fast forward|Stop"
QUALITY_CHOICE = "Pick stream quality"
MASTER = ("#EXTM3U\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n720.m3u8\n"
          "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n360.m3u8\n")
# A master with so many variants that the question lists its answers.
MANY_VARIANTS = [(320 * i, 180 * i, 100000 * i) for i in range(1, 10)]
MANY_MASTER = "#EXTM3U\n" + "".join("#EXT-X-STREAM-INF:BANDWIDTH=%d,RESOLUTION=%dx%d\n%d.m3u8\n" %
                                     (rate, width, height, height) for width, height, rate in MANY_VARIANTS)
LOAD_QUESTION_TITLE = "Video loaded?"
ABOUT = "About"
VERSION = r"v.+ Pro"
OPEN_FILE = "Open a File…"
INTRO = "Welcome to Orbelle"
# The product site's address the browser turns into the introduction.
INTRO_COMMAND = "http://orbelle.org/app/intro"
# The least contrast of text on the window or a dialog, of a label on a
# coloured button (the desktop's own suggested button has 3.77) and of an
# icon that is a control.
TEXT_CONTRAST = 4.5
FILL_CONTRAST = 3.0
ICON_CONTRAST = 3.0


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


def contrast(first, second):
    """The contrast ratio of two colours: 1 for equal ones, 21 for black on white."""
    def luminance(colour):
        linear = [c / 255 / 12.92 if c / 255 <= 0.03928 else ((c / 255 + 0.055) / 1.055) ** 2.4 for c in colour]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    lighter, darker = sorted((luminance(first) + 0.05, luminance(second) + 0.05), reverse=True)
    return lighter / darker


def ink_contrast(at, box):
    """What a text in box is drawn with against what it is drawn on: the
    contrast of its strongest pixel to the box's commonest colour, with
    those two colours."""
    x, y, width, height = box
    ground = commonest_colour(at, box)
    colours = {at(i, j) for i in range(x, x + width) for j in range(y, y + height)}
    ink = max(colours, key=lambda colour: contrast(colour, ground))
    return contrast(ink, ground), ink, ground


class AccessibilityTest(unittest.TestCase):
    # What a reader met is shown whole when it is not what is asked.
    maxDiff = None

    def setUp(self):
        self.session = OrbelleSession(env={"ORBELLE_LAN_INTERFACE": "eth0", "GTK_A11Y": "atspi"})
        self.session.env.pop("NO_AT_BRIDGE", None)
        self.bus = AccessibilityBus(self.session.env)
        self.addCleanup(self.bus.close)
        self.addCleanup(self.session.close)

    def type_names(self, window):
        """What a reader would say as a type's name in the window titled
        `window` now (its whole tree, every page of a stack included):
        (where, name) of each object named so or labelled by one. A label
        showing such a word (a credit to a library) says what it shows."""
        reading = tree(self.session.env, self.session.process.pid)
        objects = [o for o in reading["every"] if o["window"] == window]
        self.assertGreater(len(objects), 10, "%r is not in the tree" % window)
        return [(o["where"], name) for o in objects
                for name in ([o["name"]] if o["name"] != o["text"] else []) + o["labels"] if says_a_type(name)]

    def type_names_when_shown(self, window):
        """type_names once the window is in the tree with its parts."""
        wait_until(lambda: len([o for o in tree(self.session.env, self.session.process.pid)["every"]
                                if o["window"] == window]) > 10, timeout=30)
        return self.type_names(window)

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

    def start_with_a_found_video(self):
        """Starts the program on a page with a video, a photo in Pictures,
        until it is connected to the TV and shows the found video; answers
        the video's address."""
        self.tv, session = TvLog(), self.session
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
        self.tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        self.tv.wait_call("setMediaSource", where=lambda r: r["args"].get("metadataJson") == SPLASH_METADATA)
        wait_until(lambda: any(r.get("event") == "reply" and r.get("method") == "setMediaSource"
                               for r in self.tv.records()))
        session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s"' % video),
                              timeout=PAGE_TIMEOUT)
        return video

    def cast_found_video(self, video):
        """Casts the found video until the TV is given it and the load
        question shows; a pick while the splash's answer is on its way is
        ignored, so it is tapped again."""
        session = self.session
        shown = len(session.lines())
        mark = self.tv.mark()
        for _ in range(3):
            session.activate("cast-video", 0)
            try:
                self.tv.wait_call("setMediaSource", after=mark, timeout=15,
                                  where=lambda r: r["args"].get("source") == video)
                break
            except AssertionError:
                continue
        session.wait_for_alert(title=LOAD_QUESTION, after=shown)

    def test_every_operable_control_has_a_name(self):
        session = self.session
        # Cast, so that the playback bar shows.
        self.cast_found_video(self.start_with_a_found_video())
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
        found_row = [c for c in controls if c["role"] == "PUSH_BUTTON" and c["name"].startswith("Now casting:")]
        self.assertEqual(len(found_row), 1, controls)
        for key in SHARE_KEYS:
            self.assertIn(key, found_row[0]["description"], found_row)
        type_names = {"browser": self.type_names("Orbelle")}
        # Its share popover open (the secondary button), and closed again.
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        main = session.windows()[0]
        x, y, width, height = found_row[0]["box"]
        subprocess.run(["xdotool", "mousemove", "--window", str(main), str(x + width // 2), str(y + height // 2),
                        "click", "3"], env=session.env, check=True, timeout=30)
        wait_until(lambda: {"Copy", "Copy Website", "Mail"} <= {o["name"] for o in tree(
            session.env, session.process.pid)["every"] if o["role"] == "PUSH_BUTTON"})
        type_names["share popover"] = self.type_names("Orbelle")
        session.press_keys(main, "Escape")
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
        # The context menus, as a reader meets them from the keyboard:
        # (name, type names in it) each.
        context_menus = {}

        def click(box):
            x, y, width, height = box
            subprocess.run(["xdotool", "mousemove", "--window", str(main), str(x + width // 2),
                            str(y + height // 2), "click", "1"], env=session.env, check=True, timeout=30)

        def read_context_menus(place, keyboard_into):
            for key in CONTEXT_MENU_KEYS:
                menu = menu_opened_by(session.env, session.process.pid,
                                      lambda: (keyboard_into(), session.press_keys(main, key)))
                context_menus[place, key] = (menu["name"], [
                    "%s %r" % (o["role"], said) for o in menu["every"]
                    for said in [o["name"], o["description"]] + o["labels"] if says_a_type(said)])
                session.press_keys(main, "Escape")
        page = wait_until(lambda: [o for o in tree(session.env, session.process.pid)["named"]
                                   if o["role"] == "FILLER" and o["name"] == MARKERS["browser"]])[0]
        read_context_menus("web page", lambda: click(page["box"]))
        read_context_menus("address field", lambda: session.press_keys(main, "ctrl+l"))

        for page in ("settings", "bookmarks", "local-media"):
            session.activate("menu-select", page)
            controls = self.shown(page, lambda controls: page != "local-media" or
                                    any(c["role"] in CELLS and c["page"] for c in controls))
            found[page] = self.unnamed(page, controls)
            type_names[page] = self.type_names("Orbelle")
            if page == "settings":
                field = [c for c in controls if c["role"] == "TEXT" and c["name"] == CONTEXT_MENUS["start page field"]]
                self.assertEqual(len(field), 1, controls)
                read_context_menus("start page field", lambda: click(field[0]["box"]))
        session.press_keys(main, "ctrl+question")
        wait_until(lambda: [w for w in session.windows() if w != main])
        type_names["shortcuts"] = self.type_names_when_shown(SHORTCUTS)
        session.press_keys(wait_until(lambda: [w for w in session.windows() if w != main])[0], "Escape")
        wait_until(lambda: session.windows() == [main])
        shown = len(session.lines())
        session.activate("menu-select", "about")
        session.wait_for_line(r"about shown", after=shown)
        type_names["about"] = self.type_names_when_shown(ABOUT)
        self.assertEqual({page: len(unnamed) for page, unnamed in found.items()},
                         {page: 0 for page in found}, found)
        self.assertEqual({where: names for where, names in type_names.items() if names}, {},
                         "objects a reader would name after a toolkit type")
        self.assertEqual(context_menus, {(place, key): (name, []) for place, name in CONTEXT_MENUS.items()
                                         for key in CONTEXT_MENU_KEYS})
        # The side menu's mark is on the page shown, where it can be seen.
        self.assertEqual(marked[0]["name"], "Browser")
        self.assertGreater(max(abs(a - b) for a, b in zip(ground, unmarked)), 24, (ground, unmarked))
        self.assertEqual(session.quit(), 0)

    def test_closing_windows_while_a_reader_reads_leaves_the_program_running(self):
        for tool, package in (("ffmpeg", "ffmpeg"), ("xdotool", "xdotool")):
            if shutil.which(tool) is None:
                self.fail("%s is needed (package %s)" % (tool, package))
        session = self.session
        self.tv = TvLog()
        videos = os.path.join(session.folders["home"], "Videos")
        os.makedirs(videos)
        write_clip(os.path.join(videos, "clip.mp4"))
        # A start page and a second page, each with a video.
        pages = os.path.join(session.root, "pages")
        for name in ("first", "page"):
            write_file(pages, "dir/%s.html" % name,
                       '<!doctype html>\n<title>%s</title>\n<video src="clips/%s.mp4" muted></video>\n' % (name, name))
            write_file(pages, "dir/clips/%s.mp4" % name, os.urandom(64 * 1024))
        server, phone = serve_here(pages, os.path.join(session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        session.write_settings_after_first_run(phone.base + "/dir/first.html")
        session.start()
        pid = session.process.pid
        # The start page and the TV settle first.
        session.wait_for_line(re.escape(OFFER % (phone.base + "/dir/clips/first.mp4")), timeout=PAGE_TIMEOUT)
        self.tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        self.tv.wait_call("setMediaSource", where=lambda r: r["args"].get("metadataJson") == SPLASH_METADATA)
        shown = len(session.lines())
        session.activate("menu-select", "local-media")
        session.wait_for_line(r"the Photos folder is empty", after=shown)
        main = wait_until(session.windows)[0]
        reader = Reader(session.env, pid, session.root)
        self.addCleanup(reader.close)
        listed = len(session.lines())
        press(session.env, pid, None, "Videos")
        session.wait_for_line(r"listed 1 items of Videos", after=listed)
        # The clip's cell is drawn again once its picture is made.
        wait_until(lambda: glob.glob(os.path.join(session.folders["cache"], "**", "thumbnails", "*.jpg"),
                                     recursive=True))

        def click(window, box):
            x, y, width, height = box
            subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x + width // 2),
                            str(y + height // 2), "click", "1"], env=session.env, check=True, timeout=30)

        def open_sheet():
            cell = wait_until(lambda: [c for c in tree(session.env, pid)["controls"]
                                       if c["role"] in CELLS and c["name"] == "clip.mp4"])[0]
            click(main, cell["box"])

        def cancel_with_the_pointer(sheet):
            cancel = wait_until(lambda: [c for c in tree(session.env, pid)["controls"]
                                         if c["window"] == SHEET and c["name"] == "Cancel"])[0]
            click(sheet, cancel["box"])

        def escape(window):
            session.press_keys(window, "Escape")

        def play_local():
            open_sheet()
            sheet = wait_until(lambda: [w for w in session.windows() if w != main])[0]
            press(session.env, pid, SHEET, "Play local")
            wait_until(lambda: sheet not in session.windows())

        closes = [
            ("the item sheet, Cancel through its accessible action", open_sheet,
             lambda sheet: press(session.env, pid, SHEET, "Cancel")),
            ("the item sheet, Cancel with the pointer", open_sheet, cancel_with_the_pointer),
            ("the item sheet, Escape", open_sheet, escape),
            ("the player of Play local, Escape", play_local, escape),
            ("the shortcuts window, Escape", lambda: session.press_keys(main, "ctrl+question"), escape),
            ("the file picker, Escape", lambda: press(session.env, pid, None, "Files"), escape),
            ("an alert, Escape", lambda: session.activate("bookmarks-sync"), escape),
        ]
        for what, open_window, close in closes:
            open_window()
            window = wait_until(lambda: [w for w in session.windows() if w != main])[0]
            # The reading under way counts the window as it ends.
            reader.wait_reads(reader.reads() + 1, session.process)
            close(window)
            wait_until(lambda: session.windows() == [main] or session.process.poll() is not None)
            # A whole reading begun after the window went.
            reader.wait_reads(reader.reads() + 2, session.process)
            self.assertIsNone(session.process.poll(), "the program ended after closing " + what)
        self.close_main_window_during_a_cast(reader, phone)
        self.assertEqual([line for line in session.lines() if DUPLICATE_PAGE in line], [])
        self.assertEqual(session.quit(), 0)

    def assert_main_window_listed(self, main, when):
        """A reader's window list finds the focused main window as a frame
        named after the program, showing and active, and nothing else."""
        session = self.session
        subprocess.run(["xdotool", "windowfocus", "--sync", str(main)], env=session.env, check=True, timeout=30)
        listed = []

        def as_at_first():
            listed[:] = windows(session.env, session.process.pid)
            return listed == [MAIN_WINDOW]
        try:
            wait_until(as_at_first, timeout=30)
        except Exception:
            self.fail("%s: a reader lists %r, not %r" % (when, listed, [MAIN_WINDOW]))

    def close_main_window_during_a_cast(self, reader, phone):
        """The second page's found video cast, the window resized; then the
        main window closed while the reader reads, and brought back by a
        second start, then by the media controls' Raise: each time the same
        page (not loaded again), its found video and its size; at last
        Back offers the first page's video."""
        session = self.session
        first, video = phone.base + "/dir/clips/first.mp4", phone.base + "/dir/clips/page.mp4"
        session.activate("menu-select", "browser")
        mark = len(session.lines())
        session.activate("open-url", phone.base + "/dir/page.html")
        session.wait_for_line(re.escape(OFFER % video), timeout=PAGE_TIMEOUT, after=mark)
        self.cast_found_video(video)
        session.answer_alert(0)
        wait_until(lambda: "Playing" in session.mpris_property("PlaybackStatus"), timeout=30)
        main = wait_until(lambda: session.windows() if len(session.windows()) == 1 else None)[0]
        subprocess.run(["xdotool", "windowsize", "--sync", str(main)] + [str(side) for side in RESIZED],
                       env=session.env, check=True, timeout=30)
        wait_until(lambda: self.size(main) == RESIZED)
        self.assert_main_window_listed(main, "before the window closed")

        for bring_back in ("second start", "raise"):
            before = len(session.lines())
            send_delete_window(main)
            session.wait_for_line(CLOSED_DURING_CAST, after=before)
            wait_until(lambda: not session.windows() or session.process.poll() is not None)
            # Whole readings begun after the window went.
            reader.wait_reads(reader.reads() + 2, session.process)
            self.assertIsNone(session.process.poll(), "the program ended after the main window closed")

            shown = phone.mark()
            before = len(session.lines())
            if bring_back == "second start":
                self.assertEqual(session.run_second().returncode, 0)
            else:
                session.call(MPRIS_NAME, MPRIS_PATH, "org.mpris.MediaPlayer2.Raise")
            session.wait_for_line(BACK, after=before)
            main = wait_until(session.windows)[0]
            reader.wait_reads(reader.reads() + 2, session.process)
            self.assertIsNone(session.process.poll(), "the program ended after the return (%s)" % bring_back)
            wait_until(lambda: self.size(main) == RESIZED, timeout=10)
            wait_until(lambda: video in [n["name"] for n in tree(session.env, session.process.pid)["named"]])
            self.assertEqual(phone.requests("/dir/page.html", after=shown), [], "the page was loaded again")
            self.assert_main_window_listed(main, "back by " + bring_back)

        # The page's history came back with it.
        before = len(session.lines())
        session.activate("go-back")
        session.wait_for_line(re.escape(OFFER % first), timeout=PAGE_TIMEOUT, after=before)

    def size(self, window):
        result = subprocess.run(["xdotool", "getwindowgeometry", str(window)], env=self.session.env,
                                capture_output=True, text=True, timeout=30)
        found = re.search(r"Geometry: (\d+)x(\d+)", result.stdout)
        return (int(found.group(1)), int(found.group(2))) if found else None

    def brand_contrasts(self, dark, gtk_theme=None):
        """Started in a style (the desktop's preference, and GTK_THEME when
        given): the contrast of each text drawn in the brand's blue and of
        each label on a blue fill, each with the least it needs. They are
        printed for the record."""
        session = self.session
        session.prefer_style(dark)
        if gtk_theme:
            session.env["GTK_THEME"] = gtk_theme
        os.makedirs(os.path.join(session.folders["home"], "Videos"))
        measured = []

        def measure(stage, wanted):
            """wanted: (window title, roles, name pattern, least contrast);
            each object it matches on the screen now."""
            named = tree(session.env, session.process.pid)["named"]
            picture = os.path.join(session.root, stage + ".xwd")
            picture_screen(picture)
            at = xwd_pixels(picture)
            for window, roles, pattern, least in wanted:
                nodes = [n for n in named if n["window"] == window and n["role"] in roles and
                         re.fullmatch(pattern, n["name"]) and n["box"] and min(n["box"]) >= 0 and n["box"][2] > 0]
                self.assertTrue(nodes, "%s: no %s in %r" % (stage, pattern, window))
                for node in nodes:
                    ratio, ink, ground = ink_contrast(at, node["box"])
                    measured.append((node["name"], ratio, least))
                    print("contrast %.2f (at least %.1f) %r: %s on %s" % (ratio, least, node["name"], ink, ground),
                          file=sys.stderr)

        video = self.start_with_a_found_video()
        main = session.windows()[0]
        measure("found", [("Orbelle", ("LABEL",), re.escape(CAST_HERE), TEXT_CONTRAST)])
        self.cast_found_video(video)
        measure("question", [(LOAD_QUESTION_TITLE, ("PUSH_BUTTON",), ".*", TEXT_CONTRAST)])
        session.answer_alert(0)
        # Paused once the bar knows the TV's position (paused before, it
        # would keep the controls insensitive); then the times stand still
        # for the picture.
        self.playback_bar_shows("Pause")
        session.activate("pause")
        self.playback_bar_shows("Play")
        measure("casting", [("Orbelle", ("LABEL",), re.escape(NOW_CASTING), TEXT_CONTRAST),
                            ("Orbelle", ("LABEL",), TIME, TEXT_CONTRAST),
                            ("Orbelle", ("PUSH_BUTTON",), PLAYBACK_BUTTONS, ICON_CONTRAST)])
        shown = len(session.lines())
        session.activate("menu-select", "about")
        session.wait_for_line(r"about shown", after=shown)
        measure("about", [(ABOUT, ("LABEL",), VERSION, TEXT_CONTRAST)])
        session.press_keys(wait_until(lambda: [w for w in session.windows() if w != main])[0], "Escape")
        wait_until(lambda: session.windows() == [main])
        shown = len(session.lines())
        session.activate("menu-select", "local-media")
        press(session.env, session.process.pid, None, "Videos")
        session.wait_for_line(r"the Videos folder is empty", after=shown)
        measure("empty", [("Orbelle", ("PUSH_BUTTON",), re.escape(OPEN_FILE), FILL_CONTRAST)])
        shown = len(session.lines())
        session.activate("open-url", INTRO_COMMAND)
        session.wait_for_line(r"introduction shown", after=shown)
        measure("intro", [(INTRO, ("PUSH_BUTTON",), ".+", FILL_CONTRAST)])
        self.assertEqual(session.quit(), 0)
        return measured

    def playback_bar_shows(self, leading):
        """Waits for the playback bar to show the cast: `leading` (Play or
        Pause) as its first button, the cast's times, every button and time
        sensitive. Until its one-second redraw after the TV's status it
        shows the button it had, and until it knows the TV's position it
        holds them insensitive (dimmed) at "0:00"."""
        def shows():
            named = tree(self.session.env, self.session.process.pid)["named"]
            bar = [n for n in named if n["window"] == "Orbelle" and n["box"] and min(n["box"]) >= 0 and
                   n["box"][2] > 0 and (n["role"] == "PUSH_BUTTON" and re.fullmatch(PLAYBACK_BUTTONS, n["name"]) or
                                        n["role"] == "LABEL" and re.fullmatch(TIME, n["name"]))]
            names = [n["name"] for n in bar]
            return leading in names and "0:00" not in names and all(n["sensitive"] for n in bar)
        wait_until(shows, timeout=PAGE_TIMEOUT)

    def assert_readable(self, measured):
        self.assertEqual([m for m in measured if m[1] < m[2]], [], "(text, contrast, the least it needs)")

    def test_brand_coloured_text_is_readable_in_the_light_style(self):
        self.assert_readable(self.brand_contrasts(dark=False))

    def test_brand_coloured_text_is_readable_in_the_dark_style(self):
        self.assert_readable(self.brand_contrasts(dark=True))

    def test_brand_coloured_text_is_readable_with_gtk_theme_adwaita(self):
        # The light theme picked against a dark desktop.
        self.assert_readable(self.brand_contrasts(dark=True, gtk_theme="Adwaita"))

    def test_the_quality_question_starts_on_adaptive_quality(self):
        session, self.tv = self.session, TvLog()
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        pages = os.path.join(session.root, "pages")
        write_file(pages, "hls/page.html", '<!doctype html>\n<title>clip</title>\n<video src="master.m3u8" muted></video>\n')
        write_file(pages, "hls/master.m3u8", MASTER)
        write_file(pages, "hls/many.html", '<!doctype html>\n<title>many</title>\n<video src="many.m3u8" muted></video>\n')
        write_file(pages, "hls/many.m3u8", MANY_MASTER)
        server, phone = serve_here(pages, os.path.join(session.root, "phone-origin.log"))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        master = phone.base + "/hls/master.m3u8"
        session.write_settings_after_first_run(phone.base + "/hls/page.html")
        session.start()
        self.tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        wait_until(lambda: any(r.get("event") == "reply" and r.get("method") == "setMediaSource"
                               for r in self.tv.records()))
        session.wait_for_line(re.escape(OFFER % master), timeout=PAGE_TIMEOUT)
        session.wait_window()
        main = session.windows()[0]
        shown = len(session.lines())
        session.activate("cast-video", 0)
        asked = session.wait_for_alert(title=QUALITY_CHOICE, after=shown)
        question = wait_until(lambda: [w for w in session.windows() if w != main])[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", str(question)], env=session.env, check=True, timeout=30)
        focused = wait_until(lambda: [c for c in tree(session.env, session.process.pid)["controls"]
                                      if c["focused"] and c["window"] == QUALITY_CHOICE], timeout=30)
        self.assertEqual(len(focused), 1, focused)
        self.assertEqual(focused[0]["name"], "Adaptive quality", focused)
        few = ["Adaptive quality", "1280x720 (2.00 Mbps)", "640x360 (0.80 Mbps)", "Expert 3"]
        read = {"few variants": self.question_as_read(QUALITY_CHOICE, few)}
        mark = self.tv.mark()
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], env=session.env, check=True, timeout=30)
        stop = self.tv.wait_call("stop", after=mark, timeout=30)
        cast = self.tv.wait_call("setMediaSource", after=self.tv.records().index(stop))
        self.assertEqual(cast["args"]["source"], master, cast)

        # The same question with many variants: its answers are a list.
        many = phone.base + "/hls/many.m3u8"
        shown = len(session.lines())
        session.activate("open-url", phone.base + "/hls/many.html")
        session.wait_for_line(re.escape(OFFER % many), timeout=PAGE_TIMEOUT, after=shown)
        shown = len(session.lines())
        session.activate("cast-video", 0)
        session.wait_for_alert(title=QUALITY_CHOICE, after=shown)
        listed = ["Adaptive quality", "Expert 3"] + ["%dx%d (%.2f Mbps)" % (width, height, rate / 1e6)
                                                     for width, height, rate in MANY_VARIANTS]
        read["many variants"] = self.question_as_read(QUALITY_CHOICE, listed)
        session.answer_alert(0)
        # Each answer by its words, and the question's text with the dialog.
        self.assertEqual(read, {"few variants": (sorted(few), asked["message"]),
                                "many variants": (sorted(listed), asked["message"])})
        self.assertEqual(session.quit(), 0)

    def question_as_read(self, title, answers):
        """What a fresh reader finds in the question titled `title` once it
        shows as many buttons as `answers`: the names of its buttons, sorted,
        and the dialog's description."""
        def read():
            reading = tree(self.session.env, self.session.process.pid)
            buttons = [c["name"] for c in reading["controls"] if c["window"] == title and c["role"] == "PUSH_BUTTON"]
            dialog = [o for o in reading["every"] if o["window"] == title and o["name"] == title and
                      o["role"] != "LABEL"]
            return (sorted(set(buttons)), dialog[0]["description"]) if len(buttons) >= len(answers) and dialog \
                else None
        return wait_until(read, timeout=30)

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
