#include "app/shell/MachineLanAddress.h"

#include "app/network/NetInfo.h"

namespace orbelle::app {

std::string MachineLanAddress::lanAddress() {
    const std::string address = NetInfo::getIPAddress();
    return address.empty() ? "0.0.0.0" : address;
}

} // namespace orbelle::app
