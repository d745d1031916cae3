#pragma once

#include "interfaces/devicemanager/DeviceManager.h"
#include "sdk/thrift/core/BoundedThriftServer.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tidelink::service {

// This device's device manager "zove.dmgr": who this device is and which
// services it hosts, answered from the registrar and the local identity.
// Other devices reach it through the external servers.
class DeviceManagerService : public DeviceManagerIf {
public:
    // Other devices reach the server from the network: it serves requests,
    // not connections, and shares its workers between peers, so no set of
    // slow, silent or busy peers keeps another one out (see
    // BoundedThriftServer). With the defaults a peer needs 64 addresses to
    // hold every connection and 8 to have a request served on every worker.
    using Limits = BoundedThriftServer::Limits;

    // Registers itself with the registrar; a registrar that cannot be
    // reached makes construction fail.
    DeviceManagerService();
    ~DeviceManagerService() override;

    void getFullDeviceInfo(Device& _return) override;
    void registerUserListener(const DeviceCallback& listener, bool returnUserInfo) override;
    void deregisterUserListener(const DeviceCallback& listener) override;
    void getCurrentUserInfo(UserInfo& _return, bool returnUserinfo) override;
    void getLocalService(Description& _return, const std::string& sid) override;
    void getDeviceServices(DeviceServices& _return) override;
    void exchangeDeviceServices(DeviceServices& _return, const DeviceServices& deviceServices,
                                const std::string& explorerId) override;
    // The same for a call that came on a connection from `peerAddress`
    // (empty: from inside this process): the device is recorded with that
    // address as its route, whatever address it claims.
    void exchangeDeviceServicesFrom(DeviceServices& _return, const DeviceServices& deviceServices,
                                    const std::string& explorerId, const std::string& peerAddress);
    void getDeviceServicesBySid(DeviceServices& _return, const std::string& sid) override;
    void remoteServicesFound(const Device& remoteDevice, const std::vector<Description>& serviceDescriptions,
                             const std::string& explorerId) override;
    void remoteServicesLost(const Device& remoteDevice, const std::vector<Description>& serviceDescriptions,
                            const std::string& explorerId) override;
    void getDataExporterFor(DeviceCallback& _return, const std::string& dataProvider) override;

    const Description& description() const noexcept { return description_; }

private:
    std::vector<Description> localRegisteredServices();

    Description description_;
};

// The device-manager server on its unix socket, on a thread not yet
// started.
tidelink::service::ThreadHandle newDeviceManagerServer(const DeviceManagerService::Limits& limits = {});

// Stops the server; returns once its serve loop has ended.
void stopDeviceManagerServer(tidelink::service::ThreadHandle& thread);

} // namespace tidelink::service
