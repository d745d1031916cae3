/*
 * Runs crash reporting from a real fault to a rendered report. For each of two signals, a crash
 * probe child really faults and leaves a dump, and CrashReports turns that dump into a report file
 * and deletes it. The other tests cover a dump with no signal, which is deleted without a report,
 * and render over a hand-written dump with a naming callback, which must leave frames it cannot
 * name as they were.
 */
#include "app/shell/CrashReports.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

using orbelle::app::CrashReports;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// Checks existence only, with access and F_OK.
bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

TEST(CrashReportsTest, AChildThatReallyFaultsLeavesADumpThatBecomesTheReport) {
    struct Case {
        const char* how;
        int signal;
        const char* type;
    };
    for (const Case& c : {Case{"segv", 11, "SIGSEGV"}, Case{"abort", 6, "SIGABRT"}}) {
        orbelletest::TempFolder folder("orbelle-crash");
        const std::string dump = folder.file("crash.dump");
        const std::string report = folder.file("report.crash");
        auto result = orbelletest::run({CRASH_PROBE_PATH, dump, c.how});
        // A child killed by a signal is reported as 128 plus the signal number, so 139 for the
        // first case and 134 for the second.
        ASSERT_EQ(result.status, 128 + c.signal) << result.output;
        struct stat info {};
        ASSERT_EQ(::stat(dump.c_str(), &info), 0);
        // The dump is readable and writable by its owner only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // Naming is checked here, not its speed: addr2line over this debug
        // build can take seconds on a loaded machine.
        CrashReports reports(dump, report, "/opt/orbelle/orbelle", "9.9", {std::chrono::seconds(60)});
        // Returns true once a report is written, and removes the dump.
        ASSERT_TRUE(reports.renderPendingReport());
        EXPECT_FALSE(exists(dump));
        const std::string text = readFile(report);
        // The report begins with the exception type line; rfind at position 0 tests the start.
        EXPECT_EQ(text.rfind(std::string("Exception Type: ") + c.type + "\n", 0), 0u) << text;
        EXPECT_NE(text.find("Executable: /opt/orbelle/orbelle\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Version: 9.9\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Thread 0 Crashed:\n"), std::string::npos) << text;
        // addr2line named the frame that faulted.
        EXPECT_NE(text.find("crash_probe  (anonymous namespace)::crashHere"), std::string::npos) << text;
    }
}

TEST(CrashReportsTest, ADumpWithoutASignalIsDeletedWithoutAReport) {
    orbelletest::TempFolder folder("orbelle-crash");
    const std::string dump = folder.file("crash.dump");
    const std::string report = folder.file("report.crash");
    // The dump has no Signal line and is followed by junk bytes.
    std::ofstream(dump) << "Executable: /x\n\x01\x02 garbage";
    CrashReports reports(dump, report, "/x", "1");
    EXPECT_FALSE(reports.renderPendingReport());
    EXPECT_FALSE(exists(dump));
    EXPECT_FALSE(exists(report));
    // The dump is already gone, so there is nothing to render.
    EXPECT_FALSE(reports.renderPendingReport()); // nothing pending
}

TEST(CrashReportsTest, FramesThatCannotBeNamedStayRaw) {
    const std::string dump = "Executable: /x\nVersion: 1\nLaunched: t\nSignal: 7\n"
                             "/lib/libc.so.6(+0x3c050) [0x7f00]\n"
                             "/x(main+0x10) [0x401000]\n";
    int asked = 0;
    // The namer is asked only about the frame written as module(+offset), with the module and
    // offset split apart. A frame that already has a symbol is not asked about.
    auto text = CrashReports::render(dump, [&](const std::string& module, const std::string& offset) {
        ++asked;
        EXPECT_EQ(module, "/lib/libc.so.6");
        EXPECT_EQ(offset, "0x3c050");
        // Returning no name keeps the frame's raw text.
        return std::optional<std::string>();
    });
    EXPECT_EQ(asked, 1);
    // Signal 7 becomes the first line, the Signal line leaves the header, and frames are numbered
    // from 0 followed by three spaces.
    EXPECT_EQ(text, "Exception Type: SIGBUS\nExecutable: /x\nVersion: 1\nLaunched: t\n\nThread 0 Crashed:\n"
                    "0   /lib/libc.so.6(+0x3c050) [0x7f00]\n"
                    "1   /x(main+0x10) [0x401000]\n");
}

} // namespace
