/*
 * Merges a newly seen record into the stored one field by field. Scalar merges skip empty or zero
 * input and equal values. Optional fields go through MERGE_OPTIONAL, so their __isset flag is
 * raised only when a value was stored. Composite merges combine their fields' results with OR. The
 * Description and Device merges check identity first and abort on a mismatch; routes merge per
 * channel and dictionaries per key.
 */
#include "sdk/thrift/core/RecordMerge.h"

#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/RecordPrinters.h"

#include <cstdio>
#include <cstdlib>

namespace tidelink::service {

using tidelink::base::hashForLog;

namespace {

constexpr char kLogTag[] = "thrift-utils";

// Unlike assert(), stays in release builds: merging two different records
// would silently corrupt the stored one.
#define REQUIRE_SAME_IDENTITY(condition)                                                                  \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            identityMismatch(#condition, __FILE__, __LINE__, __func__);                                   \
        }                                                                                                 \
    } while (0)

// Prints in assert()'s format and aborts without returning, so the merge stops before any field is
// touched.
[[noreturn]] void identityMismatch(const char* expression, const char* file, int line, const char* function) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

// Addresses are logged through hashForLog like everywhere else.
bool mergeAddress(std::string& target, const std::string& incoming) {
    // Follows the same rule as the string merge: empty input or an equal value leaves target as it
    // is and returns false.
    if (incoming.empty() || incoming == target) {
        return false;
    }
    TPLOGD("merged: from %s to %s", hashForLog(incoming).c_str(), hashForLog(target).c_str());
    target = incoming;
    return true;
}

// Merges into an optional field and marks it set when the value was stored.
// (The flags are bit-fields, hence a macro rather than a reference.)
#define MERGE_OPTIONAL(record, field, incoming, mergeValue) \
    (mergeValue((record).field, (incoming)) ? ((record).__isset.field = true, true) : false)

bool mergeRoute(Route& stored, const Route& incoming) {
    bool changed = false;
    // Each field is merged on its own, so an incoming route with an empty ipv4 leaves the stored
    // ipv4 and the other fields alone.
    changed |= MERGE_OPTIONAL(stored, hardwareAddr, incoming.hardwareAddr, merge);
    changed |= MERGE_OPTIONAL(stored, ipv4, incoming.ipv4, mergeAddress);
    changed |= MERGE_OPTIONAL(stored, ipv6, incoming.ipv6, mergeAddress);
    changed |= MERGE_OPTIONAL(stored, uri, incoming.uri, mergeAddress);
    changed |= MERGE_OPTIONAL(stored, unsecurePort, incoming.unsecurePort, merge);
    changed |= MERGE_OPTIONAL(stored, securePort, incoming.securePort, merge);
    return changed;
}

} // namespace

bool merge(std::string& target, const std::string& incoming) {
    // Example: with target "a", incoming "" returns false and target stays "a"; incoming "b" makes
    // target "b" and returns true.
    if (incoming.empty() || incoming == target) {
        return false;
    }
    TPLOGD("merged: from %s to %s", incoming.c_str(), target.c_str());
    target = incoming;
    return true;
}

bool merge(int32_t& target, int32_t incoming) {
    // Zero counts as unknown, so a field can never be merged to 0; a target of 5 with incoming 0
    // stays 5.
    if (incoming == 0 || incoming == target) {
        return false;
    }
    TPLOGD("merged: from %d to %d", incoming, target);
    target = incoming;
    return true;
}

bool merge(int16_t& target, int16_t incoming) {
    if (incoming == 0 || incoming == target) {
        return false;
    }
    TPLOGD("merged: from %d to %d", incoming, target);
    target = incoming;
    return true;
}

bool merge(Description& targetDescription, const Description& fromDescription) {
    // The check runs before any field is merged, so a mismatch aborts with the target untouched.
    REQUIRE_SAME_IDENTITY(targetDescription.sid == fromDescription.sid);
    bool changed = false;
    // Uses |= rather than ||, so every field is merged even after an earlier one has changed.
    changed |= merge(targetDescription.friendlyName, fromDescription.friendlyName);
    changed |= merge(targetDescription.accessLevel, fromDescription.accessLevel);
    changed |= merge(targetDescription.security, fromDescription.security);
    changed |= merge(targetDescription.flags, fromDescription.flags);
    changed |= merge(targetDescription.version, fromDescription.version);
    // Only these two fields have their __isset flag raised when a value is stored.
    changed |= MERGE_OPTIONAL(targetDescription, minSupportedVersion, fromDescription.minSupportedVersion, merge);
    changed |= MERGE_OPTIONAL(targetDescription, appData, fromDescription.appData, merge);
    return changed;
}

bool merge(Device& targetDevice, const Device& fromDevice) {
    // The check runs before any field is touched, as in the Description merge.
    REQUIRE_SAME_IDENTITY(targetDevice.uuid == fromDevice.uuid);
    bool changed = false;
    changed |= merge(targetDevice.friendlyName, fromDevice.friendlyName);
    changed |= MERGE_OPTIONAL(targetDevice, accountHint, fromDevice.accountHint, merge);
    changed |= MERGE_OPTIONAL(targetDevice, familyHint, fromDevice.familyHint, merge);
    changed |= MERGE_OPTIONAL(targetDevice, cdsId, fromDevice.cdsId, merge);
    // Copies: the incoming record may be the target itself or share parts with it.
    const std::map<std::string, Route> incomingRoutes = fromDevice.routes;
    // The routes flag is set only when the map merge reports a change, so an empty incoming map
    // leaves the flag as it was.
    changed |= MERGE_OPTIONAL(targetDevice, routes, incomingRoutes, merge);
    const ExtendedInfo incomingInfo = fromDevice.exInfo;
    changed |= MERGE_OPTIONAL(targetDevice, exInfo, incomingInfo, merge);
    return changed;
}

bool merge(std::map<std::string, Route>& target, const std::map<std::string, Route>& incoming) {
    bool changed = false;
    for (const auto& [channel, route] : incoming) {
        auto stored = target.find(channel);
        // A channel missing from target is copied whole, and one present in both is merged field
        // by field. Channels found only in target are kept, so routes are never removed.
        if (stored == target.end()) {
            TPLOGD("merged: adding route %s: %s", channel.c_str(), toString(route).c_str());
            target.emplace(channel, route);
            changed = true;
        } else {
            changed |= mergeRoute(stored->second, route);
        }
    }
    return changed;
}

bool merge(ExtendedInfo& target, const ExtendedInfo& incoming) {
    bool changed = false;
    changed |= merge(target.deviceClassMajor, incoming.deviceClassMajor);
    changed |= merge(target.deviceClassMinor, incoming.deviceClassMinor);
    changed |= merge(target.manufacturer, incoming.manufacturer);
    changed |= merge(target.model, incoming.model);
    changed |= merge(target.OSMajor, incoming.OSMajor);
    changed |= merge(target.OSMinor, incoming.OSMinor);
    const Dictionary incomingCapabilities = incoming.capabilities;
    changed |= MERGE_OPTIONAL(target, capabilities, incomingCapabilities, merge);
    return changed;
}

bool merge(Dictionary& target, const Dictionary& incoming) {
    // The version follows the matching scalar merge rules, so an empty or zero version never
    // overwrites the stored one.
    bool changed = merge(target.version, incoming.version);
    for (const auto& [key, value] : incoming.entries) {
        auto stored = target.entries.find(key);
        // Every incoming entry is written, even one with an empty value, unlike scalar fields.
        // changed becomes true only for a new key or a different value, and keys found only in
        // target are kept.
        if (stored == target.entries.end() || stored->second != value) {
            changed = true;
        }
        target.entries[key] = value;
        TPLOGD("Merging into dictionary %s:%s", key.c_str(), value.c_str());
    }
    return changed;
}

} // namespace tidelink::service
