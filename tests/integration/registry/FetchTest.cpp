// The device-manager fetch against the simulated TV on loopback, and its
// time-outs against peers that never answer.

#include "tests/integration/registry/RegistryStack.h"
#include "support/TestRecords.h"

#include "core/registry/ServicesHash.h"
#include "core/registry/DeviceServicesFetch.h"
#include "sdk/cpp/base/Configuration.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>

using orbelletest::sidsOf;
using registrystack::remoteDevice;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceServices;
using tidelink::service::ServiceRouter;

namespace {

// Bounds that only catch a hang: a loaded machine may take many times the
// usual while still working.
constexpr std::chrono::seconds kStartBound{120};
constexpr std::chrono::seconds kHangBound{60};
// The fetch's read time-out.
constexpr std::chrono::milliseconds kReadTimeOut{5000};

struct SimTv {
    explicit SimTv(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         ORBELLE_SOURCE_DIR "/tests/simtv/simtv.py",
                                         "--listen",
                                         "127.0.0.1",
                                         "--no-announce",
                                         "--gen-py",
                                         ORBELLE_BINARY_DIR "/tests/simtv/gen-py",
                                         "--gen-py",
                                         ORBELLE_BINARY_DIR "/gen-py"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        child = std::make_unique<orbelletest::ChildProcess>(argv);
        // The wait ends at the ready line or when the TV exits; the bound
        // only catches a TV that hangs while starting.
        if (!child->waitForOutput("\"event\": \"ready\"", kStartBound)) {
            ADD_FAILURE() << "simulated TV did not start: " << child->output();
            return;
        }
        const std::string ready = child->output();
        std::smatch match;
        if (std::regex_search(ready, match, std::regex("\"uuid\": \"([A-Z0-9]+)\""))) {
            uuid = match[1];
        }
        if (std::regex_search(ready, match, std::regex("\"port\": ([0-9]+)"))) {
            port = std::stoi(match[1]);
        }
        if (std::regex_search(ready, match, std::regex("\"hash\": \"([^\"]+)\""))) {
            hash = match[1];
        }
    }
    // SIGTERM lets the TV remove its state folder; the wait kills it when
    // it does not end in time.
    ~SimTv() {
        ::kill(child->pid(), SIGTERM);
        child->wait(std::chrono::seconds(5));
    }

    Device device() const { return remoteDevice(uuid, "127.0.0.1", port); }

    std::unique_ptr<orbelletest::ChildProcess> child;
    std::string uuid;
    int port = 0;
    std::string hash;
};

class Fetch : public registrystack::RegistrarStack {
protected:
    Fetch() { tidelink::base::Configuration::getInstance().set("zove-device-type", "A2TEST"); }
    ~Fetch() override { tidelink::base::Configuration::getInstance().clear(); }
};

TEST_F(Fetch, FilesTheListUnderTheComputedAndTheAdvertisedHash) {
    SimTv tv;
    ASSERT_GT(tv.port, 0);
    const std::string advertised = "Adv" + tv.uuid.substr(0, 7);
    DeviceServices result;
    fetch_services_from_devmgr(tv.device(), result, advertised);
    EXPECT_EQ(sidsOf(result.services), (std::vector<std::string>{"zove.dmgr", "zove.thin.pl", "zove.tp.install"}));
    EXPECT_EQ(result.device, tv.device()) << "the device asked, not the one the reply names";

    const std::string computed = make_ServicesHash(result.services);
    EXPECT_EQ(computed, tv.hash) << "both sides hash the list alike";
    for (const std::string& hash : {computed, advertised}) {
        std::vector<Description> cached;
        ServiceRouter::getInstance().getServicesForHash(cached, hash);
        EXPECT_EQ(sidsOf(cached), sidsOf(result.services)) << hash;
    }

    // A connecting device with that hash is recorded without a fetch.
    Device connecting = tv.device();
    connecting.uuid = "OTHER" + tv.uuid.substr(5);
    EXPECT_TRUE(ServiceRouter::getInstance().addRecord(connecting, advertised));
}

// A host that announces ids of its own making, all at one device manager
// that reports its real id: none of them takes the list, nor files it.
TEST_F(Fetch, ADeviceManagerReportingAnotherIdGivesNothing) {
    SimTv tv;
    ASSERT_GT(tv.port, 0);
    Device announced = tv.device();
    announced.uuid = "MADEUP" + tv.uuid.substr(6);
    const std::string advertised = "Mis" + tv.uuid.substr(0, 7);
    orbelletest::LogCapture log;
    DeviceServices result;
    fetch_services_from_devmgr(announced, result, advertised);
    EXPECT_EQ(result, DeviceServices());
    std::vector<Description> cached;
    ServiceRouter::getInstance().getServicesForHash(cached, advertised);
    EXPECT_TRUE(cached.empty());
    EXPECT_EQ(log.count("Not taking the services of " + announced.uuid + ": its device manager reports the id " +
                        tv.uuid),
              1u);
}

TEST_F(Fetch, FailuresLeaveTheResultEmptyWithinTheTimeOuts) {
    // A port that nothing listens on, and a TV that never answers the call.
    const int closed = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return static_cast<int>(ntohs(address.sin_port));
    }();
    SimTv stalling({"--fault", "stall@getDeviceServices"});
    ASSERT_GT(stalling.port, 0);

    // Each ends on its own failure: the refused connection at once, the
    // silent TV by the read time-out, which it waited for in full.
    struct Case {
        const char* name;
        Device device;
        const char* failure;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"closed port", remoteDevice("CLOSEDPORTDEVICE", "127.0.0.1", closed), "socket open() error: Connection refused",
         std::chrono::milliseconds(0)},
        {"no answer", stalling.device(), "THRIFT_EAGAIN (timed out)", kReadTimeOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orbelletest::LogCapture log;
        DeviceServices result;
        const auto start = std::chrono::steady_clock::now();
        fetch_services_from_devmgr(c.device, result, "SOMEHASH");
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, kHangBound);
        EXPECT_EQ(result, DeviceServices());
        EXPECT_EQ(log.countEndingWith(std::string(":avahi-util:** devmgr connection failed with TTransportException: exc=") +
                                      c.failure),
                  1u);
    }
}

TEST_F(Fetch, NeverAsksThisDeviceOrANamelessOne) {
    for (const std::string& uuid : {std::string("PHONE0000000000000000000000000001"), std::string()}) {
        orbelletest::LogCapture log;
        DeviceServices result;
        fetch_services_from_devmgr(remoteDevice(uuid, "127.0.0.1", 1), result, "");
        EXPECT_EQ(result, DeviceServices());
        EXPECT_EQ(log.count("devmgr connection failed"), 0u) << "no connection was tried";
    }
}

} // namespace
