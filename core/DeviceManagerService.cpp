/*
 * Implements this device's device manager and builds its server. Service lists are read from the
 * registrar on each call through withRegistrar, which replaces transport error texts with generic
 * ones; hidden services are left out of what is advertised. exchangeDeviceServicesFrom records the
 * calling device in ServiceRouter, pinning a network caller's route to the address it called from,
 * then answers with this device's own services minus the cloud route. Calls this device does not
 * serve throw a transport UNKNOWN error. newDeviceManagerServer builds the service, which
 * registers itself first, then a bounded server whose handlers each know their connection's peer.
 */
#include "core/DeviceManagerService.h"

#include "interfaces/registrar/Registrar.h"
#include "core/ConnectionPeer.h"
#include "core/DeviceManagerConnection.h"
#include "core/ServiceRouter.h"
#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/BoundedThriftServer.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <thrift/transport/TTransportException.h>

#include <map>
#include <memory>

namespace {
constexpr char kLogTag[] = "devmgr";
}

namespace tidelink::service {

using apache::thrift::transport::TTransportException;

namespace {

// Used by every call this device manager does not serve, so callers get an error rather than an
// empty answer.
[[noreturn]] void notImplemented() { throw TTransportException(TTransportException::UNKNOWN, "not implemented"); }

// Callers of the device manager may be other devices: a failure to reach
// the registrar must not tell them where this process keeps its sockets.
template <typename Call>
void withRegistrar(Call call) {
    // Declared outside the try, so a failure to get a client and a failure of the call itself are
    // logged and renamed separately.
    std::unique_ptr<ClientFactory::ScopedTransportClient<RegistrarClient>> client;
    try {
        client = ClientFactory::getRegistrarClient(RegistrarDescription(), ClientFactory::OptionMap());
    } catch (const TTransportException& e) {
        TPLOGE("registrar unreachable: %s", e.what());
        // Keeps the exception type for the caller but drops e.what(), which stays in the local log
        // only.
        throw TTransportException(e.getType(), "registrar unreachable");
    }
    try {
        // Exceptions other than TTransportException pass through unchanged.
        call(*client);
    } catch (const TTransportException& e) {
        TPLOGE("registrar call failed: %s", e.what());
        throw TTransportException(e.getType(), "registrar call failed");
    }
}

// Any set HIDDEN bit counts, whatever other access bits are set.
bool isHidden(const Description& service) { return (service.accessLevel & AccessLevel::HIDDEN) != 0; }

} // namespace

// description_ starts as the fixed description and is replaced with the registrar's answer; if
// registration throws, the object is never constructed.
DeviceManagerService::DeviceManagerService() : description_(DeviceManagerDescription()) {
    Description registered;
    withRegistrar([&](RegistrarClient& registrar) { registrar.registerService(registered, description_, {}); });
    description_ = registered;
}

DeviceManagerService::~DeviceManagerService() = default;

std::vector<Description> DeviceManagerService::localRegisteredServices() {
    std::vector<Description> services;
    withRegistrar([&](RegistrarClient& registrar) { registrar.getLocalRegisteredServices(services); });
    return services;
}

void DeviceManagerService::getFullDeviceInfo(Device& _return) {
    // The base device first, then its extended info set on top.
    _return = stackPlatform().localDevice();
    _return.__set_exInfo(stackPlatform().localExtendedInfo());
}

void DeviceManagerService::registerUserListener(const DeviceCallback&, bool) { notImplemented(); }

void DeviceManagerService::deregisterUserListener(const DeviceCallback&) { notImplemented(); }

void DeviceManagerService::getCurrentUserInfo(UserInfo&, bool) { notImplemented(); }

void DeviceManagerService::getLocalService(Description& _return, const std::string& sid) {
    TPLOGI("getLocalService: sid=%s", sid.c_str());
    // Cleared first, so an empty sid or one not registered answers an empty Description.
    _return = Description();
    if (sid.empty()) {
        return;
    }
    // Asks the registrar afresh on every call; the first service with a matching sid wins.
    for (const Description& service : localRegisteredServices()) {
        if (service.sid == sid) {
            _return = service;
            return;
        }
    }
}

void DeviceManagerService::getDeviceServices(DeviceServices& _return) {
    TPLOGI("getDeviceServices");
    _return = DeviceServices();
    getFullDeviceInfo(_return.device);
    for (const Description& service : localRegisteredServices()) {
        if (isHidden(service)) {
            TPLOGW("Service %s is HIDDEN, skipping advertisement", service.sid.c_str());
            continue;
        }
        _return.services.push_back(service);
    }
}

void DeviceManagerService::exchangeDeviceServices(DeviceServices& _return, const DeviceServices& deviceServices,
                                                  const std::string& explorerId) {
    // Empty peer address: the claimed routes are recorded as given.
    exchangeDeviceServicesFrom(_return, deviceServices, explorerId, "");
}

void DeviceManagerService::exchangeDeviceServicesFrom(DeviceServices& _return, const DeviceServices& deviceServices,
                                                      const std::string& explorerId, const std::string& peerAddress) {
    TPLOGI_LIMITED("exchangeDeviceServices: explorerId=%s with device %s", explorerId.c_str(),
                   toString(deviceServices.device).c_str());
    if (peerAddress.empty()) {
        ServiceRouter::getInstance().addRecord(deviceServices.device, deviceServices.services);
    } else {
        // A peer speaks for itself only: its one route is where it called from.
        Device device = deviceServices.device;
        // E.g. a device that claims inet route X but calls from address Y keeps only the route
        // ownRoute builds from Y and X; a device that claims no inet route, or one ownRoute
        // rejects, is not recorded at all.
        device.routes.clear();
        auto claimed = deviceServices.device.routes.find(TidelinkConstants::get().channelInet);
        Route own;
        if (claimed != deviceServices.device.routes.end() && ConnectionPeer::ownRoute(peerAddress, claimed->second, own)) {
            device.routes[TidelinkConstants::get().channelInet] = own;
            device.__isset.routes = true;
            ServiceRouter::getInstance().addRecord(device, deviceServices.services);
        } else {
            TPLOGW_LIMITED("Not recording %s: it does not call from the address it names", device.uuid.c_str());
        }
    }
    // Answered even when the caller was not recorded, so the exchange always returns this device's
    // services unless the registrar fails.
    getDeviceServices(_return);
    // The cloud-channel route is removed from this answer only.
    if (_return.device.routes.erase(TidelinkConstants::get().channelCloud) > 0) {
        TPLOGI("stripping TComm route");
    }
}

void DeviceManagerService::getDeviceServicesBySid(DeviceServices& _return, const std::string& sid) {
    TPLOGI("getDeviceServicesBySid: sid=%s", sid.c_str());
    _return = DeviceServices();
    if (sid.empty()) {
        return;
    }
    // An unregistered sid still answers this device's info, with no services.
    getFullDeviceInfo(_return.device);
    Description service;
    getLocalService(service, sid);
    if (!service.sid.empty()) {
        _return.services.push_back(service);
    }
}

void DeviceManagerService::remoteServicesFound(const Device&, const std::vector<Description>&, const std::string&) {
    notImplemented();
}

void DeviceManagerService::remoteServicesLost(const Device&, const std::vector<Description>&, const std::string&) {
    notImplemented();
}

void DeviceManagerService::getDataExporterFor(DeviceCallback&, const std::string&) { notImplemented(); }

tidelink::service::ThreadHandle newDeviceManagerServer(const DeviceManagerService::Limits& limits) {
    TPLOGI("Instantiating DeviceManager server...");
    auto service = std::make_shared<DeviceManagerService>();
    // Uses the description the registrar returned, so registration has to succeed before the
    // transport is made.
    auto serverTransport = TTransportManager().getInternalServerTransport(service->description());
    // One handler per connection, which knows where the connection came from.
    auto processor = std::make_shared<tidelink::service::GuardedProcessorFactory>(std::make_shared<DeviceManagerProcessorFactory>(
        std::make_shared<DeviceManagerConnection::Factory>(service)));
    // The lambda gives the server each client's peer address, which its per-peer limits count by.
    auto* server = new tidelink::service::BoundedThriftServer(
        processor, serverTransport, std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>(), limits,
        [](const std::shared_ptr<apache::thrift::transport::TTransport>& client) {
            return ConnectionPeer::peerAddressOf(client);
        },
        "devmgr");
    return tidelink::service::makeThriftServerThread(server);
}

// Thin wrapper so callers stop the server through the same handle newDeviceManagerServer returned.
void stopDeviceManagerServer(tidelink::service::ThreadHandle& thread) { tidelink::service::stopThriftServerThread(thread); }

} // namespace tidelink::service
