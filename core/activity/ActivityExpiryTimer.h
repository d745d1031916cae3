#pragma once

#include <thrift/concurrency/Thread.h>

#include <chrono>
#include <memory>

namespace tidelink::service::activity {

// Where subscription expiries run: the core's timer manager, which the
// composition root hands in (this layer does not reach the player core).
class ActivityExpiryTimer {
public:
    using Runnable = apache::thrift::concurrency::Runnable;

    virtual ~ActivityExpiryTimer() = default;
    // Runs the task once, on the timer's thread, after the delay.
    virtual void add(std::shared_ptr<Runnable> task, std::chrono::milliseconds delay) = 0;
    // Withdraws the task when it is scheduled; does nothing otherwise.
    virtual void remove(const std::shared_ptr<Runnable>& task) = 0;
};

} // namespace tidelink::service::activity
