"""Pushes the player's status to the callbacks the phone registered: on every
change of state, and the position at the update interval while playing.
Each push is its own connection: handshake naming the callback's sid, then
one onStatusChanged message that gets no reply. The next push to the same
callback goes out once the phone has closed the previous connection, so the
phone takes the pushes in the order of the changes: nothing in a push orders
it, and two connections in flight at once are served in any order."""

import ipaddress
import queue
import secrets
import socket
import threading
import time

from thrift.Thrift import TMessageType
from thrift.protocol.TBinaryProtocol import TBinaryProtocol
from thrift.transport.TSocket import TSocket
from thrift.transport.TTransport import TBufferedTransport

from tvservices.player.SimplePlayerStatusCb import onStatusChanged_args
from tvservices.player.ttypes import SimplePlayerStatus

import tidehead
from player_model import PAUSED, PLAYING
from tv_identity import DEVICE_TYPE_DISPLAY, EXTERNAL_ENCRYPTION

PUSH_TIMEOUT = 3.0
# How long a push waits for the phone to close its connection; only a phone
# that hangs takes this long.
CLOSE_TIMEOUT = 60.0
MAX_QUEUED_PUSHES = 100


class PushTarget:
    def __init__(self, callback):
        """Where a DeviceCallback says the status goes; ValueError when it
        names no usable route."""
        device, service = callback.device, callback.callbackService
        if device is None or service is None or not service.sid:
            raise ValueError("callback without device or service")
        route = (device.routes or {}).get("inet")
        if route is None or not route.ipv4:
            raise ValueError("callback device has no inet route")
        self.host = str(ipaddress.IPv4Address(route.ipv4))
        self.tls = bool((service.security or 0) & EXTERNAL_ENCRYPTION)
        self.port = route.securePort if self.tls else route.unsecurePort
        if not self.port or not 0 < self.port < 65536:
            raise ValueError("callback route has no port")
        self.device_uuid = device.uuid or ""
        self.sid = service.sid
        self.service_name = service.friendlyName or ""
        self.service_version = service.version or 0
        self.key = (self.device_uuid, self.sid)

    def describe(self):
        return {"host": self.host, "port": self.port, "tls": self.tls, "sid": self.sid,
                "device": self.device_uuid}


class StatusPusher:
    def __init__(self, identity, model, log, tls_context, stopping, interval_ms=1000, tick=0.1):
        self._identity = identity
        self._model = model
        self._log = log
        self._tls_context = tls_context
        self._stopping = stopping
        self._interval = interval_ms / 1000.0
        self._tick = tick
        # Lock order: the model's lock, then this one (model listeners run
        # under the model's lock).
        self._lock = threading.Lock()
        self._workers = {}
        # A TV gone quiet (off the network, off) pushes nothing.
        self._quiet = False
        model.add_listener(self._push_all)
        threading.Thread(target=self._ticker, name="position-ticker", daemon=True).start()

    def add(self, callback):
        try:
            target = PushTarget(callback)
        except ValueError as e:
            self._log.write("callback-rejected", reason=str(e))
            return
        status, position = self._model.status(), self._model.position()
        with self._lock:
            worker = self._workers.get(target.key)
            if worker is None:
                worker = _PushWorker(target, self._identity, self._log, self._tls_context, self._stopping)
                self._workers[target.key] = worker
                worker.start()
        self._log.write("callback-added", target=target.describe())
        worker.put(status, position)  # a new listener learns the current state at once

    def remove(self, callback):
        try:
            target = PushTarget(callback)
        except ValueError as e:
            self._log.write("callback-rejected", reason=str(e))
            return
        with self._lock:
            worker = self._workers.pop(target.key, None)
        if worker is not None:
            worker.stop()
        self._log.write("callback-removed", target=target.describe(), known=worker is not None)

    def set_quiet(self, quiet):
        self._quiet = quiet

    def set_interval(self, interval_ms):
        self._interval = interval_ms / 1000.0

    def flood(self, count):
        """Pushes `count` changes of state (PAUSED and PLAYING in turn) to
        every callback as fast as each connection allows, from a thread of
        its own; the model's state does not change. Logs "flood" when done."""
        with self._lock:
            workers = list(self._workers.values())

        def run():
            base, position = self._model.status(), self._model.position()
            sent = 0
            for index in range(count):
                if self._stopping.is_set():
                    break
                status = dict(base, state=PAUSED if index % 2 == 0 else PLAYING)
                for worker in workers:
                    if worker.push_now(status, position):
                        sent += 1
            self._log.write("flood", count=count, sent=sent, callbacks=len(workers))

        threading.Thread(target=run, name="push-flood", daemon=True).start()
        return len(workers)

    def _push_all(self, status, position):
        if self._quiet:
            return
        with self._lock:
            workers = list(self._workers.values())
        for worker in workers:
            worker.put(status, position)

    def _ticker(self):
        next_push = time.monotonic()
        while not self._stopping.wait(self._tick):
            self._model.poll()
            now = time.monotonic()
            if self._model.state != PLAYING:
                next_push = now + self._interval
            elif now >= next_push:
                next_push = now + self._interval
                self._push_all(self._model.status(), self._model.position())


class _PushWorker:
    def __init__(self, target, identity, log, tls_context, stopping):
        self._target = target
        self._identity = identity
        self._log = log
        self._tls_context = tls_context
        self._stopping = stopping
        self._queue = queue.Queue(MAX_QUEUED_PUSHES)
        self._thread = threading.Thread(target=self._run, name="push-" + target.sid, daemon=True)

    def start(self):
        self._thread.start()

    def put(self, status, position):
        try:
            self._queue.put_nowait((status, position))
        except queue.Full:
            self._log.write("push-dropped", target=self._target.describe())

    def stop(self):
        self._queue.put(None)

    def push_now(self, status, position):
        """One push on the caller's thread, logged; True when it was sent."""
        try:
            self._send(status, position)
        except Exception as e:  # noqa: BLE001 - a failed push is logged, the caller goes on
            self._log.write("push", target=self._target.describe(), status=status, position=position,
                            error=str(e))
            return False
        self._log.write("push", target=self._target.describe(), status=status, position=position)
        return True

    def _run(self):
        while not self._stopping.is_set():
            item = self._queue.get()
            if item is None:
                return
            # A failed push is logged; the next one tries again.
            self.push_now(*item)

    def _send(self, status, position):
        target, identity = self._target, self._identity
        headers = {
            "x-zove-svc-uuid": target.sid,
            "x-zove-svc-name": target.service_name,
            "x-zove-svc-version": str(target.service_version),
            "x-zove-dev-uuid": identity.uuid,
            "x-zove-dev-name": identity.name,
            "x-zove-dev-type": str(DEVICE_TYPE_DISPLAY),
            "x-zove-dev-version": "1",
            "x-zove-connection-version": "1",
            "x-zove-channel": "inet",
            "x-zove-connection-id": "tv_%d" % secrets.randbelow(8192),
            "x-zove-svc-hash": identity.services_hash(),
        }
        sock = tidehead.connect(target.host, target.port, headers, timeout=PUSH_TIMEOUT,
                                tls_context=self._tls_context if target.tls else None)
        try:
            handle = TSocket()
            handle.setHandle(sock)
            transport = TBufferedTransport(handle)
            protocol = TBinaryProtocol(transport)
            # One-way calls of this protocol family travel as plain calls.
            protocol.writeMessageBegin("onStatusChanged", TMessageType.CALL, 0)
            onStatusChanged_args(deviceUuid=identity.uuid, status=SimplePlayerStatus(**status),
                                 position=position).write(protocol)
            protocol.writeMessageEnd()
            transport.flush()
            try:
                sock.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            _wait_for_close(sock)
        finally:
            sock.close()


def _wait_for_close(sock):
    """Until the phone, having served the message, closes the connection."""
    sock.settimeout(CLOSE_TIMEOUT)
    try:
        while sock.recv(4096):
            pass
    except OSError:
        pass
