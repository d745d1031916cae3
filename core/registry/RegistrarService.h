#pragma once

#include "interfaces/registrar/Registrar.h"
#include "core/registry/DiscoveryCallbackService.h"
#include "core/registry/DiscoveryManagerIf.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tidelink::service {

class FilePersistenceManager;

// The in-process registrar "zove.reg". It keeps almost nothing itself: the
// service table is the router's, announcing and searching belong to the
// discovery manager, and listeners to the discovery-callback thread.
class RegistrarService : public RegistrarIf {
public:
    // The store, when given, is not owned; with `persist` set, every
    // registration that changes the table is also written to it.
    RegistrarService(std::shared_ptr<DiscoveryCallbackService> callbackService,
                     std::shared_ptr<DiscoveryManagerIf> discoveryManager,
                     FilePersistenceManager* persistence = nullptr, bool persist = false);
    // Withdraws the announcements of the local services.
    ~RegistrarService() override;

    void registerService(Description& _return, const Description& description,
                         const std::vector<std::string>& internalTransportsSupported) override;
    void deregisterService(const Description& description) override;
    void registerCallback(DeviceCallback& _return, const std::string& cbIdPrefix, const std::string& internalTransport,
                          int32_t accessLevel, int16_t version, int32_t security) override;
    void deregisterCallback(const DeviceCallback& cb) override;
    void getLocalRegisteredServices(std::vector<Description>& _return) override;
    void search(const Description& sd, const std::vector<std::string>& explorerIds) override;
    void searchAll(const Description& sd, const std::vector<std::string>& explorerIds, bool accountOnly) override;
    void cancelSearch(const std::vector<std::string>& explorerIds) override;
    void addRegistrarListener(const DeviceCallback& listener) override;
    void removeRegistrarListener(const DeviceCallback& listener) override;
    void getKnownDevices(std::vector<Device>& _return, const DescriptionFilter& filter) override;
    void verifyConnectivity(const std::vector<Device>& devices) override;
    void getFilteredServices(std::vector<Description>& _return, const DescriptionFilter& filter) override;
    void getAllServices(std::vector<DeviceServices>& _return) override;
    void getServicesByDevice(std::vector<Description>& _return, const Device& device) override;
    void getDevice(Device& _return, const std::string& uuid) override;
    void getDevicesAndAllExplorerRoutes(std::vector<DeviceServices>& _return) override;
    void getConnectionInfo(ConnectionInfo& _return, const std::string& uuid) override;
    void getConnectionInfo2(ConnectionInfo& _return, const std::string& uuid) override;
    void clearDiscoveredCache() override;
    void getAvailableExplorers(std::vector<std::string>& _return) override;
    void setDiscoverable(bool isDiscoverable, int32_t timeout, const std::vector<std::string>& explorerIds) override;
    void registerDataExporter(const Description& dataExporter,
                              const std::vector<std::string>& supportedServices) override;
    void deregisterDataExporter(const Description& dataExporter) override;
    void tidelinkConsumerInit(const std::string& id) override;
    void getAppId(std::string& _return, const std::string& sid) override;

    // "cb_" and a decimal number from the system's random source: a guessable
    // id would let any host reach the callback through the external servers.
    static std::string newCallbackServiceId();

private:
    void persistRegistration(const Description& description);

    std::shared_ptr<DiscoveryCallbackService> callbackService_;
    std::shared_ptr<DiscoveryManagerIf> discoveryManager_;
    FilePersistenceManager* persistence_;
    bool persist_;

    // The first answer of getConnectionInfo, shared by every handler thread.
    std::mutex connectionInfoLock_;
    std::shared_ptr<Device> rememberedSource_;
    std::string rememberedServicesHash_;
    int32_t connectionInfoVersion_ = 0;
};

// The registrar server and the discovery-callback loop, neither started: the
// first thread serves the registrar on its unix socket, the second runs the
// listener fan-out.
std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> newRegistrar(
    std::shared_ptr<DiscoveryManagerIf> discoveryManager);

// Stops the registrar server and joins its thread. The discovery-callback
// thread ends on its Exit message.
void stopRegistrar(std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle>& threads);

} // namespace tidelink::service
