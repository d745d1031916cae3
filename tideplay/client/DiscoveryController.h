#pragma once

// The one object the application makes to find TV players. Every search
// starts a new adaptor; close and resume go to the latest one.

#include "tideplay/client/PlayerDiscoveryListener.h"
#include "tideplay/core/TidePlay.h"

#include <memory>
#include <string>

namespace tideplay {

class TideplayAdaptor;

class DiscoveryController {
public:
    // Test seam: the stack the searches start; none means the process-wide one.
    explicit DiscoveryController(std::shared_ptr<TidePlay> tidePlay = nullptr) : tidePlay_(std::move(tidePlay)) {}

    void searchDefaultPlayer(std::shared_ptr<PlayerDiscoveryListener> listener, bool enableLogs = false);
    void searchPlayer(const std::string& serviceId, std::shared_ptr<PlayerDiscoveryListener> listener,
                      bool enableLogs = false);
    // Blocks while operations in flight finish, for at most 3 seconds.
    void close();
    void resume();

private:
    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<TideplayAdaptor> implementation_;
};

} // namespace tideplay
