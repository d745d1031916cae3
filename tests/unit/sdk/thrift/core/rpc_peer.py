#!/usr/bin/python3
"""An independent peer of the stack's services, generated from the same IDL
by another code generator and library.

  rpc_peer.py call <folder>   calls the C++ servers listening in <folder> and
                              prints one "name=value" line per answer
  rpc_peer.py serve <folder>  serves the four services in <folder>, prints
                              "ready" once listening, runs until killed
"""

import os
import sys
import threading

from thrift.Thrift import TApplicationException
from thrift.protocol import TBinaryProtocol
from thrift.transport import TSocket, TTransport

from tidelink.authd import AuthDaemonInternal
from tidelink.authrecords.ttypes import AuthResult
from tidelink.core.ttypes import (AuthToken, Description, DescriptionFilter, Device,
                                  DeviceServices, Route)
from tidelink.devicemanager import DeviceManager
from tidelink.devicemanager.ttypes import UserInfo
from tidelink.registrar import Registrar, RegistrarCb

SOCKETS = {
    "registrar": ("registrar.sock", Registrar),
    "callback": ("callback.sock", RegistrarCb),
    "authd": ("authd.sock", AuthDaemonInternal),
    "devmgr": ("devmgr.sock", DeviceManager),
}
TIMEOUT_MS = 10000


def out(name, value):
    print(f"{name}={value}", flush=True)


def connect(folder, service):
    path, module = SOCKETS[service]
    socket = TSocket.TSocket(unix_socket=os.path.join(folder, path))
    socket.setTimeout(TIMEOUT_MS)
    transport = TTransport.TBufferedTransport(socket)
    transport.open()
    return transport, module.Client(TBinaryProtocol.TBinaryProtocol(transport))


def failure(call):
    try:
        call()
        return "returned"
    except TApplicationException as e:
        return f"{e.type}|{e.message}"


def call(folder):
    transport, registrar = connect(folder, "registrar")
    out("getAppId", registrar.getAppId("zove.x"))
    registered = registrar.registerService(
        Description(sid="zove.tp", friendlyName="Player", accessLevel=3, version=2,
                    minSupportedVersion=1), ["unx", "inet"])
    out("registerService", f"{registered.sid}|{registered.friendlyName}|{registered.accessLevel}"
                           f"|{registered.version}|{registered.minSupportedVersion}")
    devices = registrar.getKnownDevices(DescriptionFilter(sid="zove.tp", device=Device()))
    out("getKnownDevices", ",".join(
        f"{d.uuid}@{d.routes['inet'].ipv4}:{d.routes['inet'].unsecurePort}" for d in devices))
    out("registerCallback", failure(lambda: registrar.registerCallback("cb.", "unx", 3, 1, 0)))
    device = registrar.getDevice("dev-none")
    out("getDevice", f"{device.uuid!r}|{device.deviceType}|{device.routes}")
    out("getAvailableExplorers", ",".join(registrar.getAvailableExplorers()))
    transport.close()

    transport, callback = connect(folder, "callback")
    callback.serviceAdded(Device(uuid="dev-py"), Description(sid="zove.tp"), "mDNS")
    callback.searchComplete("mDNS")
    callback.discoveryComplete("mDNS")
    out("discoveryComplete", "ok")
    transport.close()

    transport, authd = connect(folder, "authd")
    verdict = authd.checkToken(AuthToken(hashedSecret="h", nonce=5, verifiedData="v"),
                               "zove.tp", "dev-py", 3)
    out("checkToken.verified", f"{verdict.result}|{verdict.currentHighLevel}")
    verdict = authd.checkToken(AuthToken(hashedSecret="h", nonce=5), "zove.tp", "dev-py", 1)
    out("checkToken.plain", f"{verdict.result}|{verdict.currentHighLevel}")
    token = authd.getToken(Description(sid="zove.tp"), Device(uuid="dev-tv"), True)
    out("getToken", f"{token.hashedSecret}|{token.nonce}|{token.verifiedData}")
    out("getCertData", authd.getCertData("key", "CN=tv").hex())
    out("getCurrentAuths", ",".join(f"{k}:{v}" for k, v in sorted(authd.getCurrentAuths().items())))
    out("revokeToken", f"{authd.revokeToken('known')}|{authd.revokeToken('other')}")
    out("forceAuthDataUpdate", authd.forceAuthDataUpdate())
    transport.close()

    transport, devmgr = connect(folder, "devmgr")
    services = devmgr.getDeviceServices()
    out("getDeviceServices", f"{services.device.uuid}|" + ",".join(s.sid for s in services.services))
    exchanged = devmgr.exchangeDeviceServices(
        DeviceServices(device=Device(uuid="dev-py"), services=[Description(sid="zove.py")]), "mDNS")
    out("exchangeDeviceServices", f"{exchanged.device.uuid}|{len(exchanged.services)}")
    user = devmgr.getCurrentUserInfo(True)
    out("getCurrentUserInfo", f"{user.userId}|{user.firstName!r}|{user.lastName}")
    local = devmgr.getLocalService("zove.none")
    out("getLocalService", f"{local.sid!r}|{local.accessLevel}|{local.version}|{local.minSupportedVersion}")
    devmgr.remoteServicesFound(Device(uuid="dev-py"), [], "mDNS")
    out("remoteServicesFound", "ok")
    transport.close()


class RegistrarHandler:
    def __init__(self, events):
        self.events = events

    def getAppId(self, sid):
        return ";".join(self.events) if sid == "last-added" else "py:" + sid

    def registerService(self, description, internalTransportsSupported):
        description.friendlyName += "|" + ",".join(internalTransportsSupported)
        description.appData = "py"
        return description

    def getKnownDevices(self, filter):
        return [Device(friendlyName="Py TV", uuid=filter.sid + "-py", deviceType=5,
                       routes={"inet": Route(ipv4="127.0.0.1", unsecurePort=4100)})]

    def getAvailableExplorers(self):
        return ["mDNS", "cloud"]


class RegistrarCbHandler:
    def __init__(self, events):
        self.events = events

    def serviceAdded(self, device, descriprion, explorerId):
        self.events.append(f"serviceAdded:{device.uuid}:{descriprion.sid}:{explorerId}")

    def serviceRemoved(self, device, descriprion, explorerId):
        self.events.append(f"serviceRemoved:{device.uuid}:{descriprion.sid}:{explorerId}")

    def searchComplete(self, explorerId):
        self.events.append(f"searchComplete:{explorerId}")

    def discoveryComplete(self, explorerId):
        pass


class AuthDaemonInternalHandler:
    def getToken(self, serviceDescription, authenticator, useManualApproval):
        return AuthToken(hashedSecret="py-token", nonce=-3, verifiedData="sid:" + serviceDescription.sid)

    def checkToken(self, token, sid, otherDevice, serviceVersion):
        return AuthResult(result=0 if token.verifiedData is not None else 4,
                          currentHighLevel=serviceVersion + token.nonce)

    def getCertData(self, keyData, subjectName):
        return b"\x00\xff" + keyData.encode()

    def getCurrentAuths(self):
        return {"dev-a": 100}

    def forceAuthDataUpdate(self):
        return True


class DeviceManagerHandler:
    def getDeviceServices(self):
        return DeviceServices(
            device=Device(uuid="dev-py", friendlyName="Py TV", deviceType=5),
            services=[Description(sid="zove.dmgr", friendlyName="DeviceManager", version=2,
                                  minSupportedVersion=2)])

    def getLocalService(self, sid):
        return None  # answered without field 0

    def getCurrentUserInfo(self, returnUserinfo):
        return UserInfo(userId="py-user", lastName="L")


def serve_connections(server_socket, processor):
    while True:
        client = server_socket.accept()
        if client is None:
            continue
        transport = TTransport.TBufferedTransport(client)
        protocol = TBinaryProtocol.TBinaryProtocol(transport)
        try:
            while True:
                processor.process(protocol, protocol)
        except TTransport.TTransportException:
            pass
        transport.close()


def serve(folder):
    events = []
    handlers = {
        "registrar": RegistrarHandler(events),
        "callback": RegistrarCbHandler(events),
        "authd": AuthDaemonInternalHandler(),
        "devmgr": DeviceManagerHandler(),
    }
    for service, (path, module) in SOCKETS.items():
        server_socket = TSocket.TServerSocket(unix_socket=os.path.join(folder, path))
        server_socket.listen()
        processor = module.Processor(handlers[service])
        threading.Thread(target=serve_connections, args=(server_socket, processor), daemon=True).start()
    out("ready", "yes")
    threading.Event().wait()


if __name__ == "__main__":
    mode, folder = sys.argv[1], sys.argv[2]
    call(folder) if mode == "call" else serve(folder)
