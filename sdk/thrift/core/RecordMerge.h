#pragma once

// Folding a newly seen copy of a record into the stored one. Each merge
// returns true when it changed the target. Empty texts and zeros never
// overwrite, so a field cannot be merged back to "unknown". A value stored
// into an optional field also sets that field's flag: a stored value that is
// never written or printed would leave the device unreachable.

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <map>
#include <string>

namespace tidelink::service {

bool merge(std::string& target, const std::string& incoming);
bool merge(int32_t& target, int32_t incoming);
bool merge(int16_t& target, int16_t incoming);

// The identities (sid, uuid) must match; a mismatch is a programming error
// that aborts the process in every build type.
bool merge(tidelink::service::Description& target, const tidelink::service::Description& incoming);
bool merge(tidelink::service::Device& target, const tidelink::service::Device& incoming);

bool merge(std::map<std::string, tidelink::service::Route>& target,
           const std::map<std::string, tidelink::service::Route>& incoming);
bool merge(tidelink::service::ExtendedInfo& target, const tidelink::service::ExtendedInfo& incoming);
bool merge(tidelink::service::Dictionary& target, const tidelink::service::Dictionary& incoming);

} // namespace tidelink::service
