/*
 * Answers the stream proxy's questions from the shared address source, the web server's port and
 * the known TVs, and combines all three into one AddressPolicy.
 */
#include "app/shell/MachineLanAddress.h"

#include "app/cast/KnownTvAddresses.h"
#include "app/network/LanAddress.h"
#include "streaming/LocalWebServer.h"

namespace orbelle::app {

std::string MachineLanAddress::lanAddress() { return source_.current(); }

std::vector<streaming::AddressPolicy::Exception> MachineLanAddress::servicesInside() {
    const std::string address = source_.current();
    const auto port = webServer_.port();
    // No exception is given while the web server is not listening (port 0) or the machine has no
    // usable address; otherwise the single exception covers that address on the web server's port.
    if (port == 0 || address.empty() || address == "0.0.0.0")
        return {};
    return {{address, address, port}};
}

std::vector<std::string> MachineLanAddress::tvAddresses() { return tvs_.all(); }

streaming::AddressPolicy MachineLanAddress::addressPolicy() {
    std::vector<std::string> own;
    if (const auto addresses = source_.addresses()) {
        for (const auto& [interface, address] : *addresses)
            own.push_back(address);
    }
    return streaming::AddressPolicy(std::move(own), servicesInside(), tvAddresses());
}

} // namespace orbelle::app
