#!/usr/bin/python3
"""The footprint of a scripted session, beside a bare web view loading the
same pages (what the web engine itself costs), measured in the same run.

Runs inside tests/e2e/run_e2e.py --simtv (a namespace harness with a
simulated TV, a private bus and display): the footprint target does that.

    footprint_session.py --anchor BARE_WEB_VIEW [--idle-minutes M]

First the anchor alone: it loads the three pages and settles; its PSS (with
its web processes) is taken. Then orbelle: start, the three pages, one of
them cast to the TV, a pop-up opened and closed, every screen visited, then
M minutes idle (15 by default) with figures at a third of the idle time and
at its end (the 5th and 15th minute of a full run). Each figure is the PSS
(/proc/PID/smaps_rollup) of the program, of its web content processes, of
its network process and of its other helpers, and the total against the
anchor's; then the private memory of them all (what no other process maps,
so it does not move with what else runs on the machine) against the
anchor's. At the end, where the program's PSS and its largest web
process's go, by mapping."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

from orbelle_session import OrbelleSession, wait_until, write_clip
from origin_log import ORIGIN_SERVER, serve_here
from process_tree import WEB_PROCESS, descendants, footprint, pss_by_mapping, pss_kb
from simtv_log import TvLog

CONNECT_TIMEOUT = 60
PAGE_TIMEOUT = 60
# After a page has loaded, its scripts and the engine's caches come to rest.
SETTLE_SECONDS = 5
GOAL = 1.3
SCREENS = ["settings", "bookmarks", "local-media", "about", "browser"]
# Mappings listed per process in the closing profile.
PROFILE_ROWS = 12

ARTICLE = ("<!doctype html><meta charset=utf-8><title>Article</title>"
           "<style>body{font:16px/1.5 serif;max-width:46em;margin:auto} h2{color:#345}</style>"
           "<h1>Article</h1>%s<script>document.title += ' (' + document.querySelectorAll('p').length + ')';</script>")
GALLERY = ("<!doctype html><meta charset=utf-8><title>Gallery</title>"
           "<style>img{width:30%%;margin:1%%}</style><h1>Gallery</h1>%s")
VIDEO = ("<!doctype html><meta charset=utf-8><title>Clip</title>"
         "<h1>Clip</h1><video src=\"clip.mp4\" muted controls></video>")
# A click anywhere opens the pop-up, of another site and without an opener
# as a link to a new window opens one; a click in the pop-up closes it.
OPENER = ("<!doctype html><meta charset=utf-8><title>Opener</title>"
          "<style>html,body{height:100%%;margin:0}</style>"
          "<body onclick=\"window.open('%s/popup.html', '_blank', 'noopener')\"><h1>Click to open</h1></body>")
POPUP = ("<!doctype html><meta charset=utf-8><title>Pop-up</title>"
         "<style>html,body{height:100%;margin:0}</style>"
         "<body onclick=\"window.close()\"><h1>Click to close</h1></body>")


def write_pages(root, popup_base):
    os.makedirs(root, exist_ok=True)
    paragraphs = "".join("<h2>Section %d</h2><p>%s</p>" % (n, "Lorem ipsum dolor sit amet, consectetur. " * 40)
                         for n in range(40))
    files = {"article.html": ARTICLE % paragraphs, "video.html": VIDEO, "opener.html": OPENER % popup_base,
             "popup.html": POPUP}
    images = []
    for n, source in enumerate(("testsrc", "smptebars", "mandelbrot", "rgbtestsrc", "testsrc2", "cellauto")):
        name = "image%d.png" % n
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "%s=size=1280x720" % source, "-frames:v", "1", os.path.join(root, name)],
                       check=True, timeout=120)
        images.append('<img src="%s" alt="">' % name)
    files["gallery.html"] = GALLERY % "".join(images)
    for name, text in files.items():
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            out.write(text)
    write_clip(os.path.join(root, "clip.mp4"))


def row(label, sizes, anchor=None):
    mib = lambda kb: kb / 1024.0
    line = "%-26s %9.1f %4d %9.1f %9.1f %9.1f %9.1f" % (
        label, mib(sizes["program"]), sizes["web_count"], mib(sizes["web"]), mib(sizes["network"]),
        mib(sizes["other"]), mib(sizes["total"]))
    line += " %7.2fx" % (sizes["total"] / float(anchor["total"])) if anchor else " %8s" % ""
    # Private memory is not shared with other programs that map the same
    # libraries, so it does not move with what else runs.
    line += " %9.1f" % mib(sizes["private"])
    if anchor:
        line += " %7.2fx" % (sizes["private"] / float(anchor["private"]))
    print(line, flush=True)


def header():
    print("PSS in MiB                   program  web  web procs   network    others     total  / anchor"
          "   private  / anchor", flush=True)


def measure_anchor(binary, pages):
    """The bare web view's footprint once it has loaded the pages."""
    anchor = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              env=dict(os.environ, NO_AT_BRIDGE="1"))
    try:
        if anchor.stdout.readline().strip() != "ready":
            raise RuntimeError("the anchor did not start")
        for page in pages:
            anchor.stdin.write(page + "\n")
            anchor.stdin.flush()
            while True:
                line = anchor.stdout.readline()
                if not line:
                    raise RuntimeError("the anchor ended")
                if line.strip() == "loaded " + page:
                    break
            time.sleep(SETTLE_SECONDS)
        return footprint(anchor.pid)
    finally:
        anchor.stdin.close()
        try:
            anchor.wait(timeout=20)
        except subprocess.TimeoutExpired:
            anchor.kill()
            anchor.wait()


def profile(label, pid):
    """Where one process's PSS goes, by mapping, largest first."""
    sizes = pss_by_mapping(pid)
    print("%s (pid %d): %.1f MiB PSS, largest mappings:" % (label, pid, pss_kb(pid) / 1024.0))
    for name, size in sorted(sizes.items(), key=lambda item: -item[1])[:PROFILE_ROWS]:
        print("  %9.1f MiB  %s" % (size / 1024.0, name))
    sys.stdout.flush()


# Written pages no other process maps: unlike PSS or clean pages, a program
# elsewhere on the machine mapping the same libraries does not move them.
DIRTY = ("Private_Dirty:",)


def dirty_by_mapping(pid):
    """{(process kind, mapping): private dirty KiB} over the program and its
    web processes."""
    sizes = {}
    kinds = {pid: "orbelle"}
    kinds.update({p: "web" for p, name in descendants(pid).items() if name == WEB_PROCESS})
    for process, kind in kinds.items():
        for name, size in pss_by_mapping(process, DIRTY).items():
            sizes[(kind, name)] = sizes.get((kind, name), 0) + size
    return sizes


def growth_profile(before, after, minutes):
    """Where the private dirty memory grew or shrank between two idle
    checkpoints, by process kind and mapping, the largest changes first."""
    changes = {key: after.get(key, 0) - before.get(key, 0) for key in set(before) | set(after)}
    print("private dirty memory from %.1f to %.1f min of idling, largest changes:" % minutes)
    for (kind, name), change in sorted(changes.items(), key=lambda item: -abs(item[1]))[:PROFILE_ROWS]:
        if change:
            print("  %+9.1f MiB  %-8s %s" % (change / 1024.0, kind, name))
    sys.stdout.flush()


def click(session, x, y):
    window = wait_until(lambda: session.windows())[0]
    subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"],
                   env=session.env, check=True, timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--anchor", required=True, help="the bare web view program")
    parser.add_argument("--idle-minutes", type=float, default=15.0)
    parser.add_argument("--renderer", help="GSK_RENDERER for orbelle (the end-to-end runs' cairo otherwise)")
    args = parser.parse_args()
    for tool in ("ffmpeg", "xdotool"):
        if shutil.which(tool) is None:
            print("footprint: %s is needed" % tool, file=sys.stderr)
            return 1

    tv = TvLog()
    env = {"ORBELLE_LAN_INTERFACE": "eth0"}
    if args.renderer:
        env["GSK_RENDERER"] = args.renderer
    session = OrbelleSession(env=env)
    pages_root = os.path.join(session.root, "pages")
    os.makedirs(pages_root)
    server, origin = serve_here(pages_root, os.path.join(session.root, "origin.log"))
    popup_server = subprocess.Popen(["/usr/bin/python3", ORIGIN_SERVER, "--bind", "127.0.0.1", "--root", pages_root],
                                    stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        popup_port = json.loads(popup_server.stdout.readline())["port"]
        # Its request lines are not read: a pop-up's two requests fit the pipe.
        write_pages(pages_root, "http://127.0.0.1:%d" % popup_port)
        pages = [origin.base + "/" + name for name in ("article.html", "gallery.html", "video.html")]
        anchor = measure_anchor(args.anchor, pages)
        header()
        row("anchor: bare web view", anchor)

        session.write_settings_after_first_run(pages[0])
        session.start()
        tv.wait_call("addStatusCallback", timeout=CONNECT_TIMEOUT)
        time.sleep(SETTLE_SECONDS)
        row("orbelle started", footprint(session.process.pid), anchor)

        for page in pages[1:]:
            shown = len(session.lines())
            session.activate("open-url", page)
            if page.endswith("video.html"):
                session.wait_for_line(re.escape('found video row "Tap here to cast video:" "%s/clip.mp4"'
                                                % origin.base), timeout=PAGE_TIMEOUT, after=shown)
            else:
                origin.wait_request(page[len(origin.base):], timeout=PAGE_TIMEOUT)
            time.sleep(SETTLE_SECONDS)
        row("three pages loaded", footprint(session.process.pid), anchor)

        # The splash picture's load is answered before a pick counts.
        tv.wait_call("setMediaSource", where=lambda r: r["args"].get("metadataJson") == '{"title":"Orbelle"}')
        mark = tv.mark()
        shown = len(session.lines())
        for _ in range(3):
            session.activate("cast-video", 0)
            try:
                tv.wait_call("setMediaSource", after=mark, timeout=15,
                             where=lambda r: str(r["args"].get("source", "")).endswith("/clip.mp4"))
                break
            except AssertionError:
                continue
        # The question after a cast is answered, as a user would.
        session.wait_for_alert(title=r"Video loaded\?", after=shown, timeout=PAGE_TIMEOUT)
        session.answer_alert(0)
        time.sleep(SETTLE_SECONDS)
        row("video cast", footprint(session.process.pid), anchor)

        shown = len(session.lines())
        session.activate("open-url", origin.base + "/opener.html")
        origin.wait_request("/opener.html", timeout=PAGE_TIMEOUT)
        time.sleep(SETTLE_SECONDS)
        click(session, 400, 400)
        session.wait_for_alert(title="Popup detected", after=shown)
        session.answer_alert(2)  # "Open as Popup"
        time.sleep(SETTLE_SECONDS)
        row("pop-up open", footprint(session.process.pid), anchor)
        click(session, 400, 400)
        time.sleep(SETTLE_SECONDS)
        row("pop-up closed", footprint(session.process.pid), anchor)

        for screen in SCREENS:
            session.activate("menu-select", screen)
            time.sleep(SETTLE_SECONDS)
        row("every screen visited", footprint(session.process.pid), anchor)

        idle = args.idle_minutes * 60.0
        started = time.monotonic()
        figures = []
        mappings = []
        for checkpoint in (idle / 3.0, idle):
            time.sleep(max(0.0, started + checkpoint - time.monotonic()))
            sizes = footprint(session.process.pid)
            figures.append(sizes)
            mappings.append(dirty_by_mapping(session.process.pid))
            row("idle %.1f min" % (checkpoint / 60.0), sizes, anchor)
        growth = (figures[1]["total"] - figures[0]["total"]) / 1024.0
        print("growth from %.1f to %.1f min of idling: %+.1f MiB" % (idle / 180.0, idle / 60.0, growth))
        growth_profile(mappings[0], mappings[1], (idle / 180.0, idle / 60.0))
        print("orbelle after idling against the bare web view: ratio %.2f (goal <= %.1f)" %
              (figures[1]["total"] / float(anchor["total"]), GOAL), flush=True)
        pid = session.process.pid
        profile("orbelle", pid)
        web = [p for p, name in descendants(pid).items() if name == WEB_PROCESS]
        if web:
            profile("its largest web process", max(web, key=pss_kb))
        session.quit(timeout=30)
        return 0
    finally:
        session.close()
        for process in (server, popup_server):
            process.kill()
            process.wait()


if __name__ == "__main__":
    sys.exit(main())
