#pragma once

#include "core/registry/DiscoveryManagerIf.h"
#include "interfaces/core/core_types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tideplay {

class ReachabilityListener;

// The pieces of the stack that the core starts, stops and asks, in the
// steps the core takes them. The core holds the order and the state; an
// implementation only does each step. Every call comes from the core with
// its own bookkeeping already done, so a step is never asked twice in a row.
class CoreStackServices {
public:
    using ServiceAndDevice = std::pair<tidelink::service::Description, tidelink::service::Device>;

    virtual ~CoreStackServices() = default;

    // False when no monitor can be had; the stack then runs without
    // network-change reports.
    virtual bool startReachability(ReachabilityListener* listener) = 0;
    virtual void stopReachability() = 0;

    virtual void startForwardEngine() = 0;
    virtual void stopForwardEngine() = 0;

    // Makes a discovery manager and the registrar with its "discovery-callback"
    // thread, and starts both threads. The registrar posts RegistrarUp to
    // "main" once it serves.
    virtual void startRegistrar() = 0;
    virtual bool hasRegistrar() = 0;
    // Stops the registrar server and joins it; the discovery-callback thread
    // ends on the Exit the core queues for it and is joined here too.
    virtual void stopRegistrar() = 0;
    // Replaces a failed discovery-callback thread with a fresh one.
    virtual void restartDiscoveryCallback() = 0;
    // Empty before the first start.
    virtual std::shared_ptr<tidelink::service::DiscoveryManagerIf> discoveryManager() = 0;

    virtual void startAuthServers() = 0;
    virtual void stopAuthServers() = 0;
    // After the new account is written: every shared secret is forgotten.
    virtual void cleanupAuthServerData() {}
    virtual bool hasDeviceManager() = 0;
    virtual void startDeviceManager() = 0;
    virtual void stopDeviceManager() = 0;
    virtual void startPropertyServers() = 0;
    virtual void stopPropertyServers() = 0;
    virtual void startActivityServices() = 0;
    virtual void stopActivityServices() = 0;

    virtual void startExternalServers(const std::vector<std::string>& channels) = 0;
    // Keeps each port while it is free.
    virtual void recreateExternalServers(const std::vector<std::string>& channels) = 0;
    virtual void stopExternalServers(const std::vector<std::string>& channels) = 0;

    // The cloud channel's communication manager.
    virtual bool cloudManagerExpired() = 0;
    virtual void cloudManagerInitialize() = 0;
    virtual void cloudManagerRenew() = 0;
    virtual void cloudManagerShutDown() = 0;

    // The service table: records of other devices taken out (or all of them),
    // one record deleted, this device's records refreshed with a fresh
    // description of this device.
    virtual std::vector<ServiceAndDevice> allServiceRecords() = 0;
    virtual std::vector<ServiceAndDevice> remoteServiceRecords() = 0;
    virtual void deleteRemoteRecord(const tidelink::service::Description& service) = 0;
    virtual void refreshLocalDeviceRecords() = 0;
    virtual std::string localDeviceUuid() = 0;
    // Tells the discovery-callback thread that the service has expired.
    virtual void postExpired(const tidelink::service::Description& service,
                             const tidelink::service::Device& device) = 0;

    // The device-manager service's description, as published on explorers.
    virtual tidelink::service::Description deviceManagerDescription() = 0;

    virtual void stopTimerManager() = 0;
    virtual void stopServiceRouter() = 0;

    // Settings parsing needs these.
    virtual int32_t availablePort() = 0;
    virtual std::string deviceId() = 0;
    // Both copies of the external ports.
    virtual void setExternalPorts(int32_t plain, int32_t secure) = 0;
};

} // namespace tideplay
