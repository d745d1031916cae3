#!/usr/bin/python3
"""Checks that the project's map names only what exists.

Fails when
  - a repository path that docs/architecture.md names (in backticks or as a
    link) does not exist;
  - a path named in README.md's layout section does not exist;
  - a top folder of the repository is not named in README.md's layout.

What counts as a repository path: a backticked text (its first word, cut at
"::" or a "<placeholder>") that holds a "/" or ends in a source file's
suffix. It exists when it is a file or folder from the repository's root, a
class's files without their suffix ("app/base/GlibMainQueue"), code the
Thrift generator makes from an interface ("interfaces/core/core_types.h"),
or, written relative to a folder the text just named ("messaging/"), the
tail of a repository path. A bare file name must be some file's name.
Build, install and system paths ("build/...", "/etc/...", "$HOME/...") are
no repository paths.

usage: check_map.py --source <repository>
"""

import argparse
import os
import re
import sys

MAP = "docs/architecture.md"
README = "README.md"
LAYOUT_HEADING = "## Layout"

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".py", ".sh", ".cmake", ".thrift", ".md", ".txt", ".tsv")
# First path segments of build trees and install places, never in the repository.
NOT_REPOSITORY = ("build", "libexec")
SKIPPED_TREES = {".git", "build", "__pycache__"}
BACKTICKED = re.compile(r"`([^`]+)`")
LINK_TARGET = re.compile(r"\]\(([^)\s#]+)")


def outside_fences(text):
    """The text with its fenced code blocks (commands, not names) blanked,
    line for line."""
    kept, fenced = [], False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            kept.append("")
            continue
        kept.append("" if fenced else line)
    return "\n".join(kept)


def candidate(span):
    """The repository path a backticked text names, or None."""
    words = span.strip().strip("\"'").split()
    if not words:
        return None
    text = words[0].strip("\"'")
    if "://" in text or "=" in text or text.startswith(("/", "~", "$", "-", "*", "@")):
        return None
    text = text.split("::")[0]
    if "<" in text:
        text = text[:text.index("<")]
        if not text.endswith("/"):
            return None
    text = text.rstrip(",.;:)")
    if not text or text.split("/")[0] in NOT_REPOSITORY:
        return None
    if "/" in text:
        return text
    # A bare suffix (".cpp") names no file.
    if text.endswith(SOURCE_SUFFIXES) and not text.startswith("."):
        return text
    return None


def named_paths(text, folder=""):
    """(line number, path) of each repository path a markdown text in
    `folder` names; a link's target is resolved from that folder."""
    found = []
    body = outside_fences(text)

    def line_of(match):
        return body.count("\n", 0, match.start()) + 1

    # A span may go on over a line break.
    for match in BACKTICKED.finditer(body):
        path = candidate(match.group(1))
        if path:
            found.append((line_of(match), path))
    for match in LINK_TARGET.finditer(body):
        target = match.group(1)
        if "://" not in target and not target.startswith(("/", "mailto:")):
            found.append((line_of(match), os.path.normpath(os.path.join(folder, target))))
    return sorted(found)


class Repository:
    """The files and folders of a checkout, build trees left out."""

    def __init__(self, root):
        self.root = root
        self.entries = set()
        self.names = set()
        for directory, folders, files in os.walk(root):
            folders[:] = [f for f in folders if f not in SKIPPED_TREES and not f.startswith("build")]
            relative = os.path.relpath(directory, root)
            for name in folders + files:
                path = name if relative == "." else relative + "/" + name
                self.entries.add(path)
            self.names.update(files)

    def exists(self, path):
        if "/" not in path:
            return path in self.names or path.rstrip("/") in self.entries
        path = os.path.normpath(path)
        if self._at(path):
            return True
        if path.startswith(".."):
            return False
        # Generated from interfaces/<name>.thrift into interfaces/<name>/.
        parts = path.split("/")
        if parts[0] == "interfaces" and len(parts) > 2 and parts[1] + ".thrift" in self.names:
            return ("interfaces/" + parts[1] + ".thrift") in self.entries
        # Relative to a folder named just before it.
        if parts[0] not in self.top_entries():
            return any(entry.endswith("/" + path) and self._at(entry) for entry in self.entries)
        return False

    def _at(self, path):
        return path in self.entries or any(path + suffix in self.entries for suffix in (".h", ".cpp"))

    def top_entries(self):
        return {entry for entry in self.entries if "/" not in entry}

    def top_folders(self):
        ignored = ignored_names(self.root)
        return sorted(entry for entry in self.top_entries()
                      if os.path.isdir(os.path.join(self.root, entry)) and entry not in ignored)


def ignored_names(root):
    """Top-level names .gitignore leaves out (its plain name patterns)."""
    names = set(SKIPPED_TREES)
    try:
        with open(os.path.join(root, ".gitignore"), encoding="utf-8") as lines:
            for line in lines:
                line = line.strip()
                if line and not line.startswith("#") and not any(c in line for c in "*?[!"):
                    names.add(line.strip("/"))
    except OSError:
        pass
    return names


def layout_section(readme):
    """README's layout section: from its heading to the next heading."""
    lines = readme.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == LAYOUT_HEADING)
    except StopIteration:
        return None, 0
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return "\n".join(lines[start:end]), start


def read(root, path):
    try:
        with open(os.path.join(root, path), encoding="utf-8") as text:
            return text.read()
    except OSError:
        return None


def check(root):
    repository = Repository(root)
    problems = []
    architecture = read(root, MAP)
    if architecture is None:
        problems.append(f"{MAP}: missing")
    else:
        for number, path in named_paths(architecture, os.path.dirname(MAP)):
            if not repository.exists(path):
                problems.append(f"{MAP}:{number}: names {path}, which does not exist")
    readme = read(root, README)
    layout, offset = layout_section(readme or "")
    if layout is None:
        problems.append(f"{README}: no \"{LAYOUT_HEADING}\" section")
        return problems
    for number, path in named_paths(layout):
        if not repository.exists(path):
            problems.append(f"{README}:{offset + number}: names {path}, which does not exist")
    named = {path.rstrip("/") for _, path in named_paths(layout)}
    for folder in repository.top_folders():
        if folder not in named:
            problems.append(f"{README}:{offset + 1}: the layout does not name the top folder {folder}/")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    problems = check(os.path.realpath(args.source))
    for problem in problems:
        print(problem)
    print(f"map: {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
