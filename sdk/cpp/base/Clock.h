#pragma once

#include <cstdint>

namespace tidelink::base {

// Seconds and nanoseconds of the calendar (wall) clock.
struct TimeStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

void currentTime(TimeStamp& out);
int64_t currentTimeSeconds();

} // namespace tidelink::base
