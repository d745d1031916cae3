/*
 * Forwards the registrar's service-added and service-removed calls from a listener's callback
 * server to the discovery registry, which builds and delivers the endpoint lists. The added call
 * passes the explorer id on; the removed call drops it. Search-complete and discovery-complete are
 * only logged and reach no listener. Each handler keeps a bare pointer to the registry.
 */
#include "tideplay/core/RegistrarCbHandler.h"

#include "tideplay/core/DiscoveryInternal.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/thrift/core/RecordPrinters.h"

namespace {
constexpr char kLogTag[] = "disc-int";
}

namespace tideplay {

// Runs on a connection thread of the callback server; the registry decides which listeners hear of
// the change.
void RegistrarCbHandler::serviceAdded(const tidelink::service::Device& device,
                                      const tidelink::service::Description& description,
                                      const std::string& explorerId) {
    TPLOGD("serviceAdded: %s hosted on (%s)", toString(description).c_str(), toString(device).c_str());
    registry_->notifyListenersOfServiceAdded(device, description, explorerId);
}

void RegistrarCbHandler::serviceRemoved(const tidelink::service::Device& device,
                                        const tidelink::service::Description& description,
                                        const std::string& /*explorerId*/) {
    TPLOGD("serviceRemoved: %s hosted on (%s)", toString(description).c_str(), toString(device).c_str());
    registry_->notifyListenersOfServiceRemoved(device, description);
}

// Logged only: nothing here reaches a DiscoveryListener.
void RegistrarCbHandler::searchComplete(const std::string& explorerId) {
    TPLOGD("searchComplete on %s", explorerId.c_str());
}

void RegistrarCbHandler::discoveryComplete(const std::string& explorerId) {
    TPLOGD("discoveryComplete on %s", explorerId.c_str());
}

} // namespace tideplay
