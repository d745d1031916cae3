"""Device authentication as the simulated TV and the test initiator do it:
pads by raw RSA on a certificate's modulus, level secrets, the responder's
answer to a secret exchange, the judging of connection tokens, and the
initiator's request and its check of an answer.

Pure functions and one small table of pairings; no sockets."""

import base64
import hashlib
import hmac
import os
import struct
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import rsa

from tidelink.authrecords.constants import DEFAULT_ACCOUNT_ID, GUEST_KEY, PAD_TEXT
from tidelink.authrecords.ttypes import AuthParameters, ReturnAuthParameters

GUEST, HOUSEHOLD, ACCOUNT = 100, 1000, 1337
LEVEL_KEYS = {GUEST: "100", HOUSEHOLD: "1000", ACCOUNT: "1337"}
# Access bits of a service and the level each asks for; the lowest wins.
ACCESS_LEVELS = ((8, GUEST), (16, HOUSEHOLD), (32, ACCOUNT))
DOVAVA = 64
SLOT_SHIFT = 12


class AuthError(Exception):
    pass


def compute_hmac(texts, value, key):
    """HMAC-SHA256 over the value's 8 big-endian bytes (none for 0) and the
    texts, as base64."""
    message = struct.pack(">q", value) if value else b""
    for text in texts:
        message += text if isinstance(text, bytes) else text.encode("utf-8")
    key = key if isinstance(key, bytes) else key.encode("utf-8")
    return base64.b64encode(hmac.new(key, message, hashlib.sha256).digest()).decode("ascii")


def same(first, second):
    return hmac.compare_digest((first or "").encode("utf-8"), (second or "").encode("utf-8"))


def public_key_of(certificate_or_key):
    """An RSA public key from a DER or PEM certificate, or the key itself."""
    if isinstance(certificate_or_key, rsa.RSAPublicKey):
        return certificate_or_key
    if isinstance(certificate_or_key, bytes):
        loader = x509.load_pem_x509_certificate if certificate_or_key.startswith(b"-----") \
            else x509.load_der_x509_certificate
        certificate_or_key = loader(certificate_or_key)
    return certificate_or_key.public_key()


def pad(key, pad_text=PAD_TEXT):
    """base64 of the pad text, cut or zero-filled to the modulus, raised to
    the public exponent modulo the modulus."""
    numbers = public_key_of(key).public_numbers()
    size = (numbers.n.bit_length() + 7) // 8
    text = pad_text.encode("utf-8")[:size].ljust(size, b"\0")
    value = pow(int.from_bytes(text, "big"), numbers.e, numbers.n)
    return base64.b64encode(value.to_bytes(size, "big")).decode("ascii")


def level_secret(level, initiator_pad, responder_pad, nonce, account_id, guest_key=GUEST_KEY):
    key = guest_key if level == GUEST else (account_id or DEFAULT_ACCOUNT_ID)
    return compute_hmac([initiator_pad, responder_pad], nonce, key)


def level_for_access(access_level):
    for bit, level in ACCESS_LEVELS:
        if access_level & bit:
            return level
    return 0


def verified_data(sid):
    return "sid:%s,aa:y" % sid


def token_hash(maker_uuid, checker_uuid, nonce, secret, data=None):
    texts = [maker_uuid, checker_uuid]
    if data:
        texts += [data, str(len(data.encode("utf-8")))]
    return compute_hmac(texts, nonce, secret)


def spoiled(text):
    """The text with another first character, whatever that character was."""
    return ("y" if text[:1] == "x" else "x") + text[1:]


# -- nonces -----------------------------------------------------------------

def make_nonce(increment, slot=None):
    if slot is None:
        slot = int(time.time()) >> SLOT_SHIFT
    return ((slot & 0x7fffffff) << 32) | (increment & 0xffffffff)


def split_nonce(nonce):
    low = nonce & 0xffffffff
    increment = low - (1 << 32) if low & 0x80000000 else low
    return increment, (nonce >> 32) & 0x7fffffff


def nonce_order(nonce):
    """A key that grows along a device's sequence in either direction."""
    increment, slot = split_nonce(nonce)
    return slot, abs(increment)


def first_increment():
    return int.from_bytes(os.urandom(4), "big") % 65536 + 1


class NonceCounter:
    """The nonces one side makes for one peer: a random start, then one step
    further per nonce, positive or negative."""

    def __init__(self, positive):
        self._sign = 1 if positive else -1
        self._last = None

    def next(self):
        self._last = first_increment() if self._last is None else self._last + 1
        return make_nonce(self._sign * self._last)


# -- responder --------------------------------------------------------------

class Pairing:
    def __init__(self, secret, level):
        self.secret = secret
        self.level = level
        self.last_nonce = None


class Responder:
    """The TV's pairings: per initiator uuid its shared secret, its level and
    the newest nonce it used; secrets are made only for verified requests.
    The guest key and the pad text are the built-in ones unless given."""

    def __init__(self, own_uuid, account_id=None, guest_key=None, pad_text=None):
        self.own_uuid = own_uuid
        self.account_id = account_id
        self.guest_key = guest_key or GUEST_KEY
        self.pad_text = pad_text or PAD_TEXT
        self._lock = threading.Lock()
        self._pairings = {}
        self._cnonces = {}
        # Per initiator, the cnonces answered to it, oldest first.
        self._issued = {}

    def authorize(self, params, initiator_uuid, initiator_pad, responder_pad, fault=None):
        """The answer to an authDevice request (a ReturnAuthParameters).
        Raises AuthError for a request it cannot judge."""
        if not initiator_pad or not responder_pad:
            raise AuthError("Public SSL keys invalid")
        verified = {}
        for key, value in (params.levels or {}).items():
            level = int(key)
            if level not in LEVEL_KEYS or (level != GUEST and not self.account_id):
                continue
            if same(value, level_secret(level, initiator_pad, responder_pad, params.nonce, self.account_id,
                                        self.guest_key)):
                verified[key] = level
        answer = ReturnAuthParameters(levels={}, cnonce=0, secret="", fingerprint="")
        if not verified:
            if params.useManualApproval:
                return answer
            answer.cnonce = make_nonce(first_increment())
            answer.secret = base64.b64encode(os.urandom(16)).decode("ascii")
            answer.fingerprint = compute_hmac([initiator_uuid, self.own_uuid], answer.cnonce, answer.secret)
            return answer
        # A new pairing replaces the old one whatever nonce its request
        # carries: only the owner of the TLS key can make a request that
        # verifies, and a restarted phone starts its nonces anywhere.
        with self._lock:
            counter = self._cnonces.setdefault(initiator_uuid, NonceCounter(positive=True))
            issued = self._issued.setdefault(initiator_uuid, [])
            # replay-cnonce: the cnonce of this initiator's first exchange
            # again, with secrets and a fingerprint that verify for it.
            answer.cnonce = issued[0] if fault == "replay-cnonce" and issued else counter.next()
            issued.append(answer.cnonce)
            answer.secret = base64.b64encode(os.urandom(16)).decode("ascii")
            pairing = Pairing(answer.secret, max(verified.values()))
            pairing.last_nonce = params.nonce
            self._pairings[initiator_uuid] = pairing
        for key, level in verified.items():
            answer.levels[key] = level_secret(level, initiator_pad, responder_pad, answer.cnonce, self.account_id,
                                              self.guest_key)
        answer.fingerprint = compute_hmac([initiator_uuid, self.own_uuid], answer.cnonce, answer.secret)
        if fault == "bad-secret":
            answer.levels = {key: spoiled(value) for key, value in answer.levels.items()}
        elif fault == "bad-fingerprint":
            answer.fingerprint = spoiled(answer.fingerprint)
        return answer

    def judge(self, headers, sid, access_level):
        """(status, reason) for a handshake to a protected service, or None
        when the connection is to be dropped without an answer (a nonce
        that is not newer than the pairing's newest)."""
        needed = level_for_access(access_level)
        if not needed:
            return 200, "Accepted"
        device = headers.get("x-zove-dev-uuid", "")
        hashed = headers.get("x-zove-dev-token")
        nonce_text = headers.get("x-zove-dev-nonce")
        with self._lock:
            pairing = self._pairings.get(device)
            if pairing is None:
                return 401, "Not Authenticated"
            if pairing.level < needed:
                return 401, "Unauthorized"
            if hashed is None or nonce_text is None:
                return 401, "Invalid"
            try:
                nonce = int(nonce_text)
            except ValueError:
                return None
            data = verified_data(sid) if access_level & DOVAVA else None
            if data is not None and headers.get("x-zove-dev-veri-data") != data:
                return 401, "Invalid"
            if not same(hashed, token_hash(device, self.own_uuid, nonce, pairing.secret, data)):
                return 401, "Invalid"
            try:
                self._require_newer(device, nonce)
            except AuthError:
                return None
            pairing.last_nonce = nonce
        return 200, "Accepted"

    def _require_newer(self, device, nonce):
        increment, _ = split_nonce(nonce)
        if increment >= 0:
            raise AuthError("Invalid positive increment from local created secret")
        pairing = self._pairings.get(device)
        if pairing is not None and pairing.last_nonce is not None and \
                nonce_order(nonce) <= nonce_order(pairing.last_nonce):
            raise AuthError("Nonce was used before!")

    def forget(self):
        """Drops every pairing and nonce, as a restart does."""
        with self._lock:
            self._pairings.clear()
            self._cnonces.clear()
            self._issued.clear()

    def auths(self):
        with self._lock:
            return {uuid: pairing.level for uuid, pairing in self._pairings.items()}

    def secrets(self):
        """Test tooling: the secrets held, to search logs for."""
        with self._lock:
            return [pairing.secret for pairing in self._pairings.values()]


# -- initiator --------------------------------------------------------------

class Initiator:
    """The phone's side of the exchange, for tests that pair with a device
    and then present tokens to it."""

    def __init__(self, own_uuid, account_id=None):
        self.own_uuid = own_uuid
        self.account_id = account_id
        self._nonces = NonceCounter(positive=False)

    def request(self, initiator_pad, responder_pad, manual=False):
        nonce = self._nonces.next()
        levels = {key: level_secret(level, initiator_pad, responder_pad, nonce, self.account_id)
                  for level, key in LEVEL_KEYS.items()}
        return AuthParameters(levels=levels, nonce=nonce, useManualApproval=manual)

    def accept(self, answer, peer_uuid, initiator_pad, responder_pad):
        """(secret, level) of a verified answer; raises AuthError otherwise."""
        if not answer.secret:
            raise AuthError("Not authorized for any private access")
        granted = 0
        for key, value in (answer.levels or {}).items():
            level = int(key)
            if level not in LEVEL_KEYS:
                continue
            if not same(value, level_secret(level, initiator_pad, responder_pad, answer.cnonce, self.account_id)):
                raise AuthError("Illegal returned secret")
            granted = max(granted, level)
        if not same(answer.fingerprint, compute_hmac([self.own_uuid, peer_uuid], answer.cnonce, answer.secret)):
            raise AuthError("secret fingerprint check failed")
        if not granted:
            raise AuthError("Not authorized for any private access")
        return answer.secret, granted

    def token_headers(self, secret, peer_uuid, sid=None, dovava=False):
        """The three token headers of a connection to a protected service."""
        nonce = self._nonces.next()
        data = verified_data(sid) if dovava and sid else None
        headers = {"x-zove-dev-token": token_hash(self.own_uuid, peer_uuid, nonce, secret, data),
                   "x-zove-dev-nonce": str(nonce)}
        if data:
            headers["x-zove-dev-veri-data"] = data
        return headers
