/*
 * Keeps the growing wait between retried accepts and lets a stop end that wait early. One mutex
 * guards the stop count and the current wait. A caller takes mark() before each try, calls pause()
 * with it after a retried failure and reset() after a success; noteStop() may come from any
 * thread.
 */
#include "sdk/cpp/core/AcceptBackoff.h"

#include "sdk/cpp/base/LogRateLimiter.h"
#include "sdk/cpp/base/Logger.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>

#include <poll.h>

namespace {
constexpr char kLogTag[] = "server";
}

namespace tidelink::service {

using apache::thrift::transport::TTransportException;

bool AcceptBackoff::isRetried(const TTransportException& failure, int listener) {
    // The library reports a failed accept() as UNKNOWN; a stop is
    // INTERRUPTED, a closed listener NOT_OPEN.
    if (failure.getType() != TTransportException::UNKNOWN || listener < 0) {
        return false;
    }
    pollfd waiting{listener, POLLIN, 0};
    // A zero time-out only looks: POLLIN still set means a connection remains queued, which an
    // accept time-out would not leave.
    return ::poll(&waiting, 1, 0) == 1 && (waiting.revents & POLLIN) != 0;
}

uint64_t AcceptBackoff::mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
}

void AcceptBackoff::pause(uint64_t mark, const char* failure) {
    std::unique_lock<std::mutex> lock(mutex_);
    // With the default limits, successive waits are 50, 100, 200, 400, 800 ms, then 1000 ms for
    // each later failure until reset().
    next_ = next_.count() == 0 ? limits_.first : std::min(next_ * 2, limits_.longest);
    TPLOGW_LIMITED("accept failed (%s); accepting again in %lld ms", failure, static_cast<long long>(next_.count()));
    // The predicate ends the wait on any stop noted since the mark, even one noted before pause()
    // was entered.
    changed_.wait_for(lock, next_, [&] { return stops_ != mark; });
}

void AcceptBackoff::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = std::chrono::milliseconds(0);
}

void AcceptBackoff::noteStop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++stops_;
    }
    changed_.notify_all();
}

} // namespace tidelink::service
