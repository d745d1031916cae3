#!/usr/bin/python3
"""A loopback HTTP origin for the navigation tests, reached as 127.0.0.1 and
as page.localhost (another site to the browser): serves pages that navigate
by script, open pop-ups and hold frames of every kind, and logs every
request as one JSON line {"path", "host", "agent", "referer"}. Prints
"port N" once it listens.

    navigation_origin.py LOG [PORT]
"""

import origin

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
<a id="storm" href="#" onclick="storm(); return false;">storm</a>
<script>
// One click opens a hundred windows; the title tells how many opened.
var storms = 0;
function storm() {
  var opened = 0;
  for (var i = 0; i < 100; ++i)
    if (window.open('http://page.localhost:{port}/popup.html?' + i))
      ++opened;
  document.title = 'Storm ' + (++storms) + ' opened ' + opened;
}
</script>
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


class Handler(origin.LoggingHandler):
    LOGGED = {"host": "Host", "agent": "User-Agent", "referer": "Referer"}

    def answer(self, path):
        port = self.server.server_address[1]
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "http://page.localhost:%d/target.html" % port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/pixel.png":
            body, kind = origin.PNG, "image/png"
        elif path in PAGES:
            body, kind = PAGES[path].replace("{port}", str(port)).encode(), "text/html; charset=utf-8"
        elif path == "/file.bin":
            body, kind = b"\0\1\2\3" * 256, "application/octet-stream"
        elif path in ("/tick", "/userscript"):
            body, kind = b"ok", "text/plain"
        else:
            self.send_error(404)
            return
        self.send_body(body, kind)


if __name__ == "__main__":
    origin.main(Handler)
