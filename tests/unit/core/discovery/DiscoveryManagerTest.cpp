// The discovery manager and the Bonjour explorer over a DNS-SD helper of
// the test's own, which records what it is asked to announce.

#include "core/discovery/BonjourExplorerPlatform.h"
#include "core/discovery/DiscoveryManager.h"
#include "core/registry/ExplorerMessage.h"
#include "core/messaging/MessageableThread.h"
#include "core/messaging/SystemMessage.h"

#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace {

using namespace tidelink::service;
using namespace std::chrono_literals;

// State shared by the test thread, the fake platform and the fake helper's run thread. Every field
// is read and written under mutex.
struct Calls {
    std::mutex mutex;
    // Calls to ResolveBonjourService are logged as "resolve <name>" as well.
    std::vector<std::string> log; // "register <name> <port> <sp>", "cancel <id>"
    int helpersMade = 0;
    // The reachability the platform reports. Only 1, the default, leads to an announcement in
    // these tests, while 0 and 2 do not.
    int32_t reachability = 1;

    void add(const std::string& line) {
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back(line);
    }
    // Swapping the log out empties it, so each take returns only the calls made since the previous
    // take.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }
};

// A helper whose handlers are dropped, so no browse, resolve or removal events ever reach the
// explorer. It only logs the announcement calls and blocks in run until stopped.
class FakeHelper : public BonjourExplorerHelperIf {
public:
    explicit FakeHelper(Calls& calls) : calls_(calls) {}
    void setRestart(bool) override {}
    void setBrowseStartedHandler(BrowseStartedHandler) override {}
    void setServiceRemovedHandler(ServiceRemovedHandler) override {}
    void setServiceResolvedHandler(ServiceResolvedHandler) override {}
    // The wait releases mutex_, so isRunLoopRunning can see running_ as true while run is blocked.
    void run() override {
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = true;
        // Watchdog: a helper nobody stops ends on its own.
        stopped_.wait_for(lock, 30s, [this] { return stop_; });
        running_ = false;
    }
    bool isRunLoopRunning() override {
        std::lock_guard<std::mutex> guard(mutex_);
        return running_;
    }
    // Logs the sp entry of the TXT record next to the port, so a test can check both ports. at
    // throws if the record has no sp.
    bool RegisterBonjourService(const std::string& name, const TxtMap& txt, int32_t port) override {
        calls_.add("register " + name + " " + std::to_string(port) + " " + txt.at("sp"));
        return true;
    }
    void CancelBonjourRegistration(const std::string& serviceId) override { calls_.add("cancel " + serviceId); }
    void ResolveBonjourService(const std::string& name) override { calls_.add("resolve " + name); }
    // stop_ is set under the lock before notifying, so a run that has not yet started waiting
    // still sees it through the predicate.
    void StopBonjourRunLoop() override {
        std::lock_guard<std::mutex> guard(mutex_);
        stop_ = true;
        stopped_.notify_all();
    }

private:
    Calls& calls_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool running_ = false;
    bool stop_ = false;
};

class FakeExplorerPlatform : public BonjourExplorerPlatform {
public:
    explicit FakeExplorerPlatform(Calls& calls) : calls_(calls) {}
    // Returns the same helper until resetHelper is called, and helpersMade counts creations, so a
    // test can tell when the manager has dropped its helper and asked for a new one. Takes
    // calls_.mutex, so it must not be called with that mutex held.
    std::shared_ptr<BonjourExplorerHelperIf> getHelper() override {
        std::lock_guard<std::mutex> guard(calls_.mutex);
        if (!helper_) {
            helper_ = std::make_shared<FakeHelper>(calls_);
            ++calls_.helpersMade;
        }
        return helper_;
    }
    void resetHelper() override {
        std::lock_guard<std::mutex> guard(calls_.mutex);
        helper_.reset();
    }
    // Read under the same mutex the test holds when it changes the status between calls.
    int32_t currentReachabilityStatus() override {
        std::lock_guard<std::mutex> guard(calls_.mutex);
        return calls_.reachability;
    }

private:
    Calls& calls_;
    std::shared_ptr<BonjourExplorerHelperIf> helper_;
};

// Local device PHONEUUID, which appears in every registered instance name. There are no network
// interfaces.
class FixedStackPlatform : public StackPlatform {
public:
    std::string workingFolder() override { return "/nonexistent"; }
    Device localDevice() override {
        Device device;
        device.uuid = "PHONEUUID";
        device.friendlyName = "Phone";
        return device;
    }
    std::string localDeviceId() override { return "PHONEUUID"; }
    std::vector<std::string> interfaceNames(uint32_t) override { return {}; }
};

// Registered as "discovery-callback" while it lives; keeps the codes posted to it.
class CallbackStandIn : public tidelink::base::MessageableThread {
public:
    CallbackStandIn() : MessageableThread("discovery-callback") {
        thread_ = tidelink::service::ThreadHandle(std::shared_ptr<CallbackStandIn>(this, [](CallbackStandIn*) {}));
        thread_.start();
    }
    // Stops and joins the thread before the members it uses are destroyed.
    ~CallbackStandIn() override {
        stop();
        thread_.join();
    }
    void run() override { processMessages(); }
    // Takes ownership of each message. Returns false only for an Exit system message, and other
    // system messages are dropped without being recorded. System messages are tested first, so
    // they never reach the code list.
    bool dispatch(tidelink::base::Message* raw) override {
        std::unique_ptr<tidelink::base::Message> message(raw);
        if (auto* system = dynamic_cast<tidelink::base::SystemMessage*>(message.get())) {
            return system->getCode() != tidelink::base::SystemMessage::Exit;
        }
        if (auto* coded = dynamic_cast<tidelink::base::ExtensibleMessage*>(message.get())) {
            std::lock_guard<std::mutex> guard(mutex_);
            codes_.push_back(coded->getCode());
            arrived_.notify_all();
        }
        return true;
    }
    // True as soon as the code has arrived, including before the call. False after 10 s without
    // it.
    bool waitFor(int32_t code) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, 10s, [&] {
            return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<int32_t> codes_;
    tidelink::service::ThreadHandle thread_;
};

class DiscoveryManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Process-wide seams, made once and never destroyed.
        static auto* stack = new FixedStackPlatform;
        installStackPlatform(stack);
    }
    // Clearing the configuration leaves enable-inet unset, which makes the explorer by default. A
    // new fake platform starts helpersMade at zero. The two external ports are the 4100 and 4116
    // the register line is checked for.
    void SetUp() override {
        tidelink::base::Configuration::getInstance().clear();
        platform_ = std::make_unique<FakeExplorerPlatform>(calls_);
        installBonjourExplorerPlatform(platform_.get());
        setExternalPlainPort(4100);
        setExternalSecurePort(4116);
    }
    // The manager is destroyed first, while the fake platform is still installed and alive, and
    // only then is the platform uninstalled.
    void TearDown() override {
        manager_.reset();
        installBonjourExplorerPlatform(nullptr);
        tidelink::base::Configuration::getInstance().clear();
    }
    // Polls up to 2000 times at 5 ms, about 10 s, because the helper's run loop starts on another
    // thread.
    bool waitRunning() {
        for (int i = 0; i < 2000; ++i) {
            if (manager_->isRunning()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    int helpersMade() {
        std::lock_guard<std::mutex> guard(calls_.mutex);
        return calls_.helpersMade;
    }

    Calls calls_;
    std::unique_ptr<FakeExplorerPlatform> platform_;
    // Made anew for each test. Some tests replace it to start from a different configuration.
    std::unique_ptr<tidelink::service::DiscoveryManager> manager_ = std::make_unique<tidelink::service::DiscoveryManager>();
};

TEST_F(DiscoveryManagerTest, AvailableExplorersAreFixed) {
    std::vector<std::string> ids;
    manager_->getAvailableExplorers(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"Cloud", "mDNS"}));
    // With nothing set up, requests reach no one and stop does nothing.
    manager_->createService(DeviceManagerDescription());
    manager_->stop();
    manager_->stopExplorer("Cloud");
    EXPECT_TRUE(calls_.take().empty());
    EXPECT_FALSE(manager_->isRunning());
}

TEST_F(DiscoveryManagerTest, BonjourExplorerOnlyWithInetExactlyYes) {
    struct Case {
        const char* value; // null: unset
        bool made;
    };
    // Only an unset value or exactly "yes" makes an explorer: the check is case-sensitive, so
    // "YES" makes none.
    const Case cases[] = {{nullptr, true}, {"yes", true}, {"no", false}, {"YES", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        tidelink::base::Configuration::getInstance().clear();
        if (c.value != nullptr) {
            tidelink::base::Configuration::getInstance().set("enable-inet", c.value);
        }
        // The fake platform is shared by all cases, so helpers are counted as the increase during
        // this case.
        manager_ = std::make_unique<tidelink::service::DiscoveryManager>();
        const int before = helpersMade();
        manager_->startAll();
        EXPECT_EQ(helpersMade() - before, c.made ? 1 : 0);
        if (c.made) {
            EXPECT_TRUE(waitRunning());
        } else {
            EXPECT_FALSE(manager_->isRunning()); // nothing was set up at all
        }
    }
}

TEST_F(DiscoveryManagerTest, StartTwiceKeepsOneExplorerAndStopMakesRoomForANewOne) {
    manager_->startAll();
    ASSERT_TRUE(waitRunning());
    // Starting again while running keeps the first helper. After stop, the next start needs a
    // second helper, which shows stop let go of the first.
    manager_->startAll();
    manager_->startExplorer("mDNS");
    EXPECT_EQ(helpersMade(), 1);
    manager_->stop();
    EXPECT_FALSE(manager_->isRunning());
    manager_->startAll();
    ASSERT_TRUE(waitRunning());
    EXPECT_EQ(helpersMade(), 2);
}

TEST_F(DiscoveryManagerTest, AnnouncesTheDeviceManagerWhileOnTheLocalNetwork) {
    manager_->startAll();
    ASSERT_TRUE(waitRunning());
    calls_.take();

    // Announcing first cancels any registration under the bare service id, then registers the full
    // instance name with the plain port 4100 and sp 4116.
    manager_->createService(DeviceManagerDescription());
    auto calls = calls_.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "cancel zove.dmgr");
    EXPECT_EQ(calls[1].rfind("register zove.dmgr:PHONEUUID:", 0), 0u) << calls[1];
    EXPECT_NE(calls[1].find(" 4100 4116"), std::string::npos) << calls[1];

    Description player;
    player.sid = "zove.thin.pl";
    manager_->removeService(player); // another service: announced again, next counter
    calls = calls_.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "cancel zove.dmgr");
    EXPECT_NE(calls[1], "");

    manager_->removeService(DeviceManagerDescription()); // the device manager: unannounced
    EXPECT_EQ(calls_.take(), std::vector<std::string>{"cancel zove.dmgr"});

    // With status 0 or 2 nothing is announced, not even the cancel.
    for (int32_t status : {0, 2}) {
        {
            std::lock_guard<std::mutex> guard(calls_.mutex);
            calls_.reachability = status;
        }
        manager_->createService(DeviceManagerDescription());
        EXPECT_TRUE(calls_.take().empty()) << status;
    }
}

TEST_F(DiscoveryManagerTest, NetworkChangesStopAndRestartTheHelper) {
    manager_->startAll();
    ASSERT_TRUE(waitRunning());
    calls_.take();
    // Status 2 takes the helper away, so the next announcement logs nothing. Status 1 makes a new
    // helper and announces again with a single register and no cancel.
    manager_->onNetworkChanged(2);
    EXPECT_EQ(helpersMade(), 1);
    manager_->createService(DeviceManagerDescription()); // no helper: nothing announced
    EXPECT_EQ(calls_.take(), std::vector<std::string>{});
    manager_->onNetworkChanged(1);
    EXPECT_EQ(helpersMade(), 2);
    const auto calls = calls_.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("register zove.dmgr:PHONEUUID:", 0), 0u);
    // A suspend followed by a resume makes a third helper.
    manager_->suspend();
    manager_->resume();
    EXPECT_EQ(helpersMade(), 3);
}

TEST_F(DiscoveryManagerTest, ExplorerThreadOutlivesADumpRequest) {
    // Created before the search, so an answer has a receiver registered under
    // "discovery-callback".
    CallbackStandIn callbacks;
    manager_->startAll();
    ASSERT_TRUE(waitRunning());
    manager_->dump();
    Description filter;
    filter.sid = "zove.thin.pl";
    manager_->search(filter); // answered on the explorer's thread, after the dump
    // Passes once the Resolve code arrives, showing the explorer thread was still handling
    // requests after the dump.
    EXPECT_TRUE(callbacks.waitFor(ExplorerMessage::Resolve));
}

} // namespace
