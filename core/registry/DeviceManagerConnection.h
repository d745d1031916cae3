/*
 * Per-connection device manager handlers: the Factory makes one for each accepted connection,
 * holding the shared DeviceManagerService and that connection's peer address, and each call is
 * forwarded to the service. Only exchangeDeviceServices passes the peer address on; every other
 * call behaves the same whichever connection it came on.
 */
#pragma once

#include "core/registry/DeviceManagerService.h"

#include <memory>
#include <string>

namespace tidelink::service {

// The device manager as one connection sees it: every call goes to the
// shared service, with what is known of the connection it came on (the
// address of the peer the external server bridged it from).
class DeviceManagerConnection : public DeviceManagerIf {
public:
    // Makes one handler per accepted connection.
    class Factory : public DeviceManagerIfFactory {
    public:
        // Every handler this factory makes shares this one service instance.
        explicit Factory(std::shared_ptr<DeviceManagerService> service) : service_(std::move(service)) {}
        DeviceManagerIf* getHandler(const apache::thrift::TConnectionInfo& connection) override;
        void releaseHandler(DeviceManagerIf* handler) override;

    private:
        std::shared_ptr<DeviceManagerService> service_;
    };

    // peerAddress comes from ConnectionPeer::peerAddressOf and stays fixed for the handler's life.
    DeviceManagerConnection(std::shared_ptr<DeviceManagerService> service, std::string peerAddress)
        : service_(std::move(service)), peerAddress_(std::move(peerAddress)) {}

    // The forwarding calls fill _return exactly as the service does and add no connection data.
    void getFullDeviceInfo(Device& _return) override { service_->getFullDeviceInfo(_return); }
    void registerUserListener(const DeviceCallback& listener, bool returnUserInfo) override {
        service_->registerUserListener(listener, returnUserInfo);
    }
    void deregisterUserListener(const DeviceCallback& listener) override { service_->deregisterUserListener(listener); }
    void getCurrentUserInfo(UserInfo& _return, bool returnUserinfo) override {
        service_->getCurrentUserInfo(_return, returnUserinfo);
    }
    void getLocalService(Description& _return, const std::string& sid) override {
        service_->getLocalService(_return, sid);
    }
    void getDeviceServices(DeviceServices& _return) override { service_->getDeviceServices(_return); }
    void exchangeDeviceServices(DeviceServices& _return, const DeviceServices& deviceServices,
                                const std::string& explorerId) override {
        // Sent to exchangeDeviceServicesFrom, so the list the peer offers travels together with
        // the address it actually connected from.
        service_->exchangeDeviceServicesFrom(_return, deviceServices, explorerId, peerAddress_);
    }
    void getDeviceServicesBySid(DeviceServices& _return, const std::string& sid) override {
        service_->getDeviceServicesBySid(_return, sid);
    }
    void remoteServicesFound(const Device& remoteDevice, const std::vector<Description>& serviceDescriptions,
                             const std::string& explorerId) override {
        service_->remoteServicesFound(remoteDevice, serviceDescriptions, explorerId);
    }
    void remoteServicesLost(const Device& remoteDevice, const std::vector<Description>& serviceDescriptions,
                            const std::string& explorerId) override {
        service_->remoteServicesLost(remoteDevice, serviceDescriptions, explorerId);
    }
    void getDataExporterFor(DeviceCallback& _return, const std::string& dataProvider) override {
        service_->getDataExporterFor(_return, dataProvider);
    }

private:
    // Shared ownership keeps the service alive while any handler of an open connection still holds
    // it.
    std::shared_ptr<DeviceManagerService> service_;
    // Empty for a connection made inside this process.
    const std::string peerAddress_;
};

} // namespace tidelink::service
