#!/usr/bin/python3
"""with_private_folders.sh with the build's GStreamer registry: the command
finds a copy in its private cache, only when it names the registry, and the
copy goes with the private folder. Under CI the build's registry must hold a
registry: without one every test that plays media scans all plugins again."""

import filecmp
import os
import subprocess
import sys
import unittest

SCRIPT = os.environ.get("ORBELLE_PRIVATE_FOLDERS", "")
REGISTRY = os.environ.get("ORBELLE_GST_REGISTRY", "")
SHOW = 'printf "%s\\n" "$XDG_CACHE_HOME"; ls -A "$XDG_CACHE_HOME"'


class PrivateFoldersTest(unittest.TestCase):
    def run_script(self, env):
        out = subprocess.run([SCRIPT, "/bin/sh", "-c", SHOW], env=env, stdout=subprocess.PIPE, text=True,
                             check=True, timeout=30).stdout.splitlines()
        return out[0], out[1:]

    def test_the_build_scanned_a_registry(self):
        self.assertTrue(os.path.isdir(REGISTRY), REGISTRY)
        self.assertTrue(os.listdir(REGISTRY), "the build's GStreamer registry is empty")

    def test_a_named_registry_is_copied_into_the_private_cache(self):
        env = dict(os.environ, ORBELLE_GST_REGISTRY=REGISTRY)
        copy = os.path.join(self.run_script(env)[0], "gstreamer-1.0")
        show = 'cmp "$1"/"$2" "$XDG_CACHE_HOME"/gstreamer-1.0/"$2" && printf "%s\\n" "$XDG_CACHE_HOME"'
        for name in os.listdir(REGISTRY):
            cache = subprocess.run([SCRIPT, "/bin/sh", "-c", show, "-", REGISTRY, name], env=env,
                                   stdout=subprocess.PIPE, text=True, check=True, timeout=30).stdout.strip()
            self.assertFalse(os.path.exists(cache), "the private folder outlived its command")
        self.assertFalse(os.path.exists(copy))

    def test_without_the_variable_the_cache_starts_empty(self):
        env = {k: v for k, v in os.environ.items() if k != "ORBELLE_GST_REGISTRY"}
        self.assertEqual(self.run_script(env)[1], [])
        missing = dict(os.environ, ORBELLE_GST_REGISTRY=os.path.join(REGISTRY, "no-such-folder"))
        self.assertEqual(self.run_script(missing)[1], [])


if __name__ == "__main__":
    if not SCRIPT or not REGISTRY:
        sys.exit("ORBELLE_PRIVATE_FOLDERS and ORBELLE_GST_REGISTRY are needed")
    unittest.main()
