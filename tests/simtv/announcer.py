"""Announces the simulated TV on DNS-SD through avahi-publish (the Python
zeroconf module cannot announce an instance name that contains a dot)."""

import queue
import secrets
import subprocess
import threading

from tv_identity import COUNTER_LIMIT, DEVICE_MANAGER_SID, SERVICE_TYPE, instance_name, next_counter

ESTABLISH_TIMEOUT = 10.0


class Announcer:
    def __init__(self, identity, log, counter=None):
        self._identity = identity
        self._log = log
        self._lock = threading.Lock()
        self._process = None
        # Announcements left up by announce(keep_previous=True).
        self._previous = []
        self.counter = secrets.randbelow(COUNTER_LIMIT) if counter is None else counter
        self.name = None

    def announce(self, keep_previous=False):
        """Withdraws any earlier announcement and publishes again under the
        next counter. Answers True once avahi has established the name.
        With keep_previous the earlier one stays up, as when a TV's services
        come back before its old announcement has gone: withdraw_previous()
        takes it down later."""
        with self._lock:
            if keep_previous and self._process is not None:
                self._previous.append((self._process, self.name))
                self._process = None
            self._withdraw_locked()
            self.counter = next_counter(self.counter)
            identity = self._identity
            self.name = instance_name(DEVICE_MANAGER_SID, identity.uuid, identity.services_hash(), self.counter)
            txt = ["%s=%s" % pair for pair in identity.txt_record()]
            argv = ["avahi-publish", "-s", self.name, SERVICE_TYPE, str(identity.plain_port)] + txt
            self._process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.STDOUT, text=True)
            established = self._wait_established(self._process)
            self._log.write("announce", name=self.name, port=identity.plain_port, txt=dict(identity.txt_record()),
                            pid=self._process.pid, established=established)
            return established

    def withdraw(self):
        with self._lock:
            self._withdraw_previous_locked()
            self._withdraw_locked()

    def withdraw_previous(self):
        """Takes down the announcements announce(keep_previous=True) left up;
        the current one stays."""
        with self._lock:
            self._withdraw_previous_locked()

    def _withdraw_previous_locked(self):
        for process, name in self._previous:
            self._end(process, name)
        self._previous = []

    def _withdraw_locked(self):
        if self._process is None:
            return
        self._end(self._process, self.name)
        self._process = None

    def _end(self, process, name):
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        self._log.write("withdraw", name=name, pid=process.pid)

    @staticmethod
    def _wait_established(process):
        lines = queue.Queue()

        def pump():
            for line in process.stdout:
                lines.put(line)
            lines.put(None)

        threading.Thread(target=pump, daemon=True).start()
        while True:
            try:
                line = lines.get(timeout=ESTABLISH_TIMEOUT)
            except queue.Empty:
                return False
            if line is None:
                return False
            if line.startswith("Established under name"):
                return True
