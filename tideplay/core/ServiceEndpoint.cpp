/*
 * Builds ServiceEndpoint values from a registrar device and description, and compares them. The
 * first constructor copies selected device and description facts into the extended info; the
 * second keeps another endpoint's extended info. matches compares identity fields only and is the
 * equality that endpointsMissingFrom uses to find which endpoints of one list are absent from
 * another. toString and toJson render the device and description.
 */
#include "tideplay/core/ServiceEndpoint.h"

#include "sdk/cpp/base/JsonSimplex.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <locale>
#include <sstream>

namespace tideplay {

using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::base::JsonSimplex;

// A missing key and a key stored with an empty value both give an empty string; has tells the two
// apart.
std::string ServiceEndpointExtendedInfo::get(const std::string& key) const {
    auto found = values_.find(key);
    return found == values_.end() ? std::string() : found->second;
}

ServiceEndpoint::ServiceEndpoint(const Device& device, const Description& description)
    : device_(device), description_(description) {
    // Always stored, as an empty string when the description has no appData, so the key is present
    // on every endpoint built here.
    extendedInfo_.set("appData", description.__isset.appData ? description.appData : std::string());
    // Each capability entry is copied only when the device has exInfo, exInfo has capabilities and
    // the entry exists; otherwise its key stays absent.
    if (device.__isset.exInfo && device.exInfo.__isset.capabilities) {
        const auto& entries = device.exInfo.capabilities.entries;
        if (auto found = entries.find("zove-device-type"); found != entries.end()) {
            extendedInfo_.set("deviceDovavaType", found->second);
        }
        if (auto found = entries.find("tcommDeviceSerial"); found != entries.end()) {
            extendedInfo_.set("tcommDeviceSerial", found->second);
        }
    }
    // Only the route named "inet" is read, and from it only the IPv4 address.
    if (device.__isset.routes) {
        if (auto found = device.routes.find("inet"); found != device.routes.end()) {
            extendedInfo_.set("deviceIPv4Address", found->second.ipv4);
        }
    }
    // Always stored, like appData.
    extendedInfo_.set("deviceFriendlyName", device.friendlyName);
}

// Device and description are taken fresh, but the extended info is copied unchanged, even where it
// no longer matches the new device.
ServiceEndpoint::ServiceEndpoint(const Device& device, const Description& description, const ServiceEndpoint& other)
    : device_(device), description_(description), extendedInfo_(other.extendedInfo_) {}

// Every field listed must be equal; the first difference returns false.
bool ServiceEndpoint::matches(const ServiceEndpoint& other) const {
    const Description& a = description_;
    const Description& b = other.description_;
    if (device_.uuid != other.device_.uuid || a.sid != b.sid || a.friendlyName != b.friendlyName ||
        a.accessLevel != b.accessLevel || a.security != b.security || a.flags != b.flags || a.version != b.version) {
        return false;
    }
    // Both sides must agree on whether minSupportedVersion is set, and when it is set, on its
    // value.
    if (a.__isset.minSupportedVersion != b.__isset.minSupportedVersion ||
        (a.__isset.minSupportedVersion && a.minSupportedVersion != b.minSupportedVersion)) {
        return false;
    }
    // An unset route map counts as an empty one.
    static const std::map<std::string, tidelink::service::Route> kNoRoutes;
    // With the shared empty map, an endpoint whose routes are unset matches one whose routes are
    // set but empty, and both differ from one with any route.
    const auto& routesA = device_.__isset.routes ? device_.routes : kNoRoutes;
    const auto& routesB = other.device_.__isset.routes ? other.device_.routes : kNoRoutes;
    return routesA == routesB;
}

std::string ServiceEndpoint::toString() const {
    return tidelink::service::toString(device_) + " : " + tidelink::service::toString(description_);
}

// Writes the seven fields in a fixed order.
std::string ServiceEndpoint::toJson() const {
    JsonSimplex json(':', ',');
    std::ostringstream out;
    // The classic locale keeps numbers free of locale-dependent formatting such as digit grouping.
    out.imbue(std::locale::classic());
    // The sid field carries the flag that opens the object and the uuid field the flag that closes
    // it; the fields between carry only PairFollows.
    json.write(out, JsonSimplex::Field("sid", description_.sid), JsonSimplex::BeginObject | JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field("flags", description_.flags), JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field("appdata", description_.__isset.appData ? description_.appData : ""),
               JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field("security", description_.security), JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field("accessLevel", description_.accessLevel), JsonSimplex::PairFollows);
    // The version is written as an int32_t field.
    json.write(out, JsonSimplex::Field("version", static_cast<int32_t>(description_.version)),
               JsonSimplex::PairFollows);
    json.write(out, JsonSimplex::Field("uuid", device_.uuid), JsonSimplex::EndObject);
    return out.str();
}

// Compares each endpoint of a with every endpoint of b, so its cost grows with the product of
// their sizes. Example: a = {X, Y}, b = {Y2}, where Y2 differs from Y only in appData; Y matches
// Y2, so the result is {X}.
std::vector<ServiceEndpoint> endpointsMissingFrom(const std::vector<ServiceEndpoint>& a,
                                                  const std::vector<ServiceEndpoint>& b) {
    std::vector<ServiceEndpoint> missing;
    for (const auto& candidate : a) {
        bool found = false;
        for (const auto& other : b) {
            if (candidate.matches(other)) {
                found = true;
                break;
            }
        }
        // Duplicates in a each appear in the result when neither has a match.
        if (!found) {
            missing.push_back(candidate);
        }
    }
    return missing;
}

} // namespace tideplay
