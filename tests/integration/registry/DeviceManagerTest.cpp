// The device manager served on its unix socket, reached the way the
// external servers join other devices to it, answering from the real
// registrar.

#include "tests/integration/registry/RegistryStack.h"
#include "support/TestRecords.h"

#include "interfaces/devicemanager/DeviceManager.h"
#include "core/ConnectionPeer.h"
#include "core/DeviceManagerService.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "support/DescriptorFill.h"
#include "support/LogCapture.h"

#include <thrift/TApplicationException.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

using orbelletest::sidsOf;
using registrystack::Listener;
using registrystack::remoteDevice;
using registrystack::service;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceCallback;
using tidelink::service::DeviceManagerClient;
using tidelink::service::DeviceServices;

namespace {

constexpr char kPhone[] = "PHONE0000000000000000000000000001";

class DeviceManager : public registrystack::RegistrarStack {
protected:
    DeviceManager() {
        // The server starts before the wait, and the wait must pass before any test connects; a
        // test that connected earlier could find nothing listening on the socket.
        server = tidelink::service::newDeviceManagerServer();
        server.start();
        EXPECT_TRUE(registrystack::waitUntilServed(tidelink::service::DeviceManagerDescription()));
    }
    // This stops whatever handle `server` holds at the end, including a server that
    // SlowPeersDelayNobodyElse started in place of the first one.
    ~DeviceManager() override { tidelink::service::stopDeviceManagerServer(server); }

    // One connection, as a peer's call arrives through the forwarding engine.
    // Its own read time-out keeps a stuck server from hanging the test.
    std::unique_ptr<DeviceManagerClient> deviceManager() {
        // This is the same lookup every test here uses to find the socket: the default "unx"
        // endpoint for the device manager's description, taken as a local path.
        const std::string path = tidelink::service::TTransportManager()
                                     .defaultEndpoint("unx", tidelink::service::DeviceManagerDescription())
                                     .getLocalEndpoint()
                                     .path;
        auto socket = std::make_shared<apache::thrift::transport::TSocket>(path);
        // With the 5000 ms receive time-out, a call that gets no answer throws instead of
        // blocking, so the test fails rather than hangs.
        socket->setRecvTimeout(5000);
        auto transport = std::make_shared<apache::thrift::transport::TBufferedTransport>(socket);
        // Each call opens a new connection. In `deviceManager()->call()` the client is a
        // temporary, so the chain of shared pointers down to the TSocket is released at the end of
        // that statement, and the socket closes with it.
        transport->open();
        return std::make_unique<DeviceManagerClient>(
            std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
    }

    // The registrar's answer is discarded. Callers only need the description to exist in the
    // registrar before they query the device manager.
    void registerLocal(const Description& description) {
        Description answer;
        registrar()->registerService(answer, description, {});
    }

    // This is reassigned by SlowPeersDelayNobodyElse, which restarts the server with different
    // limits for each row.
    tidelink::service::ThreadHandle server;
};

// The registrar lists exactly one local service, the device manager's own description. So the
// fixture's server registered itself and nothing else is local.
TEST_F(DeviceManager, RegistersItselfAndAnswersWhoThisDeviceIs) {
    std::vector<Description> local;
    registrar()->getLocalRegisteredServices(local);
    EXPECT_EQ(sidsOf(local), (std::vector<std::string>{"zove.dmgr"}));
    EXPECT_EQ(local[0], tidelink::service::DeviceManagerDescription());

    Device self;
    deviceManager()->getFullDeviceInfo(self);
    EXPECT_EQ(self.uuid, kPhone);
    // This is ASSERT rather than EXPECT, so `exInfo.model` is never compared when the optional
    // field was not sent.
    ASSERT_TRUE(self.__isset.exInfo);
    EXPECT_EQ(self.exInfo.model, "desktop");
}

TEST_F(DeviceManager, HiddenServicesAreAnsweredByIdButNotAdvertised) {
    orbelletest::LogCapture log;
    // The service registered with second argument 1 is the one the device manager logs as hidden.
    registerLocal(service("zove.hidden", 1));
    registerLocal(service("zove.thin.pl"));
    DeviceCallback callback;
    // The callback endpoint gets a registrar record of its own. Its sid is used below to show that
    // such records are answered by neither lookup.
    registrar()->registerCallback(callback, "", "unx", 0, 0, 0);

    DeviceServices all;
    deviceManager()->getDeviceServices(all);
    EXPECT_EQ(all.device.uuid, kPhone);
    EXPECT_TRUE(all.device.__isset.exInfo);
    // The list of all services leaves out both the hidden service and the callback's service. The
    // hidden one is logged exactly once as skipped.
    EXPECT_EQ(sidsOf(all.services), (std::vector<std::string>{"zove.dmgr", "zove.thin.pl"}));
    EXPECT_EQ(log.count(":devmgr:Service zove.hidden is HIDDEN, skipping advertisement"), 1u);

    struct Case {
        std::string sid;
        std::string expected; // empty: nothing answered
    };
    // Lookups by sid answer the hidden service but not the callback's sid, an unknown sid or an
    // empty one. An empty `expected` means the description comes back default and the service list
    // comes back empty.
    const Case cases[] = {
        {"zove.hidden", "zove.hidden"},
        {"zove.thin.pl", "zove.thin.pl"},
        {callback.callbackService.sid, ""},
        {"zove.unknown", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        Description one;
        deviceManager()->getLocalService(one, c.sid);
        EXPECT_EQ(one.sid, c.expected);
        DeviceServices bySid;
        deviceManager()->getDeviceServicesBySid(bySid, c.sid);
        EXPECT_EQ(sidsOf(bySid.services), c.expected.empty() ? std::vector<std::string>{}
                                                              : std::vector<std::string>{c.expected});
        // The device uuid is filled for any non-empty sid, even one with no services. For example,
        // "zove.unknown" gives `kPhone` with an empty list, while "" leaves the whole answer
        // empty.
        EXPECT_EQ(bySid.device.uuid, c.sid.empty() ? "" : kPhone);
    }
}

// A count of zero for the registrar's log line shows that both empty-sid lookups return defaults
// before any registrar call is made.
TEST_F(DeviceManager, EmptySidsAreAnsweredWithoutAskingTheRegistrar) {
    orbelletest::LogCapture log;
    Description one;
    deviceManager()->getLocalService(one, "");
    DeviceServices bySid;
    deviceManager()->getDeviceServicesBySid(bySid, "");
    EXPECT_EQ(one, Description());
    EXPECT_EQ(bySid, DeviceServices());
    EXPECT_EQ(log.count(":registrar-svc:getLocalRegisteredServices"), 0u);
}

TEST_F(DeviceManager, ExchangeRecordsTheOtherDeviceAndAnswersOnlyThisOne) {
    DeviceCallback callback;
    // The listener is enrolled so that its calls show what the exchange passed on to the
    // registrar's listeners.
    registrar()->registerCallback(callback, "", "unx", 0, 0, 0);
    Listener listener(callback.callbackService);
    registrar()->addRegistrarListener(callback);
    {
        // The route map is shared with the running server threads, so it is changed only under the
        // platform's mutex.
        std::lock_guard lock(platform.mutex);
        tidelink::service::Route cloud;
        // A route with this uri is the one removed from exchange answers; the "inet" route is
        // kept.
        cloud.__set_uri("urn:tcomm-endpoint:phone");
        platform.device.routes["cloud"] = cloud;
    }
    orbelletest::LogCapture log;

    DeviceServices theirs;
    theirs.device = remoteDevice("TV1");
    theirs.services = {service("zove.thin.pl"), service("zove.tp.install")};
    DeviceServices answer;
    // One call both records the peer's services and returns this device's own advertised list,
    // which here is only "zove.dmgr".
    deviceManager()->exchangeDeviceServices(answer, theirs, "mDNS");
    EXPECT_EQ(answer.device.uuid, kPhone);
    EXPECT_EQ(sidsOf(answer.services), (std::vector<std::string>{"zove.dmgr"}));
    EXPECT_EQ(answer.device.routes.count("cloud"), 0u);
    EXPECT_EQ(answer.device.routes.count("inet"), 1u);
    EXPECT_EQ(log.count(":devmgr:stripping TComm route"), 1u);
    DeviceServices plain;
    deviceManager()->getDeviceServices(plain);
    // The stripping applies only to the exchange answer. A plain getDeviceServices still shows the
    // cloud route, so the platform's stored routes are left as they were.
    EXPECT_EQ(plain.device.routes.count("cloud"), 1u);

    // The listener gets one call for each remote service, in the order they appear in
    // `theirs.services`, and each call carries the peer's uuid.
    ASSERT_TRUE(listener.waitForCalls(2));
    const auto calls = listener.calls();
    EXPECT_EQ(calls[0].sid, "zove.thin.pl");
    EXPECT_EQ(calls[1].sid, "zove.tp.install");
    EXPECT_EQ(calls[1].uuid, "TV1");
    std::vector<Description> recorded;
    registrar()->getServicesByDevice(recorded, remoteDevice("TV1"));
    EXPECT_EQ(sidsOf(recorded), (std::vector<std::string>{"zove.thin.pl", "zove.tp.install"}));

    // A peer that claims to be this device changes nothing here.
    DeviceServices impostor;
    // A peer that sends this device's own uuid with a new service leaves the local list at
    // "zove.dmgr" alone.
    impostor.device = remoteDevice(kPhone);
    impostor.services = {service("zove.evil")};
    deviceManager()->exchangeDeviceServices(answer, impostor, "mDNS");
    std::vector<Description> local;
    registrar()->getLocalRegisteredServices(local);
    EXPECT_EQ(sidsOf(local), (std::vector<std::string>{"zove.dmgr"}));
}

TEST_F(DeviceManager, UnimplementedMethodsAnswerNotImplemented) {
    // One client and one connection serve all six calls. The loop below therefore also shows that
    // the connection survives each "not implemented" reply.
    auto client = deviceManager();
    const std::vector<std::function<void()>> calls = {
        [&] { client->registerUserListener(DeviceCallback(), true); },
        [&] { client->deregisterUserListener(DeviceCallback()); },
        [&] {
            tidelink::service::UserInfo info;
            client->getCurrentUserInfo(info, true);
        },
        [&] { client->remoteServicesFound(Device(), {}, "mDNS"); },
        [&] { client->remoteServicesLost(Device(), {}, "mDNS"); },
        [&] {
            DeviceCallback callback;
            client->getDataExporterFor(callback, "x");
        },
    };
    // Each call must throw TApplicationException with exactly "not implemented". A call that
    // returns fails with its index, and any other exception type escapes and fails the test.
    for (size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " answered";
        } catch (const apache::thrift::TApplicationException& e) {
            EXPECT_STREQ(e.what(), "not implemented") << i;
        }
    }
}

TEST_F(DeviceManager, AnIdlePeerDoesNotHoldTheServer) {
    const std::string path = tidelink::service::TTransportManager()
                                 .defaultEndpoint("unx", tidelink::service::DeviceManagerDescription())
                                 .getLocalEndpoint()
                                 .path;
    // This connection is opened and never written to. The next call on a second connection must
    // still be answered within its 5 s time-out, so an idle peer does not keep the server from
    // serving other connections.
    apache::thrift::transport::TSocket idle(path);
    idle.open();
    DeviceServices answer;
    deviceManager()->getDeviceServices(answer);
    EXPECT_EQ(answer.device.uuid, kPhone);
}

// Connections bridged for peers on the network, with shrunk limits: each
// row holds some open and silent or trickling while one caller from
// another peer must be answered at once.
TEST_F(DeviceManager, SlowPeersDelayNobodyElse) {
    // `held` connections all come from one peer address. `trickle` selects whether they get bytes
    // or stay silent. `workers` and `deadlineMs` become the server's limits, and
    // `answeredWithinMs` bounds how long the caller may wait.
    struct Case {
        const char* name;
        int held;      // connections held by the slow peer
        bool trickle;  // one byte of a call every 100 ms, else silent
        size_t workers;
        int deadlineMs;
        int answeredWithinMs;
    };
    // Where a spare worker serves the caller at once, the deadline is long:
    // a caller made to wait for the slow peer's cut would miss the bound by
    // far, while a loaded machine (or the thread sanitizer) stays well within.
    const Case cases[] = {
        {"silent connections", 5, false, 3, 6000, 2000},
        {"a trickling connection", 1, true, 3, 6000, 2000},
        {"many trickling connections", 6, true, 3, 6000, 2000},
        // With no worker to spare, the trickler is cut at its deadline
        // (800 ms) instead of holding the server for as long as it likes.
        {"a trickler on the only worker", 1, true, 1, 800, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The running server is stopped before a new one is started on the same socket path with
        // this row's limits.
        tidelink::service::stopDeviceManagerServer(server);
        tidelink::service::DeviceManagerService::Limits limits;
        limits.workers = c.workers;
        limits.requestDeadlineMs = c.deadlineMs;
        // Only two connections are allowed per peer address, so rows holding 5 or 6 connections
        // from one address go over that limit.
        limits.connectionsPerPeer = 2;
        server = tidelink::service::newDeviceManagerServer(limits);
        server.start();
        ASSERT_TRUE(registrystack::waitUntilServed(tidelink::service::DeviceManagerDescription()));
        const std::string path = tidelink::service::TTransportManager()
                                     .defaultEndpoint("unx", tidelink::service::DeviceManagerDescription())
                                     .getLocalEndpoint()
                                     .path;
        using tidelink::service::ConnectionPeer;
        std::vector<std::shared_ptr<apache::thrift::transport::TTransport>> held;
        for (int i = 0; i < c.held; ++i) {
            // Every held connection is bridged with the same peer address, so they all count
            // against that one peer.
            held.push_back(ConnectionPeer::connectBridge(path, "10.77.0.101"));
        }
        std::atomic<bool> stop{false};
        // The thread is started in every row. When `c.trickle` is false, its loop condition fails
        // at once and the thread ends.
        std::thread trickler([&] {
            const uint8_t call[] = {0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x11};
            // `i` wraps modulo the 8 bytes of `call`. Every 100 ms each held connection gets the
            // next byte, so one full pass takes 800 ms.
            for (size_t i = 0; c.trickle && !stop.load(); i = (i + 1) % sizeof(call)) {
                for (auto& connection : held) {
                    try {
                        // A write to a connection the server has closed throws. The throw is
                        // caught so that the thread goes on feeding the other connections.
                        connection->write(&call[i], 1);
                        connection->flush();
                    } catch (const std::exception&) {
                        // Closed by the server: what the row is about.
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        auto socket = ConnectionPeer::connectBridge(path, "10.77.0.2");
        // The caller comes from a second address with a 5 s receive time-out, so a starved caller
        // throws instead of hanging.
        socket->setRecvTimeout(5000);
        auto transport = std::make_shared<apache::thrift::transport::TBufferedTransport>(socket);
        DeviceManagerClient client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
        const auto started = std::chrono::steady_clock::now();
        DeviceServices answer;
        client.getDeviceServices(answer);
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(answer.device.uuid, kPhone);
        // In the first three rows, the deadline of 6000 ms is well past the bound of 2000 ms. An
        // answer inside 2000 ms therefore proves that a spare worker served the caller, not the
        // slow peer's cut. In the last row, the cut comes at 800 ms and the bound is 3000 ms.
        EXPECT_LT(waited, std::chrono::milliseconds(c.answeredWithinMs));
        // The thread must be stopped and joined before the iteration ends, because it refers to
        // `c` and `held`, which go out of scope then.
        stop = true;
        trickler.join();
    }
}

// A whole getDeviceServices call, as a client writes it.
std::string getDeviceServicesCall() {
    // The client writes a complete call into a memory buffer instead of a socket. Its bytes can
    // then be sent raw, repeatedly, by code that uses no client.
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    DeviceManagerClient(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(buffer)).send_getDeviceServices();
    return buffer->getBufferAsString();
}

std::string deviceManagerPath() {
    return tidelink::service::TTransportManager()
        .defaultEndpoint("unx", tidelink::service::DeviceManagerDescription())
        .getLocalEndpoint()
        .path;
}

// Peers that hold connections bridged from the network, two from each
// address, all driven by one thread: busy ones ask again as soon as an
// answer comes in, trickling ones send one byte of a call per 100 ms,
// silent ones send nothing. A connection the server closes is made again
// after 200 ms, as a real peer comes back.
class HoldingPeers {
public:
    enum class Kind { Busy, Trickling, Silent };

    // Each address gets two `Held` entries, with fd -1 until they connect. All entries are
    // connected before the thread starts, and `held_` is never resized after that, so only `run()`
    // touches the entries.
    HoldingPeers(Kind kind, int addresses) : kind_(kind), call_(getDeviceServicesCall()) {
        for (int i = 0; i < addresses; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Entry i gets third part 1 + i / 200 and fourth part 1 + i % 200. Each address up
                // to 200 is therefore distinct; for example, 64 addresses keep third part 1 and
                // use fourth parts 1 to 64.
                held_.push_back({"10.77." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200), -1,
                                 nullptr, 0, {}});
            }
        }
        for (Held& held : held_) {
            connect(held);
        }
        thread_ = std::thread([this] { run(); });
    }
    // Setting `stop_` ends `run()`'s loop. `run()` then closes every socket before the join
    // returns.
    ~HoldingPeers() {
        stop_ = true;
        thread_.join();
    }

    // Waits (10 s at most) until every busy connection has had an answer,
    // or until the attack has been running a second.
    void waitUntilInPlace() {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < giveUp) {
            // For Busy, this waits until the number of reads that returned data reaches the number
            // of entries. For the other kinds, it just waits one second. Either way it returns
            // quietly after 10 s, and the test goes on.
            if (kind_ == Kind::Busy ? answers_.load() >= held_.size() : std::chrono::steady_clock::now() > settled) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    // `fd` is -1 while the entry is not connected. `sent` counts the bytes of `call_` trickled so
    // far. `comeBack` is when a lost entry may connect again.
    struct Held {
        std::string address;
        int fd;
        std::shared_ptr<apache::thrift::transport::TSocket> socket;
        size_t sent;
        std::chrono::steady_clock::time_point comeBack;
    };

    // This closes the socket and schedules a reconnect 200 ms later. `run()` skips entries with fd
    // -1 until that time.
    void lose(Held& held) {
        held.socket->close();
        held.fd = -1;
        held.comeBack = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    }

    void connect(Held& held) {
        try {
            // A failed bridge leaves the entry unconnected with the same 200 ms back-off as a lost
            // one, so a refusing server is retried rather than given up on.
            held.socket = tidelink::service::ConnectionPeer::connectBridge(deviceManagerPath(), held.address);
            held.fd = held.socket->getSocketFD();
        } catch (const std::exception&) {
            held.socket.reset();
            held.fd = -1;
            held.comeBack = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            return;
        }
        // Trickling restarts from the first byte of the call on every new connection.
        held.sent = 0;
        if (held.fd >= 0 && kind_ == Kind::Busy) {
            sendCall(held);
        }
    }

    void sendCall(Held& held) {
        // MSG_NOSIGNAL keeps a write to a closed connection from raising SIGPIPE in the test
        // process. Any failed send, including one that would block, treats the connection as lost.
        if (::send(held.fd, call_.data(), call_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            lose(held);
        }
    }

    // A single thread drives every entry. It polls with a 20 ms time-out, so reconnects and the
    // trickle schedule are checked at least that often even when nothing arrives.
    void run() {
        auto nextTrickle = std::chrono::steady_clock::now();
        while (!stop_) {
            std::vector<pollfd> fds;
            for (const Held& held : held_) {
                // Entries with fd -1 are included as well. poll ignores negative descriptors and
                // reports revents 0 for them, which keeps `fds[i]` lined up with `held_[i]`.
                fds.push_back(pollfd{held.fd, POLLIN, 0});
            }
            ::poll(fds.data(), fds.size(), 20);
            for (size_t i = 0; i < held_.size(); ++i) {
                Held& held = held_[i];
                if (held.fd < 0) {
                    if (std::chrono::steady_clock::now() >= held.comeBack) {
                        connect(held);
                    }
                    continue;
                }
                // revents also carries hang-ups and errors. The recv below then sees 0 or an error
                // and drops the connection.
                if (fds[i].revents == 0) {
                    continue;
                }
                char bytes[4096];
                const ssize_t count = ::recv(held.fd, bytes, sizeof bytes, MSG_DONTWAIT);
                // A recv of 0 means the server closed the connection. EAGAIN or EWOULDBLOCK only
                // means nothing was ready yet.
                if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    lose(held);
                } else if (count > 0 && kind_ == Kind::Busy) {
                    ++answers_;
                    sendCall(held);
                }
            }
            if (kind_ == Kind::Trickling && std::chrono::steady_clock::now() >= nextTrickle) {
                // Adding 100 ms to the previous tick keeps a steady cadence even when one pass of
                // the loop runs late.
                nextTrickle += std::chrono::milliseconds(100);
                for (Held& held : held_) {
                    // Sending stops one byte short of the call, so no trickled call is ever
                    // completed. A byte the socket does not accept is retried on the next tick.
                    if (held.fd >= 0 && held.sent < call_.size() - 1 &&
                        ::send(held.fd, &call_[held.sent], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                        ++held.sent;
                    }
                }
            }
        }
        for (Held& held : held_) {
            if (held.socket) {
                held.socket->close();
            }
        }
    }

    const Kind kind_;
    const std::string call_;
    std::vector<Held> held_;
    // `answers_` is atomic because `waitUntilInPlace` reads it from the test thread while `run()`
    // writes it. `stop_` is atomic because the destructor sets it.
    std::atomic<size_t> answers_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Peers on the network hold connections busy with requests back to back,
// trickling or silent, from 4, 8 or 64 addresses: a caller from another
// address is answered within 2 s all the same, with the server's own
// limits.
TEST_F(DeviceManager, NoSetOfPeersKeepsANewcomerOut) {
    struct Case {
        const char* name;
        HoldingPeers::Kind kind;
        int addresses;
    };
    const Case cases[] = {
        {"4 busy addresses", HoldingPeers::Kind::Busy, 4},
        {"64 busy addresses", HoldingPeers::Kind::Busy, 64},
        {"4 silent addresses", HoldingPeers::Kind::Silent, 4},
        {"64 silent addresses", HoldingPeers::Kind::Silent, 64},
        {"8 trickling addresses", HoldingPeers::Kind::Trickling, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peers live for one row only. Leaving the loop body destroys them, which stops their
        // thread and closes their sockets before the next row starts.
        HoldingPeers peers(c.kind, c.addresses);
        peers.waitUntilInPlace();
        // The caller's address lies outside the range any row's peers use, so the caller is
        // counted as a separate peer.
        auto socket = tidelink::service::ConnectionPeer::connectBridge(deviceManagerPath(), "10.77.0.250");
        socket->setRecvTimeout(2000);
        // With 2 s time-outs on both directions, a caller kept waiting throws. The throw is
        // reported, and the uuid check below then fails as well.
        socket->setSendTimeout(2000);
        auto transport = std::make_shared<apache::thrift::transport::TBufferedTransport>(socket);
        DeviceManagerClient client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(transport));
        DeviceServices answer;
        try {
            client.getDeviceServices(answer);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not answered within 2 s: " << error.what();
        }
        EXPECT_EQ(answer.device.uuid, kPhone);
    }
}

// What a connection writes at once: calls are answered one after the
// other in their order; a request that claims more than a request may
// hold, or is no call at all, ends its connection.
TEST_F(DeviceManager, CallsWrittenAtOnceAreAnsweredInOrderAndBrokenRequestsEndTheConnection) {
    const std::string call = getDeviceServicesCall();
    std::string pipelined;
    // Three calls with sequence numbers 1, 2 and 3 are concatenated, so a single write carries all
    // of them.
    for (int32_t sequence = 1; sequence <= 3; ++sequence) {
        auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
        apache::thrift::protocol::TBinaryProtocol protocol(buffer);
        protocol.writeMessageBegin("getDeviceServices", apache::thrift::protocol::T_CALL, sequence);
        tidelink::service::DeviceManager_getDeviceServices_pargs().write(&protocol);
        protocol.writeMessageEnd();
        pipelined += buffer->getBufferAsString();
    }
    // A call whose name claims a megabyte, and a web request.
    const std::string tooLong = std::string("\x80\x01\x00\x01\x00\x10\x00\x00", 8) + "getDeviceServices";
    // These are plain text bytes that do not form a binary call at all.
    const std::string notACall = "GET / HTTP/1.1\r\nHost: phone\r\n\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int answers;  // 0: the connection ends
    };
    const Case cases[] = {
        {"three calls at once", pipelined, 3},
        {"a request too long", tooLong, 0},
        {"no call at all", notACall, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto socket = tidelink::service::ConnectionPeer::connectBridge(deviceManagerPath(), "10.77.0.9");
        socket->setRecvTimeout(5000);
        // The raw write happens before the socket is wrapped, so each case reaches the server as
        // one write.
        socket->write(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<uint32_t>(c.bytes.size()));
        auto transport = std::make_shared<apache::thrift::transport::TBufferedTransport>(socket);
        apache::thrift::protocol::TBinaryProtocol protocol(transport);
        // The answers are read back in order. A sequence number of 1, then 2, then 3 shows that
        // the calls were answered in the order they were written. The loop is skipped when
        // `answers` is 0.
        for (int32_t expected = 1; expected <= c.answers; ++expected) {
            std::string name;
            apache::thrift::protocol::TMessageType type;
            int32_t sequence = 0;
            protocol.readMessageBegin(name, type, sequence);
            EXPECT_EQ(sequence, expected);
            DeviceServices answer;
            tidelink::service::DeviceManager_getDeviceServices_presult result;
            // `result.success` points at `answer`, so reading the result fills `answer`.
            result.success = &answer;
            result.read(&protocol);
            protocol.readMessageEnd();
            EXPECT_EQ(answer.device.uuid, kPhone);
        }
        if (c.answers == 0) {
            uint8_t byte = 0;
            // A read of 0 means the server closed the connection. If the connection had stayed
            // open, the 5 s time-out would have thrown instead.
            EXPECT_EQ(socket->read(&byte, 1), 0u) << "the connection stayed open";
        }
    }
}

// The process runs out of descriptors while a caller waits on the
// registrar and another on the device manager: neither server gives up,
// and both answer once descriptors are free again.
TEST_F(DeviceManager, TheRegistrarAndTheDeviceManagerAcceptAgainOnceDescriptorsAreFree) {
    orbelletest::LogCapture log;
    const std::string registrarPath = tidelink::service::TTransportManager()
                                          .defaultEndpoint("unx", tidelink::service::RegistrarDescription())
                                          .getLocalEndpoint()
                                          .path;
    // The path is copied with room for the terminating zero, which the zero-initialised address
    // already holds. This helper connects a bare descriptor without any Thrift wrapper.
    auto connectTo = [](int fd, const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // Both sockets are created before the process is filled, because no descriptor is left to
    // create them afterwards.
    const int registrarFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int deviceManagerFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(registrarFd, 0);
    ASSERT_GE(deviceManagerFd, 0);
    orbelletest::DescriptorFill::waitUntilSettled();
    {
        orbelletest::DescriptorFill fill;
        // The fill must have stopped on EMFILE, that is, on the process's own descriptor limit.
        ASSERT_EQ(fill.failure(), EMFILE);
        // connect succeeds even though neither server can accept, because the connection waits in
        // the listening socket's backlog.
        ASSERT_TRUE(connectTo(registrarFd, registrarPath));
        ASSERT_TRUE(connectTo(deviceManagerFd, deviceManagerPath()));
        // Both accepts fail while the process is full (10 s at most).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The wait ends only once two "accept failed" lines are logged, one per server, or after
        // 10 s.
        while (log.count("accept failed") < 2 && std::chrono::steady_clock::now() < giveUp) {
            // A descriptor another thread gives back meanwhile is taken too.
            fill.topUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(log.count("accept failed"), 2u);
    }
    // This wraps an already connected descriptor. The 10 s receive time-out gives each server room
    // to retry its accept once descriptors are free.
    auto over = [](int fd) {
        auto socket = std::make_shared<apache::thrift::transport::TSocket>(fd);
        socket->setRecvTimeout(10000);
        return std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
            std::make_shared<apache::thrift::transport::TBufferedTransport>(socket));
    };
    std::vector<Description> local;
    // These answers come on the connections made while the process was full. So each server
    // accepted them afterwards instead of giving up.
    tidelink::service::RegistrarClient(over(registrarFd)).getLocalRegisteredServices(local);
    EXPECT_EQ(sidsOf(local), (std::vector<std::string>{"zove.dmgr"}));
    DeviceServices answer;
    DeviceManagerClient(over(deviceManagerFd)).getDeviceServices(answer);
    EXPECT_EQ(answer.device.uuid, kPhone);
}

TEST_F(DeviceManager, AFailedRegistrarCallDoesNotTellThePeerWhereTheSocketsAre) {
    // Only the registrar is stopped; the device manager stays up. Its call must therefore fail on
    // the registrar call.
    tidelink::service::stopRegistrar(threads);
    try {
        DeviceServices answer;
        deviceManager()->getDeviceServices(answer);
        ADD_FAILURE() << "answered without a registrar";
    } catch (const apache::thrift::TApplicationException& e) {
        EXPECT_STREQ(e.what(), "registrar unreachable");
        // The error text must not include the test folder's path, where the sockets live.
        EXPECT_EQ(std::string(e.what()).find(folder.path()), std::string::npos);
    }
}

} // namespace
