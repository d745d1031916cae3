// One bridged pair of the forwarding engine (a TCP or TLS connection joined
// to a unix-domain echo server) against socat relaying the same bytes from
// TCP or TLS to the same unix socket, in the same run: the round trip of a
// small call and the throughput of a stream echoed back.

#include "core/servers/SocketForwardEngine.h"
#include "sdk/cpp/base/sslCert.h"
#include "sdk/cpp/core/TlsSocketFactories.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/cpp/core/TlsSecurity.h"
#include "sdk/cpp/core/TpSSLSocket.h"
#include "sdk/thrift/core/ThreadHandle.h"
#include "support/ChildProcess.h"

#include <benchmark/benchmark.h>
#include <thrift/transport/TSocket.h>

#include <openssl/ssl.h>

#include <poll.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tidelink::base::SocketForwardEngine;
using tidelink::base::kTlsCertificateFileName;
using tidelink::base::kTlsKeyFileName;

// The size of one call in BM_CallRoundTrip. The same count comes back as the echo.
constexpr size_t kCallBytes = 64;
// The block is 262144 bytes. exchange writes at most 16384 bytes at a time, so one block takes at
// least 16 writes.
constexpr size_t kStreamBytes = 256 * 1024;

// The stack platform installed by folder(). The working folder is where makeSelfSignedCertificate
// is pointed and where socat's TLS listener takes its certificate and key.
class BenchPlatform : public tidelink::service::StackPlatform {
public:
    explicit BenchPlatform(std::string folder) : folder_(std::move(folder)) {}
    std::string workingFolder() override { return folder_; }
    tidelink::service::Device localDevice() override { return {}; }
    std::string localDeviceId() override { return "bench"; }
    std::vector<std::string> interfaceNames(uint32_t) override { return {}; }

private:
    std::string folder_;
};

// The lambda runs only on the first call, and function-local static initialisation is thread-safe.
// The first call makes the directory, installs the platform and creates the certificate there. If
// it throws, the static stays uninitialised and the next call tries again. The string is allocated
// once and never deleted.
std::string folder() {
    static const std::string* path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "orbelle-fwd-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        auto* platform = new BenchPlatform(pattern);
        tidelink::service::installStackPlatform(platform);
        tidelink::base::makeSelfSignedCertificate(pattern);
        return new std::string(pattern);
    }();
    return *path;
}

// The loop keeps sending until every byte is out. MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE. Any result of 0 or less throws.
void sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send");
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// A unix-domain server that echoes every byte, one thread per connection.
class EchoServer {
public:
    // Any stale socket file is unlinked before bind. The accept thread and every connection thread
    // are detached and are not joined anywhere. A failed accept ends only the accept loop.
    explicit EchoServer(std::string path) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
        ::unlink(path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 64) != 0) {
            throw std::runtime_error("echo listen");
        }
        std::thread([this] {
            for (;;) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    return;
                }
                std::thread([fd] {
                    // Each connection thread echoes the bytes of one recv before it calls recv
                    // again. A peer close, a recv error or a failed send ends only that
                    // connection.
                    char buffer[65536];
                    for (;;) {
                        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                        if (n <= 0) {
                            break;
                        }
                        try {
                            sendAll(fd, buffer, static_cast<size_t>(n));
                        } catch (const std::exception&) {
                            break;
                        }
                    }
                    ::close(fd);
                }).detach();
            }
        }).detach();
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int listener_ = -1;
};

// The server is created on first use inside folder(), so the platform and certificate exist before
// it does.
EchoServer& echo() {
    static EchoServer* server = new EchoServer(folder() + "/echo.sk");
    return *server;
}

// The zeroed address asks for port 0, so the kernel picks a free loopback port. getsockname reads
// that port back into the caller's variable.
int listenLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0) {
        throw std::runtime_error("listen");
    }
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Connecting is retried up to 500 times, 10 ms apart, for about 5 s, because a relay may not be
// listening yet. TCP_NODELAY keeps small calls from waiting to be batched.
int connectLoopback(int port) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("connect");
}

// Our side: an accept loop that joins each connection to the echo server
// through the process's engine, as the external servers do after the head.
class OurRelay {
public:
    // echo() is called first so the platform and certificate exist before a TLS factory is made.
    // The engine runs on its own thread before any pair is added. Each accepted connection gets
    // its TLS handshake completed on the accept thread. Only then is a new unix connection opened
    // to the echo server, and both ends are handed to the engine. Connections are therefore set up
    // one at a time.
    explicit OurRelay(bool tls) {
        echo();
        listener_ = listenLoopback(port_);
        engine_ = std::make_shared<SocketForwardEngine>();
        engineThread_ = tidelink::service::ThreadHandle(engine_);
        engineThread_.start();
        if (tls) {
            tlsFactory_ = tidelink::service::SSLSocketFactory(true, false);
        }
        std::thread([this] {
            for (;;) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    return;
                }
                int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                std::shared_ptr<apache::thrift::transport::TTransport> external;
                if (tlsFactory_) {
                    auto socket = std::dynamic_pointer_cast<tidelink::service::TpSSLSocket>(tlsFactory_->createSocket(fd));
                    socket->completeHandshake();
                    external = socket;
                } else {
                    external = std::make_shared<apache::thrift::transport::TSocket>(fd);
                }
                auto local = std::make_shared<apache::thrift::transport::TSocket>(echo().path());
                local->open();
                engine_->addTransportPair(external, local, "BENCHLBL", "bench");
            }
        }).detach();
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::shared_ptr<SocketForwardEngine> engine_;
    tidelink::service::ThreadHandle engineThread_;
    std::shared_ptr<apache::thrift::transport::TSSLSocketFactory> tlsFactory_;
};

// socat relaying TCP (or TLS with the same key and suite) to the echo
// server; started by argument vector, ended by its pid at exit.
class SocatRelay {
public:
    // The constructor binds once to learn a free port, then closes that socket so socat can take
    // the port. The connect and close at the end wait until socat accepts, so the constructor
    // returns only with socat listening. fork makes socat serve each connection in a child.
    explicit SocatRelay(bool tls) {
        int probe = listenLoopback(port_);
        ::close(probe);
        std::string listen = tls ? "OPENSSL-LISTEN:" + std::to_string(port_) +
                                       ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + folder() + "/" +
                                       std::string(kTlsCertificateFileName) + ",key=" + folder() + "/" +
                                       std::string(kTlsKeyFileName) + ",cipher=AES256-SHA:@SECLEVEL=0"
                                 : "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork,nodelay";
        std::string connect = "UNIX-CONNECT:" + echo().path();
        orbelletest::ChildProcess::Options options;
        options.discardOutput = true;
        relay_ = std::make_unique<orbelletest::ChildProcess>(std::vector<std::string>{"socat", listen, connect}, options);
        ::close(connectLoopback(port_));
    }
    // The destructor asks the child to end, then waits up to 5 s for it.
    ~SocatRelay() {
        relay_->terminate();
        relay_->wait(std::chrono::seconds(5));
    }
    int port() const { return port_; }

private:
    std::unique_ptr<orbelletest::ChildProcess> relay_;
    int port_ = 0;
};

// One client connection, plain or TLS 1.2 with the one suite.
class Client {
public:
    // TLS is capped at version 1.2, with the one suite socat is given and no certificate check.
    // The socket becomes non-blocking only after SSL_connect, so the handshake runs blocking.
    Client(int port, bool tls) : fd_(connectLoopback(port)) {
        if (tls) {
                context_ = SSL_CTX_new(TLS_client_method());
            SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
            SSL_CTX_set_cipher_list(context_, "AES256-SHA:@SECLEVEL=0");
            SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
            ssl_ = SSL_new(context_);
            SSL_set_fd(ssl_, fd_);
            if (SSL_connect(ssl_) != 1) {
                throw std::runtime_error("TLS connect");
            }
        }
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    }
    ~Client() {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
            SSL_CTX_free(context_);
        }
        ::close(fd_);
    }
    // Sends `out` while it reads `in` back, on this one thread: a TLS
    // connection must not be read and written from two threads at once.
    void exchange(const std::string& out, std::string& in) {
        // The loop runs until all of `in` has arrived. Each pass writes up to 16 KiB while output
        // remains, then tries a read. When neither side moved, it polls for up to 1 s for input,
        // and also for writability while output is left. For a 64-byte call, the first pass
        // usually sends everything, so later waits poll for input only.
        size_t sent = 0;
        size_t got = 0;
        while (got < in.size()) {
            bool moved = false;
            if (sent < out.size()) {
                long n = writeSome(out.data() + sent, std::min<size_t>(16384, out.size() - sent));
                sent += static_cast<size_t>(n);
                moved = n > 0;
            }
            long n = readSome(in.data() + got, in.size() - got);
            got += static_cast<size_t>(n);
            moved = moved || n > 0;
            if (!moved) {
                pollfd wait{fd_, static_cast<short>(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
                ::poll(&wait, 1, 1000);
            }
        }
    }

private:
    // Bytes moved, 0 when the socket would block.
    long writeSome(const char* data, size_t size) {
        if (ssl_ != nullptr) {
            int n = SSL_write(ssl_, data, static_cast<int>(size));
            // A TLS result that only asks to wait counts as 0 bytes moved. Any other TLS result
            // throws.
            return n > 0 ? n : wouldBlock(n);
        }
        ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        return n >= 0 ? n : socketWouldBlock();
    }
    long readSome(char* data, size_t size) {
        if (ssl_ != nullptr) {
            int n = SSL_read(ssl_, data, static_cast<int>(size));
            return n > 0 ? n : wouldBlock(n);
        }
        ssize_t n = ::recv(fd_, data, size, 0);
        // Without this check, a relay that closed would leave exchange looping without end, so a 0
        // from recv throws.
        if (n == 0) {
            throw std::runtime_error("the relay closed the connection");
        }
        return n > 0 ? n : socketWouldBlock();
    }
    // SSL_ERROR_WANT_READ and SSL_ERROR_WANT_WRITE mean retry later. Every other error, including
    // a closed connection, throws.
    long wouldBlock(int result) {
        int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            return 0;
        }
        throw std::runtime_error("TLS failure");
    }
    // EINTR counts like a would-block, so an interrupted call is simply retried on the next pass
    // of exchange.
    static long socketWouldBlock() {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return 0;
        }
        throw std::runtime_error(std::strerror(errno));
    }

    int fd_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// The values 0 to 3 are the benchmark arguments, in the order of the legend main prints.
enum Relay { OursPlain, SocatPlain, OursTls, SocatTls };

bool isTls(Relay relay) { return relay == OursTls || relay == SocatTls; }

// One call through a fresh relay first, so that no measurement pays for
// starting it.
int warmedUp(Relay relay, int port) {
    Client client(port, isTls(relay));
    std::string back(1, '\0');
    client.exchange("w", back);
    return port;
}

// Each case's statics are initialised by the first benchmark that selects that relay, so only
// relays that are used get started. The forwarding relays are allocated and never deleted. The
// socat relays are statics, whose destructors end the child at program exit.
int relayPort(Relay relay) {
    switch (relay) {
    case OursPlain: {
        static int port = warmedUp(relay, (new OurRelay(false))->port());
        return port;
    }
    case SocatPlain: {
        static SocatRelay socat(false);
        static int port = warmedUp(relay, socat.port());
        return port;
    }
    case OursTls: {
        static int port = warmedUp(relay, (new OurRelay(true))->port());
        return port;
    }
    case SocatTls: {
        static SocatRelay socat(true);
        static int port = warmedUp(relay, socat.port());
        return port;
    }
    }
    return 0;
}

void BM_CallRoundTrip(benchmark::State& state) {
    const auto relay = static_cast<Relay>(state.range(0));
    Client client(relayPort(relay), isTls(relay));
    std::string call(kCallBytes, 'c');
    std::string reply(kCallBytes, '\0');
    for (auto _ : state) {
        client.exchange(call, reply);
    }
    // Bytes are counted in both directions: 64 out and 64 back, 128 per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kCallBytes * 2));
}

void BM_StreamEcho(benchmark::State& state) {
    const auto relay = static_cast<Relay>(state.range(0));
    Client client(relayPort(relay), isTls(relay));
    std::string block(kStreamBytes, 's');
    std::string back(kStreamBytes, '\0');
    for (auto _ : state) {
        // The echo comes back while the block is still going out.
        client.exchange(block, back);
    }
    // Per iteration the count is 2 × 262144 = 524288 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kStreamBytes * 2));
}

// This adds one run per relay, and the argument is named "relay" in the output.
void relays(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("relay");
    for (Relay relay : {OursPlain, SocatPlain, OursTls, SocatTls}) {
        benchmark->Arg(relay);
    }
}

BENCHMARK(BM_CallRoundTrip)->Apply(relays)->UseRealTime();
BENCHMARK(BM_StreamEcho)->Apply(relays)->UseRealTime();

} // namespace

// SIGPIPE is ignored so that a write to a closed socket by the engine, the echo threads or the
// client returns an error instead of ending the process.
int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::printf("relay 0: forwarding engine, TCP -> unix\nrelay 1: socat, TCP -> unix (anchor)\n"
                "relay 2: forwarding engine, TLS -> unix\nrelay 3: socat, TLS -> unix (anchor)\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
    return 0;
}
