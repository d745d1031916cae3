#!/usr/bin/python3
"""The property-event group switched on in player_node, run inside the
harness's phone namespace: a peer on the LAN subscribes through the plain
external port and is told of a local publisher's changes on a callback
service of its own; the broker is not reachable from outside."""

import os
import queue
import socket
import sys
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "netns")))
sys.path.insert(0, os.path.normpath(os.path.join(HERE, "..", "..", "support")))
sys.path.insert(0, os.environ["ORBELLE_TPEN_GEN_PY"])
import harness  # noqa: E402
from harnesslib import DEADLINE, JsonNode  # noqa: E402
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

from thrift.protocol import TBinaryProtocol  # noqa: E402
from thrift.transport import TSocket, TTransport  # noqa: E402
from tidelink.core.ttypes import Description, Device, DeviceCallback, Route  # noqa: E402
from tidelink.event.ttypes import Property  # noqa: E402
from tidelink.tpen import PropertyBroker, PropertyChangeCallback, PropertySubscriptionManager  # noqa: E402
from tidelink.tpen.ttypes import NotificationPolicy, PropertySubscriptionInfo  # noqa: E402

LAN_PEER = "LANPEER0000000000000000000000001"
PUBLISHER = Description(sid="test.tpen.publisher", friendlyName="Publisher")
ALL_PROPERTIES_SUBSCRIBED, NO_PROPERTIES_SUBSCRIBED = 0, 1
PUBLISHER_NOT_PRESENT = 4


def connect(host, port, sid):
    """A handshaken connection to the service: (status code, socket)."""
    sock = socket.create_connection((host, port), timeout=DEADLINE)
    sock.sendall(request_head({"x-zove-svc-uuid": sid, "x-zove-svc-name": "", "x-zove-svc-version": "0",
                               "x-zove-dev-uuid": LAN_PEER, "x-zove-dev-name": "LAN peer", "x-zove-dev-type": "1",
                               "x-zove-dev-version": "1", "x-zove-channel": "inet", "x-zove-connection-id": "ios_77",
                               "x-zove-svc-hash": ""}))
    status, _ = split_head(read_head(sock))
    return int(status.split(" ")[1]), sock


class Callbacks:
    """A PropertyChangeCallback service on the phone's address."""

    def __init__(self, host):
        self.calls = queue.Queue()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind((host, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        processor = PropertyChangeCallback.Processor(self)
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            sock.settimeout(DEADLINE)
            try:
                read_head(sock)
                sock.sendall(b"HTTP/1.0 200 Accepted\r\nx-zove-channel: inet\r\n\r\n")
                _, protocol = thrift_over(sock)
                while True:
                    processor.process(protocol, protocol)
            except (EOFError, OSError, TTransport.TTransportException):
                pass
            finally:
                sock.close()

    def onPropertyChanged(self, publishingDevice, publisher, changedProperty):
        self.calls.put(("onPropertyChanged", publishingDevice, publisher, [changedProperty]))

    def onPropertiesChanged(self, publishingDevice, publisher, properties):
        self.calls.put(("onPropertiesChanged", publishingDevice, publisher, properties))

    def publisherDeregistered(self, publishingDevice, publisher):
        self.calls.put(("publisherDeregistered", publishingDevice, publisher, None))

    def close(self):
        self.listener.close()


def find_broker(folder):
    """The node's broker among its unix sockets: the one that answers the
    broker's extended registration (with UNSUCCESSFUL, 1)."""
    for directory, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(directory, name)
            if not name.endswith(".sk"):
                continue
            handle = TSocket.TSocket(unix_socket=path)
            handle.setTimeout(2000)
            transport = TTransport.TBufferedTransport(handle)
            client = PropertyBroker.Client(TBinaryProtocol.TBinaryProtocol(transport))
            try:
                transport.open()
                if client.registerExtendedProperties(PUBLISHER, [], Device()) == 1:
                    return client, transport
            except Exception:  # noqa: BLE001 - other services answer otherwise
                pass
            transport.close()
    return None, None


class TpenNodeTest(unittest.TestCase):
    def test_switched_off_by_default(self):
        host = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])["sides"]["phone"]["address"]
        node = JsonNode(os.environ["ORBELLE_PLAYER_NODE"], "tpen-off-node-")
        self.addCleanup(node.stop)
        for sid in ("zove.tpen.sub", "zove.tpen.brok"):
            code, sock = connect(host, node.ready["port"], sid)
            sock.close()
            self.assertEqual(code, 404, sid)

    def test_lan_subscriber_is_told_of_local_changes(self):
        state = harness.load_state(os.environ["ORBELLE_HARNESS_STATE"])
        host = state["sides"]["phone"]["address"]
        node = JsonNode(os.environ["ORBELLE_PLAYER_NODE"], "tpen-node-",
                        args=["--setting", "enable-tpen-service=yes"])
        self.addCleanup(node.stop)
        port = node.ready["port"]

        code, sock = connect(host, port, "zove.tpen.brok")
        sock.close()
        self.assertEqual(code, 404, "the broker serves this device only")

        callbacks = Callbacks(host)
        self.addCleanup(callbacks.close)
        me = Device(uuid=LAN_PEER, friendlyName="LAN peer", deviceType=1,
                    routes={"inet": Route(ipv4=host, unsecurePort=callbacks.port, securePort=callbacks.port + 1)})
        callback = DeviceCallback(device=me, callbackService=Description(sid="lan.peer.cb", friendlyName="cb"))
        wanted = [PropertySubscriptionInfo(propertyKey="volume", notificationPolicy=NotificationPolicy(policyType=0))]

        def subscribe():
            code, sock = connect(host, port, "zove.tpen.sub")
            self.assertEqual(code // 100, 2)
            transport, protocol = thrift_over(sock)
            reply = PropertySubscriptionManager.Client(protocol).subscribeListener(PUBLISHER, callback, wanted)
            transport.close()
            return reply

        before = subscribe()
        self.assertEqual((before.result, before.reason), (NO_PROPERTIES_SUBSCRIBED, PUBLISHER_NOT_PRESENT))

        broker, transport = find_broker(node.dir)
        self.assertIsNotNone(broker, "no broker among the node's sockets")
        self.addCleanup(transport.close)
        self.assertEqual(broker.registerProperties(PUBLISHER, [Property(key=b"volume", value=b"1")], Device()), 0)

        reply = subscribe()
        self.assertEqual(reply.result, ALL_PROPERTIES_SUBSCRIBED)
        self.assertEqual([(p.key, p.value) for p in reply.subscribedProperties], [(b"volume", b"1")])

        self.assertEqual(broker.publisherPropertiesChanged(PUBLISHER, [Property(key=b"volume", value=b"7")],
                                                           Device(uuid="claimed")), 0)
        method, device, publisher, properties = callbacks.calls.get(timeout=DEADLINE)
        self.assertEqual(method, "onPropertiesChanged")
        self.assertEqual(device.uuid, node.ready["uuid"])
        self.assertEqual(publisher.sid, PUBLISHER.sid)
        self.assertEqual([(p.key, p.value) for p in properties], [(b"volume", b"7")])


if __name__ == "__main__":
    unittest.main()
