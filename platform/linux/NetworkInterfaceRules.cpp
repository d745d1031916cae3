/*
 * Decides, from an interface list that has already been read and from the text of /proc/net/route,
 * which interface, address or route to use. Nothing here makes a system call, so every rule works
 * on any list built by hand. The caller's list keeps the system's order, and that order decides
 * ties. pickInterfaceAddress keeps the last matching entry, while the other pickers return the
 * first one. The default route is found by splitting each route line into fields, parsing its hex
 * and decimal columns, and keeping the lowest metric.
 */
#include "platform/linux/NetworkInterfaceRules.h"

#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace tideplay {

namespace {

// Used when a caller passes flags 0.
constexpr uint16_t kUpAndRunning = IFF_UP | IFF_RUNNING;

// Mobile data ("pdp_ip") and peer-to-peer Wi-Fi ("awdl") never carry our
// traffic. The interface choice tests the start of the name, the address
// walk any position: the two rules differ on purpose.
bool beginsWithExcludedName(std::string_view name) {
    return name.starts_with("pdp_ip") || name.starts_with("awdl");
}

bool containsExcludedName(std::string_view name) {
    return name.find("pdp_ip") != std::string_view::npos || name.find("awdl") != std::string_view::npos;
}

bool isLinkLocalIpv6(std::string_view address) {
    // A shorter string cannot hold the four-character prefix, and substr would otherwise return
    // fewer characters.
    if (address.size() < 4) {
        return false;
    }
    std::string head(address.substr(0, 4));
    // Lower-cased so that "FE80::1" counts as link-local as well as "fe80::1".
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head == "fe80";
}

bool isLinkLocalIpv4(std::string_view address) {
    return address.starts_with("169.254.");
}

bool usableAddress(const InterfaceEntry& entry, int family) {
    if (entry.family != family || containsExcludedName(entry.name) || entry.address.empty()) {
        return false;
    }
    // Only IPv6 link-local addresses are dropped; an IPv4 169.254.x.x address and loopback
    // addresses stay usable for this rule.
    return family != AF_INET6 || !isLinkLocalIpv6(entry.address);
}

bool isLoopback(const InterfaceEntry& entry) {
    return (entry.flags & IFF_LOOPBACK) != 0;
}

// /proc/net/route writes addresses, flags and masks as hex words.
bool parseHex(std::string_view text, unsigned long& value) {
    // The whole field must parse, so "0003x" is rejected, while "00000000" gives 0 and "0101A8C0"
    // gives 0x0101A8C0.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDecimal(std::string_view text, unsigned long& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Runs of spaces or tabs separate the fields, and leading, trailing or repeated separators make no
// empty field: "eth0\t00000000  0003" gives three fields.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t position = 0;
    while (position < line.size()) {
        while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
            ++position;
        }
        size_t end = position;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
            ++end;
        }
        if (end > position) {
            fields.push_back(line.substr(position, end - position));
        }
        position = end;
    }
    return fields;
}

std::string firstLanIpv4Of(const InterfaceList& entries, std::string_view name) {
    // An unset preferred interface arrives empty and is skipped without walking the list.
    if (name.empty()) {
        return {};
    }
    for (const InterfaceEntry& entry : entries) {
        if (entry.name == name && entry.family == AF_INET && !entry.address.empty() &&
            !isLinkLocalIpv4(entry.address)) {
            return entry.address;
        }
    }
    return {};
}

bool isVirtualBridgeOrTunnel(std::string_view name) {
    return name.starts_with("docker") || name.starts_with("virbr") || name.starts_with("tun");
}

} // namespace

std::string pickActiveInterfaceName(const InterfaceList& entries, uint16_t requiredFlags) {
    // A non-zero argument replaces the default instead of adding to it: IFF_UP alone accepts an
    // interface that is up but not running.
    const unsigned int required = requiredFlags == 0 ? kUpAndRunning : requiredFlags;
    for (const InterfaceEntry& entry : entries) {
        // Link-layer and address-less entries are skipped, so only an interface with an IP address
        // of either family can be chosen.
        if (entry.family != AF_INET && entry.family != AF_INET6) {
            continue;
        }
        if ((entry.flags & required) != required || isLoopback(entry) || beginsWithExcludedName(entry.name)) {
            continue;
        }
        return entry.name;
    }
    return {};
}

std::vector<std::string> pickInterfaceNames(const InterfaceList& entries, int family) {
    for (const InterfaceEntry& entry : entries) {
        // The first entry of the family that is not loopback; unlike the active-interface rule,
        // the flags and excluded names are not tested.
        if (entry.family == family && !isLoopback(entry)) {
            return {entry.name};
        }
    }
    return {};
}

std::string pickInterfaceAddress(const InterfaceList& entries, int family) {
    std::string result;
    for (const InterfaceEntry& entry : entries) {
        // Every usable entry overwrites the result, so with eth0 and then docker0 both holding
        // IPv4, docker0's address is returned.
        if (usableAddress(entry, family)) {
            result = entry.address;
        }
    }
    return result;
}

std::string pickInterfaceAddress(const InterfaceList& entries, int family, std::string_view interfaceName) {
    std::string result;
    for (const InterfaceEntry& entry : entries) {
        if (entry.name == interfaceName && usableAddress(entry, family)) {
            result = entry.address;
        }
    }
    return result;
}

std::string pickHardwareAddress(const InterfaceList& entries, std::string_view interfaceName) {
    for (const InterfaceEntry& entry : entries) {
        // Only the AF_PACKET entry carries link-layer bytes; the IP entries of the same name have
        // none.
        if (entry.family == AF_PACKET && entry.name == interfaceName) {
            return cutAtFirstZero(entry.linkAddress);
        }
    }
    return {};
}

std::string cutAtFirstZero(std::string_view bytes) {
    // When there is no zero byte, find gives npos and the whole input is kept; a zero at position
    // 0 gives an empty string.
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string peerHardwareAddress() {
    static constexpr char kPlaceholder[] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    return cutAtFirstZero(std::string_view(kPlaceholder, sizeof kPlaceholder));
}

std::string defaultRouteInterface(std::string_view procNetRoute) {
    constexpr unsigned long kRouteUp = 0x1;
    std::string best;
    unsigned long bestMetric = std::numeric_limits<unsigned long>::max();
    bool header = true;
    // Lines are taken one at a time up to each newline; a last line without a newline is still
    // read.
    while (!procNetRoute.empty()) {
        const size_t end = procNetRoute.find('\n');
        std::string_view line = procNetRoute.substr(0, end);
        procNetRoute = end == std::string_view::npos ? std::string_view() : procNetRoute.substr(end + 1);
        // The first line holds the column names.
        if (header) {
            header = false;
            continue;
        }
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        const std::vector<std::string_view> fields = fieldsOf(line);
        // A short or malformed row is skipped instead of failing the whole parse.
        if (fields.size() < 8) {
            continue;
        }
        unsigned long destination = 1, flags = 0, metric = 0, mask = 1;
        if (!parseHex(fields[1], destination) || !parseHex(fields[3], flags) || !parseDecimal(fields[6], metric) ||
            !parseHex(fields[7], mask)) {
            continue;
        }
        // A default route has destination 0 and mask 0 and must be up. The strict comparison keeps
        // the first of two equal metrics: with eth0 at 100, wlan0 at 600 and eth1 at 100, eth0
        // wins.
        if (destination == 0 && mask == 0 && (flags & kRouteUp) != 0 && (best.empty() || metric < bestMetric)) {
            best = std::string(fields[0]);
            bestMetric = metric;
        }
    }
    return best;
}

std::string pickLanAddress(const InterfaceList& entries, std::string_view preferredInterface,
                           std::string_view defaultRouteInterface) {
    // The preferred interface is tried before the default route's, and each name must give a
    // non-link-local IPv4 address.
    for (std::string_view name : {preferredInterface, defaultRouteInterface}) {
        std::string address = firstLanIpv4Of(entries, name);
        if (!address.empty()) {
            return address;
        }
    }
    // A veth is the uplink inside a container, but on a host it is only the
    // host side of one: take it when nothing else is there.
    std::string vethAddress;
    for (const InterfaceEntry& entry : entries) {
        // Only up, non-loopback IPv4 entries with a non-link-local address count, and docker,
        // virbr and tun interfaces are left out.
        if (entry.family != AF_INET || (entry.flags & IFF_UP) == 0 || isLoopback(entry) || entry.address.empty() ||
            isLinkLocalIpv4(entry.address) || isVirtualBridgeOrTunnel(entry.name)) {
            continue;
        }
        if (entry.name.starts_with("veth")) {
            // Only the first veth address is kept, and the walk goes on in case a non-veth
            // interface follows.
            if (vethAddress.empty()) {
                vethAddress = entry.address;
            }
            continue;
        }
        return entry.address;
    }
    return vethAddress.empty() ? "0.0.0.0" : vethAddress;
}

} // namespace tideplay
