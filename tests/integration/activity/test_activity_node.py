#!/usr/bin/python3
"""The activity group in the player client's stack, run inside the harness's
phone namespace: player_node with and without "enable-activity-mgr", and a
Python peer that reaches the provider through the phone's plain external
port, as another device on the network would."""

import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "netns")))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "support")))
from harnesslib import die_with_parent, end_process, next_event, quit_process, xdg_env  # noqa: E402
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

GEN_PY = [p for p in os.environ.get("ORBELLE_GEN_PY", "").split(":") if p]
sys.path[:0] = GEN_PY
from tidelink.devicemanager import DeviceManager  # noqa: E402

PEER = os.path.join(HERE, "activity_peer.py")


class JsonProcess:
    """A child printing one JSON object a line; events are queued."""

    def __init__(self, argv, env=None, stderr=None):
        self.process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr,
                                        env=env, text=True, preexec_fn=die_with_parent)
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.events.put(json.loads(line))

    def next_event(self, name):
        return next_event(self.events, name)

    def send(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()


class ActivityNodeTest(unittest.TestCase):
    def start_node(self, *settings):
        folder = tempfile.mkdtemp(prefix="activity-node-")
        self.addCleanup(shutil.rmtree, folder, True)
        err = open(os.path.join(folder, "node.err"), "wb")
        self.addCleanup(err.close)
        argv = [os.environ["ORBELLE_PLAYER_NODE"]]
        for setting in settings:
            argv += ["--setting", setting]
        node = JsonProcess(argv, env=xdg_env(folder), stderr=err)
        self.addCleanup(self.show_log, os.path.join(folder, "node.err"))
        self.addCleanup(quit_process, node.process)
        ready = node.next_event("ready")
        self.assertIsNotNone(ready, "player_node did not become ready")
        return node, ready

    @staticmethod
    def show_log(path):
        # ctest shows it only when the test fails.
        with open(path, "r", errors="replace") as log:
            sys.stderr.write("--- player_node log (end) ---\n" + log.read()[-20000:])

    def start_peer(self, *args):
        argv = ["/usr/bin/python3", PEER]
        for folder in GEN_PY:
            argv += ["--gen-py", folder]
        peer = JsonProcess(argv + list(args))
        self.addCleanup(end_process, peer.process)
        self.assertIsNotNone(peer.next_event("ready"))
        return peer

    def phone_services(self, port):
        sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        sock.sendall(request_head({"x-zove-svc-uuid": "zove.dmgr", "x-zove-svc-version": "2",
                                   "x-zove-connection-id": "ios_4444", "x-zove-channel": "inet",
                                   "x-zove-dev-uuid": "python-asker"}))
        status, _ = split_head(read_head(sock))
        self.assertIn(" 200 ", status + " ")
        transport, protocol = thrift_over(sock)
        services = DeviceManager.Client(protocol).getDeviceServices()
        transport.close()
        return [service.sid for service in services.services]

    def test_subscriber_through_the_external_port_hears_of_changes(self):
        node, ready = self.start_node("enable-activity-mgr=yes")
        self.assertIn("zove.act.sub", self.phone_services(ready["port"]))
        peer = self.start_peer("--subscribe", str(ready["port"]), "cb.python")
        self.assertIn(" 200 ", peer.next_event("status")["status"] + " ")
        subscribed = peer.next_event("subscribed")
        self.assertEqual(subscribed["id"], "cb.python")
        self.assertEqual(subscribed["lifetime"], 600000)
        self.assertEqual(subscribed["publisher"], ready["uuid"])

        for command, told in (("register-activity", "activityAdded"), ("deregister-activity", "activityRemoved")):
            node.send(command + " act-1")
            self.assertEqual(node.next_event("activity")["outcome"], "ok")
            event = peer.next_event(told)
            self.assertIsNotNone(event, told)
            self.assertEqual(event["activityId"], "act-1")
            self.assertEqual(event["origin"], ready["uuid"])

    def test_without_the_setting_the_provider_is_refused(self):
        node, ready = self.start_node()
        self.assertNotIn("zove.act.sub", self.phone_services(ready["port"]))
        peer = self.start_peer("--subscribe", str(ready["port"]), "cb.python")
        self.assertIn(" 404 ", peer.next_event("status")["status"] + " ")


if __name__ == "__main__":
    unittest.main()
