// Registrar listeners told through their own unix sockets: real RegistrarCb
// servers enrolled the way the player client enrols them.

#include "tests/integration/registry/RegistryStack.h"

#include "core/registry/DiscoveryCallbackService.h"
#include "core/registry/ExplorerMessage.h"
#include "core/messaging/SystemMessage.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/TestPlatform.h"
#include "support/Watchdog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using registrystack::Listener;
using registrystack::ListenerCall;
using registrystack::remoteDevice;
using registrystack::service;
using tidelink::base::MessageableThread;
using tidelink::base::SystemMessage;
using tidelink::service::Description;
using tidelink::service::DeviceCallback;
using tidelink::service::ExplorerMessage;
using tidelink::service::ServiceRouter;

namespace {

// Each call becomes "method(explorerId,sid,uuid)" followed by a space, so every expected string
// below ends with a space.
std::string describe(const std::vector<ListenerCall>& calls) {
    std::string out;
    for (const ListenerCall& c : calls) {
        out += c.method + "(" + c.explorerId + "," + c.sid + "," + c.uuid + ") ";
    }
    return out;
}

// The notice is posted to the thread registered as "discovery-callback", with sid "zove.thin.pl"
// and uuid "TV1" unless given.
void post(int32_t code, const std::string& sid = "zove.thin.pl", const std::string& uuid = "TV1") {
    MessageableThread::postTo("discovery-callback",
                              new ExplorerMessage(code, "mDNS", service(sid), remoteDevice(uuid)));
}

class Listeners : public registrystack::RegistrarStack {
protected:
    // The listener's server is started before it is added as a registrar listener. With `serve`
    // false, it is the listener whose notices fail in the tests below.
    DeviceCallback enrol(bool serve = true) {
        DeviceCallback callback;
        registrar()->registerCallback(callback, "", "unx", 0, 0, 0);
        listeners.push_back(std::make_unique<Listener>(callback.callbackService, serve));
        registrar()->addRegistrarListener(callback);
        return callback;
    }

    // The indices follow enrolment order, and each listener stays alive until the fixture ends.
    std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(Listeners, EveryListenerHearsAddedThenRemovedInOrder) {
    enrol();
    enrol();
    // The router tells of every new record of another device.
    ServiceRouter::getInstance().addRecord(remoteDevice("TV1"),
                                           std::vector<Description>{service("zove.dmgr"), service("zove.thin.pl")});
    // The record gives one added call for each of its two services. Expired, Publish and Unpublish
    // then give a removed call, an added call and a removed call, in that order, to every
    // listener.
    post(ExplorerMessage::Expired, "zove.thin.pl");
    post(ExplorerMessage::Publish, "zove.local");
    post(ExplorerMessage::Unpublish, "zove.local");
    const std::string expected = "serviceAdded(mDNS,zove.dmgr,TV1) serviceAdded(mDNS,zove.thin.pl,TV1) "
                                 "serviceRemoved(mDNS,zove.thin.pl,TV1) serviceAdded(mDNS,zove.local,TV1) "
                                 "serviceRemoved(mDNS,zove.local,TV1) ";
    for (auto& listener : listeners) {
        ASSERT_TRUE(listener->waitForCalls(5));
        EXPECT_EQ(describe(listener->calls()), expected);
    }
}

TEST_F(Listeners, AListenerThatIsGoneIsDroppedAfterOneFanOut) {
    orbelletest::LogCapture log;
    enrol();
    enrol(false);
    enrol();
    // The listener at index 1 does not serve, so the Resolved notice fails on it and it is
    // expunged. The Expired notice then skips it, which is why no "service removed" failure is
    // logged.
    post(ExplorerMessage::Resolved);
    post(ExplorerMessage::Expired);
    for (size_t live : {0u, 2u}) {
        ASSERT_TRUE(listeners[live]->waitForCalls(2));
        EXPECT_EQ(describe(listeners[live]->calls()),
                  "serviceAdded(mDNS,zove.thin.pl,TV1) serviceRemoved(mDNS,zove.thin.pl,TV1) ");
    }
    EXPECT_EQ(log.count(":discovery-callback:service added callback failed. "), 1u);
    EXPECT_EQ(log.count(":discovery-callback:fail on "), 1u);
    EXPECT_EQ(log.count(":discovery-callback:num-expunged-callbacks=1"), 1u);
    EXPECT_EQ(log.count("service removed callback failed"), 0u) << "gone before the next notice";

    // A listener whose server went away fails on its next notice.
    listeners[2]->stop();
    // After listener 2 stopped, listener 0 reaches four calls while listener 2 stays at its two.
    post(ExplorerMessage::Resolved, "zove.second");
    post(ExplorerMessage::Resolved, "zove.third");
    ASSERT_TRUE(listeners[0]->waitForCalls(4));
    EXPECT_EQ(listeners[2]->calls().size(), 2u);
}

TEST_F(Listeners, SameEndpointTwiceIsCalledTwiceAndRemovedTogether) {
    const DeviceCallback twice = enrol();
    // Adding the same callback a second time makes every notice reach it twice. A single removal
    // takes out both entries, so after Expired its count stays at 2.
    registrar()->addRegistrarListener(twice);
    const DeviceCallback other = enrol();
    post(ExplorerMessage::Resolved);
    ASSERT_TRUE(listeners[0]->waitForCalls(2));
    ASSERT_TRUE(listeners[1]->waitForCalls(1));
    registrar()->removeRegistrarListener(twice);
    post(ExplorerMessage::Expired);
    ASSERT_TRUE(listeners[1]->waitForCalls(2));
    EXPECT_EQ(listeners[0]->calls().size(), 2u);
    EXPECT_EQ(describe(listeners[0]->calls()),
              "serviceAdded(mDNS,zove.thin.pl,TV1) serviceAdded(mDNS,zove.thin.pl,TV1) ");
}

TEST_F(Listeners, OnlyTheListedCodesReachListeners) {
    enrol();
    // Of the six codes posted, the listener sees only two searchComplete calls with empty sid and
    // uuid, plus the added call from Resolved.
    post(ExplorerMessage::Resolve);
    post(ExplorerMessage::Found);
    post(ExplorerMessage::Dump);
    post(ExplorerMessage::ResolvTimeout);
    post(ExplorerMessage::CancelResolv);
    post(ExplorerMessage::Resolved);
    ASSERT_TRUE(listeners[0]->waitForCalls(3));
    EXPECT_EQ(describe(listeners[0]->calls()),
              "searchComplete(mDNS,,) searchComplete(mDNS,,) serviceAdded(mDNS,zove.thin.pl,TV1) ");
}

TEST_F(Listeners, ExitDropsEveryListenerAndEndsTheLoop) {
    orbelletest::LogCapture log;
    enrol();
    MessageableThread::postTo("discovery-callback", new SystemMessage(SystemMessage::Exit));
    // Joining the thread returns once Exit ends its loop. The Resolved posted afterwards reaches
    // no listener.
    threads.second.join();
    post(ExplorerMessage::Resolved);
    EXPECT_EQ(log.count(":discovery-callback:Removing all callbacks"), 1u);
    EXPECT_EQ(log.count(":discovery-callback:Discovery Callback Server exiting"), 1u);
    EXPECT_TRUE(listeners[0]->calls().empty());
}

TEST_F(Listeners, AMalformedNoticeEndsNothing) {
    orbelletest::LogCapture log;
    enrol();
    // The notice carries only a code, with no service or device. It is logged and main receives
    // ThreadFatal, yet the next notice is still delivered.
    MessageableThread::postTo("discovery-callback", new ExplorerMessage(ExplorerMessage::Resolved));
    post(ExplorerMessage::Resolved);
    ASSERT_TRUE(listeners[0]->waitForCalls(1));
    EXPECT_EQ(log.count(":discovery-callback:** Registrar dead: "), 1u);
    EXPECT_TRUE(main->waitFor(SystemMessage::ThreadFatal));
}

// A socket that takes connections into its backlog and never reads them.
class DeafListener {
public:
    explicit DeafListener(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        // A stale socket file at the path would make bind fail, so it is removed first.
        unlink(path.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // With a backlog of 4, the fan-out's connect succeeds, but nothing ever reads what it
        // writes.
        EXPECT_EQ(listen(fd_, 4), 0);
    }
    ~DeafListener() { close(fd_); }

private:
    int fd_;
};

TEST(ListenerTimeouts, AListenerThatStopsReadingIsDroppedInsteadOfStallingTheOthers) {
    orbelletest::TempFolder folder;
    orbelletest::TestPlatform platform{folder.path()};
    // The watchdog bounds the whole test at 60 s, so a fan-out stuck on the deaf socket ends the
    // run instead of hanging it.
    orbelletest::Watchdog watchdog{std::chrono::seconds(60), "listener time-out test"};
    orbelletest::LogCapture log;
    tidelink::service::DiscoveryCallbackService::Limits limits;
    // The time-out bounds every listener's send, the live one's too: on a
    // loaded machine its reader can stall for a few hundred milliseconds
    // and must not be taken for deaf.
    limits.sendTimeoutMs = 2000;
    auto fanOut = std::make_shared<tidelink::service::DiscoveryCallbackService>(limits);
    tidelink::service::ThreadHandle thread(fanOut);
    thread.start();

    const Description deafCallback = service("cb_1001");
    const Description liveCallback = service("cb_1002");
    tidelink::service::TTransportManager manager;
    DeafListener deaf(manager.defaultEndpoint("unx", deafCallback).getLocalEndpoint().path);
    Listener live(liveCallback);
    // Both endpoints are added directly to this fan-out, without a registrar. The deaf endpoint's
    // socket already exists, so its connect succeeds.
    fanOut->addCallback(manager.defaultEndpoint("unx", deafCallback).getLocalEndpoint(), deafCallback);
    fanOut->addCallback(manager.defaultEndpoint("unx", liveCallback).getLocalEndpoint(), liveCallback);

    // Far more than a socket buffer holds: the write to the deaf listener
    // blocks until the send time-out.
    Description large = service("zove.large", 0, std::string(2 * 1024 * 1024, 'n'));
    // The 2 MiB description outgrows the socket buffer, so the send to the deaf listener blocks
    // until the 2000 ms time-out. The live listener must still get both notices.
    fanOut->post(new ExplorerMessage(ExplorerMessage::Resolved, "mDNS", large, remoteDevice("TV1")));
    fanOut->post(new ExplorerMessage(ExplorerMessage::Expired, "mDNS", service("zove.small"), remoteDevice("TV1")));
    ASSERT_TRUE(live.waitForCalls(2));
    EXPECT_EQ(describe(live.calls()),
              "serviceAdded(mDNS,zove.large,TV1) serviceRemoved(mDNS,zove.small,TV1) ");
    // Stopping the service and joining its thread comes before the log counts, so every line has
    // been written when they are read.
    fanOut->stop();
    thread.join();
    EXPECT_EQ(log.count(":discovery-callback:service added callback failed. "), 1u);
    EXPECT_EQ(log.count(":discovery-callback:num-expunged-callbacks=1"), 1u);
    // The deaf listener is dropped after the large notice fails, so the removed notice is never
    // attempted on it.
    EXPECT_EQ(log.count("service removed callback failed"), 0u);
}

} // namespace
