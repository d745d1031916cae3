#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelle::streaming {

// Which resolved addresses the proxy may connect to, and a TV may be sent
// to. Loopback, link-local, unspecified, multicast and this machine's own
// addresses (also in their IPv4-mapped IPv6 form) are refused, unless that
// exact address and port is one the proxy's owner named
// (ProxyEnvironment::servicesInside); a TV's address is refused whatever
// is named, as no service of this machine's is there.
class AddressPolicy {
public:
    // A service inside this machine that the proxy may reach.
    struct Exception {
        std::string host;     // as the handed-out URL names it
        std::string address;  // numeric IPv4 text
        uint16_t port = 0;
    };

    AddressPolicy(std::vector<std::string> ownAddresses, std::vector<Exception> exceptions,
                  std::vector<std::string> tvAddresses = {});

    // A connection to the address (numeric IPv4 or IPv6 text) and port for
    // a URL naming urlHost; false for an address that does not parse.
    bool allows(std::string_view numericAddress, uint16_t port, std::string_view urlHost) const;

    // True for the address ranges that are never fetched from by default.
    static bool isInternal(std::string_view numericAddress);

    // Where a URL's host, as written, sends its reader.
    enum class Reading {
        Outside,
        // Such an address, or "localhost" or a name under it, in any
        // spelling a URL parser reads ("2130706433", "0x7f.1",
        // "%31%32%37.0.0.1", full-width digits, "[::ffff:7f00:1]"). Other
        // names are not resolved.
        Inside,
        // A host that parsers refuse or that cannot be placed
        // (UrlHost::mapped): a reader more lenient may find it inside.
        Unplaced,
    };
    static Reading readHost(std::string_view urlHost);
    static bool isInternalHost(std::string_view urlHost) { return readHost(urlHost) == Reading::Inside; }

    // The numeric addresses a host name resolves to on this computer; none
    // when it does not resolve.
    using Resolve = std::function<std::vector<std::string>(const std::string& name)>;
    // Where the host of a URL lies, as written (readHost) and as resolved:
    // Inside also when the address it names, or any address its name
    // resolves to, is one this policy refuses at the URL's port; Unplaced
    // also for a name that resolves to none, and for a URL that names no
    // host. The URL is read without the spaces around it and the tabs in it.
    Reading place(std::string_view url, const Resolve& resolve) const;

private:
    std::vector<std::string> ownAddresses_;  // canonical text
    std::vector<Exception> exceptions_;
    std::vector<std::string> tvAddresses_;
};

} // namespace orbelle::streaming
