#pragma once

#include <cstdarg>

namespace tidelink::base {

// Replaces every other log output while it is installed. Receives the
// format and the argument list, not a finished line, from any thread at
// once; once Logger::setSink has replaced it, no call is left running.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void log(int level, const char* format, const char* file, const char* function, int line, va_list args) = 0;
    virtual void perf(int level, const char* format, const char* file, const char* function, int line, va_list args) = 0;
};

} // namespace tidelink::base
