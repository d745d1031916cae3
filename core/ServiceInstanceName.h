#pragma once

// Instance names, sub-types and the services hash that every DNS-SD
// participant of the protocol computes alike, and the fetch of a device's
// service list from its device manager.

#include "core_types.h"

#include <cstdint>
#include <string>
#include <vector>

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

// Sorts by sid in byte order and keeps one entry per sid.
void sortServices(std::vector<tidelink::service::Description>& services);

// Base64 HMAC-SHA256 of the text under an empty key. In the stack's
// namespace: the platform layer has a hashText of its own (a different one).
namespace tidelink::service {
std::string hashText(const std::string& text);
}

// The 10-character fingerprint of a service list: independent of the order
// of the list and of duplicate sids.
std::string make_ServicesHash(const std::vector<tidelink::service::Description>& services);

// The hash of the services this process announces.
std::string getLocalServicesHash();

// Asks the device's device manager for its services, files them in the
// router's hash cache under the computed and the advertised hash, and fills
// `result` with the list and a copy of `device`. Never throws: on any failure
// it logs and leaves `result` as it was.
void fetch_services_from_devmgr(const tidelink::service::Device& device, tidelink::service::DeviceServices& result,
                                const std::string& advertisedHash);
