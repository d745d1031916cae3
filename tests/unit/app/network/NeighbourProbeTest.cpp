#include "app/network/NeighbourProbe.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::app {
namespace {

using namespace std::chrono_literals;

TEST(NeighbourProbe, TheNeighbourAddress) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"10.0.0.7", "10.0.0.8"},      {"192.168.1.254", "192.168.1.253"},
        {"192.168.1.255", "192.168.1.256"}, {"192.168.1.0", "192.168.1.1"},
        {"0.0.0.0", std::nullopt},     {"", std::nullopt},
        {"10.0.0.", std::nullopt},     {"10.0.0.x", std::nullopt},
    };
    for (const auto& [address, neighbour] : cases)
        EXPECT_EQ(NeighbourProbe::neighbourOf(address), neighbour) << address;
}

TEST(NeighbourProbe, OnlyAnUnreachableNetworkIsNotConnected) {
    using Outcome = HttpResponse::Outcome;
    const struct {
        Outcome outcome;
        int osErrno;
        bool notConnected;
    } cases[] = {
        {Outcome::Failed, ENETUNREACH, true},
        // What an unused neighbour address gives on a working network.
        {Outcome::Failed, EHOSTUNREACH, false},
        {Outcome::Failed, ECONNREFUSED, false},
        {Outcome::Failed, ETIMEDOUT, false},
        {Outcome::TimedOut, 0, false},
        // The invalid host made from ".255".
        {Outcome::Failed, 0, false},
        {Outcome::HttpError, 0, false},
        {Outcome::Ok, 0, false},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.outcome = c.outcome;
        response.osErrno = c.osErrno;
        EXPECT_EQ(NeighbourProbe::notConnected(response), c.notConnected)
            << static_cast<int>(c.outcome) << " errno " << c.osErrno;
    }
}

// Probes from inside a network namespace of its own that `setup` (ip
// commands) prepared; the exit code says what the probe answered: 10 not
// connected, 11 connected, 12 no answer.
int probeInNamespace(const std::string& own, const std::vector<std::vector<std::string>>& setup) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            std::_Exit(13);
        for (const auto& command : setup) {
            orbelletest::ChildProcess ip(command);
            if (ip.wait(10s) != 0)
                std::_Exit(14);
        }
        orbelletest::ManualMainQueue mainQueue;
        std::optional<bool> answer;
        {
            NeighbourProbe probe(mainQueue);
            probe.probe(own, [&answer](bool notConnected) { answer = notConnected; });
            for (int i = 0; i < 500 && !answer; ++i) {
                std::this_thread::sleep_for(10ms);
                mainQueue.runPending();
            }
        }
        std::_Exit(!answer ? 12 : (*answer ? 10 : 11));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NeighbourProbe, OnlyAnUnreachableNetworkCountsAsNotConnected) {
    if (::geteuid() != 0) {
        if (std::getenv("CI"))
            FAIL() << "needs root for a network namespace";
        GTEST_SKIP() << "needs root for a network namespace";
    }
    // An address with no route to its neighbour.
    EXPECT_EQ(probeInNamespace("10.9.8.7", {{"ip", "link", "set", "lo", "up"}}), 10);
    // A working /24 on a veth whose neighbour address nobody uses: the
    // request only times out.
    EXPECT_EQ(probeInNamespace("10.9.8.7", {{"ip", "link", "set", "lo", "up"},
                                            {"ip", "link", "add", "probe0", "type", "veth", "peer", "name", "probe1"},
                                            {"ip", "address", "add", "10.9.8.7/24", "dev", "probe0"},
                                            {"ip", "link", "set", "probe1", "up"},
                                            {"ip", "link", "set", "probe0", "up"}}),
              11);
    // A refusing neighbour: loopback has no server on port 80 here.
    EXPECT_EQ(probeInNamespace("127.0.0.0", {{"ip", "link", "set", "lo", "up"}}), 11);
}

} // namespace
} // namespace orbelle::app
