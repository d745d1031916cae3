"""A device on the network as the external servers see it, written from the
wire format alone: it sends its request head itself, over TCP or TLS, and
then speaks binary Thrift over the same connection with python3-thrift.

  call PORT SID [options]   connect to 127.0.0.1:PORT, send a request head
                            for SID, print "STATUS <status line>" and
                            "RLABEL <value>"; after a 2xx answer send COUNT
                            getDeviceServices calls at once, read the
                            replies and print "ORDER ok" when their
                            sequence ids come back in order, then
                            "RESULT <uuid> <number of services>"
  hold PORT SID COUNT       open COUNT connections to 127.0.0.1:PORT, each
                            from a loopback address of its own (127.0.1.x),
                            one after the other, and send a request head
                            for SID on each; print "HELD <n> CLOSED <m>"
                            (answered 2xx and kept open, or closed without
                            an answer), then keep the held ones open until
                            ended (120 s at most)
  options: --tls KEY CERT   TLS 1.2 with the one suite and this client
                            certificate
           --count N        calls to pipeline (default 1; 0 sends none)
           --no-device      leave out x-zove-dev-uuid
           --assoc TYPE     ask for an associated transport
"""

import os
import socket
import ssl
import sys
import time

from thrift.Thrift import TMessageType

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

from tidelink.devicemanager import DeviceManager  # noqa: E402


def connect(port, tls):
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    if tls is None:
        return sock
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("AES256-SHA:@SECLEVEL=0")
    context.load_cert_chain(certfile=tls[1], keyfile=tls[0])
    return context.wrap_socket(sock)


def run_call(port, sid, tls, count, with_device, assoc):
    sock = connect(port, tls)
    headers = {"x-zove-svc-uuid": sid, "x-zove-svc-version": "2", "x-zove-connection-id": "ios_99",
               "x-zove-channel": "inet"}
    if with_device:
        headers["x-zove-dev-uuid"] = "python-device"
    if assoc:
        headers["x-zove-assoc-trans-id"] = assoc
    sock.sendall(request_head(headers))
    try:
        status, pairs = split_head(read_head(sock))
        answer = {name.strip().lower(): value for name, value in pairs}
    except EOFError:
        print("NO ANSWER", flush=True)
        return 0
    print("STATUS " + status, flush=True)
    print("RLABEL " + answer.get("x-zove-rlabel", ""), flush=True)
    if not 200 <= int(status.split(" ")[1]) <= 299 or count == 0:
        sock.close()
        return 0

    buffered, protocol = thrift_over(sock)
    # Every call goes out before any reply is read.
    for seqid in range(count):
        protocol.writeMessageBegin("getDeviceServices", TMessageType.CALL, seqid)
        DeviceManager.getDeviceServices_args().write(protocol)
        protocol.writeMessageEnd()
    buffered.flush()
    in_order = True
    result = None
    for seqid in range(count):
        name, kind, received = protocol.readMessageBegin()
        if name != "getDeviceServices" or kind != TMessageType.REPLY or received != seqid:
            in_order = False
        reply = DeviceManager.getDeviceServices_result()
        reply.read(protocol)
        protocol.readMessageEnd()
        result = reply.success
    if in_order:
        print("ORDER ok", flush=True)
    print("RESULT %s %d" % (result.device.uuid, len(result.services)), flush=True)
    buffered.close()
    return 0


def run_hold(port, sid, count):
    held, closed = [], 0
    for index in range(count):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind(("127.0.1.%d" % (1 + index % 250), 0))
        sock.settimeout(5)
        try:
            sock.connect(("127.0.0.1", port))
            sock.sendall(request_head({"x-zove-svc-uuid": sid, "x-zove-svc-version": "2",
                                       "x-zove-dev-uuid": "holding-device-%d" % index}))
            status, _ = split_head(read_head(sock))
            if 200 <= int(status.split(" ")[1]) <= 299:
                held.append(sock)
                continue
        except (OSError, EOFError):
            pass
        closed += 1
        sock.close()
    print("HELD %d CLOSED %d" % (len(held), closed), flush=True)
    time.sleep(120)
    return 0


def main(argv):
    if len(argv) == 4 and argv[0] == "hold":
        return run_hold(int(argv[1]), argv[2], int(argv[3]))
    if len(argv) < 3 or argv[0] != "call":
        print(__doc__)
        return 2
    port, sid = int(argv[1]), argv[2]
    tls, count, with_device, assoc = None, 1, True, None
    rest = argv[3:]
    while rest:
        option = rest.pop(0)
        if option == "--tls":
            tls = (rest.pop(0), rest.pop(0))
        elif option == "--count":
            count = int(rest.pop(0))
        elif option == "--no-device":
            with_device = False
        elif option == "--assoc":
            assoc = rest.pop(0)
        else:
            print("unknown option " + option)
            return 2
    return run_call(port, sid, tls, count, with_device, assoc)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
