/*
 * Tracks discovery listeners, each with its own registrar callback and callback server, and turns
 * registrar service changes into full endpoint lists filtered for each listener. addListener
 * registers the callback, starts its server and subscribes it. removeListener and stopAll undo
 * these steps, then return or wait on futures for the server threads being stopped. Entries are
 * guarded by lock_, copied out before delivery, and flagged removed so that a change already in
 * progress skips them. Records come from an injectable source, by default the service router, and
 * the registrar client comes from an injectable connector.
 */
#include "tideplay/core/DiscoveryInternal.h"

#include "interfaces/registrar/RegistrarCb.h"
#include "core/registry/ServiceRouter.h"
#include "tideplay/core/RegistrarCbHandler.h"
#include "tideplay/core/ServerHosting.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/sslUtil.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/DeviceValidationCache.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/RecordPrinters.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/ServiceDescriptions.h"

#include <algorithm>

namespace {
constexpr char kLogTag[] = "disc-int";
}

namespace tideplay {

using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceCallback;
using tidelink::service::DeviceValidationCache;
using tidelink::base::Exception;
using tidelink::base::hashForLog;
using tidelink::service::ServiceRouter;

namespace {

std::unique_ptr<tidelink::service::RegistrarIf> connectToRegistrar() {
    // Creates a new registrar client on each call; callers keep it only for the current operation.
    return tidelink::service::ClientFactory::getRegistrarClient(tidelink::service::RegistrarDescription(), {});
}

std::vector<DiscoveryInternal::ServiceAndDevice> routerRecords() {
    std::vector<DiscoveryInternal::ServiceAndDevice> records;
    ServiceRouter::getInstance().getAllServiceRecords(records);
    return records;
}

bool hasValidKey(const std::string& uuid) {
    tidelink::service::ValidationDataRecord record;
    // The record only gives the lookup a place to write into; the code uses only whether a valid
    // key exists.
    return DeviceValidationCache::getInstance().getValidKeyFor(uuid, record);
}

} // namespace

DiscoveryInternal::RegistrarConnector DiscoveryInternal::defaultRegistrarConnector() { return connectToRegistrar; }

DiscoveryInternal::RecordSource DiscoveryInternal::defaultRecordSource() { return routerRecords; }

DiscoveryInternal::DiscoveryInternal() : DiscoveryInternal(connectToRegistrar, routerRecords) {}

DiscoveryInternal::DiscoveryInternal(RegistrarConnector connector, RecordSource records)
    : connector_(std::move(connector)), records_(std::move(records)) {}

// Destruction waits for every callback server thread to stop.
DiscoveryInternal::~DiscoveryInternal() { stopAll(); }

std::vector<std::shared_ptr<DiscoveryListenerEntry>> DiscoveryInternal::entries() {
    std::lock_guard lock(lock_);
    // Returns a copy, so callers can iterate without holding lock_ while listeners run.
    return entries_;
}

void DiscoveryInternal::addListener(std::shared_ptr<DiscoveryListener> listener,
                                    std::shared_ptr<ServiceEndpointFilter> filter) {
    if (!listener || !filter) {
        throw Exception("Listener and filter cannot be null");
    }
    auto entry = std::make_shared<DiscoveryListenerEntry>();
    entry->listener = std::move(listener);
    entry->filter = std::move(filter);
    auto registrar = connector_();
    // LOCAL: only the in-process registrar calls it, so the external
    // servers refuse anyone from the network who names it.
    registrar->registerCallback(entry->callback, "?", "unx", tidelink::service::AccessLevel::LOCAL, 0, 0);
    try {
        auto processor = std::make_shared<tidelink::service::RegistrarCbProcessor>(
            std::make_shared<RegistrarCbHandler>(this));
        // Listening before the registrar learns of it: a listener it cannot
        // reach is dropped for good.
        entry->serverThread = startServer(processor, entry->callback.callbackService);
        registrar->addRegistrarListener(entry->callback);
    } catch (...) {
        // A server that already started is stopped; its future goes into stopping_ so stopAll
        // waits for it.
        if (entry->serverThread) {
            std::lock_guard lock(lock_);
            stopping_.push_back(reapServerThread(entry->serverThread));
        }
        // A failure to withdraw the callback is only logged, so the original exception is the one
        // rethrown.
        try {
            registrar->deregisterCallback(entry->callback);
        } catch (const std::exception& e) {
            TPLOGW("Could not withdraw the callback of a failed listener: %s", e.what());
        }
        throw;
    }
    // The entry becomes visible to notifyChange only after every step has succeeded.
    std::lock_guard lock(lock_);
    entries_.push_back(std::move(entry));
}

bool DiscoveryInternal::hasListener(const std::shared_ptr<DiscoveryListener>& listener) {
    std::lock_guard lock(lock_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->listener == listener; });
}

std::vector<std::shared_future<void>> DiscoveryInternal::removeListener(
    const std::shared_ptr<DiscoveryListener>& listener) {
    std::vector<std::shared_ptr<DiscoveryListenerEntry>> removed;
    {
        std::lock_guard lock(lock_);
        // stable_partition keeps the remaining entries in their order and moves every entry of
        // this listener to the end, duplicates included.
        auto split = std::stable_partition(entries_.begin(), entries_.end(),
                                           [&](const auto& e) { return e->listener != listener; });
        removed.assign(split, entries_.end());
        entries_.erase(split, entries_.end());
    }
    std::vector<std::shared_future<void>> stopped;
    std::exception_ptr failure;
    for (const auto& entry : removed) {
        // Flagged first, so a notifyChange holding an older copy of the entries skips this entry
        // if it has not reached it yet.
        entry->removed = true;
        try {
            auto registrar = connector_();
            registrar->removeRegistrarListener(entry->callback);
            registrar->deregisterCallback(entry->callback);
        } catch (...) {
            // Only the first failure is kept; the remaining entries are still processed before
            // that failure is rethrown.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        // Stopped even when the registrar could not be told: the server must
        // not outlive its entry.
        stopped.push_back(reapServerThread(entry->serverThread));
        std::lock_guard lock(lock_);
        // Also stored in stopping_, so stopAll waits for this stop even if the caller drops the
        // returned future.
        stopping_.push_back(stopped.back());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return stopped;
}

bool DiscoveryInternal::refresh(const std::shared_ptr<DiscoveryListener>& listener,
                                const std::shared_ptr<tidelink::service::DiscoveryManagerIf>& discoveryManager) {
    // Returns false with a warning for a null listener, a missing or stopped discovery manager, or
    // a listener never added; otherwise it asks the manager to refresh all.
    if (!listener) {
        TPLOGW("Listener cannot be null");
        return false;
    }
    if (!discoveryManager || !discoveryManager->isRunning()) {
        TPLOGW("Discovery Manager is not initialized");
        return false;
    }
    if (!hasListener(listener)) {
        TPLOGW("Listener has not been added");
        return false;
    }
    discoveryManager->refreshAll();
    return true;
}

void DiscoveryInternal::notifyListenersOfServiceAdded(const Device& device, const Description& description,
                                                      const std::string& /*explorerId*/) {
    // Additions and removals are handled alike: each matching listener gets a fresh full snapshot
    // rather than only the change, and the explorer id is unused.
    notifyChange(device, description);
    TPPERF_TEXT(kLogTag, "end", "TPAddServiceCallback", "Tideplay serviceEndpointAdded callback");
}

void DiscoveryInternal::notifyListenersOfServiceRemoved(const Device& device, const Description& description) {
    notifyChange(device, description);
}

void DiscoveryInternal::notifyChange(const Device& device, const Description& description) {
    ServiceEndpoint changed(device, description);
    // Held for the whole loop, so listeners receive the snapshots of one change before those of
    // another.
    std::lock_guard delivery(deliveryLock_);
    for (const auto& entry : entries()) {
        // A change reaches only the listeners whose filter matches the changed endpoint itself.
        if (entry->removed || !entry->filter->matches(changed)) {
            continue;
        }
        // A service that needs authenticated encryption, from a device with no valid key, is held
        // back. When that device shares this device's account hint, the auth data is refreshed
        // once and the key is checked again.
        if (requiresAuthenticatedExternalEncryption(description) && !hasValidKey(device.uuid)) {
            if (device.__isset.accountHint && !device.accountHint.empty() && device.accountHint == tidelink::service::stackPlatform().localAccountHint()) {
                DeviceValidationCache::getInstance().refreshAuthData();
            }
            if (!hasValidKey(device.uuid)) {
                TPLOGI("Ignoring serviceChanged: %s hosted on (%s) because of lack of valid certificate",
                       toString(description).c_str(), toString(device).c_str());
                continue;
            }
        }
        // The listener receives every currently visible endpoint that its filter accepts, not only
        // the changed one.
        deliver(entry->listener, getServiceEndpointSnapshot(entry->filter));
    }
}

void DiscoveryInternal::deliver(const std::shared_ptr<DiscoveryListener>& listener,
                                const std::vector<ServiceEndpoint>& endpoints) {
    std::lock_guard delivery(deliveryLock_);
    try {
        listener->servicesAvailable(endpoints);
    } catch (const std::exception& e) {
        // One listener's failure must not keep the others from their lists.
        TPLOGE("Discovery listener failed: %s", e.what());
    }
}

std::vector<ServiceEndpoint> DiscoveryInternal::getServiceEndpointSnapshot(
    const std::shared_ptr<ServiceEndpointFilter>& filter) {
    std::vector<ServiceEndpoint> snapshot;
    // records_() is called anew for each snapshot, so each snapshot reflects the records as they
    // are now.
    for (const auto& [description, device] : records_()) {
        ServiceEndpoint endpoint(device, description);
        // Applies the same key rule as notifyChange but without the refresh, so a secure service
        // that cannot be verified is left out.
        if (requiresAuthenticatedExternalEncryption(description) && !hasValidKey(device.uuid)) {
            continue;
        }
        // A null filter gives an empty snapshot.
        if (!filter || !filter->matches(endpoint)) {
            continue;
        }
        TPLOGD("getServiceEndpointSnapshot: Notifying device %s", toString(device).c_str());
        std::string serial;
        // The serial from the validation cache is added only when the endpoint lacks one, so a
        // value the device supplied takes precedence.
        if (!endpoint.getExtendedInfo().has("tcommDeviceSerial") &&
            DeviceValidationCache::getInstance().getValidDsnFor(device.uuid, serial)) {
            endpoint.getExtendedInfo().set("tcommDeviceSerial", serial);
            TPLOGD("Updated DSN(%s) for %s", hashForLog(serial).c_str(), device.uuid.c_str());
        }
        snapshot.push_back(std::move(endpoint));
    }
    return snapshot;
}

void DiscoveryInternal::stopAll() {
    std::vector<std::shared_ptr<DiscoveryListenerEntry>> all;
    std::vector<std::shared_future<void>> stopping;
    {
        std::lock_guard lock(lock_);
        // Swapping empties both lists under the lock, so a second call finds nothing left to stop.
        all.swap(entries_);
        stopping.swap(stopping_);
    }
    for (const auto& entry : all) {
        entry->removed = true;
        // Server threads are reaped outside lock_; the loop below then waits for every stop,
        // including those begun earlier by removeListener or by a failed addListener.
        stopping.push_back(reapServerThread(entry->serverThread));
    }
    for (const auto& stopped : stopping) {
        stopped.wait();
    }
}

} // namespace tideplay
