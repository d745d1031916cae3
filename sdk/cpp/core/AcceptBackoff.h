#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace apache::thrift::transport {
class TTransportException;
}

namespace tidelink::service {

// The pause of a listening socket after an accept that failed on the
// system's side (no descriptor left in the process or the system, no
// memory): the pending connection stays in the backlog, so the accept is
// tried again after a wait, longer each time up to a bound, instead of
// ending the server or spinning. A stop ends the wait at once.
class AcceptBackoff {
public:
    struct Limits {
        std::chrono::milliseconds first{50};
        std::chrono::milliseconds longest{1000};
    };

    AcceptBackoff() = default;
    explicit AcceptBackoff(Limits limits) : limits_(limits) {}

    // Whether an accept that failed this way is tried again: a failure of
    // the accept itself while a connection still waits on the listener;
    // not a stop, a closed listener, or an accept time-out (which the
    // library reports as the same kind of failure, with nothing waiting).
    static bool isRetried(const apache::thrift::transport::TTransportException& failure, int listener);

    // A mark to hand to pause(): stops noted after it end the pause.
    uint64_t mark();
    // Waits before the next try; returns at once on a stop noted after the
    // mark.
    void pause(uint64_t mark, const char* failure);
    // The accept succeeded: the next pause is the first one again.
    void reset();
    // The listener is being stopped (interrupted or closed).
    void noteStop();

private:
    const Limits limits_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t stops_ = 0;
    std::chrono::milliseconds next_{0};
};

} // namespace tidelink::service
