"""An independent peer of the connection handshake, written from the wire
format alone: it sends or checks the head bytes itself and then speaks
binary Thrift over the same socket with the python3-thrift library.

  client PORT SID [--no-device]   connect, send a request head, print the
                                  status line; after a 2xx answer call
                                  DeviceManager.getDeviceServices and print
                                  the result as JSON
  server [--refuse REASON]        listen on 127.0.0.1, print "PORT n", take
                                  one connection, check its request head,
                                  answer it, serve getDeviceServices
"""

import json
import os
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

from tidelink.core import ttypes as core  # noqa: E402
from tidelink.devicemanager import DeviceManager  # noqa: E402


def run_client(port, sid, with_device):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    headers = {"x-zove-svc-uuid": sid, "x-zove-connection-id": "ios_4242", "x-zove-channel": "inet"}
    if with_device:
        headers["x-zove-dev-uuid"] = "python-peer"
    sock.sendall(request_head(headers))
    status, _ = split_head(read_head(sock))
    print("STATUS " + status, flush=True)
    code = int(status.split(" ")[1])
    if not 200 <= code <= 299:
        sock.close()
        return 0
    transport, protocol = thrift_over(sock)
    client = DeviceManager.Client(protocol)
    services = client.getDeviceServices()
    print("RESULT " + json.dumps({"uuid": services.device.uuid,
                                  "sids": [s.sid for s in services.services]}), flush=True)
    transport.close()
    return 0


class Handler:
    def getDeviceServices(self):
        device = core.Device(friendlyName="Python TV", uuid="python-tv", deviceType=5)
        return core.DeviceServices(device=device, services=[
            core.Description(sid="zove.dmgr", friendlyName="dmgr", version=2),
            core.Description(sid="zove.thin.pl", friendlyName="player", security=1)])


def run_server(refuse):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(20)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    sock, _ = listener.accept()
    sock.settimeout(20)
    first, headers = split_head(read_head(sock))
    names = [name for name, _ in headers]
    problems = []
    if first != "POST /tidelink HTTP/1.0":
        problems.append("request line %r" % first)
    if names != sorted(names):
        problems.append("headers not in byte order: %r" % names)
    if not all(name.startswith("x-zove-") for name in names):
        problems.append("foreign header in %r" % names)
    print("HEAD " + json.dumps(dict(headers)), flush=True)
    if problems:
        print("PROBLEM " + "; ".join(problems), flush=True)
        return 1
    if refuse:
        sock.sendall(("HTTP/1.0 401 %s\r\n\r\n" % refuse).encode("ascii"))
        sock.close()
        return 0
    sock.sendall(b"HTTP/1.0 200 Accepted\r\nx-zove-channel: inet\r\n\r\n")
    transport, protocol = thrift_over(sock)
    processor = DeviceManager.Processor(Handler())
    processor.process(protocol, protocol)
    transport.close()
    print("SERVED", flush=True)
    return 0


def main(argv):
    if argv[1] == "client":
        return run_client(int(argv[2]), argv[3], "--no-device" not in argv)
    if argv[1] == "server":
        refuse = argv[argv.index("--refuse") + 1] if "--refuse" in argv else None
        return run_server(refuse)
    raise SystemExit("unknown mode")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
