#pragma once

#include "interfaces/registrar/Registrar.h"
#include "core/registry/DiscoveryManagerIf.h"
#include "interfaces/core/core_types.h"
#include "tideplay/core/DiscoveryListener.h"
#include "tideplay/core/ServiceEndpoint.h"
#include "tideplay/core/ServiceEndpointFilter.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tideplay {

// One registered discovery listener and the callback server that the
// registrar tells about service changes.
struct DiscoveryListenerEntry {
    std::shared_ptr<ServiceEndpointFilter> filter;
    std::shared_ptr<DiscoveryListener> listener;
    tidelink::service::DeviceCallback callback;
    std::shared_ptr<tidelink::service::ThreadHandle> serverThread;
    // Set when removed: a notification already under way skips it.
    std::atomic<bool> removed{false};
};

// The discovery listener registry. For each listener it hosts a registrar
// callback server and registers it as a registrar listener; on every change
// of a service that a listener's filter passes, that listener is told the
// complete current list of passing endpoints.
//
// The registry lock guards only the list: no registrar call, no server stop
// and no listener call happens under it. Deliveries are serialised by a
// lock of their own, so lists reach a listener in the order the changes
// were handled.
class DiscoveryInternal {
public:
    using ServiceAndDevice = std::pair<tidelink::service::Description, tidelink::service::Device>;
    // A fresh, open connection to the in-process registrar per call.
    using RegistrarConnector = std::function<std::unique_ptr<tidelink::service::RegistrarIf>()>;
    // Every record of the service table, in its order.
    using RecordSource = std::function<std::vector<ServiceAndDevice>()>;

    // The in-process registrar through the client factory, and the
    // process-wide service table.
    static RegistrarConnector defaultRegistrarConnector();
    static RecordSource defaultRecordSource();

    DiscoveryInternal();
    DiscoveryInternal(RegistrarConnector connector, RecordSource records);
    ~DiscoveryInternal();
    DiscoveryInternal(const DiscoveryInternal&) = delete;
    DiscoveryInternal& operator=(const DiscoveryInternal&) = delete;

    // Registrar failures pass to the caller; what this call had set up by
    // then is taken down again.
    void addListener(std::shared_ptr<DiscoveryListener> listener, std::shared_ptr<ServiceEndpointFilter> filter);
    bool hasListener(const std::shared_ptr<DiscoveryListener>& listener);
    // Returns at once; each future is ready once that entry's server thread
    // has ended. May be called from a listener's own notification.
    std::vector<std::shared_future<void>> removeListener(const std::shared_ptr<DiscoveryListener>& listener);
    bool refresh(const std::shared_ptr<DiscoveryListener>& listener,
                 const std::shared_ptr<tidelink::service::DiscoveryManagerIf>& discoveryManager);

    void notifyListenersOfServiceAdded(const tidelink::service::Device& device,
                                       const tidelink::service::Description& description,
                                       const std::string& explorerId);
    void notifyListenersOfServiceRemoved(const tidelink::service::Device& device,
                                         const tidelink::service::Description& description);

    std::vector<ServiceEndpoint> getServiceEndpointSnapshot(const std::shared_ptr<ServiceEndpointFilter>& filter);

    // Tells one listener the list, in turn with the notifications.
    void deliver(const std::shared_ptr<DiscoveryListener>& listener, const std::vector<ServiceEndpoint>& endpoints);

    // Stops every callback server and waits for every server thread, also
    // those of listeners removed earlier: their handlers point here.
    void stopAll();

private:
    void notifyChange(const tidelink::service::Device& device, const tidelink::service::Description& description);
    std::vector<std::shared_ptr<DiscoveryListenerEntry>> entries();

    RegistrarConnector connector_;
    RecordSource records_;
    std::mutex lock_;
    std::vector<std::shared_ptr<DiscoveryListenerEntry>> entries_;
    // Servers being stopped, waited for before the registry goes.
    std::vector<std::shared_future<void>> stopping_;
    // Recursive: a listener that adds another listener from its
    // notification is told that one's first list on the same thread.
    std::recursive_mutex deliveryLock_;
};

} // namespace tideplay
