// Decisions of the accepting side of a handshake (answers, reach, which
// connections may hold a handshake), and the token headers a connecting
// side sends.

#include "core/ServerHandshakeRules.h"
#include "core/TTidelinkAuthenticatedTransport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace tidelink::service;

TEST(ServerHandshakeRulesTest, VerdictsMapToResponseHeads) {
    struct Case {
        int32_t verdict;
        ServerHandshakeRules::Answer answer;
    };
    const Case cases[] = {
        {AuthResultCode::SUCCESS, {200, "OK"}},
        {AuthResultCode::NOT_AUTHORIZED, {401, "Unauthorized"}},
        {AuthResultCode::INVALID_AUTHORIZATION_RECORD, {401, "Invalid"}},
        {AuthResultCode::USER_REJECTED, {401, "Not Authenticated"}},
        {AuthResultCode::NO_AUTHORIZATION_RECORD, {401, "Not Authenticated"}},
        {AuthResultCode::INVALID_NONCE, {401, "Not Authenticated"}},
        {999, {401, "Not Authenticated"}},
        {-1, {401, "Not Authenticated"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerHandshakeRules::answerFor(c.verdict), c.answer) << c.verdict;
    }
}

TEST(ServerHandshakeRulesTest, AccessLevelsDecideReachAndTokenlessVerdict) {
    struct Case {
        int32_t accessLevel;
        bool reachable;
        int32_t verdict;
    };
    const Case cases[] = {
        {AccessLevel::ALL, true, AuthResultCode::SUCCESS},
        {AccessLevel::HIDDEN, true, AuthResultCode::SUCCESS},
        {AccessLevel::LOCAL, false, AuthResultCode::SUCCESS},
        {AccessLevel::LOCAL | AccessLevel::HIDDEN, false, AuthResultCode::SUCCESS},
        {AccessLevel::GUEST, true, AuthResultCode::NO_AUTHORIZATION_RECORD},
        {AccessLevel::FAMILY, true, AuthResultCode::NO_AUTHORIZATION_RECORD},
        {AccessLevel::ACCOUNT | AccessLevel::DOVAVA, true, AuthResultCode::NO_AUTHORIZATION_RECORD},
        {AccessLevel::DOVAVA, true, AuthResultCode::SUCCESS},
        {AccessLevel::APPLICATION, true, AuthResultCode::SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerHandshakeRules::isReachableFromNetwork(c.accessLevel), c.reachable) << c.accessLevel;
        EXPECT_EQ(ServerHandshakeRules::verdictWithoutTokenService(c.accessLevel), c.verdict) << c.accessLevel;
    }
}

TEST(ServerHandshakeRulesTest, TokenHeadersOnlyForATokenWithASecret) {
    auto token = [](std::string secret, int64_t nonce) {
        AuthToken t;
        t.hashedSecret = std::move(secret);
        t.nonce = nonce;
        return t;
    };
    auto service = [](std::string sid, int32_t accessLevel) {
        Description d;
        d.sid = std::move(sid);
        d.accessLevel = accessLevel;
        return d;
    };
    struct Case {
        AuthToken token;
        Description target;
        HeaderMap expected;
    };
    const Case cases[] = {
        {token("", 77), service("svc", AccessLevel::DOVAVA), {}},
        {token("s3", -5), service("svc", AccessLevel::GUEST),
         {{"x-zove-dev-token", "s3"}, {"x-zove-dev-nonce", "-5"}}},
        {token("s3", 9007199254740993), service("svc", AccessLevel::DOVAVA | AccessLevel::GUEST),
         {{"x-zove-dev-token", "s3"}, {"x-zove-dev-nonce", "9007199254740993"},
          {"x-zove-dev-veri-data", "sid:svc,aa:y"}}},
        {token("s3", 1), service("", AccessLevel::DOVAVA), {{"x-zove-dev-token", "s3"}, {"x-zove-dev-nonce", "1"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TTidelinkAuthenticatedTransport::tokenHeaders(c.token, c.target), c.expected)
            << c.token.hashedSecret << " " << c.target.sid;
    }
}

namespace {
using Running = std::vector<ServerHandshakeRules::RunningHandshake>;

// "a" idle, "A" answering: one letter per handshake, oldest first; the
// letter names the peer.
Running handshakes(const std::string& peers) {
    Running running;
    for (char c : peers) {
        const bool idle = std::islower(static_cast<unsigned char>(c)) != 0;
        running.push_back({std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c)))), idle});
    }
    return running;
}
} // namespace

TEST(ServerHandshakeRulesTest, APeerStartsHandshakesUpToItsCap) {
    struct Case {
        std::string running;
        std::string peer;
        bool mayStart;
    };
    const Case cases[] = {
        {"", "a", true},
        {"aaa", "a", true},
        {"aaaa", "a", false},
        {"aAaA", "a", false},
        {"aaaabbbb", "c", true},
        {"aaaabbb", "b", true},
        {"aaaaaaaa", "b", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerHandshakeRules::mayStartHandshake(handshakes(c.running), c.peer, 4), c.mayStart)
            << c.running << " + " << c.peer;
    }
}

TEST(ServerHandshakeRulesTest, AtTheCapTheBusiestPeersOldestIdleHandshakeGoes) {
    struct Case {
        std::string running;
        size_t cap;
        std::string newcomer;
        std::optional<size_t> dropped;
    };
    const Case cases[] = {
        {"", 4, "z", std::nullopt},
        {"abc", 4, "z", std::nullopt},
        // One peer holds every slot: its oldest.
        {"aaaa", 4, "z", 0},
        // The busiest peer, not the oldest handshake.
        {"abbb", 4, "z", 1},
        {"ababb", 5, "z", 1},
        // Its oldest idle one; answering handshakes end on their own.
        {"bAAaa", 5, "z", 3},
        // A tie: the peer whose oldest idle handshake is older.
        {"abba", 4, "z", 0},
        {"bAab", 4, "z", 0},
        // The busiest peer has nothing idle: the next busiest.
        {"AAAbc", 5, "z", 3},
        {"AAAA", 4, "z", std::nullopt},
        // Above the cap (a dropped handshake still ending) too.
        {"aaaaab", 4, "z", 0},
        // A newcomer whose peer runs fewer takes a slot of the busiest...
        {"abbb", 4, "a", 1},
        // ...but one from among the busiest peers does not.
        {"abbb", 4, "b", std::nullopt},
        {"aabb", 4, "a", std::nullopt},
        {"a", 1, "a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerHandshakeRules::handshakeToDrop(handshakes(c.running), c.newcomer, c.cap), c.dropped)
            << c.running << " cap " << c.cap << " + " << c.newcomer;
    }
}

TEST(ServerHandshakeRulesTest, TheLastDescriptorsBelowTheLimitAreKept) {
    struct Case {
        int descriptor;
        uint64_t limit;
        size_t reserve;
        bool leaves;
    };
    const Case cases[] = {
        {767, 1024, 256, true},
        {768, 1024, 256, false},
        {1023, 1024, 256, false},
        {3, 1024, 0, true},
        {1023, 1024, 0, true},
        // A limit below the reserve leaves the network nothing.
        {3, 200, 256, false},
        // No limit at all.
        {1000000, UINT64_MAX, 256, true},
        // Not a socket: nothing to judge.
        {-1, 1024, 256, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerHandshakeRules::leavesDescriptorReserve(c.descriptor, c.limit, c.reserve), c.leaves)
            << c.descriptor << " of " << c.limit << " keeping " << c.reserve;
    }
}
