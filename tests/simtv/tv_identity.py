"""Who the simulated TV is: its device record, its service list, the
services hash of that list and the DNS-SD instance name and TXT record it
announces itself with."""

import base64
import hashlib
import hmac
import secrets
import string

from tidelink.core.ttypes import Description, Device, ExtendedInfo, Route, Dictionary

SERVICE_TYPE = "_zove-dozez._tcp"
DEVICE_MANAGER_SID = "zove.dmgr"
PLAYER_SID = "zove.thin.pl"
INSTALL_SID = "zove.tp.install"
AUTH_SID = "zove.auth.ex"
# Access bits the player and install service ask for in each --auth mode.
AUTH_ACCESS = {"guest": 8, "household": 16, "account": 32}
REQUIRE_DEVICE_CONN_INFO = 1
DEVICE_TYPE_DISPLAY = 5
COUNTER_LIMIT = 1000000
MAX_INSTANCE_NAME = 62
EXTERNAL_ENCRYPTION = 1

_UUID_ALPHABET = string.ascii_uppercase + string.digits


def random_uuid():
    return "".join(secrets.choice(_UUID_ALPHABET) for _ in range(32))


def hash_text_of(description):
    """The long form of a description that the services hash is made of."""
    text = "Description(sid:%s, friendlyName:%s, accessLevel:%d, security:%d, flags:%d, version:%d" % (
        description.sid or "null", description.friendlyName or "null", description.accessLevel or 0,
        description.security or 0, description.flags or 0, description.version or 0)
    if description.minSupportedVersion is not None:
        text += ", minSupportedVersion:%d" % description.minSupportedVersion
    if description.appData is not None:
        text += ", appData:%s" % description.appData
    return text + ")"


def services_hash(descriptions):
    by_sid = {}
    for description in sorted(descriptions, key=lambda d: (d.sid or "").encode("utf-8")):
        by_sid.setdefault(description.sid, description)
    text = "[" + ", ".join(hash_text_of(d) for d in by_sid.values()) + "]"
    digest = hmac.new(b"", text.encode("utf-8"), hashlib.sha256).digest()
    return base64.b64encode(digest).decode("ascii")[:10]


def instance_name(sid, uuid, hash_, counter):
    return ("%s:%s:%s:%d" % (sid, uuid, hash_[:10], counter))[:MAX_INSTANCE_NAME]


def next_counter(counter):
    return counter + 1 if counter < COUNTER_LIMIT else 0


class TvIdentity:
    def __init__(self, uuid, name, tls_mode, advertised_hash=None, auth_mode=None):
        self.uuid = uuid
        self.name = name
        self.tls_mode = tls_mode
        self.auth_mode = auth_mode
        self.plain_port = 0
        self.secure_port = 0
        self._advertised_hash = advertised_hash

    def descriptions(self):
        player_security = EXTERNAL_ENCRYPTION if self.tls_mode else 0
        access = AUTH_ACCESS.get(self.auth_mode, 0)
        descriptions = [
            Description(sid=DEVICE_MANAGER_SID, friendlyName="DeviceManager", accessLevel=0,
                        security=0, flags=0, version=2, minSupportedVersion=2),
            Description(sid=PLAYER_SID, friendlyName="SimplePlayer", accessLevel=access,
                        security=player_security, flags=0, version=1),
            Description(sid=INSTALL_SID, friendlyName="InstallService", accessLevel=access,
                        security=player_security, flags=0, version=1),
        ]
        if self.auth_mode:
            descriptions.append(Description(sid=AUTH_SID, friendlyName="Auth External Service", accessLevel=0,
                                            security=EXTERNAL_ENCRYPTION, flags=REQUIRE_DEVICE_CONN_INFO,
                                            version=5))
        return descriptions

    def description(self, sid):
        return next((d for d in self.descriptions() if d.sid == sid), None)

    def services_hash(self):
        return self._advertised_hash or services_hash(self.descriptions())

    def device(self, ipv4=None):
        routes = {}
        if ipv4:
            routes["inet"] = Route(ipv4=ipv4, unsecurePort=self.plain_port, securePort=self.secure_port)
        return Device(
            friendlyName=self.name, uuid=self.uuid, deviceType=DEVICE_TYPE_DISPLAY,
            exInfo=ExtendedInfo(deviceClassMajor="tv", deviceClassMinor="", manufacturer="Razu",
                                model="SimTV", OSMajor="1", OSMinor="0",
                                capabilities=Dictionary(version=0, entries={})),
            routes=routes)

    def txt_record(self):
        """TXT keys in the order the stack writes its own announcement."""
        dmgr = self.description(DEVICE_MANAGER_SID)
        return [("tr", "tcp"), ("dpv", "1"), ("n", self.name), ("u", self.uuid),
                ("t", str(DEVICE_TYPE_DISPLAY)), ("at", ""), ("c", ""), ("fy", ""),
                ("mv", str(dmgr.minSupportedVersion)), ("a", str(dmgr.accessLevel)),
                ("v", str(dmgr.version)), ("s", str(dmgr.security)), ("f", str(dmgr.flags)),
                ("sn", dmgr.friendlyName), ("sp", str(self.secure_port))]
