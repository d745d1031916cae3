#!/usr/bin/python3
"""cmake/ToolkitLinkCheck.cmake fails the configure step of a made-up
project exactly when a folder below the application links GLib, GTK or
WebKit, directly or through what it links."""

import os
import subprocess
import tempfile
import unittest

MODULES = os.environ["ORBELLE_CMAKE_MODULES"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
GUARDED = "sdk core dac platform tideplay streaming localmedia AdBlocker bookmarks"

TOP = """cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES NONE)
find_package(PkgConfig REQUIRED)
list(APPEND CMAKE_MODULE_PATH {modules})
include(ToolkitLinkCheck)
{top}
foreach(folder {folders})
  add_subdirectory(${{folder}})
endforeach()
orbelle_check_toolkit_links(ROOT ${{PROJECT_SOURCE_DIR}} FOLDERS {guarded})
"""

# name: (folders in the order they are added, their CMakeLists text,
#        lines of the top level, the offending target or None)
CASES = {
    "service linking GLib through its own imported target": (
        {"streaming": "pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)\n"
                      "add_library(proxy INTERFACE)\ntarget_link_libraries(proxy INTERFACE PkgConfig::GLIB)\n"},
        "", "proxy"),
    "stack library reaching GIO through a helper": (
        {"sdk/cpp/base": "add_library(helper INTERFACE)\ntarget_link_libraries(helper INTERFACE gio-2.0)\n",
         "core": "add_library(router INTERFACE)\ntarget_link_libraries(router INTERFACE helper)\n"},
        "", "router"),
    "private link of a static library is passed on": (
        {"platform/linux": "pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk4)\n"
                           "file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/a.c \"int a;\")\n"
                           "add_library(adapters STATIC ${CMAKE_CURRENT_BINARY_DIR}/a.c)\n"
                           "target_link_libraries(adapters PRIVATE PkgConfig::GTK)\n"},
        "enable_language(C)\n", "adapters"),
    "imported target of another folder, found through the cache": (
        {"app": "pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET gtk4)\n"
                "add_library(shell INTERFACE)\ntarget_link_libraries(shell INTERFACE PkgConfig::DESKTOP)\n",
         "bookmarks": "add_library(store INTERFACE)\ntarget_link_libraries(store INTERFACE PkgConfig::DESKTOP)\n"},
        "", "store"),
    "library path of WebKit": (
        {"localmedia": "add_library(media INTERFACE)\n"
                       "target_link_libraries(media INTERFACE /usr/lib/libwebkitgtk-6.0.so)\n"},
        "", "media"),
    "the application may link GTK": (
        {"app": "pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk4)\n"
                "add_library(shell INTERFACE)\ntarget_link_libraries(shell INTERFACE PkgConfig::GTK)\n",
         "ui/gtk": "add_library(views INTERFACE)\ntarget_link_libraries(views INTERFACE shell)\n"},
        "", None),
    "the stack without a toolkit": (
        {"core": "add_library(router INTERFACE)\n"
                 "target_link_libraries(router INTERFACE pthread m ssl)\n"},
        "", None),
    "a top-level toolkit target that only the application links": (
        {"core": "add_library(router INTERFACE)\n",
         "app": "add_library(shell INTERFACE)\ntarget_link_libraries(shell INTERFACE router toolkit)\n"},
        "pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk4)\n"
        "add_library(toolkit INTERFACE)\ntarget_link_libraries(toolkit INTERFACE PkgConfig::GTK)\n", None),
}


class ToolkitLinkCheckTest(unittest.TestCase):
    def configure(self, folders, top):
        work = self.enterContext(tempfile.TemporaryDirectory())
        source = os.path.join(work, "source")
        for folder, text in folders.items():
            os.makedirs(os.path.join(source, folder))
            with open(os.path.join(source, folder, "CMakeLists.txt"), "w", encoding="utf-8") as out:
                out.write(text)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as out:
            out.write(TOP.format(modules=MODULES, top=top, folders=" ".join(folders), guarded=GUARDED))
        return subprocess.run([CMAKE, "-S", source, "-B", os.path.join(work, "build")],
                              capture_output=True, text=True, timeout=60)

    def test_cases(self):
        for name, (folders, top, offender) in CASES.items():
            with self.subTest(name):
                result = self.configure(folders, top)
                if offender is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn("GLib, GTK and WebKit belong to the application layer only", result.stderr)
                    self.assertIn("  %s (" % offender, result.stderr)


if __name__ == "__main__":
    unittest.main()
