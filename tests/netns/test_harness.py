#!/usr/bin/python3
"""The harness comes up with both daemons per side, and its teardown leaves
no namespace and no process it started, also after its supervisor died."""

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


def call(*args, timeout=25):
    return subprocess.run(HARNESS + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=timeout)


class HarnessTest(unittest.TestCase):
    def setUp(self):
        self.state_dir = tempfile.mkdtemp(prefix="orbh-test-")
        self.addCleanup(shutil.rmtree, self.state_dir, True)
        self.addCleanup(call, "down", "--state", self.state_dir)

    def up(self):
        result = call("up", "--state", self.state_dir)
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

    def assert_nothing_left(self, state, extra_records=()):
        self.assertFalse(set(state["namespaces"]) & harness.namespaces())
        for record in state["processes"] + [state["supervisor"]] + list(extra_records):
            self.assertFalse(harness.is_alive(record), record)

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


if __name__ == "__main__":
    reason = harness.can_run_here()
    if reason:
        print("skipped: %s" % reason)
        sys.exit(harness.SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[1:])
