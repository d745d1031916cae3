// Prints this installation's virtual device id and device id, one a line:
// a fresh process for the persistence tests.
#include "platform/linux/LocalIdentity.h"

#include <cstdio>

using tideplay::myDeviceId;
using tideplay::myVirtualDeviceId;

int main() {
    const std::string virtualId = myVirtualDeviceId();
    const std::string deviceId = myDeviceId();
    std::printf("%s\n%s\n", virtualId.c_str(), deviceId.c_str());
    return 0;
}
