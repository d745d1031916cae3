/*
 * Turns the platform's interface list into named addresses, and resolves a host name into numeric
 * address strings.
 */
#include "app/network/NetInfo.h"

#include "platform/linux/NetworkInterfaces.h"

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace orbelle::app {

std::optional<NetInfo::Addresses> NetInfo::addressesOf(const tideplay::InterfaceList& entries) {
    Addresses addresses;
    for (const auto& entry : entries) {
        if ((entry.flags & IFF_UP) == 0 || entry.address.empty())
            continue;
        // Keys are "<name>/ipv4" or "<name>/ipv6", so an interface with several addresses of one
        // family keeps only the last one listed. Other families are skipped.
        if (entry.family == AF_INET)
            addresses[entry.name + "/ipv4"] = entry.address;
        else if (entry.family == AF_INET6)
            addresses[entry.name + "/ipv6"] = entry.address;
    }
    if (addresses.empty())
        return std::nullopt;
    return addresses;
}

std::vector<std::string> NetInfo::getnameinfo(const std::string& host) {
    std::vector<std::string> result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With IPPROTO_TCP each address comes back once, not once per socket type.
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    // A failed resolution gives an empty vector.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0)
        return result;
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            result.emplace_back(text);
    }
    ::freeaddrinfo(list);
    return result;
}

} // namespace orbelle::app
