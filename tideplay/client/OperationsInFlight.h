#pragma once

// A count of operation bodies running now, and the bounded wait of a close
// for them. Each side of the client (players, install services) has its own.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tideplay {

class OperationsInFlight {
public:
    int count() const;
    void increment();
    void decrement();

    // Waits until none is in flight: at most `waits` waits of `wait` each,
    // returning as soon as the count is 0 (at once when it already is).
    // True when none is in flight.
    bool waitUntilIdle(int waits, std::chrono::milliseconds wait);

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    int count_ = 0;
};

} // namespace tideplay
