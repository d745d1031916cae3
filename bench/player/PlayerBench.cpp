// Remote player round trips: 200 sequential getPosition operations (task
// made, queued, connection, head, call, close, completion) against the
// simulated TV, beside the same number of sequential curl fetches of a small
// file from a Python HTTP server on the same link. Median and 99th
// percentile of each.
//
// As root the link is a veth pair between two namespaces that the bench
// makes and removes itself (the TV side runs the TV and the HTTP server, the
// bench moves itself into the phone side); otherwise it is loopback.
//
// Usage: player_bench [iterations]. Needs /usr/bin/python3 with
// python3-thrift, curl, iproute2, and the build's generated Python.

#include "tideplay/client/RemotePlayerImpl.h"
#include "sdk/cpp/base/Logger.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TestIdentity.h"
#include "support/TestPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::service::makeInetRoute;
using tidelink::base::Logger;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run(const std::vector<std::string>& argv) {
    return orbelletest::run(argv, {}, 30s).status;
}

// Two namespaces joined by a veth pair; removed when destroyed.
class VethLink {
public:
    VethLink() {
        const std::string id = std::to_string(getpid());
        phone_ = "orbpb-" + id + "-phone";
        tv_ = "orbpb-" + id + "-tv";
        const std::vector<std::vector<std::string>> steps{
            {"ip", "netns", "add", phone_},
            {"ip", "netns", "add", tv_},
            {"ip", "link", "add", "pb" + id, "netns", phone_, "type", "veth", "peer", "name", "eth0", "netns", tv_},
            {"ip", "-n", phone_, "link", "set", "pb" + id, "name", "eth0"},
            {"ip", "-n", phone_, "addr", "add", "10.78.0.1/24", "dev", "eth0"},
            {"ip", "-n", tv_, "addr", "add", "10.78.0.2/24", "dev", "eth0"},
            {"ip", "-n", phone_, "link", "set", "eth0", "up"},
            {"ip", "-n", tv_, "link", "set", "eth0", "up"},
            {"ip", "-n", phone_, "link", "set", "lo", "up"},
            {"ip", "-n", tv_, "link", "set", "lo", "up"},
        };
        for (const auto& step : steps) {
            if (run(step) != 0) {
                return;
            }
        }
        ready = true;
    }
    ~VethLink() {
        run({"ip", "netns", "del", phone_});
        run({"ip", "netns", "del", tv_});
    }

    // Moves the calling thread, and every thread it makes afterwards, into
    // the phone side.
    bool enterPhone() const {
        const int fd = open(("/run/netns/" + phone_).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) {
            close(fd);
        }
        return entered;
    }

    std::vector<std::string> onTv(std::vector<std::string> argv) const {
        argv.insert(argv.begin(), {"ip", "netns", "exec", tv_});
        return argv;
    }

    bool ready = false;

private:
    std::string phone_;
    std::string tv_;
};

int number(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stoi(match[1].str()) : 0;
}

// Prints the row; answers the median (0 without samples).
double report(const char* what, std::vector<double> micros) {
    if (micros.empty()) {
        std::printf("%-44s no samples\n", what);
        return 0;
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    std::printf("%-44s n=%zu  median %8.1f us  p99 %8.1f us\n", what, micros.size(), median, p99);
    return median;
}

} // namespace

int main(int argc, char** argv) {
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    Logger::instance().setPerformanceLogLevel(0);

    std::unique_ptr<VethLink> link;
    if (geteuid() == 0) {
        link = std::make_unique<VethLink>();
        if (!link->ready) {
            link.reset();
        }
    }
    const std::string tvAddress = link ? "10.78.0.2" : "127.0.0.1";
    auto onTv = [&link](std::vector<std::string> command) { return link ? link->onTv(std::move(command)) : command; };

    orbelletest::TempFolder folder;
    std::ofstream(folder.file("small.bin")) << std::string(1024, 's');
    orbelletest::ChildProcess tv(onTv({"/usr/bin/python3", SIMTV_SCRIPT, "--listen", tvAddress, "--no-announce", "--port", "0",
                            "--tls-port", "0", "--uuid", "bench-tv", "--log", folder.file("tv.log"), "--gen-py", SIMTV_GEN_PY, "--gen-py",
                            STACK_GEN_PY}));
    orbelletest::ChildProcess http(onTv({"/usr/bin/python3", "-u", "-m", "http.server", "--bind", tvAddress, "--directory",
                              folder.path(), "0"}));
    if (!tv.waitForOutput("\"ready\"", 20s) || !tv.waitForOutput("\n", 2s) || !http.waitForOutput(") ...", 20s)) {
        std::fprintf(stderr, "the TV or the HTTP server did not start\n");
        return 1;
    }
    const int port = number(tv.output(), "\"port\": ([0-9]+)");
    const int tlsPort = number(tv.output(), "\"tls_port\": ([0-9]+)");
    const int httpPort = number(http.output(), "port ([0-9]+)");
    if (link && !link->enterPhone()) {
        std::fprintf(stderr, "cannot enter the phone namespace\n");
        return 1;
    }
    std::printf("link: %s; %d sequential operations each\n", link ? "veth pair between two namespaces" : "loopback",
                iterations);

    // The stack's platform, configuration and registrar, as in the tests.
    orbelletest::TestPlatform platform(folder.path());
    tidelink::base::Configuration::getInstance().set("zove-device-type", "A2BENCH");
    {
        std::lock_guard<std::mutex> lock(platform.mutex);
        platform.device.__set_routes({{"inet", makeInetRoute(link ? "10.78.0.1" : "127.0.0.1", "", 16000, 16016)}});
    }
    auto registrar = std::make_shared<clientfactorytest::FakeRegistrar>();
    auto registrarServer = clientfactorytest::serveRegistrar(registrar);

    tideplay::PlayerServiceEndpoint endpoint;
    endpoint.device = clientfactorytest::makeDevice("bench-tv", {{"inet", makeInetRoute(tvAddress, "", port, tlsPort)}});
    endpoint.description = clientfactorytest::makeService("zove.thin.pl", 0);
    auto player = tideplay::RemotePlayerImpl::initWith(endpoint);

    std::vector<double> playerMicros;
    for (int i = 0; i < iterations + 5; ++i) {
        const auto start = Clock::now();
        auto task = player->getPosition();
        if (!task.waitFor(60s) || task.hasError()) {
            // A link that does not carry the calls makes no figure.
            std::fprintf(stderr, "getPosition failed: %s\n%s\n",
                         task.isCompleted() ? task.error().domain.c_str() : "no answer",
                         orbelletest::readFile(folder.file("tv.log")).c_str());
            return 1;
        }
        const auto micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (i >= 5) {  // the first few warm the key cache and the TV's threads
            playerMicros.push_back(micros);
        }
    }

    // One curl process for every fetch, so process start-up stays out of
    // the figure; each fetch is its own connection (HTTP/1.0 server).
    const std::string url = "http://" + tvAddress + ":" + std::to_string(httpPort) + "/small.bin";
    std::vector<std::string> curl{"curl", "-s", "-w", "%{time_total}\\n"};
    for (int i = 0; i < iterations + 5; ++i) {
        curl.insert(curl.end(), {"-o", "/dev/null", url});
    }
    orbelletest::ChildProcess fetcher(curl);
    fetcher.wait(120s);
    std::vector<double> curlMicros;
    std::istringstream lines(fetcher.output());
    int index = 0;
    for (std::string line; std::getline(lines, line); ++index) {
        std::istringstream value(line);
        value.imbue(std::locale::classic());
        double seconds = 0;
        if (index >= 5 && (value >> seconds)) {
            curlMicros.push_back(seconds * 1e6);
        }
    }

    const double playerMedian = report("remote player getPosition (task to result)", playerMicros);
    const double curlMedian = report("anchor: curl GET of 1 KiB from http.server", curlMicros);
    if (curlMedian > 0) {
        std::printf("player operation against curl, medians: ratio %.2f (goal <= 1.5)\n", playerMedian / curlMedian);
    }
    return 0;
}
