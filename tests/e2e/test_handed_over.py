#!/usr/bin/python3
"""What a second `orbelle` hands to the running program is taken at once:
an address loads in the running window (shown from another page, the window
brought forward), and a file given while the local-media screen is on top
is cast from there (without a TV: it says so)."""

import os
import re
import unittest

from orbelle_session import CLOSED_SITE, OrbelleSession, wait_until

# No second chance comes: before, a handed-over address waited for the
# program's next return from the background.
WITHIN = 20


class HandedOverTest(unittest.TestCase):
    def setUp(self):
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        self.session.write_settings_after_first_run(CLOSED_SITE)
        self.session.start()
        # The start page fails at its closed port: the browser is in place.
        self.session.wait_for_line(r"load failed .*url=%s" % re.escape(CLOSED_SITE))

    def forward(self, argument):
        mark = len(self.session.lines())
        result = self.session.run_second(argument)
        self.assertEqual(result.returncode, 0, result.stderr)
        return mark

    def test_address_loads_at_once_from_another_page(self):
        self.session.activate("menu-select", "settings")
        self.session.wait_for_line(r"settings shown")
        mark = self.forward("orbelle://127.0.0.1:2/handed/over")
        self.session.wait_for_line(r"load failed .*url=http://127\.0\.0\.1:2/handed/over", timeout=WITHIN,
                                   after=mark)
        wait_until(lambda: not self.session.settings(self.session.group_settings_path).get("externUrl"))
        self.assertEqual(self.session.quit(), 0)

    def test_file_is_taken_while_local_media_is_on_top(self):
        self.session.activate("menu-select", "local-media")
        # The empty folder's page says so (no alert); then the screen has read
        # its "fileUrl" once (a second after it came on view).
        self.session.wait_for_line(r"the Photos folder is empty")
        clip = os.path.join(self.session.root, "clip.mp4")
        with open(clip, "wb") as out:
            out.write(b"\0" * 4096)
        mark = self.forward(clip)
        self.session.wait_for_line(r"opened file .* as fileUrl ", after=mark)
        self.session.wait_for_alert(title="Not connected", timeout=WITHIN, after=mark)
        wait_until(lambda: self.session.settings().get("fileUrl", "") == "")
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
