#pragma once

#include <cstdint>

// Seconds and nanoseconds of the calendar (wall) clock.
struct TimeStamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
};

void currentTime(TimeStamp& out);
int64_t currentTimeSeconds();
