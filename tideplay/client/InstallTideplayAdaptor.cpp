/*
 * These are the install adaptor's own steps, which the generic remote-service adaptor calls into:
 * the fixed service id passed to initTideplay, the choice between reusing and creating a service
 * object for each discovered device, and a trace line for each stage. The trace helpers only write
 * log lines. serviceFor alone decides which object a found TV is reported with.
 */
#include "tideplay/client/InstallTideplayAdaptor.h"

#include "sdk/cpp/base/Logger.h"

namespace tideplay {

namespace {

// The log tag comes from kNames, so it is the same text as the adaptor's other names.
constexpr const char* kLogTag = InstallTideplayAdaptor::kNames.logTag;

// Where the endpoint stands in the list it was delivered in.
int indexIn(const std::vector<ServiceEndpoint>& list, const ServiceEndpoint& endpoint) {
    // This is a linear scan by matches(), not by equality. The first match wins, and -1 means the
    // endpoint is absent; the trace prints the -1 as is.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].matches(endpoint)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

std::shared_ptr<InstallTideplayAdaptor> InstallTideplayAdaptor::initTideplay(
    std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs, std::shared_ptr<TidePlay> tidePlay) {
    // kInstallServiceId is always passed, so this adaptor cannot search for any other service.
    return RemoteServiceAdaptor::initTideplay(kInstallServiceId, std::move(listener), enableLogs, std::move(tidePlay));
}

std::shared_ptr<RemoteInstallServiceImpl> InstallTideplayAdaptor::serviceFor(const ServiceEndpoint& endpoint) {
    // The lookup is by device uuid. A TV seen before gets its first object back, and that object
    // keeps its original endpoint even if the one delivered now differs.
    std::shared_ptr<RemoteInstallServiceImpl> service =
        RemoteInstallServiceImpl::getExistingService(endpoint.getDeviceUuid());
    if (service) {
        TPLOGI("********Discovered Existing Service********");
    } else {
        TPLOGI("********Discovered a new service - Creating Service instance********");
        // initWith keeps this object only when no object is kept yet for the uuid.
        service = RemoteInstallServiceImpl::initWith(endpoint);
    }
    return service;
}

void InstallTideplayAdaptor::traceStackEvent(const char* event) {
    TPLOGI("******** InstallTPStateListener.%s called **************", event);
}

void InstallTideplayAdaptor::traceRegistering() { TPLOGI("******** handleTPReady **************"); }

void InstallTideplayAdaptor::traceEndpoints() {
    TPLOGI("******** InstallTPServiceEndpointListener.servicesAvailable **************");
}

void InstallTideplayAdaptor::traceEndpointChange(const char* change, const std::vector<ServiceEndpoint>& list,
                                                 const ServiceEndpoint& endpoint) {
    // The index comes from the list the change was taken from. For example, an endpoint that
    // matches the third entry prints as ServiceEndpoint[2].
    TPLOGI("%s ServiceEndpoint[%d] %s\n", change, indexIn(list, endpoint), endpoint.toString().c_str());
}

void InstallTideplayAdaptor::traceLosing() { TPLOGI("********Install Service Discovery - Removing Service********"); }

void InstallTideplayAdaptor::traceSuspend() { TPLOGI("******** suspend TP **************"); }

void InstallTideplayAdaptor::traceResume() { TPLOGI("******** resume TP **************"); }

} // namespace tideplay
