#!/usr/bin/python3
"""The local-network probe against real system buses: a private bus whose
policy refuses the Avahi server interface (owned by a python3-dbusmock
stand-in), a private bus without Avahi, and (in the namespace harness) a
real avahi-daemon. Under CI a missing part fails; elsewhere it skips."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

NODE = os.environ.get("ORBELLE_PROBE_NODE")
DEADLINE = 30

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    {extra}
  </policy>
</busconfig>
"""
DENY_AVAHI = '<deny send_interface="org.freedesktop.Avahi.Server"/>'


def missing(reason):
    if os.environ.get("CI"):
        raise AssertionError("missing part under CI: " + reason)
    raise unittest.SkipTest(reason)


def run_node(bus_address):
    if not NODE or not os.path.exists(NODE):
        missing("ORBELLE_PROBE_NODE not built")
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus_address)
    done = subprocess.run([NODE], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=DEADLINE, check=False)
    sys.stderr.write(done.stderr.decode("utf-8", "replace"))
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    return done.returncode, lines


class PrivateBus:
    """A dbus-daemon of our own in a temporary folder, ended by its pid."""

    def __init__(self, extra_policy=""):
        if not shutil.which("dbus-daemon"):
            missing("dbus-daemon not installed")
        self.folder = tempfile.mkdtemp(prefix="orbelle-probe-")
        socket = os.path.join(self.folder, "bus")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w", encoding="utf-8") as out:
            out.write(BUS_CONFIG.format(socket=socket, extra=extra_policy))
        self.address = "unix:path=" + socket
        self.children = []
        self.daemon = subprocess.Popen(["dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config],
                                       stdin=subprocess.DEVNULL)
        self.children.append(self.daemon)
        self.wait_until(lambda: os.path.exists(socket), "the bus socket")

    def start(self, argv):
        child = subprocess.Popen(argv, env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address),
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def has_owner(self, name):
        answer = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                capture_output=True, text=True, timeout=DEADLINE, check=False)
        return "boolean true" in answer.stdout

    @staticmethod
    def wait_until(condition, what):
        deadline = time.monotonic() + DEADLINE
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for " + what)
            time.sleep(0.05)

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class PrivateBusProbeTest(unittest.TestCase):
    def bus(self, extra_policy=""):
        bus = PrivateBus(extra_policy)
        self.addCleanup(bus.close)
        return bus

    def test_a_bus_that_refuses_avahi_gives_the_denial(self):
        try:
            import dbusmock  # noqa: F401  (the stand-in owner)
        except ImportError:
            missing("python3-dbusmock not installed")
        bus = self.bus(DENY_AVAHI)
        bus.start([sys.executable, "-m", "dbusmock", "--system", "org.freedesktop.Avahi", "/",
                   "org.freedesktop.Avahi.Server"])
        bus.wait_until(lambda: bus.has_owner("org.freedesktop.Avahi"), "the stand-in to own the name")
        status, lines = run_node(bus.address)
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines, ["[CheckNetworkPolicy] waiting Access denied",
                                 "[CheckNetworkPolicy] ERROR: kDNSServiceErr_PolicyDenied",
                                 "posted networkPolicyDenied",
                                 "[CheckNetworkPolicy] done"])

    def test_a_bus_without_avahi_fails_and_still_posts_ok(self):
        bus = self.bus()
        status, lines = run_node(bus.address)
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines, ["[CheckNetworkPolicy] failed", "posted networkPolicyOK",
                                 "[CheckNetworkPolicy] done"])


class HarnessDaemonProbeTest(unittest.TestCase):
    def test_a_running_daemon_sets_up_is_ready_and_posts_ok(self):
        address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
        if not os.environ.get("ORBELLE_HARNESS_STATE") or not address:
            missing("not inside the namespace harness")
        status, lines = run_node(address)
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines, ["[CheckNetworkPolicy] setup", "[CheckNetworkPolicy] ready",
                                 "posted networkPolicyOK", "[CheckNetworkPolicy] done"])


if __name__ == "__main__":
    unittest.main()
