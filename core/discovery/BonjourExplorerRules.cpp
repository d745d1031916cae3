/*
 * Turns this device's publish info into the TXT map and instance name it announces, turns a
 * resolved remote TXT record back into a Device with an inet route, and decides whether a resolved
 * announcement is fetched. Every key comes from MdnsConstants, so publishing and reading use the
 * same names. judgeAnnouncement tests its facts in a fixed order and returns the first verdict
 * that applies, which verdictName turns into text for logs.
 */
#include "core/discovery/BonjourExplorerRules.h"

#include "core/discovery/ServiceInstanceName.h"
#include "core/discovery/MdnsConstants.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/TidelinkConstants.h"

using tidelink::base::hasKey;
using tidelink::base::parseInt;

namespace tidelink::service {

namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kDeviceTypeCapability[] = "zove-device-type";

// Plain decimal in the classic locale, whatever locale the process runs in.
std::string decimal(int32_t value) {
    return base::toString(value);
}

// A missing key yields the fallback; a present key keeps its value even when that value is empty.
std::string valueOr(const TxtRecord& txt, const std::string& key, const std::string& fallback) {
    const auto found = txt.find(key);
    return found == txt.end() ? fallback : found->second;
}

} // namespace

TxtRecord makeTxtRecord(const MdnsPublishInfo& info, int32_t securePort) {
    const MdnsConstants& keys = MdnsConstants::get();
    const Device& device = info.device;
    const Description& description = info.description;
    TxtRecord txt;
    // Every key is written on each call, so the record has the same set of keys whichever fields
    // of device and description are set.
    txt[keys.keyTransport] = keys.transportTcp;
    txt[keys.keyDiscoveryProtocolVersion] = decimal(keys.discoveryProtocolVersion);
    txt[keys.keyFriendlyName] = device.friendlyName;
    txt[keys.keyUuid] = device.uuid;
    txt[keys.keyDeviceType] = decimal(device.deviceType);
    txt[keys.keyAccountHint] = device.accountHint;
    txt[keys.keyCdsId] = device.cdsId;
    txt[keys.keyFamilyHint] = device.familyHint;
    txt[keys.keyMinSupportedVersion] = decimal(description.minSupportedVersion);
    txt[keys.keyAccessLevel] = decimal(description.accessLevel);
    txt[keys.keyVersion] = decimal(description.version);
    txt[keys.keySecurity] = decimal(description.security);
    txt[keys.keyFlags] = decimal(description.flags);
    txt[keys.keyServiceFriendlyName] = description.friendlyName;
    txt[keys.keySecurePort] = decimal(securePort);
    return txt;
}

// With no services hash the name is the bare service id; otherwise the parts are joined by the
// first character of nameSeparator, e.g. sid "x", uuid "u1", hash "abc" and counter 7 give
// "x:u1:abc:7".
std::string makeInstanceName(const MdnsPublishInfo& info, int32_t counter) {
    if (info.servicesHash.empty()) {
        return info.description.sid;
    }
    return make_ServiceName(info.description.sid, info.device.uuid, info.servicesHash, counter,
                            MdnsConstants::get().nameSeparator.front());
}

Device deviceFromTxtRecord(const TxtRecord& txt, const std::string& ipv4, const std::string& ipv6, int32_t port) {
    const MdnsConstants& keys = MdnsConstants::get();
    Device device;
    device.friendlyName = valueOr(txt, keys.keyFriendlyName, "");
    device.uuid = valueOr(txt, keys.keyUuid, "");
    // A missing "t" becomes 0; text that is not a number makes parseInt throw, and no Device is
    // returned.
    device.deviceType = parseInt(valueOr(txt, keys.keyDeviceType, "0"));
    // The hints are marked set only when their key is present, so an absent key stays distinct
    // from an empty value.
    if (hasKey(txt, keys.keyAccountHint)) {
        device.__set_accountHint(txt.at(keys.keyAccountHint));
    }
    if (hasKey(txt, keys.keyFamilyHint)) {
        device.__set_familyHint(txt.at(keys.keyFamilyHint));
    }
    if (hasKey(txt, keys.keyCdsId)) {
        device.__set_cdsId(txt.at(keys.keyCdsId));
    }
    ExtendedInfo info;
    Dictionary capabilities;
    // Capabilities are always attached with version 0; their entries stay empty unless the
    // announcement carries the capability key.
    capabilities.version = 0;
    if (hasKey(txt, keys.keyDeviceTypeCapability)) {
        capabilities.entries[kDeviceTypeCapability] = txt.at(keys.keyDeviceTypeCapability);
    }
    info.__set_capabilities(capabilities);
    device.__set_exInfo(info);
    const int32_t securePort = parseInt(valueOr(txt, keys.keySecurePort, "0"));
    std::map<std::string, Route> routes;
    routes[TidelinkConstants::get().channelInet] = makeInetRoute(ipv4, ipv6, port, securePort);
    device.__set_routes(routes);
    return device;
}

AnnouncementVerdict judgeAnnouncement(const AnnouncementFacts& facts) {
    const MdnsConstants& keys = MdnsConstants::get();
    // Checks run in this order and the first match wins, so an announcement with port 0 from this
    // device's own address is OwnDevice, not BadPort.
    if (facts.ipv4 == kLoopback) {
        return AnnouncementVerdict::Loopback;
    }
    if (facts.serviceId != TidelinkConstants::get().deviceManagerServiceId) {
        return AnnouncementVerdict::OtherService;
    }
    const auto txtUuid = facts.txt.find(keys.keyUuid);
    // An empty name uuid is rejected here even when the TXT "u" is empty as well, which equality
    // alone would accept.
    if (facts.nameUuid.empty() || txtUuid == facts.txt.end() || txtUuid->second != facts.nameUuid) {
        return AnnouncementVerdict::UuidMismatch;
    }
    if (facts.nameUuid == facts.localUuid) {
        // Either address matching is enough; an empty address never counts as a match.
        const bool fromOwnAddress = (!facts.ipv4.empty() && facts.ipv4 == facts.localIpv4) ||
                                    (!facts.ipv6.empty() && facts.ipv6 == facts.localIpv6);
        return fromOwnAddress ? AnnouncementVerdict::OwnDevice : AnnouncementVerdict::ForeignOwnUuid;
    }
    if (facts.port < 1 || facts.port > 65535) {
        return AnnouncementVerdict::BadPort;
    }
    return AnnouncementVerdict::Fetch;
}

const char* verdictName(AnnouncementVerdict verdict) {
    switch (verdict) {
    case AnnouncementVerdict::Fetch:
        return "fetch";
    case AnnouncementVerdict::OwnDevice:
        return "own device";
    case AnnouncementVerdict::Loopback:
        return "loopback address";
    case AnnouncementVerdict::OtherService:
        return "other service id";
    case AnnouncementVerdict::UuidMismatch:
        return "uuid of the TXT record differs from the instance name";
    case AnnouncementVerdict::ForeignOwnUuid:
        return "this device's uuid from another address";
    case AnnouncementVerdict::BadPort:
        return "port outside 1-65535";
    }
    return "unknown";
}

} // namespace tidelink::service
