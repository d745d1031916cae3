#!/usr/bin/python3
"""Writes GStreamer's plugin registry into FOLDER, as a cache folder's
gstreamer-1.0 holds it. Every test starts from fresh private folders, and
each one that plays media would scan all plugins again (seconds of processor
time); with_private_folders.sh and PrivateFolders copy this one in instead.
Without GStreamer the folder stays empty and each test scans as before.

    gst_registry.py FOLDER"""

import ctypes
import os
import shutil
import sys
import tempfile


def main(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with tempfile.TemporaryDirectory(prefix="gst-registry-") as cache:
        # Read by GLib when the library starts: set before it loads.
        os.environ["XDG_CACHE_HOME"] = cache
        for name in ("GST_REGISTRY", "GST_REGISTRY_1_0", "GST_REGISTRY_UPDATE"):
            os.environ.pop(name, None)
        try:
            gst = ctypes.CDLL("libgstreamer-1.0.so.0")
        except OSError:
            return 0
        gst.gst_init(None, None)
        gst.gst_deinit()
        scanned = os.path.join(cache, "gstreamer-1.0")
        if os.path.isdir(scanned):
            for entry in os.listdir(scanned):
                shutil.copy2(os.path.join(scanned, entry), folder)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: gst_registry.py FOLDER")
    sys.exit(main(sys.argv[1]))
