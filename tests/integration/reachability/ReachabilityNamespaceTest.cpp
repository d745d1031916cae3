#include "NetnsTestSupport.h"

#include "platform/linux/Reachability.h"
#include "platform/linux/RtnetlinkSocket.h"
#include "platform/linux/WifiNetworkName.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <atomic>
#include <mutex>

using tideplay::NetworkStatus;
using tideplay::NotReachable;
using tideplay::Reachability;
using tideplay::WanReachable;
using tideplay::WifiReachable;
using tideplay::setWifiNameSource;
using Statuses = std::vector<NetworkStatus>;

namespace {

// uplink0 and wwan0 are running veth links without IPv4 at the start of
// every test; each test puts back what it changed.
class ReachNamespace : public netns::TopologyTest {
protected:
    ReachNamespace() : TopologyTest("reach") {}

    void TearDown() override {
        if (!inNamespace()) {
            return;
        }
        if (monitor_) {
            monitor_->stopMonitoring();
            thread_.join();
        }
        setWifiNameSource(nullptr);
        tideplay::setWwanProbe(nullptr);
        netns::run({"ip", "link", "set", "uplink0", "up"});
        netns::run({"ip", "link", "set", "wwan0", "up"});
        netns::run({"ip", "addr", "flush", "dev", "uplink0", "scope", "global"});
        netns::run({"ip", "addr", "flush", "dev", "wwan0", "scope", "global"});
    }

    // Starts the long-lived monitor on its thread and returns once it reports.
    void startMonitor() {
        listener().clear();
        monitor_ = Reachability::create();
        ASSERT_TRUE(monitor_);
        thread_ = tidelink::service::ThreadHandle(monitor_);
        thread_.start();
        for (int i = 0; i < 1000 && !monitor_->isMonitoring(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(monitor_->isMonitoring());
    }

    static void ip(std::initializer_list<const char*> arguments) {
        std::vector<std::string> argv = {"ip"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const orbelletest::RunResult result = netns::run(argv);
        ASSERT_EQ(result.status, 0) << "ip command failed: " << result.output;
    }

    // The monitor stores a status just after it notifies its listeners, so a
    // reader woken by the notice waits for the store.
    static NetworkStatus settledStatus(NetworkStatus expected) {
        for (int i = 0; i < 400 && Reachability::getCurrentNetworkStatus() != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Reachability::getCurrentNetworkStatus();
    }

    static netns::RecordingListener& listener() { return netns::RecordingListener::instance(); }

    std::shared_ptr<Reachability> monitor_;
    tidelink::service::ThreadHandle thread_;
};

// Every change is followed by one whose report is awaited: the kernel queues
// the messages of both in order, so a second report of an earlier change
// would show in the list before it.
TEST_F(ReachNamespace, LinkDownAndUpAreReportedOncePerStatusChange) {
    netns::Watchdog watchdog(std::chrono::seconds(60), "link down/up");
    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    startMonitor();
    EXPECT_EQ(Reachability::getCurrentNetworkStatus(), WifiReachable);

    ip({"link", "set", "uplink0", "down"});
    EXPECT_EQ(listener().waitFor(1), (Statuses{NotReachable}));
    ip({"link", "set", "uplink0", "up"});
    EXPECT_EQ(listener().waitFor(2), (Statuses{NotReachable, WifiReachable}));
    ip({"link", "set", "uplink0", "down"});
    EXPECT_EQ(listener().waitFor(3), (Statuses{NotReachable, WifiReachable, NotReachable}));
    EXPECT_EQ(settledStatus(NotReachable), NotReachable);
}

TEST_F(ReachNamespace, AddressRemovalAndAdditionAreReportedOncePerStatusChange) {
    netns::Watchdog watchdog(std::chrono::seconds(60), "address add/remove");
    startMonitor();
    EXPECT_EQ(Reachability::getCurrentNetworkStatus(), NotReachable);

    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(1), (Statuses{WifiReachable}));
    // A second address leaves the status alone: no report.
    ip({"addr", "add", "10.55.0.3/24", "dev", "uplink0"});
    ip({"addr", "del", "10.55.0.3/24", "dev", "uplink0"});
    ip({"addr", "del", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(2), (Statuses{WifiReachable, NotReachable}));
    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(3), (Statuses{WifiReachable, NotReachable, WifiReachable}));
    // Link-local IPv6 comes and goes with the link; it reaches no TV.
    ip({"link", "set", "wwan0", "down"});
    ip({"link", "set", "wwan0", "up"});
    ip({"addr", "del", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(4), (Statuses{WifiReachable, NotReachable, WifiReachable, NotReachable}));
}

bool wwan0IsMobile(const std::string& name) {
    return name == "wwan0";
}

TEST_F(ReachNamespace, MobileNetworkIsReportedOnceAsWan) {
    netns::Watchdog watchdog(std::chrono::seconds(60), "mobile network");
    tideplay::setWwanProbe(&wwan0IsMobile);
    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    ip({"addr", "add", "10.64.0.2/24", "dev", "wwan0"});
    startMonitor();
    EXPECT_EQ(Reachability::getCurrentNetworkStatus(), WifiReachable);

    ip({"addr", "del", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(1), (Statuses{WanReachable}));
    EXPECT_EQ(settledStatus(WanReachable), WanReachable);
    // Another change on the mobile network only: no second report.
    ip({"addr", "add", "10.64.0.3/24", "dev", "wwan0"});
    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(2), (Statuses{WanReachable, WifiReachable}));
    // The monitor computes the status from the links as it finds them, so
    // two changes read in one wake-up are one report: the status between
    // them is awaited before the second.
    ip({"link", "set", "uplink0", "down"});
    EXPECT_EQ(listener().waitFor(3), (Statuses{WanReachable, WifiReachable, WanReachable}));
    ip({"link", "set", "wwan0", "down"});
    EXPECT_EQ(listener().waitFor(4), (Statuses{WanReachable, WifiReachable, WanReachable, NotReachable}));
}

class FakeWifiName final : public tideplay::WifiNameSource {
public:
    std::string currentNetworkName() override {
        std::lock_guard lock(mutex_);
        return name_;
    }
    void set(std::string name) {
        std::lock_guard lock(mutex_);
        name_ = std::move(name);
    }

private:
    std::mutex mutex_;
    std::string name_;
};

TEST_F(ReachNamespace, WifiNetworkSwitchUnderAnUnchangedStatusIsReported) {
    netns::Watchdog watchdog(std::chrono::seconds(60), "wifi switch");
    static FakeWifiName* wifi = new FakeWifiName();
    wifi->set("home");
    setWifiNameSource(wifi);
    ip({"addr", "add", "10.55.0.2/24", "dev", "uplink0"});
    startMonitor();
    EXPECT_EQ(Reachability::getStoredNetworkName(), "home");

    wifi->set("office");
    ip({"addr", "add", "10.55.0.3/24", "dev", "uplink0"});
    EXPECT_EQ(listener().waitFor(1), (Statuses{WifiReachable}));
    EXPECT_EQ(Reachability::getStoredNetworkName(), "office");
    // Same name: nothing. No readable name: recorded, reported to nobody.
    ip({"addr", "del", "10.55.0.3/24", "dev", "uplink0"});
    wifi->set("");
    ip({"addr", "add", "10.55.0.4/24", "dev", "uplink0"});
    ip({"link", "set", "uplink0", "down"});
    EXPECT_EQ(listener().waitFor(2), (Statuses{WifiReachable, NotReachable}));
    EXPECT_EQ(Reachability::getStoredNetworkName(), "");
}

} // namespace
