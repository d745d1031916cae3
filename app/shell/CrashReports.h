#pragma once

// Crash reports: a fatal signal writes the raw frames to the dump with
// async-signal-safe calls only; the next launch renders the dump into
// "report.crash" (symbols from addr2line) and deletes it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orbelle::app {

struct CrashReportsLimits {
    // For each addr2line run; a frame it cannot name stays raw.
    std::chrono::milliseconds symbolizeTimeout{3000};
};

class CrashReports {
public:
    using Limits = CrashReportsLimits;
    // Names one frame: the module and the offset in it; absent when unknown.
    using Symbolizer = std::function<std::optional<std::string>(const std::string& module, const std::string& offset)>;

    CrashReports(std::string dumpPath, std::string reportPath, std::string executablePath, std::string version,
                 Limits limits = {});

    // Launch step 11: a pending dump becomes the report (written atomically)
    // and is deleted (an unreadable one is deleted, no report); then the
    // handlers are installed.
    void load();
    // True when a report was written.
    bool renderPendingReport();
    // SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, on an alternate stack. Once
    // per process; later calls do nothing.
    void install();

    // Pure: the report text of a dump. Empty when the dump holds no signal line.
    static std::string render(const std::string& dump, const Symbolizer& symbolize);
    // addr2line -f -C -e <module> <offset>, with a time limit.
    static std::optional<std::string> addr2line(const std::string& module, const std::string& offset,
                                                std::chrono::milliseconds timeout);
    static const char* signalName(int signal);

private:
    std::string dumpPath_;
    std::string reportPath_;
    std::string executablePath_;
    std::string version_;
    Limits limits_;
};

} // namespace orbelle::app
