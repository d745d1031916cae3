#!/usr/bin/python3
"""scripts/check_layers.py on a made-up tree: a clean tree passes (tests may
include anything), and each kind of fault is reported with its place."""

import os
import sys
import tempfile
import unittest
import unittest.mock

sys.path.insert(0, os.environ.get("ORBELLE_SCRIPTS",
                                  os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts")))
import check_layers  # noqa: E402

# name, folder, links, sources (the folder's CMake libraries and a test)
CLEAN_GRAPH = [
    ("tidelink_base", "sdk/cpp/base", "PkgConfig::THRIFT", "sdk/cpp/base/Logger.cpp"),
    ("tidelink_idl_core", "interfaces", "PkgConfig::THRIFT", "build/gen/interfaces/core/core_types.cpp"),
    ("tidelink_core_registry", "core/registry", "tidelink_base;$<LINK_ONLY:tidelink_idl_core>",
     "core/registry/Router.cpp"),
    ("tideplay_client", "tideplay/client", "tidelink_core_registry", "tideplay/client/Player.cpp"),
    ("tpctl", "tools", "tideplay_client", "tools/tpctl.cpp"),
    ("router_tests", "tests/unit/core/registry", "tideplay_client", "tests/unit/core/registry/RouterTest.cpp"),
]
CLEAN_FILES = {
    "interfaces/core.thrift": "struct Device {}\nservice Registrar {}\n",
    "sdk/cpp/base/Logger.h": "#pragma once\n#include <string>\n",
    "sdk/cpp/base/Logger.cpp": '#include "sdk/cpp/base/Logger.h"\n',
    "core/registry/Router.h": '#include "interfaces/core/core_types.h"\n#include "sdk/cpp/base/Logger.h"\n',
    "core/registry/Router.cpp": '#include "core/registry/Router.h"\n',
    "tideplay/client/Player.h": '#include "core/registry/Router.h"\n',
    "tideplay/client/Player.cpp": '#include "tideplay/client/Player.h"\n',
    "tools/tpctl.cpp": '#include "tideplay/client/Player.h"\n#include "sdk/cpp/base/Logger.h"\n',
    "tests/unit/core/registry/RouterTest.cpp": '#include "tools/tpctl.cpp"\n#include <gtk/gtk.h>\n',
}


def write_tree(root, files, graph):
    for path, text in files.items():
        os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)
    graph_file = os.path.join(root, "link-graph.tsv")
    with open(graph_file, "w", encoding="utf-8") as out:
        out.write("PkgConfig::THRIFT\tINTERFACE_LIBRARY\t{}\t\t\t\n".format(root))
        out.write("PkgConfig::GTK\tINTERFACE_LIBRARY\t{}\t\t\t/usr/include/gtk-4.0;/usr/include/glib-2.0\n"
                  .format(root))
        for name, folder, links, sources in graph:
            kind = "EXECUTABLE" if name.endswith(("tests", "bench", "tpctl")) else "STATIC_LIBRARY"
            out.write("\t".join([name, kind, os.path.join(root, folder), links,
                                 os.path.join(root, sources), ""]) + "\n")
    return graph_file


# The fixture's own public headers, in place of the real tree's table.
CLEAN_PUBLIC_HEADERS = {"core/registry": ["core/registry/Router.h"]}


def problems(files=None, graph=None):
    with tempfile.TemporaryDirectory() as root, \
            unittest.mock.patch.dict(check_layers.PUBLIC_HEADERS, CLEAN_PUBLIC_HEADERS, clear=True):
        root = os.path.realpath(root)
        graph_file = write_tree(root, {**CLEAN_FILES, **(files or {})}, graph or CLEAN_GRAPH)
        return check_layers.check(root, check_layers.Graph(graph_file, root))


def with_link(name, links):
    return [(n, f, links if n == name else l, s) for n, f, l, s in CLEAN_GRAPH]


class CheckLayers(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        self.assertEqual(problems(), [])

    def test_each_fault_is_reported(self):
        cases = [
            ("upward include", {"core/registry/Router.cpp": '#include "tideplay/client/Player.h"\n'}, None,
             "core/registry/Router.cpp:1: core/registry/ includes tideplay/client/Player.h of the higher layer"),
            ("toolkit below the application", {"core/registry/Router.cpp": "#include <glib-object.h>\n"}, None,
             "core/registry/Router.cpp:1: core/registry/ is below app/base/ and includes <glib-object.h>"),
            ("bare generated header", {"core/registry/Router.cpp": '#include "Registrar.h"\n'}, None,
             'core/registry/Router.cpp:1: bare generated header "Registrar.h"'),
            ("included but not linked", {}, with_link("tidelink_core_registry", "tidelink_base"),
             "core/registry/Router.h:1: tidelink_core_registry includes interfaces/core/core_types.h but does "
             "not link tidelink_idl_core"),
            ("upward link", {}, with_link("tidelink_base", "tidelink_core_registry"),
             "library tidelink_base (sdk/cpp/base/) links tidelink_core_registry of the higher layer core/registry/"),
            ("toolkit linked below the application", {}, with_link("tidelink_core_registry", "tidelink_base;"
                                                                   "tidelink_idl_core;PkgConfig::GTK"),
             "tidelink_core_registry (core/registry/ is below app/base/) reaches PkgConfig::GTK"),
            ("outside the only-list", {"tools/tpctl.cpp": '#include "core/registry/Router.h"\n'}, None,
             "tools/tpctl.cpp:1: tools/ may include only"),
            ("on the never-list", {"platform/linux/SystemInfo.h": "#pragma once\n",
                                   "tideplay/client/Player.cpp": '#include "platform/linux/SystemInfo.h"\n'}, None,
             "tideplay/client/Player.cpp:1: tideplay/client/ may not include platform/linux/SystemInfo.h"),
            ("not a public header", {"core/registry/Internal.h": "#pragma once\n",
                                     "tideplay/client/Player.cpp": '#include "core/registry/Internal.h"\n'}, None,
             "tideplay/client/Player.cpp:1: core/registry/Internal.h is not a public header of core/registry/"),
            ("a test reaching a header only through another library's links",
             {"tests/unit/core/registry/RouterTest.cpp": '#include "core/registry/Router.h"\n'}, None,
             "tests/unit/core/registry/RouterTest.cpp:1: router_tests includes core/registry/Router.h but does not "
             "name tidelink_core_registry among its own links"),
            ("a benchmark reaching a header only through another library's links",
             {"bench/router/RouterBench.cpp": '#include "bench/Ratio.h"\n',
              "bench/Ratio.h": '#include "sdk/cpp/base/Logger.h"\n'},
             CLEAN_GRAPH + [("router_bench", "bench/router", "tideplay_client", "bench/router/RouterBench.cpp")],
             "bench/Ratio.h:1: router_bench includes sdk/cpp/base/Logger.h but does not name tidelink_base"),
        ]
        for what, files, graph, expected in cases:
            with self.subTest(what):
                found = problems(files, graph)
                self.assertTrue(any(expected in problem for problem in found), found)

    def test_a_test_library_may_build_layer_sources_without_their_library(self):
        # The player's source with only the base library: test code under
        # tests/ passes; the same library in a layer folder does not.
        for folder, reported in (("tests/fuzz", False), ("tools", True)):
            with self.subTest(folder):
                graph = CLEAN_GRAPH + [("fuzz_rules", folder, "tidelink_base", "tideplay/client/Player.cpp")]
                found = [p for p in problems(None, graph) if "fuzz_rules" in p]
                self.assertEqual(bool(found), reported, found)


if __name__ == "__main__":
    unittest.main()
