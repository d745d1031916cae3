#pragma once

#include "streaming/ProxyEnvironment.h"

namespace orbelle::app {

// What the stream proxy asks of the machine, from its own threads: the
// address it hands out to the TV.
class MachineLanAddress final : public streaming::ProxyEnvironment {
public:
    std::string lanAddress() override;
};

} // namespace orbelle::app
