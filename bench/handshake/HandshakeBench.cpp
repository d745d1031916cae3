// A connection of the device protocol as the stack makes it (TCP connect,
// request head, response head, one call, close) beside its anchor: a bare
// Thrift TSocket connect and the same call, measured in the same run
// against the same kind of server on loopback.
//
// With --one-head the program instead makes exactly one handshake and
// exits, for counting its system calls: strace_one_head.sh.

#include "interfaces/devicemanager/DeviceManager.h"
#include "bench/RatioReporter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/LocalServiceDirectory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTidelinkTransport.h"
#include "sdk/cpp/core/HandshakeHeaderMaps.h"
#include "sdk/cpp/core/BrokenPipeSignal.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <benchmark/benchmark.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TTransportException.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

using namespace tidelink::service;
using apache::thrift::transport::TServerSocket;
using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransport;
using apache::thrift::transport::TTransportException;
using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::base::Logger;

constexpr uint32_t kBuffer = 512;  // the socket factory's client buffers

class BenchPlatform final : public StackPlatform {
public:
    std::string workingFolder() override { return "/nonexistent"; }
    Device localDevice() override {
        Device device;
        device.uuid = "bench-phone";
        device.friendlyName = "Bench Phone";
        device.deviceType = 1;
        return device;
    }
    std::string localDeviceId() override { return "bench-phone"; }
    std::vector<std::string> interfaceNames(uint32_t) override { return {"lo"}; }
};

// The registrar's answer comes from memory here; in the stack it costs one
// more unix-socket call per accepted connection.
class BenchDirectory final : public LocalServiceDirectory {
public:
    std::vector<Description> getServicesByDevice(const Device&) override {
        Description dmgr;
        dmgr.sid = "zove.dmgr";
        return {dmgr};
    }
};

class Handler final : public DeviceManagerNull {
public:
    void getDeviceServices(DeviceServices& result) override {
        result.device.uuid = "bench-tv";
        result.device.friendlyName = "Bench TV";
        Description dmgr;
        dmgr.sid = "zove.dmgr";
        dmgr.version = 2;
        Description player;
        player.sid = "zove.thin.pl";
        player.security = 1;
        result.services = {dmgr, player};
    }
};

// One accept thread; each connection is served to its end before the next
// is taken (the client is sequential too).
class Server {
public:
    explicit Server(bool handshake) : handshake_(handshake) {
        listener_ = std::make_shared<TServerSocket>("127.0.0.1", 0);
        listener_->listen();
        thread_ = std::thread([this] { run(); });
    }
    ~Server() {
        listener_->interrupt();
        thread_.join();
        listener_->close();
    }
    int port() const { return listener_->getPort(); }

private:
    void run() {
        DeviceManagerProcessor processor(std::make_shared<Handler>());
        tidelink::service::LimitedBinaryProtocolFactory protocols;
        while (true) {
            std::shared_ptr<TTransport> connection;
            try {
                connection = listener_->accept();
            } catch (const TTransportException&) {
                return;
            }
            try {
                std::shared_ptr<TTransport> transport =
                    std::make_shared<tidelink::service::PerMessageBufferedTransport>(connection, kBuffer, kBuffer);
                if (handshake_) {
                    // The head is read off the socket itself, never through a buffer.
                    auto tidelink = std::make_shared<TTidelinkTransport>(true, connection, "");
                    tidelink->open();
                    transport = std::make_shared<tidelink::service::PerMessageBufferedTransport>(tidelink, kBuffer, kBuffer);
                }
                auto protocol = protocols.getProtocol(transport);
                while (processor.process(protocol, protocol, nullptr)) {
                }
            } catch (const std::exception&) {
            }
            connection->close();
        }
    }

    bool handshake_;
    std::shared_ptr<TServerSocket> listener_;
    std::thread thread_;
};

std::shared_ptr<TSocket> clientSocket(int port) {
    auto socket = std::make_shared<TSocket>("127.0.0.1", port);
    // Closed with a reset: thousands of connections must not pile up in
    // TIME_WAIT and run out of ports. Both cases close the same way.
    socket->setLinger(true, 0);
    return socket;
}

std::shared_ptr<TTidelinkTransport> handshakeClient(int port) {
    auto buffered = std::make_shared<tidelink::service::PerMessageBufferedTransport>(clientSocket(port), kBuffer, kBuffer);
    auto transport = std::make_shared<TTidelinkTransport>(false, buffered, "inet");
    Description dmgr;
    dmgr.sid = "zove.dmgr";
    dmgr.friendlyName = "dmgr";
    dmgr.version = 2;
    transport->addHeaders(headersForService(dmgr));
    transport->addHeaders(headersForDevice(stackPlatform().localDevice()));
    transport->setHeader("x-zove-connection-id", transport->getConnectionId());
    transport->setHeader("x-zove-channel", "inet");
    transport->setHeader("x-zove-dev-version", "1");
    transport->setHeader("x-zove-connection-version", "1");
    transport->setHeader("x-zove-svc-hash", "0123456789abcdef0123456789abcdef01234567");
    transport->setHeader("x-zove-connection-metadata", R"({ "securePort": 16016, "unsecurePort": 16000 })");
    return transport;
}

void setUp() {
    static bool done = [] {
        // Errors only: the figures are the connection's, not the console's.
        Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
        installStackPlatform(new BenchPlatform());
        LocalServiceDirectory::install(new BenchDirectory());
        ignoreBrokenPipeSignal();
        return true;
    }();
    (void)done;
}

void BM_HandshakeCallClose(benchmark::State& state) {
    setUp();
    Server server(true);
    for (auto _ : state) {
        auto transport = handshakeClient(server.port());
        transport->open();
        DeviceManagerClient client(tidelink::service::makeBinaryProtocol(transport));
        DeviceServices result;
        client.getDeviceServices(result);
        benchmark::DoNotOptimize(result);
        transport->close();
    }
}
BENCHMARK(BM_HandshakeCallClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_AnchorRawSocketCallClose(benchmark::State& state) {
    setUp();
    Server server(false);
    for (auto _ : state) {
        auto transport =
            std::make_shared<tidelink::service::PerMessageBufferedTransport>(clientSocket(server.port()), kBuffer, kBuffer);
        transport->open();
        DeviceManagerClient client(tidelink::service::makeBinaryProtocol(transport));
        DeviceServices result;
        client.getDeviceServices(result);
        benchmark::DoNotOptimize(result);
        transport->close();
    }
}
BENCHMARK(BM_AnchorRawSocketCallClose)->Unit(benchmark::kMicrosecond)->UseRealTime();

int oneHead() {
    setUp();
    Server server(true);
    auto transport = handshakeClient(server.port());
    transport->open();
    const size_t length = transport->writeRequestHead().size();
    transport->close();
    std::printf("one handshake, request head of %zu bytes\n", length);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--one-head") == 0) {
        return oneHead();
    }
    benchmark::Initialize(&argc, argv);
    orbellebench::RatioReporter reporter({{"BM_HandshakeCallClose", "BM_AnchorRawSocketCallClose", 1.5}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
