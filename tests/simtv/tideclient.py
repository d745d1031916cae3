"""Phone-side peers for tests of the simulated TV: a client that performs the
handshake and speaks binary Thrift, and a receiver of status pushes."""

import queue
import secrets
import socket
import ssl
import threading
import time

from thrift.Thrift import TApplicationException, TMessageType, TType
from thrift.protocol.TBinaryProtocol import TBinaryProtocol
from thrift.transport.TSocket import TSocket
from thrift.transport.TTransport import TBufferedTransport, TTransportException

import tidehead

PHONE_UUID = "PHONEUUID0123456789ABCDEFGHIJKLM"


def request_headers(sid, device_uuid=PHONE_UUID, services_hash="", extra=None):
    headers = {
        "x-zove-svc-uuid": sid, "x-zove-svc-name": "", "x-zove-svc-version": "0",
        "x-zove-dev-uuid": device_uuid, "x-zove-dev-name": "test phone", "x-zove-dev-type": "1",
        "x-zove-dev-version": "1", "x-zove-channel": "inet",
        "x-zove-connection-id": "ios_%d" % secrets.randbelow(8192), "x-zove-svc-hash": services_hash,
    }
    headers.update(extra or {})
    return headers


def client_tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_ciphers("AES256-SHA")
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    return context


class ServiceConnection:
    """One handshaken connection with a generated client on it."""

    def __init__(self, host, port, sid, service_module=None, tls=False, timeout=5.0, headers=None):
        self.sock = tidehead.connect(host, port, headers or request_headers(sid), timeout=timeout,
                                     tls_context=client_tls_context() if tls else None)
        handle = TSocket()
        handle.setHandle(self.sock)
        self.transport = TBufferedTransport(handle)
        self.protocol = TBinaryProtocol(self.transport)
        self.client = service_module.Client(self.protocol) if service_module else None

    def raw_call(self, name, args, result_class=None):
        """Sends one call and answers (reply name, message type, body): the
        result record, or the application exception the TV sent."""
        self.protocol.writeMessageBegin(name, TMessageType.CALL, 0)
        args.write(self.protocol)
        self.protocol.writeMessageEnd()
        self.transport.flush()
        reply_name, mtype, _ = self.protocol.readMessageBegin()
        if mtype == TMessageType.EXCEPTION:
            body = TApplicationException()
            body.read(self.protocol)
        elif result_class is not None:
            body = result_class()
            body.read(self.protocol)
        else:
            self.protocol.skip(TType.STRUCT)
            body = None
        self.protocol.readMessageEnd()
        return reply_name, mtype, body

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()


class StatusReceiver:
    """A status-callback endpoint: accepts the TV's connections, records each
    head and each onStatusChanged, answers every handshake with 200."""

    def __init__(self, args_class, host="0.0.0.0"):
        self._args_class = args_class
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind((host, 0))
        self._listener.listen(16)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        self.heads = queue.Queue()
        self.pushes = queue.Queue()
        self._stopping = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def close(self):
        self._stopping.set()
        self._listener.close()

    def next_push(self, timeout, predicate=lambda push: True):
        """The next recorded push that satisfies predicate, or None."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                push = self.pushes.get(timeout=left)
            except queue.Empty:
                return None
            if predicate(push):
                return push

    def _accept(self):
        while not self._stopping.is_set():
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            try:
                conn.settimeout(5.0)
                _, headers = tidehead.split_head(tidehead.read_request_head(conn))
                self.heads.put(headers)
                conn.sendall(tidehead.response_head(200, "Accepted"))
                handle = TSocket()
                handle.setHandle(conn)
                protocol = TBinaryProtocol(TBufferedTransport(handle))
                while True:
                    name, mtype, _ = protocol.readMessageBegin()
                    args = self._args_class()
                    args.read(protocol)
                    protocol.readMessageEnd()
                    self.pushes.put({"name": name, "type": mtype, "uuid": args.deviceUuid,
                                     "status": args.status, "position": args.position})
            except (OSError, TTransportException, tidehead.HeadError):
                return
