#!/usr/bin/python3
"""A loopback HTTP origin for the navigation tests, reached as 127.0.0.1 and
as page.localhost (another site to the browser): serves pages that navigate
by script, open pop-ups and hold frames of every kind, and logs every
request as one JSON line {"path", "host", "agent", "referer"}. Prints
"port N" once it listens.

    navigation_origin.py LOG
"""

import http.server
import json
import sys
import threading

PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")

PAGES = {
    "/frames.html": """<html><head><title>Frames</title></head><body>
<iframe src="http://page.localhost:{port}/frame.html"></iframe>
<iframe id="blank"></iframe>
<iframe srcdoc="<img src='http://127.0.0.1:{port}/pixel.png?srcdoc'>"></iframe>
<iframe src="data:text/html,<img src='http://127.0.0.1:{port}/pixel.png?data'>"></iframe>
<iframe id="blob"></iframe>
<script>
document.getElementById('blank').contentDocument.body.innerHTML =
  "<img src='http://127.0.0.1:{port}/pixel.png?blank'>";
var page = new Blob(["<img src='http://127.0.0.1:{port}/pixel.png?blob'>"], {type: 'text/html'});
document.getElementById('blob').src = URL.createObjectURL(page);
</script></body></html>""",
    "/frame.html": "<html><body><img src='/pixel.png?cross'></body></html>",
    # Sends itself to the other site once loaded.
    "/jump.html": """<html><head><title>Jump</title></head><body>jump
<script>window.addEventListener('load', function () {
  location.href = 'http://page.localhost:{port}/target.html';
});</script></body></html>""",
    "/target.html": "<html><head><title>Target</title></head><body><img src='/pixel.png?target'></body></html>",
    "/link.html": """<html><head><title>Link</title></head><body>
<a id="go" href="/redirect">go</a><a id="file" href="/file.bin">file</a></body></html>""",
    "/opener.html": """<html><head><title>Opener</title></head><body>
<a id="pop" href="#" onclick="window.open('http://page.localhost:{port}/popup.html'); return false;">pop</a>
<a id="blank" href="#" onclick="window.open(''); return false;">blank</a>
</body></html>""",
    "/popup.html": """<html><head><title>Popup</title></head><body><img src='/pixel.png?popup'>
<script>setInterval(function () { new Image().src = '/tick?' + Math.random(); }, 100);</script>
</body></html>""",
    "/mail.html": """<html><head><title>Mail</title></head><body>
<a id="mail" href="mailto:click@example.test">mail</a><iframe id="frame"></iframe>
<script>window.addEventListener('load', function () {
  document.getElementById('frame').src = 'mailto:frame@example.test';
  new Image().src = '/pixel.png?framed';
});</script></body></html>""",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *_):
        pass

    def do_GET(self):
        entry = {"path": self.path, "host": self.headers.get("Host", ""),
                 "agent": self.headers.get("User-Agent", ""), "referer": self.headers.get("Referer", "")}
        with LOCK:
            LOG.write(json.dumps(entry) + "\n")
            LOG.flush()
        path = self.path.split("?")[0]
        port = self.server.server_address[1]
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "http://page.localhost:%d/target.html" % port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/pixel.png":
            body, kind = PNG, "image/png"
        elif path in PAGES:
            body, kind = PAGES[path].replace("{port}", str(port)).encode(), "text/html; charset=utf-8"
        elif path == "/file.bin":
            body, kind = b"\0\1\2\3" * 256, "application/octet-stream"
        elif path in ("/tick", "/userscript"):
            body, kind = b"ok", "text/plain"
        else:
            self.send_error(404)
            return
        try:
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
        except OSError:
            pass


LOCK = threading.Lock()
LOG = None


def main():
    global LOG
    LOG = open(sys.argv[1], "a", encoding="utf-8")
    http.server.ThreadingHTTPServer.daemon_threads = True
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
