#pragma once

#include "core/activity/ActivityExpiryTimer.h"

#include <thrift/concurrency/TimerManager.h>

#include <memory>

namespace tidelink::service::activity {

// The expiry timer over a Thrift timer manager, whose remove() throws for a
// task it does not hold (one that already ran, or never was added).
class TimerManagerExpiryTimer final : public ActivityExpiryTimer {
public:
    explicit TimerManagerExpiryTimer(std::shared_ptr<apache::thrift::concurrency::TimerManager> timers);

    void add(std::shared_ptr<Runnable> task, std::chrono::milliseconds delay) override;
    void remove(const std::shared_ptr<Runnable>& task) override;

private:
    std::shared_ptr<apache::thrift::concurrency::TimerManager> timers_;
};

} // namespace tidelink::service::activity
