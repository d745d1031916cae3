#pragma once

// The links and addresses the reachability monitor knows, fed from
// rtnetlink messages and reduced to one reachability flag word. No I/O here.

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace tideplay {

struct LinkState {
    std::string name;
    unsigned int flags = 0; // IFF_* as the kernel reports them
    bool wwan = false;      // DEVTYPE=wwan: the mobile network

    bool operator==(const LinkState&) const = default;
};

class NetworkState {
public:
    // Each returns true when the state changed.
    bool setLink(int index, const LinkState& link);
    bool removeLink(int index);
    bool setAddress(int index, int family, const std::string& addressBytes, uint32_t addressFlags);
    bool removeAddress(int index, int family, const std::string& addressBytes);
    void clear();

    // Reachable when an up and running, non-loopback link holds a usable
    // address of the family (AF_INET or AF_INET6); IsWWAN as well when every
    // such link is a mobile-network link. Ethernet, veth and Wi-Fi all count
    // as the local network: a wired desktop must announce itself. No default
    // route is needed, because the TV is on the same link.
    uint32_t reachabilityFlags(int family) const;

    const LinkState* link(int index) const;

private:
    using AddressKey = std::tuple<int, int, std::string>; // index, family, bytes

    std::map<int, LinkState> links_;
    std::map<AddressKey, uint32_t> addresses_;
};

// Link-local, loopback, tentative and duplicate addresses carry no traffic
// to the TV.
bool isUsableAddress(int family, const std::string& addressBytes, uint32_t addressFlags);

} // namespace tideplay
