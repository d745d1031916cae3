"""A device that pairs with another over the device protocol and then
presents connection tokens to it: the initiator side of the secret exchange
over TLS with a client certificate, for tests of the phone's own token
services. The rules themselves are tv_auth's."""

import socket
import ssl

from thrift.protocol.TBinaryProtocol import TBinaryProtocol
from thrift.transport.TSocket import TSocket
from thrift.transport.TTransport import TBufferedTransport

from tidelink.authd import AuthDaemonExternal
from tidelink.core.ttypes import Device

import tidehead
import tv_auth
from tideclient import request_headers

AUTH_SID = "zove.auth.ex"


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("AES256-SHA:@SECLEVEL=0")
    context.load_cert_chain(cert_file, key_file)
    return context


class PairedDevice:
    """One device identity (uuid, certificate) that pairs with a peer and
    then opens token-bearing connections to it."""

    def __init__(self, host, tls_port, uuid, cert_file, key_file, account_id=None, timeout=20.0):
        self.host = host
        self.tls_port = tls_port
        self.uuid = uuid
        self._cert_file = cert_file
        self._context = tls_context(cert_file, key_file)
        self._timeout = timeout
        self.initiator = tv_auth.Initiator(uuid, account_id)
        self.secret = None
        self.level = 0
        # Every secret and token this device sent or got, for log searches.
        self.sent = []

    def _connect(self, sid, extra=None, version="0"):
        headers = request_headers(sid, device_uuid=self.uuid, extra=dict(extra or {}, **{"x-zove-svc-version": version}))
        return tidehead.connect(self.host, self.tls_port, headers, timeout=self._timeout, tls_context=self._context)

    def pair(self, peer_uuid, manual=False):
        """Runs the exchange; answers the level granted (AuthError when the
        answer does not verify)."""
        sock = self._connect(AUTH_SID, version="5")
        try:
            with open(self._cert_file, "rb") as f:
                initiator_pad = tv_auth.pad(f.read())
            responder_pad = tv_auth.pad(sock.getpeercert(binary_form=True))
            handle = TSocket()
            handle.setHandle(sock)
            client = AuthDaemonExternal.Client(TBinaryProtocol(TBufferedTransport(handle)))
            params = self.initiator.request(initiator_pad, responder_pad, manual=manual)
            self.sent += list(params.levels.values())
            answer = client.authDevice(params, Device(uuid=self.uuid, friendlyName="python initiator", deviceType=1))
            self.sent += [answer.secret] + list((answer.levels or {}).values())
            self.secret, self.level = self.initiator.accept(answer, peer_uuid, initiator_pad, responder_pad)
            return self.level
        finally:
            sock.close()

    def token_headers(self, peer_uuid, sid=None, dovava=False):
        headers = self.initiator.token_headers(self.secret, peer_uuid, sid=sid, dovava=dovava)
        self.sent.append(headers["x-zove-dev-token"])
        return headers

    def open(self, sid, headers):
        """(status, reason) of the handshake: 200 with a connection past its
        head, a refusal's status, or (0, "dropped") when the peer closed
        without an answer. The connection is closed again."""
        try:
            sock = self._connect(sid, headers)
        except tidehead.HandshakeRefused as e:
            return e.code, e.reason
        except (tidehead.HeadError, OSError):
            return 0, "dropped"
        sock.close()
        return 200, "OK"

    def call(self, sid, headers, module, method, *args):
        """One call on a token-bearing connection."""
        sock = self._connect(sid, headers)
        try:
            handle = TSocket()
            handle.setHandle(sock)
            client = module.Client(TBinaryProtocol(TBufferedTransport(handle)))
            return getattr(client, method)(*args)
        finally:
            sock.close()
