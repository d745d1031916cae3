"""The simulated TV's listening side: one plain port and one TLS port for all
of its services. Each connection reads the request head, is routed by its
"x-zove-svc-uuid" header, is answered "200 Accepted" (or refused), and then
speaks binary Thrift to the service it named."""

import socket
import ssl
import threading

from thrift.protocol.TBinaryProtocol import TBinaryProtocol
from thrift.transport.TSocket import TSocket
from thrift.transport.TTransport import TBufferedTransport

import tidehead
import tv_auth
import tv_tls
from dispatcher import CallContext, wait_for_close
from jsonlog import censored
from tv_identity import AUTH_SID, EXTERNAL_ENCRYPTION

HEAD_TIMEOUT = 10.0
IDLE_TIMEOUT = 120.0
STRING_LIMIT = 1 << 20
CONTAINER_LIMIT = 10000
TLS_CIPHERS = "AES256-SHA"


def tls_contexts(cert_file, key_file):
    """Server and client contexts of the device protocol's TLS: one cipher,
    TLS 1.2 (a 1.3 handshake would never use it), self-signed certificates
    accepted without a chain on both sides."""
    server = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    client = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    client.check_hostname = False
    client.verify_mode = ssl.CERT_NONE
    for context in (server, client):
        context.load_cert_chain(cert_file, key_file)
        context.set_ciphers(TLS_CIPHERS)
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    return server, client


class TvServer:
    def __init__(self, identity, routes, log, faults, tls_server_context, stopping, listen_address="0.0.0.0",
                 auth=None):
        """routes: sid -> ServiceDispatcher. auth: (pyOpenSSL server context,
        tv_auth.Responder) of a TV whose services ask for device
        authentication; its TLS port then asks for client certificates."""
        self._auth = auth
        self._identity = identity
        self._routes = routes
        self._log = log
        self._faults = faults
        self._tls = tls_server_context
        self._stopping = stopping
        self._address = listen_address
        self._lock = threading.Lock()
        self._listeners = []

    def listen(self, plain_port=0, secure_port=0):
        """Opens (or moves to) the two ports; answers them as bound."""
        plain = self._bind(plain_port)
        secure = self._bind(secure_port)
        with self._lock:
            old, self._listeners = self._listeners, [plain, secure]
            self._identity.plain_port = plain.getsockname()[1]
            self._identity.secure_port = secure.getsockname()[1]
        for listener in old:
            listener.close()
        for listener, tls in ((plain, False), (secure, True)):
            threading.Thread(target=self._accept_loop, args=(listener, tls), daemon=True).start()
        self._log.write("listening", address=self._address, port=self._identity.plain_port,
                        tls_port=self._identity.secure_port)
        return self._identity.plain_port, self._identity.secure_port

    def close(self):
        with self._lock:
            old, self._listeners = self._listeners, []
        for listener in old:
            listener.close()

    def _bind(self, port):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((self._address, port))
        listener.listen(16)
        listener.settimeout(0.2)
        return listener

    def _accept_loop(self, listener, tls):
        while not self._stopping.is_set():
            try:
                conn, peer = listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return  # closed by a move or by shutdown
            conn.settimeout(None)
            threading.Thread(target=self._serve, args=(conn, peer, tls), daemon=True).start()

    def _serve(self, conn, peer, tls):
        local_port = conn.getsockname()[1]
        self._log.write("connection", peer="%s:%d" % peer, port=local_port, tls=tls)
        try:
            conn.settimeout(HEAD_TIMEOUT)
            if tls and self._auth:
                conn = tv_tls.OpenSslSocket(self._auth[0], conn, HEAD_TIMEOUT)
                self._log.write("tls", peer="%s:%d" % peer, cipher=conn.cipher()[0], version=conn.version())
            elif tls:
                conn = self._tls.wrap_socket(conn, server_side=True)
                self._log.write("tls", peer="%s:%d" % peer, cipher=conn.cipher()[0], version=conn.version())
            self._after_head(conn, peer, tls, tidehead.read_request_head(conn))
        except (OSError, tidehead.HeadError) as e:
            self._log.write("connection-error", peer="%s:%d" % peer, error=str(e))
        except Exception as e:  # noqa: BLE001 - one broken peer must not end the TV
            self._log.write("connection-error", peer="%s:%d" % peer, error=repr(e))
        finally:
            conn.close()
            self._log.write("closed", peer="%s:%d" % peer)

    def _after_head(self, conn, peer, tls, head):
        first, headers = tidehead.split_head(head)
        sid = headers.get("x-zove-svc-uuid", "")
        self._log.write("head", peer="%s:%d" % peer, request=first, headers=censored(headers))
        fault = self._faults().for_handshake(sid)
        if fault:
            self._log.write("fault", handshake=sid, mode=fault)
        if fault == "stall":
            wait_for_close(conn, self._stopping)
            return
        refusal = self._refusal(fault, sid, headers, tls)
        if refusal == "drop":
            self._log.write("dropped", peer="%s:%d" % peer, sid=sid)
            return
        if refusal:
            conn.sendall(tidehead.response_head(*refusal))
            self._log.write("refused", peer="%s:%d" % peer, sid=sid, code=refusal[0], reason=refusal[1])
            return
        conn.sendall(tidehead.response_head(200, "Accepted"))
        self._log.write("accepted", peer="%s:%d" % peer, sid=sid)
        conn.settimeout(IDLE_TIMEOUT)
        handle = TSocket()
        handle.setHandle(conn)
        transport = TBufferedTransport(handle)
        protocol = TBinaryProtocol(transport, string_length_limit=STRING_LIMIT,
                                   container_length_limit=CONTAINER_LIMIT)
        pads = None
        if sid == AUTH_SID and isinstance(conn, tv_tls.OpenSslSocket) and conn.peer_certificate() is not None:
            pad_text = self._auth[1].pad_text
            pads = (tv_auth.pad(conn.peer_certificate(), pad_text), tv_auth.pad(conn.own_certificate(), pad_text))
        context = CallContext(conn.getsockname()[0], "%s:%d" % peer, sid, tls, pads)
        self._routes[sid].serve(conn, protocol, protocol, context)

    def _refusal(self, fault, sid, headers, tls):
        if fault == "refuse":
            return 401, "Fail"
        if not sid or not headers.get("x-zove-dev-uuid"):
            return 401, "Fail"
        if sid not in self._routes:
            return 404, "Unknown service"
        description = self._identity.description(sid)
        if description is not None and (description.security or 0) & EXTERNAL_ENCRYPTION and not tls:
            return 401, "Fail"
        if self._auth and description is not None and tv_auth.level_for_access(description.accessLevel or 0):
            verdict = self._auth[1].judge(headers, sid, description.accessLevel)
            # The presented token is logged for tests that search the
            # phone's own log for it.
            self._log.write("token", sid=sid, device=headers.get("x-zove-dev-uuid", ""),
                            token=headers.get("x-zove-dev-token", ""), verdict=list(verdict) if verdict else "drop")
            if verdict is None:
                return "drop"
            if verdict[0] != 200:
                return verdict
        return None
