#!/usr/bin/python3
"""A hostile host on the TV side that announces made-up players through the
tv namespace's avahi-daemon (over D-Bus): --count announcements with fresh
ids and 160-character names, all pointing at this host's own ports on
--address, published under a host name of its own. Its device manager
answers after the usual head, as --reports says:

  other:      one port for every announcement, reporting an id none of them
              announced;
  announced:  one port per announcement, reporting that announcement's id.

Prints one JSON line ("ready", the announced ids) once avahi has established
every announcement, then one line per device-manager call; runs until stdin
closes, then withdraws everything."""

import argparse
import json
import os
import secrets
import socket
import sys
import threading
import time

SIMTV_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "simtv"))
sys.path.insert(0, SIMTV_DIR)
from simtv import add_generated_paths  # noqa: E402

add_generated_paths([])

import dbus  # noqa: E402
from thrift.protocol.TBinaryProtocol import TBinaryProtocol  # noqa: E402
from thrift.transport.TSocket import TSocket  # noqa: E402
from thrift.transport.TTransport import TBufferedTransport, TTransportException  # noqa: E402

import tidehead  # noqa: E402
from tidelink.core.ttypes import Description, Device, DeviceServices, Route  # noqa: E402
from tidelink.devicemanager import DeviceManager  # noqa: E402
from tv_identity import DEVICE_MANAGER_SID, PLAYER_SID, SERVICE_TYPE, instance_name, services_hash  # noqa: E402

AVAHI = "org.freedesktop.Avahi"
IF_UNSPEC, PROTO_INET = -1, 0
ESTABLISHED, COLLISION, FAILURE = 2, 3, 4
NAME_LENGTH = 160
SERVICES = [Description(sid=DEVICE_MANAGER_SID, friendlyName="DeviceManager", accessLevel=0, security=0, flags=0,
                        version=2, minSupportedVersion=2),
            Description(sid=PLAYER_SID, friendlyName="SimplePlayer", accessLevel=0, security=0, flags=0, version=1)]

output_lock = threading.Lock()


def emit(**fields):
    with output_lock:
        print(json.dumps(fields), flush=True)


class FakeDeviceManager:
    def __init__(self, uuid, address, port):
        self._device = Device(friendlyName="x" * NAME_LENGTH, uuid=uuid, deviceType=5,
                              routes={"inet": Route(ipv4=address, unsecurePort=port, securePort=port)})

    def getDeviceServices(self):
        emit(event="call", method="getDeviceServices", reported=self._device.uuid)
        return DeviceServices(device=self._device, services=SERVICES)

    def getFullDeviceInfo(self):
        return self._device

    def getDeviceServicesBySid(self, sid):
        return DeviceServices(device=self._device, services=[s for s in SERVICES if s.sid == sid])


def serve(conn, handler):
    try:
        conn.settimeout(10)
        tidehead.read_request_head(conn)
        conn.sendall(tidehead.response_head(200, "Accepted"))
        handle = TSocket()
        handle.setHandle(conn)
        transport = TBufferedTransport(handle)
        protocol = TBinaryProtocol(transport)
        processor = DeviceManager.Processor(handler)
        while True:
            processor.process(protocol, protocol)
    except (OSError, TTransportException, tidehead.HeadError):
        pass
    finally:
        conn.close()


def listen(address, handler):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((address, 0))
    listener.listen(64)

    def accept_loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=serve, args=(conn, handler), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


class Publisher:
    """Entry groups of the avahi-daemon on this side's system bus: one for
    the host name's address, one per announcement (a group holds few)."""

    def __init__(self):
        bus = dbus.SystemBus()
        self._bus = bus
        self._server = dbus.Interface(bus.get_object(AVAHI, "/"), AVAHI + ".Server")
        self._groups = []

    def _group(self):
        group = dbus.Interface(self._bus.get_object(AVAHI, self._server.EntryGroupNew()), AVAHI + ".EntryGroup")
        self._groups.append(group)
        return group

    def address(self, host, address):
        group = self._group()
        group.AddAddress(IF_UNSPEC, PROTO_INET, dbus.UInt32(0), host, address)
        group.Commit()

    def service(self, name, host, port, txt):
        group = self._group()
        records = dbus.Array([dbus.ByteArray(("%s=%s" % pair).encode()) for pair in txt], signature="ay")
        group.AddService(IF_UNSPEC, PROTO_INET, dbus.UInt32(0), name, SERVICE_TYPE, "", host, dbus.UInt16(port),
                         records)
        group.Commit()

    def wait_established(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            states = [int(group.GetState()) for group in self._groups]
            if any(state in (COLLISION, FAILURE) for state in states):
                raise RuntimeError("avahi refused an announcement: %r" % states)
            if all(state == ESTABLISHED for state in states):
                return
            time.sleep(0.2)
        raise RuntimeError("announcements not established in %.0f s" % timeout)

    def withdraw(self):
        for group in self._groups:
            group.Free()
        self._groups = []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True, help="this host's address the announcements point at")
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--reports", choices=("other", "announced"), required=True)
    args = parser.parse_args()

    host = "fake-%s.local" % secrets.token_hex(4)
    publisher = Publisher()
    publisher.address(host, args.address)
    shared_port = None
    if args.reports == "other":
        shared_port = listen(args.address, FakeDeviceManager("someone-else-" + secrets.token_hex(8), args.address, 0))
    uuids = []
    hash_ = services_hash(SERVICES)
    for index in range(args.count):
        uuid = "fake%04d%s" % (index, secrets.token_hex(12))
        port = shared_port or listen(args.address, FakeDeviceManager(uuid, args.address, 0))
        name = "%04d " % index + "y" * (NAME_LENGTH - 5)
        txt = [("tr", "tcp"), ("dpv", "1"), ("n", name), ("u", uuid), ("t", "5"), ("mv", "2"), ("a", "0"),
               ("v", "2"), ("s", "0"), ("f", "0"), ("sn", "DeviceManager"), ("sp", str(port))]
        publisher.service(instance_name(DEVICE_MANAGER_SID, uuid, hash_, index), host, port, txt)
        uuids.append(uuid)
    publisher.wait_established()
    emit(event="ready", uuids=uuids, host=host)
    sys.stdin.read()
    publisher.withdraw()


if __name__ == "__main__":
    main()
