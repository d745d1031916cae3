#pragma once

// The instance names and sub-types every DNS-SD participant of the protocol
// makes and reads alike.

#include <cstdint>
#include <string>
#include <vector>

namespace tidelink::service {

// The four parts of an announcement's instance name.
struct ServiceName {
    std::string serviceId;
    std::string uuid;
    std::string servicesHash;
    int32_t counter = 0;
};

// service id, uuid, the first 10 characters of the hash and the counter,
// joined by the separator; cut after 62 characters.
std::string make_ServiceName(const std::string& serviceId, const std::string& uuid, const std::string& servicesHash,
                             int32_t counter, char separator);

// Throws Exception "invalid service name format for MDNS" unless the name has
// exactly four parts with the first three non-empty; a fourth part that does
// not start with a number throws "Failed to parse as integer: <part>".
ServiceName parse_ServiceName(const std::string& name);

// "_<value>._sub.<type>", at most 254 characters; empty for an empty value.
std::string make_Subtype(const std::string& value, const std::string& type);

} // namespace tidelink::service
