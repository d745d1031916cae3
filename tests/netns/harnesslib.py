"""Helpers the scripts that run inside the harness network share: waiting,
ending child processes, reading avahi-browse output, node environments.
Only the standard library, so any script that finds tests/netns can use it."""

import ctypes
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

DEADLINE = 20.0


def die_with_parent():
    """A child ends with the script that started it, even when the script is
    killed by its time-out (a preexec_fn)."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def wait_until(condition, timeout=DEADLINE, interval=0.1):
    """The first true value of condition, or its last value at the deadline."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return condition()


def end_process(process, timeout=10):
    """Terminates a process still running, killing it when it lingers."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def quit_process(process, timeout=20):
    """Asks a node to quit through its stdin; one that does not is ended."""
    if process.poll() is None:
        try:
            process.stdin.write("quit\n")
            process.stdin.flush()
            process.wait(timeout=timeout)
        except (BrokenPipeError, subprocess.TimeoutExpired):
            process.kill()
            process.wait()


def next_event(events, name, timeout=DEADLINE):
    """The next event called name from a queue of JSON events (those before
    it are dropped), or None at the deadline."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            event = events.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            break
        if event["event"] == name:
            return event
    return None


def xdg_env(folder, base=None):
    """An environment whose XDG folders all lie inside folder, so a node
    keeps its identity and settings to itself."""
    return dict(os.environ if base is None else base, XDG_RUNTIME_DIR=folder,
                XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_CACHE_HOME=os.path.join(folder, "cache"),
                XDG_DATA_HOME=os.path.join(folder, "data"), XDG_STATE_HOME=os.path.join(folder, "state"))


def in_side(state, side, argv):
    """argv run in one side's namespace, on that side's system bus."""
    info = state["sides"][side]
    return ["ip", "netns", "exec", info["namespace"], "env", "DBUS_SYSTEM_BUS_ADDRESS=" + info["bus"]] + argv


def unescape(name):
    """avahi-browse -p escapes dots and other bytes in instance names."""
    return re.sub(r"\\(\d{3}|.)", lambda m: chr(int(m.group(1))) if m.group(1).isdigit() else m.group(1), name)


def browse(argv, env=None, ipv4_only=False):
    """The resolved announcements an `avahi-browse -rpt` command prints;
    with ipv4_only those seen over IPv4 with an IPv4 address (over IPv4 a
    daemon may also answer with an IPv6 one)."""
    try:
        output = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, timeout=15).stdout
    except subprocess.TimeoutExpired as slow:
        # A resolve that never finishes (a record withdrawn while it was being
        # resolved, or left behind by a vanished link) keeps avahi-browse
        # waiting; what it printed so far counts.
        output = slow.stdout or ""
        if isinstance(output, bytes):
            output = output.decode(errors="replace")
    entries = []
    for line in output.splitlines():
        fields = line.split(";", 9)
        if fields[0] != "=" or len(fields) < 10 or (ipv4_only and (fields[2] != "IPv4" or ":" in fields[7])):
            continue
        txt = dict(item.split("=", 1) for item in re.findall(r'"((?:[^"\\]|\\.)*)"', fields[9]) if "=" in item)
        entries.append({"name": unescape(fields[3]), "host": fields[6], "address": fields[7],
                        "port": int(fields[8]), "txt": txt})
    return entries


class LineClock:
    """Every output line of a process with the time it was read."""

    def __init__(self, argv, env=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, env=env, preexec_fn=die_with_parent)
        self.lines = queue.Queue()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        for line in self.process.stdout:
            self.lines.put((time.time(), line.rstrip("\n")))

    def wait_for(self, predicate, timeout=30.0):
        """(time, line) of the next line that matches, or (None, None)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                stamp, line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                return None, None
            if predicate(line):
                return stamp, line
        return None, None

    def quit(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=20)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                pass
        self.stop()

    def stop(self):
        end_process(self.process)


class JsonNode:
    """A node binary in this namespace with a private XDG tree: it prints one
    JSON event a line, its stderr is kept in node.err, it ends on "quit".
    A subclass sets what on_event keeps before calling this constructor."""

    def __init__(self, binary, prefix, extra_env=None, args=()):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        env = xdg_env(self.dir)
        env.update(extra_env or {})
        self.err_path = os.path.join(self.dir, "node.err")
        self._err = open(self.err_path, "wb")
        self.process = subprocess.Popen([binary] + list(args), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._err, env=env, text=True, preexec_fn=die_with_parent)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.ready = self.next_event("ready")
        if self.ready is None:
            self.stop()
            raise RuntimeError("%s did not become ready" % os.path.basename(binary))

    def _read(self):
        for line in self.process.stdout:
            event = json.loads(line)
            self.on_event(event)
            self.events.put(event)

    def on_event(self, event):
        pass

    def next_event(self, name, timeout=DEADLINE):
        return next_event(self.events, name, timeout)

    def log(self):
        with open(self.err_path, "r", errors="replace") as stream:
            return stream.read()

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def stop(self):
        quit_process(self.process)
        self.process.stdin.close()
        self.process.stdout.close()
        self._err.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class PlayerListNode(JsonNode):
    """player_node (ORBELLE_PLAYER_NODE) in this namespace, keeping every
    list of player uuids its discovery listener is told."""

    def __init__(self, prefix, extra_env=None):
        self.lists = []
        self._lock = threading.Lock()
        super().__init__(os.environ["ORBELLE_PLAYER_NODE"], prefix, extra_env)

    def on_event(self, event):
        if event["event"] == "list":
            with self._lock:
                self.lists.append(event["uuids"])

    def all_lists(self):
        with self._lock:
            return list(self.lists)

    def last_list(self):
        with self._lock:
            return self.lists[-1] if self.lists else None

    def list_count(self):
        with self._lock:
            return len(self.lists)


class PeakSampler:
    """The most entries a folder of a process under /proc held ("fd": its
    descriptors, "task": its threads), looked at every 50 ms until stopped;
    `before` is the count at the start."""

    def __init__(self, pid, what):
        self._folder = "/proc/%d/%s" % (pid, what)
        self.before = len(os.listdir(self._folder))
        self.peak = self.before
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stopping.wait(0.05):
            try:
                self.peak = max(self.peak, len(os.listdir(self._folder)))
            except OSError:
                return

    def stop(self):
        self._stopping.set()
        self._thread.join()
