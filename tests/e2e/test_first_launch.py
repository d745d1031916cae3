#!/usr/bin/python3
"""The first launch of the real program on a fresh profile, then two more on
the same profile: settings, folder modes, the temporary-folder wipe, the
exported actions and a clean quit."""

import os
import signal
import stat
import unittest

from orbelle_session import OrbelleSession

FIRST_RUN_VALUES = {
    "playbar": "true",
    "autoconnect": "true",
    "homepage": "",
    "fakeuseragent": "false",
    "adblocker": "false",
    # 17 May 2023 18:51 as C.UTF-8 writes a short date and time (U+202F before PM).
    "adblocker_update": "5/17/23, 6:51\u202fPM",
    "autolock": "false",
    "interval": "10",
    "gai": "true",
    "firstRunDone10": "true",
    "firstRunDone16": "true",
    "firstRunDone18": "true",
    "firstRunDone115": "true",
    "firstRunDone38": "true",
}
SHELL_ACTIONS = {"quit", "toggle-menu", "alert-answer"}


class FirstLaunchTest(unittest.TestCase):
    def test_first_launch_and_two_more(self):
        session = OrbelleSession()
        self.addCleanup(session.close)

        # Run 1: a fresh profile.
        session.start()
        steps = [int(session.wait_for_line(r"launch step %d \S+ \S+" % n).group(0).split()[2]) for n in range(1, 14)]
        self.assertEqual(steps, list(range(1, 14)))
        self.assertTrue(SHELL_ACTIONS.issubset(session.actions()), session.actions())
        self.assertEqual(session.quit(timeout=10), 0)

        settings = session.settings()
        for key, value in FIRST_RUN_VALUES.items():
            self.assertEqual(settings.get(key), value, key)
        for folder in (os.path.dirname(session.settings_path), session.documents, session.tmp,
                       os.path.dirname(session.documents), os.path.dirname(session.tmp)):
            mode = stat.S_IMODE(os.lstat(folder).st_mode)
            self.assertEqual(mode, 0o700, "%s has mode %o" % (folder, mode))
        with open(session.settings_path, "rb") as saved:
            after_first = saved.read()

        # Run 2: the temporary folder is emptied without following a link out of it.
        outside = os.path.join(session.root, "outside")
        os.makedirs(outside)
        kept = os.path.join(outside, "kept.txt")
        with open(kept, "w", encoding="utf-8") as out:
            out.write("stays")
        os.makedirs(session.tmp, mode=0o700, exist_ok=True)
        os.symlink(outside, os.path.join(session.tmp, "link"))
        os.makedirs(os.path.join(session.tmp, "left", "over"))
        with open(os.path.join(session.tmp, "left", "over", "file"), "w", encoding="utf-8") as out:
            out.write("goes")
        session.start()
        # SIGTERM takes the same way out as app.quit.
        session.signal(signal.SIGTERM)
        self.assertEqual(session.wait_exit(timeout=10), 0)
        session.wait_for_line(r":shell:shutting down")
        self.assertFalse(os.path.lexists(os.path.join(session.tmp, "link")))
        self.assertFalse(os.path.lexists(os.path.join(session.tmp, "left")))
        self.assertTrue(os.path.isfile(kept))

        # Run 3: nothing more to save.
        session.start()
        self.assertEqual(session.quit(timeout=10), 0)
        with open(session.settings_path, "rb") as saved:
            self.assertEqual(saved.read(), after_first)


if __name__ == "__main__":
    unittest.main()
