#pragma once

// The fingerprint of a service list that every DNS-SD participant of the
// protocol computes alike.

#include "interfaces/core/core_types.h"

#include <string>
#include <vector>

namespace tidelink::service {

// Sorts by sid in byte order and keeps one entry per sid.
void sortServices(std::vector<tidelink::service::Description>& services);

// Base64 HMAC-SHA256 of the text under an empty key. The platform layer has
// a hashText of its own (a different one): outside this folder, name this
// one with its namespace.
std::string hashText(const std::string& text);

// The 10-character fingerprint of a service list: independent of the order
// of the list and of duplicate sids.
std::string make_ServicesHash(const std::vector<tidelink::service::Description>& services);

// The hash of the services this process announces.
std::string getLocalServicesHash();

} // namespace tidelink::service
