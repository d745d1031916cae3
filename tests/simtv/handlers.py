"""Handlers of the three services the simulated TV offers. Each operation
takes the connection's CallContext first, then the call's arguments in
field-id order."""

import functools
import json
import threading

from thrift.Thrift import TApplicationException

from tidelink.core.ttypes import Description, DeviceServices
from tvservices.install.ttypes import InstallException
from tvservices.player.ttypes import SimplePlayerException, SimplePlayerMediaInfo, SimplePlayerStatus

from media_fetcher import FetchFailed
from player_model import ILLEGAL_ARGUMENT, PlayerError, SUPPORTED_MIME_TYPES


def _not_implemented(*_):
    raise TApplicationException(TApplicationException.UNKNOWN, "not implemented")


class DeviceManagerHandler:
    def __init__(self, identity):
        self._identity = identity

    def _device(self, context):
        return self._identity.device(context.local_address)

    def getFullDeviceInfo(self, context):
        return self._device(context)

    def getLocalService(self, context, sid):
        return self._identity.description(sid) or Description()

    def getDeviceServices(self, context):
        return DeviceServices(device=self._device(context), services=self._identity.descriptions())

    def exchangeDeviceServices(self, context, device_services, explorer_id):
        return self.getDeviceServices(context)

    def getDeviceServicesBySid(self, context, sid):
        found = self._identity.description(sid) if sid else None
        return DeviceServices(device=self._device(context), services=[found] if found else [])

    registerUserListener = deregisterUserListener = getCurrentUserInfo = _not_implemented
    remoteServicesFound = remoteServicesLost = getDataExporterFor = _not_implemented


def _player_call(method):
    """Turns the model's refusals into the service's declared exception."""
    @functools.wraps(method)
    def call(self, context, *args):
        try:
            return method(self, context, *args)
        except PlayerError as e:
            raise SimplePlayerException(code=e.code, message=e.message) from None
    return call


class SimplePlayerHandler:
    def __init__(self, model, fetcher, pusher, log):
        self._model = model
        self._fetcher = fetcher
        self._pusher = pusher
        self._log = log
        self.style = None
        self.commands = []

    @_player_call
    def getVolume(self, context):
        return self._model.volume

    @_player_call
    def setVolume(self, context, volume):
        self._model.set_volume(volume)

    @_player_call
    def isMute(self, context):
        return self._model.mute

    @_player_call
    def setMute(self, context, mute):
        self._model.set_mute(bool(mute))

    @_player_call
    def getPosition(self, context):
        return self._model.position()

    @_player_call
    def getDuration(self, context):
        return self._model.duration

    @_player_call
    def getStatus(self, context):
        return SimplePlayerStatus(**self._model.status())

    @_player_call
    def isMimeTypeSupported(self, context, mime_type):
        return (mime_type or "").strip().lower() in SUPPORTED_MIME_TYPES

    @_player_call
    def pause(self, context):
        self._model.pause()

    @_player_call
    def play(self, context):
        self._model.play()

    @_player_call
    def stop(self, context):
        self._model.stop()

    @_player_call
    def seek(self, context, mode, position_ms):
        self._model.seek(mode, position_ms or 0)

    @_player_call
    def setMediaSource(self, context, source, metadata_json, auto_play, play_in_bg, info):
        if not source:
            raise PlayerError(ILLEGAL_ARGUMENT, "empty media source")
        generation = self._model.load(source, metadata_json or "", "", bool(auto_play))
        threading.Thread(target=self._fetch, args=(generation, source), daemon=True).start()

    def _fetch(self, generation, source):
        try:
            duration = self._fetcher.fetch(source)
        except FetchFailed as e:
            self._log.write("fetch-failed", url=source, reason=e.reason, condition=e.condition)
            self._model.load_failed(generation, e.condition)
        else:
            self._model.loaded(generation, duration)

    @_player_call
    def setPlayerStyle(self, context, style_json):
        try:
            style = json.loads(style_json or "")
        except ValueError:
            raise PlayerError(ILLEGAL_ARGUMENT, "style is not JSON") from None
        if not isinstance(style, dict):
            raise PlayerError(ILLEGAL_ARGUMENT, "style is not a JSON object")
        self.style = style

    def addStatusCallback(self, context, callback):
        self._pusher.add(callback)

    def removeStatusCallback(self, context, callback):
        self._pusher.remove(callback)

    @_player_call
    def setPositionUpdateInterval(self, context, freq_ms):
        if freq_ms is None or freq_ms <= 0:
            raise PlayerError(ILLEGAL_ARGUMENT, "interval must be positive")
        self._pusher.set_interval(freq_ms)

    @_player_call
    def sendCommand(self, context, command):
        self.commands.append(command)

    @_player_call
    def getMediaInfo(self, context):
        source, metadata, extra = self._model.media
        return SimplePlayerMediaInfo(source=source, metadata=metadata, extra=extra)


# Installed packages and what the store offers, by product id.
DEFAULT_PACKAGES = {"org.orbelle.receiver": "1.4.0", "tv.razu.browser": "3.2.1"}
DEFAULT_CATALOG = {"B00RECEIVER": ("org.orbelle.receiver", "1.4.0"), "B00GAMES01": ("tv.razu.games", "0.9.0")}


class InstallHandler:
    def __init__(self, packages=None, catalog=None):
        self._lock = threading.Lock()
        self.packages = dict(DEFAULT_PACKAGES if packages is None else packages)
        self._catalog = dict(DEFAULT_CATALOG if catalog is None else catalog)

    def getInstalledPackageVersion(self, context, package_id):
        with self._lock:
            return self.packages.get(package_id or "", "")

    def installByProductId(self, context, product_id):
        with self._lock:
            if product_id not in self._catalog:
                raise InstallException(code="PRODUCT_NOT_FOUND", message="no product %s" % product_id)
            package, version = self._catalog[product_id]
            self.packages[package] = version



class AuthHandler:
    """"zove.auth.ex": the responder side of the secret exchange, with the
    pads of the TLS connection the call came on."""

    def __init__(self, responder, faults):
        self._responder = responder
        self._faults = faults  # callable answering the current FaultSet

    def authDevice(self, context, params, other_device):
        import tv_auth
        if not context.pads:
            raise TApplicationException(TApplicationException.UNKNOWN,
                                        "AuthenticationException: Public SSL keys invalid")
        try:
            return self._responder.authorize(params, other_device.uuid, context.pads[0], context.pads[1],
                                             fault=self._faults().for_call("authDevice"))
        except tv_auth.AuthError as e:
            raise TApplicationException(TApplicationException.UNKNOWN, "AuthenticationException: %s" % e)
