"""A program's processes as /proc shows them: its descendants (the web
engine's processes are its children, or grandchildren through the sandbox)
and the proportional set size of each (smaps_rollup)."""

import os

# The kernel keeps the first 15 characters of a program's name.
WEB_PROCESS = "WebKitWebProces"
NETWORK_PROCESS = "WebKitNetworkPr"


def _stat(pid):
    """(name, parent pid) of a process, or None once it has gone."""
    try:
        with open("/proc/%d/stat" % pid, encoding="utf-8", errors="replace") as stat:
            text = stat.read()
    except OSError:
        return None
    # The name is in parentheses and may hold any character.
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[1])


def descendants(root):
    """{pid: name} of every living process below root (root excluded)."""
    parents = {}
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = _stat(int(entry))
        if stat:
            names[int(entry)], parents[int(entry)] = stat
    found = {}
    frontier = [root]
    while frontier:
        parent = frontier.pop()
        for pid, ppid in parents.items():
            if ppid == parent and pid not in found:
                found[pid] = names[pid]
                frontier.append(pid)
    return found


def web_processes(root):
    """The pids of root's web content processes."""
    return sorted(pid for pid, name in descendants(root).items() if name == WEB_PROCESS)


def _rollup(pid):
    """The KiB figures of a process's smaps_rollup; empty once it has gone."""
    figures = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid, encoding="utf-8") as rollup:
            for line in rollup:
                fields = line.split()
                if len(fields) == 3 and fields[2] == "kB":
                    figures[fields[0].rstrip(":")] = int(fields[1])
    except OSError:
        pass
    return figures


def pss_kb(pid):
    """A process's proportional set size in KiB; 0 once it has gone."""
    return _rollup(pid).get("Pss", 0)


def footprint(root):
    """PSS in KiB of root and of its processes by kind: a dict with
    "program", "web" (content processes), "network", "other" (sandbox and
    bus helpers), "total" and "web_count"; "private" is the memory of them
    all that no other process maps (KiB)."""
    own = _rollup(root)
    sizes = {"program": own.get("Pss", 0), "web": 0, "network": 0, "other": 0, "web_count": 0,
             "private": own.get("Private_Clean", 0) + own.get("Private_Dirty", 0)}
    for pid, name in descendants(root).items():
        figures = _rollup(pid)
        size = figures.get("Pss", 0)
        sizes["private"] += figures.get("Private_Clean", 0) + figures.get("Private_Dirty", 0)
        if name == WEB_PROCESS:
            sizes["web"] += size
            sizes["web_count"] += 1
        elif name == NETWORK_PROCESS:
            sizes["network"] += size
        else:
            sizes["other"] += size
    sizes["total"] = sizes["program"] + sizes["web"] + sizes["network"] + sizes["other"]
    return sizes


def pss_by_mapping(pid, fields=("Pss:",)):
    """{mapping: size in KiB} of one process from its smaps, summing the
    given fields (PSS unless told): a file by its path, anonymous memory as
    "[anon]", the kernel's names ([heap], [stack]) as they stand."""
    sizes = {}
    name = None
    try:
        with open("/proc/%d/smaps" % pid, encoding="utf-8", errors="replace") as smaps:
            for line in smaps:
                first = line.split(None, 1)[0]
                if "-" in first and not first.endswith(":"):
                    columns = line.split(None, 5)
                    name = columns[5].strip() if len(columns) > 5 else "[anon]"
                elif first in fields:
                    sizes[name] = sizes.get(name, 0) + int(line.split()[1])
    except OSError:
        pass
    return sizes
