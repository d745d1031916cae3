// The stream proxy on loopback against nginx, in the same run: nginx serves
// the files (the direct fetch) and relays them with proxy_pass and
// proxy_buffering off (the anchor for a relay). Throughput of a 1 GiB
// sparse file, time to first byte over 100 segments, and 20 parallel
// fetches, each through the three paths with libcurl as the TV.

#include "bench/LoopbackNginx.h"
#include "bench/RatioReporter.h"
#include "streaming/StreamProxy.h"
#include "support/LoopbackProxyEnvironment.h"
#include "support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The sparse file holds 2^30 = 1,073,741,824 bytes. throughput and parallel both credit this full
// amount per iteration, so the reported rate is in bytes of this one file.
constexpr int64_t kBigBytes = 1LL << 30;
constexpr int kSegments = 100;
constexpr int kParallel = 20;
// Integer division: 1,073,741,824 / 20 truncates to 53,687,091 bytes per range. Fetch 19 therefore
// asks for 1020054729-1073741819.
constexpr int64_t kParallelBytes = kBigBytes / kParallel;

// What every hand-out of the bench presents upstream.
const orbelle::streaming::RelayContext kContext{"https://page.example/", "StreamProxyBench/1"};

// nginx from a configuration in its own folder: a static origin, and a relay
// of it without buffering.
class Nginx {
public:
    // Members are initialised in declaration order, so both ports are picked before process_ is
    // built. That matters because servers() reads originPort_ and relayPort_ while building the
    // configuration; moving process_ above them would hand it unset ports.
    explicit Nginx(const orbelletest::TempFolder& folder)
        : originPort_(orbellebench::freeLoopbackPort()),
          relayPort_(orbellebench::freeLoopbackPort()),
          process_(folder.path(), servers(folder.path()), {originPort_, relayPort_}) {}
    uint16_t originPort() const { return originPort_; }
    uint16_t relayPort() const { return relayPort_; }

private:
    // Builds the server blocks handed to LoopbackNginx. The first serves dir/www statically with
    // sendfile. The second forwards every path to the first over HTTP/1.1 without buffering. The
    // types block maps the .ts and .bin extensions to their content types.
    std::string servers(const std::string& dir) const {
        return "  types { video/mp2t ts; application/octet-stream bin; }\n"
               "  server { listen 127.0.0.1:" + std::to_string(originPort_) + "; root " + dir +
               "/www; sendfile on; }\n"
               "  server { listen 127.0.0.1:" + std::to_string(relayPort_) +
               "; location / { proxy_pass http://127.0.0.1:" + std::to_string(originPort_) +
               "; proxy_buffering off; proxy_http_version 1.1; } }\n";
    }

    // Must stay declared before process_; see the constructor.
    uint16_t originPort_;
    uint16_t relayPort_;
    orbellebench::LoopbackNginx process_;
};

// Members are destroyed in reverse order: proxy, then environment, then nginx, and the folder
// last, so the files outlive everything that serves them.
struct Setup {
    orbelletest::TempFolder folder{"streamproxy-bench"};
    std::unique_ptr<Nginx> nginx;
    orbelletest::LoopbackProxyEnvironment environment;
    std::unique_ptr<orbelle::streaming::StreamProxy> proxy;

    // Order matters: the files exist before nginx starts, nginx exists before its origin port is
    // given to the environment, and the proxy is built on that environment last.
    Setup() {
        std::filesystem::create_directories(folder.path() + "/www");
        std::filesystem::create_directories(folder.path() + "/tmp");
        // ftruncate on the new empty file makes it 1 GiB long without writing data, so it is
        // sparse and reads back as zeros.
        int fd = ::open((folder.path() + "/www/big.bin").c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0 || ::ftruncate(fd, kBigBytes) != 0) {
            throw std::runtime_error("cannot make the sparse file");
        }
        ::close(fd);
        // Writes seg0.ts to seg99.ts, each 188 * 1000 = 188,000 bytes of 'G'. Each temporary
        // ofstream is flushed and closed at the end of its statement, before nginx starts.
        for (int i = 0; i < kSegments; ++i) {
            std::ofstream(folder.path() + "/www/seg" + std::to_string(i) + ".ts", std::ios::binary)
                << std::string(188 * 1000, 'G');
        }
        nginx = std::make_unique<Nginx>(folder);
        environment.addServiceInside(nginx->originPort());
        // Every fetch comes from 127.0.0.1: one peer, as many TVs as fetches.
        orbelle::streaming::ProxyLimits limits;
        limits.maxConnectionsPerPeer = kParallel;
        proxy = std::make_unique<orbelle::streaming::StreamProxy>(environment, limits);
        // A throw here leaves runningSetup empty; see setup().
        if (!proxy->start()) {
            throw std::runtime_error("the proxy does not listen");
        }
        proxy->handOut(originBase() + "/", kContext);
    }
    // Has no trailing slash; callers append paths that start with '/'.
    std::string originBase() const { return "http://127.0.0.1:" + std::to_string(nginx->originPort()); }
};

// Made at the first benchmark; destroyed before exit so that nginx and the
// temporary folder go with it.
std::unique_ptr<Setup> runningSetup;

// Built lazily on first use. If the Setup constructor throws, runningSetup stays null and the next
// call tries again. Callers are the benchmark bodies on the running thread, before parallel spawns
// its workers.
Setup& setup() {
    if (!runningSetup) {
        runningSetup = std::make_unique<Setup>();
    }
    return *runningSetup;
}

enum Path { Direct, NginxRelay, OurProxy };

std::string urlOf(Path path, const std::string& file) {
    Setup& s = setup();
    switch (path) {
    case Direct:
        return s.originBase() + file;
    case NginxRelay:
        return "http://127.0.0.1:" + std::to_string(s.nginx->relayPort()) + file;
    case OurProxy:
        return s.proxy->handOut(s.originBase() + file, kContext);
    }
    return {};
}

// Reports every byte as consumed. Returning less makes libcurl stop the transfer with a write
// error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// One fetch as a TV makes it; the seconds to its first byte.
double fetch(const std::string& url, const std::string& range = {}) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    // An empty string tells libcurl to use no proxy, even if proxy environment variables are set,
    // so every fetch goes straight to the chosen port.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    if (!range.empty()) {
        // A range such as "0-53687090" is sent as a Range header. nginx then answers 206 instead
        // of 200.
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
    }
    CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Read even after a failed perform; it stays 0 when no response arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    double firstByte = 0;
    // Seconds from the start of the request until the first body byte, including the connect. This
    // is the figure the first_byte benchmarks average.
    curl_easy_getinfo(curl, CURLINFO_STARTTRANSFER_TIME, &firstByte);
    // The handle is freed before a possible throw, so a failed fetch does not keep it.
    curl_easy_cleanup(curl);
    // Both 200 and 206 count as success because parallel asks for ranges.
    if (result != CURLE_OK || (status != 200 && status != 206)) {
        throw std::runtime_error("fetch of " + url + " failed");
    }
    return firstByte;
}

// The URL is made once, outside the timed loop, so a proxy hand-out is not counted. Each iteration
// fetches the whole file.
void throughput(benchmark::State& state, Path path) {
    std::string url = urlOf(path, "/big.bin");
    for (auto _ : state) {
        fetch(url);
    }
    state.SetBytesProcessed(state.iterations() * kBigBytes);
}

// All 100 URLs are built before timing. With UseManualTime, the reported time per iteration is the
// mean time to first byte. For example, a total of 0.05 s over 100 segments reports 500 us. The
// wall time of the loop body is ignored.
void firstByte(benchmark::State& state, Path path) {
    std::vector<std::string> urls;
    for (int i = 0; i < kSegments; ++i) {
        urls.push_back(urlOf(path, "/seg" + std::to_string(i) + ".ts"));
    }
    for (auto _ : state) {
        double total = 0;
        for (const auto& url : urls) {
            total += fetch(url);
        }
        state.SetIterationTime(total / kSegments);
    }
}

// Each iteration splits the file into 20 ranges fetched concurrently, one thread each. The lambda
// copies url and range, since range dies at the end of its loop step. A throw from fetch leaves
// the thread function and ends the process through std::terminate.
void parallel(benchmark::State& state, Path path) {
    std::string url = urlOf(path, "/big.bin");
    for (auto _ : state) {
        std::vector<std::thread> fetches;
        for (int i = 0; i < kParallel; ++i) {
            std::string range = std::to_string(i * kParallelBytes) + "-" + std::to_string((i + 1) * kParallelBytes - 1);
            fetches.emplace_back([url, range] { fetch(url, range); });
        }
        // Joining all threads before the next iteration makes the iteration time that of the
        // slowest range.
        for (auto& thread : fetches) {
            thread.join();
        }
    }
    state.SetBytesProcessed(state.iterations() * kBigBytes);
}

} // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Called before any thread uses libcurl, because parallel calls curl_easy_init from several
    // threads at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::pair<const char*, Path> paths[] = {{"direct", Direct}, {"nginx", NginxRelay}, {"proxy", OurProxy}};
    std::vector<orbellebench::RatioGoal> goals;
    for (const auto& [name, path] : paths) {
        // Registers names such as "throughput/direct". The extra argument passes the path to the
        // benchmark function. Each of these runs for at least 2 s of real time.
        benchmark::RegisterBenchmark((std::string("throughput/") + name).c_str(), throughput, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
        // Exactly five iterations, each timed by the SetIterationTime value from firstByte.
        benchmark::RegisterBenchmark((std::string("first_byte/") + name).c_str(), firstByte, path)
            ->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(5);
        benchmark::RegisterBenchmark((std::string("parallel20/") + name).c_str(), parallel, path)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
    }
    // For each measure, pairs the proxy's entry with the nginx relay at 1.5 and with the direct
    // fetch at 2.0. These names must match those registered above.
    for (const char* what : {"throughput", "first_byte", "parallel20"}) {
        goals.push_back({std::string(what) + "/proxy", std::string(what) + "/nginx", 1.5});
        goals.push_back({std::string(what) + "/proxy", std::string(what) + "/direct", 2.0});
    }
    std::printf("direct: nginx serving the files; nginx: nginx relaying them (proxy_pass, proxy_buffering off, "
                "the anchor); proxy: the stream proxy relaying them\n");
    // Runs after registration and parses the --benchmark flags out of argv.
    benchmark::Initialize(&argc, argv);
    orbellebench::RatioReporter reporter(goals);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Runs the Setup destructor before returning; it is a no-op if no benchmark ran.
    runningSetup.reset();
    return 0;
}
