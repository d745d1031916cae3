"""Failure modes of the simulated TV, chosen per method or per handshake.

A fault is written MODE@TARGET. TARGET is a method name, "*" for every
method, "handshake" for every connection, or "handshake:<sid>" for the
connections to one service.
"""

CALL_MODES = ("exception", "player-exception", "empty", "wrong-name", "stall", "bad-secret", "bad-fingerprint",
              "replay-cnonce")
HANDSHAKE_MODES = ("refuse", "stall")
HANDSHAKE = "handshake"


class FaultSpecError(ValueError):
    pass


class FaultSet:
    def __init__(self, specs=()):
        self._calls = {}
        self._handshakes = {}
        self.specs = list(specs)
        for spec in self.specs:
            mode, sep, target = spec.partition("@")
            if not sep or not target:
                raise FaultSpecError("fault %r is not MODE@TARGET" % spec)
            if target == HANDSHAKE or target.startswith(HANDSHAKE + ":"):
                if mode not in HANDSHAKE_MODES:
                    raise FaultSpecError("%r cannot apply to a handshake" % mode)
                self._handshakes[target.partition(":")[2] or "*"] = mode
            else:
                if mode not in CALL_MODES:
                    raise FaultSpecError("%r cannot apply to a call" % mode)
                self._calls[target] = mode

    def for_call(self, method):
        return self._calls.get(method, self._calls.get("*"))

    def for_handshake(self, sid):
        return self._handshakes.get(sid, self._handshakes.get("*"))
