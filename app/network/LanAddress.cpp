#include "app/network/LanAddress.h"

#include "platform/linux/NetworkInterfaces.h"

namespace orbelle::app {

LanAddress::LanAddress(Reading reading) : reading_(std::move(reading)) {
    if (!reading_)
        reading_ = [] { return tideplay::getIPAddress(); };
}

std::string LanAddress::current() const {
    std::string address = reading_();
    return address.empty() ? kNone : address;
}

} // namespace orbelle::app
