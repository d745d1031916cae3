/*
 * Drives CheckNetworkPolicy with a FakeBrowser and a ManualMainQueue whose virtual clock each test
 * moves on by hand. It then checks the notifications posted through a real NotificationCenter, the
 * console lines, and how often a browse was started and cancelled. The tests show that one check
 * runs a single browse of "_zove-dozez._tcp". If no denial arrives within one second, it posts
 * networkPolicyOK. A denial posts networkPolicyDenied instead. A failure is only logged, and a
 * first run posts nothing.
 */
#include "app/network/CheckNetworkPolicy.h"
#include "app/base/NotificationCenter.h"
#include "tests/support/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using orbelle::app::CheckNetworkPolicy;
using orbelle::app::LocalNetworkBrowser;
using Kind = LocalNetworkBrowser::Event::Kind;

namespace {

// Stands in for the Avahi client: the test says what the daemon answers.
struct FakeBrowse {
    // The counts and captured handler sit outside the browser, so the test can still read them
    // after the policy has freed the FakeBrowser it was given.
    int started = 0;
    int cancelled = 0;
    std::string serviceType;
    LocalNetworkBrowser::Handler handler;
    // Answered from inside start(), as a refused client does.
    std::vector<LocalNetworkBrowser::Event> atStart;
};

class FakeBrowser final : public LocalNetworkBrowser {
public:
    explicit FakeBrowser(FakeBrowse& state) : state_(state) {}
    // Events in atStart reach the handler before start() returns, so the policy sees them while it
    // is still inside its own call.
    void start(const std::string& serviceType, Handler handler) override {
        ++state_.started;
        state_.serviceType = serviceType;
        state_.handler = std::move(handler);
        for (const Event& event : state_.atStart)
            state_.handler(event);
    }
    void cancel() override {
        ++state_.cancelled;
        // Dropping the handler makes a later emit() fail its ASSERT, so an event sent after
        // cancel() cannot reach the policy by accident.
        state_.handler = nullptr;
    }

private:
    FakeBrowse& state_;
};

class CheckNetworkPolicyTest : public ::testing::Test {
protected:
    CheckNetworkPolicy::Parts parts() {
        CheckNetworkPolicy::Parts parts;
        parts.mainQueue = &queue;
        parts.notifications = &center;
        // Every browser made by the factory shares the one FakeBrowse, so the counts add up across
        // probes: a second probe raises started to 2.
        parts.browsers = [this] { return std::make_unique<FakeBrowser>(browse); };
        parts.console = [this](const std::string& line) { log.push_back(line); };
        return parts;
    }
    void emit(Kind kind, std::string text = {}) {
        // Fails the test when no browse is running, either because none started or because
        // cancel() already dropped the handler.
        ASSERT_TRUE(browse.handler);
        browse.handler({kind, std::move(text)});
    }

    orbelletest::ManualMainQueue queue;
    orbelle::app::NotificationCenter center;
    FakeBrowse browse;
    std::vector<std::string> log;
    std::vector<std::string> posted;
    // The subscriptions are declared after center, so they are built after it and destroyed before
    // it.
    orbelle::app::NotificationCenter::Subscription ok =
        center.subscribe("networkPolicyOK", [this](const std::any&) { posted.push_back("OK"); });
    orbelle::app::NotificationCenter::Subscription denied =
        center.subscribe("networkPolicyDenied", [this](const std::any&) { posted.push_back("Denied"); });
};

TEST_F(CheckNetworkPolicyTest, TwoCallsWithinTheSecondRunOneProbeAndPostOneOK) {
    CheckNetworkPolicy policy(parts());
    policy.checkWithFirstRun(false);
    emit(Kind::Setup);
    emit(Kind::Ready);
    // The second call comes 500 ms in. It only logs "already checking" and starts no new browse.
    queue.advance(500ms);
    policy.checkWithFirstRun(false);
    queue.advance(499ms);
    // 500 + 499 = 999 ms have passed, which is still short of the one-second mark.
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(policy.isChecking());
    // This 1 ms reaches 1000 ms, where OK is posted. The further 5 s show that nothing else
    // follows.
    queue.advance(1ms);
    queue.advance(5s);
    EXPECT_EQ(posted, std::vector<std::string>{"OK"});
    EXPECT_EQ(browse.started, 1);
    EXPECT_EQ(browse.cancelled, 1);
    EXPECT_EQ(browse.serviceType, "_zove-dozez._tcp");
    EXPECT_FALSE(policy.isChecking());
    EXPECT_EQ(log, (std::vector<std::string>{"[CheckNetworkPolicy] setup", "[CheckNetworkPolicy] ready",
                                             "[CheckNetworkPolicy] already checking",
                                             "[CheckNetworkPolicy] done"}));
    // Idle again: the next call probes anew.
    policy.checkWithFirstRun(false);
    EXPECT_EQ(browse.started, 2);
}

TEST_F(CheckNetworkPolicyTest, ADenialBeforeTheSecondPostsOnlyDenied) {
    CheckNetworkPolicy policy(parts());
    policy.checkWithFirstRun(false);
    // The denial arrives at 300 ms, before the one-second timer fires.
    queue.advance(300ms);
    emit(Kind::PolicyDenied, "Access denied");
    queue.advance(5s);
    EXPECT_EQ(posted, std::vector<std::string>{"Denied"});
    // No timer is left, so the denial cancelled the pending OK rather than merely racing ahead of
    // it.
    EXPECT_EQ(queue.activeTimers(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"[CheckNetworkPolicy] waiting Access denied",
                                             "[CheckNetworkPolicy] ERROR: kDNSServiceErr_PolicyDenied",
                                             "[CheckNetworkPolicy] done"}));
}

TEST_F(CheckNetworkPolicyTest, AClientRefusedAtOnceIsDeniedAfterTheCallReturns) {
    browse.atStart = {{Kind::PolicyDenied, "Access denied"}};
    CheckNetworkPolicy policy(parts());
    policy.checkWithFirstRun(false);
    // The browser is freed on the main queue, never inside its own callback.
    EXPECT_EQ(browse.cancelled, 0);
    EXPECT_TRUE(posted.empty());
    queue.advance(2s);
    EXPECT_EQ(posted, std::vector<std::string>{"Denied"});
    EXPECT_EQ(browse.cancelled, 1);
}

TEST_F(CheckNetworkPolicyTest, AFailureOnlyLogsAndTheTimerStillPostsOK) {
    browse.atStart = {{Kind::Failed, "Daemon not running"}};
    CheckNetworkPolicy policy(parts());
    policy.checkWithFirstRun(false);
    // After a failure the probe waits for its timer like a silent browse does: nothing at 999 ms,
    // OK at exactly 1000 ms.
    queue.advance(999ms);
    EXPECT_TRUE(posted.empty());
    queue.advance(1ms);
    EXPECT_EQ(posted, std::vector<std::string>{"OK"});
    EXPECT_EQ(log, (std::vector<std::string>{"[CheckNetworkPolicy] failed", "[CheckNetworkPolicy] done"}));
}

TEST_F(CheckNetworkPolicyTest, AFirstRunPostsNothingAndALateDenialIsNotSeen) {
    CheckNetworkPolicy policy(parts());
    policy.checkWithFirstRun(true);
    // A copy is taken because cancel() clears browse.handler, and this copy lets the test deliver
    // an event after the stop.
    LocalNetworkBrowser::Handler stale = browse.handler;
    queue.advance(1s);
    EXPECT_TRUE(posted.empty());
    EXPECT_FALSE(policy.isChecking());
    // A denial that slips through after the stop changes nothing.
    stale({Kind::PolicyDenied, "Access denied"});
    queue.advance(1s);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(log.back(), "[CheckNetworkPolicy] ERROR: kDNSServiceErr_PolicyDenied");
    EXPECT_EQ(std::count(log.begin(), log.end(), "[CheckNetworkPolicy] done"), 1);
}

TEST_F(CheckNetworkPolicyTest, WithoutNetworkConditionsBothPathQuestionsAnswerFalse) {
    CheckNetworkPolicy policy(parts());
    EXPECT_FALSE(policy.isConstrained());
    EXPECT_FALSE(policy.isUsingVPN());
}

} // namespace
