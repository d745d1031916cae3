// The helper's loop, caches and handler calls, driven through a backend of
// the test's own that delivers events on the loop thread as Avahi would.

#include "platform/linux/BonjourHelper.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>

using tideplay::BonjourHelper;
using tideplay::BonjourHelperBackend;
using tideplay::ResolvedAddress;
using tideplay::ResolvedAnnouncement;
using tideplay::TxtMap;
using tideplay::reconfirmRecordData;

namespace {

using Events = BonjourHelperBackend::Events;
using namespace std::chrono_literals;
// Upper bound for every wait in these tests, so a stuck loop fails instead of hanging.
constexpr auto kWatchdog = 10s;

// Stands in for the daemon client. Every call is recorded into `Shared`, which the test keeps
// after the helper takes ownership of the backend. Events posted by `deliver` are queued and run
// inside `iterate`, on the loop thread.
class FakeBackend : public BonjourHelperBackend {
public:
    // Held by both the test and the backend, so the test can read the records.
    struct Shared {
        std::mutex mutex; // guards the records below (never the helper's lock)
        std::vector<std::string> resolves;
        std::vector<std::string> browses;
        std::vector<std::string> registered;
        std::vector<RegistrationId> removed;
        // When set, browse returns false; the error text is set either way.
        bool refuseBrowse = false;
        // Atomic because the test thread sets it while the loop thread reads it.
        std::atomic<bool> daemonRunning{true};
    };

    explicit FakeBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Keeps the helper's event sink and lock, which iterate and deliver need later.
    bool open(Events& events, std::mutex& lock, std::string&) override {
        events_ = &events;
        lock_ = &lock;
        // As the client does when the daemon already runs.
        if (shared_->daemonRunning.load()) {
            // Reports a running daemon straight away, with false as its argument.
            events.onDaemonRunning(false);
        }
        return true;
    }
    bool daemonRunning() const override { return shared_->daemonRunning.load(); }
    // The caller already holds the helper's lock, hence adopt_lock. wait_for releases it while
    // waiting, so deliver can take it and queue an event. release() keeps the lock held on return.
    // Queued events run with the lock held, and false is returned once quit is set.
    bool iterate(int timeoutMs) override {
        std::unique_lock<std::mutex> held(*lock_, std::adopt_lock);
        wake_.wait_for(held, std::chrono::milliseconds(timeoutMs), [this] { return quit_ || !queued_.empty(); });
        held.release();
        while (!queued_.empty()) {
            auto event = std::move(queued_.front());
            queued_.pop_front();
            event(*events_);
        }
        return !quit_;
    }
    // Sets quit_ and wakes a waiting iterate, so the loop's next check ends it.
    void quit() override {
        quit_ = true;
        wake_.notify_all();
    }
    void close() override {}
    bool browse(const std::string& type, const std::string& subtype, std::string& error) override {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        // Records the subtype when one is given, otherwise the base type.
        shared_->browses.push_back(subtype.empty() ? type : subtype);
        error = "refused";
        return !shared_->refuseBrowse;
    }
    void stopBrowse() override {}
    bool resolve(const std::string& name, const std::string&, const std::set<int32_t>&, std::string&) override {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->resolves.push_back(name);
        return true;
    }
    bool addRegistration(const std::string& name, const std::string&, const std::string& subtype,
                         const std::vector<std::string>&, uint16_t, RegistrationId& id, std::string&) override {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        // Records "name|subtype" when there is a subtype. IDs count up from 1, which is why the
        // tests expect 1 for the first removal and 2 for the next registration.
        shared_->registered.push_back(name + (subtype.empty() ? "" : "|" + subtype));
        id = ++nextId_;
        return true;
    }
    void removeRegistration(RegistrationId id) override {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        shared_->removed.push_back(id);
    }

    // Runs the event on the loop thread, with the helper's lock held.
    void deliver(std::function<void(Events&)> event) {
        std::lock_guard<std::mutex> guard(*lock_);
        queued_.push_back(std::move(event));
        wake_.notify_all();
    }

private:
    std::shared_ptr<Shared> shared_;
    Events* events_ = nullptr;
    std::mutex* lock_ = nullptr;
    std::condition_variable_any wake_;
    std::deque<std::function<void(Events&)>> queued_;
    bool quit_ = false;
    RegistrationId nextId_ = 0;
};

// One handler call; for "started" the name field carries "yes" or "no".
struct Reported {
    std::string kind; // "started", "resolved", "removed"
    std::string name;
    std::string ipv4;
    std::string ipv6;
    uint32_t port = 0;
    TxtMap txt;
};

class BonjourHelperTest : public ::testing::Test {
protected:
    // Clears the configuration so the browse switch takes its default, then keeps a raw pointer to
    // the backend after the helper takes ownership. Each handler appends a Reported entry.
    void SetUp() override {
        tidelink::base::Configuration::getInstance().clear();
        shared_ = std::make_shared<FakeBackend::Shared>();
        auto backend = std::make_unique<FakeBackend>(shared_);
        backend_ = backend.get();
        helper_ = std::make_shared<BonjourHelper>(std::move(backend));
        helper_->setBrowseStartedHandler([this](bool started) { report({"started", started ? "yes" : "no", "", "", 0, {}}); });
        helper_->setServiceRemovedHandler([this](const std::string& name) { report({"removed", name, "", "", 0, {}}); });
        helper_->setServiceResolvedHandler([this](const std::string& ipv4, const std::string& ipv6, uint32_t port,
                                                  const std::string& name, const TxtMap& txt) {
            report({"resolved", name, ipv4, ipv6, port, txt});
        });
    }
    // Stops the loop and joins its thread before clearing the configuration for the next test.
    void TearDown() override {
        helper_->StopBonjourRunLoop();
        thread_.join();
        tidelink::base::Configuration::getInstance().clear();
    }
    // Runs the helper's loop on its own thread and waits for the first report, the browse-start
    // one.
    void start() {
        thread_ = tidelink::service::ThreadHandle(helper_);
        thread_.start();
        ASSERT_TRUE(waitFor(1));
    }
    void report(Reported reported) {
        std::lock_guard<std::mutex> guard(mutex_);
        reported_.push_back(std::move(reported));
        changed_.notify_all();
    }
    // True once at least count reports have arrived; false after the watchdog time.
    bool waitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kWatchdog, [&] { return reported_.size() >= count; });
    }
    // Handler calls run after the pass that queued them: a marker seen on a
    // later pass means they have run.
    void settle() {
        // Two markers in turn: the first may run in the same pass as the events delivered before
        // it; the second is queued only after the first ran, so it lands in a later pass.
        for (int pass = 0; pass < 2; ++pass) {
            std::mutex done;
            std::condition_variable doneChanged;
            bool passed = false;
            // The marker runs on the loop thread; its local mutex only signals the waiting test
            // thread.
            backend_->deliver([&](Events&) {
                std::lock_guard<std::mutex> guard(done);
                passed = true;
                doneChanged.notify_all();
            });
            std::unique_lock<std::mutex> lock(done);
            ASSERT_TRUE(doneChanged.wait_for(lock, kWatchdog, [&] { return passed; }));
        }
    }
    std::vector<Reported> reported() {
        std::lock_guard<std::mutex> guard(mutex_);
        return reported_;
    }
    // Copies under the shared mutex, because the loop thread appends to the list.
    std::vector<std::string> resolves() {
        std::lock_guard<std::mutex> guard(shared_->mutex);
        return shared_->resolves;
    }
    void sighting(const std::string& name, int32_t interfaceIndex, int32_t protocol, bool removed) {
        // Captures by value because the event runs later, on the loop thread.
        backend_->deliver([=](Events& events) { events.onBrowseEvent(name, interfaceIndex, protocol, removed); });
    }
    void resolved(const std::string& name, std::vector<ResolvedAddress> addresses, uint16_t port,
                  std::vector<std::string> txt = {"u=U1", "t=5"}) {
        // The host "tv.local" is passed as the announcement's second field.
        ResolvedAnnouncement announcement{name, "tv.local", port, std::move(addresses), std::move(txt)};
        backend_->deliver([announcement](Events& events) { events.onResolved(announcement); });
    }

    std::shared_ptr<FakeBackend::Shared> shared_;
    FakeBackend* backend_ = nullptr;
    std::shared_ptr<BonjourHelper> helper_;
    tidelink::service::ThreadHandle thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reported> reported_;
};

TEST_F(BonjourHelperTest, BrowseStartReportedUnlessSwitchedOffOrRestarted) {
    start();
    EXPECT_EQ(reported()[0].name, "yes");
    // The base type is browsed with no subtype when nothing is configured.
    EXPECT_EQ(shared_->browses, std::vector<std::string>{"_zove-dozez._tcp"});
    settle();
    EXPECT_TRUE(helper_->isRunLoopRunning());
}

TEST_F(BonjourHelperTest, BrowseSwitchedOffStillRegisters) {
    // The browse switch off: start is still reported, with "no", and nothing is browsed.
    tidelink::base::Configuration::getInstance().set("enable-inet-discovery", "no");
    start();
    EXPECT_EQ(reported()[0].name, "no");
    EXPECT_TRUE(shared_->browses.empty());
    // Registration works even with browsing switched off.
    EXPECT_TRUE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 4000));
}

TEST_F(BonjourHelperTest, ResolvesOnceAndReportsFromTheCacheAfterwards) {
    start();
    const std::string name = "zove.dmgr:U1:h:1";
    sighting(name, 2, BonjourHelperBackend::kIpv4, false);
    // The second sighting, on IPv6, should not start another resolution.
    sighting(name, 2, BonjourHelperBackend::kIpv6, false); // the same instance again: no second resolution
    settle();
    EXPECT_EQ(resolves(), std::vector<std::string>{name});
    // The name stays in resolvingNames until its resolution arrives.
    EXPECT_EQ(helper_->resolvingNames(), std::set<std::string>{name});

    // fe80::1 is link-local and dropped, so the report carries only the IPv4 address.
    resolved(name, {{false, "10.77.0.2"}, {true, "fe80::1"}}, 4000);
    ASSERT_TRUE(waitFor(2));
    Reported first = reported()[1];
    EXPECT_EQ(first.kind, "resolved");
    EXPECT_EQ(first.ipv4, "10.77.0.2");
    EXPECT_EQ(first.ipv6, "");
    EXPECT_EQ(first.port, 4000u);
    // The TXT entries become a map.
    EXPECT_EQ(first.txt, (TxtMap{{"u", "U1"}, {"t", "5"}}));
    EXPECT_TRUE(helper_->resolvingNames().empty());

    // Gone on one transport only: still there.
    sighting(name, 2, BonjourHelperBackend::kIpv4, true);
    settle();
    EXPECT_EQ(reported().size(), 2u);
    sighting(name, 2, BonjourHelperBackend::kIpv6, true);
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(reported()[2].kind, "removed");

    // Back under the same name: from the cache, without a resolution.
    sighting(name, 2, BonjourHelperBackend::kIpv4, false);
    ASSERT_TRUE(waitFor(4));
    EXPECT_EQ(reported()[3].kind, "resolved");
    EXPECT_EQ(reported()[3].ipv4, "10.77.0.2");
    EXPECT_EQ(resolves().size(), 1u);
}

TEST_F(BonjourHelperTest, RemovalsThatAreNotReported) {
    start();
    // Vanishes while being resolved.
    sighting("zove.dmgr:U1:h:1", 2, 0, false);
    // Removed while still resolving: nothing is reported.
    sighting("zove.dmgr:U1:h:1", 2, 0, true);
    // Resolved under a newer name; the old name's removal stays quiet.
    sighting("zove.dmgr:U2:h:1", 2, 0, false);
    resolved("zove.dmgr:U2:h:1", {{false, "10.77.0.3"}}, 4000, {"u=U2"});
    sighting("zove.dmgr:U2:h:2", 2, 0, false);
    resolved("zove.dmgr:U2:h:2", {{false, "10.77.0.3"}}, 4000, {"u=U2"});
    // The cache now holds U2's h:2 name, so the old name's removal is skipped.
    sighting("zove.dmgr:U2:h:1", 2, 0, true);
    // Malformed names and only link-local addresses: nothing at all.
    sighting("zove.dmgr:U3", 2, 0, false);
    sighting("zove.dmgr:U4:h:1", 2, 0, false);
    // Only a link-local address: the helper keeps waiting, so U4 stays resolving and uncached.
    resolved("zove.dmgr:U4:h:1", {{true, "fe80::4"}}, 4000, {"u=U4"});
    settle();
    const auto all = reported();
    // The three reports are the browse start and the two U2 resolutions.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].name, "zove.dmgr:U2:h:1");
    EXPECT_EQ(all[2].name, "zove.dmgr:U2:h:2");
    EXPECT_EQ(helper_->resolvingNames(), std::set<std::string>{"zove.dmgr:U4:h:1"});
    EXPECT_EQ(helper_->records().count("U4"), 0u);
}

TEST_F(BonjourHelperTest, MovedDeviceIsReconfirmedAndReplaced) {
    start();
    // Resolutions can arrive without a sighting first and are still handled.
    resolved("zove.dmgr:U1:h:1", {{false, "10.77.0.2"}}, 4000);
    resolved("zove.dmgr:U1:h:2", {{false, "10.77.0.2"}, {true, "2001:db8::9"}}, 4000);
    settle();
    // Only the IPv6 address changed, so nothing is reconfirmed, though the new name is still
    // reported.
    EXPECT_TRUE(helper_->lastReconfirmData().empty()); // a new IPv6 address alone
    resolved("zove.dmgr:U1:h:3", {{false, "10.77.0.5"}}, 4000);
    ASSERT_TRUE(waitFor(4));
    // The IPv4 move reconfirms the previous name, h:2, and replaces U1's record.
    EXPECT_EQ(helper_->lastReconfirmData(), reconfirmRecordData("zove.dmgr:U1:h:2"));
    EXPECT_EQ(helper_->records().at("U1")->ipv4Address, "10.77.0.5");
    // IPv6 only: reported with the SRV port.
    resolved("zove.dmgr:U5:h:1", {{true, "2001:db8::5"}}, 4100, {"u=U5"});
    ASSERT_TRUE(waitFor(5));
    EXPECT_EQ(reported()[4].ipv6, "2001:db8::5");
    EXPECT_EQ(reported()[4].port, 4100u);
}

TEST_F(BonjourHelperTest, RegistrationsByKey) {
    start();
    // Port 0 is refused.
    EXPECT_FALSE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 0));
    // The "at" value "abc" becomes the registration's subtype.
    EXPECT_TRUE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", "abc"}}, 4000));
    // A second name with the same key is refused while the first stays registered.
    EXPECT_FALSE(helper_->RegisterBonjourService("zove.dmgr:U0:h:2", TxtMap{{"at", ""}}, 4000));
    EXPECT_EQ(shared_->registered, std::vector<std::string>{"zove.dmgr:U0:h:1|_abc._sub._zove-dozez._tcp"});
    // Registrations are cancelled by key, so an unknown key removes nothing.
    helper_->CancelBonjourRegistration("zove.thin.pl"); // not registered: nothing
    EXPECT_TRUE(shared_->removed.empty());
    helper_->CancelBonjourRegistration("zove.dmgr");
    EXPECT_EQ(shared_->removed, std::vector<BonjourHelperBackend::RegistrationId>{1});
    EXPECT_TRUE(helper_->registrationKeys().empty());

    // A collision withdraws; the announcement is never renamed.
    EXPECT_TRUE(helper_->RegisterBonjourService("zove.dmgr:U0:h:3", TxtMap{{"at", ""}}, 4000));
    // ID 2 is the registration just made, since the fake numbers from 1.
    backend_->deliver([](Events& events) { events.onRegistrationFailed(2, true, "name collision"); });
    settle();
    EXPECT_TRUE(helper_->registrationKeys().empty());
}

TEST_F(BonjourHelperTest, DaemonRestartBrowsesAndRegistersAgain) {
    start();
    ASSERT_TRUE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 4000));
    backend_->deliver([](Events& events) {
        // A lost daemon followed by its return should browse again and re-register every kept
        // registration under its key.
        events.onDaemonLost();
        events.onDaemonRunning(true);
    });
    settle();
    EXPECT_EQ(shared_->browses.size(), 2u);
    EXPECT_EQ(shared_->registered.size(), 2u);
    EXPECT_EQ(helper_->registrationKeys(), std::vector<std::string>{"zove.dmgr"});
    // Back from only connecting again, without a failure first: the daemon
    // holds nothing of before either.
    backend_->deliver([](Events& events) { events.onDaemonRunning(true); });
    settle();
    EXPECT_EQ(shared_->registered.size(), 3u);
}

TEST_F(BonjourHelperTest, RegistrationWaitsForAMissingDaemon) {
    // With no daemon, registration returns false and sends nothing, but is kept until the daemon
    // runs.
    shared_->daemonRunning = false;
    start();
    EXPECT_FALSE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 4000));
    EXPECT_TRUE(shared_->registered.empty());
    shared_->daemonRunning = true;
    // Once the daemon runs, the kept registration is made and browsing starts again.
    backend_->deliver([](Events& events) { events.onDaemonRunning(false); });
    settle();
    EXPECT_EQ(shared_->registered, std::vector<std::string>{"zove.dmgr:U0:h:1"});
    EXPECT_EQ(shared_->browses.size(), 2u); // the first attempt, then once the daemon runs
}

// The explorer can announce before the loop's thread has reached the
// daemon: the announcement waits for it instead of being dropped.
TEST_F(BonjourHelperTest, ARegistrationBeforeTheLoopOpensIsMadeOnceItHas) {
    // Before start the backend is not open: the call returns false, and the registration is made
    // once the loop starts.
    EXPECT_FALSE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 4000));
    EXPECT_TRUE(shared_->registered.empty());
    start();
    // start waits for the browse-start report, by which time the kept registration has been made.
    EXPECT_EQ(shared_->registered, std::vector<std::string>{"zove.dmgr:U0:h:1"});
    EXPECT_EQ(helper_->registrationKeys(), std::vector<std::string>{"zove.dmgr"});
}

TEST_F(BonjourHelperTest, FailingHandlerLeavesTheLoopRunning) {
    // The removal handler throws instead of recording, so removals add no report.
    helper_->setServiceRemovedHandler([](const std::string&) { throw std::runtime_error("listener broke"); });
    start();
    resolved("zove.dmgr:U1:h:1", {{false, "10.77.0.2"}}, 4000);
    sighting("zove.dmgr:U1:h:1", 2, 0, false);
    sighting("zove.dmgr:U1:h:1", 2, 0, true);
    resolved("zove.dmgr:U2:h:1", {{false, "10.77.0.3"}}, 4000, {"u=U2"});
    // The fourth report needs U2's resolution, which is queued after the throwing removal, so the
    // loop went on past it.
    ASSERT_TRUE(waitFor(4));
    EXPECT_TRUE(helper_->isRunLoopRunning());
}

TEST_F(BonjourHelperTest, StopEndsTheLoopAndEmptiesTheCaches) {
    start();
    resolved("zove.dmgr:U1:h:1", {{false, "10.77.0.2"}}, 4000);
    ASSERT_TRUE(waitFor(2));
    // Stops the loop before TearDown runs; the caches are emptied and later registrations are
    // refused.
    helper_->StopBonjourRunLoop();
    thread_.join();
    EXPECT_FALSE(helper_->isRunLoopRunning());
    EXPECT_TRUE(helper_->records().empty());
    EXPECT_FALSE(helper_->RegisterBonjourService("zove.dmgr:U0:h:1", TxtMap{{"at", ""}}, 4000));
}

TEST(BonjourHelperInstanceTest, ResetMakesANewHelper) {
    // getInstance builds its helper through this factory, here with a fake backend.
    BonjourHelper::setBackendFactory(
        [] { return std::make_unique<FakeBackend>(std::make_shared<FakeBackend::Shared>()); });
    auto first = BonjourHelper::getInstance();
    // The same helper is returned until resetInstance; after it a new one is built.
    EXPECT_EQ(first, BonjourHelper::getInstance());
    BonjourHelper::resetInstance();
    EXPECT_NE(first, BonjourHelper::getInstance());
    // Reset again so no other test gets this helper.
    BonjourHelper::resetInstance();
}

} // namespace
