// The stream proxy on loopback: a Python origin handed out by its literal
// 127.0.0.1, raw sockets and curl as the TV.

#include "streaming/StreamProxy.h"
#include "support/ChildProcess.h"
#include "support/JsonLines.h"
#include "support/LoopbackBuffers.h"
#include "support/LoopbackProxyEnvironment.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orbelle::streaming {
namespace {

using namespace std::chrono_literals;
using orbelletest::ChildProcess;
using orbelletest::TempFolder;
using orbelletest::Watchdog;

constexpr char kUserAgent[] = "TestAgent/1.0 (TV test)";
constexpr char kReferer[] = "https://page.example/watch?v=1";
#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's shadow memory grows with every byte the queue holds.
constexpr long kStallGrowthLimitKiB = 64 * 1024;
#else
constexpr long kStallGrowthLimitKiB = 16 * 1024;
#endif

// What the fixture's hand-outs present upstream.
const RelayContext kContext{kReferer, kUserAgent};

// A TV connection: a plain socket, every wait bounded; from another
// loopback address when told, as another host of the LAN.
class Tv {
public:
    explicit Tv(uint16_t port, const char* from = nullptr) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &source.sin_addr);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                return;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Tv() { close(); }
    Tv(const Tv&) = delete;
    Tv& operator=(const Tv&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
    // For a peer that may close at any moment.
    bool trySend(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void setReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

    // Reads until the proxy closes (true) or the limit is up (false).
    bool readToEnd(std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char buffer[65536];
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                reset_ = got < 0 && errno == ECONNRESET;
                return true;
            }
            received_.append(buffer, static_cast<size_t>(got));
        }
    }
    // Whether readToEnd met a reset rather than a clean close.
    bool reset() const { return reset_; }
    // Reads until the text arrived (true) or the connection or time ended.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit = 20s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (received_.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watched{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            char buffer[4096];
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return false;
            }
            received_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    // Reads what arrives within the time, at most the bytes; false once the
    // proxy closed.
    bool readSome(size_t bytes, std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        size_t wanted = received_.size() + bytes;
        while (received_.size() < wanted) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
                return true;
            }
            char buffer[4096];
            ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, wanted - received_.size()), 0);
            if (got <= 0) {
                return false;
            }
            received_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    const std::string& received() const { return received_; }
    std::string body() const {
        size_t end = received_.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : received_.substr(end + 4);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool reset_ = false;
    std::string received_;
};

// Whether a TV would take what it read to the end for a whole reply: a
// head, then a body that met its length, ended with its last chunk, or,
// with neither, ended with a clean close.
bool seenWhole(const Tv& tv) {
    const std::string& received = tv.received();
    const size_t headEnd = received.find("\r\n\r\n");
    if (tv.reset() || headEnd == std::string::npos) {
        return false;
    }
    const std::string head = received.substr(0, headEnd + 2);
    const std::string body = received.substr(headEnd + 4);
    if (size_t length = head.find("\r\nContent-Length: "); length != std::string::npos) {
        return body.size() == std::stoul(head.substr(length + 18));
    }
    if (head.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos) {
        return body.ends_with("\r\n0\r\n\r\n");
    }
    return true;
}

std::string get(const std::string& target, const std::string& headers = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: tv\r\n" + headers + "\r\n";
}

// Threads of this process with the name, or all of them for an empty name.
int countThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        count += name.empty() || text == name ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

int countThreads() { return countThreadsNamed(""); }

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class StreamProxyLoopback : public testing::Test {
protected:
    void SetUp() override {
        writeFile("video.mp4", std::string(300'000, 'v'));
        writeFile("clip.bin", std::string(1000, 'b'));
        ASSERT_NO_FATAL_FAILURE(startOrigin(origin_, originPort_));
    }

    // One more origin on loopback, serving the same folder on a port of its
    // own; one the proxy may reach unless it stands for another service of
    // the machine.
    void startOrigin(std::unique_ptr<ChildProcess>& process, uint16_t& port, bool reachable = true,
                     const std::string& address = "127.0.0.1") {
        process = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", ORIGIN_SERVER, "--bind", address, "--root", root_.path()});
        auto ready = process->readLine(20s);
        ASSERT_TRUE(ready.has_value()) << "the origin did not start";
        port = static_cast<uint16_t>(orbelletest::jsonNumber(*ready, "port"));
        ASSERT_NE(port, 0) << *ready;
        if (reachable) {
            environment_.addServiceInside(port, address);
        }
    }

    void startProxy(ProxyLimits limits = {}) {
        proxy_ = std::make_unique<StreamProxy>(environment_, limits);
        ASSERT_TRUE(proxy_->start());
        ASSERT_NE(proxy_->port(), 0);
    }

    void writeFile(const std::string& name, const std::string& bytes) {
        std::ofstream(root_.file(name), std::ios::binary) << bytes;
    }
    std::string originUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(originPort_) + path;
    }
    // The path the TV asks for, from the address handed out.
    std::string handOutPath(const std::string& path) { return pathOf(proxy_->handOut(originUrl(path), kContext)); }
    // The path the TV asks for, from an address handed out.
    std::string pathOf(const std::string& address) {
        std::string prefix = "http://127.0.0.1:" + std::to_string(proxy_->port());
        EXPECT_TRUE(address.starts_with(prefix)) << address;
        return address.substr(prefix.size());
    }
    // The origin's log lines so far for requests whose path holds the text.
    std::vector<std::string> originRequests(const std::string& pathPart) { return requestsTo(*origin_, pathPart); }
    static std::vector<std::string> requestsTo(ChildProcess& origin, const std::string& pathPart) {
        origin.readAll(200ms);
        std::vector<std::string> found;
        for (const auto& line : orbelletest::linesWith(origin.output(), "\"event\": \"request\"")) {
            if (orbelletest::jsonText(line, "path").find(pathPart) != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }

    Watchdog watchdog_{std::chrono::seconds(100), "stream proxy loopback test"};
    TempFolder root_{"streamproxy"};
    orbelletest::LoopbackProxyEnvironment environment_;
    std::unique_ptr<ChildProcess> origin_;
    uint16_t originPort_ = 0;
    std::unique_ptr<StreamProxy> proxy_;
};

TEST_F(StreamProxyLoopback, RelaysAHandedOutOriginWithTheBrowsersHeaders) {
    startProxy();
    std::string path = handOutPath("/video.mp4");
    ASSERT_EQ(path, "/dlnaproxy/127.0.0.1:" + std::to_string(originPort_) + "/video.mp4");
    Tv tv(proxy_->port());
    tv.send(get(path, "Range: bytes=100-\r\nIf-Range: x\r\n"));
    ASSERT_TRUE(tv.readToEnd());
    EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\n"
                                          "Accept-Ranges: bytes\r\nContent-Range: bytes 100-299999/300000\r\n"
                                          "Content-Length: 299900\r\nAccess-Control-Allow-Origin: *\r\n"
                                          "Connection: close\r\n\r\n"))
        << tv.received().substr(0, 300);
    EXPECT_EQ(tv.body(), std::string(299'900, 'v'));

    auto requests = originRequests("/video.mp4");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(orbelletest::jsonText(requests[0], "user_agent"), kUserAgent);
    EXPECT_EQ(orbelletest::jsonText(requests[0], "referer"), kReferer);
    EXPECT_EQ(orbelletest::jsonText(requests[0], "origin"), "https://page.example");
    EXPECT_EQ(orbelletest::jsonText(requests[0], "range"), "bytes=100-");
}

// Each relay presents what its own origin was handed out with: site A's
// video, then site B's, are fetched (B's first) each with its own page and
// agent, and what A's playlist names on a third origin with A's (the
// third is handed out too, with a context of its own: the playlist's
// registration comes later and wins).
TEST_F(StreamProxyLoopback, EachOriginIsFetchedWithTheRefererItWasHandedOutWith) {
    std::unique_ptr<ChildProcess> siteB, segments;
    uint16_t siteBPort = 0, segmentsPort = 0;
    ASSERT_NO_FATAL_FAILURE(startOrigin(siteB, siteBPort));
    ASSERT_NO_FATAL_FAILURE(startOrigin(segments, segmentsPort));
    const std::string segment = "http://127.0.0.1:" + std::to_string(segmentsPort) + "/clip.bin?part=1";
    writeFile("a.m3u8", "#EXTM3U\n#EXTINF:4,\n" + segment + "\n");
    startProxy();
    const RelayContext siteA{"https://site-a.example/watch?v=1", "AgentA/1"};
    const RelayContext pageB{"https://site-b.example/videos/page.html", "AgentB/2"};
    pathOf(proxy_->handOut("http://127.0.0.1:" + std::to_string(segmentsPort) + "/",
                           RelayContext{"https://elsewhere.example/", "Elsewhere/0"}));
    const std::string playlistA = pathOf(proxy_->handOut(originUrl("/a.m3u8"), siteA));
    const std::string videoB =
        pathOf(proxy_->handOut("http://127.0.0.1:" + std::to_string(siteBPort) + "/video.mp4", pageB));

    Tv tvB(proxy_->port());
    tvB.send(get(videoB, "Range: bytes=0-9\r\n"));
    ASSERT_TRUE(tvB.readToEnd());
    EXPECT_EQ(tvB.body(), std::string(10, 'v'));
    Tv tvA(proxy_->port());
    tvA.send(get(playlistA));
    ASSERT_TRUE(tvA.readToEnd());
    const auto named = orbelletest::linesWith(tvA.body(), "/dlnaproxy/127.0.0.1:" + std::to_string(segmentsPort));
    ASSERT_EQ(named.size(), 1u) << tvA.body();
    Tv tvSegment(proxy_->port());
    tvSegment.send(get(named[0].substr(named[0].find("/dlnaproxy/"))));
    ASSERT_TRUE(tvSegment.readToEnd());
    EXPECT_EQ(tvSegment.body(), std::string(1000, 'b'));

    struct Seen {
        const char* what;
        std::vector<std::string> requests;
        const RelayContext& context;
        const char* origin;
    };
    const Seen seen[] = {
        {"site B's origin", requestsTo(*siteB, "/video.mp4"), pageB, "https://site-b.example"},
        {"site A's origin", originRequests("/a.m3u8"), siteA, "https://site-a.example"},
        {"the origin A's playlist names", requestsTo(*segments, "/clip.bin"), siteA, "https://site-a.example"},
    };
    for (const Seen& s : seen) {
        ASSERT_EQ(s.requests.size(), 1u) << s.what;
        EXPECT_EQ(orbelletest::jsonText(s.requests[0], "referer"), s.context.referer) << s.what;
        EXPECT_EQ(orbelletest::jsonText(s.requests[0], "origin"), s.origin) << s.what;
        EXPECT_EQ(orbelletest::jsonText(s.requests[0], "user_agent"), s.context.userAgent) << s.what;
    }
}

TEST_F(StreamProxyLoopback, AHandOutWithoutARefererSendsNeitherRefererNorOrigin) {
    startProxy();
    Tv tv(proxy_->port());
    tv.send(get(pathOf(proxy_->handOut(originUrl("/clip.bin"), RelayContext{"", kUserAgent}))));
    ASSERT_TRUE(tv.readToEnd());
    auto requests = originRequests("/clip.bin");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\"referer\": null"), std::string::npos) << requests[0];
    EXPECT_NE(requests[0].find("\"origin\": null"), std::string::npos) << requests[0];
    EXPECT_EQ(orbelletest::jsonText(requests[0], "user_agent"), kUserAgent);
}

// A referer a page made up (control characters and all) never becomes
// header lines of its own: the relay goes without Referer and Origin, and
// the origin sees only the proxy's lines.
TEST_F(StreamProxyLoopback, ARefererWithControlCharactersAddsNoHeaderLine) {
    startProxy();
    const std::pair<const char*, std::string> cases[] = {
        {"/clip.bin?crlf", "http://page.example/p.html\r\nX-Injected: 1"},
        {"/clip.bin?lf", "http://page.example/p.html\nX-Injected: 1"},
    };
    for (const auto& [path, referer] : cases) {
        Tv tv(proxy_->port());
        tv.send(get(pathOf(proxy_->handOut(originUrl(path), RelayContext{referer, kUserAgent}))));
        ASSERT_TRUE(tv.readToEnd());
        EXPECT_EQ(tv.body(), std::string(1000, 'b'));
        auto requests = originRequests(path);
        ASSERT_EQ(requests.size(), 1u) << path;
        const std::string& seen = requests[0];
        EXPECT_EQ(seen.find("X-Injected"), std::string::npos) << seen;
        EXPECT_NE(seen.find("\"referer\": null"), std::string::npos) << seen;
        EXPECT_NE(seen.find("\"origin\": null"), std::string::npos) << seen;
        EXPECT_EQ(orbelletest::jsonText(seen, "user_agent"), kUserAgent);
    }
}

TEST_F(StreamProxyLoopback, CurlAsTheTvGetsTheBodyByteForByte) {
    startProxy();
    std::string address = proxy_->handOut(originUrl("/clip.bin"), kContext);
    auto result = orbelletest::run({"curl", "-sS", "-D", "-", address});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nAccess-Control-Allow-Origin: *\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("Content-Type"), std::string::npos);
    EXPECT_TRUE(result.output.ends_with(std::string(1000, 'b')));
}

// Relays are transfers on the socket thread: fetching makes no thread,
// one after another or several at once.
TEST_F(StreamProxyLoopback, RelaysMakeNoThreads) {
    startProxy();
    const int threads = countThreads();
    std::string address = proxy_->handOut(originUrl("/clip.bin"), kContext);
    for (int fetch = 0; fetch < 5; ++fetch) {
        auto result = orbelletest::run({"curl", "-sS", address});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.output, std::string(1000, 'b'));
    }
    std::vector<std::unique_ptr<Tv>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<Tv>(proxy_->port()));
        streams.back()->send(get(handOutPath("/endless?type=video/mp2t&n=" + std::to_string(i))));
    }
    for (auto& tv : streams) {
        ASSERT_TRUE(tv->readUntil("\r\n\r\n"));
    }
    EXPECT_EQ(countThreads(), threads);
    EXPECT_EQ(countThreadsNamed("download_thread"), 0);
}

TEST_F(StreamProxyLoopback, HeadRulesCloseWithoutAByte) {
    startProxy();
    std::string origin = "127.0.0.1:" + std::to_string(originPort_);
    // Before any allowed request, a relative target has nothing to resolve against.
    const std::string closedRequests[] = {
        get("/clip.bin"),
        get("/"),
        "HEAD /dlnaproxy/" + origin + "/clip.bin HTTP/1.1\r\n\r\n",
        "GET http://" + origin + "/clip.bin HTTP/1.1\r\n\r\n",
        "\r\n",
        "GET /dlnaproxy/" + origin + "/clip\xff.bin HTTP/1.1\r\n\r\n",
        get("/dlnaproxy/127.0.0.1:notaport/clip.bin"),
    };
    for (const auto& request : closedRequests) {
        Tv tv(proxy_->port());
        tv.send(request);
        ASSERT_TRUE(tv.readToEnd()) << request;
        EXPECT_EQ(tv.received(), "") << request;
    }
    EXPECT_TRUE(originRequests("/clip.bin").empty());
}

TEST_F(StreamProxyLoopback, RelativeTargetsResolveAgainstTheLastAllowedOne) {
    startProxy();
    std::string master = handOutPath("/video.mp4");
    {
        Tv tv(proxy_->port());
        tv.send(get(master));
        ASSERT_TRUE(tv.readToEnd());
    }
    Tv tv(proxy_->port());
    tv.send(get("/clip.bin"));
    ASSERT_TRUE(tv.readToEnd());
    EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 200 OK\r\n")) << tv.received();
    EXPECT_EQ(tv.body(), std::string(1000, 'b'));
}

TEST_F(StreamProxyLoopback, OriginsNotHandedOutGet403AndNothingReachesThem) {
    startProxy();
    handOutPath("/video.mp4");
    // The same host on another port was not handed out.
    Tv tv(proxy_->port());
    tv.send(get("/dlnaproxy/127.0.0.1:" + std::to_string(originPort_ + 1) + "/x.ts"));
    ASSERT_TRUE(tv.readToEnd());
    EXPECT_EQ(tv.received(), "HTTP/1.1 403 Forbidden\r\nAccess-Control-Allow-Origin: *\r\nConnection: close\r\n"
                             "Content-Length: 0\r\n\r\n");
    Tv named(proxy_->port());
    named.send(get("/dlnaproxy/localhost:" + std::to_string(originPort_) + "/clip.bin"));
    ASSERT_TRUE(named.readToEnd());
    EXPECT_TRUE(named.received().starts_with("HTTP/1.1 403 Forbidden\r\n")) << named.received();
    EXPECT_TRUE(originRequests("/clip.bin").empty());
}

// A hand-out naming an address inside this machine, in any spelling, lets
// nothing through: another service on loopback (not one the owner named)
// stays out of reach, by the address handed out and by any other path, and
// no request reaches it.
TEST_F(StreamProxyLoopback, AHandOutOfAnInsideAddressReachesNothingInside) {
    std::unique_ptr<ChildProcess> service;
    uint16_t servicePort = 0;
    ASSERT_NO_FATAL_FAILURE(startOrigin(service, servicePort, false));
    startProxy();
    const std::string port = std::to_string(servicePort);
    const std::string handedOut[] = {
        "http://127.0.0.1:" + port + "/m/720.m3u8",
        "http://localhost:" + port + "/m/720.m3u8",
        "http://0x7f.1:" + port + "/m/720.m3u8",
        "http://2130706433:" + port + "/m/720.m3u8",
    };
    for (const auto& url : handedOut) {
        const std::string path = pathOf(proxy_->handOut(url, kContext));
        for (const std::string& target : {path, "/dlnaproxy/127.0.0.1:" + port + "/clip.bin"}) {
            Tv tv(proxy_->port());
            tv.send(get(target));
            ASSERT_TRUE(tv.readToEnd()) << target;
            EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 403 Forbidden\r\n"))
                << url << " handed out, " << target << ": " << tv.received().substr(0, 200);
        }
    }
    EXPECT_TRUE(requestsTo(*service, "/").empty());
}

// A page the user opened on this machine has its own origin relayed to the
// TV it is cast to (here 127.0.0.2), by its literal or as "localhost",
// while the grant lasts: not to another host (127.0.0.3), not another
// port of the machine, also not by a redirect, and nothing once the grant
// ended or the proxy stopped. Its end ends the stream it let through.
TEST_F(StreamProxyLoopback, APageOnThisMachineHasItsOriginRelayedToItsTvWhileGranted) {
    std::unique_ptr<ChildProcess> service, other;
    uint16_t servicePort = 0, otherPort = 0;
    ASSERT_NO_FATAL_FAILURE(startOrigin(service, servicePort, false));
    ASSERT_NO_FATAL_FAILURE(startOrigin(other, otherPort, false));
    startProxy();
    const std::string base = "http://127.0.0.1:" + std::to_string(servicePort);
    const std::string otherBase = "http://127.0.0.1:" + std::to_string(otherPort);
    const std::string page = base + "/dir/page.html";
    const auto status = [&](const std::string& url, const char* from) {
        Tv tv(proxy_->port(), from);
        EXPECT_TRUE(tv.connected()) << from;
        tv.send(get(pathOf(proxy_->handOut(url, kContext))));
        EXPECT_TRUE(tv.readToEnd()) << url;
        return tv.received().substr(0, tv.received().find("\r\n"));
    };
    const auto clipsFetched = [&] {
        const auto requests = requestsTo(*service, "/clip.bin");
        return std::count_if(requests.begin(), requests.end(),
                             [](const std::string& line) { return orbelletest::jsonText(line, "path") == "/clip.bin"; });
    };

    // Nothing but a page on this machine, and its own origin, is granted.
    EXPECT_EQ(proxy_->grantPageOrigin(page, otherBase + "/clip.bin", {"127.0.0.2"}), 0u);
    EXPECT_EQ(proxy_->grantPageOrigin("http://page.example/", "http://page.example/clip.bin", {"127.0.0.2"}), 0u);
    EXPECT_EQ(proxy_->grantPageOrigin(page, base + "/clip.bin", {}), 0u);
    const auto grant = proxy_->grantPageOrigin(page, base + "/clip.bin", {"127.0.0.2"});
    ASSERT_NE(grant, 0u);

    EXPECT_EQ(status(base + "/clip.bin", "127.0.0.2"), "HTTP/1.1 200 OK");
    EXPECT_EQ(status(base + "/clip.bin", "127.0.0.3"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(status(otherBase + "/clip.bin", "127.0.0.2"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(status(base + "/redirect?to=" + otherBase + "/clip.bin", "127.0.0.2"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(clipsFetched(), 1);
    EXPECT_TRUE(requestsTo(*other, "/").empty());

    // "localhost" is a page's host of its own.
    const std::string named = "http://localhost:" + std::to_string(servicePort);
    EXPECT_EQ(status(named + "/clip.bin", "127.0.0.2"), "HTTP/1.1 403 Forbidden");
    const auto byName = proxy_->grantPageOrigin(named + "/", named + "/clip.bin", {"127.0.0.2"});
    ASSERT_NE(byName, 0u);
    EXPECT_EQ(status(named + "/clip.bin", "127.0.0.2"), "HTTP/1.1 200 OK");
    proxy_->endGrant(byName);

    // The grant's end ends the stream under way, and the origin is out of
    // reach again.
    Tv streaming(proxy_->port(), "127.0.0.2");
    streaming.send(get(pathOf(proxy_->handOut(base + "/endless?type=video/mp4", kContext))));
    ASSERT_TRUE(streaming.readUntil("\r\n\r\n"));
    proxy_->endGrant(grant);
    EXPECT_TRUE(streaming.readToEnd());
    EXPECT_EQ(status(base + "/clip.bin", "127.0.0.2"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(clipsFetched(), 2);

    // A grant ends with the proxy's run.
    ASSERT_NE(proxy_->grantPageOrigin(page, base + "/clip.bin", {"127.0.0.2"}), 0u);
    proxy_->stop();
    ASSERT_TRUE(proxy_->start());
    EXPECT_EQ(status(base + "/clip.bin", "127.0.0.2"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(clipsFetched(), 2);
}

// The TV cast to (127.0.0.2) reads one endless stream a stretch at a
// time: each stretch grows what it was sent, without a new request.
// Another host's stream (127.0.0.3) counts for nothing until it becomes
// the TV cast to, and from then on.
TEST_F(StreamProxyLoopback, WhatTheTvCastToIsSentGrowsAsItReadsOneStream) {
    startProxy();
    proxy_->tvCastTo({"127.0.0.2"});
    // Reads until the count grows past what it was at the call, at most what
    // the connection can hold already counted (loopback buffers grow to
    // many MiB).
    const auto takesAStretch = [&](Tv& reader) {
        const uint64_t at = proxy_->sentToTvCastTo();
        const size_t until = reader.received().size() + orbelletest::loopbackHeldAtMost();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (proxy_->sentToTvCastTo() == at) {
            if (std::chrono::steady_clock::now() > deadline || reader.received().size() > until ||
                !reader.readSome(16 * 1024, 100ms)) {
                return false;
            }
        }
        return true;
    };
    Tv other(proxy_->port(), "127.0.0.3");
    other.send(get(handOutPath("/endless?type=video/mp2t")));
    ASSERT_TRUE(other.readUntil("\r\n\r\n"));
    const uint64_t before = proxy_->sentToTvCastTo();
    ASSERT_TRUE(other.readSome(256 * 1024, 2s));
    EXPECT_EQ(proxy_->sentToTvCastTo(), before);

    Tv tv(proxy_->port(), "127.0.0.2");
    tv.send(get(handOutPath("/endless?type=video/webm")));
    ASSERT_TRUE(tv.readUntil("\r\n\r\n"));
    for (int stretch = 0; stretch < 4; ++stretch) {
        EXPECT_TRUE(takesAStretch(tv)) << "stretch " << stretch;
    }
    tv.close();

    proxy_->tvCastTo({"127.0.0.3"});
    EXPECT_TRUE(takesAStretch(other));
}

TEST_F(StreamProxyLoopback, RedirectsToRefusedAddressesOrOtherSchemesGet403) {
    // An origin that answers only redirects: another loopback port, and a file.
    startProxy();
    // By name too: the loop waits for the look-up (the machine's own name
    // is looked up on a thread of libcurl's) and checks where it connects.
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const std::string otherPort = std::to_string(originPort_ == 65535 ? 1 : originPort_ + 1);
    const std::string targets[] = {
        "http://127.0.0.1:" + otherPort + "/x",
        // Other spellings of loopback and unspecified addresses (relays
        // resolve IPv4 only: an IPv6 literal reaches nothing).
        "http://2130706433:" + otherPort + "/x",
        "http://0x7f.1:" + otherPort + "/x",
        "http://0:" + otherPort + "/x",
        "http://169.254.169.254:" + otherPort + "/x",
        "file:///etc/passwd",
        "http://localhost:" + std::to_string(originPort_) + "/clip.bin",
        "http://" + std::string(hostName) + ":" + std::to_string(originPort_) + "/clip.bin",
    };
    for (const auto& target : targets) {
        std::string path = handOutPath("/redirect?to=" + target);
        Tv tv(proxy_->port());
        tv.send(get(path));
        ASSERT_TRUE(tv.readToEnd()) << target;
        EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 403 Forbidden\r\n")) << target << ": " << tv.received();
    }
    // A redirect to the handed-out literal itself is followed.
    std::string path = handOutPath("/redirect?to=/clip.bin");
    Tv tv(proxy_->port());
    tv.send(get(path));
    ASSERT_TRUE(tv.readToEnd());
    EXPECT_EQ(tv.body(), std::string(1000, 'b'));
}

// Nothing reaches a TV's address through the proxy, however it is named:
// a hand-out, a redirect, a relayed playlist's line, a relative request
// after them. Not even a service there that the owner named: a TV is no
// service of this machine's. (127.0.0.2 stands for the TV.)
TEST_F(StreamProxyLoopback, NoWayReachesATvsAddress) {
    std::unique_ptr<ChildProcess> tvService;
    uint16_t tvPort = 0;
    ASSERT_NO_FATAL_FAILURE(startOrigin(tvService, tvPort, true, "127.0.0.2"));
    environment_.addTv("127.0.0.2");
    const std::string tv = "http://127.0.0.2:" + std::to_string(tvPort);
    writeFile("tv.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + tv + "/clip.bin\n#EXT-X-ENDLIST\n");
    startProxy();

    const auto status = [&](const std::string& target) {
        Tv tvConnection(proxy_->port());
        tvConnection.send(get(target));
        EXPECT_TRUE(tvConnection.readToEnd()) << target;
        return tvConnection.received().substr(0, tvConnection.received().find("\r\n"));
    };
    const std::string forbidden = "HTTP/1.1 403 Forbidden";
    EXPECT_EQ(status(pathOf(proxy_->handOut(tv + "/clip.bin", kContext))), forbidden);
    EXPECT_EQ(status("/clip.bin"), forbidden);
    EXPECT_EQ(status(handOutPath("/redirect?to=" + tv + "/clip.bin")), forbidden);

    Tv playlist(proxy_->port());
    playlist.send(get(handOutPath("/tv.m3u8")));
    ASSERT_TRUE(playlist.readToEnd());
    const std::string rewritten = "http://127.0.0.1:" + std::to_string(proxy_->port()) + "/dlnaproxy/127.0.0.2:" +
                                  std::to_string(tvPort) + "/clip.bin";
    ASSERT_NE(playlist.body().find(rewritten + "\n"), std::string::npos) << playlist.body();
    EXPECT_EQ(status(pathOf(rewritten)), forbidden);
    EXPECT_TRUE(requestsTo(*tvService, "/").empty());
}

TEST_F(StreamProxyLoopback, TrickledPlaylistWithNonAsciiTitlesIsRewrittenWhole) {
    std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:4\n";
    int segments = 0;
    while (playlist.size() < 200'000) {
        playlist += "#EXTINF:4.0,S\xC3\xA9quence \xE2\x82\xAC " + std::to_string(segments) + "\n" +
                    originUrl("/clip.bin?n=" + std::to_string(segments)) + "\n";
        ++segments;
    }
    writeFile("list.m3u8", playlist);
    startProxy();
    std::string path = handOutPath("/list.m3u8?trickle=997&delay=0");
    Tv tv(proxy_->port());
    tv.send(get(path, "Range: bytes=0-\r\n"));
    ASSERT_TRUE(tv.readToEnd(60s));
    EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n"
                                          "Access-Control-Allow-Origin: *\r\nConnection: close\r\n\r\n"))
        << tv.received().substr(0, 300);
    std::string proxied = "http://127.0.0.1:" + std::to_string(proxy_->port()) + "/dlnaproxy/127.0.0.1:" +
                          std::to_string(originPort_) + "/clip.bin?n=";
    auto rewritten = orbelletest::linesWith(tv.body(), proxied);
    EXPECT_EQ(static_cast<int>(rewritten.size()), segments);
    EXPECT_EQ(orbelletest::linesWith(tv.body(), "S\xC3\xA9quence \xE2\x82\xAC ").size(), size_t(segments));
    EXPECT_TRUE(orbelletest::linesWith(tv.body(), "\nhttp://127.0.0.1:" + std::to_string(originPort_)).empty());

    // What the playlist named is fetched through the proxy.
    Tv segment(proxy_->port());
    segment.send(get(rewritten.back().substr(rewritten.back().find("/dlnaproxy/"))));
    ASSERT_TRUE(segment.readToEnd());
    EXPECT_EQ(segment.body(), std::string(1000, 'b'));
}

TEST_F(StreamProxyLoopback, APlaylistOverItsCapIsClosedWithoutAByte) {
    std::string playlist = "#EXTM3U\n";
    while (playlist.size() < 5000) {
        playlist += "#EXTINF:4,\n" + originUrl("/clip.bin") + "\n";
    }
    writeFile("big.m3u8", playlist);
    ProxyLimits limits;
    limits.maxPlaylistBytes = 4096;
    startProxy(limits);
    // By its type, and by its first bytes under another type.
    for (const std::string path : {"/big.m3u8", "/big.m3u8?type=text/plain"}) {
        Tv tv(proxy_->port());
        tv.send(get(handOutPath(path)));
        ASSERT_TRUE(tv.readToEnd()) << path;
        EXPECT_EQ(tv.received(), "") << path;
    }
}

TEST_F(StreamProxyLoopback, ANewRequestForTheSameVideoClosesTheOlderStream) {
    startProxy();
    std::string video = handOutPath("/endless?type=video/mp4");
    std::string other = handOutPath("/endless?type=video/mp4&other=1");
    Tv first(proxy_->port());
    first.send(get(video));
    ASSERT_TRUE(first.readUntil("\r\n\r\n"));
    Tv unrelated(proxy_->port());
    unrelated.send(get(other));
    ASSERT_TRUE(unrelated.readUntil("\r\n\r\n"));

    Tv second(proxy_->port());
    second.send(get(video));
    ASSERT_TRUE(second.readUntil("\r\n\r\n"));
    EXPECT_TRUE(first.readToEnd(20s)) << "the older stream stays open";
    EXPECT_FALSE(unrelated.readToEnd(300ms)) << "a stream of another URL was closed";
}

TEST_F(StreamProxyLoopback, ConnectionCaps) {
    // All TVs here are one peer: the per-peer cap and the overall cap.
    const std::pair<size_t, size_t> caps[] = {{64, 2}, {2, 16}};
    for (const auto& [total, perPeer] : caps) {
        ProxyLimits limits;
        limits.maxConnections = total;
        limits.maxConnectionsPerPeer = perPeer;
        startProxy(limits);
        Tv a(proxy_->port()), b(proxy_->port());
        a.send("GET /dlna");
        b.send("GET /dlna");
        Tv refused(proxy_->port());
        ASSERT_TRUE(refused.readToEnd()) << total << "/" << perPeer;
        EXPECT_EQ(refused.received(), "");
        EXPECT_FALSE(a.readToEnd(200ms)) << "an admitted connection was closed";
        proxy_->stop();
    }
}

TEST_F(StreamProxyLoopback, RelayCapAnswers503) {
    ProxyLimits limits;
    limits.maxRelays = 1;
    startProxy(limits);
    std::string endless = handOutPath("/endless?type=video/mp2t");
    Tv busy(proxy_->port());
    busy.send(get(endless));
    ASSERT_TRUE(busy.readUntil("\r\n\r\n"));
    Tv refused(proxy_->port());
    refused.send(get(handOutPath("/clip.bin")));
    ASSERT_TRUE(refused.readToEnd());
    EXPECT_TRUE(refused.received().starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused.received();
}

TEST_F(StreamProxyLoopback, HeadCapsClose) {
    ProxyLimits limits;
    limits.maxLineBytes = 64;
    limits.maxHeadLines = 3;
    limits.maxHeadBytes = 120;
    limits.lineTimeout = 100ms;
    limits.lineExtension = 100ms;
    limits.headTimeout = 500ms;
    startProxy(limits);
    std::string path = handOutPath("/clip.bin");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"long line", get(path, "X-Long: " + std::string(80, 'x') + "\r\n")},
        {"too many lines", get(path, "A: 1\r\nB: 2\r\nC: 3\r\n")},
        {"too many bytes", get(path, "A: " + std::string(40, 'x') + "\r\nB: " + std::string(40, 'x') + "\r\n")},
        {"half a line then nothing", "GET " + path},
    };
    for (const auto& c : cases) {
        Tv tv(proxy_->port());
        tv.send(c.bytes);
        ASSERT_TRUE(tv.readToEnd()) << c.name;
        EXPECT_EQ(tv.received(), "") << c.name;
    }
    EXPECT_TRUE(originRequests("/clip.bin").empty());
}

TEST_F(StreamProxyLoopback, WholeLinesThatTrickleInMeetTheHeadDeadline) {
    ProxyLimits limits;
    limits.headTimeout = 300ms;
    limits.maxHeadLines = 1000;
    limits.maxHeadBytes = 1 << 20;
    startProxy(limits);
    std::string path = handOutPath("/clip.bin");
    Tv tv(proxy_->port());
    tv.send("GET " + path + " HTTP/1.1\r\n");
    bool closed = false;
    for (int line = 0; line < 200 && !closed; ++line) {
        closed = tv.readToEnd(50ms);
        if (!closed) {
            tv.trySend("X-Line: " + std::to_string(line) + "\r\n");
        }
    }
    EXPECT_TRUE(closed) << "the head outlived its deadline";
    EXPECT_EQ(tv.received(), "");
    EXPECT_TRUE(originRequests("/clip.bin").empty());
}

TEST_F(StreamProxyLoopback, AStalledTvBoundsTheQueueAndItsHangUpEndsTheRelay) {
    startProxy();
    std::string endless = handOutPath("/endless?type=video/mp4");
    long before = residentKiB();
    {
        Tv tv(proxy_->port());
        tv.setReceiveBuffer(4096);
        tv.send(get(endless));
        ASSERT_TRUE(tv.readUntil("\r\n\r\n"));
        // The TV reads nothing more; watch the proxy's memory for a while.
        long highest = before;
        for (int i = 0; i < 40; ++i) {
            highest = std::max(highest, residentKiB());
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_LT(highest - before, kStallGrowthLimitKiB) << "KiB grown while the TV stalled";
    }
    EXPECT_TRUE(eventually([&] {
        origin_->readAll(100ms);
        return !orbelletest::linesWith(origin_->output(), "\"event\": \"closed\"").empty();
    })) << "the origin connection outlived the TV";
}

// A TV that stops reading pauses its relay's transfer and one that reads
// again resumes it, over and over, by the count of queued writes and by
// their bytes: the body arrives whole, without a byte lost or repeated.
TEST_F(StreamProxyLoopback, APausedTransferResumesWithoutLosingOrRepeatingAByte) {
    std::string counted;
    for (size_t line = 0; counted.size() < (4u << 20); ++line) {
        counted += std::to_string(line) + "\n";
    }
    writeFile("counted.bin", counted);
    struct Case {
        const char* name;
        size_t writes, resumeWrites, bytes, resumeBytes;
    } cases[] = {
        {"by writes", 3, 1, 8u << 20, 4u << 20},
        {"by bytes", 501, 250, 256 * 1024, 64 * 1024},
    };
    for (const Case& c : cases) {
        ProxyLimits limits;
        limits.backPressureWrites = c.writes;
        limits.backPressureResumeWrites = c.resumeWrites;
        limits.backPressureBytes = c.bytes;
        limits.backPressureResumeBytes = c.resumeBytes;
        startProxy(limits);
        // Socket buffers of their usual size: a tiny one would leave the
        // stream to zero-window probes once the TV reads again.
        Tv tv(proxy_->port());
        tv.send(get(handOutPath("/counted.bin")));
        ASSERT_TRUE(tv.readUntil("\r\n\r\n")) << c.name;
        bool open = true;
        for (int turn = 0; turn < 20 && open; ++turn) {
            std::this_thread::sleep_for(50ms);
            open = tv.readSome(128 * 1024, 200ms);
        }
        ASSERT_TRUE(!open || tv.readToEnd(60s)) << c.name;
        EXPECT_EQ(tv.body().size(), counted.size()) << c.name;
        EXPECT_TRUE(tv.body() == counted) << c.name << ": the body differs";
        proxy_->stop();
    }
    EXPECT_EQ(originRequests("/counted.bin").size(), 2u);
}

// An origin that holds its answer back holds up no other relay on the
// loop: another relay runs to its end while the first still waits. Once
// silent for the low-speed time, the first one's TV sees the close
// without a byte.
TEST_F(StreamProxyLoopback, AStalledOriginHoldsUpNoOtherRelayAndTimesOut) {
    ProxyLimits limits;
    limits.lowSpeedTime = 3s;
    startProxy(limits);
    Tv stalled(proxy_->port());
    stalled.send(get(handOutPath("/clip.bin?wait=15000")));
    ASSERT_TRUE(eventually([&] { return !originRequests("wait=15000").empty(); }));
    Tv other(proxy_->port());
    other.send(get(handOutPath("/video.mp4")));
    ASSERT_TRUE(other.readToEnd());
    EXPECT_EQ(other.body(), std::string(300'000, 'v'));
    EXPECT_TRUE(stalled.readSome(1, 0ms)) << "the stalled relay ended before the other one";
    ASSERT_TRUE(stalled.readToEnd(12s)) << "the stalled relay outlived its low-speed time";
    EXPECT_EQ(stalled.received(), "");
}

// A relay its origin cannot finish reaches the TV broken, with or without
// a length passed on: reset, never closed as if whole (a TV may take a
// short body for a whole one whatever its length said); a playlist, kept
// back until whole, never begins. A stall shorter than the low-speed time
// is bridged whole. The relays run side by side: libcurl judges the speed
// over its last few seconds, so a stall is noticed some seconds after the
// low-speed time.
TEST_F(StreamProxyLoopback, ARelayItsOriginCannotFinishReachesTheTvBroken) {
    const std::string video(65'536, 'v');
    writeFile("cut.mp4", video);
    writeFile("cut.m3u8", "#EXTM3U\n#EXTINF:4,\n" + originUrl("/clip.bin") + "\n");
    ProxyLimits limits;
    limits.lowSpeedTime = 1s;
    startProxy(limits);
    enum class Seen { Whole, Reset, Nothing };
    struct Case {
        const char* name;
        std::string path;
        bool lengthPassedOn;
        Seen seen;
    } cases[] = {
        {"stalls past the low-speed time", "/cut.mp4?stall_at=10240&stall=30000", true, Seen::Reset},
        {"stalls past the low-speed time, no video",
         "/cut.mp4?type=application/octet-stream&stall_at=10240&stall=30000", false, Seen::Reset},
        {"closes with its length unmet", "/cut.mp4?cut=10240", true, Seen::Reset},
        {"closes with its length unmet, no video", "/cut.mp4?type=application/octet-stream&cut=10240", false,
         Seen::Reset},
        {"closes chunked without the last chunk", "/cut.mp4?chunked=1&cut=10240", false, Seen::Reset},
        {"a playlist closes with its length unmet", "/cut.m3u8?cut=20", false, Seen::Nothing},
        {"stalls shorter than the low-speed time", "/cut.mp4?stall_at=10240&stall=300", true, Seen::Whole},
        {"chunked, whole", "/cut.mp4?chunked=1&stall_at=10240&stall=300", false, Seen::Whole},
    };
    std::vector<std::unique_ptr<Tv>> tvs;
    for (const Case& c : cases) {
        tvs.push_back(std::make_unique<Tv>(proxy_->port()));
        tvs.back()->send(get(handOutPath(c.path)));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Tv& tv = *tvs[i];
        ASSERT_TRUE(tv.readToEnd(40s)) << c.name;
        if (c.seen == Seen::Nothing) {
            EXPECT_EQ(tv.received(), "") << c.name;
            continue;
        }
        EXPECT_TRUE(tv.received().starts_with("HTTP/1.1 200 OK\r\n")) << c.name << ": " << tv.received().substr(0, 200);
        EXPECT_EQ(tv.received().find("\r\nContent-Length: 65536\r\n") != std::string::npos, c.lengthPassedOn)
            << c.name;
        EXPECT_TRUE(video.starts_with(tv.body())) << c.name << ": not the video's first bytes";
        if (c.seen == Seen::Whole) {
            EXPECT_FALSE(tv.reset()) << c.name;
            EXPECT_TRUE(seenWhole(tv)) << c.name;
            EXPECT_EQ(tv.body().size(), video.size()) << c.name;
        } else {
            EXPECT_TRUE(tv.reset()) << c.name << ": closed as if whole, " << tv.body().size() << " bytes";
            EXPECT_FALSE(seenWhole(tv)) << c.name;
        }
    }
}

// stop() ends relays in every state at once: one streaming to a TV that
// reads, one waiting for its origin's answer, one paused behind a TV that
// stopped reading. The TVs that read see the close; the origins of both
// streams see theirs.
TEST_F(StreamProxyLoopback, StopEndsRelaysInEveryState) {
    startProxy();
    Tv reading(proxy_->port());
    reading.send(get(handOutPath("/endless?type=video/mp2t")));
    Tv waiting(proxy_->port());
    waiting.send(get(handOutPath("/clip.bin?wait=15000")));
    Tv stalled(proxy_->port());
    stalled.setReceiveBuffer(4096);
    stalled.send(get(handOutPath("/endless?type=video/mp4")));
    ASSERT_TRUE(reading.readUntil("\r\n\r\n"));
    ASSERT_TRUE(stalled.readUntil("\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return !originRequests("wait=15000").empty(); }));
    bool readingClosed = false;
    std::thread reader([&] { readingClosed = reading.readToEnd(20s); });
    std::this_thread::sleep_for(200ms);
    {
        Watchdog stopWatch(10s, "stop during transfers");
        proxy_->stop();
    }
    reader.join();
    EXPECT_TRUE(readingClosed);
    EXPECT_TRUE(waiting.readToEnd());
    EXPECT_EQ(waiting.received(), "");
    EXPECT_TRUE(eventually([&] {
        origin_->readAll(100ms);
        return orbelletest::linesWith(origin_->output(), "\"event\": \"closed\"").size() >= 2;
    })) << "an origin connection outlived the stop";
}

TEST_F(StreamProxyLoopback, StopEndsStallsAndARestartTakesAFreshPort) {
    startProxy();
    std::string endless = handOutPath("/endless?type=video/mp4");
    Tv tv(proxy_->port());
    tv.setReceiveBuffer(4096);
    tv.send(get(endless));
    ASSERT_TRUE(tv.readUntil("\r\n\r\n"));
    Tv idle(proxy_->port());
    idle.send("GET /dl");
    uint16_t oldPort = proxy_->port();
    {
        Watchdog stopWatch(10s, "stop during a stall");
        proxy_->stop();
    }
    EXPECT_FALSE(proxy_->running());
    EXPECT_EQ(countThreadsNamed("socketQueue"), 0);
    EXPECT_TRUE(idle.readToEnd());

    ASSERT_TRUE(proxy_->start());
    if (proxy_->port() != oldPort) {
        Tv old(oldPort);
        EXPECT_FALSE(old.connected()) << "the old port still accepts";
    }
    // Origins handed out before the stop are forgotten.
    std::string samePath = endless;
    Tv again(proxy_->port());
    again.send(get(samePath));
    ASSERT_TRUE(again.readToEnd());
    EXPECT_TRUE(again.received().starts_with("HTTP/1.1 403 Forbidden\r\n")) << again.received();
    EXPECT_NE(proxy_->handOut(originUrl("/clip.bin"), kContext).find(":" + std::to_string(proxy_->port()) + "/"),
              std::string::npos);
}

} // namespace
} // namespace orbelle::streaming
