#!/usr/bin/python3
"""A settings.ini that is no key file (random bytes, a folder) beside a
bookmark list of two: the real program moves it aside and says so, takes
the launch for a first one, and keeps the user's bookmarks."""

import glob
import os
import random
import unittest

from orbelle_session import FIRST_RUN_FLAGS, OrbelleSession
from test_bookmarks import decode, encode

BOOKMARKS = [("First", "https://one.example/"), ("Second", "http://two.example/page")]
NOISE = random.Random(65).randbytes(4096)


def write_noise(path):
    with open(path, "wb") as out:
        out.write(NOISE)


class SpoiltSettingsTest(unittest.TestCase):
    def test_a_spoilt_settings_file_goes_aside_and_the_bookmarks_stay(self):
        for what, spoil in (("random bytes", write_noise), ("a folder", os.mkdir)):
            with self.subTest(what):
                session = OrbelleSession()
                self.addCleanup(session.close)
                os.makedirs(session.documents, mode=0o700)
                bookmarks = os.path.join(session.documents, "bookmarks.db")
                with open(bookmarks, "wb") as out:
                    out.write(encode(BOOKMARKS))
                os.makedirs(os.path.dirname(session.settings_path), mode=0o700)
                spoil(session.settings_path)

                session.start()
                session.wait_for_line(r"settings\.ini is unreadable \([^)]*\): moved aside to ")
                self.assertEqual(session.quit(timeout=10), 0)

                self.assertEqual(decode(bookmarks), BOOKMARKS)
                aside = glob.glob(session.settings_path + ".unreadable-*")
                self.assertEqual(len(aside), 1, aside)
                if spoil is write_noise:
                    with open(aside[0], "rb") as kept:
                        self.assertEqual(kept.read(), NOISE)
                else:
                    self.assertTrue(os.path.isdir(aside[0]))
                # The launch ran as a first one, on a settings file of its own.
                settings = session.settings()
                for flag in FIRST_RUN_FLAGS[:-1]:
                    self.assertEqual(settings.get(flag), "true", flag)


if __name__ == "__main__":
    unittest.main()
