#!/usr/bin/python3
"""scripts/check_map.py on a made-up checkout: a true map passes, and each
stale name or unnamed top folder is reported with its place."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("ORBELLE_SCRIPTS",
                                  os.path.join(os.path.dirname(__file__), "..", "..", "..", "scripts")))
import check_map  # noqa: E402

TREE = [
    ".gitignore",
    "app/cast/CastSession.h", "app/cast/CastSession.cpp",
    "core/messaging/MessageableThread.h",
    "interfaces/core.thrift",
    "scripts/check_map.py",
    "tests/support/Fixture.h",
]
IGNORE = "build/\n/.cache/\n*.pyc\n"

# Every kind of name the checker reads, all true.
TRUE_MAP = """# Architecture

`core/messaging/` (public: `MessageableThread.h`); its folders: `messaging/`.
`app/cast/CastSession` makes `app/cast/CastSession::handOver` calls; the generated
`"interfaces/core/core_types.h"`; tests in `tests/<kind>/` and `support/`.
Not repository paths: `build/<preset>/gen/`, `/etc/os-release`, `$XDG_CACHE_HOME/x/y`,
`libexec/orbelle/`, `orbelle://a/b`, `a.b=c/d`, `.cpp`, `<name>_bench`, `text`.
See [the check](../scripts/check_map.py) and [a site](https://example.org/a/b).

```sh
scripts/missing.sh   # commands in a fence are no names
```
"""

TRUE_README = """# Project

## Layout

- `app/`: the application
- `core/`: the stack, with `core/messaging/`
- `interfaces/`: the interfaces
- `scripts/`: `scripts/check_map.py`
- `tests/`: tests

## Build

`scripts/elsewhere.sh` is outside the layout.
"""


def problems(architecture=TRUE_MAP, readme=TRUE_README, extra=()):
    with tempfile.TemporaryDirectory() as root:
        for path in TREE + list(extra):
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(IGNORE if path == ".gitignore" else "")
        os.makedirs(os.path.join(root, "docs"))
        os.makedirs(os.path.join(root, "build", "debug"))
        os.makedirs(os.path.join(root, ".cache"))
        for path, text in (("docs/architecture.md", architecture), ("README.md", readme)):
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        return check_map.check(root)


class CheckMap(unittest.TestCase):
    def test_a_true_map_passes(self):
        # docs/ is named by the README of this tree only through its own line.
        self.assertEqual(problems(readme=TRUE_README.replace("- `tests/`", "- `docs/`: this map\n- `tests/`")), [])

    def test_each_stale_name_is_reported_with_its_line(self):
        readme = TRUE_README.replace("- `tests/`", "- `docs/`: this map\n- `tests/`")
        cases = [
            ("a moved header", "x\n`app/cast/CastState.h`\n", readme,
             "docs/architecture.md:2: names app/cast/CastState.h, which does not exist"),
            ("a gone folder", "`ui/browser/`\n", readme,
             "docs/architecture.md:1: names ui/browser/, which does not exist"),
            ("a class's gone files", "`app/cast/CastRecord::next`\n", readme,
             "docs/architecture.md:1: names app/cast/CastRecord, which does not exist"),
            ("a bare file name no file has", "`Gone.h`\n", readme,
             "docs/architecture.md:1: names Gone.h, which does not exist"),
            ("an interface that is not there", "`interfaces/player/player_types.h`\n", readme,
             "docs/architecture.md:1: names interfaces/player/player_types.h, which does not exist"),
            ("a relative folder nothing ends in", "`registry/`\n", readme,
             "docs/architecture.md:1: names registry/, which does not exist"),
            ("after a fence, past a span that breaks its line",
             "```sh\nscripts/missing.sh\n```\nThe `media\nlist` thread; `app/gone/`\n", readme,
             "docs/architecture.md:5: names app/gone/, which does not exist"),
            ("a stale link", "[map](../docs/gone.md)\n", readme,
             "docs/architecture.md:1: names docs/gone.md, which does not exist"),
            ("a stale path in the layout", TRUE_MAP, readme.replace("`core/messaging/`", "`core/auth/`"),
             "README.md:6: names core/auth/, which does not exist"),
        ]
        for name, architecture, given_readme, expected in cases:
            with self.subTest(name):
                self.assertEqual(problems(architecture, given_readme), [expected])

    def test_every_top_folder_is_named_in_the_layout(self):
        self.assertEqual(problems(extra=["tools/tpctl.cpp"]), [
            "README.md:3: the layout does not name the top folder docs/",
            "README.md:3: the layout does not name the top folder tools/",
        ])
        self.assertEqual(problems(readme="# Project\n"), ['README.md: no "## Layout" section'])


if __name__ == "__main__":
    unittest.main()
