// The local web server against its anchor, nginx serving the same folder
// with sendfile, both on loopback in this run: one libcurl client on a
// kept-alive connection asks 2000 random 256 KiB ranges of a 2 GiB sparse
// file, then reads it whole three times. Printed: requests/s and MB/s of
// each, ours as a ratio to nginx, and this process's peak resident size
// before the server started and after all the runs (it should stay flat:
// files are streamed, never read into memory).
//
// usage: webserver_bench [--ranges N] [--whole N]

#include "streaming/LocalWebServer.h"

#include "bench/LoopbackNginx.h"

#include "support/TempFolder.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

using orbelle::streaming::LocalWebServer;
using orbelle::streaming::ServedFolders;

// 2 << 30 is 2147483648 bytes (2048 MiB). main makes the file with ftruncate, so it is sparse on
// disk and reads back as zero bytes.
constexpr uint64_t kFileSize = uint64_t{2} << 30;
constexpr uint64_t kRangeSize = 256 * 1024;
constexpr const char* kFileName = "large.mp4";

// Returns the VmHWM line of /proc/self/status, the kernel's peak resident size for this process in
// KiB. std::stol skips the spaces after the colon and stops at " kB". Returns -1 when no such line
// is found.
long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// libcurl write callback. It adds each chunk's size to the uint64_t given as CURLOPT_WRITEDATA and
// drops the bytes. Returning exactly size * count keeps the transfer going; any other value would
// make libcurl abort it.
size_t discard(char*, size_t size, size_t count, void* received) {
    *static_cast<uint64_t*>(received) += size * count;
    return size * count;
}

// ok starts true and becomes false at the first wrong answer. Both loops in measure stop as soon
// as it does.
struct Figures {
    double requestsPerSecond = 0;
    double rangeMegabytesPerSecond = 0;
    double wholeMegabytesPerSecond = 0;
    bool ok = true;
};

// One kept-alive client; every answer is checked for its status and size.
Figures measure(const std::string& url, int ranges, int wholeReads) {
    Figures figures;
    CURL* curl = curl_easy_init();
    uint64_t received = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // "*" turns proxies off for every host, so proxy environment variables cannot reroute loopback
    // requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // A fixed seed and a new generator on each call give nginx and LocalWebServer the very same
    // sequence of ranges.
    std::mt19937_64 random(20261213);
    // The upper bound is kFileSize - kRangeSize, so the last possible range ends exactly on the
    // file's final byte.
    std::uniform_int_distribution<uint64_t> starts(0, kFileSize - kRangeSize);

    const auto rangesStart = std::chrono::steady_clock::now();
    for (int i = 0; i < ranges && figures.ok; ++i) {
        const uint64_t first = starts(random);
        // The HTTP range end is inclusive: first = 0 gives "0-262143", which is 262144 bytes.
        const std::string range = std::to_string(first) + "-" + std::to_string(first + kRangeSize - 1);
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        // discard accumulates across calls, so the count is reset before each request.
        received = 0;
        long status = 0;
        // A correct answer is 206 with exactly kRangeSize bytes. A server that ignored Range would
        // answer 200 with the whole file and fail here.
        figures.ok = curl_easy_perform(curl) == CURLE_OK &&
                     curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 206 &&
                     received == kRangeSize;
    }
    const double rangeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rangesStart).count();
    // For example, 2000 ranges in 2 s give 1000 requests/s and 2000 * 262144 / 1e6 / 2 = 262.1
    // MB/s, in decimal megabytes.
    figures.requestsPerSecond = ranges / rangeSeconds;
    figures.rangeMegabytesPerSecond = ranges * static_cast<double>(kRangeSize) / 1e6 / rangeSeconds;

    // Clearing the range lets the same handle, and so its kept-alive connection, ask for the whole
    // file. Each answer must then be 200 with all 2147483648 bytes.
    curl_easy_setopt(curl, CURLOPT_RANGE, nullptr);
    const auto wholeStart = std::chrono::steady_clock::now();
    for (int i = 0; i < wholeReads && figures.ok; ++i) {
        received = 0;
        long status = 0;
        figures.ok = curl_easy_perform(curl) == CURLE_OK &&
                     curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200 &&
                     received == kFileSize;
    }
    const double wholeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wholeStart).count();
    figures.wholeMegabytesPerSecond = wholeReads * static_cast<double>(kFileSize) / 1e6 / wholeSeconds;
    curl_easy_cleanup(curl);
    return figures;
}

// The rates are printed even after a failed check, with "WRONG ANSWER" appended.
void print(const char* name, const Figures& figures) {
    std::printf("%-16s %10.1f requests/s %10.1f MB/s (ranges) %10.1f MB/s (whole)%s\n", name,
                figures.requestsPerSecond, figures.rangeMegabytesPerSecond, figures.wholeMegabytesPerSecond,
                figures.ok ? "" : "  WRONG ANSWER");
}

} // namespace

int main(int argc, char** argv) {
    int ranges = 2000;
    int wholeReads = 3;
    // Flags are read in pairs. An unknown flag or a lone trailing argument is ignored, and atoi
    // turns a non-number into 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ranges") == 0) {
            ranges = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--whole") == 0) {
            wholeReads = std::atoi(argv[i + 1]);
        }
    }
    // The global init must come before measure creates any easy handle.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    orbelletest::TempFolder folder("webserver-bench");
    const std::string documents = folder.file("Documents");
    const std::string tmp = folder.file("tmp");
    std::filesystem::create_directories(documents);
    std::filesystem::create_directories(tmp);
    {
        // O_TRUNC together with ftruncate guarantees the size is exactly kFileSize, even if a file
        // was left there before.
        const int fd = ::open((tmp + "/" + kFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kFileSize)) != 0) {
            std::fprintf(stderr, "webserver_bench: cannot make the file\n");
            return 1;
        }
        ::close(fd);
    }

    // The anchor: nginx in the foreground, one worker, sendfile, the same
    // folder under the same path.
    const uint16_t nginxPort = orbellebench::freeLoopbackPort();
    // The alias maps the URL path /tmp/ onto the tmp folder, so nginx finds the file under the
    // same path that is requested from LocalWebServer.
    const std::string nginxRoot = folder.file("nginx");
    std::unique_ptr<orbellebench::LoopbackNginx> nginx;
    try {
        nginx = std::make_unique<orbellebench::LoopbackNginx>(
            nginxRoot,
            "  sendfile on;\n  server {\n    listen 127.0.0.1:" + std::to_string(nginxPort) +
                ";\n    location /tmp/ { alias " + tmp + "/; }\n  }\n",
            std::vector<uint16_t>{nginxPort});
    } catch (const std::exception& e) {
        // Nothing has been started in this process yet, so a failed nginx setup simply ends the
        // run.
        std::fprintf(stderr, "webserver_bench: %s\n", e.what());
        return 1;
    }

    // Measured after nginx is up, since nginx is another process and is not counted, but before
    // LocalWebServer starts. The difference therefore covers our server and both runs.
    const long peakBefore = peakResidentKib();
    LocalWebServer server(ServedFolders{tmp});
    if (!server.start()) {
        std::fprintf(stderr, "webserver_bench: the web server did not start\n");
        return 1;
    }
    const std::string path = std::string("/tmp/") + kFileName;
    std::printf("%d random %llu KiB ranges and %d whole reads of a %llu MiB file, one kept-alive client\n", ranges,
                static_cast<unsigned long long>(kRangeSize / 1024), wholeReads,
                static_cast<unsigned long long>(kFileSize >> 20));
    // nginx is measured first and LocalWebServer second, each through its own curl handle and the
    // same range sequence.
    const Figures anchor = measure("http://127.0.0.1:" + std::to_string(nginxPort) + path, ranges, wholeReads);
    const Figures ours = measure("http://127.0.0.1:" + std::to_string(server.port()) + path, ranges, wholeReads);
    server.stop();
    // Taken after stop. VmHWM is a peak, so it still holds the highest value reached during either
    // run.
    const long peakAfter = peakResidentKib();

    print("nginx (anchor)", anchor);
    print("LocalWebServer", ours);
    // A ratio above 1 means LocalWebServer was faster than nginx on that figure.
    std::printf("ratio to nginx: requests/s %.2f, MB/s (ranges) %.2f, MB/s (whole) %.2f\n",
                ours.requestsPerSecond / anchor.requestsPerSecond,
                ours.rangeMegabytesPerSecond / anchor.rangeMegabytesPerSecond,
                ours.wholeMegabytesPerSecond / anchor.wholeMegabytesPerSecond);
    std::printf("peak resident size of this process: %ld KiB before, %ld KiB after (%+ld KiB)\n", peakBefore,
                peakAfter, peakAfter - peakBefore);
    nginx.reset();
    curl_global_cleanup();
    // The exit status is nonzero when either server gave a wrong answer.
    return anchor.ok && ours.ok ? 0 : 1;
}
