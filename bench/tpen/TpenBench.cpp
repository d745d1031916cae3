// The broker's publisherPropertiesChanged with 20 subscribers on loopback:
// the publisher's round trip, in which the broker connects to each
// subscriber's callback service, sends the connection head, tells it and
// closes, one after another. Anchor: 20 sequential curl --http1.0 POST heads
// to the same receiver (one curl process, one connection per head),
// measured in the same run. Medians of both and their ratio.
//
// Usage: tpen_bench [rounds]. Needs /usr/bin/python3 with python3-thrift,
// curl, and the build's generated Python.

#include "dac/TpenConstants.h"
#include "dac/service/PropertyBrokerService.h"
#include "dac/service/PropertySubscriptionService.h"
#include "interfaces/tpen/PropertyBroker.h"
#include "interfaces/tpen/PropertySubscriptionManager.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "support/ChildProcess.h"
#include "tests/integration/registry/RegistryStack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace tidelink::service;
using namespace tidelink::service::event;

namespace {

// Number of subscriptions made, and of callbacks expected per publish.
constexpr int kSubscribers = 20;

// Takes a copy so sorting leaves the caller's vector alone. For an even count it picks the upper
// middle: 50 values give index 25. An empty vector gives 0.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The unique_ptr keeps the scoped client alive as long as the caller holds it. In the subscribe
// loop it is a temporary, so each subscription uses its own connection.
template <typename Client>
std::unique_ptr<ClientFactory::ScopedTransportClient<Client>> connect(const Description& service) {
    return std::make_unique<ClientFactory::ScopedTransportClient<Client>>(
        ClientFactory::getProtocolForDescription(service, {}));
}

} // namespace

int main(int argc, char** argv) {
    // At least 1 round, 50 by default.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    tidelink::base::Logger::instance().setLogLevel(tidelink::base::LOG_LEVEL_ERROR);
    tidelink::base::Configuration::getInstance().set("zove-device-type", "TPENBENCH");
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform{folder.path()};
    registrystack::RunningRegistrar registrar;
    // Both servers must be served before any client connects; otherwise the run ends with status
    // 1.
    ThreadHandle broker = newPropertyBrokerServer();
    ThreadHandle subscriptions = newPropertySubscriptionManagerServer();
    broker.start();
    subscriptions.start();
    if (!registrystack::waitUntilServed(getPropertyBrokerDescription()) ||
        !registrystack::waitUntilServed(getPropertySubscriptionManagerDescription())) {
        std::fprintf(stderr, "the servers did not come up\n");
        return 1;
    }

    orbelletest::ChildProcess receiver({"/usr/bin/python3", CALLBACK_PEER_SCRIPT, "serve"},
                                       orbelletest::ChildProcess::Options{{"PYTHONPATH=" GEN_PY_DIR}, "", false, false});
    // The peer's first line must start with "PORT "; rfind with position 0 is a starts-with test.
    // For example, "PORT 41237" gives 41237 after the first five characters.
    auto portLine = receiver.readLine(20s);
    if (!portLine || portLine->rfind("PORT ", 0) != 0) {
        std::fprintf(stderr, "callback peer did not start\n");
        return 1;
    }
    const int port = std::stoi(portLine->substr(5));

    // Registers the single property "volume" for the publisher, so later changes to it can be
    // published to subscribers.
    Description publisher;
    publisher.sid = "bench.publisher";
    Property volume;
    volume.key = "volume";
    volume.value = "0";
    auto brokerClient = connect<PropertyBrokerClient>(getPropertyBrokerDescription());
    brokerClient->registerProperties(publisher, {volume}, Device());
    // Each subscriber gets its own uuid, from "bench-subscriber-00" to "bench-subscriber-19" (20
    // characters, fitting the 32-byte buffer), but all point at the same receiver port and
    // callback sid.
    for (int i = 0; i < kSubscribers; ++i) {
        DeviceCallback callback;
        char uuid[32];
        std::snprintf(uuid, sizeof(uuid), "bench-subscriber-%02d", i);
        callback.device = registrystack::remoteDevice(uuid, "127.0.0.1", port);
        callback.callbackService.sid = "bench.cb";
        PropertySubscriptionInfo wanted;
        wanted.propertyKey = "volume";
        SubscriptionReply reply;
        connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription())
            ->subscribeListener(reply, publisher, callback, {wanted});
    }

    std::vector<double> brokerMicros;
    // Runs rounds + 3 publishes and drops the first three from the figures. The value is the round
    // number, so each publish carries a new value.
    for (int round = 0; round < rounds + 3; ++round) {
        volume.value = std::to_string(round);
        auto start = std::chrono::steady_clock::now();
        brokerClient->publisherPropertiesChanged(publisher, {volume}, Device());
        auto micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        if (round >= 3) {
            brokerMicros.push_back(micros);
        }
    }
    // Every round's calls reached the receiver before the anchor runs.
    for (int told = 0; told < (rounds + 3) * kSubscribers; ++told) {
        if (!receiver.waitForOutput("CALL ", 20s)) {
            std::fprintf(stderr, "the receiver was told only %d times\n", told);
            return 1;
        }
    }

    // One curl process per round, so process start-up stays out of the
    // figure; each head is its own connection.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tidelink";
    std::vector<double> curlMicros;
    for (int round = 0; round < rounds + 3; ++round) {
        // -w prints each transfer's time_total on its own line. The header carries the same sid as
        // the callbacks.
        std::vector<std::string> curl{"curl", "-s", "--http1.0", "-X", "POST", "-H", "x-zove-svc-uuid: bench.cb",
                                      "-w", "%{time_total}\\n"};
        for (int i = 0; i < kSubscribers; ++i) {
            // Each URL has its own -o /dev/null, so bodies are discarded and stdout holds only the
            // 20 time lines.
            curl.insert(curl.end(), {"-o", "/dev/null", url});
        }
        orbelletest::ChildProcess fetcher(curl);
        // Waits up to 60 s for the curl process.
        fetcher.wait(60s);
        std::istringstream lines(fetcher.output());
        double total = 0;
        int count = 0;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream value(line);
            // The classic locale makes '.' the decimal point, whatever the environment's locale.
            value.imbue(std::locale::classic());
            double seconds = 0;
            if (value >> seconds) {
                total += seconds;
                ++count;
            }
        }
        // Exactly 20 parsed times are needed; otherwise the round's sum would not be comparable.
        if (count != kSubscribers) {
            std::fprintf(stderr, "curl reported %d of %d heads\n", count, kSubscribers);
            return 1;
        }
        if (round >= 3) {
            // The sum of the 20 transfer times. For example, 20 x 0.0004 s is 0.008 s, stored as
            // 8000 us.
            curlMicros.push_back(total * 1e6);
        }
    }

    const double brokerMedian = median(brokerMicros);
    const double curlMedian = median(curlMicros);
    std::printf("publisherPropertiesChanged, %d subscribers on loopback: median %.0f us over %d rounds\n",
                kSubscribers, brokerMedian, rounds);
    std::printf("anchor: %d sequential curl --http1.0 POST heads to the same receiver: median %.0f us\n", kSubscribers,
                curlMedian);
    // The ratio is printed only when the curl median is positive. For example, 9000 / 6000 prints
    // 1.50.
    if (curlMedian > 0) {
        std::printf("broker round trip against curl heads, medians: ratio %.2f\n", brokerMedian / curlMedian);
    }
    // The figures reach stdout before the teardown below runs.
    std::fflush(stdout);
    // The publisher's client is dropped before the servers stop, then the subscription manager
    // stops before the broker.
    brokerClient.reset();
    stopPropertySubscriptionServer(subscriptions);
    stopPropertyBrokerServer(broker);
    return 0;
}
