#pragma once

#include "interfaces/core/core_types.h"

#include <thrift/concurrency/Thread.h>

#include <functional>
#include <string>

namespace tidelink::service {

// One fetch of a device's service list, run on the explorer's pool; posts
// ResolveComplete (with the name of the announcement that asked for it) to
// "bonjour-exp" afterwards, also when the fetch failed.
class BonjourDevMgrServiceFetcher : public apache::thrift::concurrency::Runnable {
public:
    using Fetch = std::function<void(const Device&, DeviceServices&, const std::string&)>;

    // Without a fetch: fetch_announced_services_from_devmgr.
    BonjourDevMgrServiceFetcher(const Device& device, const std::string& serviceHash, const std::string& name,
                                Fetch fetch = nullptr);
    void run() override;

private:
    Device m_Device;
    std::string m_ServiceHash;
    std::string m_Name;
    Fetch fetch_;
};

} // namespace tidelink::service
