#!/usr/bin/python3
"""A signed media address of 60,000 characters, pasted into the address field
from the desktop's clipboard (another program owns it) and loaded with
Return: the origin gets the whole address, not a cut one."""

import os
import shutil
import subprocess
import time
import unittest

from origin_log import read_log, serve_loopback
from orbelle_session import OrbelleSession, SessionError, wait_until


# Owns the clipboard with the text of its first argument until it is ended;
# says "owned" once the selection is its own.
CLIPBOARD_OWNER = """
import sys
import gi
gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk
Gtk.init()
clipboard = Gdk.Display.get_default().get_clipboard()
clipboard.set_content(Gdk.ContentProvider.new_for_bytes("text/plain;charset=utf-8",
                                                        GLib.Bytes.new(sys.argv[1].encode())))
def owned():
    if clipboard.is_local():
        print("owned", flush=True)
        return False
    return True
GLib.timeout_add(50, owned)
GLib.MainLoop().run()
"""

LENGTH = 60000


class LongAddressTest(unittest.TestCase):
    def setUp(self):
        if shutil.which("xdotool") is None:
            self.fail("xdotool is needed (package xdotool)")
        self.session = OrbelleSession()
        self.addCleanup(self.session.close)
        self.log = os.path.join(self.session.root, "origin.log")
        self.base = serve_loopback(self, self.log)

    def paths(self):
        try:
            return [record["path"] for record in read_log(self.log)]
        except FileNotFoundError:
            return []

    def own_clipboard(self, text):
        owner = subprocess.Popen(["/usr/bin/python3", "-c", CLIPBOARD_OWNER, text], env=self.session.env,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.stdout.close)
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        self.assertEqual(owner.stdout.readline().strip(), "owned")

    def test_a_pasted_address_of_60000_characters_loads_whole(self):
        self.session.write_settings_after_first_run(self.base + "/second.html")
        self.session.start()
        self.session.wait_window()
        wait_until(lambda: "/pixel.png?second" in self.paths())

        path = "/page.html?Signature="
        path += "".join("abcdefghijklmnopqrstuvwxyz0123456789"[(i * 7) % 36] for i in range(LENGTH - len(self.base)
                                                                                              - len(path)))
        address = self.base + path
        self.assertEqual(len(address), LENGTH)
        self.own_clipboard(address)

        main = self.session.windows()[0]
        page_loaded = lambda: any(p.startswith("/page.html") for p in self.paths())
        # The paste reads the other program's clipboard before it lands: on a
        # busy machine a Return may come first (and load the field's old
        # text); a paste refused or lost never loads the page at all.
        for attempt in range(1, 4):
            # Ctrl+L selects the whole address; the paste replaces it.
            self.session.press_keys(main, "ctrl+l", "ctrl+v")
            time.sleep(attempt)
            self.session.press_keys(main, "Return")
            try:
                wait_until(page_loaded, timeout=15)
                break
            except SessionError:
                if attempt == 3:
                    raise
        loaded = [p for p in self.paths() if p.startswith("/page.html")]
        self.assertEqual([len(p) for p in loaded], [len(path)])
        self.assertEqual(loaded, [path])
        self.assertEqual(self.session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
