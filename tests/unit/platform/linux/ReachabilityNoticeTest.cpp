/*
 * Drives the Reachability notification paths with a recording listener and a fake Wi-Fi name
 * source, and checks which statuses reach listeners and which network name is kept. One Recorder
 * is registered twice for the whole process, so each report appears as two identical log entries.
 * Every test clears that log first, installs the fake name source, and removes it afterwards.
 */
#include "platform/linux/Reachability.h"
#include "platform/linux/WifiNetworkName.h"
#include "sdk/cpp/base/Exception.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using tidelink::base::InternalException;

using namespace tideplay;

namespace {

// Added twice, as a listener may be: every report arrives twice.
class Recorder final : public ReachabilityListener {
public:
    // Each report also tries to read the monitor's status again. The test expects
    // InternalException here, so the monitor must refuse reentry while it is notifying.
    void onNetworkChanged(NetworkStatus status) override {
        statuses.push_back(status);
        // Calling back into the monitor from here must fail, not deadlock.
        try {
            Reachability::getCurrentNetworkStatus();
            reentryRefused = false;
        } catch (const InternalException&) {
            reentryRefused = true;
        }
    }
    std::vector<NetworkStatus> statuses;
    bool reentryRefused = false;
};

class FakeWifiName final : public tideplay::WifiNameSource {
public:
    std::string currentNetworkName() override { return name; }
    std::string name;
};

class ReachabilityNoticeTest : public ::testing::Test {
protected:
    // Built and registered on first use and never deleted, so it stays valid for every test in the
    // process and is added exactly twice.
    static Recorder& recorder() {
        static Recorder* made = [] {
            auto* r = new Recorder();
            Reachability::addListener(r);
            Reachability::addListener(r);
            return r;
        }();
        return *made;
    }
    void SetUp() override {
        recorder().statuses.clear();
        // TearDown passes nullptr so that no pointer to this fixture member outlives it.
        setWifiNameSource(&wifi_);
    }
    void TearDown() override { setWifiNameSource(nullptr); }

    FakeWifiName wifi_;
};

using Statuses = std::vector<NetworkStatus>;

} // namespace

// ReachabilityCallback turns a flag word into a status and reports it, but leaves the stored
// status alone. A non-Wi-Fi result clears the stored name, which is why the name is set again
// before each call. Only the plain Reachable word keeps "home".
TEST_F(ReachabilityNoticeTest, CallbackReportsEveryStatusToEveryListenerEntry) {
    Reachability::setCurrentNetworkStatus(WifiReachable);
    Reachability::setCurrentNetworkName("home");
    Reachability::ReachabilityCallback(0);
    EXPECT_EQ(recorder().statuses, (Statuses{NotReachable, NotReachable}));
    EXPECT_TRUE(recorder().reentryRefused);
    EXPECT_EQ(Reachability::getStoredNetworkName(), "");
    // The callback path leaves the stored status alone.
    EXPECT_EQ(Reachability::getCurrentNetworkStatus(), WifiReachable);

    Reachability::setCurrentNetworkName("home");
    Reachability::ReachabilityCallback(kFlagReachable | kFlagIsWWAN);
    EXPECT_EQ(Reachability::getStoredNetworkName(), "");
    Reachability::setCurrentNetworkName("home");
    Reachability::ReachabilityCallback(kFlagReachable);
    EXPECT_EQ(Reachability::getStoredNetworkName(), "home");
    EXPECT_EQ(recorder().statuses,
              (Statuses{NotReachable, NotReachable, WanReachable, WanReachable, WifiReachable, WifiReachable}));
}

// onWifiSwitch reads the name from the source and reports WifiReachable only when that name
// differs from the stored one and is not empty. The stored name follows the source either way, so
// going from empty back to "home" reports again.
TEST_F(ReachabilityNoticeTest, WifiSwitchReportsOnlyANewNamedNetwork) {
    struct Step {
        const char* current;
        size_t reports; // per listener entry, after the step
        const char* stored;
    };
    Reachability::setCurrentNetworkName("home");
    const Step steps[] = {
        {"home", 0, "home"},     // unchanged: nothing
        {"office", 1, "office"}, // a new network: one report
        {"", 1, ""},             // no readable name: recorded, reported to nobody
        {"home", 2, "home"},
    };
    for (const Step& step : steps) {
        wifi_.name = step.current;
        Reachability::onWifiSwitch();
        EXPECT_EQ(recorder().statuses.size(), 2 * step.reports) << step.current;
        EXPECT_EQ(Reachability::getStoredNetworkName(), step.stored);
    }
    for (NetworkStatus status : recorder().statuses) {
        EXPECT_EQ(status, WifiReachable);
    }
}

// A switch to the mobile network reports WanReachable once per listener entry.
TEST_F(ReachabilityNoticeTest, WanSwitchReportsWan) {
    Reachability::onWanSwitch();
    EXPECT_EQ(recorder().statuses, (Statuses{WanReachable, WanReachable}));
}
