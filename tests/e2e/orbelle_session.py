"""The real orbelle program under test: started with private XDG folders on
the session bus and display that run_e2e.py provides, driven through the
actions it exports on the bus (org.gtk.Actions, as any D-Bus client would)
and watched through its log lines on standard error, its alerts, MPRIS and
the files it writes. Only the standard library and gdbus."""

import configparser
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

APP_ID = "org.orbelle.Orbelle"
OBJECT_PATH = "/org/orbelle/Orbelle"
MPRIS_NAME = "org.mpris.MediaPlayer2.orbelle"
MPRIS_PATH = "/org/mpris/MediaPlayer2"
# Generous: a loaded machine starts the program and its web process slowly;
# a passing test never waits this long.
DEADLINE = 45.0
# A loopback port where nothing listens (and that the web engine does not
# refuse to load, as it does the well-known ones).
CLOSED_SITE = "http://127.0.0.1:2/"
# The flags a finished first run, the intro's included, leaves set.
FIRST_RUN_FLAGS = ["firstRunDone10", "firstRunDone16", "firstRunDone18", "firstRunDone115", "firstRunDone38",
                   "showIntroDone"]
# A GLib critical the program logged (the default log handler's form):
# an object used after it went or of the wrong type.
CRITICAL = re.compile(r"-CRITICAL \*\*")
# The stand-in mail program: the default mailto: handler, and an
# xdg-email hook on PATH that writes the address it is given to a file.
MAIL_DESKTOP_FILE = """[Desktop Entry]
Type=Application
Name=Test Mail
Exec=/bin/true %u
MimeType=x-scheme-handler/mailto;
"""
MIMEAPPS = """[Default Applications]
x-scheme-handler/mailto=orbelle-test-mail.desktop
"""
MAIL_HOOK = """#!/bin/sh
printf '%%s' "$1" > '%s'
"""
ALERT = re.compile(r'alert shown tag=(?P<tag>-|-?\d+) title="(?P<title>.*)" message="(?P<message>.*)"')


class SessionError(AssertionError):
    pass


def gvariant_text(value):
    """A Python value as GVariant text for gdbus: bool, int (int32), float,
    str, or a string already wrapped by the caller as ("raw", text)."""
    if isinstance(value, tuple) and value[:1] == ("raw",):
        return value[1]
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return "int32 %d" % value
    if isinstance(value, float):
        return "double %r" % value
    if isinstance(value, str):
        return "'%s'" % value.replace("\\", "\\\\").replace("'", "\\'")
    raise TypeError("no GVariant text for %r" % (value,))


class OrbelleSession:
    """One profile (HOME and XDG folders under root) and at most one running
    primary instance at a time. A new root is made unless one is given, so
    a test can start the program on the same profile again."""

    def __init__(self, root=None, binary=None, env=None):
        self.binary = binary or os.environ["ORBELLE_BINARY"]
        self.root = root or tempfile.mkdtemp(prefix="orbelle-", dir=os.environ.get("ORBELLE_E2E_WORK"))
        self.folders = {}
        for name in ("home", "config", "data", "cache", "state", "runtime"):
            path = os.path.join(self.root, name)
            os.makedirs(path, mode=0o700, exist_ok=True)
            self.folders[name] = path
        # The build's GStreamer registry (ORBELLE_GST_REGISTRY): a fresh cache
        # would cost the web process a scan of every plugin.
        registry = os.environ.get("ORBELLE_GST_REGISTRY")
        gst_cache = os.path.join(self.folders["cache"], "gstreamer-1.0")
        if registry and os.path.isdir(registry) and not os.path.exists(gst_cache):
            shutil.copytree(registry, gst_cache)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.folders["home"],
            "XDG_CONFIG_HOME": self.folders["config"],
            "XDG_DATA_HOME": self.folders["data"],
            "XDG_CACHE_HOME": self.folders["cache"],
            "XDG_STATE_HOME": self.folders["state"],
        })
        # The session bus socket lives in the XDG_RUNTIME_DIR of run_e2e.py;
        # the program gets a runtime folder of this profile for its own.
        self.env["XDG_RUNTIME_DIR"] = self.folders["runtime"]
        self.env.pop("ORBELLE_STACK_DIR", None)
        # The product's sites on a loopback port where nothing listens: a
        # test never reaches outside hosts (a test may give its own origin).
        self.env.update({
            "ORBELLE_SITE_BASE": CLOSED_SITE,
            "ORBELLE_LIST_PUBLISHER_BASE": CLOSED_SITE + "lists/",
            "ORBELLE_LIST_MAKER_BASE": CLOSED_SITE + "lists/",
            # No accessibility bus here: keep its warnings out of the log.
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
        })
        self.env.update(env or {})
        self.process = None
        # A hosts file of this profile's own, once use_hosts gave one.
        self.hosts = None
        self._lines = []
        # Every critical of every run of this profile, kept across starts.
        self.criticals = []
        self._changed = threading.Condition()
        self._reader = None

    # -- where the program keeps things ------------------------------------
    @property
    def settings_path(self):
        return os.path.join(self.folders["config"], "orbelle", "settings.ini")

    @property
    def group_settings_path(self):
        return os.path.join(self.folders["config"], "orbelle", "group.orbelle.ini")

    @property
    def documents(self):
        return os.path.join(self.folders["data"], "orbelle", "Documents")

    @property
    def tmp(self):
        return os.path.join(self.folders["cache"], "orbelle", "tmp")

    @property
    def crash_dump(self):
        return os.path.join(self.folders["state"], "orbelle", "crash.dump")

    def settings(self, path=None):
        """The [Settings] group of settings.ini (or another key file) as a dict;
        empty when the file does not exist."""
        parser = configparser.RawConfigParser(strict=False, interpolation=None)
        parser.optionxform = str
        parser.read(path or self.settings_path, encoding="utf-8")
        return dict(parser["Settings"]) if parser.has_section("Settings") else {}

    def write_settings(self, values):
        """Before a start: settings.ini holding only these [Settings] keys."""
        path = self.settings_path
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write("[Settings]\n")
            for key, value in values.items():
                out.write("%s=%s\n" % (key, value))

    def prefer_style(self, dark):
        """Before a start: the desktop's light or dark preference, as GNOME
        keeps it (the colour-scheme key, here in GSettings' key-file back
        end) and as the toolkit's own theme setting says it, for a program
        that reads no colour scheme. Animations and the blinking caret off,
        so that pictures of the screen settle."""
        keyfile = os.path.join(self.folders["config"], "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(keyfile), mode=0o700, exist_ok=True)
        with open(keyfile, "w", encoding="utf-8") as out:
            out.write("[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % ("prefer-dark" if dark else "default"))
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        gtk = os.path.join(self.folders["config"], "gtk-4.0", "settings.ini")
        os.makedirs(os.path.dirname(gtk), mode=0o700, exist_ok=True)
        with open(gtk, "w", encoding="utf-8") as out:
            out.write("[Settings]\ngtk-theme-name=%s\ngtk-enable-animations=false\ngtk-cursor-blink=false\n" %
                      ("Adwaita-dark" if dark else "Adwaita"))

    def install_mail_program(self):
        """Before a start: a mail program for mailto: addresses (xdg-email's
        hook stands in for it); answers the file where it writes the
        address it got."""
        hooks = os.path.join(self.root, "hooks")
        os.makedirs(hooks)
        received = os.path.join(self.root, "mailto.txt")
        hook = os.path.join(hooks, "xdg-email-hook.sh")
        with open(hook, "w", encoding="utf-8") as out:
            out.write(MAIL_HOOK % received)
        os.chmod(hook, stat.S_IRWXU)
        self.env["PATH"] = hooks + os.pathsep + self.env["PATH"]
        applications = os.path.join(self.folders["data"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "orbelle-test-mail.desktop"), "w", encoding="utf-8") as out:
            out.write(MAIL_DESKTOP_FILE)
        with open(os.path.join(self.folders["config"], "mimeapps.list"), "w", encoding="utf-8") as out:
            out.write(MIMEAPPS)
        return received

    def write_settings_after_first_run(self, homepage):
        """Before a start: settings.ini as the first run leaves it with the
        automatic connect and the playback bar on, and that start page."""
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        values.update({"autoconnect": "true", "playbar": "true", "homepage": homepage})
        self.write_settings(values)

    def use_hosts(self, names):
        """Before a start: the program resolves these names ({name: address})
        besides localhost, from a hosts file of this profile's own, bound
        over /etc/hosts in a mount namespace of the program's own (the
        machine's file stays as it is; needs root)."""
        self.hosts = os.path.join(self.root, "hosts")
        with open(self.hosts, "w", encoding="ascii") as out:
            out.write("127.0.0.1 localhost\n::1 localhost\n")
            for name, address in names.items():
                out.write("%s %s\n" % (address, name))

    # -- running ------------------------------------------------------------
    def start(self, *args, wait_ready=True):
        """Starts the primary instance; by default waits until it owns its bus
        name and has finished its launch (the last launch step is logged)."""
        if self.process is not None and self.process.poll() is None:
            raise SessionError("the program is already running")
        self._lines = []
        command = [self.binary] + list(args)
        if self.hosts:
            # unshare and sh exec in turn: the process stays the program's.
            command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                       'mount --bind "$1" /etc/hosts && shift && exec "$@"', "hosts", self.hosts] + command
        self.process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self._reader = threading.Thread(target=self._read, args=(self.process,), daemon=True)
        self._reader.start()
        if wait_ready:
            self.wait_for_line(r"launch step 13 \S+ \S+")
            self.wait_bus_name(APP_ID)
        return self.process

    def _read(self, process):
        for raw in process.stderr:
            line = raw.decode("utf-8", errors="replace").rstrip("\n")
            sys.stderr.write("orbelle[%d]: %s\n" % (process.pid, line))
            with self._changed:
                self._lines.append(line)
                if CRITICAL.search(line):
                    self.criticals.append(line)
                self._changed.notify_all()
        with self._changed:
            self._changed.notify_all()

    def run_second(self, *args, cwd=None, timeout=DEADLINE):
        """Runs another orbelle on the same profile and bus (it forwards to the
        running one); returns the finished process."""
        return subprocess.run([self.binary] + list(args), env=self.env, stdin=subprocess.DEVNULL, cwd=cwd,
                              capture_output=True, text=True, timeout=timeout)

    def bus_name_pid(self, name=APP_ID):
        """The process id of the connection that owns a bus name."""
        answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        return int(re.search(r"uint32 (\d+)", answer).group(1))

    def lines(self):
        with self._changed:
            return list(self._lines)

    def wait_for_line(self, pattern, timeout=DEADLINE, after=0):
        """The first match of pattern in a log line (from index after on)."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                for line in self._lines[after:]:
                    match = regex.search(line)
                    if match:
                        return match
                exited = self.process is not None and self.process.poll() is not None and \
                    (self._reader is None or not self._reader.is_alive())
                left = deadline - time.monotonic()
                if exited or left <= 0:
                    raise SessionError("no log line matching %r within %g s%s" %
                                       (pattern, timeout, " (the program exited)" if exited else ""))
                self._changed.wait(min(left, 0.2))

    def wait_exit(self, timeout=DEADLINE):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SessionError("the program did not exit within %g s" % timeout) from None
        if self._reader is not None:
            self._reader.join(timeout=5)
        if not self._reader or not self._reader.is_alive():
            self.process.stderr.close()
        return code

    def quit(self, timeout=DEADLINE):
        """app.quit; returns the exit status."""
        self.activate("quit")
        return self.wait_exit(timeout)

    def signal(self, signum):
        self.process.send_signal(signum)

    def close(self):
        """Ends a program still running (by its pid), for clean-up after a
        failure; fails when any run of the program logged a GLib critical."""
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.wait_exit()
        elif self._reader is not None:
            self._reader.join(timeout=5)
        with self._changed:
            criticals = list(self.criticals)
        if criticals:
            raise SessionError("the program logged %d GLib critical(s): %s" % (len(criticals), criticals[:3]))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    # -- the bus ------------------------------------------------------------
    def gdbus(self, *args, timeout=DEADLINE):
        result = subprocess.run(["gdbus"] + list(args), env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if result.returncode != 0:
            raise SessionError("gdbus %s: %s" % (" ".join(shlex.quote(a) for a in args), result.stderr.strip()))
        return result.stdout.strip()

    def call(self, destination, path, method, *args):
        return self.gdbus("call", "--session", "--dest", destination, "--object-path", path,
                          "--method", method, *args)

    def activate(self, action, parameter=None):
        """Activates app.<action> through org.gtk.Actions, with an optional
        parameter (see gvariant_text)."""
        params = "@av []" if parameter is None else "[<%s>]" % gvariant_text(parameter)
        return self.call(APP_ID, OBJECT_PATH, "org.gtk.Actions.Activate", action, params, "@a{sv} {}")

    def actions(self):
        """The names of the exported application actions."""
        return sorted(re.findall(r"'([^']*)'", self.call(APP_ID, OBJECT_PATH, "org.gtk.Actions.List")))

    def name_has_owner(self, name):
        answer = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", name)
        return "true" in answer

    def wait_bus_name(self, name, timeout=DEADLINE):
        deadline = time.monotonic() + timeout
        while not self.name_has_owner(name):
            if time.monotonic() > deadline:
                raise SessionError("nobody owns %s after %g s" % (name, timeout))
            time.sleep(0.05)

    def mpris_property(self, name, interface="org.mpris.MediaPlayer2.Player"):
        """A property of the program's MPRIS player as gdbus prints it."""
        return self.call(MPRIS_NAME, MPRIS_PATH, "org.freedesktop.DBus.Properties.Get", interface, name)

    # -- the window -----------------------------------------------------------
    def windows(self, visible=True):
        """The X windows of the running program (only the mapped ones by
        default), as xdotool finds them by the process id GTK sets on them."""
        command = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + \
            ["--pid", str(self.process.pid)]
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=30)
        return [int(line) for line in result.stdout.split()]

    def press_keys(self, window, *keys):
        """Focuses `window` and types each of `keys` into it."""
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=self.env, check=True, timeout=30)
        for key in keys:
            subprocess.run(["xdotool", "key", "--clearmodifiers", key], env=self.env, check=True, timeout=30)

    def wait_window(self, visible=True, timeout=DEADLINE):
        """Waits until the program shows a window (or, visible=False, none)."""
        deadline = time.monotonic() + timeout
        while bool(self.windows()) != visible:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SessionError("the program %s a window after %g s" %
                                   ("shows no" if visible else "still shows", timeout))
            time.sleep(0.1)

    def close_window(self):
        """Asks each shown window to close as a window manager's close button
        does (the WM_DELETE_WINDOW protocol)."""
        for window in self.windows():
            send_delete_window(window)

    # -- alerts -------------------------------------------------------------
    def wait_for_alert(self, title=None, timeout=DEADLINE, after=0):
        """The next alert shown (whose title matches, when given): a dict of
        tag (int or None), title and message."""
        pattern = ALERT.pattern if title is None else \
            r'alert shown tag=(?P<tag>-|-?\d+) title="(?P<title>%s)" message="(?P<message>.*)"' % title
        match = self.wait_for_line(pattern, timeout=timeout, after=after)
        tag = match.group("tag")
        return {"tag": None if tag == "-" else int(tag), "title": match.group("title"),
                "message": match.group("message")}

    def answer_alert(self, button):
        """Presses button number `button` of the alert on top."""
        self.activate("alert-answer", button)


def send_delete_window(window):
    """A WM_DELETE_WINDOW client message to an X window of DISPLAY (libX11
    through ctypes: no X module is needed)."""
    import ctypes
    import ctypes.util

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise SessionError("cannot open the display")
    try:
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


def mailto_fields(mailto):
    """The address and the decoded fields of a mailto: URL (CRLF as LF)."""
    address, _, query = mailto[len("mailto:"):].partition("?")
    fields = {"to": urllib.parse.unquote(address)}
    for pair in query.split("&"):
        key, _, value = pair.partition("=")
        fields[key] = urllib.parse.unquote(value).replace("\r\n", "\n")
    return fields


def write_file(root, relative, data):
    """Writes data (text or bytes) to root/relative, making its folders."""
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data.encode("utf-8") if isinstance(data, str) else data)


def write_clip(path):
    """A one-second 320x240 video file to cast (needs ffmpeg)."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc=size=320x240:rate=25:duration=1", "-pix_fmt", "yuv420p", path],
                   check=True, timeout=120)


def write_slowly(data, path, seconds):
    """Writes data to path a piece every 10 ms over `seconds`, as a download
    does; the writing thread, started once the file exists."""
    pieces = max(1, int(seconds / 0.01))
    size = -(-len(data) // pieces)
    out = open(path, "wb")

    def run():
        with out:
            for start in range(0, len(data), size):
                out.write(data[start:start + size])
                out.flush()
                time.sleep(seconds / pieces)
    writer = threading.Thread(target=run, daemon=True)
    writer.start()
    return writer


def write_photo(path):
    """A small JPEG picture (needs ffmpeg)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240",
                    "-frames:v", "1", path], check=True, timeout=120)


def picture_screen(path, settle=0.3, agreeing=3, timeout=15.0):
    """Copies the virtual display's screen (ORBELLE_E2E_SCREEN, an XWD file
    the display keeps up to date) to path once `agreeing` looks `settle`
    seconds apart agree, or the last look at the deadline."""
    def look():
        with open(os.environ["ORBELLE_E2E_SCREEN"], "rb") as screen:
            return screen.read()
    deadline = time.monotonic() + timeout
    last = look()
    same = 1
    while same < agreeing and time.monotonic() < deadline:
        time.sleep(settle)
        now = look()
        same = same + 1 if now == last else 1
        last = now
    with open(path, "wb") as out:
        out.write(last)


def wait_until(condition, timeout=DEADLINE, interval=0.05):
    """The first true value of condition, or raises at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SessionError("condition not met within %g s" % timeout)
        time.sleep(interval)
