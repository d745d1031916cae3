#pragma once

// The one object a caller makes to find the app-install services of TVs.
// Every search starts a new adaptor; close and resume go to the latest one
// and do nothing before a search.
//
// The install side shares the process-wide stack with the player side:
// closing the install side suspends that stack, so the player side loses
// its players too (its listener hears deviceLost), while the player side's
// own refusal flag stays clear and its operations are not refused.

#include "tideplay/client/InstallServiceDiscoveryListener.h"
#include "tideplay/core/TidePlay.h"

#include <memory>

namespace tideplay {

class InstallTideplayAdaptor;

class InstallDiscoveryController {
public:
    // Test seam: the stack the searches start; none means the process-wide one.
    explicit InstallDiscoveryController(std::shared_ptr<TidePlay> tidePlay = nullptr)
        : tidePlay_(std::move(tidePlay)) {}

    void searchInstallService(std::shared_ptr<InstallServiceDiscoveryListener> listener, bool enableLogs = false);
    // Blocks while install operations in flight finish, for at most 3 seconds.
    void close();
    void resume();

private:
    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<InstallTideplayAdaptor> implementation_;
};

} // namespace tideplay
