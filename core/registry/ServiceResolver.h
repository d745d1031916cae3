#pragma once

#include "core/messaging/MessageableThread.h"
#include "interfaces/core/core_types.h"
#include "sdk/thrift/core/ThreadHandle.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tidelink::service {

class ServiceRouter;

// The router's "svc-router" thread: fetches the service list of a device that
// connected with a services hash the router does not hold, then records it.
class ServiceResolver : public tidelink::base::MessageableThread {
public:
    // Fills the DeviceServices for the device and advertised hash; never throws.
    using Fetch = std::function<void(const Device&, DeviceServices&, const std::string&)>;

    ServiceResolver(ServiceRouter* router, Fetch fetch);
    ~ServiceResolver() override;

    // Starts the thread once; later calls do nothing.
    void start();
    void run() override;
    bool dispatch(tidelink::base::Message* message) override;
    // Posts Exit and joins the thread; a resolver never started just stops.
    void stop() override;

private:
    ServiceRouter* router_;
    Fetch fetch_;
    std::mutex lock_;
    tidelink::service::ThreadHandle thread_;
};

} // namespace tidelink::service
