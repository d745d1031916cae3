#!/usr/bin/python3
"""A small network of its own for end-to-end tests: two network namespaces,
"phone" and "tv", joined by a veth pair in 10.77.0.0/24, each with a private
D-Bus system bus and its own avahi-daemon. IPv4 only by default; with
--dual-stack the daemons also speak IPv6 over the veth's link-local
addresses, as a stock Debian avahi-daemon does.

One supervisor process owns everything it starts (it is the parent of every
daemon and reaps them), records each process id and namespace in
<state>/state.json, and tears down exactly those on SIGTERM, or when the
process that owns the network (run's own) is gone.

    harness.py up    --state DIR [--dual-stack] [--origin]   make the network (replaces a leftover one)
    harness.py down  --state DIR        tear it down; exit 0 only if nothing is left
    harness.py run   --state DIR --side phone|tv [--dual-stack] [--timeout S] -- CMD...
                                        a network of its own for CMD: up, CMD
                                        inside a side, down; CMD's exit code
    harness.py exec  --state DIR --side phone|tv -- CMD...   run CMD inside a side
    harness.py spawn --state DIR --side phone|tv [--log F] -- CMD...
                                        start CMD in the background, owned and
                                        torn down by the supervisor; prints its pid
    harness.py env   --state DIR --side phone|tv             shell variables of a side

With --origin a third namespace, "origin" (10.78.0.2), is joined to the phone
side (10.78.0.1) by a second veth pair named origin0 at both ends: a web
origin that the phone reaches and the TV side does not. It has no bus and no
avahi-daemon; exec, spawn and env take --side origin while it is up.

Exit code 77 means "cannot run here" (not root, no namespaces, a tool
missing): CTest skips. Under CI (the CI environment variable set) the same
cases exit 1 with the reason, so a CI run never passes by skipping.
"""

import argparse
import json
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
STATE_FILE = "state.json"
CONTROL_SOCKET = "control.sock"
SIDES = {"phone": "10.77.0.1", "tv": "10.77.0.2"}
ORIGIN_SIDE = "origin"
ORIGIN_ADDRESS = "10.78.0.2"
ORIGIN_PHONE_ADDRESS = "10.78.0.1"
ORIGIN_INTERFACE = "origin0"
PREFIX_LENGTH = 24
INTERFACE = "eth0"
AVAHI_RUN_DIR = "/run/avahi-daemon"
READY_TIMEOUT = 20.0
STOP_GRACE = 3.0
# How often the supervisor looks whether its owner is still there.
OWNER_POLL = 0.2
FAILED = 1

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
  </policy>
  <include ignore_missing="yes">/usr/share/dbus-1/system.d/avahi-dbus.conf</include>
</busconfig>
"""

AVAHI_CONFIG = """[server]
host-name={host}
use-ipv4=yes
use-ipv6={ipv6}
allow-interfaces={interface}
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
"""

# avahi-daemon keeps its pid file and socket in /run/avahi-daemon: each one
# gets a tmpfs there inside a mount namespace of its own.
AVAHI_LAUNCH = ('mount -t tmpfs -o mode=0755 tmpfs "$1" && shift && '
                'exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$@"')


# -- small helpers -----------------------------------------------------------

def log(message):
    print("harness: %s" % message, file=sys.stderr, flush=True)


def cannot_run(reason):
    """The exit code for "this cannot run here": a skip, except under CI,
    where a skipped end-to-end test would let a broken build pass."""
    if os.environ.get("CI"):
        log("cannot run here: %s (CI is set: this is a failure, not a skip)" % reason)
        return FAILED
    log("skipped: %s" % reason)
    return SKIP


def run(argv, check=True):
    return subprocess.run(argv, check=check, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def process_start_time(pid):
    """Start time of a live (not zombie) process, or None when it is gone;
    with the pid it names one process even after the pid is reused."""
    try:
        with open("/proc/%d/stat" % pid, encoding="ascii") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    if fields[0] in ("Z", "X"):
        return None
    return int(fields[19])


def is_alive(record):
    start = process_start_time(record["pid"])
    return start is not None and start == record["start"]


def namespaces():
    names = run(["ip", "netns", "list"], check=False).stdout.split("\n")
    return {line.split()[0] for line in names if line.strip()}


def load_state(state_dir):
    try:
        with open(os.path.join(state_dir, STATE_FILE), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def save_state(state_dir, state):
    path = os.path.join(state_dir, STATE_FILE)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(state, f, indent=1, sort_keys=True)
    os.replace(path + ".tmp", path)


def can_run_here(dual_stack=False):
    if os.geteuid() != 0:
        return "needs root (network namespaces)"
    if dual_stack and not os.path.isdir("/proc/sys/net/ipv6"):
        return "the kernel has no IPv6 (a dual-stack network needs it)"
    for tool in ("ip", "dbus-daemon", "dbus-send", "avahi-daemon", "unshare", "mount"):
        if not any(os.access(os.path.join(d, tool), os.X_OK) for d in os.environ.get("PATH", "").split(":")):
            return "%s is not installed" % tool
    probe = "orbh-probe-%s" % secrets.token_hex(3)
    if run(["ip", "netns", "add", probe], check=False).returncode != 0:
        return "cannot create network namespaces"
    run(["ip", "netns", "del", probe], check=False)
    return None


def side_env(state, side):
    env = dict(os.environ)
    if state["sides"][side].get("bus"):
        env["DBUS_SYSTEM_BUS_ADDRESS"] = state["sides"][side]["bus"]
    return env


# -- the supervisor ----------------------------------------------------------

class Supervisor:
    def __init__(self, state_dir, run_id, dual_stack=False, owner=None, origin=False):
        self.dir = state_dir
        self.stopping = False
        self.children = {}
        self.owner = owner
        self.state = {"id": run_id, "supervisor": self._record(os.getpid(), "supervisor", None),
                      "namespaces": [], "processes": [], "sides": {}, "ready": False, "dual_stack": dual_stack,
                      "origin": origin,
                      # Unix socket paths hold at most 107 bytes, a state folder
                      # in a build tree may be longer: the sockets live here.
                      "sockets": tempfile.mkdtemp(prefix="orbh-%s-" % run_id, dir="/tmp")}

    @staticmethod
    def _record(pid, what, side):
        return {"pid": pid, "start": process_start_time(pid), "what": what, "side": side}

    def save(self):
        save_state(self.dir, self.state)

    def start(self, side, argv, what, log_path, env=None):
        """Starts argv inside a side's namespace as a child of this process."""
        namespace = self.state["sides"][side]["namespace"]
        with open(log_path, "ab") as out:
            child = subprocess.Popen(["ip", "netns", "exec", namespace] + argv, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.STDOUT, env=env or side_env(self.state, side),
                                     start_new_session=True)
        record = self._record(child.pid, what, side)
        self.children[child.pid] = child
        self.state["processes"].append(record)
        self.save()
        return record

    def setup(self):
        run_id = self.state["id"]
        for side, address in SIDES.items():
            namespace = "orbh-%s-%s" % (run_id, side)
            run(["ip", "netns", "add", namespace])
            self.state["namespaces"].append(namespace)
            side_dir = os.path.join(self.dir, side)
            os.makedirs(side_dir, mode=0o700, exist_ok=True)
            self.state["sides"][side] = {"namespace": namespace, "address": address,
                                         "bus": "unix:path=" + os.path.join(self.state["sockets"], side + ".bus"),
                                         "host": "orbh-%s-%s" % (run_id, side), "dir": side_dir}
            self.save()
        phone, tv = (self.state["sides"][s]["namespace"] for s in ("phone", "tv"))
        run(["ip", "-n", phone, "link", "add", INTERFACE, "type", "veth", "peer", "name", INTERFACE, "netns", tv])
        for side, address in SIDES.items():
            namespace = self.state["sides"][side]["namespace"]
            run(["ip", "-n", namespace, "link", "set", "lo", "up"])
            run(["ip", "-n", namespace, "addr", "add", "%s/%d" % (address, PREFIX_LENGTH), "dev", INTERFACE])
            if self.state["dual_stack"]:
                # The kernel's defaults: a link-local address once the link is up.
                run(["ip", "netns", "exec", namespace, "sh", "-c",
                     "echo 0 > /proc/sys/net/ipv6/conf/%s/disable_ipv6" % INTERFACE])
            run(["ip", "-n", namespace, "link", "set", INTERFACE, "up"])
        if self.state["origin"]:
            self._setup_origin(run_id, phone)
        if self.state["dual_stack"]:
            deadline = time.monotonic() + READY_TIMEOUT
            for side in SIDES:
                self.state["sides"][side]["ipv6"] = self._wait_link_local(side, deadline)
        os.makedirs(AVAHI_RUN_DIR, mode=0o755, exist_ok=True)
        for side in SIDES:
            self._start_bus(side)
        for side in SIDES:
            self._start_avahi(side)
        deadline = time.monotonic() + READY_TIMEOUT
        for side in SIDES:
            self._wait_avahi_running(side, deadline)
        self.state["ready"] = True
        self.save()

    def _setup_origin(self, run_id, phone):
        """The origin namespace, reachable from the phone side only (no side
        forwards, so the TV side has no way there)."""
        namespace = "orbh-%s-%s" % (run_id, ORIGIN_SIDE)
        run(["ip", "netns", "add", namespace])
        self.state["namespaces"].append(namespace)
        side_dir = os.path.join(self.dir, ORIGIN_SIDE)
        os.makedirs(side_dir, mode=0o700, exist_ok=True)
        self.state["sides"][ORIGIN_SIDE] = {"namespace": namespace, "address": ORIGIN_ADDRESS, "bus": None,
                                            "host": namespace, "dir": side_dir}
        self.save()
        run(["ip", "-n", phone, "link", "add", ORIGIN_INTERFACE, "type", "veth", "peer", "name", ORIGIN_INTERFACE,
             "netns", namespace])
        run(["ip", "-n", namespace, "link", "set", "lo", "up"])
        for ns, address in ((phone, ORIGIN_PHONE_ADDRESS), (namespace, ORIGIN_ADDRESS)):
            run(["ip", "-n", ns, "addr", "add", "%s/%d" % (address, PREFIX_LENGTH), "dev", ORIGIN_INTERFACE])
            run(["ip", "-n", ns, "link", "set", ORIGIN_INTERFACE, "up"])

    def _wait_link_local(self, side, deadline):
        """The side's link-local IPv6 address once duplicate address
        detection is through (avahi-daemon leaves tentative ones alone)."""
        namespace = self.state["sides"][side]["namespace"]
        while True:
            shown = run(["ip", "-n", namespace, "-6", "-o", "addr", "show", "dev", INTERFACE, "scope", "link"],
                        check=False).stdout
            for line in shown.splitlines():
                fields = line.split()
                if "inet6" in fields and "tentative" not in fields:
                    return fields[fields.index("inet6") + 1].split("/")[0]
            if time.monotonic() > deadline:
                raise RuntimeError("no link-local IPv6 address on %s of %s" % (INTERFACE, side))
            time.sleep(0.05)

    def _start_bus(self, side):
        info = self.state["sides"][side]
        config = os.path.join(info["dir"], "bus.conf")
        bus_socket = info["bus"][len("unix:path="):]
        with open(config, "w", encoding="utf-8") as f:
            f.write(BUS_CONFIG.format(socket=bus_socket))
        self.start(side, ["dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"], "dbus-daemon",
                   os.path.join(info["dir"], "dbus.log"))
        deadline = time.monotonic() + READY_TIMEOUT
        while not os.path.exists(bus_socket):
            if time.monotonic() > deadline:
                raise RuntimeError("D-Bus of %s did not come up" % side)
            time.sleep(0.02)

    def _start_avahi(self, side):
        info = self.state["sides"][side]
        config = os.path.join(info["dir"], "avahi.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(AVAHI_CONFIG.format(host=info["host"], interface=INTERFACE,
                                        ipv6="yes" if self.state["dual_stack"] else "no"))
        self.start(side, ["unshare", "--mount", "--propagation", "private", "sh", "-c", AVAHI_LAUNCH, "avahi",
                          AVAHI_RUN_DIR, config], "avahi-daemon", os.path.join(info["dir"], "avahi.log"))

    def _wait_avahi_running(self, side, deadline):
        env = side_env(self.state, side)
        while True:
            answer = subprocess.run(["dbus-send", "--system", "--print-reply", "--reply-timeout=1000",
                                     "--dest=org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server.GetState"],
                                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, check=False)
            if "int32 2" in answer.stdout:  # AVAHI_SERVER_RUNNING
                return
            if time.monotonic() > deadline:
                raise RuntimeError("avahi-daemon of %s is not running" % side)
            self.reap()
            time.sleep(0.1)

    def reap(self):
        for pid, child in list(self.children.items()):
            if child.poll() is not None:
                del self.children[pid]
                if not self.stopping:
                    log("process %d exited with %s" % (pid, child.returncode))

    def serve(self):
        """Answers spawn and stop requests until SIGTERM."""
        path = os.path.join(self.state["sockets"], CONTROL_SOCKET)
        if os.path.exists(path):
            os.unlink(path)
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o600)
        server.listen(8)
        server.settimeout(OWNER_POLL)
        while not self.stopping:
            self.reap()
            if self.owner is not None and not is_alive(self.owner):
                log("owner %d is gone; tearing down" % self.owner["pid"])
                break
            try:
                conn, _ = server.accept()
            except socket.timeout:
                continue
            with conn, conn.makefile("rw", encoding="utf-8") as stream:
                conn.settimeout(5.0)
                try:
                    answer = self.request(json.loads(stream.readline()))
                except (ValueError, KeyError, OSError) as e:
                    answer = {"ok": False, "error": str(e)}
                stream.write(json.dumps(answer) + "\n")
        server.close()
        os.unlink(path)

    def request(self, message):
        if message["op"] == "spawn":
            side = message["side"]
            env = dict(message.get("env") or os.environ)
            if self.state["sides"][side].get("bus"):
                env["DBUS_SYSTEM_BUS_ADDRESS"] = self.state["sides"][side]["bus"]
            else:
                env.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
            record = self.start(side, list(message["argv"]), message.get("what", "spawned"),
                                message.get("log") or os.devnull, env)
            return {"ok": True, "pid": record["pid"]}
        if message["op"] == "stop":
            stopped = self.stop_process(int(message["pid"]))
            return {"ok": stopped}
        return {"ok": False, "error": "unknown op"}

    def stop_process(self, pid):
        child = self.children.get(pid)
        if child is None:
            return False
        terminate([r for r in self.state["processes"] if r["pid"] == pid], self.reap)
        return True

    def teardown(self):
        self.stopping = True
        terminate(self.state["processes"], self.reap)
        self.reap()
        remove_namespaces(self.state["namespaces"])
        shutil.rmtree(self.state["sockets"], ignore_errors=True)
        self.state["ready"] = False
        self.state["down"] = True
        self.save()


def terminate(records, reap=lambda: None):
    """SIGTERM to each recorded process still alive, SIGKILL after a grace
    time. Only recorded pids whose start time still matches are signalled."""
    live = [r for r in records if is_alive(r)]
    for record in live:
        try:
            os.kill(record["pid"], signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + STOP_GRACE
    while any(is_alive(r) for r in live) and time.monotonic() < deadline:
        reap()
        time.sleep(0.05)
    for record in live:
        if is_alive(record):
            try:
                os.kill(record["pid"], signal.SIGKILL)
            except ProcessLookupError:
                pass
    deadline = time.monotonic() + STOP_GRACE
    while any(is_alive(r) for r in live) and time.monotonic() < deadline:
        reap()
        time.sleep(0.05)


def remove_namespaces(names):
    """Deletes our namespaces. A process still inside one was started there
    for this harness (a test's own peer that outlived its test); it is ended
    first, or it would keep the namespace alive after the delete."""
    present = namespaces()
    for name in names:
        if name not in present:
            continue
        pids = [int(p) for p in run(["ip", "netns", "pids", name], check=False).stdout.split()]
        strays = [{"pid": pid, "start": process_start_time(pid)} for pid in pids]
        for stray in strays:
            log("ending process %d left in %s" % (stray["pid"], name))
        terminate(strays)
        run(["ip", "netns", "del", name], check=False)


def supervise(state_dir, run_id, dual_stack=False, owner=None, origin=False):
    supervisor = Supervisor(state_dir, run_id, dual_stack, owner, origin)

    def on_signal(*_):
        supervisor.stopping = True

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    supervisor.save()
    try:
        supervisor.setup()
        log("up: %s" % ", ".join(supervisor.state["namespaces"]))
        supervisor.serve()
    except Exception as e:  # noqa: BLE001 - reported through the state file
        supervisor.state["error"] = str(e)
        supervisor.save()
        log("failed: %s" % e)
    finally:
        supervisor.teardown()
    return 0


# -- commands ------------------------------------------------------------------

def cmd_up(args, owner=None):
    reason = can_run_here(args.dual_stack)
    if reason:
        return cannot_run(reason)
    if load_state(args.state) is not None:
        log("tearing down a leftover harness first")
        cmd_down(args)
    os.makedirs(args.state, mode=0o700, exist_ok=True)
    os.chmod(args.state, 0o700)
    run_id = secrets.token_hex(3)
    argv = [sys.executable, os.path.abspath(__file__), "_supervise", "--state", args.state, "--id", run_id]
    if args.dual_stack:
        argv.append("--dual-stack")
    if args.origin:
        argv.append("--origin")
    if owner is not None:
        argv += ["--owner", "%d:%d" % (owner["pid"], owner["start"])]
    with open(os.path.join(args.state, "supervisor.log"), "ab") as out:
        supervisor = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                      start_new_session=True)
    deadline = time.monotonic() + READY_TIMEOUT + 5
    while time.monotonic() < deadline:
        state = load_state(args.state)
        if state and state.get("id") == run_id:
            if state.get("ready"):
                if owner is None:
                    for side, info in state["sides"].items():
                        print("%s %s %s %s" % (side, info["namespace"], info["address"], info["bus"] or "-"))
                return 0
            if state.get("error") or state.get("down"):
                break
        if supervisor.poll() is not None:
            break
        time.sleep(0.05)
    cmd_down(args)
    log("the harness did not come up; see %s" % os.path.join(args.state, "supervisor.log"))
    try:
        with open(os.path.join(args.state, "supervisor.log"), encoding="utf-8", errors="replace") as f:
            sys.stderr.write(f.read()[-4000:])
    except OSError:
        pass
    return FAILED


def cmd_down(args):
    state = load_state(args.state)
    if state is None:
        return 0
    supervisor = state["supervisor"]
    if is_alive(supervisor):
        os.kill(supervisor["pid"], signal.SIGTERM)
        deadline = time.monotonic() + 3 * STOP_GRACE + 5
        while is_alive(supervisor) and time.monotonic() < deadline:
            time.sleep(0.05)
    # Whatever the supervisor could not finish, finish here by the same records.
    state = load_state(args.state)
    terminate(state["processes"] + [supervisor])
    remove_namespaces(state["namespaces"])
    if state.get("sockets"):
        shutil.rmtree(state["sockets"], ignore_errors=True)
    left = [r["pid"] for r in state["processes"] + [supervisor] if is_alive(r)]
    left_namespaces = sorted(set(state["namespaces"]) & namespaces())
    if left or left_namespaces:
        log("left behind: processes %s, namespaces %s" % (left, left_namespaces))
        return 1
    os.replace(os.path.join(args.state, STATE_FILE), os.path.join(args.state, "state.down.json"))
    return 0


def require_state(args):
    state = load_state(args.state)
    if state is None or not state.get("ready"):
        sys.exit(cannot_run("no harness is up in %s" % args.state))
    side = getattr(args, "side", None)
    if side is not None and side not in state["sides"]:
        sys.exit("harness: no %s side is up in %s (bring it up with --origin)" % (side, args.state))
    return state


def cmd_run(args):
    """Brings a network up for one command, runs the command inside a side,
    and tears the network down whatever happens: the command's end, its
    time-out, or a signal to this process. When this process is killed
    outright, the supervisor notices its owner is gone and tears down."""
    me = {"pid": os.getpid(), "start": process_start_time(os.getpid())}
    argv = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    if not argv:
        sys.exit("harness: run needs a command")
    stop = []

    def on_signal(signum, _frame):
        stop.append(signum)

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    code = cmd_up(args, owner=me)
    if code != 0 or stop:
        cmd_down(args)
        return code or FAILED
    child = None
    started = time.monotonic()
    try:
        state = load_state(args.state)
        if args.side not in state["sides"]:
            sys.exit("harness: run --side %s needs --origin" % args.side)
        env = side_env(state, args.side)
        env["ORBELLE_HARNESS_STATE"] = os.path.abspath(args.state)
        child = subprocess.Popen(["ip", "netns", "exec", state["sides"][args.side]["namespace"]] + argv, env=env,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        deadline = started + args.timeout if args.timeout else None
        while child.poll() is None and not stop and (deadline is None or time.monotonic() < deadline):
            time.sleep(0.05)
        if child.poll() is None:
            log("signal %d: ending the test" % stop[0] if stop else
                "the test did not end within %g s: ending it" % args.timeout)
            end_group(child)
            code = FAILED
        else:
            code = child.returncode
    finally:
        if child is not None and child.poll() is None:
            end_group(child)
        if cmd_down(args) != 0 and code == 0:
            code = FAILED
    log("%s network: the test took %.1f s" % ("dual-stack" if args.dual_stack else "IPv4", time.monotonic() - started))
    if code == SKIP:
        return cannot_run("the test skipped itself")
    return code


def end_group(child):
    """SIGTERM, then SIGKILL, to the process group that run started the
    command in (its leader's pid); whatever is left inside the namespaces
    is ended by the teardown."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(child.pid, sig)
        except ProcessLookupError:
            return
        try:
            child.wait(timeout=STOP_GRACE)
            return
        except subprocess.TimeoutExpired:
            continue


def cmd_exec(args):
    state = require_state(args)
    argv = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    if not argv:
        sys.exit("harness: exec needs a command")
    env = side_env(state, args.side)
    env["ORBELLE_HARNESS_STATE"] = os.path.abspath(args.state)
    os.execvpe("ip", ["ip", "netns", "exec", state["sides"][args.side]["namespace"]] + argv, env)


def cmd_spawn(args):
    require_state(args)
    argv = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    answer = control_request(args.state, {"op": "spawn", "side": args.side, "argv": argv,
                                          "env": dict(os.environ,
                                                      ORBELLE_HARNESS_STATE=os.path.abspath(args.state)),
                                          "log": os.path.abspath(args.log) if args.log else None})
    if not answer.get("ok"):
        sys.exit("harness: spawn failed: %s" % answer.get("error"))
    print(answer["pid"])
    return 0


def cmd_stop(args):
    require_state(args)
    answer = control_request(args.state, {"op": "stop", "pid": args.pid})
    return 0 if answer.get("ok") else 1


def cmd_env(args):
    state = require_state(args)
    info = state["sides"][args.side]
    print("ORBELLE_NETNS=%s" % info["namespace"])
    print("ORBELLE_ADDRESS=%s" % info["address"])
    if info.get("bus"):
        print("DBUS_SYSTEM_BUS_ADDRESS=%s" % info["bus"])
    return 0


def control_request(state_dir, message):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(15.0)
        sock.connect(os.path.join(load_state(state_dir)["sockets"], CONTROL_SOCKET))
        with sock.makefile("rw", encoding="utf-8") as stream:
            stream.write(json.dumps(message) + "\n")
            stream.flush()
            return json.loads(stream.readline())


def main(argv):
    parser = argparse.ArgumentParser(prog="harness.py")
    sub = parser.add_subparsers(dest="command", required=True)
    for name in ("up", "down", "run", "exec", "spawn", "stop", "env", "_supervise"):
        p = sub.add_parser(name)
        p.add_argument("--state", required=True, help="state directory of this harness")
        if name in ("up", "run", "_supervise"):
            p.add_argument("--dual-stack", action="store_true", help="IPv6 link-local and avahi over IPv6 too")
            p.add_argument("--origin", action="store_true", help="an origin namespace behind the phone side")
        if name in ("run", "exec", "spawn", "env"):
            p.add_argument("--side", required=True, choices=sorted(SIDES) + [ORIGIN_SIDE])
        if name == "run":
            p.add_argument("--timeout", type=float, help="seconds the command may take")
        if name == "spawn":
            p.add_argument("--log", help="file for the process's output")
        if name in ("run", "exec", "spawn"):
            p.add_argument("argv", nargs=argparse.REMAINDER)
        if name == "stop":
            p.add_argument("pid", type=int)
        if name == "_supervise":
            p.add_argument("--id", required=True)
            p.add_argument("--owner", help="pid:start of the process whose end tears the network down")
    args = parser.parse_args(argv)
    if args.command == "_supervise":
        owner = None
        if args.owner:
            pid, start = args.owner.split(":")
            owner = {"pid": int(pid), "start": int(start)}
        return supervise(args.state, args.id, args.dual_stack, owner, args.origin)
    return {"up": cmd_up, "down": cmd_down, "run": cmd_run, "exec": cmd_exec, "spawn": cmd_spawn, "stop": cmd_stop,
            "env": cmd_env}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
