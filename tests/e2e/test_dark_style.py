#!/usr/bin/python3
"""The program follows the desktop's dark style and every text stays
readable. It runs once with the desktop preferring light and once preferring
dark, through the same screens (the introduction, the browser with its side
menu and the page shown for a start page that cannot load, the settings,
the bookmarks, the local media, the about page); a picture of each screen is
taken from the virtual display in both styles. What the light picture shows
readably (text, icons) must stand out from its surroundings in the dark one
too: no label in the colour of its background (screen_contrast says where).

A user may pick the style through GTK_THEME instead ("Adwaita" or
"Adwaita:dark"), against what the desktop prefers: every text the plain
light style shows readably (a contrast of 4.5) must be as readable then.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from orbelle_session import OrbelleSession, picture_screen

SCREENS = ["intro", "menu", "settings", "bookmarks", "local-media", "about"]


# A screen still being drawn (the page in the browser, an alert) is pictured
# again, at most this many times, before its marks count as unreadable.
LOOKS = 5
# The contrast of normal text; the light and dark styles are held to the
# contrast of large text and controls (screen_contrast's own).
TEXT_CONTRAST = "4.5"


class DarkStyleTest(unittest.TestCase):
    def setUp(self):
        self.checker = os.environ.get("ORBELLE_SCREEN_CONTRAST", "")
        if not os.path.isfile(self.checker):
            self.fail("the screen_contrast program is not built: %r" % self.checker)
        self.folder = os.path.join(os.environ.get("ORBELLE_E2E_WORK", "/tmp"), "pictures")
        os.makedirs(self.folder, exist_ok=True)
        # Every visit of a test starts on a new profile at the same path: the
        # local media's empty page shows the folder's path, and one of another
        # length (or other letters) wraps elsewhere and moves every mark.
        self.profile = os.path.join(tempfile.mkdtemp(prefix="profiles-", dir=os.environ.get("ORBELLE_E2E_WORK")),
                                    "profile")

    def compare(self, light, dark, ratio=None):
        """screen_contrast's verdict: (unreadable lines, marks read)."""
        result = subprocess.run([self.checker, light, dark] + ([ratio] if ratio else []), capture_output=True,
                                text=True, timeout=60)
        self.assertIn(result.returncode, (0, 1), result.stderr)
        marks = int(re.search(r"^marks (\d+)", result.stdout, re.M).group(1))
        return [line for line in result.stdout.splitlines() if line.startswith("unreadable ")], marks

    def visit_screens(self, dark, seen, gtk_theme=None):
        """One first launch in the style (and GTK_THEME when given);
        seen(screen) pictures each screen once it shows."""
        shutil.rmtree(self.profile, ignore_errors=True)
        session = OrbelleSession(root=self.profile)
        self.addCleanup(session.close)
        session.prefer_style(dark)
        if gtk_theme:
            session.env["GTK_THEME"] = gtk_theme
        # Outside the listed countries the introduction has one slide.
        session.env["LC_ALL"] = "C.UTF-8"
        session.start()
        session.wait_for_line(r":shell:introduction shown")
        seen("intro")
        before = len(session.lines())
        session.activate("intro-button")
        # The start page (on a closed site) fails: the browser's own page shows.
        failed = session.wait_for_line(r"load failed .*url=(\S*)", after=before)
        self.assertNotIn("(null)", failed.group(1))
        session.activate("toggle-menu")
        seen("menu")
        session.activate("toggle-menu")
        for page in ("settings", "bookmarks", "local-media", "about"):
            shown = len(session.lines())
            session.activate("menu-select", page)
            if page == "settings":
                session.wait_for_line(r"settings shown", after=shown)
            if page == "local-media":
                # Its empty folder says so on the page.
                session.wait_for_line(r"the Photos folder is empty", after=shown)
            seen(page)
        self.assertEqual(session.quit(), 0)

    def light_pictures(self):
        light = {}

        def seen_light(screen):
            light[screen] = os.path.join(self.folder, "light-%s.xwd" % screen)
            picture_screen(light[screen])
        self.visit_screens(False, seen_light)
        self.assertEqual(sorted(light), sorted(SCREENS))
        return light

    def unreadable_screens(self, light, name, ratio=None, **visit):
        """Each screen of a visit (visit_screens' arguments) whose marks
        readable in `light` are not, with those marks."""
        problems = {}

        def seen(screen):
            other = os.path.join(self.folder, "%s-%s.xwd" % (name, screen))
            for _ in range(LOOKS):
                picture_screen(other)
                unreadable, marks = self.compare(light[screen], other, ratio)
                # A picture with nothing on it would pass without a look.
                self.assertGreater(marks, 3, screen)
                if not unreadable:
                    problems.pop(screen, None)
                    return
                problems[screen] = unreadable
                time.sleep(1)
        self.visit_screens(seen=seen, **visit)
        return problems

    def test_what_is_readable_in_the_light_style_is_readable_in_the_dark(self):
        light = self.light_pictures()
        problems = self.unreadable_screens(light, "dark", dark=True)
        self.assertEqual(problems, {}, "marks readable in the light style, not in the dark "
                                       "(x y width height light-contrast dark-contrast)")

    def test_the_light_gtk_theme_on_a_dark_desktop_keeps_text_readable(self):
        light = self.light_pictures()
        problems = self.unreadable_screens(light, "theme-light", TEXT_CONTRAST, dark=True, gtk_theme="Adwaita")
        self.assertEqual(problems, {}, "text readable in the light style, not with GTK_THEME=Adwaita "
                                       "(x y width height light-contrast theme-contrast)")

    def test_the_dark_gtk_theme_on_a_light_desktop_keeps_text_readable(self):
        light = self.light_pictures()
        problems = self.unreadable_screens(light, "theme-dark", TEXT_CONTRAST, dark=False, gtk_theme="Adwaita:dark")
        self.assertEqual(problems, {}, "text readable in the light style, not with GTK_THEME=Adwaita:dark "
                                       "(x y width height light-contrast theme-contrast)")


if __name__ == "__main__":
    unittest.main()
