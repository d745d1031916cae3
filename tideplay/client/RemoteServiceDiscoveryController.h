#pragma once

// The one object a caller makes to find one service of TVs, whatever the
// service. Every search starts a new adaptor; close and resume go to the
// latest one and do nothing before a search.
//
// All services share the process-wide stack: closing one side suspends
// that stack, so the other sides lose their TVs too (their listeners hear
// them lost), while their own refusal flags stay clear.

#include "tideplay/client/RemoteServiceAdaptorBase.h"
#include "tideplay/core/TidePlay.h"

#include <memory>

namespace tideplay {

class RemoteServiceDiscoveryController {
public:
    // Test seam: the stack the searches start; none means the process-wide one.
    explicit RemoteServiceDiscoveryController(std::shared_ptr<TidePlay> tidePlay = nullptr)
        : tidePlay_(std::move(tidePlay)) {}

    // Blocks while operations in flight finish, for at most 3 seconds.
    void close();
    void resume();

protected:
    // A search's adaptor: the one close and resume go to from now on.
    void searched(std::shared_ptr<RemoteServiceAdaptorBase> adaptor) { implementation_ = std::move(adaptor); }
    const std::shared_ptr<TidePlay>& tidePlay() const { return tidePlay_; }

private:
    std::shared_ptr<TidePlay> tidePlay_;
    std::shared_ptr<RemoteServiceAdaptorBase> implementation_;
};

} // namespace tideplay
