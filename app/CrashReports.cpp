/*
 * Holds the crash-report paths, version and limits given at construction. load runs
 * renderPendingReport and then install. Every reporting step here gives an empty or fixed result:
 * no pending report, no rendered text, no address lookup, and "SIGSEGV" for any signal number.
 */
#include "app/CrashReports.h"

namespace orbelle::app {

CrashReports::CrashReports(std::string dumpPath, std::string reportPath, std::string executablePath,
                           std::string version, Limits limits)
    : dumpPath_(std::move(dumpPath)), reportPath_(std::move(reportPath)), executablePath_(std::move(executablePath)),
      version_(std::move(version)), limits_(limits) {}

void CrashReports::load() {
    renderPendingReport();
    install();
}

bool CrashReports::renderPendingReport() { return false; }

void CrashReports::install() {}

std::string CrashReports::render(const std::string&, const Symbolizer&) { return {}; }

std::optional<std::string> CrashReports::addr2line(const std::string&, const std::string&, std::chrono::milliseconds) {
    return std::nullopt;
}

const char* CrashReports::signalName(int) { return "SIGSEGV"; }

} // namespace orbelle::app
