#!/usr/bin/python3
"""The settings screen's ad-block update in the real program, against a
local publisher: a new list is Updated, the same list again is Unchanged,
and a publisher that lost its list gives the failure text."""

import http.server
import os
import shutil
import tempfile
import threading
import unittest

from orbelle_session import OrbelleSession

NEW_LIST = """[Adblock Plus 2.0]
! Checksum: n3wL1stFr0mTh3Publ1sh3r
! Title: a newer list
||ads.example^
/banner/*
"""
FILES = {
    "easylist.txt": NEW_LIST,
    "easylist_content_blocker.json": '[{"trigger":{"url-filter":"ads\\\\.example"},"action":{"type":"block"}}]',
    "blocklist.txt": "ads.example\n",
    "blocklist_ips.txt": "10.255.0.1\n",
}


class Publisher:
    """A loopback origin serving a folder, answering 404 for what is missing."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="orbelle-publisher-")
        folder = self.folder

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.base = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def put(self, files):
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", encoding="utf-8") as f:
                f.write(text)

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        shutil.rmtree(self.folder, ignore_errors=True)


class SettingsAdBlockUpdateTest(unittest.TestCase):
    def test_update_reports_updated_then_unchanged_then_failed(self):
        publisher = Publisher()
        self.addCleanup(publisher.close)
        publisher.put(FILES)
        session = OrbelleSession(env={"ORBELLE_LIST_PUBLISHER_BASE": publisher.base,
                                      "ORBELLE_LIST_MAKER_BASE": publisher.base})
        self.addCleanup(session.close)

        session.start()
        self.assertEqual(session.quit(timeout=10), 0)
        with open(session.settings_path, encoding="utf-8") as f:
            settings = f.read()
        with open(session.settings_path, "w", encoding="utf-8") as f:
            f.write(settings.replace("adblocker=false", "adblocker=true"))
        session.start()

        results = []
        for _ in range(2):
            shown = len(session.lines())
            session.activate("update-adblocker")
            results.append(session.wait_for_alert(after=shown, timeout=60)["message"])
            session.answer_alert(0)
        with open(os.path.join(session.documents, "easylist.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), NEW_LIST)
        with open(os.path.join(session.documents, "blocklist.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "ads.example\n")

        os.remove(os.path.join(publisher.folder, "easylist.txt"))
        shown = len(session.lines())
        session.activate("update-adblocker")
        results.append(session.wait_for_alert(after=shown, timeout=60)["message"])
        self.assertEqual(results, [
            "Ad-Blocker updated successfully.",
            "No update available! You already have the newest Ad-Blocker.",
            "Ad-Blocker update failed. Please try again later.",
        ])
        self.assertEqual(session.quit(timeout=10), 0)
        # The stamp of the applied update is kept.
        self.assertNotEqual(session.settings().get("adblocker_update", ""), "5/17/23, 6:51 PM")


if __name__ == "__main__":
    unittest.main()
