// Change notices: registerActivity until the last of 20 subscribers on
// loopback has its activityAdded (the store's message, the subscription
// manager's thread, one connection with its head and one one-way call per
// subscriber, one after another), beside 20 sequential curl --http1.0 POST
// heads to the same 20 receivers. Median of each over the rounds.
//
// Usage: activity_bench [rounds]. Needs /usr/bin/python3 with
// python3-thrift, curl, and the build's generated Python.

#include "core/activity/ActivityManager.h"
#include "core/activity/ActivityServiceConstants.h"
#include "core/activity/TimerManagerExpiryTimer.h"
#include "interfaces/activity/ActivityProvider.h"
#include "interfaces/activity/ActivityRegistrar.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/base/KeepAlive.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/TempFolder.h"
#include "tests/integration/registry/RegistryStack.h"

#include <thrift/concurrency/ThreadFactory.h>
#include <thrift/concurrency/TimerManager.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace tidelink::service::activity;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How many callback receivers the peer script opens, how many subscribers are registered, and how
// many curl heads each anchor round sends.
constexpr int kSubscribers = 20;

// One Thrift client connection to a service served inside this process: a buffered transport under
// the binary protocol, opened on construction and closed on destruction.
template <typename Client>
struct LocalClient {
    explicit LocalClient(const tidelink::service::Description& service)
        : transport(std::make_shared<apache::thrift::transport::TBufferedTransport>(
              tidelink::service::TTransportManager::getInternalTransport(service))),
          client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport)) {
        transport->open();
    }
    ~LocalClient() { transport->close(); }
    std::shared_ptr<apache::thrift::transport::TTransport> transport;
    Client client;
};

// Takes its argument by value, so sorting leaves the caller's vector alone. For an even count it
// answers the upper middle value ([1, 2, 3, 4] gives 3), and 0 when empty.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument still gives one round, since std::atoi answers 0 for
    // text without a number.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    // Only errors are logged, and performance logging is off, while the benchmark runs.
    tidelink::base::Logger::instance().setLogLevel(tidelink::base::LOG_LEVEL_ERROR);
    tidelink::base::Logger::instance().setPerformanceLogLevel(0);
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform(folder.path());
    registrystack::RunningRegistrar registrar;
    tidelink::base::Configuration::getInstance().set("zove-device-type", "A2TEST");

    orbelletest::ChildProcess peers({"/usr/bin/python3", ACTIVITY_PEER_SCRIPT, "--gen-py", STACK_GEN_PY,
                                     "--callbacks", std::to_string(kSubscribers)});
    // The ready line is parsed only after its newline arrives, so the whole port list is in the
    // output.
    if (!peers.waitForOutput("\"ready\"", 20s) || !peers.waitForOutput("\n", 2s)) {
        std::fprintf(stderr, "the peers did not start:\n%s\n", peers.output().c_str());
        return 1;
    }
    std::vector<int> ports;
    {
        std::smatch match;
        const std::string ready = peers.output();
        // The port list is split at commas, and std::stoi skips the leading spaces: "[4001, 4002]"
        // gives 4001 and 4002.
        std::regex_search(ready, match, std::regex("\"callbacks\": \\[([0-9, ]*)\\]"));
        std::istringstream list(match[1].str());
        for (std::string port; std::getline(list, port, ',');) {
            ports.push_back(std::stoi(port));
        }
    }

    // The timer manager drives the activity manager's expiry timer and is given a thread factory
    // before it starts.
    auto timers = std::make_shared<apache::thrift::concurrency::TimerManager>();
    timers->threadFactory(std::make_shared<apache::thrift::concurrency::ThreadFactory>());
    timers->start();
    auto threads = newActivityManager(std::make_shared<TimerManagerExpiryTimer>(timers));
    for (auto& thread : threads) {
        thread.start();
    }
    registrystack::waitUntilServed(makeActivityRegistrarDescription());
    registrystack::waitUntilServed(makeActivityProviderDescription());

    // Subscribers are told in id order: the last id is the last one told.
    char sid[16];
    for (int i = 0; i < kSubscribers; ++i) {
        // Zero padding keeps text order equal to number order (cb.09 before cb.10), so the last
        // subscriber told is the one on ports.back().
        std::snprintf(sid, sizeof sid, "cb.%02d", i);
        tidelink::service::DeviceCallback subscriber;
        subscriber.__set_device(registrystack::remoteDevice(std::string("bench-") + sid, "127.0.0.1", ports[i]));
        subscriber.__set_callbackService(registrystack::service(sid));
        // Each subscription uses its own provider connection, closed at the end of the iteration.
        LocalClient<ActivityProviderClient> provider(makeActivityProviderDescription());
        ActivityProviderSubscription granted;
        provider.client.subscribeToChanges(granted, subscriber);
    }

    std::vector<double> noticeMicros;
    LocalClient<ActivityRegistrarClient> activityRegistrar(makeActivityRegistrarDescription());
    tidelink::service::Device origin;
    origin.__set_uuid("bench-device");
    // Each round registers a new activityId, so the line awaited in one round cannot match a line
    // printed in an earlier round.
    for (int round = 0; round < rounds + 3; ++round) {
        TPActivity activity;
        activity.key.__set_serviceId("bench");
        activity.key.__set_activityId("round-" + std::to_string(round));
        activity.__set_key(activity.key);
        // The line the peers print when the callback on the last port receives this round's
        // activity; seeing it ends the timing.
        const std::string last = "\"port\": " + std::to_string(ports.back()) +
                                 ", \"origin\": \"bench-device\", \"serviceId\": \"bench\", \"activityId\": \"" +
                                 activity.key.activityId + "\"";
        const auto start = Clock::now();
        activityRegistrar.client.registerActivity(origin, activity);
        // If the last subscriber is not told within a minute, the benchmark stops with status 1.
        if (!peers.waitForOutput(last, 60s)) {
            std::fprintf(stderr, "round %d: the last subscriber was not told\n", round);
            return 1;
        }
        if (round >= 3) { // the first rounds warm the peers' threads
            noticeMicros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    stopActivityManager(threads);
    timers->stop();
    tidelink::base::keepForProcessLifetime(timers);

    // One curl process per round with the 20 heads in sequence, each its own
    // connection; the round's figure is the sum of their times.
    std::vector<double> curlMicros;
    for (int round = 0; round < rounds + 3; ++round) {
        // -w prints each transfer's total time in seconds on its own line, and each body is
        // discarded.
        std::vector<std::string> curl{"curl", "--http1.0", "-X", "POST", "-s", "-w", "%{time_total}\\n"};
        for (int port : ports) {
            curl.insert(curl.end(), {"-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/tidelink"});
        }
        auto result = orbelletest::run(curl, {}, 60s);
        double total = 0;
        std::istringstream lines(result.output);
        // The classic locale reads "0.000123" with a dot, whatever the environment's locale is.
        lines.imbue(std::locale::classic());
        // Reading stops at the first text that is not a number. The heads' seconds are summed,
        // then turned into microseconds.
        for (double seconds = 0; lines >> seconds;) {
            total += seconds;
        }
        if (round >= 3) {
            curlMicros.push_back(total * 1e6);
        }
    }

    const double notice = median(noticeMicros);
    const double anchor = median(curlMicros);
    std::printf("registerActivity until the last of %d subscribers is told: median %.0f us over %d rounds\n",
                kSubscribers, notice, rounds);
    std::printf("anchor: %d sequential curl --http1.0 POST heads to the same receivers: median %.0f us\n",
                kSubscribers, anchor);
    // The ratio is printed only for a positive anchor, which leaves out a division by zero.
    if (anchor > 0) {
        std::printf("activity notices against curl heads, medians: ratio %.2f\n", notice / anchor);
    }
    // std::_Exit does not flush stdio buffers, so the report is flushed first.
    std::fflush(stdout);
    // std::_Exit ends the process without running the destructors of the locals above or of static
    // objects.
    std::_Exit(0);
}
