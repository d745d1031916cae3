#!/usr/bin/python3
"""The desktop entry is valid and registers the program's schemes and media
types; the resource bundle compiles; `cmake --install` into a temporary
prefix installs the program, the desktop entry and the icon, and the
installed program runs."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["ORBELLE_SOURCE"]
BUILD = os.environ["ORBELLE_BUILD"]
RESOURCES = os.path.join(SOURCE, "resources")
DESKTOP = os.path.join(RESOURCES, "org.orbelle.Orbelle.desktop")
SCHEMES = ["orbelle", "orbelles", "orbelle-pro", "orbelle-pros"]
MEDIA_TYPES = ["video/mp4", "image/jpeg", "audio/mpeg"]


def tool(name):
    path = shutil.which(name)
    if path is None and os.environ.get("CI"):
        raise AssertionError("%s is missing" % name)
    return path


class ResourcesTest(unittest.TestCase):
    def test_desktop_entry(self):
        validate = tool("desktop-file-validate")
        if validate is None:
            self.skipTest("desktop-file-validate is not installed")
        result = subprocess.run([validate, DESKTOP], capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("error", (result.stdout + result.stderr).lower())
        entry = configparser.RawConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(DESKTOP, encoding="utf-8")
        fields = entry["Desktop Entry"]
        self.assertEqual(fields["Exec"], "orbelle %U")
        self.assertEqual(fields["Icon"], "org.orbelle.Orbelle")
        types = fields["MimeType"].rstrip(";").split(";")
        self.assertEqual(types, ["x-scheme-handler/" + s for s in SCHEMES] + MEDIA_TYPES)

    def test_resource_bundle_compiles(self):
        compiler = tool("glib-compile-resources")
        if compiler is None:
            self.skipTest("glib-compile-resources is not installed")
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "bundle.gresource")
            # The shipped easylist.json is made at build time.
            generated = os.path.join(BUILD, "main", "generated-resources")
            subprocess.run([compiler, "--sourcedir", RESOURCES, "--sourcedir", generated, "--target", target,
                            os.path.join(RESOURCES, "orbelle.gresource.xml")], check=True, timeout=30)
            listing = subprocess.run(["gresource", "list", target], capture_output=True, text=True, check=True,
                                     timeout=30).stdout.split()
        self.assertEqual(sorted(listing), ["/org/orbelle/Orbelle/NowPlayingIcon.png",
                                           "/org/orbelle/Orbelle/gtk/help-overlay.ui",
                                           "/org/orbelle/Orbelle/icons/playbar/fast-forward.png",
                                           "/org/orbelle/Orbelle/icons/playbar/pause.png",
                                           "/org/orbelle/Orbelle/icons/playbar/play.png",
                                           "/org/orbelle/Orbelle/icons/playbar/rewind.png",
                                           "/org/orbelle/Orbelle/icons/playbar/stop.png",
                                           "/org/orbelle/Orbelle/icons/scalable/actions/cloud_sync-symbolic.svg",
                                           "/org/orbelle/Orbelle/icons/scalable/apps/org.orbelle.Orbelle.svg",
                                           "/org/orbelle/Orbelle/lists/blocklist.txt",
                                           "/org/orbelle/Orbelle/lists/blocklist_ips.txt",
                                           "/org/orbelle/Orbelle/lists/easylist.json",
                                           "/org/orbelle/Orbelle/lists/easylist.txt",
                                           "/org/orbelle/Orbelle/lists/nocoin.json",
                                           "/org/orbelle/Orbelle/scripts/iframes.js",
                                           "/org/orbelle/Orbelle/scripts/mediasource.js",
                                           "/org/orbelle/Orbelle/scripts/override.js",
                                           "/org/orbelle/Orbelle/scripts/player.js",
                                           "/org/orbelle/Orbelle/scripts/videos.js",
                                           "/org/orbelle/Orbelle/splash.jpg",
                                           "/org/orbelle/Orbelle/style-dark.css",
                                           "/org/orbelle/Orbelle/style.css"])

    def test_install_into_a_temporary_prefix(self):
        cmake = os.environ.get("CMAKE_COMMAND", "cmake")
        with tempfile.TemporaryDirectory() as prefix:
            subprocess.run([cmake, "--install", BUILD, "--prefix", prefix], check=True, capture_output=True,
                           timeout=60)
            program = os.path.join(prefix, "bin", "orbelle")
            for path in (program, os.path.join(prefix, "share", "applications", "org.orbelle.Orbelle.desktop"),
                         os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                      "org.orbelle.Orbelle.svg"),
                         os.path.join(prefix, "share", "orbelle", "NowPlayingIcon.png")):
                self.assertTrue(os.path.isfile(path), path)
            self.assertTrue(os.access(program, os.X_OK))
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            version = subprocess.run([program, "--version"], capture_output=True, text=True, timeout=30, env=env)
            self.assertEqual(version.returncode, 0, version.stderr)
            self.assertEqual(version.stdout.strip(), "orbelle " + os.environ["ORBELLE_VERSION"])


if __name__ == "__main__":
    unittest.main()
