#pragma once

// The adaptor of the player search: the remote-service adaptor over the
// TV's player service, whose found services are RemotePlayerImpl objects.
// On top of the generic steps it keeps the players' status-callback service
// registered while the stack runs and hands a found player its new
// endpoint.

#include "tideplay/client/AdaptorEndpointListener.h"
#include "tideplay/client/AdaptorStateListener.h"
#include "tideplay/client/PlayerDiscoveryListener.h"
#include "tideplay/client/RemoteServiceAdaptor.h"
#include "tideplay/client/RemotePlayerImpl.h"

#include <memory>
#include <string>

namespace tideplay {

class TideplayAdaptor : public RemoteServiceAdaptor<TideplayAdaptor, RemoteMediaPlayer, RemotePlayerImpl> {
public:
    static constexpr RemoteServiceNames kNames{"TideplayAdaptor", "zove.thin.pl", "TidePlay SDK Client",
                                               "TIDEPLAY_SDK_CLIENT"};
    // A search may ask for another player service.
    static constexpr const char* kDefaultPlayerServiceId = kNames.serviceId;

    using RemoteServiceAdaptor::initTideplay;
    static std::shared_ptr<TideplayAdaptor> initTideplay(std::shared_ptr<PlayerDiscoveryListener> listener,
                                                         bool enableLogs);

private:
    friend class RemoteServiceAdaptor<TideplayAdaptor, RemoteMediaPlayer, RemotePlayerImpl>;
    using RemoteServiceAdaptor::RemoteServiceAdaptor;

    static void prepareSearch();
    // The player kept for the device, given the endpoint, or a new one.
    std::shared_ptr<RemotePlayerImpl> serviceFor(const ServiceEndpoint& endpoint);
    // Registers the status-callback service again.
    void resumed();
    // Unregisters the status-callback service.
    void closing();
};

using TPStateListener = AdaptorStateListener<TideplayAdaptor>;
using TPServiceEndpointListener = AdaptorEndpointListener<TideplayAdaptor>;

} // namespace tideplay
