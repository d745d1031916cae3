#!/usr/bin/python3
"""A loopback HTTP origin for the browser tests: serves a few small pages and
logs every request as one JSON line {"path", "agent", "referer"} to the log
file. Prints "port N" once it listens. Other origins build on its handler.

    origin.py LOG [PORT]
"""

import http.server
import json
import sys
import threading

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")

PAGES = {
    "/page.html": "<html><head><title>Fixture</title></head><body>fixture</body></html>",
    "/second.html": "<html><head><title>Second</title></head><body><img src=\"/pixel.png?second\"></body></html>",
    # The document, an image and an XHR: the last one marks the end.
    "/agent.html": """<html><head><title>Agent</title></head><body><img src="/pixel.png" id="i">
<script>
var image = document.getElementById('i');
image.onload = image.onerror = function () {
  var request = new XMLHttpRequest();
  request.open('GET', '/xhr');
  request.send();
};
</script></body></html>""",
    # Reports each showing, also one from the back-forward cache.
    "/history.html": """<html><head><title>History</title>
<script>window.addEventListener('pageshow', function () {
  new Image().src = '/shown?t=' + Date.now() + Math.random();
});</script></head><body>history</body></html>""",
    "/wasm.html": """<html><head><title>Wasm</title>
<script>new Image().src = '/report?where=page&type=' + typeof WebAssembly;</script>
</head><body><iframe src="/wasm-frame.html"></iframe></body></html>""",
    "/wasm-frame.html": """<html><head>
<script>new Image().src = '/report?where=frame&type=' + typeof WebAssembly;</script>
</head><body>frame</body></html>""",
}

# An image the caches keep and revalidate (an ETag and "no-cache"), then
# an XHR that marks the end.
PAGES["/cached.html"] = """<html><head><title>Cached</title></head><body><img src="/cached.png" id="i">
<script>
var image = document.getElementById('i');
image.onload = image.onerror = function () {
  var request = new XMLHttpRequest();
  request.open('GET', '/xhr?cached');
  request.send();
};
</script></body></html>"""
PIXEL_ETAG = '"pixel"'

# Content rules: images under /ads/ and /coin/ (blocked by the tests' lists)
# beside one that no list names, and a download link.
PAGES.update({
    "/adpage.html": """<html><head><title>Ads</title></head><body>
<img src="/ads/banner.png"><img src="/coin/miner.png"><img src="/pixel.png?plain"></body></html>""",
    "/ads/page.html": "<html><head><title>Ad page</title></head><body>ad</body></html>",
    "/download.html": """<html><head><title>Download</title></head><body>
<a href="/file.bin" download="orbelle-download-probe.bin">file</a></body></html>""",
})

STOPPING = threading.Event()


class LoggingHandler(http.server.BaseHTTPRequestHandler):
    """Logs each GET as one JSON line (LOGGED: field -> request header),
    then answers it through answer(path without the query)."""
    protocol_version = "HTTP/1.0"
    LOGGED = {"agent": "User-Agent", "referer": "Referer"}

    def log_message(self, *_):
        pass

    def do_GET(self):
        entry = {"path": self.path}
        entry.update((field, self.headers.get(header, "")) for field, header in self.LOGGED.items())
        with LOCK:
            LOG.write(json.dumps(entry) + "\n")
            LOG.flush()
        self.answer(self.path.split("?")[0])

    def answer(self, path):
        self.send_error(404)

    def send_body(self, body, kind):
        try:
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


class Handler(LoggingHandler):
    def send_revalidated(self, body, kind, etag):
        try:
            fresh = self.headers.get("If-None-Match") == etag
            self.send_response(304 if fresh else 200)
            self.send_header("ETag", etag)
            self.send_header("Cache-Control", "no-cache")
            if not fresh:
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not fresh:
                self.wfile.write(body)
        except OSError:
            pass

    def answer(self, path):
        if path == "/slow":
            # Answers only when the test ends.
            STOPPING.wait(60)
            body, kind = b"late", "text/plain"
        elif path == "/pixel.png" or path.startswith(("/ads/", "/coin/")) and path.endswith(".png"):
            body, kind = PNG, "image/png"
        elif path == "/cached.png":
            self.send_revalidated(PNG, "image/png", PIXEL_ETAG)
            return
        elif path == "/file.bin":
            body, kind = b"\0" * 4096, "application/octet-stream"
        elif path in PAGES:
            body, kind = PAGES[path].encode(), "text/html; charset=utf-8"
        elif path in ("/xhr", "/report", "/shown"):
            body, kind = b"ok", "text/plain"
        else:
            self.send_error(404)
            return
        self.send_body(body, kind)


LOCK = threading.Lock()
LOG = None


def main(handler=Handler):
    """Serves with the handler: argv LOG [PORT]."""
    global LOG
    LOG = open(sys.argv[1], "a", encoding="utf-8")
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 0
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    http.server.ThreadingHTTPServer.daemon_threads = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    finally:
        STOPPING.set()


if __name__ == "__main__":
    main()
