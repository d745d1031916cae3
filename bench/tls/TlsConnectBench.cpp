// One client of the simulated TV, end to end: connect, TLS, head, one
// getDeviceServices call, close; plain and TLS through the client factory.
// Anchors measured in the same run against the same peer: a raw Thrift
// socket with a hand-written head and the same call (no factory, no
// registrar, no transport manager), and `openssl s_time -new` with the same
// cipher (TLS handshakes only). Median and 99th percentile per connection.
//
// Usage: tls_bench [iterations]. Needs /usr/bin/python3 with python3-thrift
// and the generated Python of the build (target simtv_py).

#include "interfaces/devicemanager/DeviceManager.h"
#include "interfaces/registrar/Registrar.h"
#include "sdk/cpp/base/Configuration.h"
#include "sdk/cpp/base/Logger.h"
#include "sdk/cpp/core/ClientFactory.h"
#include "sdk/cpp/core/HandshakeHead.h"
#include "sdk/cpp/core/StackPlatform.h"
#include "sdk/thrift/core/BaseThriftServer.h"
#include "sdk/thrift/core/LimitedBinaryProtocolFactory.h"
#include "sdk/thrift/core/RecordRules.h"
#include "sdk/thrift/core/ServiceDescriptions.h"
#include "support/ChildProcess.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TThreadedServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tidelink::service::ClientFactory;
using tidelink::service::ConnectionInfo;
using tidelink::service::Description;
using tidelink::service::Device;
using tidelink::service::DeviceManagerClient;
using tidelink::service::DeviceServices;
using tidelink::base::LOG_LEVEL_ERROR;
using tidelink::service::makeInetRoute;
using tidelink::base::Logger;
using Clock = std::chrono::steady_clock;

// Presents a fixed local device "bench-phone" with one inet route on 127.0.0.1. interfaceNames
// returns the same single name for any argument.
class BenchPlatform : public tidelink::service::StackPlatform {
public:
    explicit BenchPlatform(std::string folder) : folder_(std::move(folder)) {
        device_.__set_uuid("bench-phone");
        device_.__set_friendlyName("Bench");
        device_.__set_routes({{"inet", makeInetRoute("127.0.0.1", "", 16000, 16016)}});
    }
    std::string workingFolder() override { return folder_; }
    Device localDevice() override { return device_; }
    std::string localDeviceId() override { return device_.uuid; }
    std::vector<std::string> interfaceNames(uint32_t) override { return {"bench0"}; }

private:
    std::string folder_;
    Device device_;
};

// The registrar does not know the TV: the caller's routes are used, as for
// a device reached before discovery has recorded it.
class BenchRegistrar : public tidelink::service::RegistrarNull {};

// Everything the child wrote up to `until`, or up to the end of its
// output or the time-out.
std::string readUntil(orbelletest::ChildProcess& child, const std::string& until, int timeoutMs) {
    // Returns the whole output whether or not the marker appeared. Callers check the content
    // themselves.
    child.waitForOutput(until, std::chrono::milliseconds(timeoutMs));
    return child.output();
}

// Returns the first `"key": digits` match as an int, or 0 when there is none. The quote required
// before the key keeps "port" from matching inside "tls_port".
int jsonNumber(const std::string& text, const std::string& key) {
    std::smatch match;
    return std::regex_search(text, match, std::regex("\"" + key + "\": ([0-9]+)")) ? std::stoi(match[1].str()) : 0;
}

// Both values are microseconds.
struct Figures {
    double median;
    double p99;
};

// One untimed warm-up call runs first, then each call is timed. Quantiles are the sorted entry at
// index round(q * (n - 1)). With n = 200, the median is index 100 (0.5 * 199 + 0.5 = 100) and p99
// is index 197 (197.01 + 0.5, truncated). An exception from once leaves measure unhandled.
Figures measure(int iterations, const std::function<void()>& once) {
    once();  // warm-up: key files, first-use singletons
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(iterations));
    for (int i = 0; i < iterations; ++i) {
        auto start = Clock::now();
        once();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    auto at = [&micros](double q) {
        size_t index = static_cast<size_t>(q * static_cast<double>(micros.size() - 1) + 0.5);
        return micros[std::min(index, micros.size() - 1)];
    };
    return {at(0.5), at(0.99)};
}

// An answer without services counts as a failed call.
void checkAnswer(const DeviceServices& answer) {
    if (answer.services.empty()) {
        throw std::runtime_error("empty answer");
    }
}

// The anchor: a raw socket, the same head bytes in one write, the answer
// head read, then the same call through the generated client.
void rawCall(int port, const std::string& head) {
    auto socket = std::make_shared<apache::thrift::transport::TSocket>("127.0.0.1", port);
    socket->open();
    socket->write(reinterpret_cast<const uint8_t*>(head.data()), static_cast<uint32_t>(head.size()));
    socket->flush();
    std::string answer;
    uint8_t byte = 0;
    while (answer.size() < 8000 && (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0)) {
        socket->readAll(&byte, 1);
        answer.push_back(static_cast<char>(byte));
    }
    auto protocol = std::make_shared<apache::thrift::protocol::TBinaryProtocol>(
        std::make_shared<apache::thrift::transport::TBufferedTransport>(socket));
    DeviceManagerClient client(protocol);
    DeviceServices services;
    client.getDeviceServices(services);
    checkAnswer(services);
    socket->close();
}

void print(const char* name, const Figures& figures) {
    // Pads names to 58 columns so the figures line up.
    std::printf("%-58s median %9.1f us   p99 %9.1f us\n", name, figures.median, figures.p99);
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // At least 10 iterations, 200 by default. An argument of "5", or one that is not a number
    // (atoi gives 0), becomes 10.
    const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    Logger::instance().setLogLevel(LOG_LEVEL_ERROR);
    Logger::instance().setPerformanceLogLevel(0);

    std::string folder = (std::filesystem::temp_directory_path() / "orbelle-tls-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place inside the string's own buffer, so folder then holds
    // the real path.
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // Leaked on purpose, like every process-wide object of the stack.
    auto* platform = new BenchPlatform(folder);
    // Installed before the registrar, the TV or any client needs the platform.
    tidelink::service::installStackPlatform(platform);
    tidelink::base::Configuration::getInstance().set("zove-device-type", "BENCH");

    int status = 0;
    {
        // The registrar is served in this process on its internal transport, backed by
        // BenchRegistrar, so the client factory's registrar questions have an answer.
        auto registrarServer = new apache::thrift::server::TThreadedServer(
            std::make_shared<tidelink::service::RegistrarProcessor>(std::make_shared<BenchRegistrar>()),
            tidelink::service::TTransportManager().getInternalServerTransport(tidelink::service::RegistrarDescription()),
            std::make_shared<apache::thrift::transport::TBufferedTransportFactory>(),
            std::make_shared<tidelink::service::LimitedBinaryProtocolFactory>());
        tidelink::service::ThreadHandle registrarThread = tidelink::service::makeThriftServerThread(registrarServer);
        registrarThread.start();

        // Port 0 for both listeners lets the TV choose its own ports; it reports them in its
        // output.
        orbelletest::ChildProcess tv({"/usr/bin/python3", SIMTV_SCRIPT, "--listen", "127.0.0.1", "--no-announce", "--port", "0",
                  "--tls-port", "0", "--log", folder + "/tv.log", "--gen-py", SIMTV_GEN_PY, "--gen-py",
                  STACK_GEN_PY});
        // Waits up to 20 s for the line carrying "tls_port". Either port left at 0 means the TV
        // did not report it.
        const std::string ready = readUntil(tv, "\"tls_port\"", 20000);
        const int port = jsonNumber(ready, "port");
        const int tlsPort = jsonNumber(ready, "tls_port");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // registrar listening
        if (port == 0 || tlsPort == 0) {
            std::cerr << "simulated TV did not start:\n" << ready << std::endl;
            status = 1;
        } else {
            try {
                Device tvDevice;
                tvDevice.__set_uuid("bench-tv");
                tvDevice.__set_routes({{"inet", makeInetRoute("127.0.0.1", "", port, tlsPort)}});
                // Security 0 is the plain path and 1 the TLS path, as the printed labels name
                // them. Each call builds a client through the factory, makes one call and drops
                // the client at the end of the lambda.
                auto viaFactory = [&tvDevice](int32_t security) {
                    Description service;
                    service.__set_sid("zove.dmgr");
                    service.__set_security(security);
                    auto client = ClientFactory::getClient<DeviceManagerClient>(tvDevice, service, {});
                    DeviceServices answer;
                    client->getDeviceServices(answer);
                    checkAnswer(answer);
                };

                std::printf("connect + head + getDeviceServices + close, %d iterations, simulated TV on loopback\n",
                            iterations);
                print("client factory, plain TCP", measure(iterations, [&] { viaFactory(0); }));
                print("client factory, TLS (AES256-SHA)", measure(iterations, [&] { viaFactory(1); }));
                // The peer reads heads byte by byte: the anchor sends the
                // very head the stack sends.
                Description plainService;
                plainService.__set_sid("zove.dmgr");
                ConnectionInfo info;
                info.__set_destination(tvDevice);
                // Builds the plain transport once so its outgoing headers can give the exact head
                // bytes. The dynamic_cast on a reference throws std::bad_cast if the transport is
                // another type, and the catch below reports it.
                auto made = tidelink::service::TTransportManager().getTransport(info, plainService);
                const std::string head = tidelink::service::HandshakeHead::requestHead(
                    dynamic_cast<tidelink::service::TTidelinkTransport&>(*made).getOutgoingHeaders());
                print("anchor: raw Thrift socket + the same head, plain",
                      measure(iterations, [&] { rawCall(port, head); }));
                // Builds the transport straight from info with the "bin" protocol, without going
                // through getClient.
                print("of which: transport manager + scoped client, plain", measure(iterations, [&] {
                          ClientFactory::ScopedTransportClient<DeviceManagerClient> client(
                              tidelink::service::TTransportManager::protocolFactory(
                                  "bin", tidelink::service::TTransportManager().getTransport(info, plainService)));
                          DeviceServices answer;
                          client.getDeviceServices(answer);
                          checkAnswer(answer);
                      }));
                // Times only the lookup of the TV's connection info.
                print("of which: one registrar question (unix socket)", measure(iterations, [&] {
                          ConnectionInfo answer;
                          ClientFactory::getConnectionInfo(answer, tvDevice);
                      }));

                // New TLS sessions only, for 5 s, with the same cipher. @SECLEVEL=0 lets OpenSSL
                // offer that cipher.
                orbelletest::ChildProcess sTime({"/usr/bin/openssl", "s_time", "-connect", "127.0.0.1:" + std::to_string(tlsPort), "-new",
                             "-cipher", "AES256-SHA:@SECLEVEL=0", "-time", "5"});
                const std::string report = readUntil(sTime, "real seconds", 30000);
                std::smatch match;
                // Mean per handshake = real seconds * 1e6 / connections. For example, 2000
                // connections in 5.02 s gives 2510 us. The count must be positive to avoid
                // dividing by zero.
                if (std::regex_search(report, match,
                                      std::regex(R"(([0-9]+) connections in ([0-9.]+) real seconds)")) &&
                    std::stoi(match[1].str()) > 0) {
                    const double mean = std::stod(match[2].str()) * 1e6 / std::stod(match[1].str());
                    std::printf("%-58s mean   %9.1f us   (%s handshakes, no call)\n",
                                "anchor: openssl s_time -new, same cipher, TLS", mean, match[1].str().c_str());
                } else {
                    std::printf("anchor: openssl s_time gave no figure:\n%s\n", report.c_str());
                }
            } catch (const std::exception& e) {
                std::cerr << "bench failed: " << e.what() << std::endl;
                status = 1;
            }
        }
        // Also runs after a failure, since it sits outside the try. The TV child goes out of scope
        // at the closing brace, before the folder is removed.
        tidelink::service::stopThriftServerThread(registrarThread);
    }
    // An error_code keeps a failed removal from throwing at exit.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
