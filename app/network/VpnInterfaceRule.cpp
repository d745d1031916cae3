/*
 * Decides whether a network interface is a VPN from its sysfs folder. A tun_flags entry settles it
 * on its own; otherwise the numeric link type in the type file must be one of a fixed list.
 */
#include "app/network/VpnInterfaceRule.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace orbelle::app {

namespace {
constexpr int kVpnLinkTypes[] = {65534, 512, 768, 769, 776, 778, 823};
}

bool VpnInterfaceRule::isVpnLinkType(int linkType) {
    return std::find(std::begin(kVpnLinkTypes), std::end(kVpnLinkTypes), linkType) != std::end(kVpnLinkTypes);
}

bool VpnInterfaceRule::isVpn(std::optional<int> linkType, bool hasTunFlags) {
    return hasTunFlags || (linkType && isVpnLinkType(*linkType));
}

bool VpnInterfaceRule::isVpnInterface(const std::string& sysfsNet, const std::string& interfaceName) {
    // Rejects names that would point outside the interface's own folder; for example, "." would
    // read the type file of sysfsNet itself.
    if (interfaceName.empty() || interfaceName.find('/') != std::string::npos || interfaceName == "." ||
        interfaceName == "..")
        return false;
    const std::string folder = sysfsNet + "/" + interfaceName;
    std::optional<int> linkType;
    std::ifstream input(folder + "/type");
    std::string text;
    if (input >> text) {
        int value = 0;
        // The whole token must be a number: a type such as "1x" leaves the link type absent, so
        // only tun_flags can then decide.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size())
            linkType = value;
    }
    struct stat info {};
    const bool hasTunFlags = ::stat((folder + "/tun_flags").c_str(), &info) == 0;
    return isVpn(linkType, hasTunFlags);
}

} // namespace orbelle::app
