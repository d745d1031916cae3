/*
 * Tests for the TidePlay entry points. getInstance must return one shared instance however many
 * threads ask, and its discovery side must be that same object. An instance without a weak
 * self-reference cannot hand out its discovery side. A transport manager exists only while the
 * core is started and not suspended.
 */
#include "platform/linux/LinuxStackPlatform.h"
#include "tideplay/core/TidePlay.h"
#include "tideplay/core/TidePlayImpl.h"
#include "tests/unit/tideplay/core/FakeStackServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Eight threads race on getInstance; their raw pointers collapse to a single value in the set.
TEST(TidePlayInstance, OneInstanceForEveryThread) {
    std::vector<std::shared_ptr<tideplay::TidePlay>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = tideplay::TidePlay::getInstance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<tideplay::TidePlay*> distinct;
    for (const auto& instance : seen) {
        distinct.insert(instance.get());
    }
    EXPECT_EQ(distinct.size(), 1u);
    // The discovery side shares the instance.
    auto discovery = seen[0]->getDiscoveryManager();
    // Both pointers are cast to TidePlayImpl* because the discovery manager is a different
    // interface. Raw pointers to two base subobjects could differ even when they belong to the
    // same object.
    EXPECT_EQ(dynamic_cast<tideplay::TidePlayImpl*>(discovery.get()),
              dynamic_cast<tideplay::TidePlayImpl*>(seen[0].get()));
}

// An instance nobody owns (its weak self-reference does not lock) hands out
// no discovery side.
TEST(TidePlayInstance, DiscoveryManagerOfAnInstanceThatIsGoneThrows) {
    // The services factory makes a fresh fake each time. setSelf stores the weak reference that
    // getDiscoveryManager locks. `orphan` never gets one, so locking it throws std::bad_weak_ptr.
    tideplay::TidePlayImpl::Environment environment;
    environment.services = [] { return std::make_shared<playercore::FakeStackServices>(); };
    auto api = std::make_shared<tideplay::TidePlayImpl>(environment);
    api->setSelf(api);
    EXPECT_TRUE(api->getDiscoveryManager());
    tideplay::TidePlayImpl orphan(environment);
    EXPECT_THROW(orphan.getDiscoveryManager(), std::bad_weak_ptr);
}

TEST(TidePlayInstance, TransportManagerEmptyUntilStartedAndWhileSuspended) {
    // Transport managers read this machine's interfaces.
    tideplay::installLinuxStackPlatformOnce();
    tideplay::TidePlayImpl::Environment environment;
    // The factory returns the same fake every time, so the core always talks to one object.
    auto services = std::make_shared<playercore::FakeStackServices>();
    environment.services = [services] { return services; };
    auto api = std::make_shared<tideplay::TidePlayImpl>(environment);
    api->setSelf(api);
    EXPECT_FALSE(api->getTransportManager({}));
    playercore::RecordingStateListener state;
    api->initialize({}, &state, nullptr);
    ASSERT_TRUE(state.waitFor("initialized"));
    auto first = api->getTransportManager({});
    ASSERT_TRUE(first);
    // A second initialize tells its listener at once and changes nothing.
    playercore::RecordingStateListener late;
    api->initialize({{"access-token", "other"}}, &late, nullptr);
    EXPECT_EQ(late.count("initialized"), 1u);
    EXPECT_EQ(api->getTransportManager({}), first);
    // Equal settings give back the same manager. Different settings give a different one.
    EXPECT_NE(api->getTransportManager({{"CONNECT_TIMEOUT", "500"}}), first);
    api->suspend();
    // While suspended, no transport manager is handed out; after resume one is handed out again.
    EXPECT_FALSE(api->getTransportManager({}));
    api->resume();
    EXPECT_TRUE(api->getTransportManager({}));
    api->destroy();
}

} // namespace
