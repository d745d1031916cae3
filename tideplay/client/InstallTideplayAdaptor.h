#pragma once

// The adaptor of the install-service search: the remote-service adaptor
// over the TV's app-install service, whose found services are
// RemoteInstallServiceImpl objects. A TV found again keeps its first
// object and that object's endpoint. On top of the generic steps it writes
// the install side's trace lines.

#include "tideplay/client/AdaptorEndpointListener.h"
#include "tideplay/client/AdaptorStateListener.h"
#include "tideplay/client/InstallServiceDiscoveryListener.h"
#include "tideplay/client/RemoteServiceAdaptor.h"
#include "tideplay/client/RemoteInstallServiceImpl.h"

#include <memory>
#include <string>
#include <vector>

namespace tideplay {

class InstallTideplayAdaptor : public RemoteServiceAdaptor<InstallTideplayAdaptor, RemoteInstallService, RemoteInstallServiceImpl> {
public:
    // The device name and type differ from the player client's.
    static constexpr RemoteServiceNames kNames{"InstallTideplayAdaptor", "zove.tp.install",
                                               "TidePlay SDK Install Client", "TIDEPLAY_SDK_INSTALL_CLIENT"};
    static constexpr const char* kInstallServiceId = kNames.serviceId;

    // There is no search for another service id.
    static std::shared_ptr<InstallTideplayAdaptor> initTideplay(
        std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs,
        std::shared_ptr<TidePlay> tidePlay = nullptr);

private:
    friend class RemoteServiceAdaptor<InstallTideplayAdaptor, RemoteInstallService, RemoteInstallServiceImpl>;
    using RemoteServiceAdaptor::RemoteServiceAdaptor;

    // The object kept for the device, unchanged, or a new one.
    std::shared_ptr<RemoteInstallServiceImpl> serviceFor(const ServiceEndpoint& endpoint);

    void traceStackEvent(const char* event);
    void traceRegistering();
    void traceEndpoints();
    void traceEndpointChange(const char* change, const std::vector<ServiceEndpoint>& list,
                             const ServiceEndpoint& endpoint);
    void traceLosing();
    void traceSuspend();
    void traceResume();
};

using InstallTPStateListener = AdaptorStateListener<InstallTideplayAdaptor>;
using InstallTPServiceEndpointListener = AdaptorEndpointListener<InstallTideplayAdaptor>;

} // namespace tideplay
