#!/usr/bin/python3
"""The settings screen and the side menu in the real program: a visit to
Settings and back leaves settings.ini as it was, and the support mail
reaches the mail program (an xdg-email-hook.sh on PATH stands in for it),
or, without a mail program, the user is told where to write."""

import os
import re
import subprocess
import time
import unittest

from orbelle_session import CLOSED_SITE, OrbelleSession, mailto_fields, wait_until

def settled_identity(path, quiet=1.5, deadline=15.0):
    """Waits until the file was left alone for `quiet` seconds."""
    end = time.monotonic() + deadline
    last = None
    since = time.monotonic()
    while time.monotonic() < end:
        now = (os.stat(path).st_ino, os.stat(path).st_mtime_ns)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
        time.sleep(0.1)
    raise AssertionError("%s kept changing" % path)


class SettingsMenuTest(unittest.TestCase):
    def test_a_visit_to_settings_changes_nothing(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        self.assertTrue({"menu-select", "send-feedback", "update-adblocker"}.issubset(session.actions()))
        # The first launch's introduction stores that it was shown.
        session.wait_for_line(r":shell:introduction shown")
        self.assertEqual(session.quit(timeout=10), 0)

        # A skip step the screen cannot show, and every switch away from its default.
        with open(session.settings_path, encoding="utf-8") as saved:
            text = saved.read()
        for key, value in (("interval", "15"), ("playbar", "false"), ("autoconnect", "false"),
                           ("fakeuseragent", "true"), ("autolock", "true"), ("gai", "false"),
                           ("homepage", CLOSED_SITE + "home/")):
            text, count = re.subn(r"(?m)^%s=.*$" % key, "%s=%s" % (key, value), text)
            self.assertEqual(count, 1, key)
        with open(session.settings_path, "w", encoding="utf-8") as saved:
            saved.write(text)

        session.start()
        # The player stack stores its identity while it starts: let the
        # file settle before the visit.
        settled_identity(session.settings_path)
        with open(session.settings_path, "rb") as saved:
            before = saved.read()
        # Every save replaces the file, so even a save of the same text shows.
        identity = (os.stat(session.settings_path).st_ino, os.stat(session.settings_path).st_mtime_ns)
        shown = len(session.lines())
        session.activate("menu-select", "settings")
        session.wait_for_line(r"settings shown", after=shown)
        session.activate("menu-select", "browser")
        session.activate("menu-select", "settings")
        session.wait_for_line(r"settings shown", after=shown + 1)
        session.activate("menu-select", "browser")
        with open(session.settings_path, "rb") as saved:
            self.assertEqual(saved.read(), before)
        self.assertEqual((os.stat(session.settings_path).st_ino, os.stat(session.settings_path).st_mtime_ns), identity)
        # Nor did loading act: no lists loaded, no website data cleared (both
        # say so while they are missing), nothing else logged.
        # (The program's own lines, the browser's page loads and its
        # found-video row aside; the toolkit and the web process may warn
        # about the desktop they run in.)
        own = [line for line in session.lines()[shown:]
               if re.match(r"\d+\.\d+:[A-Z]:tideplay:", line)
               and not re.search(r":tideplay:(browser|FoundVideos\w*):", line)]
        self.assertEqual([line for line in own if not line.endswith(":settings shown")], [])
        self.assertEqual(session.quit(timeout=10), 0)
        self.assertEqual(session.settings()["interval"], "15")

    def test_support_mail_reaches_the_mail_program(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        received = session.install_mail_program()
        os.makedirs(session.documents, mode=0o700)
        for folder in (os.path.dirname(session.documents), session.documents):
            os.chmod(folder, 0o700)
        report = os.path.join(session.documents, "report.crash")
        with open(report, "w", encoding="utf-8") as out:
            out.write("Exception Type: SIGSEGV\n")

        session.start()
        asked = len(session.lines())
        session.activate("send-feedback")
        session.wait_for_line(r'alert shown tag=- title="Before Contacting Support" message="\u2713 Save your time',
                              after=asked)
        session.answer_alert(0)
        session.wait_for_line(r"support mail handed to the mail program", after=asked)

        with open(received, encoding="utf-8") as mailto:
            fields = mailto_fields(mailto.read())
        version = subprocess.run([session.binary, "--version"], env=session.env, capture_output=True, text=True,
                                 timeout=20).stdout.split()[-1]
        self.assertEqual(fields["to"], "support@orbelle.org")
        self.assertEqual(fields["subject"], "Orbelle Pro for Razu TV " + version)
        self.assertTrue(fields["body"].startswith("\n\nMy computer and its system version:\n"), fields["body"])
        self.assertIn("\nMy IP addresses are:\n", fields["body"])
        self.assertTrue(fields["body"].endswith("Attached is my last crash report:"), fields["body"])
        self.assertEqual(fields["attach"], os.path.realpath(report))
        self.assertEqual(session.quit(timeout=10), 0)

    def test_without_a_mail_program_the_user_is_told_where_to_write(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        asked = len(session.lines())
        session.activate("send-feedback")
        session.wait_for_line(r'alert shown tag=- title="Send Feedback"', after=asked)
        session.answer_alert(0)
        wait_until(lambda: session.activate("menu-select", "browser") is not None)
        self.assertEqual(session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
