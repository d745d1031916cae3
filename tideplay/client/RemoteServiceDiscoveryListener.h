#pragma once

#include <memory>

namespace tideplay {

// What a caller hears about one service of TVs, whatever the service; each
// service's listener names the two calls in its own words. Called on the
// stack's threads; an implementation moves its own work to its own queue.
template <typename Remote>
class RemoteServiceDiscoveryListener {
public:
    virtual ~RemoteServiceDiscoveryListener() = default;
    // Found, or found again: a TV keeps its first remote-service object.
    virtual void found(std::shared_ptr<Remote> service) = 0;
    virtual void lost(std::shared_ptr<Remote> service) = 0;
};

} // namespace tideplay
