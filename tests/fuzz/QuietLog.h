#pragma once

// Every log line is formatted (so a peer's text meets the formatter) and
// dropped: a fuzz run would otherwise print millions of lines.

#include "sdk/cpp/base/LogSink.h"


namespace orbellefuzz {

class QuietLog final : public tidelink::base::LogSink {
public:
    // Installs the process-wide quiet log at the most verbose level, once.
    static void install();

    void log(int level, const char* format, const char* file, const char* function, int line, va_list args) override;
    void perf(int level, const char* format, const char* file, const char* function, int line,
              va_list args) override;
};

} // namespace orbellefuzz
