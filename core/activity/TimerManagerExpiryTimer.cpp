/*
 * Adapts a Thrift TimerManager to the expiry timer interface. add forwards the task and delay
 * unchanged. remove forwards too, but swallows the exceptions for a task the manager does not hold
 * and for a manager that has stopped, so callers can withdraw tasks that may already have fired.
 */
#include "core/activity/TimerManagerExpiryTimer.h"

#include "sdk/cpp/base/Exception.h"

#include <thrift/concurrency/Exception.h>

namespace tidelink::service::activity {

TimerManagerExpiryTimer::TimerManagerExpiryTimer(std::shared_ptr<apache::thrift::concurrency::TimerManager> timers)
    : timers_(std::move(timers)) {
    if (!timers_) {
        throw tidelink::base::InternalException("no timer manager");
    }
}

void TimerManagerExpiryTimer::add(std::shared_ptr<Runnable> task, std::chrono::milliseconds delay) {
    timers_->add(std::move(task), delay);
}

void TimerManagerExpiryTimer::remove(const std::shared_ptr<Runnable>& task) {
    try {
        timers_->remove(task);
    } catch (const apache::thrift::concurrency::NoSuchTaskException&) {
        // Already ran or never scheduled: nothing to withdraw.
    } catch (const apache::thrift::concurrency::IllegalStateException&) {
        // A stopped timer runs nothing any more.
    }
}

} // namespace tidelink::service::activity
