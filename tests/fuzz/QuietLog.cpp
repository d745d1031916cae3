/*
 * Installs one process-wide log sink that formats each message into a 512-byte stack buffer and
 * then drops it; install() also sets the logger's levels.
 */
#include "tests/fuzz/QuietLog.h"

#include "sdk/cpp/base/Logger.h"

#include <cstdio>

using tidelink::base::Logger;

namespace orbellefuzz {

void QuietLog::install() {
    // The static's lambda runs only on the first call, so later calls neither make another sink
    // nor touch the logger; the sink is never deleted.
    static QuietLog* const sink = [] {
        auto* made = new QuietLog();
        Logger::instance().setLogLevel(7);
        Logger::instance().setPerformanceLogLevel(1);
        Logger::instance().setSink(made);
        return made;
    }();
    (void)sink;
}

void QuietLog::log(int, const char* format, const char*, const char*, int, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
}

void QuietLog::perf(int, const char* format, const char*, const char*, int, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
}

} // namespace orbellefuzz
