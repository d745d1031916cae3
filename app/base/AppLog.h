/*
 * Defines APPLOGE, APPLOGW and APPLOGI. Each prefixes the message with a seconds.microseconds
 * time, a level letter, "tideplay" and the calling file's kLogTag. It then hands the line to the
 * stack's logger, or straight to the console when the logger's level check fails. Every file that
 * uses these macros must have a kLogTag in scope.
 */
#pragma once

// The application's log lines: the stack's format and logger, but the
// stack's "log-level" setting (0 when the player search starts without
// logs) does not silence them; while the stack's level hides a line it
// still goes to standard error, so the program's own events stay visible.

#include "sdk/cpp/base/Logger.h"

#include <cstdarg>

namespace orbelle::app {

// The level argument is ignored; format(printf, 2, 3) lets the compiler check the arguments
// against the format string.
[[gnu::format(printf, 2, 3)]] inline void appConsoleLine(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    tidelink::base::writeToConsole(format, args);
    va_end(args);
}

} // namespace orbelle::app

// The do/while(0) makes the macro act as a single statement, even after an unbraced if;
// __VA_OPT__(, ) drops the comma when a call passes only a format string.
#define APP_LOG_AT(level, letter, fmt, ...)                                                                        \
    do {                                                                                                           \
        ::tidelink::base::TimeStamp appLogNow_;                                                                    \
        ::tidelink::base::currentTime(appLogNow_);                                                                 \
        if (::tidelink::base::Logger::instance().enabled(level))                                                   \
            ::tidelink::base::Logger::instance().log((level), __FILE__, __func__, __LINE__,                        \
                                                     "%li.%06li:%c:tideplay:%s:" fmt,                              \
                                                     static_cast<long>(appLogNow_.seconds),                        \
                                                     static_cast<long>(appLogNow_.nanoseconds / 1000), (letter),   \
                                                     kLogTag __VA_OPT__(, ) __VA_ARGS__);                          \
        else                                                                                                       \
            ::orbelle::app::appConsoleLine((level), "%li.%06li:%c:tideplay:%s:" fmt,                          \
                                           static_cast<long>(appLogNow_.seconds),                                  \
                                           static_cast<long>(appLogNow_.nanoseconds / 1000), (letter),             \
                                           kLogTag __VA_OPT__(, ) __VA_ARGS__);                                    \
    } while (0)

#define APPLOGE(fmt, ...) APP_LOG_AT(::tidelink::base::LOG_LEVEL_ERROR, 'E', fmt __VA_OPT__(, ) __VA_ARGS__)
#define APPLOGW(fmt, ...) APP_LOG_AT(::tidelink::base::LOG_LEVEL_WARNING, 'W', fmt __VA_OPT__(, ) __VA_ARGS__)
#define APPLOGI(fmt, ...) APP_LOG_AT(::tidelink::base::LOG_LEVEL_INFO, 'I', fmt __VA_OPT__(, ) __VA_ARGS__)
