"""A subscriber's callback service, written from the wire format alone:
it answers the connection head itself and then serves
PropertyChangeCallback with the python3-thrift library.

  serve     listen on 127.0.0.1, print "PORT n", answer every connection
            and print each call as "CALL <json>"
  stall     listen, print "PORT n", accept and never answer

A head that names a User-Agent comes from a plain HTTP client (the
benchmark's anchor): it is answered and the connection closed.
"""

import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peerwire import read_head, thrift_over  # noqa: E402

from thrift.transport import TTransport  # noqa: E402
from tidelink.tpen import PropertyChangeCallback  # noqa: E402


def text(value):
    return value.decode("utf-8") if isinstance(value, bytes) else value


class Handler:
    def report(self, method, device, publisher, properties=None):
        line = {"method": method, "device": device.uuid, "publisher": publisher.sid}
        if properties is not None:
            line["properties"] = [[text(p.key), text(p.value)] for p in properties]
        print("CALL " + json.dumps(line), flush=True)

    def onPropertyChanged(self, publishingDevice, publisher, changedProperty):
        self.report("onPropertyChanged", publishingDevice, publisher, [changedProperty])

    def onPropertiesChanged(self, publishingDevice, publisher, properties):
        self.report("onPropertiesChanged", publishingDevice, publisher, properties)

    def publisherDeregistered(self, publishingDevice, publisher):
        self.report("publisherDeregistered", publishingDevice, publisher)


def listen():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    return listener


def serve():
    listener = listen()
    processor = PropertyChangeCallback.Processor(Handler())
    while True:
        sock, _ = listener.accept()
        sock.settimeout(30)
        try:
            head = read_head(sock)
            sock.sendall(b"HTTP/1.0 200 Accepted\r\nx-zove-channel: inet\r\n\r\n")
            if b"\r\nuser-agent:" in head.lower():
                continue
            transport, protocol = thrift_over(sock)
            while True:
                processor.process(protocol, protocol)
        except (EOFError, TTransport.TTransportException, ConnectionError, socket.timeout):
            pass
        finally:
            sock.close()


def stall():
    listener = listen()
    held = []
    while True:
        sock, _ = listener.accept()
        held.append(sock)
        time.sleep(0.01)


def main(argv):
    if argv[1] == "serve":
        serve()
    elif argv[1] == "stall":
        stall()
    else:
        raise SystemExit("unknown mode")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
