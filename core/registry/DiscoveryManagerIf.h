#pragma once

#include "core/registry/ExplorerIf.h"

#include <string>
#include <vector>

namespace tidelink::service {

// The one object through which the stack reaches its explorers.
class DiscoveryManagerIf : public ExplorerIf {
public:
    virtual void startAll() = 0;
    virtual void startExplorer(const std::string& explorerId) = 0;
    virtual void stopExplorer(const std::string& explorerId) = 0;
    virtual void getAvailableExplorers(std::vector<std::string>& out) = 0;
    virtual void refreshAll() = 0;
    virtual void createServiceOnExplorer(const Description& service, const std::string& explorerId) = 0;
};

} // namespace tidelink::service
