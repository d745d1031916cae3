#!/usr/bin/python3
"""A loopback peer that only answers connection heads.

Listens on two ports of 127.0.0.1. Every connection's request head is read
and printed as one JSON line ({"event": "head", "port": ..., "headers":
{...}}); the answer is "HTTP/1.0 200 Accepted". A request carrying
"x-zove-app-conn: true" to the first port is told, with --announce, to come
back on the second port ("x-zove-app-conn-info: inet://127.0.0.1:<second>
#unsecurePort"). The connection is then held until the client closes it.
The first line printed is {"event": "ready", "ports": [first, second]}.
"""

import argparse
import json
import socket
import threading

HEAD_LIMIT = 8000


def read_head(conn):
    data = b""
    while not data.endswith(b"\r\n\r\n"):
        byte = conn.recv(1)
        if not byte or len(data) >= HEAD_LIMIT:
            raise EOFError("connection ended inside the head")
        data += byte
    return data.decode("latin-1")


def headers_of(head):
    headers = {}
    for line in head.split("\r\n")[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers.setdefault(name.strip(), value.strip())
    return headers


def emit(record, lock):
    with lock:
        print(json.dumps(record), flush=True)


def serve(conn, port, direct_port, announce, lock):
    try:
        conn.settimeout(30)
        headers = headers_of(read_head(conn))
        emit({"event": "head", "port": port, "headers": headers}, lock)
        answer = "HTTP/1.0 200 Accepted\r\n"
        if announce and direct_port and headers.get("x-zove-app-conn") == "true":
            answer += "x-zove-app-conn-info: inet://127.0.0.1:%d#unsecurePort\r\n" % direct_port
        conn.sendall((answer + "\r\n").encode("latin-1"))
        while conn.recv(4096):
            pass
        emit({"event": "closed", "port": port}, lock)
    except (OSError, EOFError) as e:
        emit({"event": "error", "port": port, "error": str(e)}, lock)
    finally:
        conn.close()


def accept_loop(listener, port, direct_port, announce, lock):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, port, direct_port, announce, lock), daemon=True).start()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--announce", action="store_true", help="answer x-zove-app-conn with the second port")
    args = parser.parse_args()
    lock = threading.Lock()
    listeners = []
    for _ in range(2):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(8)
        listeners.append(listener)
    ports = [listener.getsockname()[1] for listener in listeners]
    emit({"event": "ready", "ports": ports}, lock)
    threading.Thread(target=accept_loop, args=(listeners[0], ports[0], ports[1], args.announce, lock),
                     daemon=True).start()
    threading.Thread(target=accept_loop, args=(listeners[1], ports[1], 0, args.announce, lock), daemon=True).start()
    # Serves until the test ends it by its pid.
    threading.Event().wait()


if __name__ == "__main__":
    main()
