#pragma once

// The simulated TV and a Python HTTP server serving 1 KiB, for benchmarks
// that put a client operation beside curl on the same link. As root the
// link is a veth pair between two namespaces made and removed here (the TV
// side runs the TV and the HTTP server, the calling process moves into the
// phone side); otherwise it is loopback. The stack's platform,
// configuration and a stand-in registrar are set up as in the tests.
//
// Needs /usr/bin/python3 with python3-thrift, curl, iproute2, and the
// build's generated Python (SIMTV_SCRIPT, SIMTV_GEN_PY, STACK_GEN_PY).

#include "sdk/cpp/base/Configuration.h"
#include "tests/unit/sdk/cpp/core/StackFixture.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/TestIdentity.h"
#include "support/TestPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace orbellebench {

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
    VethLink(const VethLink&) = delete;
    VethLink& operator=(const VethLink&) = delete;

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
    static int run(const std::vector<std::string>& argv) {
        return orbelletest::run(argv, {}, std::chrono::seconds(30)).status;
    }

    std::string phone_;
    std::string tv_;
};

inline int firstNumber(const std::string& text, const std::string& pattern) {
    std::smatch match;
    return std::regex_search(text, match, std::regex(pattern)) ? std::stoi(match[1].str()) : 0;
}

// Prints the row; answers the median (0 without samples).
inline double report(const char* what, std::vector<double> micros) {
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

class SimTvLink {
public:
    // The first few operations warm the key cache and the TV's threads.
    static constexpr int kWarmUps = 5;

    explicit SimTvLink(const std::string& uuid) : uuid_(uuid) {
        if (geteuid() == 0) {
            link_ = std::make_unique<VethLink>();
            if (!link_->ready) {
                link_.reset();
            }
        }
        tvAddress_ = link_ ? "10.78.0.2" : "127.0.0.1";
        std::ofstream(folder_.file("small.bin")) << std::string(1024, 's');
        tv_ = std::make_unique<orbelletest::ChildProcess>(
            onTv({"/usr/bin/python3", SIMTV_SCRIPT, "--listen", tvAddress_, "--no-announce", "--port", "0", "--tls-port",
                  "0", "--uuid", uuid, "--log", folder_.file("tv.log"), "--gen-py", SIMTV_GEN_PY, "--gen-py",
                  STACK_GEN_PY}));
        http_ = std::make_unique<orbelletest::ChildProcess>(onTv(
            {"/usr/bin/python3", "-u", "-m", "http.server", "--bind", tvAddress_, "--directory", folder_.path(), "0"}));
        if (!tv_->waitForOutput("\"ready\"", std::chrono::seconds(20)) ||
            !tv_->waitForOutput("\n", std::chrono::seconds(2)) ||
            !http_->waitForOutput(") ...", std::chrono::seconds(20))) {
            std::fprintf(stderr, "the TV or the HTTP server did not start\n");
            return;
        }
        port_ = firstNumber(tv_->output(), "\"port\": ([0-9]+)");
        tlsPort_ = firstNumber(tv_->output(), "\"tls_port\": ([0-9]+)");
        httpPort_ = firstNumber(http_->output(), "port ([0-9]+)");
        if (link_ && !link_->enterPhone()) {
            std::fprintf(stderr, "cannot enter the phone namespace\n");
            return;
        }
        platform_ = std::make_unique<orbelletest::TestPlatform>(folder_.path());
        tidelink::base::Configuration::getInstance().set("zove-device-type", "A2BENCH");
        {
            std::lock_guard<std::mutex> lock(platform_->mutex);
            platform_->device.__set_routes(
                {{"inet", tidelink::service::makeInetRoute(link_ ? "10.78.0.1" : "127.0.0.1", "", 16000, 16016)}});
        }
        registrar_ = std::make_shared<clientfactorytest::FakeRegistrar>();
        registrarServer_ = clientfactorytest::serveRegistrar(registrar_);
        ready = true;
    }

    const char* linkName() const { return link_ ? "veth pair between two namespaces" : "loopback"; }

    tidelink::service::Device tvDevice() const {
        return clientfactorytest::makeDevice(
            uuid_, {{"inet", tidelink::service::makeInetRoute(tvAddress_, "", port_, tlsPort_)}});
    }

    std::string tvLog() const { return orbelletest::readFile(folder_.file("tv.log")); }

    // Times `operation` (true when it succeeded) the given number of times
    // after the warm-ups; empty when one failed.
    template <typename Operation>
    std::vector<double> time(int iterations, Operation operation) {
        std::vector<double> micros;
        for (int i = 0; i < iterations + kWarmUps; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!operation()) {
                return {};
            }
            const auto took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
            if (i >= kWarmUps) {
                micros.push_back(took.count());
            }
        }
        return micros;
    }

    // The anchor: sequential curl fetches of the 1 KiB file. One curl process
    // for every fetch, so process start-up stays out of the figure; each
    // fetch is its own connection (HTTP/1.0 server).
    std::vector<double> curlMicros(int iterations) const {
        const std::string url = "http://" + tvAddress_ + ":" + std::to_string(httpPort_) + "/small.bin";
        std::vector<std::string> curl{"curl", "-s", "-w", "%{time_total}\\n"};
        for (int i = 0; i < iterations + kWarmUps; ++i) {
            curl.insert(curl.end(), {"-o", "/dev/null", url});
        }
        orbelletest::ChildProcess fetcher(curl);
        fetcher.wait(std::chrono::seconds(120));
        std::vector<double> micros;
        std::istringstream lines(fetcher.output());
        int index = 0;
        for (std::string line; std::getline(lines, line); ++index) {
            std::istringstream value(line);
            value.imbue(std::locale::classic());
            double seconds = 0;
            if (index >= kWarmUps && (value >> seconds)) {
                micros.push_back(seconds * 1e6);
            }
        }
        return micros;
    }

    bool ready = false;

private:
    std::vector<std::string> onTv(std::vector<std::string> command) const {
        return link_ ? link_->onTv(std::move(command)) : command;
    }

    std::string uuid_;
    std::unique_ptr<VethLink> link_;
    std::string tvAddress_;
    orbelletest::TempFolder folder_;
    std::unique_ptr<orbelletest::ChildProcess> tv_;
    std::unique_ptr<orbelletest::ChildProcess> http_;
    int port_ = 0;
    int tlsPort_ = 0;
    int httpPort_ = 0;
    std::unique_ptr<orbelletest::TestPlatform> platform_;
    std::shared_ptr<clientfactorytest::FakeRegistrar> registrar_;
    std::unique_ptr<clientfactorytest::LocalServer> registrarServer_;
};

} // namespace orbellebench
