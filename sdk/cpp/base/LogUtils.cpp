/*
 * Debug helpers built on the logger. printStackTrace logs a header line at error level and then
 * dumps raw frames. printStringMap logs a map's size and each of its entries.
 */
#include "sdk/cpp/base/LogUtils.h"

#include "sdk/cpp/base/Logger.h"

#include <execinfo.h>
#include <unistd.h>

namespace tidelink::base {

namespace {
constexpr char kLogTag[] = "LOG_UTILS";
constexpr int kMaxFrames = 10;
} // namespace

void printStackTrace(const char* text) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    TPLOGE("Error: exception %s:\n", text ? text : "(null)");
    // backtrace_symbols_fd writes the frames straight to the descriptor, so they bypass the log
    // level and any installed sink.
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

void printStringMap(const std::map<std::string, std::string>& map) {
    TPLOGD("Printing map: (count = %lu)", static_cast<unsigned long>(map.size()));
    for (const auto& [key, value] : map) {
        TPLOGD("key: %s, value: %s", key.c_str(), value.c_str());
    }
}

} // namespace tidelink::base
