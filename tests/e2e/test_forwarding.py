#!/usr/bin/python3
"""A second `orbelle URI|FILE...` hands its arguments to the running
instance and exits 0: the opening rules applied to what arrives, one
instance left. Web addresses open in the browser; what cannot be opened is
said in the window; a file is taken where it lies, nothing copied."""

import os
import re
import unittest
import urllib.parse

from orbelle_session import OrbelleSession, wait_until

# (argument as typed, the externUrl stored, or None when nothing is stored,
#  and the log line the running instance writes). The browser then loads
#  what is stored: a closed loopback port, so no outside host is asked.
URI_CASES = [
    ("orbelle://127.0.0.1:2/Watch?v=AbC", "http://127.0.0.1:2/Watch?v=AbC", None),
    ("orbelles://127.0.0.1:2/a", "https://127.0.0.1:2/a", None),
    ("orbelle-pro://127.0.0.1:2/b", "http://127.0.0.1:2/b", None),
    ("orbelle-pros://127.0.0.1:2/c", "https://127.0.0.1:2/c", None),
    ("orbelle://127.0.0.1:2/r?next=orbelles://other.example/x", "http://127.0.0.1:2/r?next=https://other.example/x",
     None),
    ("orbelle://127.0.0.1:2", "http://127.0.0.1:2", None),
    ("https://127.0.0.1:2/typed", "https://127.0.0.1:2/typed", None),
    ("HTTP://127.0.0.1:2/Upper", "http://127.0.0.1:2/Upper", None),
    ("orbelle:opaque", None, r"opened orbelle:opaque: no address"),
    ("mailto:someone@example.com", None, r"refused to open a URL of a foreign scheme"),
]
# What the window says of an address it cannot open.
REFUSED = {"mailto:someone@example.com": '"mailto:" addresses cannot be opened. Orbelle opens web addresses (http '
                                         'and https) and files.'}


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
                mark = self.forward(typed)
                if stored is not None:
                    self.session.wait_for_line(r"opened %s as externUrl %s" % (re.escape(typed), re.escape(stored)),
                                               after=mark)
                    # The running browser takes it at once: it loads, and
                    # nothing is left stored.
                    self.session.wait_for_line(r"load failed .*url=%s/?$" % re.escape(stored), after=mark)
                    wait_until(lambda: not self.extern_url())
                else:
                    self.session.wait_for_line(line, after=mark)
                    if typed in REFUSED:
                        alert = self.session.wait_for_alert(title="Cannot open", after=mark)
                        self.assertEqual(alert["message"], REFUSED[typed])
                        self.session.answer_alert(0)
                    self.assertFalse([entry for entry in self.session.lines()[mark:] if "as externUrl" in entry])
                    self.assertFalse(self.extern_url())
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
        # (argument, folder it is typed in)
        for typed, cwd in [(os.path.join(work, "one", "clip.mp4"), None), ("clip.mp4", os.path.join(work, "two"))]:
            with self.subTest(typed):
                mark = self.forward(typed, cwd=cwd)
                where = os.path.join(cwd or "", typed)
                self.session.wait_for_line(r"opened file %s as fileUrl " % re.escape(where), after=mark)
                uri = "file://" + urllib.parse.quote(where)

                # The local-media screen takes "fileUrl" a second after it
                # comes on view; when it is already there, that can be at
                # once, and without a TV it says so.
                def handed_over():
                    return (self.session.settings().get("fileUrl") == uri
                            or any('title="Not connected"' in line for line in self.session.lines()[mark:]))
                wait_until(handed_over)
        # Nothing was linked or copied into the documents folder.
        self.assertFalse(os.path.exists(inbox))

        mark = self.forward(work)
        self.session.wait_for_line(r"refused to open %s: not a regular file" % re.escape(work), after=mark)
        alert = self.session.wait_for_alert(title="Cannot open", after=mark)
        self.assertEqual(alert["message"], '"files" is not a file Orbelle can open.')
        self.assertFalse(os.path.exists(inbox))
        self.assertEqual(self.session.quit(timeout=10), 0)



class FirstStartTest(unittest.TestCase):
    """The same rules for what the first start is given."""

    def test_web_address_and_foreign_scheme_given_at_start(self):
        for typed, expected in [("https://127.0.0.1:2/first", r"load failed .*url=https://127\.0\.0\.1:2/first/?$"),
                                ("mailto:someone@example.com", None)]:
            with self.subTest(typed):
                session = OrbelleSession()
                self.addCleanup(session.close)
                session.start(typed)
                if expected:
                    session.wait_for_line(expected)
                else:
                    alert = session.wait_for_alert(title="Cannot open")
                    self.assertEqual(alert["message"], REFUSED[typed])
                self.assertEqual(session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
