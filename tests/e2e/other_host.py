"""Another host in the TV's network, asking the program's web server as
any host on the LAN could."""

import subprocess

# An address of its own on the TV side's loopback, routed over the link
# from the phone side.
OTHER_HOST = "10.77.1.4"


def get_from(namespace, source, url, *options):
    """(status, body) of a GET from the source address in the namespace
    (the TV's own, for one), the path sent as it is written; options go to
    curl."""
    done = subprocess.run(["ip", "netns", "exec", namespace, "curl", "-s", "--path-as-is", "--max-time", "10",
                           "--interface", source, "-w", "\n%{http_code}"] + list(options) + [url],
                          capture_output=True, text=True, errors="replace", timeout=30)
    body, _, status = done.stdout.rpartition("\n")
    return int(status or 0), body


class OtherHost:
    def __init__(self, state):
        self.tv = state["sides"]["tv"]["namespace"]
        self.phone = state["sides"]["phone"]["namespace"]
        self._routes("add")

    def _routes(self, verb):
        for argv in (["ip", "-n", self.tv, "addr", verb, OTHER_HOST + "/32", "dev", "lo"],
                     ["ip", "-n", self.phone, "route", verb, OTHER_HOST + "/32", "dev", "eth0"]):
            subprocess.run(argv, check=verb == "add", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def get(self, url, *options):
        """(status, body) of a GET from the other host, the path sent as it
        is written; options go to curl."""
        return get_from(self.tv, OTHER_HOST, url, *options)

    def close(self):
        self._routes("del")
