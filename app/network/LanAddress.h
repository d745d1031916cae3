#pragma once

// The machine's address on the LAN the TV is on: the one source every
// consumer reads (the cast session, the hand-off, the picker, the network
// warnings, the stream proxy, the web server's addresses, the device
// report), so a test's fake reaches them all. The device report's list of
// every address comes from here too: nothing else reads the machine's
// interfaces. Any thread, as its readings are.

#include "app/network/NetInfo.h"

#include <functional>
#include <optional>
#include <string>

namespace orbelle::app {

class LanAddress {
public:
    using Reading = std::function<std::string()>;
    using ListReading = std::function<std::optional<NetInfo::Addresses>()>;
    static constexpr char kNone[] = "0.0.0.0";

    // None: the platform's rule over the machine's interfaces, and every up
    // interface's address.
    explicit LanAddress(Reading reading = {}, ListReading list = {});

    // "0.0.0.0" when not on the LAN.
    std::string current() const;
    // Every up interface's address under "<interface>/ipv4" or
    // "<interface>/ipv6"; absent when the list cannot be read.
    std::optional<NetInfo::Addresses> addresses() const;

private:
    Reading reading_;
    ListReading list_;
};

} // namespace orbelle::app
