// The router's rules on a router of the test's own: merges, filters,
// folding, explorer routes, route removal, the hash cache and the
// notices it posts. Nothing here opens a socket.

#include "RegistryTestSupport.h"

#include "core/registry/ServicesHash.h"
#include "core/registry/ExplorerMessage.h"
#include "core/registry/ServiceRouter.h"
#include "sdk/cpp/base/Exception.h"
#include "sdk/cpp/core/InetEndpoint.h"
#include "sdk/cpp/core/LocalEndpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using registrytest::device;
using registrytest::inetRoute;
using registrytest::LogCapture;
using registrytest::service;
using registrytest::sidsOf;
using registrytest::uuidsOf;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceServices;
using tidelink::service::Endpoint;
using tidelink::service::ExplorerMessage;
using tidelink::service::InetEndpoint;
using tidelink::service::LocalEndpoint;
using tidelink::service::Route;
using tidelink::service::ServiceRecord;
using tidelink::service::ServiceRouter;
using tidelink::service::make_ServicesHash;
using tidelink::base::Exception;

namespace {

// The uuid this test's router treats as its own device: records on it count as local, and
// device-based adds on it are refused.
constexpr char kLocal[] = "LOCALDEVICE";

// What one posted explorer message carried: its code and its first three positional arguments.
struct Notice {
    int32_t code;
    std::string explorerId;
    std::string sid;
    std::string uuid;
};

// A router with this test's identity; the notices it would post to the
// "discovery-callback" thread are kept instead.
class RouterFixture : public ::testing::Test {
protected:
    // This test's identity; notices are kept in notices_.
    ServiceRouter::Environment environment() {
        ServiceRouter::Environment environment;
        // Read through a callable each time the router needs it, so a test can swap in one that
        // watches the calls.
        environment.localDeviceId = [] { return std::string(kLocal); };
        // Takes ownership of each posted message and records it under mutex_, because the resolver
        // thread can post as well as the caller's thread.
        environment.notifyListeners = [this](tidelink::base::Message* message) {
            std::unique_ptr<tidelink::base::Message> owned(message);
            auto* explorer = dynamic_cast<ExplorerMessage*>(message);
            // A failed ASSERT inside this void lambda only returns from the lambda; owned still
            // destroys the message.
            ASSERT_NE(explorer, nullptr);
            std::lock_guard lock(mutex_);
            notices_.push_back({explorer->getCode(), explorer->getPositional<std::string>(0),
                                explorer->getPositional<Description>(1).sid,
                                explorer->getPositional<Device>(2).uuid});
            changed_.notify_all();
        };
        return environment;
    }

    // fetchServices is what the resolver calls for an uncached hash. If it is left null, an
    // unknown hash cannot be resolved, and the router logs that its ServiceResolver is null.
    std::unique_ptr<ServiceRouter> makeRouter(tidelink::service::ServiceResolver::Fetch fetch = nullptr) {
        ServiceRouter::Environment environment = this->environment();
        environment.fetchServices = std::move(fetch);
        return std::make_unique<ServiceRouter>(environment);
    }

    std::vector<Notice> notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

    // Watchdog: a notice that never comes fails after 60 s, a bound that
    // only a hang reaches, however loaded the machine.
    bool waitForNotices(size_t count) {
        std::unique_lock lock(mutex_);
        // Returns false on timeout, so callers can ASSERT on the wait itself.
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return notices_.size() >= count; });
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> notices_;
};

Device remote(const std::string& uuid, const std::string& ip = "10.0.0.2", int32_t port = 4000) {
    // A remote device whose single inet route is built from ip, port and port + 1, for example
    // 4000 and 4001.
    return device(uuid, {{"inet", inetRoute(ip, port, port + 1)}});
}

// Single-endpoint lists: a local socket path, or an inet address and port.
std::vector<Endpoint> unx(const std::string& path) { return {Endpoint(LocalEndpoint(path))}; }
std::vector<Endpoint> inet(const std::string& ip, int32_t port) { return {Endpoint(InetEndpoint(ip, port))}; }

// Takes every record out: the stored records as they are (devices unchanged).
std::vector<ServiceRouter::ServiceAndDevice> takeAll(ServiceRouter& router) {
    std::vector<ServiceRouter::ServiceAndDevice> out;
    // AllRecords selects every stored record. Below, RemoteRecords selects only remote ones, and
    // the raw value 3 selects none.
    router.getServiceRecords(out, ServiceRouter::AllRecords);
    return out;
}

using RouterMerges = RouterFixture;

// Two adds of sid "s" on device "R"; the second one merges into the stored record. Non-empty texts
// and nonzero numbers overwrite. Empty texts and zeros keep the old value. Route names and
// endpoints accumulate. Device type and protocol version keep their first values.
TEST_F(RouterMerges, NewerValuesMergeEmptyAndZeroKeep) {
    struct Record {
        Description service;
        Device device;
        std::vector<Endpoint> endpoints;
    };
    struct Case {
        const char* name;
        Record first;
        Record second;
        bool changed;
        std::function<void(const ServiceRecord&)> check;
    };
    Description named = service("s", 8, "Name");
    named.version = 3;
    Description blank = service("s", 0, "");
    Description renamed = service("s", 16, "Other");
    Device typed = remote("R");
    typed.deviceType = 5;
    typed.__set_extProtocolVersion(2);
    Device withBt = remote("R");
    withBt.routes["bt"].__set_hardwareAddr("aa");
    Device noRoutes = device("R");
    Device namedDevice = remote("R");
    namedDevice.friendlyName = "TV";

    const std::vector<Case> cases = {
        {"equal content", {named, remote("R"), inet("10.0.0.2", 4000)}, {named, remote("R"), inet("10.0.0.2", 4000)},
         false, nullptr},
        {"empty name and zero numbers keep",
         {named, remote("R"), inet("10.0.0.2", 4000)},
         {blank, noRoutes, {}},
         false,
         [](const ServiceRecord& r) {
             EXPECT_EQ(r.service.friendlyName, "Name");
             EXPECT_EQ(r.service.accessLevel, 8);
             EXPECT_EQ(r.service.version, 3);
             EXPECT_EQ(r.device.routes.count("inet"), 1u);
             EXPECT_EQ(r.endpoints.size(), 1u);
         }},
        {"newer texts and numbers replace",
         {named, remote("R"), {}},
         {renamed, namedDevice, {}},
         true,
         [](const ServiceRecord& r) {
             EXPECT_EQ(r.service.friendlyName, "Other");
             EXPECT_EQ(r.service.accessLevel, 16);
             // renamed has version 0, so the stored 3 stays even though the name and access level
             // change.
             EXPECT_EQ(r.service.version, 3);
             EXPECT_EQ(r.device.friendlyName, "TV");
         }},
        {"a new route name is added",
         {named, remote("R"), {}},
         {named, withBt, {}},
         true,
         [](const ServiceRecord& r) {
             EXPECT_EQ(r.device.routes.size(), 2u);
             EXPECT_EQ(r.device.routes.at("bt").hardwareAddr, "aa");
         }},
        {"endpoints accumulate",
         {named, remote("R"), inet("10.0.0.2", 4000)},
         {named, remote("R"), {Endpoint(InetEndpoint("10.0.0.2", 4000)), Endpoint(InetEndpoint("10.0.0.3", 4000))}},
         true,
         [](const ServiceRecord& r) {
             ASSERT_EQ(r.endpoints.size(), 2u);
             EXPECT_EQ(r.endpoints[1].getInetEndpoint().address, "10.0.0.3");
         }},
        {"device type and protocol version never change",
         {named, remote("R"), {}},
         {named, typed, {}},
         false,
         [](const ServiceRecord& r) {
             EXPECT_EQ(r.device.deviceType, 0);
             // typed set a protocol version, yet the stored device still has it unset, and the
             // merge reports no change.
             EXPECT_FALSE(r.device.__isset.extProtocolVersion);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = makeRouter();
        LogCapture log;
        EXPECT_TRUE(router->addRecord(c.first.service, c.first.endpoints, c.first.device, ""));
        // The first add always returns true. The second returns true only if the merge changed
        // something.
        EXPECT_EQ(router->addRecord(c.second.service, c.second.endpoints, c.second.device, ""), c.changed);
        const auto lines = log.texts("svc-router");
        // The second add logs only when it merges: one add-record line for the first call, plus a
        // merge-record line when something changed.
        ASSERT_EQ(lines.size(), c.changed ? 2u : 1u);
        EXPECT_EQ(lines[0].rfind("D:add-record:[sid: s,", 0), 0u) << lines[0];
        // "local=no" because R is not kLocal.
        EXPECT_NE(lines[0].find("(local=no) unique="), std::string::npos);
        if (c.changed) {
            EXPECT_EQ(lines[1].rfind("D:merge-record:[sid: s,", 0), 0u) << lines[1];
        }
        if (c.check) {
            ServiceRecord stored;
            // Records are looked up by device uuid and sid.
            ASSERT_TRUE(router->findRecord("R", "s", stored));
            c.check(stored);
        }
    }
}

using RouterQueries = RouterFixture;

// Service lists leave out sids starting "cb_" and list in insertion order. The visible list also
// leaves out zove.hidden and zove.reg, whose access levels are 1 and 3.
TEST_F(RouterQueries, ServiceListsLeaveCallbacksOutAndVisibleLeavesHiddenOut) {
    auto router = makeRouter();
    const Device local = device(kLocal);
    router->addRecord(service("zove.a"), unx("/s/1.sk"), local, "");
    router->addRecord(service("cb_42"), unx("/s/2.sk"), local, "");
    router->addRecord(service("zove.hidden", 1), unx("/s/3.sk"), local, "");
    router->addRecord(service("zove.reg", 3), unx("/s/4.sk"), local, "");
    router->addRecord(service("zove.remote"), inet("10.0.0.2", 4000), remote("R"), "");
    router->addRecord(service("cb_7"), inet("10.0.0.2", 4000), remote("R"), "");

    struct Case {
        const char* name;
        void (ServiceRouter::*query)(std::vector<Description>&);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"all", &ServiceRouter::getAllServices, {"zove.a", "zove.hidden", "zove.reg", "zove.remote"}},
        {"local", &ServiceRouter::getLocalServices, {"zove.a", "zove.hidden", "zove.reg"}},
        {"local visible", &ServiceRouter::getLocalVisibleServices, {"zove.a"}},
    };
    for (const Case& c : cases) {
        // Service queries append: the "kept" entry already in out stays first.
        std::vector<Description> out = {service("kept")};
        ((*router).*c.query)(out);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(sidsOf(out), expected) << c.name;
    }

    // Device lists keep callbacks: the remote device is listed through both.
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"R"}));
    // Device queries replace instead of appending: R from the previous call is gone, and only the
    // local device hosts zove.a.
    router->getDevicesForService(devices, service("zove.a"));
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{kLocal}));
}

TEST_F(RouterQueries, OnlyAdjacentEqualDevicesFold) {
    auto router = makeRouter();
    // Stored in the order A/s1, A/s2, B/s1, A/s3, local/s1. Only consecutive records of an equal
    // device fold into one entry.
    router->addRecord(service("s1"), {}, remote("A"), "");
    router->addRecord(service("s2"), {}, remote("A"), "");
    router->addRecord(service("s1"), {}, remote("B"), "");
    router->addRecord(service("s3"), {}, remote("A"), "");
    router->addRecord(service("s1"), unx("/s/1.sk"), device(kLocal), "");

    std::vector<Device> devices = {device("stale")};
    router->getRemoteDevices(devices);
    // "stale" is replaced. The local device is left out, and A appears twice because B's record
    // lies between A's records.
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"A", "B", "A"}));
    router->getDevicesForService(devices, service("s1"));
    // The devices hosting s1, in record order, the local one included.
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"A", "B", kLocal}));

    std::vector<Description> services = {service("stale")};
    router->getServicesForDevice(services, "A");
    EXPECT_EQ(sidsOf(services), (std::vector<std::string>{"s1", "s2", "s3"}));

    Device found = device("untouched");
    // An unknown uuid leaves the output as it was instead of clearing it.
    router->getDevice(found, "nobody");
    EXPECT_EQ(found.uuid, "untouched");
    router->getDevice(found, "B");
    EXPECT_EQ(found.uuid, "B");
}

TEST(RouterAnswers, DevicesCarryTheRouteTheMdnsExplorerSaw) {
    const Route seen = inetRoute("10.0.0.9", 9000);
    const Route announced = inetRoute("10.0.0.2", 4000);
    Route bt;
    bt.__set_hardwareAddr("aa");
    struct Case {
        const char* name;
        std::map<std::string, Route> routes;
        std::map<std::string, Route> explorerRoutes;
        std::map<std::string, Route> expected;
    };
    const Case cases[] = {
        {"mDNS route replaces inet", {{"inet", announced}, {"bt", bt}}, {{"mDNS", seen}}, {{"inet", seen}, {"bt", bt}}},
        {"mDNS route added", {{"bt", bt}}, {{"mDNS", seen}}, {{"inet", seen}, {"bt", bt}}},
        {"no explorer drops inet", {{"inet", announced}, {"bt", bt}}, {}, {{"bt", bt}}},
        {"Cloud never reaches answers", {{"inet", announced}}, {{"Cloud", seen}}, {}},
    };
    for (const Case& c : cases) {
        ServiceRecord record;
        record.device = device("R", c.routes);
        record.explorerRoutes = c.explorerRoutes;
        const Device answered = ServiceRouter::applyExplorerRoute(record);
        EXPECT_EQ(answered.routes, c.expected) << c.name;
        // The answer is built from a copy: the record's own routes are unchanged.
        EXPECT_EQ(record.device.routes, c.routes) << c.name;
    }
}

TEST_F(RouterQueries, AnswersApplyExplorerRoutesButTakenRecordsDoNot) {
    auto router = makeRouter();
    Device announced = remote("R", "10.0.0.2", 4000);
    ASSERT_TRUE(router->addRecordForExplorer(service("s"), inet("10.0.0.2", 4000), announced, "", "mDNS"));
    // A later sighting with another address merges into the stored device
    // but the route the explorer saw stays the first one.
    ASSERT_TRUE(router->addRecord(service("s"), {}, remote("R", "10.0.0.7", 4000), ""));
    ASSERT_TRUE(router->addRecord(service("t"), {}, remote("R", "10.0.0.7", 4000), ""));

    Device answered;
    router->getDevice(answered, "R");
    EXPECT_EQ(answered.routes.at("inet").ipv4, "10.0.0.2");
    std::vector<ServiceRouter::ServiceAndDevice> all;
    router->getAllServiceRecords(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].second.routes.at("inet").ipv4, "10.0.0.2");
    // Record t was added without an explorer, so its answered device has no inet route at all.
    EXPECT_EQ(all[1].second.routes.count("inet"), 0u);

    std::vector<ServiceRouter::ServiceAndDevice> taken = takeAll(*router);
    ASSERT_EQ(taken.size(), 2u);
    // Taken records carry the stored device, whose inet route the later sighting changed to
    // 10.0.0.7.
    EXPECT_EQ(taken[0].second.routes.at("inet").ipv4, "10.0.0.7");
}

TEST_F(RouterQueries, ExplorerRecordsNeedTheirRoute) {
    auto router = makeRouter();
    Route bt;
    bt.__set_hardwareAddr("aa");
    // An mDNS record whose device has no inet route throws out_of_range.
    EXPECT_THROW(router->addRecordForExplorer(service("s"), {}, device("R", {{"bt", bt}}), "", "mDNS"),
                 std::out_of_range);
    // A Cloud record is stored even without an inet route, but then it gets no explorer route.
    EXPECT_TRUE(router->addRecordForExplorer(service("s"), {}, device("R", {{"bt", bt}}), "", "Cloud"));
    ServiceRecord stored;
    ASSERT_TRUE(router->findRecord("R", "s", stored));
    EXPECT_TRUE(stored.explorerRoutes.empty());
    // With an inet route, the Cloud explorer route is recorded.
    ASSERT_TRUE(router->addRecordForExplorer(service("s"), {}, remote("R"), "", "Cloud"));
    ASSERT_TRUE(router->findRecord("R", "s", stored));
    EXPECT_EQ(stored.explorerRoutes.count("Cloud"), 1u);
}

using RouterRemoval = RouterFixture;

TEST_F(RouterRemoval, TrimmingRoutes) {
    Route bt;
    bt.__set_hardwareAddr("aa");
    struct Case {
        const char* name;
        std::string uuid, route, sid;
        bool changed;
        std::vector<std::string> left; // "uuid/sid" in record order
    };
    // Records start as R/s1, R/s2, B/s1. An empty sid covers every record of the uuid. The result
    // is true only when some record changed.
    const Case cases[] = {
        {"inet of a device with only inet removes all its records", "R", "inet", "", true, {"B/s1"}},
        {"a sid trims only that record", "R", "inet", "s2", true, {"R/s1", "B/s1"}},
        {"unknown device", "X", "inet", "", false, {"R/s1", "R/s2", "B/s1"}},
        {"a route the device lacks", "R", "cloud", "", false, {"R/s1", "R/s2", "B/s1"}},
        {"removing bt leaves no inet in the stored device", "B", "bt", "", true, {"R/s1", "R/s2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto router = makeRouter();
        router->addRecordForExplorer(service("s1"), inet("10.0.0.2", 4000), remote("R"), "", "mDNS");
        router->addRecordForExplorer(service("s2"), inet("10.0.0.2", 4000), remote("R"), "", "mDNS");
        Device other = remote("B", "10.0.0.3");
        other.routes["bt"] = bt;
        router->addRecord(service("s1"), inet("10.0.0.3", 4000), other, "");
        EXPECT_EQ(router->removeRouteFromRecords(c.uuid, c.route, c.sid), c.changed);
        std::vector<std::string> left;
        for (const auto& [s, d] : takeAll(*router)) {
            left.push_back(d.uuid + "/" + s.sid);
        }
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(RouterRemoval, DeleteLabelUpdateAndTake) {
    auto router = makeRouter();
    Description a = service("zove.a", 0, "A");
    router->addRecord(a, unx("/s/1.sk"), device(kLocal), "");
    router->addRecord(a, inet("10.0.0.2", 4000), remote("R"), "");
    router->addRecord(service("cb_1"), unx("/s/2.sk"), device(kLocal), "");

    Description renamed = a;
    renamed.friendlyName = "other";
    // Deleting by Description needs every field equal, so a changed friendly name deletes nothing.
    EXPECT_FALSE(router->deleteRecord(renamed, true)) << "every field must be equal";
    EXPECT_FALSE(router->labelService("zove.missing", "x"));
    // The label goes only onto the local record of zove.a; R's record of the same sid stays
    // unlabelled.
    EXPECT_TRUE(router->labelService("zove.a", "zove.dmgr:u:h:1"));
    ServiceRecord stored;
    ASSERT_TRUE(router->findRecord(kLocal, "zove.a", stored));
    EXPECT_EQ(stored.unique, "zove.dmgr:u:h:1");
    ASSERT_TRUE(router->findRecord("R", "zove.a", stored));
    EXPECT_EQ(stored.unique, "");

    Device replacement = device(kLocal);
    replacement.__set_accountHint("new");
    // cb_1's record takes the replacement device whole and stays local.
    router->updateRecordsWithDevice(kLocal, replacement);
    ASSERT_TRUE(router->findRecord(kLocal, "cb_1", stored));
    EXPECT_EQ(stored.device, replacement);
    EXPECT_TRUE(stored.local);

    // Deleting by sid succeeds once; the second call finds nothing.
    EXPECT_TRUE(router->deleteRecord("cb_1", true));
    EXPECT_FALSE(router->deleteRecord("cb_1", true));

    std::vector<ServiceRouter::ServiceAndDevice> taken;
    router->getServiceRecords(taken, 3);
    EXPECT_TRUE(taken.empty());
    router->getServiceRecords(taken, ServiceRouter::RemoteRecords);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].second.uuid, "R");
    std::vector<Description> local;
    router->getLocalServices(local);
    EXPECT_EQ(sidsOf(local), (std::vector<std::string>{"zove.a"}));
    // The remaining zove.a records go, which leaves the router empty.
    EXPECT_TRUE(router->deleteRecord(a, true));
    EXPECT_TRUE(takeAll(*router).empty());
    std::vector<std::string> cache = {"x"};
    // Replaces the list: after the deletes the browse cache is empty.
    router->getBrowseCache(cache);
    EXPECT_TRUE(cache.empty());
}

TEST_F(RouterRemoval, LocalAddressOnlyForServicesHostedHere) {
    auto router = makeRouter();
    router->addRecord(service("zove.remote"), inet("10.0.0.2", 4000), remote("R"), "");
    router->addRecord(service("zove.here"), inet("10.0.0.2", 4000), remote("R"), "");
    router->addRecord(service("zove.here"), unx("/s/7.sk"), device(kLocal), "");
    // Only a record on this device's uuid supplies a local address. zove.here has one, with path
    // /s/7.sk.
    EXPECT_EQ(router->getLocalAddress(service("zove.here")).path, "/s/7.sk");
    const std::pair<const char*, const char*> failures[] = {
        {"zove.none", "service not found"},
        {"zove.remote", "service is not hosted here or is not started at the moment"},
    };
    // An unknown sid and a sid with only remote records each throw the text shown, and each is
    // also logged as an error.
    for (const auto& [sid, text] : failures) {
        LogCapture log;
        try {
            router->getLocalAddress(service(sid));
            ADD_FAILURE() << sid;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), text);
        }
        EXPECT_TRUE(log.contains("svc-router", std::string("E:service ") + sid +
                                                   (sid == std::string("zove.none")
                                                        ? " not found"
                                                        : " is not hosted here or is not started at the moment")));
    }
}

using RouterDevices = RouterFixture;

TEST_F(RouterDevices, RecordingADeviceWithItsServices) {
    auto router = makeRouter();
    LogCapture log;
    // An empty service list is refused and logged at debug level.
    EXPECT_FALSE(router->addRecord(remote("R"), std::vector<Description>{}));
    EXPECT_TRUE(log.contains("svc-router", "D:Could not add device without any services. UUID : R"));
    // A device with no routes is refused with a warning.
    EXPECT_FALSE(router->addRecord(device("R"), {service("s")}));
    EXPECT_TRUE(log.contains("svc-router", "W:Could not add device without any routes. UUID : R"));

    Device tv = remote("R", "10.0.0.2", 4000);
    Route cloud;
    cloud.__set_uri("urn:tcomm-endpoint:x");
    tv.routes["cloud"] = cloud;
    EXPECT_TRUE(router->addRecord(tv, {service("s1"), service("s2")}));
    // The cloud route is logged as unsupported once per service, twice for s1 and s2, yet the
    // record is still made from the inet route.
    EXPECT_EQ(log.count("svc-router", "E:Attempting to add cloud route without TCOMM support"), 2u);
    ServiceRecord stored;
    ASSERT_TRUE(router->findRecord("R", "s1", stored));
    ASSERT_EQ(stored.endpoints.size(), 1u);
    // The inet route yields one inet endpoint and an mDNS explorer route, though no explorer was
    // named.
    EXPECT_EQ(stored.endpoints[0].getInetEndpoint().address, "10.0.0.2");
    EXPECT_EQ(stored.endpoints[0].getInetEndpoint().port, 4000);
    EXPECT_EQ(stored.explorerRoutes.at("mDNS").ipv4, "10.0.0.2");
    EXPECT_FALSE(stored.local);

    // Recording the same again changes nothing and tells nobody.
    EXPECT_TRUE(router->addRecord(tv, {service("s1"), service("s2")}));
    const std::vector<Notice> told = notices();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].code, ExplorerMessage::Resolved);
    EXPECT_EQ(told[0].explorerId, "mDNS");
    EXPECT_EQ(told[0].sid, "s1");
    EXPECT_EQ(told[0].uuid, "R");
    EXPECT_EQ(told[1].sid, "s2");
}

TEST_F(RouterDevices, RecordsOfThisDeviceOrOfNoDeviceAreRefused) {
    auto router = makeRouter([](const Device&, DeviceServices&, const std::string&) {
        ADD_FAILURE() << "no fetch for a refused device";
    });
    // Both this device's own uuid and an empty uuid are refused by all three add paths, before any
    // fetch, record or notice.
    for (const std::string& uuid : {std::string(kLocal), std::string()}) {
        SCOPED_TRACE(uuid);
        EXPECT_FALSE(router->addRecord(remote(uuid), {service("zove.dmgr")}));
        EXPECT_FALSE(router->addRecord(remote(uuid), std::string("HASH")));
        EXPECT_FALSE(router->addRecordForExplorer(service("zove.dmgr"), {}, remote(uuid), "", "mDNS"));
    }
    EXPECT_TRUE(takeAll(*router).empty());
    EXPECT_TRUE(notices().empty());
    // Ends the router's resolver thread before the router is destroyed.
    router->stop();
}

TEST_F(RouterDevices, HashCacheKeepsTheFirstListSortedOnePerSid) {
    auto router = makeRouter();
    const std::vector<Description> first = {service("b"), service("a"), service("b", 0, "dup")};
    // Given a hash, retrieveServiceHash returns it and caches the list under it.
    EXPECT_EQ(router->retrieveServiceHash(first, "H1"), "H1");
    // The first list stored under a hash wins: this later list under H1 is ignored.
    EXPECT_EQ(router->retrieveServiceHash({service("z")}, "H1"), "H1");
    std::vector<Description> cached = {service("stale")};
    router->getServicesForHash(cached, "H1");
    // The cached list is sorted by sid and keeps one entry per sid.
    EXPECT_EQ(sidsOf(cached), (std::vector<std::string>{"a", "b"}));
    // An unknown hash clears the output.
    router->getServicesForHash(cached, "H2");
    EXPECT_TRUE(cached.empty());
    // With an empty hash, the router computes make_ServicesHash of the list and caches under that
    // result.
    const std::string computed = router->retrieveServiceHash({service("z")}, "");
    EXPECT_EQ(computed, make_ServicesHash({service("z")}));
    router->getServicesForHash(cached, computed);
    EXPECT_EQ(sidsOf(cached), (std::vector<std::string>{"z"}));
}

TEST_F(RouterDevices, ConnectingDeviceWithACachedHashIsRecordedAtOnce) {
    auto router = makeRouter();
    router->retrieveServiceHash({service("zove.thin.pl"), service("zove.dmgr")}, "KNOWN");
    // A cached hash is recorded at once from its list, with one Resolved notice per service, two
    // here.
    EXPECT_TRUE(router->addRecord(remote("R"), std::string("KNOWN")));
    std::vector<Description> services;
    router->getServicesForDevice(services, "R");
    EXPECT_EQ(sidsOf(services), (std::vector<std::string>{"zove.dmgr", "zove.thin.pl"}));
    EXPECT_EQ(notices().size(), 2u);

    LogCapture log;
    // An uncached hash with no fetch configured fails, and the log names the resolver as null.
    EXPECT_FALSE(router->addRecord(remote("S"), std::string("UNKNOWN")));
    EXPECT_TRUE(log.contains("svc-router", "E:Could not resolve as ServiceResolver is null"));
}

TEST_F(RouterDevices, UnknownHashIsRecordedOnceTheResolverHasFetched) {
    std::mutex gate;
    // Locked here, so the fetch lambda blocks until hold.unlock().
    std::unique_lock hold(gate);
    std::vector<std::string> fetchedHashes;
    auto router = makeRouter([&](const Device& d, DeviceServices& result, const std::string& hash) {
        std::lock_guard wait(gate);
        fetchedHashes.push_back(hash);
        result.device = d;
        result.services = {service("zove.dmgr"), service("zove.thin.pl")};
    });
    // Returns false at once: the hash is unknown, and recording waits on the fetch.
    EXPECT_FALSE(router->addRecord(remote("R"), std::string("UNKNOWN")));
    std::vector<Description> services;
    router->getServicesForDevice(services, "R");
    EXPECT_TRUE(services.empty()) << "nothing is recorded before the fetch";
    hold.unlock();
    // Two notices, one per fetched service, show the fetch result has been recorded.
    ASSERT_TRUE(waitForNotices(2));
    router->getServicesForDevice(services, "R");
    EXPECT_EQ(sidsOf(services), (std::vector<std::string>{"zove.dmgr", "zove.thin.pl"}));
    router->stop();
    // The fetch ran once, with the hash the device offered.
    EXPECT_EQ(fetchedHashes, (std::vector<std::string>{"UNKNOWN"}));
}

TEST_F(RouterDevices, FailedFetchRecordsNothingAndStopEndsTheResolver) {
    auto router = makeRouter([](const Device&, DeviceServices&, const std::string&) {});
    LogCapture log;
    // A fetch that fills nothing leaves no services. It is logged like a device without services,
    // with an empty UUID, since result.device was never set.
    EXPECT_FALSE(router->addRecord(remote("R"), std::string("UNKNOWN")));
    // stop waits until the run loop has exited, as the log lines checked next show, so the fetch
    // has finished by then.
    router->stop();
    EXPECT_TRUE(log.contains("svc-router", "D:Could not add device without any services. UUID : "));
    EXPECT_TRUE(log.contains("svc-router", "I:Stopping helper thread"));
    EXPECT_TRUE(log.contains("svc-router", "I:ServiceRouter run loop exited"));
    EXPECT_TRUE(takeAll(*router).empty());
}

// A device as a connection without route metadata describes it: an "inet"
// route that names no address.
Device connectedWithoutAddress(const std::string& uuid) { return device(uuid, {{"inet", Route()}}); }

TEST_F(RouterDevices, AConnectionThatNamesNoAddressRecordsNothingAndAsksNothing) {
    auto router = makeRouter([](const Device&, DeviceServices&, const std::string&) {
        ADD_FAILURE() << "no fetch from a device without an address";
    });
    router->retrieveServiceHash({service("zove.thin.pl")}, "KNOWN");
    struct Case {
        const char* name;
        std::function<bool(ServiceRouter&)> record;
    };
    // An inet route with no address records nothing on any path (cached hash, unknown hash,
    // explicit list), and no fetch is attempted.
    const Device tv = connectedWithoutAddress("TV");
    const Case cases[] = {
        {"a cached hash", [&](ServiceRouter& r) { return r.addRecord(tv, std::string("KNOWN")); }},
        {"an unknown hash", [&](ServiceRouter& r) { return r.addRecord(tv, std::string("NEW")); }},
        {"a service list", [&](ServiceRouter& r) { return r.addRecord(tv, {service("zove.thin.pl")}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.record(*router));
        Device known;
        router->getDevice(known, "TV");
        // getDevice leaves a default Device as it was, so an empty uuid means not found.
        EXPECT_TRUE(known.uuid.empty()) << "known at no address";
    }
    EXPECT_TRUE(notices().empty());
    router->stop();

    // Another route of the device is still recorded, without an inet one.
    Device withBt = tv;
    Route bt;
    bt.__set_hardwareAddr("aa");
    withBt.routes["bt"] = bt;
    // With a bt route as well, the record is made from bt alone. The address-less inet route is
    // dropped, and no mDNS explorer route is set.
    EXPECT_TRUE(router->addRecord(withBt, {service("zove.thin.pl")}));
    ServiceRecord stored;
    ASSERT_TRUE(router->findRecord("TV", "zove.thin.pl", stored));
    EXPECT_EQ(stored.device.routes.count("inet"), 0u);
    EXPECT_TRUE(stored.explorerRoutes.empty());
}

TEST_F(RouterDevices, ATvWithdrawnThatKeepsCallingBackIsKnownAgainOnlyWhereItIsAnnounced) {
    auto router = makeRouter();
    router->retrieveServiceHash({service("zove.dmgr"), service("zove.thin.pl")}, "TVHASH");
    const Device announced = remote("TV", "10.0.0.4", 4000);
    // Announced by mDNS at 10.0.0.4.
    ASSERT_TRUE(router->addRecordForExplorer(service("zove.thin.pl"), inet("10.0.0.4", 4000), announced, "", "mDNS"));
    // While announced, its status pushes change nothing.
    EXPECT_FALSE(router->addRecord(connectedWithoutAddress("TV"), std::string("TVHASH")));
    // Withdrawal: removing inet with no sid drops every TV record, as in TrimmingRoutes.
    ASSERT_TRUE(router->removeRouteFromRecords("TV", "inet", ""));
    // Withdrawn, it keeps pushing statuses to the phone's callback service.
    EXPECT_FALSE(router->addRecord(connectedWithoutAddress("TV"), std::string("TVHASH")));
    // What the explorer's fetch of the new announcement connects to: the
    // announced device itself, since the router does not know it.
    Device destination;
    router->getDevice(destination, "TV");
    // Not known: the address-less callbacks added nothing back.
    EXPECT_TRUE(destination.uuid.empty());
    // The new announcement records TV again, with the announced address and port.
    ASSERT_TRUE(router->addRecordForExplorer(service("zove.thin.pl"), inet("10.0.0.4", 4000), announced, "", "mDNS"));
    router->getDevice(destination, "TV");
    EXPECT_EQ(destination.routes.at("inet").ipv4, "10.0.0.4");
    EXPECT_EQ(destination.routes.at("inet").unsecurePort, 4000);
    // None of these calls posted a notice.
    EXPECT_TRUE(notices().empty());
}

// ---- devices known only from their connections ----------------------------

// A router whose clock the test moves; expiry runs only when asked.
class LearnedDevices : public RouterFixture {
protected:
    std::unique_ptr<ServiceRouter> makeLearningRouter(ServiceRouter::Limits limits) {
        // A zero interval means no background sweep, so expiry happens only through
        // expireLearnedDevices.
        limits.expirySweepInterval = std::chrono::milliseconds(0);
        ServiceRouter::Environment environment = this->environment();
        // Time is steady_clock's epoch plus nowMs_ milliseconds; a test moves time by adding to
        // nowMs_.
        environment.clock = [this] { return std::chrono::steady_clock::time_point() + nowMs_ * std::chrono::milliseconds(1); };
        return std::make_unique<ServiceRouter>(environment, limits);
    }

    // The uuids of Expired notices, in order; each must come from the mDNS explorer.
    std::vector<std::string> expiredUuids() {
        std::vector<std::string> uuids;
        for (const Notice& notice : notices()) {
            if (notice.code == ExplorerMessage::Expired) {
                EXPECT_EQ(notice.explorerId, "mDNS");
                uuids.push_back(notice.uuid);
            }
        }
        return uuids;
    }

    // Start time in milliseconds; tests only ever add to it.
    long long nowMs_ = 1000000;
};

TEST_F(LearnedDevices, BoundedWithTheOldestForgottenAndReportedLost) {
    ServiceRouter::Limits limits;
    limits.maxLearnedDevices = 3;
    auto router = makeLearningRouter(limits);
    // Devices are added 10 ms apart, so L1 is the oldest. With a cap of 3, adding L4 forgets L1
    // and adding L5 forgets L2.
    for (int i = 1; i <= 5; ++i) {
        nowMs_ += 10;
        EXPECT_TRUE(router->addRecord(remote("L" + std::to_string(i), "10.0.0." + std::to_string(i)),
                                      {service("zove.thin.pl"), service("zove.dmgr")}));
    }
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"L3", "L4", "L5"}));
    // One Expired per service of a forgotten device: two each for L1 and L2.
    EXPECT_EQ(expiredUuids(), (std::vector<std::string>{"L1", "L1", "L2", "L2"}));

    // One that keeps connecting is the newest, not the oldest.
    nowMs_ += 10;
    // L3 reconnecting refreshes its time, so adding L6 forgets L4, which is now the oldest.
    EXPECT_TRUE(router->addRecord(remote("L3", "10.0.0.3"), {service("zove.thin.pl")}));
    nowMs_ += 10;
    EXPECT_TRUE(router->addRecord(remote("L6", "10.0.0.6"), {service("zove.thin.pl")}));
    router->getRemoteDevices(devices);
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"L3", "L5", "L6"}));
}

// Two devices new to a router with one place left, from two callers at
// once: the cap is checked and the device added in one step, so the
// second caller finds the place taken and makes room.
TEST_F(LearnedDevices, ParallelCallersNeverPassTheCap) {
    ServiceRouter::Limits limits;
    limits.maxLearnedDevices = 3;
    limits.expirySweepInterval = std::chrono::milliseconds(0);
    std::mutex mutex;
    std::condition_variable changed;
    std::thread::id first;
    int firstLooks = 0;
    bool firstHeld = false;
    bool firstDone = false;
    bool secondDone = false;
    ServiceRouter::Environment environment = this->environment();
    environment.clock = [this] {
        return std::chrono::steady_clock::time_point() + nowMs_ * std::chrono::milliseconds(1);
    };
    // The router looks at this device's id once to refuse records of itself.
    // A router that checked the cap and added the device in two steps looked
    // again in between: the first caller is held there until the second one
    // is done (10 s at most, a watchdog against a router that holds its lock
    // there).
    environment.localDeviceId = [&] {
        std::unique_lock lock(mutex);
        // Only the first caller's second look stops here; firstLooks counts its calls.
        if (std::this_thread::get_id() == first && ++firstLooks == 2) {
            firstHeld = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return secondDone; });
        }
        return std::string(kLocal);
    };
    ServiceRouter router(environment, limits);
    // L1 and L2 take two of the three places at different times, so L1 is the oldest.
    EXPECT_TRUE(router.addRecord(remote("L1", "10.0.0.1"), {service("zove.thin.pl")}));
    nowMs_ += 10;
    EXPECT_TRUE(router.addRecord(remote("L2", "10.0.0.2"), {service("zove.thin.pl")}));
    nowMs_ += 10;

    std::thread firstCaller([&] {
        {
            std::lock_guard lock(mutex);
            first = std::this_thread::get_id();
        }
        EXPECT_TRUE(router.addRecord(remote("L3", "10.0.0.3"), {service("zove.thin.pl")}));
        std::lock_guard lock(mutex);
        firstDone = true;
        changed.notify_all();
    });
    std::thread secondCaller([&] {
        {
            std::unique_lock lock(mutex);
            // Starts once the first caller is held at its second look, or once it is done if it
            // never looked twice.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstHeld || firstDone; });
        }
        EXPECT_TRUE(router.addRecord(remote("L4", "10.0.0.4"), {service("zove.thin.pl")}));
        std::lock_guard lock(mutex);
        secondDone = true;
        changed.notify_all();
    });
    firstCaller.join();
    secondCaller.join();

    std::vector<Device> devices;
    router.getRemoteDevices(devices);
    // 3 is the cap: L1 makes room, and the router never lists four devices.
    EXPECT_EQ(devices.size(), 3u) << ::testing::PrintToString(uuidsOf(devices));
    // L1 has one service, so a single Expired notice.
    EXPECT_EQ(expiredUuids(), (std::vector<std::string>{"L1"}));
}

// Many callers teaching new devices at once: never more than the cap, and
// what listeners heard adds up to what is listed.
TEST_F(LearnedDevices, ManyParallelCallersKeepTheCapAndTheNoticesTrue) {
    ServiceRouter::Limits limits;
    limits.maxLearnedDevices = 16;
    auto router = makeLearningRouter(limits);
    constexpr int kCallers = 8;
    constexpr int kDevicesEach = 40;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&, caller] {
            // Caller c teaches devices from 10.0.c.1 to 10.0.c.40.
            const std::string address = "10.0." + std::to_string(caller) + ".";
            for (int i = 0; i < kDevicesEach; ++i) {
                // Each address teaches 8 devices at once at most (the pace
                // per address): every caller spreads over many addresses.
                router->addRecord(remote("C" + std::to_string(caller) + "-" + std::to_string(i),
                                         address + std::to_string(i + 1)),
                                  {service("zove.thin.pl")});
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    // 8 callers teach 320 new devices, and exactly 16 remain.
    EXPECT_EQ(devices.size(), 16u);
    std::map<std::string, int> heard;
    for (const Notice& notice : notices()) {
        // Resolved counts +1 and anything else, such as Expired, counts -1. Each device has one
        // service, so it nets 1 if still listed and 0 if forgotten.
        heard[notice.uuid] += notice.code == ExplorerMessage::Resolved ? 1 : -1;
    }
    size_t listed = 0;
    for (const auto& [uuid, balance] : heard) {
        EXPECT_TRUE(balance == 0 || balance == 1) << uuid;
        listed += balance == 1 ? 1 : 0;
    }
    // What listeners were told matches what is listed: every net 1 is a listed device.
    EXPECT_EQ(listed, devices.size());
}

TEST_F(LearnedDevices, ExpireWhenSilentUnlessAnnounced) {
    ServiceRouter::Limits limits;
    limits.learnedDeviceLifetime = std::chrono::milliseconds(100);
    auto router = makeLearningRouter(limits);
    // With a 100 ms lifetime, a learned device silent for that long expires. A device announced by
    // mDNS never expires, even one first learned and announced later.
    EXPECT_TRUE(router->addRecord(remote("QUIET", "10.0.0.2"), {service("zove.thin.pl")}));
    EXPECT_TRUE(router->addRecord(remote("TALKER", "10.0.0.3"), {service("zove.thin.pl")}));
    EXPECT_TRUE(router->addRecordForExplorer(service("zove.thin.pl"), inet("10.0.0.4", 4000), remote("ANNOUNCED", "10.0.0.4"),
                                             "", "mDNS"));
    // A device first learned and then announced is announced.
    EXPECT_TRUE(router->addRecord(remote("LATER", "10.0.0.5"), {service("zove.thin.pl")}));
    EXPECT_TRUE(router->addRecordForExplorer(service("zove.dmgr"), inet("10.0.0.5", 4000), remote("LATER", "10.0.0.5"),
                                             "", "mDNS"));

    // At 60 ms, TALKER reconnects and its silence starts over.
    nowMs_ += 60;
    EXPECT_TRUE(router->addRecord(remote("TALKER", "10.0.0.3"), {service("zove.thin.pl")}));
    nowMs_ += 40;
    // At 100 ms, QUIET has been silent the full 100 ms and expires.
    router->expireLearnedDevices();
    EXPECT_EQ(expiredUuids(), (std::vector<std::string>{"QUIET"}));
    nowMs_ += 59;
    // At 159 ms, TALKER has been silent 99 ms and stays.
    router->expireLearnedDevices();
    EXPECT_EQ(expiredUuids().size(), 1u);
    nowMs_ += 1;
    // At 160 ms, TALKER's 100 ms since the reconnect are up, and it expires.
    router->expireLearnedDevices();
    EXPECT_EQ(expiredUuids(), (std::vector<std::string>{"QUIET", "TALKER"}));
    // Much later, only the announced devices remain.
    nowMs_ += 1000000;
    router->expireLearnedDevices();
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"ANNOUNCED", "LATER"}));
}

TEST_F(LearnedDevices, ADeviceThatDnsSdKnowsElsewhereIsNotTakenFromAnotherAddress) {
    auto router = makeLearningRouter(ServiceRouter::Limits());
    ASSERT_TRUE(router->addRecordForExplorer(service("zove.thin.pl"), inet("10.0.0.4", 4000), remote("TV", "10.0.0.4"),
                                             "", "mDNS"));
    LogCapture log;
    // A connection from an address other than the DNS-SD one is refused whole, zove.thin.pl
    // included.
    EXPECT_FALSE(router->addRecord(remote("TV", "10.0.0.66"), {service("zove.thin.pl"), service("zove.evil")}));
    EXPECT_TRUE(log.contains("svc-router", "W:Refusing TV from 10.0.0.66: DNS-SD knows it at another address"));
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].routes.at("inet").ipv4, "10.0.0.4");
    // From its own address it may add to what it hosts, and stays announced.
    EXPECT_TRUE(router->addRecord(remote("TV", "10.0.0.4"), {service("zove.dmgr")}));
    nowMs_ += 1000000;
    router->expireLearnedDevices();
    std::vector<Description> services;
    router->getServicesForDevice(services, "TV");
    EXPECT_EQ(sidsOf(services), (std::vector<std::string>{"zove.thin.pl", "zove.dmgr"}));
}

TEST_F(LearnedDevices, NewDevicesArePacedPerPeerAddress) {
    ServiceRouter::Limits limits;
    limits.perPeer.burst = 2;
    limits.perPeer.refill = std::chrono::milliseconds(1000);
    auto router = makeLearningRouter(limits);
    struct Step {
        long long advanceMs;
        std::string uuid;
        std::string address;
        bool recorded;
    };
    const std::vector<Step> steps = {
        {0, "A1", "10.0.0.9", true},    {0, "A2", "10.0.0.9", true},  {0, "A3", "10.0.0.9", false},
        {0, "A1", "10.0.0.9", true},    // a device already known is no new one
        {0, "B1", "10.0.0.10", true},   {999, "A4", "10.0.0.9", false}, {1, "A5", "10.0.0.9", true},
        {0, "A6", "10.0.0.9", false},
    };
    for (const Step& step : steps) {
        nowMs_ += step.advanceMs;
        EXPECT_EQ(router->addRecord(remote(step.uuid, step.address), {service("zove.thin.pl")}), step.recorded)
            << step.uuid;
    }
    std::vector<Device> devices;
    router->getRemoteDevices(devices);
    // A3, A4 and A6 were refused.
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"A1", "A2", "B1", "A5"}));
}

TEST_F(LearnedDevices, HashCacheKeepsTheNewestLists) {
    ServiceRouter::Limits limits;
    limits.maxCachedHashes = 2;
    auto router = makeLearningRouter(limits);
    router->retrieveServiceHash({service("a")}, "H1");
    router->retrieveServiceHash({service("b")}, "H2");
    // The first list under H2 stays. With a cap of 2, adding H3 forgets H1, the oldest.
    router->retrieveServiceHash({service("b2")}, "H2");
    router->retrieveServiceHash({service("c")}, "H3");
    std::vector<Description> cached;
    router->getServicesForHash(cached, "H1");
    EXPECT_TRUE(cached.empty());
    router->getServicesForHash(cached, "H2");
    EXPECT_EQ(sidsOf(cached), (std::vector<std::string>{"b"}));
    router->getServicesForHash(cached, "H3");
    EXPECT_EQ(sidsOf(cached), (std::vector<std::string>{"c"}));
}

} // namespace
