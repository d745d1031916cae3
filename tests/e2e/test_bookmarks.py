#!/usr/bin/python3
"""Bookmarks in the real program: the first launch's list, a backup to the
sync folder through app.bookmarks-sync, a refused restore of a garbage copy,
and the backup restored into a fresh profile. plistlib reads and writes the
files as another program sharing the folder would."""

import os
import plistlib
import tempfile
import unittest
from plistlib import UID

from orbelle_session import OrbelleSession, wait_until

SYNC_ALERT = r'alert shown tag=103 title="Sync your bookmarks"'


def decode(path):
    """The (title, url) pairs of a bookmark archive."""
    with open(path, "rb") as source:
        top = plistlib.load(source)
    objects = top["$objects"]

    def text(reference):
        return None if reference.data == 0 else objects[reference.data]

    root = objects[top["$top"]["root"].data]
    items = []
    for member in root["NS.objects"]:
        entry = objects[member.data]
        assert objects[entry["$class"].data]["$classname"] == "Bookmark"
        items.append((text(entry["title"]), text(entry["url"])))
    return items


def encode(items):
    """A bookmark archive as another program writes it."""
    objects = ["$null", None, {"$classname": "Bookmark", "$classes": ["Bookmark", "NSObject"]},
               {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]}]
    members = []
    for title, url in items:
        members.append(UID(len(objects)))
        objects.append({"$class": UID(2), "title": UID(len(objects) + 1), "url": UID(len(objects) + 2)})
        objects.extend([title, url])
    objects[1] = {"NS.objects": members, "$class": UID(3)}
    return plistlib.dumps({"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": UID(1)},
                           "$objects": objects}, fmt=plistlib.FMT_BINARY)


def profile_with_sync_folder(folder):
    session = OrbelleSession()
    session.write_settings({"syncFolder": folder})
    return session


def read(path):
    with open(path, "rb") as source:
        return source.read()


class BookmarksTest(unittest.TestCase):
    def sync(self, session, button):
        """The sync button, then button `button` of its alert."""
        after = len(session.lines())
        session.activate("bookmarks-sync")
        session.wait_for_line(SYNC_ALERT, after=after)
        after = len(session.lines())
        session.answer_alert(button)
        return after

    def test_first_list_backup_and_restore(self):
        folder = tempfile.mkdtemp(prefix="sync-", dir=os.environ.get("ORBELLE_E2E_WORK"))
        first = profile_with_sync_folder(folder)
        self.addCleanup(first.close)
        local = os.path.join(first.documents, "bookmarks.db")
        copy = os.path.join(folder, "bookmarks.db")

        first.start()
        self.assertEqual(decode(local), [("YouTube", "http://m.youtube.com/")])

        # Another program changed the list; the page reads it when shown.
        edited = [("Grüße", "https://example.org/ü"), ("Second", "http://second.example/")]
        with open(local, "wb") as out:
            out.write(encode(edited))
        after = self.sync(first, 1)
        alert = first.wait_for_alert("Backup", after=after)
        self.assertIn("copied to the sync folder", alert["message"])
        first.answer_alert(0)
        self.assertEqual(decode(copy), edited)
        self.assertEqual(sorted(os.listdir(folder)), ["bookmarks.db"])
        good_copy = read(copy)

        # A copy that does not decode restores nothing.
        with open(copy, "wb") as out:
            out.write(b"bplist00 garbage")
        before = read(local)
        after = self.sync(first, 2)
        first.wait_for_alert("Restore", after=after)
        first.answer_alert(0)
        self.assertEqual(read(local), before)
        self.assertEqual(first.quit(timeout=10), 0)

        # A fresh profile on the same folder gets the backed-up list.
        with open(copy, "wb") as out:
            out.write(good_copy)
        fresh = profile_with_sync_folder(folder)
        self.addCleanup(fresh.close)
        fresh_local = os.path.join(fresh.documents, "bookmarks.db")
        fresh.start()
        self.assertEqual(decode(fresh_local), [("YouTube", "http://m.youtube.com/")])
        self.sync(fresh, 2)
        wait_until(lambda: decode(fresh_local) == edited)
        self.assertEqual(fresh.quit(timeout=10), 0)
        # And it stays after a restart.
        fresh.start()
        self.assertEqual(fresh.quit(timeout=10), 0)
        self.assertEqual(decode(fresh_local), edited)


if __name__ == "__main__":
    unittest.main()
