#pragma once

#include <string>
#include <vector>

namespace orbelle::streaming {

// Every address this machine's interfaces have now, as text; none (logged)
// when they cannot be read. What the proxy counts as this machine itself.
std::vector<std::string> machineAddresses();

} // namespace orbelle::streaming
