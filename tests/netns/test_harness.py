#!/usr/bin/python3
"""The harness comes up with both daemons per side, in the IPv4-only and the
dual-stack network, and its teardown leaves no namespace and no process it
started: also after its supervisor died, after a command run in it outlived
its time, and after the process that ran it was killed. What cannot run here
is a skip, and a failure under CI."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

HARNESS = [sys.executable, os.path.abspath(harness.__file__)]


def call(*args, timeout=25, env=None):
    return subprocess.run(HARNESS + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout, env=env)


def environment(ci):
    env = {k: v for k, v in os.environ.items() if k != "CI"}
    if ci:
        env["CI"] = "true"
    return env


def wait_for(condition, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.state_dir = tempfile.mkdtemp(prefix="orbh-test-")
        self.addCleanup(shutil.rmtree, self.state_dir, True)
        self.addCleanup(call, "down", "--state", self.state_dir)

    def up(self, *options):
        result = call("up", "--state", self.state_dir, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        state = harness.load_state(self.state_dir)
        self.assertTrue(state["ready"])
        return state

    def assert_running(self, state):
        self.assertLessEqual(set(state["namespaces"]), harness.namespaces())
        self.assertEqual(sorted(r["what"] for r in state["processes"]),
                         ["avahi-daemon", "avahi-daemon", "dbus-daemon", "dbus-daemon"])
        for record in state["processes"] + [state["supervisor"]]:
            self.assertTrue(harness.is_alive(record), record)
        # Each side's avahi-daemon sits on its own bus and veth.
        for side, info in state["sides"].items():
            result = call("exec", "--state", self.state_dir, "--side", side, "--",
                          "ip", "-4", "-o", "addr", "show", "dev", harness.INTERFACE)
            self.assertIn(info["address"] + "/24", result.stdout)
            result = call("exec", "--state", self.state_dir, "--side", side, "--",
                          "dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.Avahi", "/",
                          "org.freedesktop.Avahi.Server.GetHostName")
            self.assertIn(info["host"], result.stdout)

    def down_state(self):
        with open(os.path.join(self.state_dir, "state.down.json"), encoding="utf-8") as f:
            return json.load(f)

    def assert_nothing_left(self, state, extra_records=()):
        self.assertFalse(set(state["namespaces"]) & harness.namespaces())
        for record in state["processes"] + [state["supervisor"]] + list(extra_records):
            self.assertFalse(harness.is_alive(record), record)
        if state.get("sockets"):
            self.assertFalse(os.path.exists(state["sockets"]))

    def spawn_sleeper(self):
        result = call("spawn", "--state", self.state_dir, "--side", "tv", "--", "sleep", "300")
        self.assertEqual(result.returncode, 0, result.stderr)
        pid = int(result.stdout)
        return {"pid": pid, "start": harness.process_start_time(pid)}

    def test_cycle(self):
        state = self.up()
        self.assert_running(state)
        sleeper = self.spawn_sleeper()
        self.assertTrue(harness.is_alive(sleeper))
        # A peer a test started in a side by itself and did not stop.
        stray = subprocess.Popen(["ip", "netns", "exec", state["sides"]["phone"]["namespace"], "sleep", "300"])
        self.addCleanup(lambda: stray.poll() is None and stray.kill())
        result = call("down", "--state", self.state_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_nothing_left(state, [sleeper])
        self.assertEqual(stray.wait(timeout=5), -signal.SIGTERM)
        self.assertIsNone(harness.load_state(self.state_dir))

    def test_origin_side(self):
        # Only the phone side reaches the origin; exec, spawn and env take
        # its side, and its teardown leaves nothing either.
        state = self.up("--origin")
        origin = state["sides"]["origin"]
        self.assertEqual(origin["address"], harness.ORIGIN_ADDRESS)
        listen = ("import socket, sys; s = socket.socket(); s.bind(('%s', 8080)); s.listen(); "
                  "print('listening', flush=True); s.accept()" % harness.ORIGIN_ADDRESS)
        log = os.path.join(self.state_dir, "origin-listener.log")
        result = call("spawn", "--state", self.state_dir, "--side", "origin", "--log", log, "--",
                      sys.executable, "-c", listen)
        self.assertEqual(result.returncode, 0, result.stderr)
        listener = int(result.stdout)
        listener = {"pid": listener, "start": harness.process_start_time(listener)}
        self.assertTrue(wait_for(lambda: os.path.exists(log) and "listening" in open(log, encoding="utf-8").read()))
        reach = "import socket; socket.create_connection(('%s', 8080), timeout=3)" % harness.ORIGIN_ADDRESS
        self.assertEqual(call("exec", "--state", self.state_dir, "--side", "phone", "--", sys.executable, "-c",
                              reach).returncode, 0)
        self.assertNotEqual(call("exec", "--state", self.state_dir, "--side", "tv", "--", sys.executable, "-c",
                                 reach).returncode, 0)
        result = call("env", "--state", self.state_dir, "--side", "origin")
        self.assertIn("ORBELLE_ADDRESS=%s" % harness.ORIGIN_ADDRESS, result.stdout)
        result = call("down", "--state", self.state_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assert_nothing_left(state, [listener])

    def test_origin_side_needs_its_option(self):
        self.up()
        result = call("exec", "--state", self.state_dir, "--side", "origin", "--", "true")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("--origin", result.stderr)

    def test_leftover(self):
        # A run that died without its teardown: the next "up" clears it first.
        old = self.up()
        sleeper = self.spawn_sleeper()
        os.kill(old["supervisor"]["pid"], signal.SIGKILL)
        deadline = time.monotonic() + 5
        while harness.is_alive(old["supervisor"]) and time.monotonic() < deadline:
            time.sleep(0.05)
        new = self.up()
        self.assertNotEqual(old["id"], new["id"])
        self.assert_nothing_left(old, [sleeper])
        self.assert_running(new)
        self.assertEqual(call("down", "--state", self.state_dir).returncode, 0)
        self.assert_nothing_left(new)

    def test_dual_stack(self):
        state = self.up("--dual-stack")
        self.assert_running(state)
        for side, info in state["sides"].items():
            result = call("exec", "--state", self.state_dir, "--side", side, "--",
                          "ip", "-6", "-o", "addr", "show", "dev", harness.INTERFACE, "scope", "link")
            self.assertIn(info["ipv6"] + "/64", result.stdout)
            self.assertNotIn("tentative", result.stdout)
        # An announcement of one side reaches the other over IPv6 as well.
        result = call("spawn", "--state", self.state_dir, "--side", "tv", "--",
                      "avahi-publish", "-s", "probe", "_orbh-probe._tcp", "9")
        self.assertEqual(result.returncode, 0, result.stderr)

        def seen_over_ipv6():
            result = call("exec", "--state", self.state_dir, "--side", "phone", "--",
                          "avahi-browse", "-pt", "_orbh-probe._tcp")
            return any(line.split(";")[2:4] == ["IPv6", "probe"] for line in result.stdout.splitlines())
        self.assertTrue(wait_for(seen_over_ipv6), "the announcement was not seen over IPv6")
        self.assertEqual(call("down", "--state", self.state_dir).returncode, 0)
        self.assert_nothing_left(state)

    def test_run_ends_a_command_that_outlives_its_time(self):
        started = time.monotonic()
        result = call("run", "--state", self.state_dir, "--side", "phone", "--timeout", "2", "--",
                      "sh", "-c", "sleep 300 & sleep 300", timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("did not end within 2 s", result.stderr)
        self.assertLess(time.monotonic() - started, 45)
        self.assert_nothing_left(self.down_state())

    def test_run_is_torn_down_when_its_runner_is_killed(self):
        runner = subprocess.Popen(HARNESS + ["run", "--state", self.state_dir, "--side", "phone", "--",
                                             "sleep", "300"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: runner.poll() is None and runner.kill())
        self.assertTrue(wait_for(lambda: (harness.load_state(self.state_dir) or {}).get("ready")))
        state = harness.load_state(self.state_dir)
        runner.kill()
        runner.wait()
        self.assertTrue(wait_for(lambda: not harness.is_alive(state["supervisor"])), "the supervisor stayed")
        self.assert_nothing_left(state)

    def test_what_cannot_run_skips_except_under_ci(self):
        # No harness in the state folder: exec cannot run.
        for ci, code in ((False, harness.SKIP), (True, 1)):
            result = call("exec", "--state", self.state_dir, "--side", "phone", "--", "true", env=environment(ci))
            self.assertEqual(result.returncode, code, result.stderr)
            self.assertIn("no harness is up", result.stderr)
        # A test that skips itself fails under CI, after the teardown.
        result = call("run", "--state", self.state_dir, "--side", "phone", "--", "sh", "-c", "exit 77",
                      env=environment(True), timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("the test skipped itself (CI is set", result.stderr)
        self.assert_nothing_left(self.down_state())


if __name__ == "__main__":
    reason = harness.can_run_here()
    if reason:
        sys.exit(harness.cannot_run(reason))
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
