#pragma once

// The machine's address on the LAN the TV is on: the one source every
// consumer reads (the cast session, the hand-off, the picker, the network
// warnings, the stream proxy, the web server's addresses, the device
// report), so a test's fake reaches them all. Any thread, as its reading is.

#include <functional>
#include <string>

namespace orbelle::app {

class LanAddress {
public:
    using Reading = std::function<std::string()>;
    static constexpr char kNone[] = "0.0.0.0";

    // None: the platform's rule over the machine's interfaces.
    explicit LanAddress(Reading reading = {});

    // "0.0.0.0" when not on the LAN.
    std::string current() const;

private:
    Reading reading_;
};

} // namespace orbelle::app
