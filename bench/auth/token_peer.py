"""Pairs with the phone through its TLS port and prints COUNT sets of token
headers for one service, one line each: "<token> <nonce>".

  token_peer.py HOST TLS_PORT PHONE_UUID KEY CERT COUNT
"""

import sys

from tideinitiator import PairedDevice


def main(host, tls_port, phone_uuid, key, cert, count):
    device = PairedDevice(host, int(tls_port), "bench-initiator", cert, key)
    device.pair(phone_uuid)
    for _ in range(int(count)):
        headers = device.token_headers(phone_uuid)
        print(headers["x-zove-dev-token"], headers["x-zove-dev-nonce"], flush=True)


if __name__ == "__main__":
    main(*sys.argv[1:])
