/*
 * Builds and parses DNS-SD instance names made of id, uuid, hash and counter joined by one
 * separator character, and builds sub-type names; both builders write into fixed stack buffers, so
 * longer results are cut short by snprintf.
 */
#include "core/discovery/ServiceInstanceName.h"

#include "core/discovery/MdnsConstants.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/stringex.h"

#include <cstdio>

using tidelink::base::Exception;
using tidelink::base::parseInt;

namespace tidelink::service {

namespace {

constexpr size_t kHashLength = 10;
// Room for 62 characters and the terminating zero.
constexpr size_t kServiceNameBuffer = 63;
constexpr size_t kSubtypeBuffer = 255;

// Keeps empty parts, e.g. "a::b:" splits into "a", "", "b" and "".
std::vector<std::string> splitKeepingEmpty(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

std::string make_ServiceName(const std::string& serviceId, const std::string& uuid, const std::string& servicesHash,
                             int32_t counter, char separator) {
    // Only the first ten characters of the hash go into the name, and the whole name is cut at 62
    // characters.
    const std::string hash = servicesHash.substr(0, kHashLength);
    char name[kServiceNameBuffer];
    std::snprintf(name, sizeof name, "%s%c%s%c%s%c%d", serviceId.c_str(), separator, uuid.c_str(), separator,
                  hash.c_str(), separator, counter);
    return name;
}

ServiceName parse_ServiceName(const std::string& name) {
    const std::vector<std::string> parts = splitKeepingEmpty(name, MdnsConstants::get().nameSeparator.front());
    // The first three parts must be non-empty; the counter text is left to parseInt.
    if (parts.size() != 4 || parts[0].empty() || parts[1].empty() || parts[2].empty()) {
        throw Exception("invalid service name format for MDNS");
    }
    ServiceName parsed;
    parsed.serviceId = parts[0];
    parsed.uuid = parts[1];
    parsed.servicesHash = parts[2];
    parsed.counter = parseInt(parts[3]);
    return parsed;
}

std::string make_Subtype(const std::string& value, const std::string& type) {
    if (value.empty()) {
        return std::string();
    }
    char subtype[kSubtypeBuffer];
    // For value "v" and type "t" this gives "_v._sub.t", cut at 254 characters.
    std::snprintf(subtype, sizeof subtype, "%c%s%s%s", '_', value.c_str(), MdnsConstants::get().subtypeMarker.c_str(),
                  type.c_str());
    return subtype;
}

} // namespace tidelink::service
