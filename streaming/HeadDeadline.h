#pragma once

#include <chrono>

namespace orbelle::streaming {

// Until when the local web server waits for a request head, apart from any
// socket. A whole head has one deadline, however its bytes trickle in: a
// connection's first head is due headTimeout after a worker takes the
// connection up; a later one on a kept-alive connection may keep the
// connection idle for keepAlive after the previous answer, and is due
// headTimeout after its first byte.
class HeadDeadline {
public:
    using Clock = std::chrono::steady_clock;

    static HeadDeadline forFirstHead(Clock::time_point takenUp, std::chrono::milliseconds headTimeout);
    static HeadDeadline forNextHead(Clock::time_point answered, std::chrono::milliseconds keepAlive,
                                    std::chrono::milliseconds headTimeout);

    // The head's first byte is in.
    void firstByteAt(Clock::time_point at);
    Clock::time_point due() const { return due_; }
    int waitMs(Clock::time_point now) const { return msUntil(now, due_); }

    // How long a wait from `now` until `until` may last, in whole
    // milliseconds rounded up (so that it never ends early) and at most
    // what poll takes: 0 once `until` has passed.
    static int msUntil(Clock::time_point now, Clock::time_point until);

private:
    HeadDeadline(Clock::time_point due, bool waitingForFirstByte, std::chrono::milliseconds headTimeout)
        : due_(due), waitingForFirstByte_(waitingForFirstByte), headTimeout_(headTimeout) {}

    Clock::time_point due_;
    bool waitingForFirstByte_;
    std::chrono::milliseconds headTimeout_;
};

} // namespace orbelle::streaming
