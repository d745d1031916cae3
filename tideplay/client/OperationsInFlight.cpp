/*
 * The counter is guarded by a mutex. decrement wakes waiters when the count drops to zero, and
 * waitUntilIdle waits in fixed slices, so a close gives up after at most waits × wait.
 */
#include "tideplay/client/OperationsInFlight.h"

namespace tideplay {

int OperationsInFlight::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

void OperationsInFlight::increment() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
}

void OperationsInFlight::decrement() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--count_ == 0) {
        idle_.notify_all();
    }
}

bool OperationsInFlight::waitUntilIdle(int waits, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (int i = 0; i < waits; ++i) {
        // The predicate absorbs spurious wakeups and returns true at once when the count is
        // already zero.
        if (idle_.wait_for(lock, wait, [this] { return count_ == 0; })) {
            return true;
        }
    }
    // After the last slice, the count is checked once more under the lock.
    return count_ == 0;
}

} // namespace tideplay
