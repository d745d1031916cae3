/*
 * Implements every TidePlay entry point, most as no-ops or null returns, while counters and public
 * fields show a test what the code under test did and let it steer the outcome. initialize keeps
 * each listener it is given. reportSuspended and reportResumed walk that list, so onSuspended and
 * onResumed reach only listeners from initialize calls that did not throw. The counters are
 * atomics, and the discovery field is a shared pointer, so a test can drive the same
 * FakeDiscoveryManager that getDiscoveryManager hands out.
 */
#pragma once

// The player API's process-wide stack as a test drives it: it records what
// it is asked (settings, suspends, resumes, callback services), reports
// onInitialized at once, and reports onSuspended and onResumed when the test
// says so.

#include "support/FakeDiscoveryManager.h"
#include "tideplay/core/StateListener.h"
#include "tideplay/core/TidePlay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orbelletest {

using tidelink::base::LogSink;
using tidelink::service::Description;
using tidelink::service::DeviceCallback;
using tideplay::TidePlay;

class FakeTidePlay : public TidePlay {
public:
    std::shared_ptr<tideplay::About> getAbout() override { return nullptr; }
    // The settings are stored before the failure check, so a test can inspect them even when
    // initialize throws. On failure the listener is neither kept nor told it is initialized.
    void initialize(const Settings& settings, tideplay::StateListener* listener, LogSink*) override {
        lastSettings = settings;
        if (failInitialize) {
            throw std::runtime_error("no working folder");
        }
        stateListeners.push_back(listener);
        listener->onInitialized();
    }
    // Does nothing, so stateListeners keeps every listener ever passed to a successful initialize,
    // duplicates included, and later reports still reach them.
    void removeStateListener(tideplay::StateListener*) override {}
    std::shared_ptr<tideplay::DiscoveryManager> getDiscoveryManager() override { return discovery; }
    void suspend() override {
        // Without an operationsInFlight hook the snapshot stays -1, its initial value; the
        // suspends count shows whether a suspend happened at all.
        callsInFlightAtSuspend = operationsInFlight ? operationsInFlight() : -1;
        ++suspends;
    }
    void resume() override { ++resumes; }
    void destroy() override {}
    void setAccountContext(const std::string&, const std::string&) override {}
    void setLogLevel(int) override {}
    void setPerformanceLogLevel(int) override {}
    void getServiceEndpoints(std::vector<ServiceEndpoint>&, std::shared_ptr<tideplay::ServiceEndpointFilter>) override {}
    std::string startCallbackService(std::shared_ptr<apache::thrift::TProcessor>,
                                     const tideplay::CallbackOptions&) override {
        return {};
    }
    void stopCallbackService(const std::string&) override {}
    void startCallbackService(std::shared_ptr<apache::thrift::TProcessor>, DeviceCallback& callback) override {
        // Each start takes the next number, giving sids "cb-1", "cb-2" and so on. The EXPECT
        // records a non-fatal test failure when the device lacks exInfo, and the sid is still
        // assigned.
        const int n = ++callbackStarts;
        EXPECT_TRUE(callback.device.__isset.exInfo);
        callback.callbackService.sid = "cb-" + std::to_string(n);
    }
    void stopCallbackService(const DeviceCallback& callback) override {
        ++callbackStops;
        // Only the sid of the latest stop is kept; callbackStops counts every stop.
        lastStopped = callback.callbackService.sid;
    }
    void startService(std::shared_ptr<apache::thrift::TProcessor>, Description&) override {}
    void stopService(const Description&) override {}
    std::shared_ptr<tideplay::Utility> getUtility() override { return nullptr; }
    std::string getDeviceId() override { return "phone"; }
    std::shared_ptr<tidelink::service::TTransportManager> getTransportManager(
        const std::map<std::string, std::string>&) override {
        return nullptr;
    }

    void reportSuspended() {
        for (auto* l : stateListeners) {
            l->onSuspended();
        }
    }
    void reportResumed() {
        // resumedReports counts the test's own reports, apart from resumes, which counts resume
        // calls made by the code under test.
        ++resumedReports;
        for (auto* l : stateListeners) {
            l->onResumed();
        }
    }

    std::shared_ptr<FakeDiscoveryManager> discovery = std::make_shared<FakeDiscoveryManager>();
    std::vector<tideplay::StateListener*> stateListeners;
    Settings lastSettings;
    std::atomic<bool> failInitialize{false};
    std::atomic<int> suspends{0}, resumes{0}, callbackStarts{0}, callbackStops{0}, resumedReports{0};
    // What suspend reads into callsInFlightAtSuspend: the count of the side
    // under test.
    std::function<int()> operationsInFlight;
    std::atomic<int> callsInFlightAtSuspend{-1};
    std::string lastStopped;
};

} // namespace orbelletest
