#pragma once

#include "interfaces/core/core_types.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tidelink::service {

// An explorer finds devices and announces this one (DNS-SD on the local
// network). The discovery manager is one too and passes each request on to
// the explorers it holds. The operations with a body are optional.
class ExplorerIf {
public:
    virtual ~ExplorerIf() = default;

    virtual bool isRunning() = 0;
    virtual void initialize() = 0;
    virtual void stop() = 0;
    // The remote records the caller took from the router.
    virtual void changeAccountContext(const std::vector<std::pair<Description, Device>>& /*takenRecords*/) {}
    // 0 not reachable, 1 Wi-Fi, 2 cellular.
    virtual void onNetworkChanged(int32_t /*kind*/) {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void createService(const Description& service) = 0;
    virtual void removeService(const Description& service) = 0;
    virtual void search(const Description& filter) = 0;
    virtual void cancelSearch(const Description& filter) = 0;
    virtual void refresh() {}
    virtual void dump() {}
};

} // namespace tidelink::service
