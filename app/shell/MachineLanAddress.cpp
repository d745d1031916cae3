#include "app/shell/MachineLanAddress.h"

#include "app/network/LanAddress.h"

namespace orbelle::app {

std::string MachineLanAddress::lanAddress() { return source_.current(); }

} // namespace orbelle::app
