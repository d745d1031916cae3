// Records that describe devices, their services and the ways to reach them.
// Every field is optional or plain, never required: a peer that leaves a
// field out must still be readable. Fields holding bit sets or enumeration
// values are plain integers so an unknown value survives as a number.

namespace cpp tidelink.service
namespace py tidelink.core

enum AccessLevel {
  ALL = 0,
  HIDDEN = 1,
  LOCAL = 2,
  GUEST = 8,
  FAMILY = 16,
  ACCOUNT = 32,
  DOVAVA = 64,
  APPLICATION = 128
}

enum Security {
  NO_ENCRYPTION = 0,
  EXTERNAL_ENCRYPTION = 1,
  SERVICE_ENCRYPTION = 2,
  INTERNAL_ENCRYPTION = 4,
  AUTHENTICATED = 8,
  AUTHENTICATED_EXTERNAL_ENCRYPTION = 9
}

enum DescriptionFlags {
  EMPTY_FLAGS = 0,
  REQUIRE_DEVICE_CONN_INFO = 1,
  REQUIRE_DEVICE = 2,
  CONNECTABLE_WHILE_SLEEPING = 4,
  REQUIRE_SYMMETRIC_DISCOVERY = 8,
  HIGH_BANDWIDTH = 16
}

enum DeviceType {
  UNKNOWN = 0,
  PHONE = 1,
  DIDUDI_TABLET = 2,
  DIDUDI_EREADER = 3,
  HEADLESS = 4,
  VEVIVARAZUD_DISPLAY = 5,
  DIAL_SERVER = 6,
  SET_TOP_BOX = 7,
  STREAMING_STICK = 8
}

struct Route {
  1: optional string hardwareAddr,
  2: optional string ipv4,
  3: optional string ipv6,
  4: optional string uri,
  5: optional i32 unsecurePort,
  6: optional i32 securePort
}

// Member order is not id order; the wire order is by id (no field 5).
struct Description {
  1: string sid,
  2: string friendlyName,
  3: i32 accessLevel = 0,
  6: i32 security = 0,
  7: i32 flags = 0,
  4: i16 version = 0,
  8: optional i16 minSupportedVersion,
  9: optional string appData
}

struct Dictionary {
  1: i16 version,
  2: map<string, string> entries
}

struct ExtendedInfo {
  1: string deviceClassMajor,
  2: string deviceClassMinor,
  3: string manufacturer,
  4: string model,
  5: string OSMajor,
  6: string OSMinor,
  7: optional Dictionary capabilities
}

struct Device {
  1: string friendlyName,
  2: string uuid,
  3: i32 deviceType,
  4: optional ExtendedInfo exInfo,
  5: optional map<string, Route> routes,
  6: optional string accountHint,
  7: optional string familyHint,
  8: optional string cdsId,
  9: optional i32 extProtocolVersion
}

struct DeviceCallback {
  1: Device device,
  2: Description callbackService,
  3: optional string commChannelId,
  4: optional string connInfo
}

struct DescriptionFilter {
  1: string sid,
  2: Device device,
  3: optional bool unavailable
}

struct DeviceServices {
  1: Device device,
  2: list<Description> services
}

struct ConnectionInfo {
  1: Device destination,
  2: Device source,
  3: string sourceServicesHash,
  4: i32 connectionInfoVersion
}

struct AuthToken {
  1: string hashedSecret,
  2: i64 nonce,
  3: optional string verifiedData
}
