#include "platform/linux/NetworkInterfaces.h"

#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using tidelink::base::Exception;
using tidelink::base::SyscallException;

namespace tideplay {

namespace {
constexpr char kLogTag[] = "network";

struct IfaddrsFree {
    // Lets a unique_ptr free the list on every path, including an exception thrown while entries
    // are copied.
    void operator()(ifaddrs* list) const noexcept { freeifaddrs(list); }
};

InterfaceEntry toEntry(const ifaddrs& item) {
    InterfaceEntry entry;
    entry.name = item.ifa_name ? item.ifa_name : "";
    entry.flags = item.ifa_flags;
    // Items without an address become AF_UNSPEC entries, which every rule skips but which keep the
    // system's order intact.
    if (item.ifa_addr == nullptr) {
        entry.family = AF_UNSPEC;
        return entry;
    }
    entry.family = item.ifa_addr->sa_family;
    // The buffer is large enough for either family; if inet_ntop fails, the address simply stays
    // empty.
    char text[INET6_ADDRSTRLEN] = {};
    switch (entry.family) {
    case AF_INET: {
        const auto* address = reinterpret_cast<const sockaddr_in*>(item.ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
            entry.address = text;
        }
        break;
    }
    case AF_INET6: {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(item.ifa_addr);
        if (inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) {
            entry.address = text;
        }
        break;
    }
    case AF_PACKET: {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(item.ifa_addr);
        // The reported length is capped at the size of the sll_addr array, so a larger sll_halen
        // cannot read past it.
        const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
        entry.linkAddress.assign(reinterpret_cast<const char*>(link->sll_addr), length);
        break;
    }
    default:
        break;
    }
    return entry;
}

std::string errnoText(int number) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not be in buffer.
    return strerror_r(number, buffer, sizeof buffer);
}

std::string readWholeFile(const char* path) {
    // A file that cannot be opened gives an empty string, so no default-route interface is found
    // and the later LAN rules decide.
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

} // namespace

InterfaceList readInterfaceList() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        // errno is saved at once, before any other call can overwrite it.
        const int number = errno;
        throw SyscallException(number, errnoText(number));
    }
    std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);
    InterfaceList entries;
    // The system's order is kept, and the first-match and last-match rules depend on that order.
    for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
        entries.push_back(toEntry(*item));
    }
    return entries;
}

std::string getActiveInterfaceName(uint16_t flags) {
    return pickActiveInterfaceName(readInterfaceList(), flags);
}

std::vector<std::string> getInterfaceNames(uint32_t family) {
    return pickInterfaceNames(readInterfaceList(), static_cast<int>(family));
}

std::string getInterfaceAddress(uint32_t family) {
    try {
        return pickInterfaceAddress(readInterfaceList(), static_cast<int>(family));
    } catch (const SyscallException& e) {
        TPLOGD("getInterfaceAddress: %s", e.what());
        return {};
    }
}

std::string getInterfaceAddress(uint32_t family, const std::string& interfaceName) {
    try {
        return pickInterfaceAddress(readInterfaceList(), static_cast<int>(family), interfaceName);
    } catch (const SyscallException& e) {
        TPLOGD("getInterfaceAddress: %s", e.what());
        return {};
    }
}

std::string getHardwareAddress(const std::string& interfaceName) {
    // Checked before the try, so this Exception reaches the caller instead of being logged away.
    if (interfaceName.empty()) {
        throw Exception("Internal error: empty netdev name");
    }
    try {
        return pickHardwareAddress(readInterfaceList(), interfaceName);
    } catch (const SyscallException& e) {
        TPLOGD("getHardwareAddress: %s", e.what());
        return {};
    }
}

std::string getHostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps a final zero, so the text ends even when a long
    // name is cut short.
    if (gethostname(name, sizeof name - 1) != 0) {
        const int number = errno;
        throw SyscallException(number, errnoText(number));
    }
    return name;
}

std::string getIPAddress() {
    // An unset variable becomes an empty name, which pickLanAddress skips.
    const char* preferred = std::getenv("ORBELLE_LAN_INTERFACE");
    try {
        return pickLanAddress(readInterfaceList(), preferred ? preferred : "",
                              defaultRouteInterface(readWholeFile("/proc/net/route")));
    } catch (const SyscallException& e) {
        TPLOGW("getIPAddress: %s", e.what());
        return "0.0.0.0";
    }
}

} // namespace tideplay
