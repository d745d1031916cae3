/*
 * Checks the pieces that turn kernel network state into reachability: flag words mapped to
 * NetworkStatus and to printable letters, the NetworkState table of links and addresses, and the
 * parser that applies rtnetlink datagrams to that table. A local MessageBuilder assembles
 * datagrams byte by byte with netlink alignment, so the parser runs without a socket. Together the
 * tests follow one path: messages update NetworkState, reachabilityFlags for one family reduces it
 * to a single word, and networkStatusForFlags names that word.
 */
#include "platform/linux/NetworkState.h"
#include "platform/linux/ReachabilityFlags.h"
#include "platform/linux/RtnetlinkSocket.h"
#include "platform/linux/WifiNetworkName.h"
#include "sdk/cpp/base/Exception.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

using tidelink::base::SyscallException;

using namespace tideplay;

// Reachable alone is WifiReachable, and with IsWWAN it is WanReachable; without Reachable the
// result is always NotReachable. On WWAN, connection-required changes nothing. Otherwise
// connection-required means NotReachable unless on-traffic or on-demand is also set, and
// intervention-required cancels that again.
TEST(ReachabilityRulesTest, FlagWordsClassify) {
    struct Case {
        uint32_t flags;
        NetworkStatus expected;
    };
    const Case cases[] = {
        {0, NotReachable},
        {kFlagIsWWAN, NotReachable},
        {kFlagReachable | kFlagIsWWAN, WanReachable},
        {kFlagReachable | kFlagIsWWAN | kFlagConnectionRequired, WanReachable},
        {kFlagReachable, WifiReachable},
        {kFlagReachable | kFlagConnectionRequired, NotReachable},
        {kFlagReachable | kFlagConnectionRequired | kFlagConnectionOnTraffic, WifiReachable},
        {kFlagReachable | kFlagConnectionRequired | kFlagConnectionOnDemand, WifiReachable},
        {kFlagReachable | kFlagConnectionRequired | kFlagConnectionOnTraffic | kFlagInterventionRequired, NotReachable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(networkStatusForFlags(c.flags), c.expected) << std::hex << c.flags;
    }
}

// Names exist only for 0 to 2; any other number, negative included, gives an empty string. The
// letter string has one position per flag, with a space after the first two, and a cleared flag
// shows a dash.
TEST(ReachabilityRulesTest, StatusNamesAndFlagLetters) {
    EXPECT_EQ(networkStatusName(0), "NotReachable");
    EXPECT_EQ(networkStatusName(1), "WifiReachable");
    EXPECT_EQ(networkStatusName(2), "WanReachable");
    EXPECT_EQ(networkStatusName(3), "");
    EXPECT_EQ(networkStatusName(-1), "");
    EXPECT_EQ(reachabilityFlagLetters(0), "-- -------");
    EXPECT_EQ(reachabilityFlagLetters(0x7003f), "WR tcCiDld");
    EXPECT_EQ(reachabilityFlagLetters(kFlagReachable | kFlagIsDirect), "-R ------d");
}

namespace {

// Packs dotted IPv4 text into its four raw bytes, the form that setAddress and the address
// attributes take.
std::string ipv4(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

// The same for IPv6, giving sixteen bytes.
std::string ipv6(const char* text) {
    in6_addr address{};
    inet_pton(AF_INET6, text, &address);
    return std::string(reinterpret_cast<const char*>(&address), sizeof address);
}

constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

} // namespace

// Each case starts from a fresh NetworkState and asks for one family's word. A down link,
// loopback, a 169.254 or fe80 address, a tentative IPv6 address, an address of the other family,
// or an address on an unknown link each give 0. A permanent global IPv6 address counts. A wired
// link beside the mobile one drops IsWWAN, leaving plain Reachable.
TEST(ReachabilityRulesTest, NetworkStateReducesToOneFlagWord) {
    struct Address {
        int index;
        int family;
        std::string bytes;
        uint32_t flags;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<int, LinkState>> links;
        std::vector<Address> addresses;
        int family;
        uint32_t expected;
    };
    // The third LinkState value marks a mobile link; wwan's true is what adds IsWWAN.
    const LinkState eth{"eth0", kUpRunning, false};
    const LinkState wwan{"wwan0", kUpRunning, true};
    const LinkState lo{"lo", kUpRunning | IFF_LOOPBACK, false};
    const Case cases[] = {
        {"a running link with an IPv4 address", {{2, eth}}, {{2, AF_INET, ipv4("192.168.1.5"), 0}}, AF_INET,
         kFlagReachable},
        {"the same link down", {{2, {"eth0", IFF_UP, false}}}, {{2, AF_INET, ipv4("192.168.1.5"), 0}}, AF_INET, 0},
        {"loopback only", {{1, lo}}, {{1, AF_INET, ipv4("127.0.0.1"), 0}, {1, AF_INET6, ipv6("::1"), 0}}, AF_INET, 0},
        {"an IPv4 link seen by the IPv6 monitor", {{2, eth}}, {{2, AF_INET, ipv4("192.168.1.5"), 0}}, AF_INET6, 0},
        {"link-local IPv6 only", {{2, eth}}, {{2, AF_INET6, ipv6("fe80::1"), 0}}, AF_INET6, 0},
        {"a global IPv6 address still tentative", {{2, eth}}, {{2, AF_INET6, ipv6("2001:db8::1"), IFA_F_TENTATIVE}},
         AF_INET6, 0},
        {"a global IPv6 address", {{2, eth}}, {{2, AF_INET6, ipv6("2001:db8::1"), IFA_F_PERMANENT}}, AF_INET6,
         kFlagReachable},
        {"a 169.254 address", {{2, eth}}, {{2, AF_INET, ipv4("169.254.7.7"), 0}}, AF_INET, 0},
        {"the mobile network only", {{3, wwan}}, {{3, AF_INET, ipv4("10.64.0.2"), 0}}, AF_INET,
         kFlagReachable | kFlagIsWWAN},
        {"mobile and wired together count as the local network",
         {{2, eth}, {3, wwan}},
         {{2, AF_INET, ipv4("192.168.1.5"), 0}, {3, AF_INET, ipv4("10.64.0.2"), 0}},
         AF_INET,
         kFlagReachable},
        {"an address whose link is unknown", {}, {{9, AF_INET, ipv4("192.168.1.5"), 0}}, AF_INET, 0},
    };
    for (const Case& c : cases) {
        NetworkState state;
        for (const auto& [index, link] : c.links) {
            state.setLink(index, link);
        }
        for (const Address& a : c.addresses) {
            state.setAddress(a.index, a.family, a.bytes, a.flags);
        }
        EXPECT_EQ(state.reachabilityFlags(c.family), c.expected) << c.what;
    }
}

// The setters and removers return whether the table changed. Repeating identical data returns
// false, and new flags on the same address return true. Removing an address that is not there
// returns false.
TEST(ReachabilityRulesTest, NetworkStateReportsOnlyRealChanges) {
    NetworkState state;
    const LinkState eth{"eth0", kUpRunning, false};
    EXPECT_TRUE(state.setLink(2, eth));
    EXPECT_FALSE(state.setLink(2, eth));
    EXPECT_TRUE(state.setAddress(2, AF_INET, ipv4("10.0.0.1"), 0));
    EXPECT_FALSE(state.setAddress(2, AF_INET, ipv4("10.0.0.1"), 0));
    EXPECT_TRUE(state.setAddress(2, AF_INET, ipv4("10.0.0.1"), IFA_F_PERMANENT));
    EXPECT_FALSE(state.removeAddress(2, AF_INET, ipv4("10.0.0.2")));
    // A removed link takes its addresses along: a new link of that index starts bare.
    EXPECT_TRUE(state.removeLink(2));
    state.setLink(2, eth);
    EXPECT_EQ(state.reachabilityFlags(AF_INET), 0u);
}

namespace {

// Builds rtnetlink datagrams the way the kernel lays them out.
class MessageBuilder {
public:
    // Appends an ifinfomsg followed by IFLA_IFNAME with its NUL counted: "ppp0" gives rta_len
    // RTA_LENGTH(5) = 9, which is padded to 12 bytes.
    MessageBuilder& link(uint16_t type, int index, unsigned flags, const char* name) {
        const size_t start = begin(type, sizeof(ifinfomsg));
        ifinfomsg info{};
        info.ifi_index = index;
        info.ifi_flags = flags;
        put(&info, sizeof info);
        attribute(IFLA_IFNAME, name, std::strlen(name) + 1);
        end(start);
        return *this;
    }
    // IFA_LOCAL is written only for a non-empty local, while IFA_ADDRESS is always written, so a
    // test can show which of the two the parser reads.
    MessageBuilder& address(uint16_t type, int index, int family, const std::string& local, const std::string& peer) {
        const size_t start = begin(type, sizeof(ifaddrmsg));
        ifaddrmsg info{};
        info.ifa_family = static_cast<unsigned char>(family);
        info.ifa_index = static_cast<unsigned>(index);
        put(&info, sizeof info);
        if (!local.empty()) {
            attribute(IFA_LOCAL, local.data(), local.size());
        }
        attribute(IFA_ADDRESS, peer.data(), peer.size());
        end(start);
        return *this;
    }
    // DONE gets a bare int body and ERROR a full nlmsgerr, both starting with the error code. The
    // sequence number is set on the saved header, which end then copies over the placeholder.
    MessageBuilder& control(uint16_t type, uint32_t sequence, int error = 0) {
        const size_t start = begin(type, type == NLMSG_ERROR ? sizeof(nlmsgerr) : sizeof(int));
        bytes_.back().nlmsg_seq = sequence;
        nlmsgerr body{};
        body.error = error;
        put(&body, type == NLMSG_ERROR ? sizeof body : sizeof(int));
        end(start);
        return *this;
    }
    const char* data() const { return reinterpret_cast<const char*>(raw_.data()); }
    size_t size() const { return raw_.size(); }

private:
    // Writes a header with only the type set, keeps a copy in bytes_ (replacing any earlier one)
    // for later patching, and returns the offset where this message starts.
    size_t begin(uint16_t type, size_t) {
        const size_t start = raw_.size();
        nlmsghdr header{};
        header.nlmsg_type = type;
        put(&header, sizeof header);
        bytes_.assign(1, header);
        return start;
    }
    // nlmsg_len covers everything from start, padding included, so the finished header can only be
    // written back once the body is complete.
    void end(size_t start) {
        bytes_.back().nlmsg_len = static_cast<uint32_t>(raw_.size() - start);
        std::memcpy(raw_.data() + start, &bytes_.back(), sizeof(nlmsghdr));
    }
    // rta_len counts header plus payload but not the padding that put adds afterwards.
    void attribute(uint16_t type, const void* data, size_t length) {
        rtattr header{};
        header.rta_type = type;
        header.rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
        put(&header, sizeof header);
        put(data, length);
    }
    // Each piece is padded to NLMSG_ALIGN, four bytes, so every following header starts where the
    // netlink macros expect it.
    void put(const void* data, size_t length) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        raw_.insert(raw_.end(), bytes, bytes + length);
        raw_.resize(NLMSG_ALIGN(raw_.size()));
    }
    std::vector<unsigned char> raw_;
    // Holds only the header of the message being built.
    std::vector<nlmsghdr> bytes_;
};

// Probe stub under which no parsed link counts as mobile.
bool neverWwan(const std::string&) { return false; }

} // namespace

// applyRtnetlinkMessages returns whether it applied the buffer. It sets done on NLMSG_DONE for the
// awaited sequence (7); the removal batch has no control message, so done stays false. An
// NLMSG_ERROR carrying a negative errno for the awaited sequence throws SyscallException.
TEST(ReachabilityRulesTest, RtnetlinkMessagesUpdateTheState) {
    // Installed for this test and cleared at its end so that other tests see no stub.
    setWwanProbe(&neverWwan);
    NetworkState state;
    bool done = false;
    bool overrun = false;
    MessageBuilder batch;
    // On a point-to-point link IFA_ADDRESS is the peer's: ours is IFA_LOCAL.
    batch.link(RTM_NEWLINK, 4, kUpRunning, "ppp0")
        .address(RTM_NEWADDR, 4, AF_INET, ipv4("10.8.0.2"), ipv4("10.8.0.1"))
        .control(NLMSG_DONE, 7);
    EXPECT_TRUE(applyRtnetlinkMessages(state, batch.data(), batch.size(), 7, done, overrun));
    EXPECT_TRUE(done);
    EXPECT_FALSE(overrun);
    ASSERT_NE(state.link(4), nullptr);
    EXPECT_EQ(state.link(4)->name, "ppp0");
    EXPECT_EQ(state.reachabilityFlags(AF_INET), kFlagReachable);

    MessageBuilder removal;
    removal.address(RTM_DELADDR, 4, AF_INET, ipv4("10.8.0.2"), ipv4("10.8.0.1"));
    done = false;
    EXPECT_TRUE(applyRtnetlinkMessages(state, removal.data(), removal.size(), 0, done, overrun));
    EXPECT_FALSE(done);
    EXPECT_EQ(state.reachabilityFlags(AF_INET), 0u);

    MessageBuilder refused;
    refused.control(NLMSG_ERROR, 9, -EPERM);
    EXPECT_THROW(applyRtnetlinkMessages(state, refused.data(), refused.size(), 9, done, overrun), SyscallException);
    // A truncated datagram is ignored, not read past its end.
    EXPECT_FALSE(applyRtnetlinkMessages(state, batch.data(), 10, 0, done, overrun));
    setWwanProbe(nullptr);
}

