// The player client's stack as the application starts it, with the service
// table's limits for learned devices shrunk so that a test sees them expire:
// ORBELLE_LEARNED_LIFETIME_MS (default 4000).
//
// stdout, one JSON object per line: "ready" (uuid and plain port) once the
// stack is up, "list" (the uuids of the listed players) for every list the
// listener is told. stdin: "quit". Logs go to stderr.

#include "core/ServiceRouter.h"
#include "platform/linux/LocalIdentity.h"
#include "sdk/cpp/core/ExternalPorts.h"
#include "tideplay/core/TidePlay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

using tidelink::service::ServiceRouter;
using tideplay::myVirtualDeviceId;

namespace {

std::mutex outputLock;

void emit(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::cout << line << std::endl;
}

class PlayerListener : public tideplay::DiscoveryListener {
public:
    void servicesAvailable(const std::vector<tideplay::ServiceEndpoint>& endpoints) override {
        std::string line = "{\"event\": \"list\", \"uuids\": [";
        for (size_t i = 0; i < endpoints.size(); ++i) {
            line += (i ? ", \"" : "\"") + endpoints[i].getDeviceUuid() + "\"";
        }
        emit(line + "]}");
    }
};

class AppState : public tideplay::StateListener {
public:
    void onInitialized() override {
        emit("{\"event\": \"ready\", \"uuid\": \"" + myVirtualDeviceId() +
             "\", \"port\": " + std::to_string(tidelink::service::externalPlainPort()) + "}");
        auto api = tideplay::TidePlay::getInstance();
        api->getDiscoveryManager()->addListener(std::make_shared<PlayerListener>(),
                                                std::make_shared<tideplay::IdFilter>("zove.thin.pl"));
    }
    void onSuspended() override {}
    void onResumed() override {}
};

} // namespace

int main() {
    ServiceRouter::Limits limits;
    const char* lifetime = std::getenv("ORBELLE_LEARNED_LIFETIME_MS");
    limits.learnedDeviceLifetime = std::chrono::milliseconds(lifetime ? std::atoi(lifetime) : 4000);
    limits.expirySweepInterval = std::chrono::milliseconds(200);
    ServiceRouter::setProcessLimits(limits);

    auto api = tideplay::TidePlay::getInstance();
    static AppState* state = new AppState;
    api->initialize({{"log-level", "6"},
                     {"perf-log-level", "0"},
                     {"device-name", "Hostile Test Phone"},
                     {"zove-device-type", "HOSTILETESTCLIENT"},
                     {"enable-cloud", "no"}},
                    state, nullptr);
    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
    }
    api->destroy();
    emit("{\"event\": \"stopped\"}");
    std::fflush(stdout);
    // Process-wide stack objects are never destroyed.
    std::_Exit(0);
}
