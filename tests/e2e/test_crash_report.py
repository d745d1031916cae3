#!/usr/bin/python3
"""A crash of the real program is dumped, and the next launch renders the
report into the documents folder and deletes the dump."""

import os
import signal
import unittest

from orbelle_session import OrbelleSession


class CrashReportTest(unittest.TestCase):
    def test_segfault_is_reported_at_the_next_launch(self):
        session = OrbelleSession()
        self.addCleanup(session.close)
        session.start()
        session.signal(signal.SIGSEGV)
        self.assertEqual(session.wait_exit(), -signal.SIGSEGV)
        self.assertTrue(os.path.isfile(session.crash_dump))
        report = os.path.join(session.documents, "report.crash")
        self.assertFalse(os.path.exists(report))

        session.start()
        # The handlers of this run keep an empty dump open.
        self.assertEqual(os.path.getsize(session.crash_dump) if os.path.exists(session.crash_dump) else 0, 0)
        with open(report, encoding="utf-8") as rendered:
            text = rendered.read()
        self.assertIn("Exception Type: SIGSEGV", text)
        self.assertIn(os.path.realpath(session.binary), text)
        self.assertEqual(session.quit(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()
