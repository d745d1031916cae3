// The registrar served on its unix socket and called by real clients, one
// connection per call as the stack's callers make them.

#include "tests/integration/registry/RegistryStack.h"
#include "support/TestRecords.h"

#include "core/registry/FilePersistenceManager.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

#include <thrift/TApplicationException.h>

#include <cstdio>
#include <regex>
#include <unistd.h>

using orbelletest::sidsOf;
using orbelletest::uuidsOf;
using registrystack::remoteDevice;
using registrystack::service;
using tidelink::service::ConnectionInfo;
using tidelink::service::Description;
using tidelink::service::DescriptionFilter;
using tidelink::service::Device;
using tidelink::service::DeviceCallback;
using tidelink::service::DeviceServices;
using tidelink::service::FilePersistenceManager;
using tidelink::service::ServiceRecord;
using tidelink::service::ServiceRouter;

namespace {

// This must equal the uuid that RegistrarStack's constructor gives the platform. Local records and
// callback owners are checked against it.
constexpr char kPhone[] = "PHONE0000000000000000000000000001";

class Registrar : public registrystack::RegistrarStack {};

// The fixture constructor has already waited for RegistrarUp. This test checks that it was the
// only code main received, and that discovery was initialized but nothing was announced yet.
TEST_F(Registrar, ComesUpOnItsSocketAndTellsMain) {
    EXPECT_EQ(main->codes(), (std::vector<int32_t>{tidelink::base::SystemMessage::RegistrarUp}));
    EXPECT_EQ(discovery->calls(), (std::vector<std::string>{"initialize"}));
}

TEST_F(Registrar, RegistrationsAnnounceOnlyWhatChanged) {
    // Clearing drops the "initialize" entry from startup. Trace of the expected calls: the first
    // register gives create. The identical second one gives nothing. Deregister gives remove while
    // the record stays listed. Registering again gives create. The rename adds no call.
    discovery->clear();
    const Description player = service("zove.thin.pl", 0, "Player");
    Description answer;
    registrar()->registerService(answer, player, {});
    EXPECT_EQ(answer, player);
    registrar()->registerService(answer, player, {});
    registrar()->deregisterService(player);
    std::vector<Description> local;
    registrar()->getLocalRegisteredServices(local);
    EXPECT_EQ(sidsOf(local), (std::vector<std::string>{"zove.thin.pl"})) << "deregistering keeps the record";
    registrar()->registerService(answer, player, {});
    Description renamed = player;
    renamed.friendlyName = "Player 2";
    registrar()->registerService(answer, renamed, {});
    EXPECT_EQ(discovery->calls(),
              (std::vector<std::string>{"create:zove.thin.pl", "remove:zove.thin.pl", "create:zove.thin.pl"}));

    // The stored record is local and has a single endpoint. That endpoint's path must start with
    // the fixture folder plus a slash, and must match what getLocalAddress reports for the same
    // description.
    ServiceRecord stored;
    ASSERT_TRUE(ServiceRouter::getInstance().findRecord(kPhone, "zove.thin.pl", stored));
    EXPECT_TRUE(stored.local);
    ASSERT_EQ(stored.endpoints.size(), 1u);
    // rfind with start position 0 can only match at 0, so this is a starts-with test on the
    // endpoint path.
    EXPECT_EQ(stored.endpoints[0].getLocalEndpoint().path.rfind(folder.path() + "/", 0), 0u);
    EXPECT_EQ(ServiceRouter::getInstance().getLocalAddress(player).path, stored.endpoints[0].getLocalEndpoint().path);
}

// Two callbacks are registered with the same arguments. Each must get a sid of the form cb_
// followed by digits, and the two sids must differ. The owner is this device, the channel is set
// to "unx", and no connInfo is set.
TEST_F(Registrar, CallbacksGetUnguessableIdsAndStayOutOfServiceLists) {
    DeviceCallback first;
    DeviceCallback second;
    registrar()->registerCallback(first, "ignored", "unx", 0, 0, 0);
    registrar()->registerCallback(second, "ignored", "unx", 0, 0, 0);
    const std::regex form("cb_[0-9]+");
    EXPECT_TRUE(std::regex_match(first.callbackService.sid, form)) << first.callbackService.sid;
    EXPECT_NE(first.callbackService.sid, second.callbackService.sid);
    EXPECT_EQ(first.device.uuid, kPhone);
    EXPECT_TRUE(first.__isset.commChannelId);
    EXPECT_EQ(first.commChannelId, "unx");
    EXPECT_FALSE(first.__isset.connInfo);

    // Callbacks stay out of the local service list. The discovery log still holds only the startup
    // "initialize", so nothing was announced.
    std::vector<Description> local;
    registrar()->getLocalRegisteredServices(local);
    EXPECT_TRUE(local.empty());
    EXPECT_TRUE(discovery->calls().size() == 1) << "callbacks are never announced";

    // Deregistering one callback removes only its own record; the other stays findable.
    registrar()->deregisterCallback(first);
    ServiceRecord stored;
    EXPECT_FALSE(ServiceRouter::getInstance().findRecord(kPhone, first.callbackService.sid, stored));
    EXPECT_TRUE(ServiceRouter::getInstance().findRecord(kPhone, second.callbackService.sid, stored));
}

TEST_F(Registrar, DeviceAndServiceQueries) {
    Description answer;
    registrar()->registerService(answer, service("zove.thin.pl"), {});
    ServiceRouter& router = ServiceRouter::getInstance();
    // TV1 hosts three services and TV2 hosts one at 10.9.0.3. The test expects TV1's default route
    // to be 10.9.0.2.
    router.addRecord(remoteDevice("TV1"), std::vector<Description>{service("zove.thin.pl"), service("zove.dmgr"),
                                                                   service("zove.tp.install")});
    router.addRecord(remoteDevice("TV2", "10.9.0.3"), std::vector<Description>{service("zove.dmgr")});

    std::vector<Device> devices;
    // An empty filter lists only other devices. Filtering by zove.thin.pl also lists this device,
    // because it registered that sid, and lists it first.
    registrar()->getKnownDevices(devices, DescriptionFilter());
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{"TV1", "TV2"})) << "only other devices";
    registrar()->getKnownDevices(devices, tidelink::service::InitializedDescriptionFilter("zove.thin.pl"));
    EXPECT_EQ(uuidsOf(devices), (std::vector<std::string>{kPhone, "TV1"})) << "this device hosts the sid too";
    EXPECT_EQ(devices[1].routes.at("inet").ipv4, "10.9.0.2");

    DescriptionFilter filter;
    filter.sid = "zove.dmgr";
    filter.device.uuid = "any";
    std::vector<Description> filtered;
    registrar()->getFilteredServices(filtered, filter);
    // The filter needs both a sid and a device uuid, or it is refused, as the next test shows.
    // Here it matches zove.dmgr once on TV1 and once on TV2.
    EXPECT_EQ(sidsOf(filtered), (std::vector<std::string>{"zove.dmgr", "zove.dmgr"})) << "one per device";

    std::vector<DeviceServices> all;
    registrar()->getAllServices(all);
    // Five records are expected: 1 local plus 3 on TV1 plus 1 on TV2. Each element carries a
    // single service, so TV1 appears three times.
    ASSERT_EQ(all.size(), 5u) << "one element per record";
    size_t tv1 = 0;
    for (const DeviceServices& entry : all) {
        EXPECT_EQ(entry.services.size(), 1u);
        tv1 += entry.device.uuid == "TV1" ? 1 : 0;
    }
    EXPECT_EQ(tv1, 3u);

    std::vector<Description> byDevice;
    registrar()->getServicesByDevice(byDevice, remoteDevice("TV1"));
    EXPECT_EQ(sidsOf(byDevice), (std::vector<std::string>{"zove.thin.pl", "zove.dmgr", "zove.tp.install"}));

    Device found;
    registrar()->getDevice(found, "TV2");
    EXPECT_EQ(found.uuid, "TV2");
    Device unknown;
    registrar()->getDevice(unknown, "nobody");
    // An unknown uuid yields a default Device rather than an exception.
    EXPECT_EQ(unknown, Device());

    std::vector<DeviceServices> none;
    registrar()->getDevicesAndAllExplorerRoutes(none);
    EXPECT_TRUE(none.empty());
    std::vector<std::string> explorers;
    registrar()->getAvailableExplorers(explorers);
    // The explorers come straight from the recording discovery manager's fixed list.
    EXPECT_EQ(explorers, (std::vector<std::string>{"Cloud", "mDNS"}));
    std::string appId;
    registrar()->getAppId(appId, "zove.thin.pl");
    EXPECT_EQ(appId, "zove.thin.pl");

    // Clearing the cache empties both the local registrations and the known devices.
    registrar()->clearDiscoveredCache();
    std::vector<Description> local;
    registrar()->getLocalRegisteredServices(local);
    EXPECT_TRUE(local.empty()) << "clearing also drops this process's registrations";
    registrar()->getKnownDevices(devices, DescriptionFilter());
    EXPECT_TRUE(devices.empty());
}

TEST_F(Registrar, RefusalsTravelAsExceptionsAndTheConnectionStaysUsable) {
    DescriptionFilter noDevice;
    noDevice.sid = "zove.dmgr";
    DescriptionFilter noSid;
    noSid.device.uuid = "TV1";
    auto client = registrar();
    // Each call must throw a TApplicationException with exactly this text. If a call returns
    // normally, ADD_FAILURE reports the missing exception under the expected text.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { client->verifyConnectivity({}); }, "verifyConnectivity() Not implemented"},
        {[&] {
             std::vector<Description> out;
             client->getFilteredServices(out, noDevice);
         },
         "Device cannot be empty"},
        {[&] {
             std::vector<Description> out;
             client->getFilteredServices(out, noSid);
         },
         "Filter sid cannot be empty"},
        {[&] {
             std::string out;
             client->getAppId(out, "");
         },
         "invalid argument"},
    };
    for (const auto& [call, text] : cases) {
        try {
            call();
            ADD_FAILURE() << text;
        } catch (const apache::thrift::TApplicationException& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
    // The same client then makes a valid call, which shows that a refused call leaves the
    // connection usable.
    std::string appId;
    client->getAppId(appId, "x");
    EXPECT_EQ(appId, "x");
}

// While nothing has changed, repeated queries keep version 0. The hash is expected to be 10
// characters long.
TEST_F(Registrar, ConnectionInfoVersionCountsChangesSinceTheFirstAnswer) {
    ConnectionInfo info;
    registrar()->getConnectionInfo(info, "unknown-device");
    EXPECT_EQ(info.destination, Device());
    EXPECT_EQ(info.source.uuid, kPhone);
    EXPECT_EQ(info.connectionInfoVersion, 0);
    EXPECT_EQ(info.sourceServicesHash.size(), 10u);
    const std::string firstHash = info.sourceServicesHash;
    registrar()->getConnectionInfo(info, "unknown-device");
    EXPECT_EQ(info.connectionInfoVersion, 0);

    Description answer;
    registrar()->registerService(answer, service("zove.thin.pl"), {});
    // Hidden services are not announced, so they do not change the hash.
    registrar()->registerService(answer, service("zove.auth.in", 1), {});
    // After the visible registration, the test expects the version to rise by one on each of these
    // three calls, and the hash to differ from the first one.
    for (int32_t expected : {1, 2, 3}) {
        registrar()->getConnectionInfo(info, "TV1");
        EXPECT_EQ(info.connectionInfoVersion, expected);
        EXPECT_NE(info.sourceServicesHash, firstHash);
    }
    // Once TV1 is known, the destination is filled in from its record, including its inet route.
    ServiceRouter::getInstance().addRecord(remoteDevice("TV1"), std::vector<Description>{service("zove.dmgr")});
    registrar()->getConnectionInfo(info, "TV1");
    EXPECT_EQ(info.destination.uuid, "TV1");
    EXPECT_EQ(info.destination.routes.at("inet").ipv4, "10.9.0.2");
}

TEST_F(Registrar, SearchesGoToTheDiscoveryManager) {
    orbelletest::LogCapture log;
    discovery->clear();
    // Both search calls are forwarded as "search:" entries. cancelSearch passes a description with
    // an empty sid, hence "cancel:". The log shows accountOnly as true for search and false for
    // this searchAll.
    registrar()->search(service("zove.thin.pl"), {"mDNS"});
    registrar()->searchAll(service("zove.dmgr"), {}, false);
    registrar()->cancelSearch({"mDNS"});
    EXPECT_EQ(discovery->calls(), (std::vector<std::string>{"search:zove.thin.pl", "search:zove.dmgr", "cancel:"}));
    EXPECT_EQ(log.count(":registrar-svc:search for=[sid: zove.thin.pl,"), 1u);
    EXPECT_EQ(log.count(", accountOnly=true"), 1u);
    EXPECT_EQ(log.count(", accountOnly=false"), 1u);
}

} // namespace

namespace {

// Reads the whole file in 4096-byte chunks. A file that cannot be opened yields an empty string,
// so a missing file shows up as a content mismatch.
std::string fileText(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(file);
    }
    return text;
}

// Builds RegistrarService directly, without its threads, backed by a file store. It registers the
// same description twice, and the file must then hold exactly one JSON record with the operation
// "update".
TEST(RegistrarPersistence, RegistrationsThatChangeTheTableAreWrittenAsJsonRecords) {
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform{folder.path()};
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
    orbelletest::LogCapture log;
    const std::string path = folder.file("registrations.json");
    auto store = std::make_unique<FilePersistenceManager>(path);
    {
        tidelink::service::RegistrarService registrar(std::make_shared<tidelink::service::DiscoveryCallbackService>(),
                                                      std::make_shared<registrystack::RecordingDiscoveryManager>(),
                                                      store.get(), true);
        Description answer;
        registrar.registerService(answer, service("zove.x", 0, "X"), {});
        registrar.registerService(answer, service("zove.x", 0, "X"), {});
    }
    EXPECT_EQ(fileText(path), "{\"1\":{\"rec\":{\"1\":{\"str\":\"zove.x\"},\"2\":{\"str\":\"X\"},\"3\":{\"i32\":0},"
                              "\"4\":{\"i16\":1},\"6\":{\"i32\":0},\"7\":{\"i32\":0}}},\"2\":{\"str\":\"update\"}}");
    // Destroying the manager removes its file and logs the destructor with the path.
    store.reset();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file goes with its manager";
    EXPECT_EQ(log.count(":persist:dtor fname=" + path), 1u);
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
}

} // namespace
