#pragma once

#include "sdk/cpp/base/Logger.h"

// A performance line that also carries the event's text ("Tideplay
// initialize callback"), after the fields TPPERF writes.
#define TPPERF_TEXT(tag, phase, event, text)                                                                      \
    do {                                                                                                          \
        if (::Logger::instance().perfEnabled(1)) {                                                                \
            ::TimeStamp tpPerfNow_;                                                                               \
            ::currentTime(tpPerfNow_);                                                                            \
            ::Logger::instance().perf(1, __FILE__, __func__, __LINE__, "%li.%06li:tideplay:%s:perf:%s:%s:%s:%s", \
                                      static_cast<long>(tpPerfNow_.seconds),                                      \
                                      static_cast<long>(tpPerfNow_.nanoseconds / 1000), (tag), "public",          \
                                      (phase), (event), (text));                                                  \
        }                                                                                                         \
    } while (0)
