#pragma once

namespace tideplay {

// How one remote service is named: the module tag of its adaptor's log
// lines, the service id its search passes, and the device name and type
// under which the phone announces itself as that service's client.
struct RemoteServiceNames {
    const char* logTag;
    const char* serviceId;
    const char* deviceName;
    const char* deviceType;
};

} // namespace tideplay
