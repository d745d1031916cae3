"""Other hosts on the TV's side holding the program's web server busy: 64
addresses, two trickled request heads each, while the TV asks for a path
of it."""

import json
import os
import subprocess
import sys
import urllib.parse

from harnesslib import die_with_parent, in_side

HERE = os.path.dirname(os.path.abspath(__file__))
HOSTILE_PEER = os.path.normpath(os.path.join(HERE, "..", "integration", "hostile", "hostile_peer.py"))
OTHER_HOSTS = ["10.77.0.%d" % (101 + index) for index in range(64)]
# How long the TV keeps asking beside them: far longer than an answer
# takes, far shorter than they hold the workers.
TV_PATIENCE = 10.0


def served_beside_busy_hosts(test, state, address):
    """The TV asks for `address` (the web server's) while the other hosts
    trickle heads at the same server: the test fails unless it is served."""
    url = urllib.parse.urlsplit(address)
    namespace = state["sides"]["tv"]["namespace"]

    def batch(verb):
        return "".join("addr %s %s/24 dev eth0\n" % (verb, host) for host in OTHER_HOSTS)
    subprocess.run(["ip", "-n", namespace, "-batch", "-"], input=batch("add"), text=True, check=True)
    try:
        case = {"target": url.hostname, "port": url.port, "tls": False, "attack": "handshake-trickle",
                "count": 2 * len(OTHER_HOSTS), "sources": OTHER_HOSTS, "interval": 2.0, "give_up": TV_PATIENCE,
                "settle": 3.0, "own": state["sides"]["tv"]["address"], "valid_path": url.path}
        peer = subprocess.run(in_side(state, "tv", [sys.executable, HOSTILE_PEER, json.dumps(case)]),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120,
                              preexec_fn=die_with_parent)
    finally:
        subprocess.run(["ip", "-n", namespace, "-force", "-batch", "-"], input=batch("del"), text=True, check=False)
    test.assertEqual(peer.returncode, 0, peer.stderr)
    result = json.loads(peer.stdout.strip().splitlines()[-1])
    print("the TV beside other hosts: %s" % json.dumps(result), file=sys.stderr, flush=True)
    test.assertGreater(result["peak"], 0, "the other hosts never held a connection")
    test.assertTrue(result["served"], "the TV was not served beside the other hosts: %s" % result)
