#!/usr/bin/python3
"""A local origin for the related-apps page: the developer listing (only to
a request with both of the store's headers, exactly), its variants, and
icons. Prints {"event":"ready","port":P}, then one JSON line per request:
{"event":"request","path":...,"user_agent":...}.

Paths:
  /listing.json        the fixture listing (403 without the exact headers)
  /shape/<name>        a malformed listing: results-array, missing-level,
                       one-byte, not-json
  /icon-<id>.png       a small PNG
  /flaky.png           500 the first time, a PNG after
  /big.png             3 MiB starting like a PNG
  /icon.gif            a GIF
"""

import json
import struct
import zlib
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USER_AGENT = "AppStore/2.0 iOS/7.1 model/iPhone5,2 build/11D167 (6; dt:82)"
STORE_FRONT = "143441-1,24 t:native"


def make_png(width, height):
    """A red RGB PNG of the given size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    rows = b"".join(b"\0" + b"\xff\0\0" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PNG = make_png(300, 300)
GIF = b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00" \
      b"\x01\x00\x01\x00\x00\x02\x02D\x01\x00;"
SHAPES = {
    "results-array": json.dumps({"storePlatformData": {"lockup-room": {"results": []}}}).encode(),
    "missing-level": json.dumps({"storePlatformData": {"results": {}}}).encode(),
    "one-byte": b"{",
    "not-json": b"<html>not json</html>",
}
LOCK = threading.Lock()
SEEN = {"flaky": 0}
PORT = [0]


def listing():
    base = "http://127.0.0.1:%d" % PORT[0]

    def art(name, height):
        return [{"url": base + "/small.png", "height": 100}, {"url": base + "/" + name, "height": height}]

    results = {
        "11": {"name": "Orbelle Bundle: everything", "kind": "mobileSoftwareBundle", "artwork": art("icon-11.png", 512)},
        "12": {"name": "Travel pack", "kind": "mobileSoftwareBundle"},
        "21": {"name": "Orbelle Pro: cast videos", "kind": "iosSoftware", "artwork": art("icon-21.png", "400")},
        "22": {"name": "Orbelle Free: cast videos", "kind": "iosSoftware"},
        "31": {"name": "Lumio Player", "kind": "iosSoftware", "artwork": art("flaky.png", 300)},
        "32": {"name": "Lumio Lite", "kind": "iosSoftware"},
        "41": {"name": "Weather: the sky", "kind": "iosSoftware", "artwork": art("big.png", 300)},
        "42": {"name": "Notes", "kind": "iosSoftware", "artwork": art("icon.gif", 300)},
        "43": {"name": "Files", "kind": "iosSoftware", "artwork": [{"url": "file:///etc/hostname", "height": 300}]},
        "51": {"name": "A book", "kind": "ebook"},
    }
    return json.dumps({"storePlatformData": {"lockup-room": {"results": results}}}).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def send(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading (a body over its limit)

    def do_GET(self):
        with LOCK:
            sys.stdout.write(json.dumps({"event": "request", "path": self.path,
                                         "user_agent": self.headers.get("User-Agent")}) + "\n")
            sys.stdout.flush()
        path = self.path
        if path == "/listing.json":
            if self.headers.get("User-Agent") != USER_AGENT or self.headers.get("X-Apple-Store-Front") != STORE_FRONT:
                return self.send(403, b"headers", "text/plain")
            return self.send(200, listing(), "application/json")
        if path.startswith("/shape/") and path[7:] in SHAPES:
            return self.send(200, SHAPES[path[7:]], "application/json")
        if path.startswith("/icon-") and path.endswith(".png"):
            return self.send(200, PNG, "image/png")
        if path == "/flaky.png":
            with LOCK:
                SEEN["flaky"] += 1
                first = SEEN["flaky"] == 1
            return self.send(500, b"later", "text/plain") if first else self.send(200, PNG, "image/png")
        if path == "/big.png":
            return self.send(200, PNG[:8] + b"\0" * (3 << 20), "image/png")
        if path == "/icon.gif":
            return self.send(200, GIF, "image/gif")
        return self.send(404, b"no", "text/plain")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # A client that hangs up early (a body over its limit) is no error here.
    server.handle_error = lambda *_: None
    PORT[0] = server.server_address[1]
    sys.stdout.write(json.dumps({"event": "ready", "port": PORT[0]}) + "\n")
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
