"""The TLS port of a TV whose services ask for device authentication: it asks
every client for a certificate and takes any (the secret exchange binds
itself to the keys, not to a chain). Python's ssl module cannot accept an
unchained client certificate, so this side uses pyOpenSSL, which needs
blocking sockets: time-outs are socket options instead."""

import socket
import struct

from OpenSSL import SSL

TLS_CIPHERS = b"AES256-SHA"


def server_context(cert_file, key_file):
    context = SSL.Context(SSL.TLS_SERVER_METHOD)
    context.set_min_proto_version(SSL.TLS1_2_VERSION)
    context.set_max_proto_version(SSL.TLS1_2_VERSION)
    context.set_cipher_list(TLS_CIPHERS)
    context.use_certificate_file(cert_file)
    context.use_privatekey_file(key_file)
    context.set_verify(SSL.VERIFY_PEER, lambda _conn, _cert, _errno, _depth, _ok: True)
    return context


def _set_timeouts(sock, seconds):
    value = struct.pack("ll", int(seconds), int((seconds - int(seconds)) * 1000000))
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVTIMEO, value)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, value)


class OpenSslSocket:
    """A server-side TLS connection with the few socket methods the TV's
    head reader, Thrift transport and stall fault use."""

    def __init__(self, context, sock, timeout):
        sock.settimeout(None)
        _set_timeouts(sock, timeout)
        self._sock = sock
        self._conn = SSL.Connection(context, sock)
        self._conn.set_accept_state()
        self._call(self._conn.do_handshake)

    def _call(self, operation, *args):
        try:
            return operation(*args)
        except (SSL.WantReadError, SSL.WantWriteError) as e:
            raise socket.timeout("TLS time-out") from e
        except SSL.ZeroReturnError:
            return b""
        except SSL.SysCallError as e:
            if e.args and e.args[0] == -1:
                return b""  # the peer went away without a close notify
            raise OSError(str(e)) from e
        except SSL.Error as e:
            raise OSError("TLS: %s" % e) from e

    def settimeout(self, seconds):
        _set_timeouts(self._sock, seconds if seconds is not None else 0)

    def recv(self, size, flags=0):
        return self._call(self._conn.recv, size) if not flags else self._call(self._conn.recv, size, flags)

    def send(self, data):
        return self._call(self._conn.send, data)

    def sendall(self, data):
        self._call(self._conn.sendall, data)

    def fileno(self):
        return self._sock.fileno()

    def getsockname(self):
        return self._sock.getsockname()

    def cipher(self):
        return (self._conn.get_cipher_name(),)

    def version(self):
        return self._conn.get_protocol_version_name()

    def own_certificate(self):
        return self._conn.get_certificate().to_cryptography()

    def peer_certificate(self):
        certificate = self._conn.get_peer_certificate()
        return certificate.to_cryptography() if certificate is not None else None

    def close(self):
        try:
            self._conn.shutdown()
        except SSL.Error:
            pass
        self._sock.close()
