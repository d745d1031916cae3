"""The one-time head in HTTP form that opens every connection of the device
protocol: a request head from the connecting side, a response head from the
accepting side, then binary Thrift on the same socket.

The readers never consume a byte of the Thrift stream that follows the head:
on a plain socket they look at what has arrived and take only the head's
bytes; a TLS socket cannot be looked into, so there they take one byte at a
time.
"""

import socket
import ssl

MAX_HEAD_BYTES = 8000
REQUEST_LINE = "POST /tidelink HTTP/1.0"
CRLF = "\r\n"
_END = b"\r\n\r\n"


class HeadError(Exception):
    """A head that is malformed, too long, or cut off by the peer."""


class HandshakeRefused(Exception):
    """The accepting side answered with a code outside 200..299."""

    def __init__(self, code, reason):
        super().__init__("Server rejected handshake: %s" % reason)
        self.code = code
        self.reason = reason


class HeadReader:
    """Pure byte-at-a-time head reader; `feed` answers True once the closing
    empty line has arrived."""

    def __init__(self, first_bytes, limit=MAX_HEAD_BYTES):
        self._first_bytes = first_bytes
        self._limit = limit
        self._data = bytearray()

    def feed(self, byte):
        if not self._data and byte not in self._first_bytes:
            raise HeadError("unexpected first byte %r" % bytes([byte]))
        if len(self._data) >= self._limit:
            raise HeadError("head longer than %d bytes" % self._limit)
        self._data.append(byte)
        return self._data.endswith(_END)

    def text(self):
        return self._data.decode("utf-8", errors="replace")


def read_head(sock, first_bytes):
    reader = HeadReader(first_bytes)
    peekable = isinstance(sock, socket.socket) and not isinstance(sock, ssl.SSLSocket)
    while True:
        block = sock.recv(MAX_HEAD_BYTES + 1, socket.MSG_PEEK) if peekable else sock.recv(1)
        if not block:
            raise HeadError("connection closed inside the head")
        taken, done = 0, False
        for byte in block:
            taken += 1
            if reader.feed(byte):
                done = True
                break
        if peekable:
            _take(sock, taken)
        if done:
            return reader.text()


def _take(sock, count):
    """Takes `count` bytes that a peek has shown to be there."""
    while count:
        got = sock.recv(count)
        if not got:
            raise HeadError("connection closed inside the head")
        count -= len(got)


def read_request_head(sock):
    return read_head(sock, b"GP")


def read_response_head(sock):
    return read_head(sock, b"H")


def split_head(text):
    """First line and headers of a head. The first of two equal names wins;
    a header line without a colon is malformed."""
    lines = text.split("\n")
    first = lines[0].strip()
    headers = {}
    for line in lines[1:]:
        line = line.strip()
        if not line:
            break
        name, sep, value = line.partition(":")
        if not sep:
            raise HeadError("header line without a colon: %r" % line)
        headers.setdefault(name.strip(), value.strip())
    return first, headers


def parse_status_line(first_line):
    words = first_line.split(" ")
    if len(words) < 2:
        raise HeadError("status line without a code: %r" % first_line)
    try:
        code = int(words[1])
    except ValueError:
        raise HeadError("status code is not a number: %r" % words[1]) from None
    return code, " ".join(words[2:])


def _header_lines(headers):
    # Values can come from a peer (a callback's sid): a line break in one
    # would smuggle extra headers into the head.
    for name, value in headers.items():
        if any(c in str(name) + str(value) for c in "\r\n"):
            raise ValueError("line break in header %r" % name)
    return ["%s: %s" % (name, headers[name]) for name in sorted(headers)]


def request_head(headers):
    lines = [REQUEST_LINE]
    lines += _header_lines(headers)
    return (CRLF.join(lines) + CRLF + CRLF).encode("utf-8")


def response_head(code, reason, headers=None):
    lines = ["HTTP/1.0 %d %s" % (code, reason)]
    lines += _header_lines(headers or {})
    return (CRLF.join(lines) + CRLF + CRLF).encode("utf-8")


def client_handshake(sock, headers):
    """Sends the request head and judges the answer; returns the answer's
    headers or raises HandshakeRefused."""
    sock.sendall(request_head(headers))
    first, answer_headers = split_head(read_response_head(sock))
    code, reason = parse_status_line(first)
    if not 200 <= code <= 299:
        raise HandshakeRefused(code, reason)
    return answer_headers


def connect(host, port, headers, timeout=5.0, tls_context=None):
    """A connected socket (TLS when a context is given) past its handshake."""
    sock = socket.create_connection((host, port), timeout=timeout)
    try:
        if tls_context is not None:
            sock = tls_context.wrap_socket(sock)
        client_handshake(sock, headers)
        return sock
    except BaseException:
        sock.close()
        raise
