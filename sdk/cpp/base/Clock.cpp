/*
 * Reads the wall clock with clock_gettime(CLOCK_REALTIME), so values jump when the system time is
 * set. currentTimeSeconds drops the nanoseconds.
 */
#include "sdk/cpp/base/Clock.h"

#include <ctime>

namespace tidelink::base {

void currentTime(TimeStamp& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    out.seconds = now.tv_sec;
    out.nanoseconds = now.tv_nsec;
}

int64_t currentTimeSeconds() {
    TimeStamp now;
    currentTime(now);
    return now.seconds;
}

} // namespace tidelink::base
