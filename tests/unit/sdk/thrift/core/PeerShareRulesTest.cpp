// How a server that other devices reach shares its workers and, at its
// cap, its connections between peers. (Holding and dropping connections
// without turns are the handshake admission's rules too, tested with
// those.)

#include "sdk/thrift/core/PeerShareRules.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

using tidelink::service::PeerShareRules;

namespace {

// One letter per waiting request, in arrival order; the letter names the
// peer, "-" a caller in this process.
std::vector<PeerShareRules::Waiting> waiting(const std::string& peers, std::map<std::string, uint64_t> turns = {}) {
    std::vector<PeerShareRules::Waiting> out;
    for (char c : peers) {
        const std::string peer = c == '-' ? std::string() : std::string(1, c);
        out.push_back({peer, turns[peer]});
    }
    return out;
}

} // namespace

TEST(PeerShareRulesTest, AFreeWorkerServesTheWaitingPeerWhoseTurnIsLongestPast) {
    struct Case {
        const char* name;
        std::string waiting;
        std::map<std::string, size_t> inProgress;
        std::map<std::string, uint64_t> turns;
        size_t budget;
        std::optional<size_t> next;
    };
    const Case cases[] = {
        {"nothing waits", "", {}, {}, 1, std::nullopt},
        {"first come, first served among peers never served", "abc", {}, {}, 1, 0},
        {"a peer at its budget waits", "aab", {{"a", 1}}, {}, 1, 2},
        {"every waiting peer at its budget", "aab", {{"a", 1}, {"b", 1}}, {}, 1, std::nullopt},
        // Peers that ask back to back were all served lately: a newcomer
        // is next, however many of their requests came before it.
        {"a newcomer before busy peers", "abcdabcde", {}, {{"a", 7}, {"b", 8}, {"c", 5}, {"d", 6}}, 1, 8},
        {"the turn longest past", "abc", {}, {{"a", 7}, {"b", 3}, {"c", 5}}, 1, 1},
        {"fewer in progress before an older turn", "abc", {{"a", 1}, {"c", 1}}, {{"b", 9}}, 2, 1},
        {"this process's callers have no budget", "-a", {{"", 5}, {"a", 1}}, {}, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeerShareRules::nextRequest(waiting(c.waiting, c.turns), c.inProgress, c.budget), c.next) << c.name;
    }
}

// At the cap the waiting connection of a peer that holds the most goes,
// the one whose peer was served last: a peer whose connections ask back to
// back (or come back on new ones) cannot push out a newcomer's first
// request, however many addresses it has.
TEST(PeerShareRulesTest, AtTheCapThePeerServedLastGivesWay) {
    using Held = PeerShareRules::Held;
    struct Case {
        const char* name;
        std::vector<Held> held;
        std::string newcomer;
        std::optional<size_t> dropped;
    };
    const Case cases[] = {
        {"the oldest when none was served", {{"a", true, 0}, {"b", true, 0}, {"c", true, 0}}, "z", 0},
        {"the peer served last", {{"a", true, 0}, {"b", true, 7}, {"c", true, 3}}, "z", 1},
        {"a newcomer's connection stays", {{"a", true, 4}, {"n", true, 0}, {"c", true, 5}}, "z", 2},
        {"the oldest of the peer served last", {{"b", true, 5}, {"a", true, 2}, {"c", true, 5}}, "z", 0},
        {"a connection being served stays", {{"a", true, 0}, {"b", false, 9}, {"c", true, 1}}, "z", 2},
        // The peer that holds the most goes first, served or not.
        {"the busiest peer first", {{"a", true, 0}, {"a", true, 0}, {"b", true, 9}}, "z", 0},
        {"nothing idle", {{"a", false, 1}, {"b", false, 1}, {"c", false, 1}}, "z", std::nullopt},
        {"a newcomer of a peer that holds as many", {{"a", true, 4}, {"b", true, 4}, {"c", true, 0}}, "c",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeerShareRules::connectionToDrop(c.held, c.newcomer, c.held.size()), c.dropped) << c.name;
    }
}

TEST(PeerShareRulesTest, BelowTheCapNothingGoes) {
    const std::vector<PeerShareRules::Held> held = {{"a", true, 3}, {"a", true, 3}};
    EXPECT_EQ(PeerShareRules::connectionToDrop(held, "z", 3), std::nullopt);
    EXPECT_TRUE(PeerShareRules::mayHold(held, "z", 2));
    EXPECT_FALSE(PeerShareRules::mayHold(held, "a", 2));
}
