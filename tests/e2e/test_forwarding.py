#!/usr/bin/python3
"""A second `orbelle URI|FILE...` hands its arguments to the running
instance and exits 0: the opening rules applied to what arrives, one
instance left."""

import os
import re
import unittest
import urllib.parse

from orbelle_session import OrbelleSession, wait_until

# (argument as typed, the externUrl stored, or None when nothing is stored,
#  and the log line the running instance writes)
URI_CASES = [
    ("orbelle://example.com/Watch?v=AbC", "http://example.com/Watch?v=AbC", None),
    ("orbelles://example.com/a", "https://example.com/a", None),
    ("orbelle-pro://example.com/b", "http://example.com/b", None),
    ("orbelle-pros://example.com/c", "https://example.com/c", None),
    ("orbelle://example.com/r?next=orbelles://other.example/x", "http://example.com/r?next=https://other.example/x",
     None),
    ("orbelle://host", "http://host", None),
    ("orbelle:opaque", None, r"opened orbelle:opaque: no address"),
    ("mailto:someone@example.com", None, r"refused to open a URL of a foreign scheme"),
]


class ForwardingTest(unittest.TestCase):
    def setUp(self):
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        self.session.start()

    def forward(self, *args, cwd=None):
        mark = len(self.session.lines())
        result = self.session.run_second(*args, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        return mark

    def extern_url(self):
        return self.session.settings(self.session.group_settings_path).get("externUrl")

    def test_uris(self):
        for typed, stored, line in URI_CASES:
            with self.subTest(typed):
                before = self.extern_url()
                mark = self.forward(typed)
                if stored is not None:
                    self.session.wait_for_line(r"opened %s as externUrl %s" % (re.escape(typed), re.escape(stored)),
                                               after=mark)
                    # The line comes as the value is stored; the file follows.
                    wait_until(lambda: self.extern_url() == stored)
                else:
                    self.session.wait_for_line(line, after=mark)
                    self.assertEqual(self.extern_url(), before)
        self.assertEqual(self.session.bus_name_pid(), self.session.process.pid)
        self.assertIsNone(self.session.process.poll())
        self.assertEqual(self.session.quit(timeout=10), 0)

    def test_files(self):
        work = os.path.join(self.session.root, "files")
        for folder in ("one", "two"):
            os.makedirs(os.path.join(work, folder))
            with open(os.path.join(work, folder, "clip.mp4"), "wb") as out:
                out.write(folder.encode() * 1000)
        inbox = os.path.join(self.session.documents, "Inbox")
        # (argument, folder it is typed in, name in the inbox)
        for typed, cwd, name in [(os.path.join(work, "one", "clip.mp4"), None, "clip.mp4"),
                                 ("clip.mp4", os.path.join(work, "two"), "clip-1.mp4")]:
            with self.subTest(typed):
                mark = self.forward(typed, cwd=cwd)
                copy = os.path.join(inbox, name)
                self.session.wait_for_line(r"opened file %s as fileUrl " % re.escape(copy), after=mark)
                uri = "file://" + urllib.parse.quote(copy)
                wait_until(lambda: self.session.settings().get("fileUrl") == uri)
        with open(os.path.join(inbox, "clip-1.mp4"), "rb") as copied:
            self.assertEqual(copied.read(), b"two" * 1000)

        mark = self.forward(work)
        self.session.wait_for_line(r"refused to open %s: not a regular file" % re.escape(work), after=mark)
        self.assertEqual(sorted(os.listdir(inbox)), ["clip-1.mp4", "clip.mp4"])
        self.assertEqual(self.session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
