// The helper-program runner against real programs.

#include "localmedia/Subprocess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using orbelle::localmedia::LocalMediaLimits;
using orbelle::localmedia::Subprocess;

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(SubprocessTest, OutputLinesAndEnvironment) {
    orbelletest::Watchdog watchdog(60s);
    // Two lines go to stdout, one to stderr, and a final "last" without a newline, with exit
    // status 3. The expectations require stdout lines only in the callback, the unterminated last
    // piece still delivered, stderr kept in errorTail, and LC_ALL set to C in the child.
    Subprocess shell({"sh", "-c", "echo one; echo two >&2; printf 'lang=%s\\nlast' \"$LC_ALL\"; exit 3"}, {});
    std::vector<std::string> lines;
    const auto result = shell.run([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "lang=C", "last"}));
    EXPECT_EQ(result.errorTail, "two\n");

    // A program that cannot be executed leaves started false.
    Subprocess missing({"/nonexistent/program"}, {});
    EXPECT_FALSE(missing.run().started);
}

TEST(SubprocessTest, TheChildInheritsNoDescriptorOfOurs) {
    orbelletest::Watchdog watchdog(60s);
    // A socket that is not close-on-exec, as the stack's are.
    int made[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, made), 0);
    // Above anything the listing itself opens.
    const int pair[2] = {::dup2(made[0], 60), ::dup2(made[1], 61)};
    ::close(made[0]);
    ::close(made[1]);
    ASSERT_EQ(pair[0], 60);
    Subprocess lister({"sh", "-c", "ls /proc/self/fd"}, {});
    const auto result = lister.run();
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(result.succeeded);
    // 0, 1, 2 and the one ls opens to read the folder.
    std::vector<int> fds;
    // ls prints one descriptor number per entry; reading stops at the first token that is not a
    // number.
    std::istringstream list(result.output);
    for (int fd; list >> fd;)
        fds.push_back(fd);
    ASSERT_GE(fds.size(), 3u);
    EXPECT_LE(fds.size(), 4u) << result.output;
    EXPECT_EQ(std::find(fds.begin(), fds.end(), pair[0]), fds.end());
    EXPECT_EQ(std::find(fds.begin(), fds.end(), pair[1]), fds.end());
}

TEST(SubprocessTest, CancelEndsTheChildAndReapsIt) {
    orbelletest::Watchdog watchdog(60s);
    orbelletest::TempFolder folder("subprocess-test");
    // The child ignores SIGTERM: only SIGKILL after the grace time ends it.
    LocalMediaLimits limits;
    // A short grace time keeps the wait between SIGTERM and SIGKILL brief.
    limits.killGrace = 200ms;
    // The shell writes its own pid here, so the test can find it after run returns.
    const std::string pidFile = folder.file("pid");
    Subprocess stubborn({"sh", "-c", "trap '' TERM; echo $$ > " + pidFile + "; echo ready; while :; do sleep 0.05; done"},
                        limits);
    std::thread canceller;
    const auto result = stubborn.run([&](std::string_view line) {
        if (line == "ready")
            canceller = std::thread([&] { stubborn.cancel(); });
    });
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.succeeded);
    // SIGTERM is trapped, so SIGKILL after the grace time is what ends the shell.
    EXPECT_EQ(result.signal, SIGKILL);
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    // A zombie would still answer kill(pid, 0), so false means the runner has waited for it.
    EXPECT_FALSE(alive(pid)) << "the child was not reaped";
}

TEST(SubprocessTest, ARunTimeLimitKillsTheChild) {
    orbelletest::Watchdog watchdog(60s);
    // The third argument limits the run to 100 ms; sleep does not ignore SIGTERM, so that signal
    // alone ends it.
    Subprocess sleeper({"sleep", "30"}, {}, 100ms);
    const auto result = sleeper.run();
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_FALSE(result.succeeded);
}

} // namespace
