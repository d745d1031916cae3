"""The connection handshake's head as the independent Python peers write
and read it, from the wire format alone, and binary Thrift over the same
socket behind it."""

from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

HEAD_LIMIT = 8000


def request_head(headers):
    """A request head with the headers in name order."""
    head = "POST /tidelink HTTP/1.0\r\n"
    for name in sorted(headers):
        head += "%s: %s\r\n" % (name, headers[name])
    return (head + "\r\n").encode("ascii")


def read_head(sock):
    """Bytes up to and including the first CR LF CR LF, one at a time so
    nothing of the stream behind the head is taken."""
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = sock.recv(1)
        if not byte:
            raise EOFError("stream ended inside the head: %r" % head)
        head += byte
        if len(head) > HEAD_LIMIT:
            raise ValueError("head too long")
    return head


def split_head(head):
    """The first line and the (name, value) pairs of a head."""
    lines = head.decode("ascii").split("\r\n")
    headers = []
    for line in lines[1:]:
        if not line:
            break
        name, _, value = line.partition(":")
        headers.append((name, value.strip()))
    return lines[0], headers


def thrift_over(sock):
    """A buffered transport and binary protocol on an already connected socket."""
    transport = TSocket.TSocket()
    transport.handle = sock
    buffered = TTransport.TBufferedTransport(transport)
    return buffered, TBinaryProtocol.TBinaryProtocol(buffered)
