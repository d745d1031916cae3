#pragma once

#include "streaming/ProxyEnvironment.h"

namespace orbelle::app {

class LanAddress;

// What the stream proxy asks of the machine, from its own threads: the
// address it hands out to the TV, read from the application's one source.
class MachineLanAddress final : public streaming::ProxyEnvironment {
public:
    // `source` outlives the proxy.
    explicit MachineLanAddress(const LanAddress& source) : source_(source) {}

    std::string lanAddress() override;

private:
    const LanAddress& source_;
};

} // namespace orbelle::app
