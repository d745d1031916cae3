#!/usr/bin/python3
"""Every text of the program that names a phone or a tablet, its places, a
tap, battery power or the App Store has a desktop wording in the wording
table (app/base/Localization.cpp). The scan reads the string literals of the
application's folders; log lines, user agents and the store's request
headers are no text a user reads."""

import os
import re
import unittest

SOURCE = os.environ["ORBELLE_SOURCE"]
FOLDERS = ["app", "ui", "browser", "main"]
TABLE = os.path.join(SOURCE, "app", "base", "Localization.cpp")
PHONE_WORDS = re.compile(r"iPad|iPhone|\biOS\b|iCloud|\b[Tt]ap(s|ped|ping)?\b|[Bb]attery|App ?Store|\bphone|tablet")
LOG_CALL = re.compile(r"\bAPPLOG[A-Z]?\s*\(\s*$")
# Sent to web sites and the store, never shown.
NOT_SHOWN = re.compile(r"^(Mozilla/5\.0 |AppStore/\d| like Mac OS X\) AppleWebKit/|X-Apple-Store-Front: )")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "r": "\r"}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(1)), text)


def literals(source):
    """(text, code before it) of each string literal, adjacent pieces joined;
    comments, character literals and raw strings skipped."""
    found = []
    code = []
    at = 0
    pending = None  # [text, code before] of a literal that may continue
    while at < len(source):
        if source.startswith("//", at):
            at = source.find("\n", at)
            at = len(source) if at < 0 else at
            continue
        if source.startswith("/*", at):
            at = source.find("*/", at) + 2
            continue
        if source.startswith('R"', at) and not (at and (source[at - 1].isalnum() or source[at - 1] == "_")):
            delimiter = source[at + 2:source.index("(", at)]
            at = source.index(")" + delimiter + '"', at) + len(delimiter) + 2
        elif source[at] == "'":
            match = re.compile(r"'(\\.|[^'\\])*'").match(source, at)
            at = match.end() if match else at + 1
        elif source[at] == '"':
            match = re.compile(r'"((?:\\.|[^"\\\n])*)"').match(source, at)
            piece = unescape(match.group(1))
            if pending is not None:
                pending[0] += piece
            else:
                pending = [piece, "".join(code[-200:])]
            at = match.end()
            continue
        elif source[at].isspace():
            at += 1
            continue
        else:
            code.append(source[at])
            at += 1
        if pending is not None:
            found.append(tuple(pending))
            pending = None
    if pending is not None:
        found.append(tuple(pending))
    return found


def table_keys():
    """The texts of the table's rows: the first literal of each {..., ...} pair."""
    with open(TABLE, encoding="utf-8") as file:
        source = file.read()
    body = source[source.index("kDesktopWordings[] = {"):]
    body = body[:body.index("\n};")]
    pieces = literals(body)
    return {text for index, (text, _) in enumerate(pieces) if index % 2 == 0}


class DesktopWordsTest(unittest.TestCase):
    def test_the_scan_reads_literals_as_the_compiler_does(self):
        found = literals('x = "a" // "b"\n "c"; /* "d" */ f(\'"\', R"(e)", "f\\n" "g");')
        self.assertEqual([text for text, _ in found], ["ac", "f\ng"])

    def test_every_text_naming_a_phone_has_a_desktop_wording(self):
        keys = table_keys()
        missing = []
        for folder in FOLDERS:
            for root, _, files in os.walk(os.path.join(SOURCE, folder)):
                for name in sorted(files):
                    if not name.endswith((".cpp", ".h")) or os.path.join(root, name) == TABLE:
                        continue
                    path = os.path.join(root, name)
                    with open(path, encoding="utf-8") as file:
                        for text, before in literals(file.read()):
                            # Identifiers, keys and action names hold no blank.
                            if " " not in text or not PHONE_WORDS.search(text) or LOG_CALL.search(before) or \
                                    NOT_SHOWN.search(text):
                                continue
                            if text not in keys:
                                missing.append("%s: %r" % (os.path.relpath(path, SOURCE), text))
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main()
