#pragma once

// Carries the application's player search and life cycle to the device
// protocol stack: starts it, turns the endpoint lists it delivers into found
// and lost players, and suspends and resumes it. Every adaptor lives until
// the process ends: the stack keeps its listeners, and they hold it.

#include "tideplay/client/OperationsInFlight.h"
#include "tideplay/client/PlayerDiscoveryListener.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/TidePlay.h"

#include <chrono>
#include <memory>
#include <string>

namespace tideplay {

class TPServiceEndpointListener;
class TPStateListener;

class TideplayAdaptor : public std::enable_shared_from_this<TideplayAdaptor> {
public:
    static constexpr char kDefaultPlayerServiceId[] = "zove.thin.pl";
    // Under these the phone announces itself as a client of the player SDK.
    static constexpr char kDeviceName[] = "TidePlay SDK Client";
    static constexpr char kDeviceType[] = "TIDEPLAY_SDK_CLIENT";

    struct Limits {
        // How long a close waits for operations in flight: at most this
        // many waits of this length.
        int closeWaits = 6;
        std::chrono::milliseconds closeWait{500};
    };
    // Process-wide, like the adaptors; closes that start after the call use
    // them.
    static void setLimits(const Limits& limits);
    static Limits limits();

    static std::shared_ptr<TideplayAdaptor> initTideplay(std::shared_ptr<PlayerDiscoveryListener> listener,
                                                         bool enableLogs);
    // Starts the stack (or joins it when an earlier search started it) and
    // returns at once; `tidePlay` is the process-wide one unless a test
    // hands its own.
    static std::shared_ptr<TideplayAdaptor> initTideplay(const std::string& serviceId,
                                                         std::shared_ptr<PlayerDiscoveryListener> listener,
                                                         bool enableLogs,
                                                         std::shared_ptr<TidePlay> tidePlay = nullptr);

    // The settings the stack is started with.
    static TidePlay::Settings settingsFor(bool enableLogs);
    // The stack's settings of a client of the shared stack: its own name and
    // device type, logs on or off.
    static TidePlay::Settings clientSettings(const char* deviceName, const char* deviceType, bool enableLogs);

    // Set from close until a resume; while set every player operation fails.
    static bool isSuspending();
    // Whether the stack has reported onSuspended and not yet onResumed.
    static bool isSuspendedReported();

    void handleTPInitialized();
    void handleTPSuspended();
    void handleTPResumed();

    // Compares with the list delivered before and reports removals, then
    // additions.
    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints);
    void addService(const ServiceEndpoint& endpoint);
    void removeService(const ServiceEndpoint& endpoint);

    // Close: unregisters the status callbacks, refuses new player operations,
    // waits for those in flight (bounded) and asks the stack to suspend.
    void teardown();
    // Resumes the stack when a close is outstanding; otherwise nothing.
    void resume();

    // A close's wait for the operations in flight on one side, within the
    // limits: returns as soon as none runs.
    static void waitForOperationsInFlight(OperationsInFlight& operations);

private:
    TideplayAdaptor(std::string serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                    std::shared_ptr<TidePlay> tidePlay);

    void start(bool enableLogs);

    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<TPServiceEndpointListener> tpServiceEndpointListener_;
    TPStateListener* tpStateListener_ = nullptr;
    std::string serviceIdStr_;
    std::shared_ptr<PlayerDiscoveryListener> discoveryListener_;
    // Touched only inside servicesAvailable, whose calls never overlap.
    std::vector<ServiceEndpoint> previousEndpoints_;
};

} // namespace tideplay
