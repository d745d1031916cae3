/*
 * Computes one deadline per request head. A first head's deadline is fixed when the connection is
 * taken up. A later head's starts at the keep-alive limit and is replaced once, at its first byte,
 * by headTimeout from then.
 */
#include "streaming/HeadDeadline.h"

#include <limits>

namespace orbelle::streaming {

HeadDeadline HeadDeadline::forFirstHead(Clock::time_point takenUp, std::chrono::milliseconds headTimeout) {
    return HeadDeadline(takenUp + headTimeout, false, headTimeout);
}

HeadDeadline HeadDeadline::forNextHead(Clock::time_point answered, std::chrono::milliseconds keepAlive,
                                       std::chrono::milliseconds headTimeout) {
    return HeadDeadline(answered + keepAlive, true, headTimeout);
}

void HeadDeadline::firstByteAt(Clock::time_point at) {
    if (waitingForFirstByte_) {
        waitingForFirstByte_ = false;
        due_ = at + headTimeout_;
    }
}

int HeadDeadline::msUntil(Clock::time_point now, Clock::time_point until) {
    if (now >= until) {
        return 0;
    }
    // Rounded up: 1.2 ms left gives 2, never 1. Waits beyond INT_MAX ms are capped for poll.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}

} // namespace orbelle::streaming
