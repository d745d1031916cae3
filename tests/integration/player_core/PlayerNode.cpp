// The player client's stack as the application starts it, as one program:
// TidePlay::getInstance, initialize with the adaptor's settings, and from
// onInitialized a discovery listener for the player service.
//
// stdout, one JSON object per line: "ready" (uuid, ports and the time from
// initialize to onInitialized) once the stack is up, "list" (the uuids of the listed players) for every list the
// listener is told. stdin: "suspend", "resume", "quit"; with the activity
// group on, "register-activity ID" and "deregister-activity ID" call its
// registrar as an in-process caller would and answer "activity" (the
// command, "ok" or the failure). Logs go to stderr.
// ORBELLE_LEARNED_LIFETIME_MS, when set, shrinks how long the service table
// keeps a device known only from its connections, so a test sees it expire.
// Arguments: --setting KEY=VALUE, repeatable, adds to or replaces a setting
// (tests switch optional service groups on with it).

#include "core/activity/ActivityServiceConstants.h"
#include "core/registry/ServiceRouter.h"
#include "interfaces/activity/ActivityRegistrar.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "platform/linux/LocalIdentity.h"
#include "tideplay/core/TidePlay.h"
#include "sdk/cpp/core/ExternalPorts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

using tideplay::myVirtualDeviceId;

namespace {

std::mutex outputLock;
// When initialize was called: "ready" reports the time to onInitialized.
std::chrono::steady_clock::time_point initializeCalled;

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
        auto elapsed = std::chrono::steady_clock::now() - initializeCalled;
        long long micros = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
        emit("{\"event\": \"ready\", \"init_us\": " + std::to_string(micros) + ", \"uuid\": \"" +
             myVirtualDeviceId() +
             "\", \"port\": " + std::to_string(tidelink::service::externalPlainPort()) +
             ", \"secure_port\": " + std::to_string(tidelink::service::externalSecurePort()) + "}");
        // As the discovery adaptor does: from the event, on the core thread.
        auto api = tideplay::TidePlay::getInstance();
        api->getDiscoveryManager()->addListener(std::make_shared<PlayerListener>(),
                                                std::make_shared<tideplay::IdFilter>("zove.thin.pl"));
    }
    void onSuspended() override { emit("{\"event\": \"suspended\"}"); }
    void onResumed() override { emit("{\"event\": \"resumed\"}"); }
};

// One call of the activity registrar over its unix socket.
void callActivityRegistrar(const std::string& command, const std::string& activityId) {
    using namespace tidelink::service::activity;
    std::string outcome = "ok";
    try {
        auto transport = std::make_shared<apache::thrift::transport::TBufferedTransport>(
            tidelink::service::TTransportManager::getInternalTransport(makeActivityRegistrarDescription()));
        ActivityRegistrarClient registrar(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
        transport->open();
        tidelink::service::Device self;
        self.__set_uuid(myVirtualDeviceId());
        TPActivity activity;
        activity.key.__set_serviceId("player-node");
        activity.key.__set_activityId(activityId);
        activity.__set_key(activity.key);
        if (command == "register-activity") {
            registrar.registerActivity(self, activity);
        } else {
            registrar.deregisterActivity(self, activity.key);
        }
        transport->close();
    } catch (const std::exception& e) {
        outcome = e.what();
        std::replace(outcome.begin(), outcome.end(), '"', '\'');
        std::replace(outcome.begin(), outcome.end(), '\\', '/');
    }
    emit("{\"event\": \"activity\", \"command\": \"" + command + "\", \"outcome\": \"" + outcome + "\"}");
}

} // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> settings = {{"log-level", "6"},
                                                   {"perf-log-level", "1"},
                                                   {"device-name", "Player Test Phone"},
                                                   {"zove-device-type", "PLAYERTESTCLIENT"},
                                                   {"enable-cloud", "no"}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        const size_t equals = value.find('=');
        if (argument != "--setting" || equals == std::string::npos || equals == 0) {
            std::cerr << "usage: player_node [--setting KEY=VALUE]..." << std::endl;
            return 2;
        }
        settings[value.substr(0, equals)] = value.substr(equals + 1);
        ++i;
    }
    if (const char* lifetime = std::getenv("ORBELLE_LEARNED_LIFETIME_MS")) {
        tidelink::service::ServiceRouter::Limits limits;
        limits.learnedDeviceLifetime = std::chrono::milliseconds(std::atoi(lifetime));
        limits.expirySweepInterval = std::chrono::milliseconds(200);
        tidelink::service::ServiceRouter::setProcessLimits(limits);
    }
    auto api = tideplay::TidePlay::getInstance();
    static AppState* state = new AppState;
    initializeCalled = std::chrono::steady_clock::now();
    api->initialize(settings, state, nullptr);
    std::string command;
    while (std::getline(std::cin, command) && command != "quit") {
        if (command == "suspend") {
            api->suspend();
        } else if (command == "resume") {
            api->resume();
        } else if (const size_t blank = command.find(' '); blank != std::string::npos) {
            const std::string verb = command.substr(0, blank);
            if (verb == "register-activity" || verb == "deregister-activity") {
                callActivityRegistrar(verb, command.substr(blank + 1));
            }
        }
    }
    api->destroy();
    emit("{\"event\": \"stopped\"}");
    std::fflush(stdout);
    // Process-wide stack objects are never destroyed.
    std::_Exit(0);
}
