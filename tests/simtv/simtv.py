#!/usr/bin/python3
"""A simulated Razu TV for tests: device manager, media player and install
service behind the device protocol's handshake, announced on DNS-SD.

    simtv.py [options]              run the TV until SIGTERM or SIGINT
    simtv.py ctl --control PATH CMD talk to a running TV (see README.md)
"""

import argparse
import importlib
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))


def add_generated_paths(extra):
    """Generated Python of interfaces/*.thrift: --gen-py directories first,
    then ORBELLE_GEN_PY (a path list)."""
    dirs = list(extra) + [d for d in os.environ.get("ORBELLE_GEN_PY", "").split(os.pathsep) if d]
    for directory in reversed(dirs):
        sys.path.insert(0, directory)
    sys.path.insert(0, HERE)
    try:
        for module in ("tidelink.core.ttypes", "tidelink.devicemanager.DeviceManager",
                       "tidelink.authd.AuthDaemonExternal", "tidelink.authrecords.constants",
                       "tvservices.player.SimplePlayer", "tvservices.install.InstallService"):
            importlib.import_module(module)
    except ImportError as e:
        sys.exit("simtv: generated Thrift code not found (%s); pass --gen-py or set ORBELLE_GEN_PY" % e)


def make_certificate(directory, common_name):
    """A fresh self-signed certificate and key, made with an argument vector."""
    key, cert = os.path.join(directory, "tvkey.pem"), os.path.join(directory, "tvcert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-subj", "/CN=" + common_name, "-days", "30"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, preexec_fn=lambda: os.umask(0o077))
    return cert, key


class SimTv:
    def __init__(self, args, log):
        from announcer import Announcer
        from dispatcher import ServiceDispatcher
        from faults import FaultSet
        from handlers import AuthHandler, DeviceManagerHandler, InstallHandler, SimplePlayerHandler
        from media_fetcher import MediaFetcher
        from player_model import PlayerModel
        from status_pusher import StatusPusher
        from tv_auth import Responder
        from tv_identity import AUTH_SID, DEVICE_MANAGER_SID, INSTALL_SID, PLAYER_SID, TvIdentity, random_uuid
        from tv_tls import server_context
        from tidelink.authd import AuthDaemonExternal
        from tv_server import TvServer, tls_contexts
        from tidelink.devicemanager import DeviceManager
        from tvservices.install import InstallService
        from tvservices.player import SimplePlayer

        self.log = log
        self.stopping = threading.Event()
        self._fault_set_class = FaultSet
        self.faults = FaultSet(args.fault)
        self.identity = TvIdentity(args.uuid or random_uuid(), args.name, args.tls,
                                   advertised_hash=args.advertised_hash, auth_mode=args.auth)
        self.responder = Responder(self.identity.uuid, args.account_id, args.guest_key,
                                   args.pad_text) if args.auth else None
        auth = None
        # The key files are needed only until the contexts hold them, so a TV
        # killed by a test leaves nothing behind.
        with tempfile.TemporaryDirectory(prefix="simtv-") as state_dir:
            cert, key = make_certificate(state_dir, self.identity.uuid)
            tls_server, tls_client = tls_contexts(cert, key)
            if self.responder is not None:
                auth = (server_context(cert, key), self.responder)
        self.model = PlayerModel()
        self.pusher = StatusPusher(self.identity, self.model, log, tls_client, self.stopping)
        fetcher = MediaFetcher(log, default_duration_ms=args.media_duration_ms)

        def current_faults():
            return self.faults

        def dispatcher(name, module, handler):
            return ServiceDispatcher(name, module, handler, log, current_faults, self.stopping)

        self.player = SimplePlayerHandler(self.model, fetcher, self.pusher, log)
        routes = {
            DEVICE_MANAGER_SID: dispatcher("DeviceManager", DeviceManager, DeviceManagerHandler(self.identity)),
            PLAYER_SID: dispatcher("SimplePlayer", SimplePlayer, self.player),
            INSTALL_SID: dispatcher("InstallService", InstallService, InstallHandler()),
        }
        if self.responder is not None:
            routes[AUTH_SID] = dispatcher("AuthDaemonExternal", AuthDaemonExternal,
                                          AuthHandler(self.responder, current_faults))
        self.server = TvServer(self.identity, routes, log, current_faults, tls_server, self.stopping,
                               listen_address=args.listen, auth=auth)
        self.announcer = Announcer(self.identity, log)
        self._announce = not args.no_announce
        self._control = None

    def start(self, port, tls_port):
        self.server.listen(port, tls_port)
        if self._announce:
            self.announcer.announce()

    def stop(self):
        self.stopping.set()
        self.announcer.withdraw()
        self.server.close()
        if self._control is not None:
            server, path = self._control
            server.close()
            os.unlink(path)

    def ready_record(self):
        return {"event": "ready", "uuid": self.identity.uuid, "name": self.identity.name,
                "port": self.identity.plain_port, "tls_port": self.identity.secure_port,
                "instance": self.announcer.name, "hash": self.identity.services_hash()}

    # -- control commands ------------------------------------------------
    def command(self, request):
        cmd = request.get("cmd")
        if cmd == "withdraw":
            self.announcer.withdraw()
        elif cmd == "announce":
            if not self.announcer.announce():
                return {"ok": False, "error": "announcement not established"}
        elif cmd == "move":
            # keep_old: back on the new ports before the old announcement
            # goes, as a TV whose services restart; "withdraw-old" ends it.
            self.server.listen(int(request.get("port", 0)), int(request.get("tls_port", 0)))
            if not self.announcer.announce(keep_previous=bool(request.get("keep_old"))):
                return {"ok": False, "error": "announcement not established"}
        elif cmd == "withdraw-old":
            self.announcer.withdraw_previous()
        elif cmd == "faults":
            self.faults = self._fault_set_class(request.get("faults", []))
        elif cmd == "duration":
            self.model.report_duration(int(request["ms"]))
        elif cmd == "flood":
            if not self.pusher.flood(int(request["count"])):
                return {"ok": False, "error": "no status callback to flood"}
        elif cmd in ("quiet", "speak"):
            self.pusher.set_quiet(cmd == "quiet")
        elif cmd == "forget":
            if self.responder is not None:
                self.responder.forget()
        elif cmd not in ("status", "auths"):
            return {"ok": False, "error": "unknown command %r" % cmd}
        self.log.write("control", request=request)
        record = self.ready_record()
        del record["event"]
        record.update(ok=True, counter=self.announcer.counter, faults=self.faults.specs,
                      state=self.model.state, position=self.model.position())
        if self.responder is not None:
            record["auths"] = self.responder.auths()
        return record

    def serve_control(self, path):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        server.bind(path)
        os.chmod(path, 0o600)
        server.listen(4)
        server.settimeout(0.2)
        self._control = (server, path)

        def loop():
            while not self.stopping.is_set():
                try:
                    conn, _ = server.accept()
                except socket.timeout:
                    continue
                except OSError:
                    return  # closed by stop()
                conn.settimeout(5.0)
                with conn, conn.makefile("rw", encoding="utf-8") as stream:
                    try:
                        answer = self.command(json.loads(stream.readline()))
                    except (ValueError, TypeError) as e:
                        answer = {"ok": False, "error": str(e)}
                    stream.write(json.dumps(answer) + "\n")

        threading.Thread(target=loop, name="control", daemon=True).start()


def run(argv):
    parser = argparse.ArgumentParser(prog="simtv.py", description="Simulated Razu TV")
    parser.add_argument("--listen", default="0.0.0.0", help="address to listen on")
    parser.add_argument("--port", type=int, default=0, help="plain port (0: any)")
    parser.add_argument("--tls-port", type=int, default=0, help="TLS port (0: any)")
    parser.add_argument("--tls", action="store_true", help="player and install need TLS (security 1)")
    parser.add_argument("--auth", choices=("guest", "household", "account"),
                        help="player and install ask for this device-authentication level")
    parser.add_argument("--account-id", help="account id of the TV (default: none configured)")
    parser.add_argument("--guest-key", help="key of guest-level secrets (default: the built-in one)")
    parser.add_argument("--pad-text", help="text each pad encrypts (default: the built-in one)")
    parser.add_argument("--uuid", help="device uuid (default: 32 random characters)")
    parser.add_argument("--name", default="Razu TV", help="friendly name")
    parser.add_argument("--fault", action="append", default=[], metavar="MODE@TARGET",
                        help="failure mode, repeatable (see README.md)")
    parser.add_argument("--advertised-hash", help="services hash to announce instead of the computed one")
    parser.add_argument("--media-duration-ms", type=int, default=120000,
                        help="duration reported for media that is not an HLS playlist")
    parser.add_argument("--no-announce", action="store_true", help="do not announce on DNS-SD")
    parser.add_argument("--log", help="JSON-lines log file (default: stderr)")
    parser.add_argument("--control", help="unix socket for control commands")
    parser.add_argument("--gen-py", action="append", default=[], help="directory of generated Python")
    args = parser.parse_args(argv)

    add_generated_paths(args.gen_py)
    from faults import FaultSpecError
    from jsonlog import JsonLog

    log_stream = open(args.log, "a", encoding="utf-8") if args.log else sys.stderr
    try:
        tv = SimTv(args, JsonLog(log_stream))
    except FaultSpecError as e:
        sys.exit("simtv: %s" % e)
    done = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: done.set())
    try:
        tv.start(args.port, args.tls_port)
        if args.control:
            tv.serve_control(args.control)
        tv.log.write("ready", **{k: v for k, v in tv.ready_record().items() if k != "event"})
        print(json.dumps(tv.ready_record()), flush=True)
        done.wait()
    finally:
        tv.stop()
        tv.log.write("stopped")
    return 0


def control(argv):
    parser = argparse.ArgumentParser(prog="simtv.py ctl")
    parser.add_argument("--control", required=True)
    parser.add_argument("cmd", choices=("status", "withdraw", "withdraw-old", "announce", "move", "faults", "forget",
                                        "auths", "duration", "flood", "quiet", "speak"))
    parser.add_argument("values", nargs="*",
                        help="move: [PORT [TLS_PORT]]; faults: MODE@TARGET ...; duration: MS; flood: COUNT")
    parser.add_argument("--keep-old", action="store_true", help="move: leave the old announcement up")
    args = parser.parse_args(argv)
    request = {"cmd": args.cmd}
    if args.cmd == "move":
        request.update(zip(("port", "tls_port"), (int(v) for v in args.values)))
        if args.keep_old:
            request["keep_old"] = True
    elif args.cmd == "faults":
        request["faults"] = args.values
    elif args.cmd == "duration":
        request["ms"] = int(args.values[0])
    elif args.cmd == "flood":
        request["count"] = int(args.values[0])
    print(json.dumps(send_control(args.control, request)))
    return 0


def send_control(path, request, timeout=30.0):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        sock.settimeout(timeout)
        sock.connect(path)
        with sock.makefile("rw", encoding="utf-8") as stream:
            stream.write(json.dumps(request) + "\n")
            stream.flush()
            return json.loads(stream.readline())


if __name__ == "__main__":
    if sys.argv[1:2] == ["ctl"]:
        sys.exit(control(sys.argv[2:]))
    sys.exit(run(sys.argv[1:]))
