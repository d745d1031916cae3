"""Hostile hosts on the TV side of the harness against one valid client,
run in the tv namespace. One JSON object on argv describes the case:

  target      the phone's address (IPv4, or IPv6 with its "%eth0" scope)
  port        the external server's port the attack goes to
  tls         the attack's port speaks TLS
  attack      "handshake-trickle": connect and send the first bytes of a
                request head (of a TLS client hello on a TLS port) one at a
                time;
              "devmgr-silent": finish the handshake for the device manager,
                then send nothing;
              "devmgr-trickle": finish the handshake, then send a
                getDeviceServices call one byte at a time;
              "devmgr-busy": finish the handshake, then call
                getDeviceServices again as soon as each answer is in;
              "slow-read": send `pipelined` GETs of attack_path at once
                to an HTTP server, then read read_bytes of the answers
                every interval;
              a closed attacker reconnects 0.2 s later
  count       attacking connections
  sources     the addresses they connect from (added to this side's link
              by the caller), used in turn
  interval    seconds between two bytes of a trickle, or two reads
  attack_path, pipelined, read_bytes   the slow reader's requests and reads
  give_up     seconds the valid client keeps trying
  own         the address the valid client connects from
  valid       [[port, tls], ...]: where the valid client calls, one after
              the other (default: the attack's port)
  valid_path  the valid client asks an HTTP server for this path (GET)
              instead of calling the device manager, and is served by a
              200 or 206 answer with all of its content
  settle      seconds the attack runs before the valid client starts
              (default 1.5)
  stop_first  the attack ends (its connections closed) before the valid
              client starts

The attack runs in a process of its own, so its threads never hold the
valid client up. The valid client asks for the device manager, calls
getDeviceServices (or GETs valid_path) and retries (a closed or refused connection) until it is
answered or gives up. Prints {"waited": seconds (the longest over its
ports), "served": bool (on every port), "attempts": n, "held": open
attacking connections when the valid client started (before the attack
ended, with stop_first), "peak": the most held at once}.
"""

import json
import multiprocessing
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time

from thrift.Thrift import TMessageType
from thrift.protocol import TBinaryProtocol
from thrift.transport import TTransport

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from peerwire import read_head, request_head, split_head, thrift_over  # noqa: E402

sys.path[:0] = [d for d in os.environ.get("ORBELLE_GEN_PY", "").split(os.pathsep) if d]

from tidelink.devicemanager import DeviceManager  # noqa: E402

DEVICE_MANAGER = "zove.dmgr"
# Time for the attack to take its slots before the valid client starts.
SETTLE = 1.5


def address_of(host, port):
    """The socket address of a numeric IPv4 or IPv6 host ("%" and the
    interface after an IPv6 one), made without the resolver."""
    if ":" not in host:
        return socket.AF_INET, (host, port)
    address, _, interface = host.partition("%")
    return socket.AF_INET6, (address, port, 0, socket.if_nametoindex(interface) if interface else 0)


def connect_from(source, target, port, timeout):
    family, destination = address_of(target, port)
    sock = socket.socket(family, socket.SOCK_STREAM)
    try:
        if source:
            sock.bind(address_of(source, 0)[1])
        sock.settimeout(timeout)
        sock.connect(destination)
    except OSError:
        sock.close()
        raise
    return sock


def head_for(device):
    return request_head({"x-zove-svc-uuid": DEVICE_MANAGER, "x-zove-svc-version": "2",
                         "x-zove-connection-id": "ios_7", "x-zove-channel": "inet", "x-zove-dev-uuid": device})


def call_bytes():
    """A complete getDeviceServices call as the binary protocol writes it."""
    memory = TTransport.TMemoryBuffer()
    protocol = TBinaryProtocol.TBinaryProtocol(memory)
    protocol.writeMessageBegin("getDeviceServices", TMessageType.CALL, 1)
    DeviceManager.getDeviceServices_args().write(protocol)
    protocol.writeMessageEnd()
    return memory.getvalue()


def client_hello():
    """The first bytes a TLS client sends, for trickling into a TLS port."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = tls_context().wrap_bio(incoming, outgoing)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def make_identity():
    """A self-signed key and certificate in a folder of our own: the phone's
    TLS port asks every client for one."""
    folder = tempfile.mkdtemp(prefix="hostile-peer-")
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=peer",
                    "-keyout", key, "-out", cert], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return folder, key, cert


IDENTITY = None


def tls_context():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("AES256-SHA:@SECLEVEL=0")
    if IDENTITY:
        context.load_cert_chain(certfile=IDENTITY[2], keyfile=IDENTITY[1])
    return context


def tls_wrap(sock):
    return tls_context().wrap_socket(sock)


class Attack:
    def __init__(self, case, open_count, peak):
        self.case = case
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.open = open_count
        self.peak = peak
        self.threads = []

    def start(self):
        for index in range(self.case["count"]):
            source = self.case["sources"][index % len(self.case["sources"])]
            thread = threading.Thread(target=self._run, args=(source,), daemon=True)
            thread.start()
            self.threads.append(thread)

    def _count(self, change):
        with self.lock:
            self.open.value += change
            self.peak.value = max(self.peak.value, self.open.value)

    def _run(self, source):
        attack = self.case["attack"]
        while not self.stopping.is_set():
            sock = None
            try:
                sock = connect_from(source, self.case["target"], self.case["port"], 10)
                payload = b""
                if attack == "slow-read":
                    sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (
                        self.case["attack_path"], self.case["target"])).encode("ascii") * self.case["pipelined"])
                elif attack == "handshake-trickle":
                    payload = client_hello() if self.case["tls"] else head_for("hostile-" + source)
                else:
                    if self.case["tls"]:
                        sock = tls_wrap(sock)
                    sock.sendall(head_for("hostile-" + source))
                    read_head(sock)
                    payload = call_bytes() if attack == "devmgr-trickle" else b""
                self._count(1)
                try:
                    if attack == "devmgr-busy":
                        self._busy(sock)
                    elif attack == "slow-read":
                        self._read_slowly(sock)
                    else:
                        self._hold(sock, payload)
                finally:
                    self._count(-1)
            except (OSError, EOFError, ValueError, TTransport.TTransportException):
                pass
            finally:
                if sock is not None:
                    sock.close()
            # A closed attacker comes back, as a real one would.
            self.stopping.wait(0.2)

    def _hold(self, sock, payload):
        """Sends payload one byte per interval (nothing when it is empty)
        until the peer closes or the attack ends."""
        sent = 0
        while not self.stopping.is_set():
            if sent < len(payload):
                sock.send(payload[sent:sent + 1])
                sent += 1
            sock.settimeout(self.case["interval"])
            try:
                if sock.recv(1) == b"":
                    return
            except socket.timeout:
                pass
            except ssl.SSLWantReadError:
                pass

    def _read_slowly(self, sock):
        """read_bytes of what the peer sends, every interval, until it
        closes or the attack ends."""
        sock.settimeout(10)
        while not self.stopping.wait(self.case["interval"]):
            if sock.recv(self.case["read_bytes"]) == b"":
                return

    def _busy(self, sock):
        """getDeviceServices back to back until the peer closes or the
        attack ends."""
        sock.settimeout(10)
        buffered, protocol = thrift_over(sock)
        while not self.stopping.is_set():
            protocol.writeMessageBegin("getDeviceServices", TMessageType.CALL, 1)
            DeviceManager.getDeviceServices_args().write(protocol)
            protocol.writeMessageEnd()
            buffered.flush()
            protocol.readMessageBegin()
            DeviceManager.getDeviceServices_result().read(protocol)
            protocol.readMessageEnd()


def attack_process(case, open_count, peak):
    """The attack's own process: it runs until it is ended."""
    Attack(case, open_count, peak).start()
    threading.Event().wait()


def valid_call(case, port, tls, timeout):
    sock = connect_from(case.get("own"), case["target"], port, timeout)
    try:
        if tls:
            sock = tls_wrap(sock)
        sock.sendall(head_for("valid-client"))
        status, _ = split_head(read_head(sock))
        if not 200 <= int(status.split(" ")[1]) <= 299:
            raise OSError("refused: " + status)
        buffered, protocol = thrift_over(sock)
        protocol.writeMessageBegin("getDeviceServices", TMessageType.CALL, 1)
        DeviceManager.getDeviceServices_args().write(protocol)
        protocol.writeMessageEnd()
        buffered.flush()
        protocol.readMessageBegin()
        reply = DeviceManager.getDeviceServices_result()
        reply.read(protocol)
        protocol.readMessageEnd()
        if reply.success is None:
            raise OSError("no answer")
    finally:
        sock.close()


def valid_get(case, port, timeout):
    sock = connect_from(case.get("own"), case["target"], port, timeout)
    try:
        sock.sendall(("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" %
                      (case["valid_path"], case["target"])).encode("ascii"))
        status, headers = split_head(read_head(sock))
        if not 200 <= int(status.split(" ")[1]) <= 299:
            raise OSError("refused: " + status)
        length = dict((name.lower(), value) for name, value in headers).get("content-length")
        if length is None:
            raise ValueError("no content length")
        length = int(length)
        content = b""
        while len(content) < length:
            chunk = sock.recv(length - len(content))
            if not chunk:
                raise EOFError("content cut short")
            content += chunk
    finally:
        sock.close()


def main(argv):
    global IDENTITY
    case = json.loads(argv[0])
    case.setdefault("valid", [[case["port"], case["tls"]]])
    if case["tls"] or any(tls for _, tls in case["valid"]):
        IDENTITY = make_identity()
    try:
        return run(case)
    finally:
        if IDENTITY:
            shutil.rmtree(IDENTITY[0], ignore_errors=True)


def end_attack(attacker):
    """Ends the attack's process by its pid; the system closes its
    connections."""
    attacker.terminate()
    attacker.join(10)
    if attacker.is_alive():
        attacker.kill()
        attacker.join()


def run(case):
    context = multiprocessing.get_context("fork")
    open_count, peak = context.Value("i", 0), context.Value("i", 0)
    attacker = context.Process(target=attack_process, args=(case, open_count, peak), daemon=True)
    attacker.start()
    try:
        time.sleep(case.get("settle", SETTLE))
        held = open_count.value
        if case.get("stop_first"):
            end_attack(attacker)
        served_everywhere, attempts, longest = True, 0, 0.0
        for port, tls in case["valid"]:
            started = time.monotonic()
            give_up = started + case["give_up"]
            served = False
            while not served and time.monotonic() < give_up:
                attempts += 1
                try:
                    timeout = max(0.5, give_up - time.monotonic())
                    if "valid_path" in case:
                        valid_get(case, port, timeout)
                    else:
                        valid_call(case, port, tls, timeout)
                    served = True
                except (OSError, EOFError, ValueError, TTransport.TTransportException):
                    time.sleep(0.2)
            longest = max(longest, time.monotonic() - started)
            served_everywhere = served_everywhere and served
    finally:
        if attacker.is_alive():
            end_attack(attacker)
    print(json.dumps({"waited": round(longest, 3), "served": served_everywhere, "attempts": attempts,
                      "held": held, "peak": peak.value}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
