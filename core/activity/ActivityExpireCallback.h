#pragma once

#include <thrift/concurrency/Thread.h>

#include <cstdint>
#include <memory>
#include <string>

namespace tidelink::service::activity {

class ActivitySubscriptionManager;

// One scheduled end of one subscription. It holds its manager weakly (a
// task left in the timer must not keep a stopped group alive) and tells
// it, by message, which scheduling it was: a subscription made again or
// renewed since then is not ended by it.
class ActivityExpireCallback : public apache::thrift::concurrency::Runnable {
public:
    ActivityExpireCallback(std::weak_ptr<ActivitySubscriptionManager> manager, std::string subscriptionId,
                           uint64_t serial);

    void run() override;

    const std::string& subscriptionId() const noexcept { return subscriptionId_; }
    uint64_t serial() const noexcept { return serial_; }

private:
    std::weak_ptr<ActivitySubscriptionManager> manager_;
    std::string subscriptionId_;
    uint64_t serial_;
};

} // namespace tidelink::service::activity
