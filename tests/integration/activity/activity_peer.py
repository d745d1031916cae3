#!/usr/bin/python3
"""Other devices of the activity group, played on 127.0.0.1 behind the
connection handshake, written from the wire format alone with
python3-thrift.

  --callbacks N   N callback services (ActivityProviderCallback)
  --provider      one activity provider (ActivityProvider)
  --stall         one port that accepts and then never answers a head
  --subscribe PORT SID
                  instead: connect to a device's plain port for the
                  provider, subscribe with a callback served here, print the
                  answer, and go on serving that callback

First line: {"event": "ready", "callbacks": [...], "provider": p, "stall": p}.
Then one JSON line per call received, with the port it came in on. A
request head without "x-zove-svc-uuid" (a plain HTTP client) is answered
with an empty 200 and the connection closed.
"""

import argparse
import json
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

LOCK = threading.Lock()
HELD = []


def emit(record):
    with LOCK:
        print(json.dumps(record), flush=True)


def key_of(key):
    return {"serviceId": key.serviceId, "activityId": key.activityId}


class Callback:
    def __init__(self, port):
        self.port = port

    def activitiesFound(self, origin, activities):
        emit({"event": "activitiesFound", "port": self.port, "origin": origin.uuid,
              "activities": [key_of(a.key) for a in activities]})

    def activityAdded(self, origin, activity):
        emit({"event": "activityAdded", "port": self.port, "origin": origin.uuid, **key_of(activity.key)})

    def activityRemoved(self, origin, activityKey):
        emit({"event": "activityRemoved", "port": self.port, "origin": origin.uuid, **key_of(activityKey)})


class Provider:
    def __init__(self, port):
        self.port = port

    def getCurrentActivities(self, callback):
        emit({"event": "getCurrentActivities", "port": self.port, "callbackSid": callback.callbackService.sid,
              "callbackUuid": callback.device.uuid})


def serve_connection(conn, port, processor):
    try:
        conn.settimeout(60)
        _, headers = split_head(read_head(conn))
        if "x-zove-svc-uuid" not in {name.lower() for name, _ in headers}:
            # A plain HTTP client (the benchmark's anchor): answered, closed.
            conn.sendall(b"HTTP/1.0 200 Accepted\r\nContent-Length: 0\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.0 200 Accepted\r\nx-zove-channel: inet\r\n\r\n")
        transport, protocol = thrift_over(conn)
        while True:
            processor.process(protocol, protocol)
    except Exception:  # the stack closed the connection
        pass
    finally:
        conn.close()


def listen():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener, listener.getsockname()[1]


def accept_loop(listener, port, make_processor, in_order=False):
    while True:
        conn, _ = listener.accept()
        if make_processor is None:
            HELD.append(conn)  # never answered
            emit({"event": "stalled", "port": port})
            continue
        if in_order:
            # The stack sends each change on a connection of its own and
            # closes it before the next: served one at a time, the changes
            # are printed in the order they were sent, not in the order two
            # threads happened to reach the lock.
            serve_connection(conn, port, make_processor(port))
            continue
        threading.Thread(target=serve_connection, args=(conn, port, make_processor(port)), daemon=True).start()


def subscribe(port, sid, callback_port):
    from tidelink.activity import ActivityProvider
    from tidelink.core import ttypes as core
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    sock.sendall(request_head({"x-zove-svc-uuid": "zove.act.sub", "x-zove-svc-version": "0",
                               "x-zove-connection-id": "ios_4343", "x-zove-channel": "inet",
                               "x-zove-dev-uuid": "python-subscriber"}))
    status, _ = split_head(read_head(sock))
    emit({"event": "status", "status": status})
    if " 200 " not in status + " ":
        return
    transport, protocol = thrift_over(sock)
    device = core.Device(uuid="python-subscriber", friendlyName="Python subscriber", deviceType=1,
                         routes={"inet": core.Route(ipv4="127.0.0.1", unsecurePort=callback_port)})
    subscriber = core.DeviceCallback(device=device, callbackService=core.Description(sid=sid, friendlyName="cb"))
    answer = ActivityProvider.Client(protocol).subscribeToChanges(subscriber)
    emit({"event": "subscribed", "id": answer.subscriptionId, "lifetime": answer.expirationTimeInMillis,
          "publisher": answer.publisher.uuid})
    transport.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gen-py", action="append", default=[])
    parser.add_argument("--callbacks", type=int, default=0)
    parser.add_argument("--provider", action="store_true")
    parser.add_argument("--stall", action="store_true")
    parser.add_argument("--subscribe", nargs=2, metavar=("PORT", "SID"))
    args = parser.parse_args()
    for folder in args.gen_py:
        sys.path.insert(0, folder)
    from tidelink.activity import ActivityProvider, ActivityProviderCallback

    ready = {"event": "ready", "callbacks": []}
    threads = []
    for _ in range(args.callbacks + (1 if args.subscribe else 0)):
        listener, port = listen()
        ready["callbacks"].append(port)
        threads.append((listener, port, lambda p: ActivityProviderCallback.Processor(Callback(p)), True))
    if args.provider:
        listener, port = listen()
        ready["provider"] = port
        threads.append((listener, port, lambda p: ActivityProvider.Processor(Provider(p)), False))
    if args.stall:
        listener, port = listen()
        ready["stall"] = port
        threads.append((listener, port, None, False))
    for listener, port, make, in_order in threads:
        threading.Thread(target=accept_loop, args=(listener, port, make, in_order), daemon=True).start()
    emit(ready)
    if args.subscribe:
        subscribe(int(args.subscribe[0]), args.subscribe[1], ready["callbacks"][-1])
    # Runs until the test ends it by its pid.
    threading.Event().wait()


if __name__ == "__main__":
    main()
