#pragma once

// Log forms of records. These are the only record texts allowed in log
// lines: addresses go through hashForLog and secrets never appear, unlike the
// generated printTo/operator<< which print every field.

#include "interfaces/core/core_types.h"
#include "sdk/cpp/base/sslUtil.h"

#include <map>
#include <string>
#include <vector>

namespace tidelink::service {

std::string toString(const tidelink::service::Route& route);
std::string toString(const tidelink::service::Device& device);
// The short form.
std::string toString(const tidelink::service::Description& description);
std::string toString(const tidelink::service::DeviceCallback& callback);
std::string toString(const tidelink::service::AuthToken& token);
std::string toString(const std::vector<std::string>& texts);
std::string toString(const std::map<std::string, std::string>& map);

// The long form of a Description. The services hash is computed over it, so
// it must stay byte for byte what peers compute.
std::string toServiceHashString(const tidelink::service::Description& description);

} // namespace tidelink::service
