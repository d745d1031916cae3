#!/usr/bin/python3
"""A web origin for the stream proxy's tests: static files with single byte
ranges and HLS types, redirects, trickled and endless bodies, and one JSON
line per request on standard output.

    origin_server.py [--bind ADDR] [--port P] [--root DIR]

Prints {"event":"ready","port":P} once it listens. Then, per request:
{"event":"request","path":...,"user_agent":...,"referer":...,"origin":...,
"range":...,"headers":[every header name, in order]} (absent headers are null) and, when the client went away before
its body was written, {"event":"closed","path":...}.

Paths:
  /<file under --root>      the file (one in a folder named "guarded" only
                            with a Referer on this origin, 403 otherwise,
                            as CDNs check it); ?type=T overrides its type;
                            ?trickle=N&delay=MS sends N bytes at a time;
                            ?wait=MS answers only after MS milliseconds;
                            ?stall_at=N&stall=MS pauses MS milliseconds
                            after the body's first N bytes;
                            ?chunked=1 sends the body chunked;
                            ?cut=N closes after the body's first N bytes
                            (its length unmet, or without the last chunk);
                            ?cache=revalidate answers with an ETag and
                            "Cache-Control: no-cache", and 304 to a request
                            that names that ETag
  /redirect?to=URL          302 to URL
  /endless?type=T           a body that never ends (no length)
"""

import argparse
import hashlib
import json
import os
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TYPES = {
    ".m3u8": "application/vnd.apple.mpegurl",
    ".ts": "video/mp2t",
    ".mp4": "video/mp4",
    ".m4s": "video/iso.segment",
    ".txt": "text/plain",
    ".bin": "application/octet-stream",
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".webm": "video/webm",
}

write_lock = threading.Lock()


def emit(record):
    with write_lock:
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()


def parse_range(value, size):
    """(start, end) inclusive for one "bytes=a-b" range, or None."""
    if not value or not value.startswith("bytes=") or "," in value:
        return None
    first, _, last = value[len("bytes="):].partition("-")
    try:
        if first == "":
            length = int(last)
            return (max(size - length, 0), size - 1) if length > 0 else None
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return None
    return start, min(end, size - 1)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        emit({
            "event": "request",
            "path": self.path,
            "user_agent": self.headers.get("User-Agent"),
            "referer": self.headers.get("Referer"),
            "origin": self.headers.get("Origin"),
            "range": self.headers.get("Range"),
            "headers": list(self.headers.keys()),
        })
        wait = int(query.get("wait", ["0"])[0]) / 1000.0
        if wait > 0:
            time.sleep(wait)
        try:
            if url.path == "/redirect":
                self.send_response(302)
                self.send_header("Location", query.get("to", ["/"])[0])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif url.path == "/endless":
                self.endless(query)
            else:
                self.file(url.path, query)
        except (BrokenPipeError, ConnectionResetError):
            emit({"event": "closed", "path": self.path})
            self.close_connection = True

    def referred_here(self):
        referer = urllib.parse.urlsplit(self.headers.get("Referer") or "")
        return referer.scheme in ("http", "https") and referer.netloc == self.headers.get("Host")

    def endless(self, query):
        self.send_response(200)
        self.send_header("Content-Type", query.get("type", ["video/mp4"])[0])
        self.send_header("Connection", "close")
        self.end_headers()
        block = b"\0" * 65536
        while True:
            self.wfile.write(block)

    def file(self, path, query):
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, relative))
        if not full.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(full):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "guarded" in relative.split("/")[:-1] and not self.referred_here():
            self.send_response(403)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(full, "rb") as f:
            data = f.read()
        kind = query.get("type", [TYPES.get(os.path.splitext(full)[1], "application/octet-stream")])[0]
        revalidate = query.get("cache", [""])[0] == "revalidate"
        etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
        if revalidate and self.headers.get("If-None-Match") == etag:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.send_header("Cache-Control", "no-cache")
            self.end_headers()
            return
        wanted = parse_range(self.headers.get("Range"), len(data))
        if wanted:
            start, end = wanted
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
            data = data[start:end + 1]
        else:
            self.send_response(200)
        chunked = query.get("chunked", [""])[0] == "1"
        self.send_header("Content-Type", kind)
        self.send_header("Accept-Ranges", "bytes")
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        if revalidate:
            self.send_header("ETag", etag)
            self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        cut = int(query.get("cut", ["-1"])[0])
        stall_at = int(query.get("stall_at", ["-1"])[0])
        stall = int(query.get("stall", ["0"])[0]) / 1000.0
        step = int(query.get("trickle", ["0"])[0])
        delay = int(query.get("delay", ["0"])[0]) / 1000.0
        body = data[:cut] if cut >= 0 else data

        def send(piece):
            # An empty chunk would end a chunked body.
            if piece:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                self.wfile.flush()

        step = step if step > 0 else max(len(body), 1)
        for offset in range(0, len(body), step):
            piece = body[offset:offset + step]
            if offset <= stall_at < offset + len(piece):
                send(piece[:stall_at - offset])
                time.sleep(stall)
                piece = piece[stall_at - offset:]
            send(piece)
            if delay:
                time.sleep(delay)
        if cut >= 0:
            self.close_connection = True
        elif chunked:
            self.wfile.write(b"0\r\n\r\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--root", default=".")
    args = parser.parse_args()
    Handler.root = args.root
    server = Server((args.bind, args.port), Handler)
    emit({"event": "ready", "port": server.server_address[1]})
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
