#pragma once

#include "streaming/AddressPolicy.h"

#include <string>
#include <vector>

namespace orbelle::streaming {

// What the stream proxy asks of the application. Called from the proxy's
// socket thread and its download threads at any time: implementations are
// thread-safe and keep answers cheap.
class ProxyEnvironment {
public:
    virtual ~ProxyEnvironment() = default;

    // The IPv4 address the TV reaches this machine on ("0.0.0.0" when none).
    virtual std::string lanAddress() = 0;

    // Services inside this machine that the proxy's owner runs for it to
    // relay (a tool's or a test's own origin on loopback): each exact
    // address and port, named by that host, passes the address policy.
    // Nothing handed out or named by a playlist ever adds to them; the
    // application names none.
    virtual std::vector<AddressPolicy::Exception> servicesInside() { return {}; }

    // The addresses of every TV the owner knows: the proxy connects to none
    // of them, whatever named them (a TV's own ports are not for a LAN
    // host to read through this machine).
    virtual std::vector<std::string> tvAddresses() { return {}; }
};

} // namespace orbelle::streaming
