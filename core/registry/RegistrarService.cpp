/*
 * Implements the registrar's Thrift handler. Local registrations and callbacks become records in
 * the ServiceRouter singleton, and registrations are also announced through the discovery manager
 * and optionally appended to a persistence file. Listeners are handed to DiscoveryCallbackService,
 * whose thread makes the outgoing notices. Queries read the router, and search requests go
 * straight to the discovery manager. newRegistrar wires the handler, the guarded processor and the
 * connection server together and returns the server thread together with the callback thread.
 */
#include "core/registry/RegistrarService.h"

#include "core/registry/ServicesHash.h"
#include "core/registry/FilePersistenceManager.h"
#include "core/registry/RegistrarEventHandler.h"
#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/stringex.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/ConnectionThreadServer.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "sdk/thrift/core/TidelinkConstants.h"

#include <thrift/TApplicationException.h>
#include <thrift/transport/TTransportException.h>

#include <cstdio>
#include <sys/random.h>

namespace {
constexpr char kLogTag[] = "registrar-svc";
}

namespace tidelink::service {

using apache::thrift::TApplicationException;
using apache::thrift::TException;
using apache::thrift::transport::TTransportException;
using tidelink::base::SyscallException;

namespace {

// A TTransportManager is built for each call, and no state is kept between calls.
Endpoint defaultEndpoint(const std::string& transportName, const Description& service) {
    return TTransportManager().defaultEndpoint(transportName, service);
}

// Joins names with single spaces for logging, so an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) {
            out += ' ';
        }
        out += name;
    }
    return out;
}

} // namespace

// The discovery manager is initialized once, here. Persistence happens only when persist is true
// and persistence is non-null.
RegistrarService::RegistrarService(std::shared_ptr<DiscoveryCallbackService> callbackService,
                                   std::shared_ptr<DiscoveryManagerIf> discoveryManager,
                                   FilePersistenceManager* persistence, bool persist)
    : callbackService_(std::move(callbackService)),
      discoveryManager_(std::move(discoveryManager)),
      persistence_(persistence),
      persist_(persist) {
    discoveryManager_->initialize();
}

// Each local service is deregistered separately, and each failure is logged, so one failure
// neither stops the rest nor escapes the destructor.
RegistrarService::~RegistrarService() {
    TPLOGW("~RegistrarService");
    std::vector<Description> local;
    ServiceRouter::getInstance().getLocalServices(local);
    for (const Description& service : local) {
        try {
            deregisterService(service);
        } catch (const std::exception& e) {
            TPLOGE("deregisterService failed: %s", e.what());
        }
    }
}

// Fills all eight bytes from getrandom, looping over short reads and retrying on EINTR. Any other
// error throws SyscallException.
std::string RegistrarService::newCallbackServiceId() {
    uint64_t value = 0;
    auto* bytes = reinterpret_cast<char*>(&value);
    size_t filled = 0;
    while (filled < sizeof value) {
        const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw SyscallException(errno, "getrandom");
        }
        filled += static_cast<size_t>(got);
    }
    return "cb_" + base::toString(value);
}

// The unix-channel endpoint always comes first, followed by one endpoint for each named transport
// in order. For example, {"a"} gives two endpoints.
void RegistrarService::registerService(Description& _return, const Description& description,
                                       const std::vector<std::string>& internalTransportsSupported) {
    TPLOGI("registerService: %s (%s)", description.sid.c_str(), joined(internalTransportsSupported).c_str());
    std::vector<Endpoint> endpoints;
    endpoints.push_back(defaultEndpoint(TidelinkConstants::get().channelUnx, description));
    for (const std::string& transport : internalTransportsSupported) {
        endpoints.push_back(defaultEndpoint(transport, description));
    }
    // Only a record the router accepts is announced and persisted. In every case the description
    // is echoed back to the caller.
    if (ServiceRouter::getInstance().addRecord(description, endpoints, stackPlatform().localDevice(), std::string())) {
        discoveryManager_->createService(description);
        if (persist_ && persistence_) {
            persistRegistration(description);
        }
    }
    _return = description;
}

// Each call writes one JSON struct: field 1 is the service and field 2 is persistOp "update". The
// flush pushes it to the append-only file.
void RegistrarService::persistRegistration(const Description& description) {
    using apache::thrift::protocol::T_STRING;
    using apache::thrift::protocol::T_STRUCT;
    auto protocol = persistence_->getProtocol();
    protocol->writeStructBegin("Registrar::Record");
    protocol->writeFieldBegin("service", T_STRUCT, 1);
    description.write(protocol.get());
    protocol->writeFieldEnd();
    protocol->writeFieldBegin("persistOp", T_STRING, 2);
    protocol->writeString("update");
    protocol->writeFieldEnd();
    protocol->writeFieldStop();
    protocol->writeStructEnd();
    protocol->getTransport()->flush();
}

// Only the discovery manager is told here, and the router record is left in place.
void RegistrarService::deregisterService(const Description& description) {
    TPLOGI("deregisterService: %s", description.sid.c_str());
    discoveryManager_->removeService(description);
}

// cbIdPrefix is ignored, and the sid is a fresh random id. The router record gets one endpoint on
// the requested transport, and the result of addRecord is not checked.
void RegistrarService::registerCallback(DeviceCallback& _return, const std::string& /*cbIdPrefix*/,
                                        const std::string& internalTransport, int32_t accessLevel, int16_t version,
                                        int32_t security) {
    Description callback;
    callback.sid = newCallbackServiceId();
    callback.accessLevel = accessLevel;
    callback.version = version;
    callback.security = security;
    TPLOGI("registerCallback: transport=%s, sd=%s", internalTransport.c_str(), toString(callback).c_str());
    const Endpoint endpoint = defaultEndpoint(internalTransport, callback);
    const Device local = stackPlatform().localDevice();
    ServiceRouter::getInstance().addRecord(callback, {endpoint}, local, std::string());
    // Resetting first clears any fields left in the caller's object, and __set_commChannelId also
    // marks the field as set.
    _return = DeviceCallback();
    _return.device = local;
    _return.callbackService = callback;
    _return.__set_commChannelId(internalTransport);
}

// Removal goes by callback sid alone.
void RegistrarService::deregisterCallback(const DeviceCallback& cb) {
    TPLOGI("deregisterCallback: sd=%s", toString(cb.callbackService).c_str());
    ServiceRouter::getInstance().deleteRecord(cb.callbackService.sid, true);
}

// The output is cleared first, so it holds only the router's current local services.
void RegistrarService::getLocalRegisteredServices(std::vector<Description>& _return) {
    TPLOGI("getLocalRegisteredServices");
    _return.clear();
    ServiceRouter::getInstance().getLocalServices(_return);
}

// A plain search always passes accountOnly as true, and searchAll ignores explorerIds, so every
// search reaches the whole discovery manager.
void RegistrarService::search(const Description& sd, const std::vector<std::string>& explorerIds) {
    searchAll(sd, explorerIds, true);
}

void RegistrarService::searchAll(const Description& sd, const std::vector<std::string>& /*explorerIds*/,
                                 bool accountOnly) {
    TPLOGI("search for=%s, accountOnly=%s", toString(sd).c_str(), accountOnly ? "true" : "false");
    discoveryManager_->search(sd);
}

void RegistrarService::cancelSearch(const std::vector<std::string>& /*explorerIds*/) {
    TPLOGI("cancelSearch");
    // A default Description is passed whatever explorerIds holds.
    discoveryManager_->cancelSearch(Description());
}

// The listener's address is the default unix-channel endpoint for its callback service.
// addCallback records it without connecting, and the first notice opens the connection.
void RegistrarService::addRegistrarListener(const DeviceCallback& listener) {
    const Endpoint endpoint = defaultEndpoint(TidelinkConstants::get().channelUnx, listener.callbackService);
    TPLOGI("addRegistrarListener: service=%s  ep=%s", toString(listener.callbackService).c_str(),
           endpoint.str().c_str());
    callbackService_->addCallback(endpoint.getLocalEndpoint(), listener.callbackService);
}

void RegistrarService::removeRegistrarListener(const DeviceCallback& listener) {
    TPLOGI("removeRegistrarListener: service=%s", toString(listener.callbackService).c_str());
    // The endpoint is derived exactly as in addRegistrarListener, so removal matches whatever was
    // added for the same service.
    const Endpoint endpoint = defaultEndpoint(TidelinkConstants::get().channelUnx, listener.callbackService);
    callbackService_->removeCallback(endpoint.getLocalEndpoint());
}

void RegistrarService::getKnownDevices(std::vector<Device>& _return, const DescriptionFilter& filter) {
    TPLOGI("getKnownDevices: sid=%s", filter.sid.c_str());
    // An empty sid returns every remote device; otherwise only devices offering that sid are
    // returned.
    if (filter.sid.empty()) {
        ServiceRouter::getInstance().getRemoteDevices(_return);
    } else {
        Description service;
        service.sid = filter.sid;
        ServiceRouter::getInstance().getDevicesForService(_return, service);
    }
    TPLOGI("getKnownDevices: count=%zd", static_cast<ssize_t>(_return.size()));
}

void RegistrarService::verifyConnectivity(const std::vector<Device>& /*devices*/) {
    throw TTransportException(TTransportException::UNKNOWN, "verifyConnectivity() Not implemented");
}

void RegistrarService::getFilteredServices(std::vector<Description>& _return, const DescriptionFilter& filter) {
    TPLOGI("getFilteredServices: sid=%s", filter.sid.c_str());
    // Both the device uuid and the sid must be set, or a TException is thrown. Matching then goes
    // by sid alone over every known service.
    if (filter.device.uuid.empty()) {
        throw TException("Device cannot be empty");
    }
    if (filter.sid.empty()) {
        throw TException("Filter sid cannot be empty");
    }
    std::vector<Description> all;
    ServiceRouter::getInstance().getAllServices(all);
    _return.clear();
    for (const Description& service : all) {
        if (service.sid == filter.sid) {
            _return.push_back(service);
        }
    }
    TPLOGI("getFilteredServices: count=%zd", static_cast<ssize_t>(_return.size()));
}

void RegistrarService::getAllServices(std::vector<DeviceServices>& _return) {
    std::vector<ServiceRouter::ServiceAndDevice> records;
    ServiceRouter::getInstance().getAllServiceRecords(records);
    _return.clear();
    // Each record becomes its own entry, so a device with three services appears three times, each
    // time with one service.
    for (const auto& [service, device] : records) {
        DeviceServices entry;
        entry.device = device;
        entry.services.push_back(service);
        _return.push_back(std::move(entry));
    }
}

void RegistrarService::getServicesByDevice(std::vector<Description>& _return, const Device& device) {
    TPLOGI("getServicesByDevice for uuid : %s", device.uuid.c_str());
    ServiceRouter::getInstance().getServicesForDevice(_return, device.uuid);
}

void RegistrarService::getDevice(Device& _return, const std::string& uuid) {
    // The output is reset before the lookup, so stale fields do not survive.
    _return = Device();
    ServiceRouter::getInstance().getDevice(_return, uuid);
}

// Always returns an empty list.
void RegistrarService::getDevicesAndAllExplorerRoutes(std::vector<DeviceServices>& _return) { _return.clear(); }

void RegistrarService::getConnectionInfo(ConnectionInfo& _return, const std::string& uuid) {
    TPLOGD("getConnectionInfo for : %s", uuid.c_str());
    const Device source = stackPlatform().localDevice();
    Device destination;
    ServiceRouter::getInstance().getDevice(destination, uuid);
    const std::string servicesHash = getLocalServicesHash();

    // The first call stores the hash and source, and the version stays as it is. Each later call
    // whose hash or source differs from that stored pair increments the version. The lock covers
    // only this state, and the hash is computed outside it.
    int32_t version;
    {
        std::lock_guard lock(connectionInfoLock_);
        if (rememberedServicesHash_.empty() || !rememberedSource_) {
            rememberedServicesHash_ = servicesHash;
            rememberedSource_ = std::make_shared<Device>(source);
        } else if (servicesHash != rememberedServicesHash_ || !(source == *rememberedSource_)) {
            ++connectionInfoVersion_;
        }
        version = connectionInfoVersion_;
    }
    _return = ConnectionInfo();
    _return.destination = destination;
    _return.source = source;
    _return.sourceServicesHash = servicesHash;
    _return.connectionInfoVersion = version;
}

void RegistrarService::getConnectionInfo2(ConnectionInfo& _return, const std::string& /*uuid*/) {
    TPLOGI("getConnectionInfo2 no op.");
    // Always returns a default ConnectionInfo.
    _return = ConnectionInfo();
}

void RegistrarService::clearDiscoveredCache() {
    TPLOGI("clearCache");
    std::vector<ServiceRouter::ServiceAndDevice> dropped;
    ServiceRouter::getInstance().getServiceRecords(dropped, ServiceRouter::AllRecords);
}

void RegistrarService::getAvailableExplorers(std::vector<std::string>& _return) {
    _return.clear();
    // Passes straight through to the discovery manager after clearing the output.
    discoveryManager_->getAvailableExplorers(_return);
}

void RegistrarService::setDiscoverable(bool /*isDiscoverable*/, int32_t /*timeout*/,
                                       const std::vector<std::string>& /*explorerIds*/) {
    std::fputs("setDiscoverable\n", stdout);
    std::fflush(stdout);
}

void RegistrarService::registerDataExporter(const Description& /*dataExporter*/,
                                            const std::vector<std::string>& /*supportedServices*/) {
    TPLOGI("registerDataExporter");
}

void RegistrarService::deregisterDataExporter(const Description& /*dataExporter*/) { TPLOGI("deregisterDataExporter"); }

void RegistrarService::tidelinkConsumerInit(const std::string& /*id*/) { TPLOGI("tidelinkConsumerInit"); }

void RegistrarService::getAppId(std::string& _return, const std::string& sid) {
    // An empty sid throws TApplicationException; otherwise the sid itself is returned as the app
    // id.
    if (sid.empty()) {
        throw TApplicationException(TApplicationException::UNKNOWN, "invalid argument");
    }
    _return = sid;
}

// The server serves the registrar description on an internal transport, with per-message buffered
// transports and limited binary protocols. Its event handler posts RegistrarUp once it listens.
std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle> newRegistrar(
    std::shared_ptr<DiscoveryManagerIf> discoveryManager) {
    TPLOGI("Instantiating discovery-callback server...");
    auto callbackService = std::make_shared<DiscoveryCallbackService>();
    auto handler = std::make_shared<RegistrarService>(callbackService, std::move(discoveryManager));
    auto processor = tidelink::service::guardProcessor(std::make_shared<RegistrarProcessor>(handler));
    auto serverTransport = TTransportManager().getInternalServerTransport(RegistrarDescription());
    TPLOGI("Instantiating registrar server...");
    // A thread per connection, kept for the next one: every lookup connects anew.
    auto* server = new tidelink::service::ConnectionThreadServer(
        processor, serverTransport, std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
        std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
    server->setServerEventHandler(std::make_shared<RegistrarEventHandler>());
    tidelink::service::ThreadHandle serverThread = tidelink::service::makeThriftServerThread(server);
    // The handler and this handle share the same callback service, so notices posted by the
    // handler reach the thread this handle runs.
    tidelink::service::ThreadHandle callbackThread(callbackService);
    return {std::move(serverThread), std::move(callbackThread)};
}

// Only the server thread, threads.first, is stopped here; threads.second is not touched.
void stopRegistrar(std::pair<tidelink::service::ThreadHandle, tidelink::service::ThreadHandle>& threads) {
    tidelink::service::stopThriftServerThread(threads.first);
}

} // namespace tidelink::service
