"""Another device on the network against the phone's token services: pairs
through the phone's TLS port, then opens connections to its GUEST and FAMILY
test services with good and bad tokens. Prints one "CHECK <name> <outcome>"
line per step and "SENT <text>" for every secret and token it used.

  auth_peer.py HOST TLS_PORT PLAIN_PORT PHONE_UUID KEY CERT GUEST_SID FAMILY_SID
"""

import sys

from tidelink.authd import AuthDaemonInternal
from tidelink.devicemanager import DeviceManager

from tideclient import ServiceConnection, request_headers
from tideinitiator import PairedDevice
from tv_auth import spoiled


def main(host, tls_port, plain_port, phone_uuid, key, cert, guest, family):
    tls_port, plain_port = int(tls_port), int(plain_port)
    device = PairedDevice(host, tls_port, "python-initiator", cert, key)
    checks = [("pair", device.pair(phone_uuid))]
    first = device.token_headers(phone_uuid)
    checks.append(("valid", device.open(guest, first)))
    checks.append(("replayed", device.open(guest, first)))
    forged = device.token_headers(phone_uuid)
    forged["x-zove-dev-token"] = spoiled(forged["x-zove-dev-token"])
    checks.append(("forged", device.open(guest, forged)))
    checks.append(("missing", device.open(guest, {})))
    stranger = PairedDevice(host, tls_port, "python-stranger", cert, key)
    checks.append(("unpaired", stranger.open(guest, device.token_headers(phone_uuid))))
    checks.append(("family on a guest pairing", device.open(family, device.token_headers(phone_uuid))))
    checks.append(("the pairing survives", device.call(guest, device.token_headers(phone_uuid), AuthDaemonInternal,
                                                        "forceAuthDataUpdate")))
    checks.append(("internal service from outside", device.open("zove.auth.in", {})))
    dmgr_head = request_headers("zove.dmgr", device_uuid="python-initiator", extra={"x-zove-svc-version": "2"})
    with ServiceConnection(host, plain_port, "zove.dmgr", DeviceManager, headers=dmgr_head) as connection:
        listed = {d.sid for d in connection.client.getDeviceServices().services}
    checks.append(("lists external", "zove.auth.ex" in listed))
    checks.append(("lists internal", "zove.auth.in" in listed))
    for name, outcome in checks:
        print("CHECK %s=%s" % (name, outcome if not isinstance(outcome, tuple) else "%d %s" % outcome), flush=True)
    for text in device.sent:
        print("SENT %s" % text, flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
