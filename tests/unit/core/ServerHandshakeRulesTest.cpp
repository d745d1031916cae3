// Decisions of the accepting side of a handshake, and the token headers a
// connecting side sends.

#include "core/ServerHandshakeRules.h"
#include "core/TTidelinkAuthenticatedTransport.h"

#include <gtest/gtest.h>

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
