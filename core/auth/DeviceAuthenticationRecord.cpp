/*
 * Formats a device authentication record for logs, showing its level and origin but never the
 * secret.
 */
#include "core/auth/DeviceAuthenticationRecord.h"

namespace tidelink::platform::authentication {

std::string toString(const DeviceAuthenticationRecord& record) {
    return "secret=[censored], level=" + std::to_string(record.level) + ", local=" + (record.local ? "true" : "false");
}

} // namespace tidelink::platform::authentication
