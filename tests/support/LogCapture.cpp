/*
 * Installs itself as the logger's sink for its lifetime, saving the previous sink and levels at
 * construction and putting them back in the destructor. log and perf both go through record, which
 * formats the message and appends an Entry under the mutex, so lines, perfLines and entries each
 * read a consistent copy. texts, count and countEndingWith work on the copy from lines(), so they
 * see only regular log lines and never performance lines.
 */
#include "support/LogCapture.h"

#include "sdk/cpp/base/Logger.h"

using tidelink::base::Logger;

#include <cstdio>

namespace orbelletest {

LogCapture::LogCapture(Levels levels)
    : previousSink_(Logger::instance().getSink()), levels_(levels), savedLevel_(Logger::instance().getLogLevel()),
      savedPerfLevel_(Logger::instance().getPerformanceLogLevel()) {
    // With Levels::Every the logger's levels are replaced for the capture's life. With Unchanged
    // they are left alone, though the saved values are still read.
    if (levels_ == Levels::Every) {
        Logger::instance().setLogLevel(7);
        Logger::instance().setPerformanceLogLevel(1);
    }
    Logger::instance().setSink(this);
}

LogCapture::~LogCapture() {
    Logger::instance().setSink(previousSink_);
    // The sink goes back first; the levels are restored only if the constructor changed them.
    if (levels_ == Levels::Every) {
        Logger::instance().setLogLevel(savedLevel_);
        Logger::instance().setPerformanceLogLevel(savedPerfLevel_);
    }
}

void LogCapture::log(int level, const char* format, const char* file, const char* function, int, va_list args) {
    record(false, level, format, file, function, args);
}

void LogCapture::perf(int level, const char* format, const char* file, const char* function, int, va_list args) {
    record(true, level, format, file, function, args);
}

void LogCapture::record(bool perf, int level, const char* format, const char* file, const char* function,
                        va_list args) {
    char text[4096];
    // Formatting happens before the lock is taken. A message longer than the buffer is cut to 4095
    // characters, because vsnprintf truncates and null-terminates.
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard lock(mutex_);
    entries_.push_back({perf, level, text, file ? file : "", function ? function : ""});
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& entry : entries_) {
        if (!entry.perf) {
            out.push_back(entry.text);
        }
    }
    return out;
}

std::vector<std::string> LogCapture::perfLines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& entry : entries_) {
        if (entry.perf) {
            out.push_back(entry.text);
        }
    }
    return out;
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> LogCapture::texts(const std::string& tag) const {
    std::vector<std::string> out;
    // For a tag "cast" the marker is ":tideplay:cast:", and the text after its first occurrence in
    // a line is returned.
    const std::string marker = ":tideplay:" + tag + ":";
    for (const std::string& line : lines()) {
        auto at = line.find(marker);
        if (at != std::string::npos) {
            out.push_back(line.substr(at + marker.size()));
        }
    }
    return out;
}

size_t LogCapture::count(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : lines()) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

size_t LogCapture::countEndingWith(const std::string& text) const {
    size_t n = 0;
    for (const std::string& line : lines()) {
        // The length check keeps line.size() - text.size() from wrapping around as an unsigned
        // value when the line is shorter than the text.
        n += line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0 ? 1 : 0;
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace orbelletest
