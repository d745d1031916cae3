#pragma once

#include <cstdint>
#include <string>

namespace tidelink::service {

// What every DNS-SD participant of the protocol must agree on byte for byte:
// the service type, the sub-type marker, the TXT key names and the instance
// name rules. Made once and never changed or destroyed, so any thread may
// read it at any time.
struct MdnsConstants {
    static const MdnsConstants& get();

    std::string serviceType = "_zove-dozez._tcp";
    std::string subtypeMarker = "._sub.";
    std::string keyDiscoveryProtocolVersion = "dpv";
    int32_t discoveryProtocolVersion = 1;
    std::string keyFriendlyName = "n";
    std::string keyDeviceType = "t";
    std::string keyM = "m";
    std::string keyUuid = "u";
    std::string keyAccountHint = "at";
    std::string keyFamilyHint = "fy";
    std::string keyCdsId = "c";
    std::string keySecurePort = "sp";
    std::string keyPv = "pv";
    std::string keyUp = "up";
    std::string keyDeviceTypeCapability = "ad";
    std::string keyAccessLevel = "a";
    std::string keyVersion = "v";
    std::string keyTransport = "tr";
    std::string keyServiceId = "i";
    std::string keySecurity = "s";
    std::string keyFlags = "f";
    std::string keyMinSupportedVersion = "mv";
    std::string keyServiceFriendlyName = "sn";
    std::string transportTcp = "tcp";
    std::string keySh = "sh";
    // Only its first character separates the parts of an instance name.
    std::string nameSeparator = ":";
    // After this the instance-name counter starts again at 0.
    int32_t maxNameCounter = 1000000;

private:
    MdnsConstants() = default;
};

} // namespace tidelink::service
