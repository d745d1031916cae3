"""One JSON object per line for everything the simulated TV sees and does,
so a test can read back what happened on the wire."""

import json
import threading
import time

from thrift.Thrift import TException

# Header names whose values are secrets of an authenticated connection.
SECRET_HEADERS = ("x-zove-dev-token", "x-zove-dev-nonce", "x-zove-dev-veri-data")


def plain(value):
    """Thrift records, lists and bytes as JSON-friendly values."""
    if isinstance(value, (bytes, bytearray)):
        return value.decode("utf-8", errors="replace")
    if isinstance(value, dict):
        return {str(plain(k)): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple, set)):
        return [plain(v) for v in value]
    if hasattr(value, "thrift_spec"):
        return {k: plain(v) for k, v in vars(value).items() if v is not None and not k.startswith("_")}
    if isinstance(value, TException):
        return str(value)
    return value


def censored(headers):
    return {k: ("[censored]" if k.lower() in SECRET_HEADERS else v) for k, v in headers.items()}


class JsonLog:
    def __init__(self, stream):
        self._stream = stream
        self._lock = threading.Lock()

    def write(self, event, **fields):
        record = {"ts": round(time.time(), 6), "event": event}
        record.update({k: plain(v) for k, v in fields.items()})
        line = json.dumps(record, sort_keys=True)
        with self._lock:
            self._stream.write(line + "\n")
            self._stream.flush()


def read_log(path):
    """The whole records of a log that may still be written to. Each record
    is appended in one write, yet a reader can find only its first part at
    the end (a write across pages shows one page at a time): the end past
    the last newline is left for a later read. The file is read whole before
    it is split, since iterating its lines would go on reading past that end
    once the rest arrives and take the rest for a line of its own. Any
    complete line that is not a record raises."""
    with open(path, "rb") as f:
        data = f.read()
    whole = data[:data.rfind(b"\n") + 1].decode("utf-8")
    return [json.loads(line) for line in whole.split("\n")[:-1]]
