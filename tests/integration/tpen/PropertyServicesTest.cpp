/*
 * Integration tests that start the property broker and subscription manager servers beside a
 * running registrar and drive them through Thrift clients. Each subscriber is a separate python3
 * process that prints a "PORT n" line once it listens and a "CALL json" line for every callback it
 * receives, and the tests compare that JSON text exactly. The fixture starts the broker, then the
 * subscription manager, and stops them in the reverse order. Each test uses its own publisher sid,
 * so state held by the process does not leak between tests. The last two tests check that a
 * restart keeps registered properties, and the order of discovery create and remove calls when
 * LinuxStackServices runs the servers.
 */
#include "dac/TpenConstants.h"
#include "dac/service/PropertyBrokerService.h"
#include "dac/service/PropertySubscriptionService.h"
#include "tests/integration/registry/RegistryStack.h"
#include "interfaces/tpen/PropertyBroker.h"
#include "interfaces/tpen/PropertySubscriptionManager.h"
#include "platform/linux/LinuxStackServices.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "support/ChildProcess.h"
#include "support/SigpipeIgnored.h"

#include <gtest/gtest.h>
#include <thrift/TApplicationException.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace tidelink::service;
using namespace tidelink::service::event;
using tidelink::service::ClientFactory;

// A subscriber's callback service in a python3-thrift process on loopback.
class CallbackPeer {
public:
    // Launches the peer with the given mode and reads its first line within 20 seconds. If that
    // line does not start with "PORT " (rfind at position 0 is a starts-with test), a test failure
    // is recorded and port_ stays 0. callback() then points at port 0.
    explicit CallbackPeer(const std::string& mode)
        : process_({"/usr/bin/python3", CALLBACK_PEER_SCRIPT, mode},
                   orbelletest::ChildProcess::Options{{"PYTHONPATH=" GEN_PY_DIR}, "", false, false}) {
        auto line = process_.readLine(20s);
        if (!line || line->rfind("PORT ", 0) != 0) {
            ADD_FAILURE() << "callback peer did not start: " << line.value_or("(nothing)");
            return;
        }
        // Skips the five characters of "PORT ". std::stoi throws if the rest is not a number.
        port_ = std::stoi(line->substr(5));
    }

    // Builds a subscriber record for this peer on loopback under the given uuid. The uuid matters
    // beyond identity: another test relies on callbacks being delivered in device order.
    DeviceCallback callback(const std::string& uuid) const {
        DeviceCallback c;
        c.device = registrystack::remoteDevice(uuid, "127.0.0.1", port_);
        c.callbackService.sid = "peer.tpen.cb";
        c.callbackService.friendlyName = "Callback";
        return c;
    }

    // The next call the peer printed, or nothing within the time.
    std::optional<std::string> nextCall(std::chrono::milliseconds within = 20s) {
        // Consumes one line. A line that is not a "CALL " line is dropped and reported the same
        // way as a timeout, so a stray output line can hide a call.
        auto line = process_.readLine(within);
        if (line && line->rfind("CALL ", 0) == 0) {
            return line->substr(5);
        }
        return std::nullopt;
    }

private:
    orbelletest::ChildProcess process_;
    // Stays 0 when the peer failed to start.
    int port_ = 0;
};

// A loopback port where nothing listens.
int closedPort() {
    // The zeroed address asks for port 0, so bind takes a free ephemeral loopback port, and
    // getsockname reads back which one. The socket is closed without ever listening, so connecting
    // to that port is refused unless something else takes it meanwhile.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

Property prop(const std::string& key, const std::string& value) {
    Property p;
    p.key = key;
    p.value = value;
    return p;
}

// Defaults to immediate notification with no parameter. For RATE_BASED the parameter is the
// interval text; one test passes "soon" to see how a malformed interval is handled.
PropertySubscriptionInfo wants(const std::string& key, int32_t type = NotificationPolicyType::IMMEDIATE,
                               const std::string& parameter = "") {
    PropertySubscriptionInfo info;
    info.propertyKey = key;
    info.notificationPolicy.policyType = type;
    info.notificationPolicy.policyParameter = parameter;
    return info;
}

// Opens a fresh connection per call. The unique_ptr lets callers chain "->method()" and closes the
// transport at the end of the full expression. Connecting throws when nothing serves the
// description, which the lifecycle test relies on.
template <typename Client>
std::unique_ptr<ClientFactory::ScopedTransportClient<Client>> connect(const Description& service) {
    return std::make_unique<ClientFactory::ScopedTransportClient<Client>>(
        ClientFactory::getProtocolForDescription(service, {}));
}

class PropertyServicesTest : public testing::Test {
protected:
    // Members are built before this body runs: the temp folder, a platform on its path, the
    // registrar and the watchdog. The uuid set here under the platform mutex is the "device" field
    // in every callback the peers report.
    PropertyServicesTest() {
        // The connection head names this device's type.
        tidelink::base::Configuration::getInstance().set("zove-device-type", "TPENTEST");
        {
            std::lock_guard lock(platform.mutex);
            platform.device.uuid = "PHONE-TPEN-0001";
        }
        PropertyBrokerService::Limits limits;
        // The 2000 ms callback limits bound how long a stalling subscriber can hold up the broker,
        // which keeps the failing-subscriber test within its timeouts.
        limits.callbackConnectTimeoutMs = 2000;
        limits.callbackReadTimeoutMs = 2000;
        limits.callbackWriteTimeoutMs = 2000;
        broker = newPropertyBrokerServer(limits);
        subscriptions = newPropertySubscriptionManagerServer();
        broker.start();
        subscriptions.start();
        // EXPECT rather than ASSERT, because a constructor cannot return early from the test.
        EXPECT_TRUE(registrystack::waitUntilServed(getPropertyBrokerDescription()));
        EXPECT_TRUE(registrystack::waitUntilServed(getPropertySubscriptionManagerDescription()));
    }

    // Stops the servers in the reverse of the start order. This runs before the members are
    // destroyed, so the registrar outlives both servers.
    ~PropertyServicesTest() override {
        stopPropertySubscriptionServer(subscriptions);
        stopPropertyBrokerServer(broker);
    }

    // A publisher of its own per test: the tracker is the process's.
    Description publisher(const std::string& sid) {
        Description d;
        d.sid = sid;
        d.friendlyName = "Publisher";
        return d;
    }

    // Uses a new connection per subscription and returns the whole reply so callers can check
    // result, reason and the current values.
    SubscriptionReply subscribe(const Description& pub, const DeviceCallback& callback,
                                const std::vector<PropertySubscriptionInfo>& requests) {
        SubscriptionReply reply;
        connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription())
            ->subscribeListener(reply, pub, callback, requests);
        return reply;
    }

    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform{folder.path()};
    registrystack::RunningRegistrar registrar;
    orbelletest::Watchdog watchdog{std::chrono::seconds(120), "property services test"};
    ThreadHandle broker;
    ThreadHandle subscriptions;
    // Passed as the publisher's device in every broker call of the fixture's tests.
    Device elsewhere = registrystack::remoteDevice("claimed-by-publisher");
};

// Both servers must appear among the registrar's local services while the fixture holds them
// running.
TEST_F(PropertyServicesTest, BothServicesAreRegisteredWhileTheyRun) {
    auto registrarClient = ClientFactory::getRegistrarClient(RegistrarDescription(), {});
    std::vector<Description> services;
    registrarClient->getLocalRegisteredServices(services);
    std::vector<std::string> sids;
    for (const auto& s : services) {
        sids.push_back(s.sid);
    }
    EXPECT_NE(std::find(sids.begin(), sids.end(), "zove.tpen.brok"), sids.end());
    EXPECT_NE(std::find(sids.begin(), sids.end(), "zove.tpen.sub"), sids.end());
}

TEST_F(PropertyServicesTest, SubscribersAreToldOfChangesAndOfTheEnd) {
    CallbackPeer immediate("serve");
    CallbackPeer rated("serve");
    Description pub = publisher("pub.told");
    auto brokerClient = connect<PropertyBrokerClient>(getPropertyBrokerDescription());
    EXPECT_EQ(brokerClient->registerProperties(pub, {prop("a", "1"), prop("b", "2")}, elsewhere),
              PropertyBrokerResult::SUCCESSFUL);
    // Extended properties are refused here even though plain registration of the same publisher
    // succeeded.
    EXPECT_EQ(brokerClient->registerExtendedProperties(pub, {prop("c", "3")}, elsewhere),
              PropertyBrokerResult::UNSUCCESSFUL);

    auto reply = subscribe(pub, immediate.callback("dev-1"), {wants("a"), wants("b")});
    EXPECT_EQ(reply.result, SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED);
    subscribe(pub, rated.callback("dev-2"), {wants("a", NotificationPolicyType::RATE_BASED, "soon")});

    // The change lists "b" before "a", and the immediate subscriber receives them in that order.
    // The rated subscriber wanted only "a" and receives only that.
    EXPECT_EQ(brokerClient->publisherPropertiesChanged(pub, {prop("b", "20"), prop("a", "10")}, elsewhere),
              PropertyBrokerResult::SUCCESSFUL);
    EXPECT_EQ(immediate.nextCall(), R"({"method": "onPropertiesChanged", "device": "PHONE-TPEN-0001", )"
                                    R"("publisher": "pub.told", "properties": [["b", "20"], ["a", "10"]]})");
    EXPECT_EQ(rated.nextCall(), R"({"method": "onPropertiesChanged", "device": "PHONE-TPEN-0001", )"
                                R"("publisher": "pub.told", "properties": [["a", "10"]]})");

    // The malformed interval keeps its own subscriber silent, nobody else.
    EXPECT_EQ(brokerClient->publisherPropertiesChanged(pub, {prop("a", "11")}, elsewhere),
              PropertyBrokerResult::SUCCESSFUL);
    // Only the immediate peer is read here. The rated peer with interval "soon" is not checked for
    // this change.
    EXPECT_EQ(immediate.nextCall(), R"({"method": "onPropertiesChanged", "device": "PHONE-TPEN-0001", )"
                                    R"("publisher": "pub.told", "properties": [["a", "11"]]})");

    EXPECT_EQ(brokerClient->deregisterAllProperties(pub, elsewhere), PropertyBrokerResult::SUCCESSFUL);
    EXPECT_EQ(immediate.nextCall(),
              R"({"method": "publisherDeregistered", "device": "PHONE-TPEN-0001", "publisher": "pub.told"})");
    EXPECT_EQ(rated.nextCall(),
              R"({"method": "publisherDeregistered", "device": "PHONE-TPEN-0001", "publisher": "pub.told"})");
    // Waits 300 ms to show the deregistration was delivered once and not repeated.
    EXPECT_FALSE(immediate.nextCall(300ms)) << "told once";

    // After deregistration the publisher is gone, so nothing can be subscribed and the reason says
    // so.
    auto after = subscribe(pub, immediate.callback("dev-1"), {wants("a")});
    EXPECT_EQ(after.result, SubscriptionResult::NO_PROPERTIES_SUBSCRIBED);
    EXPECT_EQ(after.reason, SubscriptionReason::PUBLISHER_NOT_PRESENT);
    // Cancelling an id that no subscription has still reports success.
    EXPECT_EQ(connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription())
                  ->cancelSubscription("no such id \xff"),
              PropertyBrokerResult::SUCCESSFUL);
}

TEST_F(PropertyServicesTest, FailingSubscribersDoNotSilenceTheOthers) {
    CallbackPeer stalling("stall");
    CallbackPeer good("serve");
    Description pub = publisher("pub.failing");
    auto brokerClient = connect<PropertyBrokerClient>(getPropertyBrokerDescription());
    brokerClient->registerProperties(pub, {prop("a", "1")}, elsewhere);

    DeviceCallback unreachable;
    unreachable.device = registrystack::remoteDevice("a-unreachable", "127.0.0.1", closedPort());
    unreachable.callbackService.sid = "peer.tpen.cb";
    // Callbacks are told in device order: both failing ones come first.
    subscribe(pub, unreachable, {wants("a")});
    subscribe(pub, stalling.callback("b-stalling"), {wants("a")});
    subscribe(pub, good.callback("c-good"), {wants("a")});

    std::string failure;
    try {
        // The change call is expected to throw. If it returns instead, the failure message shows
        // the result it answered.
        ADD_FAILURE() << "answered " << brokerClient->publisherPropertiesChanged(pub, {prop("a", "2")}, elsewhere);
    } catch (const apache::thrift::TApplicationException& e) {
        failure = e.what();
    }
    // The error text is the refused connection of the first subscriber in device order. The
    // stalling one, bounded by the 2000 ms limits, adds nothing to it, and the good peer is still
    // told.
    EXPECT_EQ(failure, "socket open() error: Connection refused") << "the first failure's text";
    EXPECT_EQ(good.nextCall(), R"({"method": "onPropertiesChanged", "device": "PHONE-TPEN-0001", )"
                               R"("publisher": "pub.failing", "properties": [["a", "2"]]})");

    // The new value is stored all the same.
    auto later = subscribe(pub, good.callback("d-later"), {wants("a")});
    ASSERT_EQ(later.subscribedProperties.size(), 1U);
    EXPECT_EQ(later.subscribedProperties[0].value, "2");

    std::string deregisterFailure;
    try {
        brokerClient->deregisterAllProperties(pub, elsewhere);
    } catch (const apache::thrift::TApplicationException& e) {
        deregisterFailure = e.what();
    }
    EXPECT_EQ(deregisterFailure, failure) << "the same first failure";
    // Two deregistration notices reach the same peer process, one for "c-good" and one for
    // "d-later". value_or("") turns a missing call into a visible mismatch.
    std::vector<std::string> told = {good.nextCall().value_or(""), good.nextCall().value_or("")};
    EXPECT_EQ(told, std::vector<std::string>(
                        2, R"({"method": "publisherDeregistered", "device": "PHONE-TPEN-0001", "publisher": "pub.failing"})"));
}

TEST(PropertyServersLifecycle, StartAndStopTwiceKeepsTheTracker) {
    orbelletest::Watchdog watchdog{std::chrono::seconds(120), "property servers start and stop"};
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform{folder.path()};
    registrystack::RunningRegistrar registrar;
    Description pub;
    pub.sid = "pub.lifecycle";
    // Round 0 registers the property. Round 1 starts fresh server threads and subscribes without
    // registering, so its success proves the property outlived the first stop.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ThreadHandle broker = newPropertyBrokerServer();
        ThreadHandle subscriptions = newPropertySubscriptionManagerServer();
        broker.start();
        subscriptions.start();
        ASSERT_TRUE(registrystack::waitUntilServed(getPropertyBrokerDescription()));
        ASSERT_TRUE(registrystack::waitUntilServed(getPropertySubscriptionManagerDescription()));
        if (round == 0) {
            connect<PropertyBrokerClient>(getPropertyBrokerDescription())
                ->registerProperties(pub, {prop("kept", "yes")}, Device());
        }
        SubscriptionReply reply;
        connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription())
            ->subscribeListener(reply, pub, DeviceCallback(), {wants("kept")});
        EXPECT_EQ(reply.result, SubscriptionResult::ALL_PROPERTIES_SUBSCRIBED);
        stopPropertySubscriptionServer(subscriptions);
        stopPropertyBrokerServer(broker);

        // Stopped means joined: nothing serves either socket any more.
        EXPECT_THROW(connect<PropertyBrokerClient>(getPropertyBrokerDescription()), std::exception);
        EXPECT_THROW(connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription()),
                     std::exception);
    }
}

TEST(PropertyServersInTheStack, TheBrokerComesFirstAndGoesLast) {
    orbelletest::Watchdog watchdog{std::chrono::seconds(120), "property servers in the stack"};
    orbelletest::TempFolder folder;
    registrystack::RegistryPlatform platform{folder.path()};
    auto discovery = std::make_shared<registrystack::RecordingDiscoveryManager>();
    // The factory lambda hands the stack the recording discovery manager, so every create and
    // remove it issues is recorded.
    tideplay::LinuxStackServices services([&] { return discovery; });
    services.startRegistrar();
    ASSERT_TRUE(registrystack::waitUntilServed(RegistrarDescription()));
    // Keeps only the recorded calls for the two property services, dropping the registrar's own
    // discovery traffic.
    auto tpenCalls = [&] {
        std::vector<std::string> calls;
        for (const auto& call : discovery->calls()) {
            if (call.find(":zove.tpen.") != std::string::npos) {
                calls.push_back(call);
            }
        }
        return calls;
    };

    services.startPropertyServers();
    // The broker is created before the subscription manager.
    EXPECT_EQ(tpenCalls(), (std::vector<std::string>{"create:zove.tpen.brok", "create:zove.tpen.sub"}));
    EXPECT_TRUE(registrystack::waitUntilServed(getPropertyBrokerDescription()));
    EXPECT_TRUE(registrystack::waitUntilServed(getPropertySubscriptionManagerDescription()));
    SubscriptionReply reply;
    connect<PropertySubscriptionManagerClient>(getPropertySubscriptionManagerDescription())
        ->renewSubscription(reply, "5");
    EXPECT_EQ(reply.result, SubscriptionResult::RENEWED);

    discovery->clear();
    services.stopPropertyServers();
    // Removal runs in the reverse order: the subscription manager goes first and the broker last.
    EXPECT_EQ(tpenCalls(), (std::vector<std::string>{"remove:zove.tpen.sub", "remove:zove.tpen.brok"}));
    services.stopPropertyServers(); // nothing held: nothing to do
    services.stopRegistrar();
    std::vector<ServiceRouter::ServiceAndDevice> leftOver;
    ServiceRouter::getInstance().getServiceRecords(leftOver, ServiceRouter::AllRecords);
}

} // namespace
