// Call cost over the local channel as the stack makes its calls: a new
// connection per call (each client is made for one use), a persistent
// connection, and a reply of 200 descriptions. The anchor is a bare unix
// socketpair ping-pong of a call-sized message between two threads.

#include "interfaces/registrar/Registrar.h"
#include "sdk/thrift/core/GuardedProcessor.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/PerMessageBufferedTransport.h"

#include <benchmark/benchmark.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TSocket.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace tidelink::service;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;

// Client sockets of in-process calls use 8 KiB buffers; the bytes on the
// wire are the same as with the library's default.
constexpr uint32_t kClientBuffer = 8192;
// The length of the list returned by getLocalRegisteredServices.
constexpr size_t kListSize = 200;

// The list is built once, in the constructor, and each getLocalRegisteredServices call copies it
// out. The benchmark therefore times encoding and transfer rather than building the list.
class BenchRegistrar final : public RegistrarNull {
public:
    BenchRegistrar() {
        for (size_t i = 0; i < kListSize; ++i) {
            Description description;
            description.sid = "zove.svc." + std::to_string(i);
            description.friendlyName = "Service " + std::to_string(i);
            description.accessLevel = 3;
            description.version = 1;
            description.__set_minSupportedVersion(1);
            services_.push_back(description);
        }
    }
    // The reply is the sid with a prefix. "zove.tp" gives "app:zove.tp", which is 11 characters.
    void getAppId(std::string& result, const std::string& sid) override { result = "app:" + sid; }
    void getLocalRegisteredServices(std::vector<Description>& result) override { result = services_; }

private:
    std::vector<Description> services_;
};

// The server calls preServe once it is about to serve. set_value may be called only once per
// promise, and a second call would throw.
class ReadySignal final : public apache::thrift::server::TServerEventHandler {
public:
    std::promise<void> ready;
    void preServe() override { ready.set_value(); }
};

// The registrar served as the stack serves it; made once, ended in main.
struct LocalRegistrar {
    // The constructor makes a temporary directory and aborts if that fails. It then builds a
    // threaded server with the stack's guarded processor, transport factory and protocol factory
    // on a unix socket in that directory. It runs serve on its own thread and blocks until
    // preServe fires, so no Connection is made before the server is serving.
    LocalRegistrar() {
        std::string pattern = std::filesystem::temp_directory_path() / "orbelle-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::abort();
        }
        folder = pattern;
        path = folder + "/registrar.sock";
        server = std::make_shared<apache::thrift::server::TThreadedServer>(
            tidelink::service::guardProcessor(std::make_shared<RegistrarProcessor>(std::make_shared<BenchRegistrar>())),
            std::make_shared<apache::thrift::transport::TServerSocket>(path),
            std::make_shared<tidelink::service::PerMessageBufferedTransportFactory>(),
            std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
        auto signal = std::make_shared<ReadySignal>();
        auto ready = signal->ready.get_future();
        server->setServerEventHandler(signal);
        thread = std::thread([this] { server->serve(); });
        ready.wait();
    }
    // stop ends serve, which lets join return. Removing the folder also deletes the socket file.
    ~LocalRegistrar() {
        server->stop();
        thread.join();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    std::string path;
    std::shared_ptr<apache::thrift::server::TThreadedServer> server;
    std::thread thread;
};

// main sets this before any benchmark runs and deletes it afterwards. Each Connection reads the
// socket path through it.
LocalRegistrar* registrar = nullptr;

struct Connection {
    // Members are initialised in declaration order, so the transport wraps a socket that already
    // exists and the client wraps that transport. Constructing a Connection connects, and
    // destroying it closes.
    Connection()
        : socket(std::make_shared<TSocket>(registrar->path)),
          transport(std::make_shared<TBufferedTransport>(socket, kClientBuffer)),
          client(tidelink::service::makeBinaryProtocol(transport)) {
        transport->open();
    }
    ~Connection() { transport->close(); }

    std::shared_ptr<TSocket> socket;
    std::shared_ptr<TBufferedTransport> transport;
    RegistrarClient client;
};

void BM_SocketPairPingPong(benchmark::State& state) {
    // ends[0] belongs to the benchmark thread and ends[1] to the echo thread.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    // About the size of a getAppId call.
    constexpr size_t kMessage = 40;
    // The echo thread sends back whatever it reads. It returns when a read gives 0, which the
    // shutdown of ends[0] after the loop causes, or when a read or write fails.
    std::thread echo([peer = ends[1]] {
        std::array<char, kMessage> buffer;
        while (true) {
            ssize_t got = ::read(peer, buffer.data(), buffer.size());
            if (got <= 0 || ::write(peer, buffer.data(), static_cast<size_t>(got)) != got) {
                return;
            }
        }
    });
    std::array<char, kMessage> message{};
    for (auto _ : state) {
        if (::write(ends[0], message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
            state.SkipWithError("write failed");
            break;
        }
        size_t got = 0;
        // The loop reads until the full 40 bytes are back, because a stream read can return part
        // of what was echoed.
        while (got < message.size()) {
            ssize_t n = ::read(ends[0], message.data() + got, message.size() - got);
            if (n <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    ::shutdown(ends[0], SHUT_RDWR);
    // The shutdown just before this line makes the echo thread's read return 0, so the join can
    // finish.
    echo.join();
    ::close(ends[0]);
    ::close(ends[1]);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

void BM_CallNewConnectionEach(benchmark::State& state) {
    std::string appId;
    for (auto _ : state) {
        // The Connection is made and destroyed inside the loop, so every iteration times a
        // connect, one call and a close.
        Connection connection;
        connection.client.getAppId(appId, "zove.tp");
        benchmark::DoNotOptimize(appId);
    }
}
BENCHMARK(BM_CallNewConnectionEach)->UseRealTime();

void BM_CallPersistentConnection(benchmark::State& state) {
    // One connection serves every iteration, so only the calls are timed.
    Connection connection;
    std::string appId;
    for (auto _ : state) {
        connection.client.getAppId(appId, "zove.tp");
        benchmark::DoNotOptimize(appId);
    }
}
BENCHMARK(BM_CallPersistentConnection)->UseRealTime();

void BM_DescriptionListReply200(benchmark::State& state) {
    Connection connection;
    std::vector<Description> services;
    for (auto _ : state) {
        connection.client.getLocalRegisteredServices(services);
        benchmark::DoNotOptimize(services.data());
    }
    // The counter records the size of the last reply, which is 200 when the whole list arrived.
    state.counters["descriptions"] = static_cast<double>(services.size());
}
BENCHMARK(BM_DescriptionListReply200)->UseRealTime();

} // namespace

// Arguments are checked before the server is created, so a bad argument exits without starting it.
// The server is deleted only after the benchmark library has shut down.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registrar = new LocalRegistrar;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete registrar;
    return 0;
}
