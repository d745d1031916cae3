/*
 * Checks the pure rules that turn a list of interface entries, or the text of a route table, into
 * an interface name, an address or hardware bytes. Each test builds an InterfaceList from the
 * helpers below, so no real interface is read. Most tests run a table of cases through one picker
 * and tag each failure with the case's description. pickLanAddress combines several of these
 * rules: it takes the preferred interface and the default-route interface as plain name strings.
 */
#include "platform/linux/NetworkInterfaceRules.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

using tideplay::InterfaceEntry;
using tideplay::InterfaceList;
using tideplay::defaultRouteInterface;
using tideplay::peerHardwareAddress;
using tideplay::pickActiveInterfaceName;
using tideplay::pickHardwareAddress;
using tideplay::pickInterfaceAddress;
using tideplay::pickInterfaceNames;
using tideplay::pickLanAddress;

namespace {

// Up and running is what pickActiveInterfaceName demands when its flags argument is 0.
constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;
// The name pickers pass over entries with these flags, while pickInterfaceAddress can still return
// a loopback address when nothing usable follows it in the list.
constexpr unsigned kLoop = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;

// Each helper fills InterfaceEntry in aggregate order (name, flags, address family, address text,
// link-layer bytes) and leaves the fields it does not need empty.
InterfaceEntry inet(const char* name, unsigned flags, const char* address) {
    return {name, flags, AF_INET, address, {}};
}
InterfaceEntry inet6(const char* name, unsigned flags, const char* address) {
    return {name, flags, AF_INET6, address, {}};
}
// Link-layer entries are always up and running and carry raw bytes instead of address text.
InterfaceEntry linkLayer(const char* name, std::string bytes) {
    return {name, kUpRunning, AF_PACKET, {}, std::move(bytes)};
}
// An AF_UNSPEC entry with no address, used to show that such entries never count as active.
InterfaceEntry noAddress(const char* name, unsigned flags) {
    return {name, flags, AF_UNSPEC, {}, {}};
}

} // namespace

// pickActiveInterfaceName walks the list in order and returns the first name that survives. It
// skips loopback, names starting like pdp_ip0 or awdl0, and entries with no IPv4 or IPv6 address.
// It also skips entries lacking the required flags. When nothing survives it returns an empty
// string. An IPv6-only entry (eth2) is enough.
TEST(NetworkInterfaceRulesTest, ActiveInterfaceSkipsLoopbackMobileAndPeerToPeer) {
    struct Case {
        const char* what;
        InterfaceList entries;
        // With 0 the entry must be up and running; passing IFF_UP, whose value is 1, also lets an
        // up-but-not-running entry through.
        uint16_t flags;
        std::string expected;
    };
    const Case cases[] = {
        {"only mobile and peer-to-peer besides loopback",
         {inet("lo", kLoop, "127.0.0.1"), inet("pdp_ip0", kUpRunning, "10.1.0.2"), inet6("awdl0", kUpRunning, "fe80::1")},
         0, ""},
        {"the first fitting entry in list order",
         {inet("lo", kLoop, "127.0.0.1"), inet("eth0", kUpRunning, "192.168.1.5"), inet("eth1", kUpRunning, "10.0.0.1")},
         0, "eth0"},
        {"up but not running needs flags 1",
         {inet("eth0", IFF_UP, "192.168.1.5")}, 0, ""},
        {"flags 1 accepts up but not running",
         {inet("eth0", IFF_UP, "192.168.1.5")}, IFF_UP, "eth0"},
        {"link-layer and address-less entries do not count",
         {linkLayer("eth0", "\x02\x11\x22\x33\x44\x55"), noAddress("eth1", kUpRunning), inet6("eth2", kUpRunning, "fe80::2")},
         0, "eth2"},
        {"only the start of the name is tested",
         {inet("xawdl0", kUpRunning, "10.0.0.3")}, 0, "xawdl0"},
        {"nothing at all", {}, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickActiveInterfaceName(c.entries, c.flags), c.expected) << c.what;
    }
}

// The vector holds at most one name per family: the first non-loopback entry of that family in
// list order. Unlike pickActiveInterfaceName with flags 0, an entry that is only up (eth1)
// qualifies, so eth2 is never returned.
TEST(NetworkInterfaceRulesTest, InterfaceNamesGiveAtMostTheFirstNonLoopbackOfTheFamily) {
    const InterfaceList entries = {inet("lo", kLoop, "127.0.0.1"), inet6("eth0", kUpRunning, "fe80::1"),
                                   inet("eth1", IFF_UP, "10.0.0.1"), inet("eth2", kUpRunning, "10.0.0.2")};
    EXPECT_EQ(pickInterfaceNames(entries, AF_INET), std::vector<std::string>{"eth1"});
    EXPECT_EQ(pickInterfaceNames(entries, AF_INET6), std::vector<std::string>{"eth0"});
    // Only loopback gives an empty vector, not a vector holding an empty name.
    EXPECT_TRUE(pickInterfaceNames({inet("lo", kLoop, "127.0.0.1")}, AF_INET).empty());
}

// pickInterfaceAddress scans the whole list and keeps the last entry of the family that passes its
// filters, so later entries override earlier ones. Link-local IPv6 is skipped whatever the case of
// its letters (FE80::2). An up-but-not-running entry still counts (docker0). Mobile and
// peer-to-peer names are matched anywhere in the name here (my_awdl), unlike the prefix check of
// pickActiveInterfaceName.
TEST(NetworkInterfaceRulesTest, InterfaceAddressIsTheLastUsableOne) {
    struct Case {
        const char* what;
        InterfaceList entries;
        int family;
        std::string expected;
    };
    const Case cases[] = {
        {"link-local only besides loopback gives ::1",
         {inet6("lo", kLoop, "::1"), inet6("eth0", kUpRunning, "fe80::1"), inet6("eth0", kUpRunning, "FE80::2")},
         AF_INET6, "::1"},
        {"the last address in list order wins",
         {inet("lo", kLoop, "127.0.0.1"), inet("eth0", kUpRunning, "192.168.1.5"), inet("docker0", IFF_UP, "172.17.0.1")},
         AF_INET, "172.17.0.1"},
        {"mobile and peer-to-peer names are skipped wherever they appear",
         {inet("eth0", kUpRunning, "192.168.1.5"), inet("pdp_ip1", kUpRunning, "10.1.0.2"),
          inet("my_awdl", kUpRunning, "10.2.0.2")},
         AF_INET, "192.168.1.5"},
        {"no address of the family", {inet("eth0", kUpRunning, "192.168.1.5")}, AF_INET6, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickInterfaceAddress(c.entries, c.family), c.expected) << c.what;
    }
}

// With a third argument, only entries of that interface are considered. eth0's only IPv6 address
// is link-local, so the answer is empty. The loopback ::1 belongs to another interface and is not
// a fallback.
TEST(NetworkInterfaceRulesTest, InterfaceAddressOfOneInterfaceIgnoresTheOthers) {
    const InterfaceList entries = {inet6("lo", kLoop, "::1"),           inet("eth0", kUpRunning, "192.168.1.5"),
                                   inet6("eth0", kUpRunning, "fe80::5"), inet("br0", IFF_UP, "172.17.0.1"),
                                   inet6("br0", IFF_UP, "fd00::1")};
    EXPECT_EQ(pickInterfaceAddress(entries, AF_INET, "eth0"), "192.168.1.5");
    EXPECT_EQ(pickInterfaceAddress(entries, AF_INET6, "eth0"), "");
    EXPECT_EQ(pickInterfaceAddress(entries, AF_INET6, "br0"), "fd00::1");
}

// pickHardwareAddress returns the named interface's link-layer bytes, cut at the first zero byte:
// a leading zero gives an empty string, and a zero in third place keeps two bytes.
TEST(NetworkInterfaceRulesTest, HardwareAddressEndsBeforeTheFirstZeroByte) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The s suffix keeps all six bytes; as plain C strings, these literals would stop at their
    // first zero byte.
    const Case cases[] = {
        {"\x02\x00\x00\x00\x00\x00"s, "\x02"},
        {"\x00\x11\x22\x33\x44\x55"s, ""},
        {"\x0a\x11\x22\x33\x44\x55"s, "\x0a\x11\x22\x33\x44\x55"},
        {"\x0a\x11\x00\x33\x44\x55"s, "\x0a\x11"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickHardwareAddress({linkLayer("eth0", c.bytes)}, "eth0"), c.expected);
    }
    // An interface with only an IPv4 entry has no link-layer bytes, so the result is empty.
    EXPECT_EQ(pickHardwareAddress({inet("eth0", kUpRunning, "10.0.0.1")}, "eth0"), "");
    // The named interface's entry is used, not the first link-layer entry in the list.
    EXPECT_EQ(pickHardwareAddress({linkLayer("eth0", "\x0a\x0b"), linkLayer("eth1", "\x0c")}, "eth1"), "\x0c");
}

// Peers are given the single byte 0x02, not any real hardware address.
TEST(NetworkInterfaceRulesTest, PeersSeeThePlaceholderHardwareAddress) {
    EXPECT_EQ(peerHardwareAddress(), std::string("\x02"));
}

// defaultRouteInterface reads text in the layout of the kernel's IPv4 route table and skips the
// header line. A default route is a row whose destination is all zeros and whose flags include the
// up bit. Among default routes, the smallest Metric wins: eth0 at 100 beats wlan0 at 600. A row
// that cannot be parsed is skipped rather than failing the whole table.
TEST(NetworkInterfaceRulesTest, DefaultRouteInterfaceHasTheLowestMetric) {
    const char* header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    struct Case {
        const char* what;
        std::string rows;
        std::string expected;
    };
    const Case cases[] = {
        {"two default routes",
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
         "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
         "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
         "eth0"},
        {"no default route", "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n", ""},
        {"a default route that is not up", "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n", ""},
        {"a damaged line is skipped", "eth0\t0000zz00\n", ""},
    };
    for (const Case& c : cases) {
        // Every case gets the same header first; a wholly empty input also gives an empty name.
        EXPECT_EQ(defaultRouteInterface(header + c.rows), c.expected) << c.what;
    }
    EXPECT_EQ(defaultRouteInterface(""), "");
}

// pickLanAddress returns an IPv4 address in a fixed preference order. The named interface comes
// first, then the default-route interface, then the first plain interface. Container bridge, veth
// and tun names are skipped in that last step, though a veth is taken ahead of tun when nothing
// else remains. Down entries and 169.254 addresses never count. When nothing qualifies, the result
// is 0.0.0.0.
TEST(NetworkInterfaceRulesTest, LanAddressFollowsThePreferenceOrder) {
    // Container bridges, a veth, a tunnel, and an eth0 whose 169.254 address comes before its
    // usable one.
    const InterfaceList desktop = {
        inet("lo", kLoop, "127.0.0.1"),          inet("docker0", kUpRunning, "172.17.0.1"),
        inet("veth1a2b", kUpRunning, "10.9.0.1"), inet("eth0", kUpRunning, "169.254.3.4"),
        inet("eth0", kUpRunning, "192.168.1.5"), inet("wlan0", kUpRunning, "192.168.2.7"),
        inet("tun0", kUpRunning, "10.8.0.2"),
    };
    struct Case {
        const char* what;
        InterfaceList entries;
        const char* preferred;
        const char* defaultRoute;
        std::string expected;
    };
    const Case cases[] = {
        {"the named interface wins", desktop, "wlan0", "eth0", "192.168.2.7"},
        {"a named interface without IPv4 falls through", desktop, "nothere", "wlan0", "192.168.2.7"},
        {"the default route's interface, never its 169.254 address", desktop, "", "eth0", "192.168.1.5"},
        {"the first plain interface, skipping docker, veth and tun", desktop, "", "", "192.168.1.5"},
        {"a veth when nothing else is there",
         {inet("lo", kLoop, "127.0.0.1"), inet("veth0", kUpRunning, "10.9.0.2"), inet("tun0", kUpRunning, "10.8.0.2")},
         "", "", "10.9.0.2"},
        {"a down interface does not count", {inet("eth0", 0, "192.168.1.5")}, "", "", "0.0.0.0"},
        {"only link-local", {inet("eth0", kUpRunning, "169.254.1.1")}, "", "eth0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickLanAddress(c.entries, c.preferred, c.defaultRoute), c.expected) << c.what;
    }
}
