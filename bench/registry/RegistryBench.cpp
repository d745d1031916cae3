// What the client factory pays before every connection to a device: one
// registrar connection and getConnectionInfo. The anchor is the bare cost
// of that shape: a unix connect, a request and a reply of the same sizes,
// and the close.

#include "interfaces/registrar/Registrar.h"
#include "core/registry/DiscoveryManagerIf.h"
#include "core/registry/RegistrarService.h"
#include "core/registry/ServiceRouter.h"
#include "core/messaging/SystemMessage.h"
#include "bench/RatioReporter.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TTransportManager.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "tests/support/NoDiscovery.h"

#include <benchmark/benchmark.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tidelink::base::LOG_LEVEL_WARNING;
using tidelink::base::Logger;

namespace {

using namespace tidelink::service;

// The device every getConnectionInfo call asks about. main adds a router record for it before the
// benchmarks start.
constexpr char kTvUuid[] = "TV00000000000000000000000000BENCH";
// All three benchmarks run this exact count, so each one times the same number of connections.
constexpr int kCalls = 10000;

// The stack platform that main installs before the registrar is created. It gives the stack the
// temporary directory as its working folder and describes a local device with one loopback route.
class BenchPlatform final : public StackPlatform {
public:
    // The device is filled in once here. localDevice returns it by value, so each caller gets its
    // own copy.
    explicit BenchPlatform(std::string folder) : folder_(std::move(folder)) {
        device_.uuid = "PHONE000000000000000000000000BENCH";
        device_.friendlyName = "Bench Phone";
        Route route;
        route.__set_ipv4("127.0.0.1");
        route.__set_unsecurePort(16000);
        route.__set_securePort(16016);
        device_.__set_routes({{"inet", route}});
    }
    std::string workingFolder() override { return folder_; }
    Device localDevice() override { return device_; }
    std::string localDeviceId() override { return device_.uuid; }
    // The index is ignored, and loopback is the only interface reported.
    std::vector<std::string> interfaceNames(uint32_t) override { return {"lo"}; }

private:
    std::string folder_;
    Device device_;
};

// The temporary directory made by main. The anchor benchmark also puts its socket here.
std::string folder;
// These are the encoded sizes of one getConnectionInfo request and of its reply.
// measureMessageSizes sets them before the benchmarks run. The anchor sends and waits for exactly
// these counts, so at zero its round trip would carry no bytes.
size_t requestBytes = 0;
size_t replyBytes = 0;

// Each iteration makes a fresh registrar client through the client factory and makes one call with
// it, so the timing includes the connection, the call and whatever the client's destruction costs
// at the end of the iteration. The reply is checked only once, after the loop, and only the last
// iteration's result is checked.
void BM_GetConnectionInfoNewConnectionEach(benchmark::State& state) {
    ConnectionInfo info;
    for (auto _ : state) {
        auto client = ClientFactory::getRegistrarClient(RegistrarDescription(), {});
        client->getConnectionInfo(info, kTvUuid);
    }
    // A reply naming any other uuid means the router record added in main was not found, so the
    // run is reported as an error instead of as a time.
    if (info.destination.uuid != kTvUuid) {
        state.SkipWithError("the registrar did not know the device");
    }
}
// The iteration count is fixed. Real time is measured because most of the work happens in the
// registrar's threads, which the CPU time of this thread would not include.
BENCHMARK(BM_GetConnectionInfoNewConnectionEach)->Iterations(kCalls)->UseRealTime();

// The same call over a buffered connection of its own: what the registrar
// costs without the client factory's unbuffered reads.
void BM_GetConnectionInfoBufferedClient(benchmark::State& state) {
    using apache::thrift::protocol::TBinaryProtocol;
    using apache::thrift::transport::TBufferedTransport;
    // The registrar's socket path comes from the transport manager's default unix endpoint. main
    // waits on this same path.
    const std::string path = TTransportManager().defaultEndpoint("unx", RegistrarDescription()).getLocalEndpoint().path;
    ConnectionInfo info;
    for (auto _ : state) {
        // A new socket with an 8192-byte buffer is made each iteration. open connects and close
        // ends the connection, so every iteration still pays for one connection.
        auto transport =
            std::make_shared<TBufferedTransport>(std::make_shared<apache::thrift::transport::TSocket>(path), 8192);
        transport->open();
        RegistrarClient client(std::make_shared<TBinaryProtocol>(transport));
        client.getConnectionInfo(info, kTvUuid);
        transport->close();
    }
}
BENCHMARK(BM_GetConnectionInfoBufferedClient)->Iterations(kCalls)->UseRealTime();

// Accepts one connection at a time, reads the request, writes the reply,
// closes; as the registrar's connection thread would, minus the work.
void BM_UnixConnectAndOneRoundTrip(benchmark::State& state) {
    // path.copy stops one byte short of sun_path. Because address was zero-initialised, the copied
    // path stays null-terminated.
    const std::string path = folder + "/anchor.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
        state.SkipWithError("cannot listen");
        return;
    }
    // The accept loop ends only when accept fails. The shutdown and close of the listener after
    // the timing loop cause that failure, which lets join return.
    std::thread server([listener] {
        std::vector<char> request(requestBytes);
        std::vector<char> reply(replyBytes, 'r');
        for (;;) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0) {
                return;
            }
            // The thread reads until the whole request has arrived or the peer closes. Only a
            // complete request gets a reply, and the connection is closed either way before the
            // next accept.
            size_t got = 0;
            while (got < request.size()) {
                const ssize_t n = ::read(connection, request.data() + got, request.size() - got);
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
            if (got == request.size() && ::write(connection, reply.data(), reply.size()) < 0) {
                ::close(connection);
                continue;
            }
            ::close(connection);
        }
    });
    // The contents are filler: only the sizes matter, because they match the encoded messages.
    std::vector<char> request(requestBytes, 'q');
    std::vector<char> reply(replyBytes);
    for (auto _ : state) {
        // Each iteration makes a new socket, connects, writes the request, reads the full reply
        // and closes. That is the shape of one client-factory call without any Thrift work.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A failed connect or a short write stops the benchmark with an error. break leaves the
        // loop, so the cleanup below still runs and the server thread is joined.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            state.SkipWithError("round trip failed");
            ::close(fd);
            break;
        }
        size_t got = 0;
        // Reads repeat until the whole reply has arrived, because a stream read can return fewer
        // bytes than the server wrote. A read of 0 or less ends the wait early.
        while (got < reply.size()) {
            const ssize_t n = ::read(fd, reply.data() + got, reply.size() - got);
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        ::close(fd);
    }
    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    server.join();
    ::unlink(path.c_str());
}
BENCHMARK(BM_UnixConnectAndOneRoundTrip)->Iterations(kCalls)->UseRealTime();

// The sizes of one getConnectionInfo call and its reply as they go over the wire.
void measureMessageSizes() {
    using apache::thrift::protocol::TBinaryProtocol;
    using apache::thrift::transport::TMemoryBuffer;
    // send_getConnectionInfo writes only the request, and it writes it into memory. The number of
    // readable bytes is then the request's encoded size.
    auto out = std::make_shared<TMemoryBuffer>();
    RegistrarClient client(std::make_shared<TBinaryProtocol>(out));
    client.send_getConnectionInfo(kTvUuid);
    requestBytes = out->available_read();

    ConnectionInfo info;
    // The reply is measured from a real answer. The registrar is asked for the device's info, and
    // that info is then encoded again as a reply message. Sequence id 0 does not change the count,
    // because the binary protocol writes the id as a fixed four bytes.
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), {});
    registrar->getConnectionInfo(info, kTvUuid);
    auto reply = std::make_shared<TMemoryBuffer>();
    TBinaryProtocol protocol(reply);
    protocol.writeMessageBegin("getConnectionInfo", apache::thrift::protocol::T_REPLY, 0);
    Registrar_getConnectionInfo_result written;
    written.success = info;
    // Without this flag set, the result's write leaves out the success field, and the measured
    // reply would be too small.
    written.__isset.success = true;
    written.write(&protocol);
    protocol.writeMessageEnd();
    replyBytes = reply->available_read();
}

} // namespace

int main(int argc, char** argv) {
    Logger::instance().setLogLevel(LOG_LEVEL_WARNING);
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed to it.
    std::string pattern = std::filesystem::temp_directory_path() / "orbelle-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        return 1;
    }
    folder = pattern;
    installStackPlatform(new BenchPlatform(folder));

    // newRegistrar returns a pair of threads. Both threads are started, and the second is joined
    // at the end.
    auto threads = newRegistrar(std::make_shared<orbelletest::NoDiscovery>());
    threads.first.start();
    threads.second.start();
    const std::string socket = TTransportManager().defaultEndpoint("unx", RegistrarDescription()).getLocalEndpoint().path;
    // The loop waits up to 500 × 10 ms, about 5 s, for the registrar's socket file to appear. If
    // the file never appears, the calls below go ahead anyway.
    for (int i = 0; i < 500 && ::access(socket.c_str(), F_OK) != 0; ++i) {
        ::usleep(10000);
    }
    // A typical table: the stack's own services and one TV.
    Description answer;
    // This client is only for setup. It is reset before the benchmarks so that it is not held
    // during the timing.
    auto registrar = ClientFactory::getRegistrarClient(RegistrarDescription(), {});
    // Each registration writes its answer into the same variable, where the next one overwrites
    // it. Only the registrations themselves matter.
    for (const char* sid : {"zove.dmgr", "zove.auth.ex", "zove.auth.in", "zove.thin.cb"}) {
        Description service;
        service.sid = sid;
        service.version = 1;
        registrar->registerService(answer, service, {});
    }
    registrar.reset();
    Device tv;
    tv.uuid = kTvUuid;
    Route route;
    route.__set_ipv4("10.77.0.2");
    route.__set_unsecurePort(4000);
    route.__set_securePort(4001);
    tv.__set_routes({{"inet", route}});
    Description player;
    player.sid = "zove.thin.pl";
    // This adds the record that every timed getConnectionInfo call looks up by kTvUuid.
    ServiceRouter::getInstance().addRecord(tv, std::vector<Description>{player});
    // The sizes must be measured after the record exists, so that the reply is a real answer about
    // the device, and before the anchor benchmark uses them.
    measureMessageSizes();

    benchmark::Initialize(&argc, argv);
    // The reporter is given the client-factory benchmark and the bare unix round trip as a pair,
    // with 4.0 as the value attached to that pair.
    orbellebench::RatioReporter reporter(
        {{"BM_GetConnectionInfoNewConnectionEach", "BM_UnixConnectAndOneRoundTrip", 4.0}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The registrar is stopped first, and the exit message goes to the thread named
    // discovery-callback. The second thread is joined only after that message has been posted.
    stopRegistrar(threads);
    tidelink::base::MessageableThread::postTo("discovery-callback",
                                              new tidelink::base::SystemMessage(tidelink::base::SystemMessage::Exit));
    threads.second.join();
    // Removing the folder also takes the temporary directory's remaining files. The anchor already
    // unlinked its own socket.
    std::filesystem::remove_all(folder);
    return 0;
}
