/*
 * Holds two readers: one for the machine's LAN address and one for every interface's address. Each
 * defaults to the platform's interface code when none is given.
 */
#include "app/network/LanAddress.h"

#include "platform/linux/NetworkInterfaces.h"

#include <exception>

namespace orbelle::app {

LanAddress::LanAddress(Reading reading, ListReading list) : reading_(std::move(reading)), list_(std::move(list)) {
    if (!reading_)
        reading_ = [] { return tideplay::getIPAddress(); };
    if (!list_)
        list_ = []() -> std::optional<NetInfo::Addresses> {
            try {
                return NetInfo::addressesOf(tideplay::readInterfaceList());
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
}

std::string LanAddress::current() const {
    std::string address = reading_();
    return address.empty() ? kNone : address;
}

std::optional<NetInfo::Addresses> LanAddress::addresses() const { return list_(); }

} // namespace orbelle::app
