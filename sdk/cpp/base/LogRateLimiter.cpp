/*
 * Uses a fixed window that restarts on the first call, once the window has passed, or when the
 * clock reads earlier than the window's start. With 20 lines per window, calls 21 to 25 are
 * dropped, and the next line written reports 5.
 */
#include "sdk/cpp/base/LogRateLimiter.h"

namespace tidelink::base {

LogRateLimiter::Verdict LogRateLimiter::admit(std::chrono::steady_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (!started_ || now - windowStart_ >= limits_.window || now < windowStart_) {
        started_ = true;
        windowStart_ = now;
        written_ = 0;
    }
    Verdict verdict;
    if (written_ >= limits_.linesPerWindow) {
        ++dropped_;
        return verdict;
    }
    ++written_;
    verdict.write = true;
    verdict.droppedBefore = dropped_;
    dropped_ = 0;
    return verdict;
}

} // namespace tidelink::base
