#pragma once

// Carries a search for TVs' install services to the device protocol stack,
// as TideplayAdaptor does for players: starts the stack (or joins it),
// turns the endpoint lists it delivers into found and lost install
// services, and suspends and resumes the stack. Every adaptor lives until
// the process ends: the stack keeps its listeners, and they hold it.

#include "tideplay/client/InstallServiceDiscoveryListener.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/TidePlay.h"

#include <memory>
#include <string>
#include <vector>

namespace tideplay {

class InstallTPServiceEndpointListener;
class InstallTPStateListener;

class InstallTideplayAdaptor : public std::enable_shared_from_this<InstallTideplayAdaptor> {
public:
    static constexpr char kInstallServiceId[] = "zove.tp.install";
    // Under these the phone announces itself as a client of the install
    // service; they differ from the player client's.
    static constexpr char kDeviceName[] = "TidePlay SDK Install Client";
    static constexpr char kDeviceType[] = "TIDEPLAY_SDK_INSTALL_CLIENT";

    // Starts the stack (or joins it when an earlier search started it) and
    // returns at once; `tidePlay` is the process-wide one unless a test
    // hands its own.
    static std::shared_ptr<InstallTideplayAdaptor> initTideplay(
        std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs,
        std::shared_ptr<TidePlay> tidePlay = nullptr);

    // The settings the stack is started with.
    static TidePlay::Settings settingsFor(bool enableLogs);

    // Set from close until a resume; while set every install operation fails.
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

    // Close: refuses new install operations, waits for those in flight
    // (bounded by TideplayAdaptor's limits) and asks the stack to suspend.
    void teardown();
    // Resumes the stack when a close is outstanding; otherwise nothing.
    void resume();

private:
    InstallTideplayAdaptor(std::shared_ptr<InstallServiceDiscoveryListener> listener,
                           std::shared_ptr<TidePlay> tidePlay);

    void start(bool enableLogs);

    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<InstallTPServiceEndpointListener> tpServiceEndpointListener_;
    InstallTPStateListener* tpStateListener_ = nullptr;
    std::string serviceIdStr_;
    std::shared_ptr<InstallServiceDiscoveryListener> discoveryListener_;
    // Touched only inside servicesAvailable, whose calls never overlap.
    std::vector<ServiceEndpoint> previousEndpoints_;
};

} // namespace tideplay
