#!/usr/bin/python3
"""NetworkConditions against real parts, one probe process per case (GIO's
monitors are process singletons):

- python3-dbusmock NetworkManager and power-profiles-daemon on a private
  system bus of the test's own;
- the default route through tun0 or through a veth, in a network namespace
  the test makes (root).

usage: network_conditions_test.py <probe> [unittest arguments]
Without root or dbusmock the cases skip (exit 77), except under CI, where
they fail.
"""

import os
import shutil
import signal
import subprocess
import sys
import unittest

PROBE = None
UNDER_CI = bool(os.environ.get("CI"))


def missing(reason):
    if UNDER_CI:
        raise AssertionError(reason + " (required under CI)")
    raise unittest.SkipTest(reason)


def run_probe(expected, env=None, prefix=()):
    args = list(prefix) + [PROBE] + [str(int(v)) for v in expected]
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError("probe failed: %s %s" % (result.stdout, result.stderr))
    line = result.stdout.strip().splitlines()[-1]
    return tuple(bool(int(part.split("=")[1])) for part in line.split())


class DbusMockCases(unittest.TestCase):
    """A private system bus per case, with the mocks the case wants."""

    def setUp(self):
        try:
            import dbus  # noqa: F401
            import dbusmock
        except ImportError:
            missing("python3-dbusmock is not installed")
        self.dbusmock = dbusmock
        if not shutil.which("dbus-daemon") or not shutil.which("gdbus"):
            missing("dbus-daemon or gdbus is not installed")
        self.children = []
        self.saved_address = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
        dbusmock.DBusTestCase.start_system_bus()
        self.bus_pid = dbusmock.DBusTestCase.system_bus_pid

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                os.kill(child.pid, signal.SIGTERM)
                try:
                    child.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.kill(child.pid, signal.SIGKILL)
                    child.wait()
        self.dbusmock.DBusTestCase.stop_dbus(self.bus_pid)
        if self.saved_address is None:
            os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = self.saved_address

    def mock(self, template, parameters):
        server, obj = self.dbusmock.DBusTestCase.spawn_server_template(
            template, parameters, stdout=subprocess.DEVNULL)
        self.children.append(server)
        return obj

    def network_manager(self, metered):
        """The mock's template has no "Metered": added before any probe reads it."""
        self.mock("networkmanager", {})
        subprocess.run(["gdbus", "call", "--system", "--dest", "org.freedesktop.NetworkManager",
                        "--object-path", "/org/freedesktop/NetworkManager",
                        "--method", "org.freedesktop.DBus.Mock.AddProperty",
                        "org.freedesktop.NetworkManager", "Metered", "<uint32 %d>" % metered],
                       check=True, capture_output=True, timeout=30)

    def probe(self, expected):
        return run_probe(expected, dict(os.environ))[:2]

    def test_metered_network_is_constrained(self):
        self.network_manager(metered=1)
        self.mock("power_profiles_daemon", {})
        self.assertEqual(self.probe((True, False, False)), (True, False))

    def test_unmetered_network_on_balanced_power(self):
        self.network_manager(metered=2)
        self.mock("power_profiles_daemon", {})
        self.assertEqual(self.probe((False, False, False)), (False, False))

    def test_power_saver_is_low_power_mode(self):
        self.mock("power_profiles_daemon", {"ActiveProfile": "power-saver"})
        self.assertEqual(self.probe((False, True, False)), (False, True))


class NamespaceCases(unittest.TestCase):
    """The default route's interface in a namespace of the test's own."""

    def setUp(self):
        if os.geteuid() != 0:
            missing("network namespaces need root")
        if not shutil.which("ip"):
            missing("iproute2 is not installed")
        self.namespace = "orbelle-vpn-%d" % os.getpid()
        self.ip("netns", "add", self.namespace)
        self.inside("ip", "link", "set", "lo", "up")
        self.inside("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1")
        self.inside("ip", "addr", "add", "10.231.0.1/24", "dev", "veth0")
        self.inside("ip", "link", "set", "veth0", "up")
        self.inside("ip", "link", "set", "veth1", "up")
        self.inside("ip", "tuntap", "add", "dev", "tun0", "mode", "tun")
        self.inside("ip", "addr", "add", "10.232.0.2/24", "dev", "tun0")
        self.inside("ip", "link", "set", "tun0", "up")

    def tearDown(self):
        subprocess.run(["ip", "netns", "delete", self.namespace], check=False)

    def ip(self, *args):
        subprocess.run(["ip"] + list(args), check=True, timeout=30)

    def inside(self, *args):
        subprocess.run(["ip", "netns", "exec", self.namespace] + list(args), check=True, timeout=30)

    def probe(self, expected):
        env = dict(os.environ)
        # No bus in the namespace: GIO's monitors give up at once.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/orbelle-test-bus"
        return run_probe(expected, env, prefix=("ip", "netns", "exec", self.namespace))[2]

    def test_default_route_through_tun_is_a_vpn(self):
        self.inside("ip", "route", "add", "default", "dev", "tun0")
        self.assertTrue(self.probe((False, False, True)))

    def test_default_route_through_veth_is_not(self):
        self.inside("ip", "route", "add", "default", "via", "10.231.0.2", "dev", "veth0")
        self.assertFalse(self.probe((False, False, False)))


if __name__ == "__main__":
    PROBE = sys.argv.pop(1)
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.skipped and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)
