/*
 * Binds the core's abstract stack steps to this platform by overriding each start, stop and query
 * call of CoreStackServices. The object holds the state those calls share for each piece.
 * Reachability has a monitor object and its thread. The registrar has a pair of thread handles and
 * a started flag, and the device manager has one thread and a flag. Property serving has two
 * threads, activities have a list of threads, and the external servers have a heap-held list of
 * entries. The discovery manager comes from a factory handed in at construction instead of being
 * built here.
 */
#pragma once

#include "tideplay/core/CoreStackServices.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tidelink::base {
// Only declared, since the class names it through a shared_ptr member and never needs its layout
// here.
class SocketForwardEngine;
}
namespace tidelink::service {
// Only declared: the entries live behind a unique_ptr, so the complete type is needed only where
// that pointer is destroyed.
struct ExternalServerEntry;
}

namespace tideplay {

class Reachability;

// The stack's real pieces behind the core's steps. Pieces this system does
// not have (the cloud channel's servers) are logged and
// skipped.
class LinuxStackServices : public CoreStackServices {
public:
    using DiscoveryManagerFactory = std::function<std::shared_ptr<tidelink::service::DiscoveryManagerIf>()>;

    // Explicit, so a bare factory callable cannot silently convert into a whole services object.
    explicit LinuxStackServices(DiscoveryManagerFactory makeDiscoveryManager);
    // Declared here so that it can be defined where ExternalServerEntry is complete; the
    // unique_ptr member cannot delete its vector of an incomplete type.
    ~LinuxStackServices() override;

    bool startReachability(ReachabilityListener* listener) override;
    void stopReachability() override;
    void startForwardEngine() override;
    void stopForwardEngine() override;
    void startRegistrar() override;
    bool hasRegistrar() override;
    void stopRegistrar() override;
    void restartDiscoveryCallback() override;
    std::shared_ptr<tidelink::service::DiscoveryManagerIf> discoveryManager() override;
    void startAuthServers() override;
    void stopAuthServers() override;
    void cleanupAuthServerData() override;
    bool hasDeviceManager() override;
    void startDeviceManager() override;
    void stopDeviceManager() override;
    void startPropertyServers() override;
    void stopPropertyServers() override;
    void startActivityServices() override;
    void stopActivityServices() override;
    void startExternalServers(const std::vector<std::string>& channels) override;
    void recreateExternalServers(const std::vector<std::string>& channels) override;
    void stopExternalServers(const std::vector<std::string>& channels) override;
    bool cloudManagerExpired() override;
    void cloudManagerInitialize() override;
    void cloudManagerRenew() override;
    void cloudManagerShutDown() override;
    std::vector<ServiceAndDevice> allServiceRecords() override;
    std::vector<ServiceAndDevice> remoteServiceRecords() override;
    void deleteRemoteRecord(const tidelink::service::Description& service) override;
    void refreshLocalDeviceRecords() override;
    std::string localDeviceUuid() override;
    void postExpired(const tidelink::service::Description& service, const tidelink::service::Device& device) override;
    tidelink::service::Description deviceManagerDescription() override;
    void stopTimerManager() override;
    void stopServiceRouter() override;
    int32_t availablePort() override;
    std::string deviceId() override;
    void setExternalPorts(int32_t plain, int32_t secure) override;

private:
    // The callable given to the constructor, held for the life of the object.
    DiscoveryManagerFactory makeDiscoveryManager_;
    std::shared_ptr<Reachability> reachability_;
    tidelink::service::ThreadHandle reachabilityThread_;
    std::shared_ptr<tidelink::base::SocketForwardEngine> engine_;
    std::shared_ptr<tidelink::service::DiscoveryManagerIf> discovery_;
    // The registrar runs on two threads; registrarStarted_ records the start apart from the
    // handles.
    std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> registrar_;
    bool registrarStarted_ = false;
    tidelink::service::ThreadHandle authInternal_;
    tidelink::service::ThreadHandle authExternal_;
    tidelink::service::ThreadHandle deviceManager_;
    bool deviceManagerStarted_ = false;
    tidelink::service::ThreadHandle propertyBroker_;
    tidelink::service::ThreadHandle propertySubscriptions_;
    std::vector<tidelink::service::ThreadHandle> activityThreads_;
    // Held by pointer so this header can use ExternalServerEntry as an incomplete type.
    std::unique_ptr<std::vector<tidelink::service::ExternalServerEntry>> externalServers_;
};

} // namespace tideplay
