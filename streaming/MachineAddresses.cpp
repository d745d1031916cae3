/*
 * Gathers the text address of each interface entry and skips entries without one; if reading the
 * list throws, it logs a warning and returns whatever entries were already collected.
 */
#include "streaming/MachineAddresses.h"

#include "platform/linux/NetworkInterfaces.h"
#include "sdk/cpp/base/Logger.h"

#include <exception>

namespace orbelle::streaming {

namespace {
constexpr char kLogTag[] = "stream-proxy";
} // namespace

std::vector<std::string> machineAddresses() {
    std::vector<std::string> addresses;
    try {
        for (const auto& entry : tideplay::readInterfaceList()) {
            if (!entry.address.empty())
                addresses.push_back(entry.address);
        }
    } catch (const std::exception& e) {
        TPLOGW("cannot read this machine's addresses: %s", e.what());
    }
    return addresses;
}

} // namespace orbelle::streaming
