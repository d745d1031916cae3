/*
 * Tests the interface helpers, including active-interface choice, per-family address lookup,
 * hardware addresses, the LAN address and the Reachability monitor's address family, inside
 * network namespaces built for each topology. Each fixture only names its topology; TopologyTest
 * skips or fails the test outside that namespace. Tests that change the Configuration or the
 * environment restore them at the end.
 */
#include "NetnsTestSupport.h"

#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/Reachability.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Exception.h"

#include <netinet/in.h>
#include <sys/socket.h>

using tideplay::getActiveInterfaceName;
using tideplay::getHardwareAddress;
using tideplay::getIPAddress;
using tideplay::getInterfaceAddress;
using tideplay::getInterfaceNames;
using tidelink::base::Exception;

// pdp_ip0 and awdl0 up and running, upnr0 up without carrier.
class ExclusionNamespace : public netns::TopologyTest {
protected:
    ExclusionNamespace() : TopologyTest("exclusion") {}
};

TEST_F(ExclusionNamespace, MobileAndPeerToPeerInterfacesAreNeverActive) {
    EXPECT_EQ(getActiveInterfaceName(0), "");
    // Up is enough with flags 1; the excluded names stay excluded.
    EXPECT_EQ(getActiveInterfaceName(1), "upnr0");
    // Loopback is not excluded from the address walk; the two names are.
    EXPECT_EQ(getInterfaceAddress(AF_INET), "10.13.0.2");
    EXPECT_EQ(getInterfaceNames(AF_INET), std::vector<std::string>{"pdp_ip0"});
}

// ll0 (02:00:00:00:00:01, IPv4, link-local IPv6 only) and hw0 (0a:11:22:33:44:55).
class LinkLocalNamespace : public netns::TopologyTest {
protected:
    LinkLocalNamespace() : TopologyTest("linklocal") {}
};

TEST_F(LinkLocalNamespace, OnlyLinkLocalIpv6BesidesLoopbackGivesTheLoopbackAddress) {
    // ll0 has only link-local IPv6, so a lookup named for ll0 gives "" and the unnamed lookup
    // falls back to the loopback ::1.
    EXPECT_EQ(getInterfaceAddress(AF_INET6), "::1");
    EXPECT_EQ(getInterfaceAddress(AF_INET6, "ll0"), "");
    EXPECT_EQ(getInterfaceAddress(AF_INET, "ll0"), "10.77.0.2");
}

TEST_F(LinkLocalNamespace, HardwareAddressBytesEndBeforeTheFirstZero) {
    EXPECT_EQ(getHardwareAddress("ll0"), std::string("\x02"));
    EXPECT_EQ(getHardwareAddress("hw0"), std::string("\x0a\x11\x22\x33\x44\x55"));
    // lo and an unknown name both give an empty string; only an empty name throws.
    EXPECT_EQ(getHardwareAddress("lo"), "");
    EXPECT_EQ(getHardwareAddress("nosuch0"), "");
    EXPECT_THROW(getHardwareAddress(""), Exception);
    // The catch repeats the throwing call to check the exception's text.
    try {
        getHardwareAddress("");
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Internal error: empty netdev name");
    }
}

TEST_F(LinkLocalNamespace, PreferringIpv6WithoutAnIpv6AddressGivesAnIpv4Monitor) {
    auto& configuration = tidelink::base::Configuration::getInstance();
    // Whatever the preference, without a global IPv6 address the monitor uses AF_INET and still
    // reports WifiReachable.
    for (const char* preference : {"yes", "YES", "no"}) {
        configuration.set("prefer-ipv6", preference);
        std::shared_ptr<tideplay::Reachability> monitor = tideplay::Reachability::create();
        ASSERT_TRUE(monitor) << preference;
        EXPECT_EQ(monitor->addressFamily(), AF_INET) << preference;
        EXPECT_EQ(monitor->currentReachabilityStatus(), tideplay::WifiReachable) << preference;
    }
    // Cleared so the preference does not carry into later tests.
    configuration.clear();
}

// lan0 (10.66.0.2, 2001:db8:66::2, default route), then the bridge docker0.
class BridgeNamespace : public netns::TopologyTest {
protected:
    BridgeNamespace() : TopologyTest("bridge") {}
};

TEST_F(BridgeNamespace, AddressesOfTheActiveInterfaceAndTheLastOneDiffer) {
    EXPECT_EQ(getActiveInterfaceName(0), "lan0");
    // The walk over all interfaces ends on the bridge; the route must not.
    EXPECT_EQ(getInterfaceAddress(AF_INET), "172.17.0.1");
    EXPECT_EQ(getInterfaceAddress(AF_INET, "lan0"), "10.66.0.2");
    EXPECT_EQ(getInterfaceAddress(AF_INET6, "lan0"), "2001:db8:66::2");
}

TEST_F(BridgeNamespace, LanAddressFollowsTheDefaultRouteOrTheNamedInterface) {
    EXPECT_EQ(getIPAddress(), "10.66.0.2");
    // The named interface overrides the default route. It is unset afterwards, even when the check
    // fails.
    setenv("ORBELLE_LAN_INTERFACE", "docker0", 1);
    EXPECT_EQ(getIPAddress(), "172.17.0.1");
    unsetenv("ORBELLE_LAN_INTERFACE");
}

// Unlike linklocal, lan0 has a global IPv6 address, so a "yes" preference gives an AF_INET6
// monitor.
TEST_F(BridgeNamespace, PreferringIpv6WithAGlobalAddressGivesAnIpv6Monitor) {
    auto& configuration = tidelink::base::Configuration::getInstance();
    configuration.set("prefer-ipv6", "yes");
    std::shared_ptr<tideplay::Reachability> monitor = tideplay::Reachability::create();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->addressFamily(), AF_INET6);
    EXPECT_EQ(monitor->currentReachabilityStatus(), tideplay::WifiReachable);
    configuration.clear();
}
