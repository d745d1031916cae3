#!/usr/bin/python3
"""The ad-block lists at launch: the first launch puts the four shipped
lists into the documents folder; a later launch copies only what is missing
and, with ad blocking on, loads them."""

import json
import os
import unittest

from orbelle_session import OrbelleSession

SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "lists")
LISTS = ("easylist.txt", "easylist.json", "blocklist.txt", "blocklist_ips.txt")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class AdBlockListsTest(unittest.TestCase):
    def test_lists_are_copied_once_and_loaded_when_on(self):
        session = OrbelleSession()
        self.addCleanup(session.close)

        session.start()
        self.assertEqual(session.quit(timeout=10), 0)
        for name in LISTS:
            self.assertTrue(os.path.isfile(os.path.join(session.documents, name)), name)
        for name in ("easylist.txt", "blocklist.txt", "blocklist_ips.txt"):
            self.assertEqual(read(os.path.join(session.documents, name)), read(os.path.join(SHIPPED, name)), name)
        rules = json.loads(read(os.path.join(session.documents, "easylist.json")))
        self.assertIsInstance(rules, list)
        self.assertGreater(len(rules), 0)
        # Ad blocking is off after the first run: nothing is loaded.
        self.assertFalse([line for line in session.lines() if "adblocker loaded" in line])

        # A list of the user's stays as it is; a missing one comes back.
        kept = os.path.join(session.documents, "blocklist.txt")
        with open(kept, "wb") as f:
            f.write(b"Kept.Example\n")
        os.remove(os.path.join(session.documents, "easylist.json"))
        with open(session.settings_path, encoding="utf-8") as f:
            settings = f.read()
        with open(session.settings_path, "w", encoding="utf-8") as f:
            f.write(settings.replace("adblocker=false", "adblocker=true"))
        session.start()
        session.wait_for_line(r"adblocker loaded: [1-9][0-9]* patterns")
        self.assertEqual(session.quit(timeout=10), 0)
        self.assertEqual(read(kept), b"Kept.Example\n")
        self.assertEqual(json.loads(read(os.path.join(session.documents, "easylist.json"))), rules)


if __name__ == "__main__":
    unittest.main()
