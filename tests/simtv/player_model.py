"""The simulated TV's media player: a small state machine whose position runs
with a clock while it plays. No sockets here; the service handler drives it
and the status pusher listens to it."""

import math
import threading
import time

NO_MEDIA, PREPARING_MEDIA, READY_TO_PLAY, PLAYING, PAUSED, SEEKING, DONE, ERROR = range(8)
GOOD, WARN_BANDWIDTH, WARN_CONTENT, ERROR_CONTENT, ERROR_CHANNEL, ERROR_UNKNOWN = range(6)
ABSOLUTE, RELATIVE = 0, 1
ILLEGAL_ARGUMENT, ILLEGAL_STATE, UNKNOWN = 0, 1, 2

STATE_NAMES = ("NO_MEDIA", "PREPARING_MEDIA", "READY_TO_PLAY", "PLAYING", "PAUSED",
               "SEEKING", "DONE", "ERROR")

# States in which a media source is loaded and can be played or sought.
_LOADED = (READY_TO_PLAY, PLAYING, PAUSED, DONE)

SUPPORTED_MIME_TYPES = frozenset((
    "video/mp4", "video/quicktime", "video/mp2t", "application/vnd.apple.mpegurl",
    "application/x-mpegurl", "audio/mpeg", "audio/mp4", "audio/aac", "image/jpeg", "image/png"))


class PlayerError(Exception):
    """A refusal the TV reports as its declared player exception."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class PlayerModel:
    def __init__(self, clock=time.monotonic):
        self._clock = clock
        self._lock = threading.RLock()
        self._listeners = []
        self.state = NO_MEDIA
        self.condition = GOOD
        self.mute = False
        self.volume = 0.5
        self.duration = 0
        self.media = ("", "", "")
        self._base = 0
        self._since = None
        self._generation = 0
        self._autoplay = False
        self._state_before_seek = None

    def add_listener(self, listener):
        """listener(status dict, position ms), called on every change of state
        or condition, in order, with the model's lock held."""
        self._listeners.append(listener)

    # -- reading ---------------------------------------------------------
    def status(self):
        with self._lock:
            return {"state": self.state, "condition": self.condition,
                    "mute": self.mute, "volume": self.volume}

    def position(self):
        with self._lock:
            position = self._base
            if self._since is not None:
                position += int((self._clock() - self._since) * 1000)
            if self.duration > 0:
                position = min(position, self.duration)
            return position

    def poll(self):
        """Ends playback that ran to the end of a known duration."""
        with self._lock:
            if self.state == PLAYING and self.duration > 0 and self.position() >= self.duration:
                self._freeze()
                self._set(DONE)

    # -- media source ----------------------------------------------------
    def load(self, source, metadata, extra, autoplay):
        """Starts preparing a new source; answers the generation that the
        fetch result must name to be taken."""
        with self._lock:
            self._generation += 1
            self._autoplay = autoplay
            self.media = (source, metadata, extra)
            self.duration = 0
            self._base, self._since = 0, None
            self._set(PREPARING_MEDIA, GOOD)
            return self._generation

    def report_duration(self, duration_ms):
        """From now on the loaded media reports this duration, whatever it
        is (a TV that misbehaves)."""
        with self._lock:
            self.duration = int(duration_ms)

    def loaded(self, generation, duration_ms):
        with self._lock:
            if generation != self._generation or self.state != PREPARING_MEDIA:
                return False
            self.duration = max(0, int(duration_ms))
            if self._autoplay:
                self._since = self._clock()
                self._set(PLAYING)
            else:
                self._set(READY_TO_PLAY)
            return True

    def load_failed(self, generation, condition):
        with self._lock:
            if generation != self._generation or self.state != PREPARING_MEDIA:
                return False
            self._set(ERROR, condition)
            return True

    # -- transport controls ----------------------------------------------
    def play(self):
        with self._lock:
            if self.state == PREPARING_MEDIA:
                self._autoplay = True
                return
            self._require(_LOADED, "play")
            if self.state == PLAYING:
                return
            if self.state == DONE:
                self._base = 0
            self._since = self._clock()
            self._set(PLAYING)

    def pause(self):
        with self._lock:
            if self.state == PREPARING_MEDIA:
                self._autoplay = False
                return
            self._require((PLAYING, PAUSED, READY_TO_PLAY), "pause")
            if self.state == PLAYING:
                self._freeze()
                self._set(PAUSED)

    def stop(self):
        with self._lock:
            if self.state == NO_MEDIA:
                return
            self._generation += 1  # a fetch still running is no longer wanted
            self._base, self._since = 0, None
            self._set(DONE, GOOD)

    def seek(self, mode, position_ms):
        with self._lock:
            if mode not in (ABSOLUTE, RELATIVE):
                raise PlayerError(ILLEGAL_ARGUMENT, "unknown seek mode %d" % mode)
            self._require(_LOADED, "seek")
            resume = self.state
            target = position_ms if mode == ABSOLUTE else self.position() + position_ms
            if self.duration > 0:
                target = min(target, self.duration)
            self._freeze()
            self._set(SEEKING)
            self._base = max(0, target)
            if resume == PLAYING:
                self._since = self._clock()
            self._set(PAUSED if resume == DONE else resume)

    def set_volume(self, volume):
        with self._lock:
            if not (isinstance(volume, (int, float)) and math.isfinite(volume) and 0.0 <= volume <= 1.0):
                raise PlayerError(ILLEGAL_ARGUMENT, "volume must be between 0 and 1")
            self.volume = float(volume)
            self._notify()

    def set_mute(self, mute):
        with self._lock:
            self.mute = bool(mute)
            self._notify()

    # -- inside ----------------------------------------------------------
    def _require(self, states, what):
        if self.state not in states:
            raise PlayerError(ILLEGAL_STATE, "cannot %s in state %s" % (what, STATE_NAMES[self.state]))

    def _freeze(self):
        self._base = self.position()
        self._since = None

    def _set(self, state, condition=None):
        self.state = state
        if condition is not None:
            self.condition = condition
        self._notify()

    def _notify(self):
        status, position = self.status(), self.position()
        for listener in self._listeners:
            listener(status, position)
