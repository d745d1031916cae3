/*
 * Integration tests that drive a TidePlayImpl built on real LinuxStackServices, whose discovery
 * manager is a fake that logs its calls to a Journal. Device records are injected straight into
 * the process-wide ServiceRouter, or expired through a posted Expired message, and the tests check
 * the endpoint lists that RecordingDiscoveryListener instances receive. The fixture points the XDG
 * folders at a temporary folder, drains leftover router records and builds the api before each
 * test. Most calls need initialize and the "initialized" state first. Tests that pass their own
 * state listener or log sink call destroy before those objects go out of scope.
 */
#include "interfaces/registrar/RegistrarCb.h"
#include "core/registry/ExplorerMessage.h"
#include "core/messaging/MessageableThread.h"
#include "core/registry/ServiceRouter.h"
#include "platform/linux/LinuxStackServices.h"
#include "tideplay/core/TidePlayImpl.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/RecordRules.h"
#include "tests/unit/tideplay/core/FakeStackServices.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using playercore::FakeDiscoveryManager;
using playercore::Journal;
using playercore::RecordingStateListener;
using tideplay::IdFilter;
using tideplay::ServiceEndpoint;
using tideplay::TidePlayImpl;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::ServiceRouter;
using tidelink::service::makeInetRoute;

// Keeps every list it is told; can be made to hold a delivery until released.
class RecordingDiscoveryListener : public tideplay::DiscoveryListener {
public:
    // The list is stored and waiters are woken before the hold check, so waitForCount sees a held
    // delivery. While holding_ is true this blocks the delivering thread, and wait releases mutex_
    // so hold(false) can take it.
    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) override {
        std::unique_lock lock(mutex_);
        lists_.push_back(endpoints);
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }

    // Waits (at most 10 s) for a list that passes the test.
    bool waitForList(const std::function<bool(const std::vector<ServiceEndpoint>&)>& test) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return !lists_.empty() && test(lists_.back());
        });
    }
    // Counts every delivery, including repeats of an unchanged list.
    bool waitForCount(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return lists_.size() >= count; });
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return lists_.size();
    }
    // Returns a copy, so callers can iterate while further deliveries arrive.
    std::vector<std::vector<ServiceEndpoint>> lists() {
        std::lock_guard lock(mutex_);
        return lists_;
    }
    // The flag changes under the lock, and the notify comes after the lock is released. This wakes
    // a held servicesAvailable so it re-checks holding_.
    void hold(bool on) {
        {
            std::lock_guard lock(mutex_);
            holding_ = on;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<ServiceEndpoint>> lists_;
    // False by default, so deliveries return at once unless a test calls hold(true).
    bool holding_ = false;
};

// Keeps the endpoint order, so a comparison with {"TV1", "TV2"} also checks the order of delivery.
std::vector<std::string> uuids(const std::vector<ServiceEndpoint>& endpoints) {
    std::vector<std::string> out;
    for (const auto& endpoint : endpoints) {
        out.push_back(endpoint.getDeviceUuid());
    }
    return out;
}

// A device with a single "inet" route at the given IPv4 address, an empty second argument and
// ports 4000 and 4001.
Device tv(const std::string& uuid, const std::string& ipv4) {
    Device device;
    device.uuid = uuid;
    device.friendlyName = "TV " + uuid;
    device.__set_routes({{"inet", makeInetRoute(ipv4, "", 4000, 4001)}});
    return device;
}

// security defaults to 0. The first test passes 9 for a player that must never be listed.
Description service(const std::string& sid, int32_t security = 0) {
    Description description;
    description.sid = sid;
    description.friendlyName = sid;
    description.security = security;
    description.version = 1;
    return description;
}

// The router record goes first, then the Expired message goes to the "discovery-callback" thread,
// the same message kind the mDNS side sends.
void expire(const Device& device, const Description& description) {
    // Only this device's record: deleting by description would take every
    // device's record of the service.
    ServiceRouter::getInstance().removeRouteFromRecords(device.uuid, "inet", description.sid);
    tidelink::base::MessageableThread::postTo(
        "discovery-callback",
        new tidelink::service::ExplorerMessage(tidelink::service::ExplorerMessage::Expired, "mDNS", description, device));
}

class PlayerStackTest : public testing::Test {
protected:
    // The environment variables are set before the api exists, so nothing it persists lands
    // outside the folder. The services factory hands out LinuxStackServices whose discovery
    // callback returns this fixture's fake, so every dm.* call appears in journal.
    PlayerStackTest() {
        // Persisted ids and settings stay inside the test's folder.
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        platform.device.__set_routes({{"inet", makeInetRoute("127.0.0.1", "", 16000, 16016)}});
        // Nothing of an earlier test stays in the process-wide table (taking
        // the records out empties it).
        std::vector<ServiceRouter::ServiceAndDevice> leftOver;
        ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
        TidePlayImpl::Environment environment;
        environment.services = [this] {
            return std::make_shared<tideplay::LinuxStackServices>([this] { return discovery; });
        };
        api = std::make_shared<TidePlayImpl>(environment);
        // setSelf can only run after make_shared has produced the shared_ptr that the api is
        // given.
        api->setSelf(api);
    }

    // destroy runs before reset, and both run before members such as state are destroyed, because
    // members are destroyed in reverse order after this body.
    ~PlayerStackTest() override {
        api->destroy();
        api.reset();
    }

    void start() {
        // No log sink here (nullptr). A fatal ASSERT inside this helper returns from start only,
        // so a caller may still run on.
        api->initialize({{"device-id", "phone-uuid-0001"}, {"log-level", "3"}}, &state, nullptr);
        ASSERT_TRUE(state.waitFor("initialized")) << "the stack never came up";
    }

    // Member order matters: folder must exist before platform uses its path, and journal before
    // discovery is built from it.
    orbelletest::Watchdog watchdog{std::chrono::seconds(120), "player stack test"};
    orbelletest::TempFolder folder;
    orbelletest::TestPlatform platform{folder.path()};
    Journal journal;
    std::shared_ptr<FakeDiscoveryManager> discovery = std::make_shared<FakeDiscoveryManager>(journal);
    RecordingStateListener state;
    std::shared_ptr<TidePlayImpl> api;
};

// Covers the dedup of addListener, complete lists as devices come and go, filtering of a secured
// player, immediate delivery to a late listener, and suspend/resume.
TEST_F(PlayerStackTest, ListenerGetsCompleteListsAsPlayersComeAndGo) {
    orbelletest::LogCapture log;
    // The application's sink receives the stack's lines.
    api->initialize({{"device-id", "phone-uuid-0001"}}, &state, &log);
    ASSERT_TRUE(state.waitFor("initialized"));
    // Published by the core (the device manager also registers itself).
    EXPECT_GE(journal.count("dm.create:zove.dmgr"), 1u);
    auto listener = std::make_shared<RecordingDiscoveryListener>();
    api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl"));
    api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl")); // registered once
    EXPECT_EQ(listener->count(), 0u); // nothing known yet
    // Only the registrar calls the listener's callback: other devices may not.
    std::vector<ServiceRouter::ServiceAndDevice> local;
    ServiceRouter::getInstance().getAllServiceRecords(local);
    size_t callbacks = 0;
    for (const auto& [description, device] : local) {
        // rfind with position 0 is a prefix test for "cb_".
        if (description.sid.rfind("cb_", 0) == 0) {
            ++callbacks;
            EXPECT_EQ(description.accessLevel, tidelink::service::AccessLevel::LOCAL);
        }
    }
    EXPECT_EQ(callbacks, 1u);

    Device tv1 = tv("TV1", "10.9.0.2");
    Device tv2 = tv("TV2", "10.9.0.3");
    // TV1 also offers zove.dmgr, but the filter keeps only zove.thin.pl. Each later list must
    // repeat TV1 alongside any newcomer.
    ServiceRouter::getInstance().addRecord(tv1, std::vector<Description>{service("zove.thin.pl"), service("zove.dmgr")});
    ASSERT_TRUE(listener->waitForList([](const auto& l) { return uuids(l) == std::vector<std::string>{"TV1"}; }));
    ServiceRouter::getInstance().addRecord(tv2, std::vector<Description>{service("zove.thin.pl")});
    ASSERT_TRUE(listener->waitForList(
        [](const auto& l) { return uuids(l) == std::vector<std::string>{"TV1", "TV2"}; }));
    // back()[0] is TV1 because the list order is TV1, TV2, and its deviceIPv4Address comes from
    // the route built by tv().
    EXPECT_EQ(listener->lists().back()[0].getExtendedInfo().get("deviceIPv4Address"), "10.9.0.2");

    // A player that asks for authenticated encryption, without a pinned key:
    // never listed.
    ServiceRouter::getInstance().addRecord(tv("TV3", "10.9.0.4"),
                                           std::vector<Description>{service("zove.thin.pl", 9)});
    // TV3 was added before this expiry, so any list after it would show TV3 if it had been
    // accepted.
    expire(tv2, service("zove.thin.pl"));
    ASSERT_TRUE(listener->waitForList([](const auto& l) { return uuids(l) == std::vector<std::string>{"TV1"}; }));
    for (const auto& list : listener->lists()) {
        for (const auto& endpoint : list) {
            EXPECT_NE(endpoint.getDeviceUuid(), "TV3");
        }
    }
    // The rejection of TV3 is logged through the capture sink exactly once.
    EXPECT_EQ(log.count("because of lack of valid certificate"), 1u);

    // A second listener added while one player is known gets the list at once.
    auto late = std::make_shared<RecordingDiscoveryListener>();
    api->addListener(late, std::make_shared<IdFilter>("zove.thin.pl"));
    // No wait here: the list must already be delivered when addListener returns.
    ASSERT_EQ(late->count(), 1u);
    EXPECT_EQ(uuids(late->lists()[0]), std::vector<std::string>{"TV1"});

    // Suspending expires every other device: the last list is empty.
    api->suspend();
    ASSERT_TRUE(state.waitFor("suspended"));
    ASSERT_TRUE(listener->waitForList([](const auto& l) { return l.empty(); }));
    // While suspended no transport manager is handed out; after resume one is.
    EXPECT_FALSE(api->getTransportManager({}));
    api->resume();
    ASSERT_TRUE(state.waitFor("resumed"));
    EXPECT_TRUE(api->getTransportManager({}));
    api->removeListener(listener);
    api->removeListener(late);
    api->destroy(); // before the sink goes
}

// Refresh fails before start, for a null listener and for a listener never added. The single
// dm.refresh entry shows that none of the failures reached the discovery manager.
TEST_F(PlayerStackTest, RefreshNeedsARunningStackAndAKnownListener) {
    auto listener = std::make_shared<RecordingDiscoveryListener>();
    EXPECT_FALSE(api->refresh(listener)); // not started
    start();
    EXPECT_FALSE(api->refresh(nullptr));
    EXPECT_FALSE(api->refresh(listener));
    api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl"));
    EXPECT_TRUE(api->refresh(listener));
    EXPECT_EQ(journal.count("dm.refresh"), 1u);
    api->removeListener(listener);
}

// A state listener that adds its discovery listener from onInitialized (on
// the core thread) while another caller initialises again: the API, core and
// registry locks must not meet.
TEST_F(PlayerStackTest, AddListenerFromOnInitializedWhileInitializingAgain) {
    auto listener = std::make_shared<RecordingDiscoveryListener>();
    // Both hooks add the same listener, which addListener registers only once.
    state.onInitializedHook = [&] { api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl")); };
    RecordingStateListener second;
    second.onInitializedHook = [&] { api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl")); };
    // The racing initialize runs on its own thread while the main thread initializes, so both
    // onInitialized hooks can run against the api concurrently.
    std::thread racer([&] { api->initialize({{"device-id", "phone-uuid-0001"}}, &second, nullptr); });
    api->initialize({{"device-id", "phone-uuid-0001"}}, &state, nullptr);
    racer.join();
    ASSERT_TRUE(state.waitFor("initialized"));
    ASSERT_TRUE(second.waitFor("initialized"));
    EXPECT_TRUE(api->registry().hasListener(listener));
    api->removeListener(listener);
    api->destroy(); // before `second` goes
}

// A notification is held inside the listener while the listener is removed:
// the removal returns at once, and the callback server ends once the
// notification is done.
TEST_F(PlayerStackTest, RemovingAListenerWhileItsNotificationIsInFlight) {
    // hold(true) comes before TV1 is added, so the first delivery blocks inside servicesAvailable.
    start();
    auto listener = std::make_shared<RecordingDiscoveryListener>();
    api->addListener(listener, std::make_shared<IdFilter>("zove.thin.pl"));
    listener->hold(true);
    Device tv1 = tv("TV1", "10.9.0.2");
    ServiceRouter::getInstance().addRecord(tv1, std::vector<Description>{service("zove.thin.pl")});
    ASSERT_TRUE(listener->waitForCount(1));
    // Returns one future per stopped callback server, here one, while the delivery is still held.
    auto stopped = api->registry().removeListener(listener);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_FALSE(api->registry().hasListener(listener));
    listener->hold(false);
    // The future can only become ready after hold(false) lets the held callback return.
    EXPECT_EQ(stopped[0].wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Later changes reach it no more.
    expire(tv1, service("zove.thin.pl"));
    // other waits for the TV2 list, so the expiry and the new record have been processed before
    // the old listener's count is checked.
    auto other = std::make_shared<RecordingDiscoveryListener>();
    api->addListener(other, std::make_shared<IdFilter>("zove.thin.pl"));
    ServiceRouter::getInstance().addRecord(tv("TV2", "10.9.0.3"), std::vector<Description>{service("zove.thin.pl")});
    ASSERT_TRUE(other->waitForList([](const auto& l) { return uuids(l) == std::vector<std::string>{"TV2"}; }));
    EXPECT_EQ(listener->count(), 1u);
    api->removeListener(other);
}

// Once startCallbackService returns, the server is registered and connectable. After
// stopCallbackService it is gone, and stopping it again yields an invalid future.
TEST_F(PlayerStackTest, CallbackServiceListensBeforeItIsHandedOut) {
    start();
    tidelink::service::DeviceCallback callback;
    auto processor = std::make_shared<tidelink::service::RegistrarCbProcessor>(
        std::make_shared<tidelink::service::RegistrarCbNull>());
    api->startCallbackService(processor, callback);
    EXPECT_EQ(callback.callbackService.sid.rfind("cb_", 0), 0u);
    EXPECT_TRUE(api->servers().contains(callback.callbackService.sid));
    // Connectable now, without waiting.
    auto protocol = tidelink::service::ClientFactory::getProtocolForDescription(callback.callbackService, {});
    EXPECT_NO_THROW(protocol->getTransport()->open());
    protocol->getTransport()->close();
    api->stopCallbackService(callback);
    EXPECT_FALSE(api->servers().contains(callback.callbackService.sid));
    auto again = api->servers().stop(callback.callbackService.sid);
    EXPECT_FALSE(again.valid()); // a second stop changes nothing

    // This overload returns the description as JSON. The first CallbackOptions value, 3, must
    // appear as accessLevel.
    std::string json = api->startCallbackService(processor, tideplay::CallbackOptions{3, 0, 2});
    EXPECT_NE(json.find("\"accessLevel\": 3"), std::string::npos) << json;
    EXPECT_NE(json.find("\"uuid\": \"phone-uuid-0001\""), std::string::npos) << json;
}

// A second destroy after "destroyed" changes nothing, and a fresh initialize with a new state
// listener brings the stack up again.
TEST_F(PlayerStackTest, DestroyThenInitializeStartsAgain) {
    start();
    api->destroy();
    ASSERT_TRUE(state.waitFor("destroyed"));
    api->destroy();
    RecordingStateListener again;
    api->initialize({{"device-id", "phone-uuid-0001"}}, &again, nullptr);
    EXPECT_TRUE(again.waitFor("initialized"));
    api->destroy(); // before `again` goes
}

} // namespace
