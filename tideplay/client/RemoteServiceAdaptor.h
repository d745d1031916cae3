#pragma once

// Carries a search for one service of TVs to the device protocol stack:
// starts the stack (or joins it when an earlier search started it), turns
// the endpoint lists it delivers into found and lost remote services, and
// suspends and resumes the stack. Every adaptor lives until the process
// ends: the stack keeps its listeners, and they hold it.
//
// `Side` is the service's own adaptor (TideplayAdaptor,
// InstallTideplayAdaptor), made by this class as a friend; `Remote` the
// interface its callers see of a TV's service, `Impl` the handle class
// behind it. The side gives:
//   static constexpr RemoteServiceNames kNames
//   std::shared_ptr<Impl> serviceFor(const ServiceEndpoint&)
//                       the remote service of a found endpoint
// and may replace the steps below that do nothing here.

#include "tideplay/client/AdaptorEndpointListener.h"
#include "tideplay/client/AdaptorStateListener.h"
#include "tideplay/client/EndpointListChange.h"
#include "tideplay/client/RemoteServiceAdaptorBase.h"
#include "tideplay/client/RemoteServiceDiscoveryListener.h"
#include "tideplay/client/RemoteServiceNames.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "tideplay/core/TidePlay.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/base/Logger.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tideplay {

template <typename Side, typename Remote, typename Impl>
class RemoteServiceAdaptor : public RemoteServiceAdaptorBase, public std::enable_shared_from_this<Side> {
public:
    using Listener = RemoteServiceDiscoveryListener<Remote>;

    // Starts the stack (or joins it when an earlier search started it) and
    // returns at once; `tidePlay` is the process-wide one unless a test
    // hands its own.
    static std::shared_ptr<Side> initTideplay(const std::string& serviceId, std::shared_ptr<Listener> listener,
                                              bool enableLogs, std::shared_ptr<TidePlay> tidePlay = nullptr) {
        Side::prepareSearch();
        if (!tidePlay) {
            tidePlay = TidePlay::getInstance();
        }
        std::shared_ptr<Side> adaptor(new Side(serviceId, std::move(listener), std::move(tidePlay)));
        adaptor->start(enableLogs);
        return adaptor;
    }

    // The settings the stack is started with.
    static TidePlay::Settings settingsFor(bool enableLogs) {
        return clientSettings(Side::kNames.deviceName, Side::kNames.deviceType, enableLogs);
    }

    // Set from close until a resume; while set every operation of this
    // service fails. Process-wide and apart from every other service's.
    static bool isSuspending() { return suspending_.load(); }
    // Whether the stack has reported onSuspended and not yet onResumed.
    static bool isSuspendedReported() { return suspendedReported_.load(); }

    void handleTPInitialized() {
        constexpr const char* kLogTag = Side::kNames.logTag;
        side().traceStackEvent("onInitialized");
        side().traceRegistering();
        try {
            tidePlay_->getDiscoveryManager()->addListener(endpointListener_,
                                                          std::make_shared<IdFilter>(serviceIdStr_));
        } catch (const std::exception& e) {
            TPLOGE("TidePlay discovery()->addListener failed with std exception: %s ", e.what());
        }
    }

    void handleTPSuspended() {
        side().traceStackEvent("onSuspended");
        suspendedReported_.store(true);
    }

    void handleTPResumed() {
        side().traceStackEvent("onResumed");
        suspendedReported_.store(false);
        side().resumed();
    }

    // Compares with the list delivered before and reports removals, then
    // additions. Calls never overlap.
    void servicesAvailable(const std::vector<ServiceEndpoint>& endpoints) {
        side().traceEndpoints();
        const std::vector<ServiceEndpoint> previous = std::move(previousEndpoints_);
        previousEndpoints_ = endpoints;
        const EndpointListChange change = EndpointListChange::between(previous, endpoints);
        for (const auto& endpoint : change.removed) {
            side().traceEndpointChange("Removed", previous, endpoint);
            removeService(endpoint);
        }
        for (const auto& endpoint : change.added) {
            side().traceEndpointChange("Added", endpoints, endpoint);
            addService(endpoint);
        }
    }

    void addService(const ServiceEndpoint& endpoint) {
        if (!discoveryListener_) {
            return;
        }
        discoveryListener_->found(side().serviceFor(endpoint));
    }

    void removeService(const ServiceEndpoint& endpoint) {
        std::shared_ptr<Impl> service = Impl::existing(endpoint.getDeviceUuid());
        if (service && discoveryListener_) {
            side().traceLosing();
            discoveryListener_->lost(service);
        }
    }

    void teardown() override {
        constexpr const char* kLogTag = Side::kNames.logTag;
        side().closing();
        suspending_.store(true);
        waitForOperationsInFlight(Impl::operationsInFlight());
        side().traceSuspend();
        try {
            tidePlay_->suspend();
        } catch (const std::exception& e) {
            TPLOGE("TidePlay suspend() failed with std exception: %s ", e.what());
        }
    }

    // A resume also counts while the close has not been reported suspended
    // yet: the core orders it after the suspend, and a lost resume would
    // refuse every operation until the next close.
    void resume() override {
        constexpr const char* kLogTag = Side::kNames.logTag;
        if (!suspending_.load() && !suspendedReported_.load()) {
            return;
        }
        side().traceResume();
        try {
            tidePlay_->resume();
            suspending_.store(false);
        } catch (const std::exception& e) {
            TPLOGE("TidePlay resume() failed with std exception: %s ", e.what());
        }
    }

protected:
    RemoteServiceAdaptor(std::string serviceId, std::shared_ptr<Listener> listener,
                         std::shared_ptr<TidePlay> tidePlay)
        : tidePlay_(std::move(tidePlay)), serviceIdStr_(std::move(serviceId)), discoveryListener_(std::move(listener)) {}

    TidePlay& tidePlay() { return *tidePlay_; }

    // The steps a side may replace; here they do nothing.
    static void prepareSearch() {}
    void resumed() {}
    void closing() {}
    void traceStackEvent(const char*) {}
    void traceRegistering() {}
    void traceEndpoints() {}
    void traceEndpointChange(const char*, const std::vector<ServiceEndpoint>&, const ServiceEndpoint&) {}
    void traceLosing() {}
    void traceSuspend() {}
    void traceResume() {}

private:
    Side& side() { return static_cast<Side&>(*this); }

    void start(bool enableLogs) {
        constexpr const char* kLogTag = Side::kNames.logTag;
        const TidePlay::Settings settings = settingsFor(enableLogs);
        std::shared_ptr<Side> self = this->shared_from_this();
        // The stack calls its state listener until the process ends.
        stateListener_ = tidelink::base::keepForProcessLifetime(std::make_shared<AdaptorStateListener<Side>>(self));
        endpointListener_ = std::make_shared<AdaptorEndpointListener<Side>>(self);
        try {
            tidePlay_->initialize(settings, stateListener_, nullptr);
        } catch (const std::exception& e) {
            TPLOGE("TidePlay initialize failed with std exception: %s ", e.what());
        }
    }

    // Process-wide: the flags outlive every adaptor and are read on the
    // remote services' queues.
    static inline std::atomic<bool> suspending_{false};
    static inline std::atomic<bool> suspendedReported_{false};

    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<AdaptorEndpointListener<Side>> endpointListener_;
    AdaptorStateListener<Side>* stateListener_ = nullptr;
    std::string serviceIdStr_;
    std::shared_ptr<Listener> discoveryListener_;
    // Touched only inside servicesAvailable, whose calls never overlap.
    std::vector<ServiceEndpoint> previousEndpoints_;
};

} // namespace tideplay
