#!/usr/bin/python3
"""Inside a harness with a simulated TV, the default route through a tun
interface: becoming active, the program probes the local network, finds it
usable (the TV's address refuses, it is not unreachable) and warns once
that a VPN is in use."""

import subprocess
import unittest

from orbelle_session import FIRST_RUN_FLAGS, OrbelleSession

VPN_INTERFACE = "orbvpn0"
PROBE_DONE = r"^\[CheckNetworkPolicy\] done$"
VPN_ALERT = r'alert shown tag=124 title="VPN detected" message="VPNs are not supported by this app\.'


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True, timeout=10)


class NetworkWarningsTest(unittest.TestCase):
    def test_a_default_route_through_a_tunnel_warns_of_the_vpn(self):
        # The harness removes the side's namespace, and the interface with it.
        ip("tuntap", "add", "dev", VPN_INTERFACE, "mode", "tun")
        self.addCleanup(subprocess.run, ["ip", "link", "del", VPN_INTERFACE], timeout=10)
        ip("link", "set", VPN_INTERFACE, "up")
        ip("route", "replace", "default", "dev", VPN_INTERFACE)

        session = OrbelleSession()
        self.addCleanup(session.close)
        values = {flag: "true" for flag in FIRST_RUN_FLAGS}
        session.write_settings(values)
        session.start()
        session.wait_for_line(r"network conditions .*vpn=1 route=%s" % VPN_INTERFACE)
        session.wait_for_line(VPN_ALERT, timeout=60)
        shown = [line for line in session.lines() if "alert shown" in line]
        self.assertFalse([line for line in shown if 'title="Network Error"' in line], shown)
        self.assertFalse([line for line in shown if 'title="Local network permission"' in line], shown)
        self.assertEqual(sum('title="VPN detected"' in line for line in shown), 1, shown)
        self.assertEqual(session.quit(), 0)


if __name__ == "__main__":
    unittest.main()
