#pragma once

#include <string>

namespace orbelle::streaming {

// What the stream proxy asks of the application. Called from the proxy's
// socket thread and its download threads at any time: implementations are
// thread-safe and keep answers cheap.
class ProxyEnvironment {
public:
    virtual ~ProxyEnvironment() = default;

    // The IPv4 address the TV reaches this machine on ("0.0.0.0" when none).
    virtual std::string lanAddress() = 0;
};

} // namespace orbelle::streaming
