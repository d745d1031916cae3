#!/usr/bin/python3
"""A local list origin: serves a folder on 127.0.0.1 (port chosen by the
system, printed as "port N"); paths under /slow/ trickle a byte every
tenth of a second, so a test can cancel a fetch while it runs.

usage: list_origin.py FOLDER
"""

import functools
import http.server
import sys
import time


class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if not self.path.startswith("/slow/"):
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Length", "100000")
        self.end_headers()
        try:
            self.wfile.write(b"[Adblock Plus 2.0]\n")
            self.wfile.flush()
            for _ in range(600):
                time.sleep(0.1)
                self.wfile.write(b"!")
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


def main():
    handler = functools.partial(Handler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
