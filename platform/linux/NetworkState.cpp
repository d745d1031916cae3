/*
 * Keeps a model of links, keyed by interface index, and of addresses, keyed by index, family and
 * raw address bytes, and derives reachability flags from it. Each setter and remover returns
 * whether the model changed, so a repeated notification can be ignored by the caller. Removing a
 * link also drops its addresses. reachabilityFlags counts only usable addresses on links that are
 * up, running and not loopback.
 */
#include "platform/linux/NetworkState.h"

#include "platform/linux/ReachabilityFlags.h"

#include <linux/if_addr.h>
#include <net/if.h>
#include <sys/socket.h>

namespace tideplay {

bool NetworkState::setLink(int index, const LinkState& link) {
    // try_emplace inserts only when the index is new; a known index with an equal state reports no
    // change.
    auto [it, inserted] = links_.try_emplace(index, link);
    if (inserted) {
        return true;
    }
    if (it->second == link) {
        return false;
    }
    it->second = link;
    return true;
}

bool NetworkState::removeLink(int index) {
    bool changed = links_.erase(index) > 0;
    // Addresses are keyed by index first, so the link's addresses are found by walking the whole
    // map.
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        if (std::get<0>(it->first) == index) {
            it = addresses_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

bool NetworkState::setAddress(int index, int family, const std::string& addressBytes, uint32_t addressFlags) {
    auto [it, inserted] = addresses_.try_emplace(AddressKey{index, family, addressBytes}, addressFlags);
    if (inserted) {
        return true;
    }
    if (it->second == addressFlags) {
        return false;
    }
    it->second = addressFlags;
    return true;
}

bool NetworkState::removeAddress(int index, int family, const std::string& addressBytes) {
    return addresses_.erase(AddressKey{index, family, addressBytes}) > 0;
}

void NetworkState::clear() {
    links_.clear();
    addresses_.clear();
}

const LinkState* NetworkState::link(int index) const {
    auto it = links_.find(index);
    return it == links_.end() ? nullptr : &it->second;
}

uint32_t NetworkState::reachabilityFlags(int family) const {
    constexpr unsigned int kUpAndRunning = IFF_UP | IFF_RUNNING;
    bool localNetwork = false;
    bool mobileNetwork = false;
    for (const auto& [key, addressFlags] : addresses_) {
        const auto& [index, addressFamily, bytes] = key;
        if (addressFamily != family || !isUsableAddress(family, bytes, addressFlags)) {
            continue;
        }
        const LinkState* owner = link(index);
        // An address whose link is not known yet is ignored until setLink supplies that link.
        if (owner == nullptr || (owner->flags & kUpAndRunning) != kUpAndRunning || (owner->flags & IFF_LOOPBACK)) {
            continue;
        }
        (owner->wwan ? mobileNetwork : localNetwork) = true;
    }
    if (localNetwork) {
        return kFlagReachable;
    }
    if (mobileNetwork) {
        return kFlagReachable | kFlagIsWWAN;
    }
    return 0;
}

bool isUsableAddress(int family, const std::string& addressBytes, uint32_t addressFlags) {
    // Addresses still in duplicate address detection, or that failed it, are not counted.
    if (addressFlags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) {
        return false;
    }
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(addressBytes[i]); };
    if (family == AF_INET && addressBytes.size() == 4) {
        const bool loopback = byte(0) == 127;
        const bool linkLocal = byte(0) == 169 && byte(1) == 254;
        return !loopback && !linkLocal;
    }
    if (family == AF_INET6 && addressBytes.size() == 16) {
        // fe80::/10: the first byte is 0xfe and the top two bits of the second byte are 10, which
        // covers fe80 through febf.
        const bool linkLocal = byte(0) == 0xfe && (byte(1) & 0xc0) == 0x80;
        // ::1 is loopback only if the last byte is 1 and all 15 bytes before it are zero.
        bool loopback = byte(15) == 1;
        for (size_t i = 0; i < 15 && loopback; ++i) {
            loopback = byte(i) == 0;
        }
        return !linkLocal && !loopback;
    }
    // Any other family, or a byte count that does not match the family, is not counted as usable.
    return false;
}

} // namespace tideplay
