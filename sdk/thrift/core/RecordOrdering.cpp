// The generated records declare operator< but leave it to us. Only these two
// are defined: they key the ordered maps and sets of the stack.

#include "interfaces/core/core_types.h"

namespace tidelink::service {

// std::string compares bytes as unsigned char, a proper prefix first.
bool Description::operator<(const Description& other) const {
    if (sid != other.sid) {
        return sid < other.sid;
    }
    return version < other.version;
}

bool DeviceCallback::operator<(const DeviceCallback& other) const {
    if (device.uuid != other.device.uuid) {
        return device.uuid < other.device.uuid;
    }
    return callbackService < other.callbackService;
}

} // namespace tidelink::service
