// The local web server's threads: clients at once, a stop while a client
// stalls mid-body, stops right after starts, a head trickled in, one
// address holding more connections than its share of the workers, many
// addresses holding every worker beside the favoured TV, workers started
// only as connections come, and a connection's least pace.

#include "streaming/LocalWebServer.h"
#include "streaming/WebConnection.h"

#include "HttpFetch.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using orbelle::streaming::LocalWebServer;
using orbelle::streaming::ServedFolders;
using orbelletest::answerOf;
using orbelletest::ChildProcess;
using orbelletest::connectToServer;
using orbelletest::fetch;
using orbelletest::sendAll;
using orbelletest::TempFolder;
using orbelletest::Watchdog;

// Whether the server closed the connection (its end, or a reset) within
// the time given; what it sent before is left unread.
bool closedWithin(int fd, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < until) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) > 0) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count == 0 || (count < 0 && errno == ECONNRESET)) {
                return true;
            }
        }
    }
    return false;
}

bool refuses(uint16_t port) {
    const int fd = connectToServer(port);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

// Whether the connection is still open (what the server sent is left
// unread; an end is only seen behind it).
bool stillOpen(int fd) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) {
        return true;
    }
    if ((entry.revents & (POLLHUP | POLLERR)) != 0) {
        return false;
    }
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

// A sparse file: served from disk, never held in memory.
void makeLargeFile(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ::ftruncate(fd, size));
    ::close(fd);
}

size_t threadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator{}));
}

std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>((i * 7 + i / 251) % 251);
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class LocalWebServerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(documents);
        std::filesystem::create_directories(tmp);
    }

    std::string url(const LocalWebServer& server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }

    TempFolder folder{"webserver-threads"};
    const std::string documents = folder.file("Documents");
    const std::string tmp = folder.file("tmp");
};

TEST_F(LocalWebServerThreadsTest, EightClientsReadOneFileAtOnce) {
    Watchdog watchdog(std::chrono::seconds(180), "eight clients");
    const std::string content = pattern(8 << 20);
    std::ofstream(tmp + "/clip.mp4", std::ios::binary) << content;
    LocalWebServer server(ServedFolders{tmp});
    ASSERT_TRUE(server.start());

    struct Client {
        std::string range;
        std::string expected;
        std::string output;
        std::unique_ptr<ChildProcess> curl;
    };
    std::vector<Client> clients;
    for (size_t i = 0; i < 8; ++i) {
        Client client;
        if (i % 2 == 0) {
            client.expected = content;
        } else {
            const size_t first = i * 1000003;
            client.range = "bytes=" + std::to_string(first) + "-" + std::to_string(first + (1 << 20) - 1);
            client.expected = content.substr(first, 1 << 20);
        }
        client.output = folder.file("client-" + std::to_string(i));
        std::vector<std::string> argv = {"curl", "-s", "--noproxy", "*", "--max-time", "120", "-o", client.output};
        if (!client.range.empty()) {
            argv.insert(argv.end(), {"-H", "Range: " + client.range});
        }
        argv.push_back(url(server, "/tmp/clip.mp4"));
        clients.push_back(std::move(client));
        clients.back().curl = std::make_unique<ChildProcess>(argv);
    }
    for (Client& client : clients) {
        SCOPED_TRACE(client.range.empty() ? "whole" : client.range);
        EXPECT_EQ(0, client.curl->wait(std::chrono::seconds(150)));
        const std::string body = readFile(client.output);
        EXPECT_EQ(client.expected.size(), body.size());
        EXPECT_TRUE(client.expected == body);
    }
}

TEST_F(LocalWebServerThreadsTest, StopReturnsAtOnceWhileAClientStallsMidBody) {
    Watchdog watchdog(std::chrono::seconds(150), "stalled client");
    constexpr off_t kSize = off_t{64} << 20;
    {
        const int fd = ::open((tmp + "/large.mp4").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, kSize));
        ::close(fd);
    }
    LocalWebServer server(ServedFolders{tmp});
    ASSERT_TRUE(server.start());
    const uint16_t oldPort = server.port();

    const int client = connectToServer(oldPort, 4096);
    ASSERT_GE(client, 0);
    const std::string request = "GET /tmp/large.mp4 HTTP/1.1\r\nHost: tv\r\n\r\n";
    ASSERT_EQ(static_cast<ssize_t>(request.size()), ::send(client, request.data(), request.size(), MSG_NOSIGNAL));
    // The head and the first bytes of the body arrive; then the client stops
    // reading and the server's writes back up.
    std::string received;
    char buffer[1024];
    while (received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        ASSERT_GT(count, 0);
        received.append(buffer, static_cast<size_t>(count));
    }
    ASSERT_NE(std::string::npos, received.find("HTTP/1.1 200"));
    int queued = 0;
    for (int tries = 0; tries < 2000 && queued < 2048; ++tries) {
        ::ioctl(client, FIONREAD, &queued);
        if (queued < 2048) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(queued, 2048) << "the body did not start";

    {
        // Well below the write time-out that drops the stalled client.
        Watchdog stopping(std::chrono::seconds(10), "stop with a stalled client");
        server.stop();
    }
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(refuses(oldPort));

    // Reading again, the client gets the rest of what was on its way, then
    // the end: the response was cut at its next chunk.
    size_t body = received.size() - (received.find("\r\n\r\n") + 4);
    ssize_t count;
    while ((count = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
        body += static_cast<size_t>(count);
    }
    EXPECT_TRUE(count == 0 || errno == ECONNRESET) << "the connection stayed open: " << std::strerror(errno);
    EXPECT_LT(body, static_cast<size_t>(kSize));
    ::close(client);

    // A new start takes a port of its own (a restart may land on the old
    // one only by chance) and the old one stays closed.
    ASSERT_TRUE(server.start());
    for (int tries = 0; tries < 5 && server.port() == oldPort; ++tries) {
        server.stop();
        ASSERT_TRUE(server.start());
    }
    ASSERT_NE(oldPort, server.port());
    EXPECT_TRUE(refuses(oldPort));
    EXPECT_EQ(200, fetch(url(server, "/tmp/large.mp4"), {"-I"}).status);
}

TEST_F(LocalWebServerThreadsTest, AStopRightAfterAStartIsNeverLost) {
    Watchdog watchdog(std::chrono::seconds(120), "start and stop");
    std::ofstream(tmp + "/a.mp4") << "a";
    LocalWebServer server(ServedFolders{tmp});
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(server.start());
        const uint16_t port = server.port();
        ASSERT_NE(0, port);
        EXPECT_TRUE(server.start()) << "a second start keeps the running server";
        EXPECT_EQ(port, server.port());
        server.stop();
        EXPECT_FALSE(server.running());
        EXPECT_TRUE(refuses(port));
        server.stop();
    }
    ASSERT_TRUE(server.start());
    EXPECT_EQ("a", fetch(url(server, "/tmp/a.mp4")).body);
}

// A head that never ends, one byte every half second, is cut off at the
// deadline of the whole head (5 s), however often a byte comes in.
TEST_F(LocalWebServerThreadsTest, AHeadTrickledInIsCutOffAtItsDeadline) {
    Watchdog watchdog(std::chrono::seconds(60), "trickled head");
    std::ofstream(tmp + "/a.mp4") << "a";
    LocalWebServer server(ServedFolders{tmp});
    ASSERT_TRUE(server.start());
    const int client = connectToServer(server.port());
    ASSERT_GE(client, 0);
    const std::string head = "GET /tmp/a.mp4 HTTP/1.1\r\nHost: tv\r\nX-Padding: " + std::string(200, 'x');
    const auto started = std::chrono::steady_clock::now();
    bool closed = false;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        closed = !sendAll(client, head.substr(i, 1)) || closedWithin(client, std::chrono::milliseconds(500));
        // Well past the deadline, as a bound and not a measure.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
            break;
        }
    }
    EXPECT_TRUE(closed) << "the trickled head held its connection for 20 s";
    ::close(client);
    EXPECT_EQ("a", fetch(url(server, "/tmp/a.mp4")).body);
}

// One address holds more silent connections than its share of the
// workers: the others from it wait for a worker (they are not refused) and
// are answered once the silent ones are cut off, while a client from
// another address is answered at once.
TEST_F(LocalWebServerThreadsTest, OneAddressIsServedOnItsShareOfTheWorkersAndTheRestWait) {
    Watchdog watchdog(std::chrono::seconds(90), "one address beyond its share");
    std::ofstream(tmp + "/a.mp4") << "a";
    const orbelle::streaming::WebServerLimits limits;
    LocalWebServer server(ServedFolders{tmp}, limits);
    ASSERT_TRUE(server.start());
    const std::string request = "GET /tmp/a.mp4 HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n";

    std::vector<int> silent;
    for (size_t i = 0; i < limits.workersPerAddress; ++i) {
        silent.push_back(connectToServer(server.port(), 0, "127.0.0.2"));
        ASSERT_GE(silent.back(), 0);
    }
    std::vector<int> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.push_back(connectToServer(server.port(), 0, "127.0.0.2"));
        ASSERT_GE(waiting.back(), 0);
        ASSERT_TRUE(sendAll(waiting.back(), request));
    }
    // Their share is taken: the complete requests wait.
    for (const int fd : waiting) {
        EXPECT_FALSE(closedWithin(fd, std::chrono::milliseconds(200)));
    }

    const int other = connectToServer(server.port(), 0, "127.0.0.3");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(sendAll(other, request));
    EXPECT_TRUE(closedWithin(other, std::chrono::seconds(2))) << "the other address was not answered at once";
    ::close(other);

    for (const int fd : waiting) {
        const std::string answer = answerOf(fd);
        EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << answer.substr(0, 100);
        EXPECT_EQ('a', answer.empty() ? '\0' : answer.back());
        ::close(fd);
    }
    for (const int fd : silent) {
        EXPECT_EQ("", answerOf(fd));
        ::close(fd);
    }
}

TEST_F(LocalWebServerThreadsTest, WorkersStartAsConnectionsComeUpToTheirLimit) {
    Watchdog watchdog(std::chrono::seconds(60), "workers as connections come");
    orbelle::streaming::WebServerLimits limits;
    limits.workers = 2;
    LocalWebServer server(ServedFolders{tmp}, limits);
    const size_t before = threadCount();
    ASSERT_TRUE(server.start());
    // Only the listener: no connection has come.
    EXPECT_LE(threadCount(), before + 1);

    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(connectToServer(server.port()));
        ASSERT_GE(silent.back(), 0);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() < before + 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(before + 3, threadCount()) << "a worker for each of the first two connections";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(threadCount(), before + 3) << "the third waits: no worker beyond the limit";
    for (const int fd : silent) {
        ::close(fd);
    }
}

// Many hosts together hold every shared worker, with heads they never
// finish or with answers they never read: the TV the program casts to is
// answered while they still hold them (far longer than it may wait here),
// whether it was favoured before the start or after.
TEST_F(LocalWebServerThreadsTest, HostsHoldingEveryWorkerLeaveTheFavouredTvServed) {
    Watchdog watchdog(std::chrono::seconds(120), "hosts holding every worker");
    std::ofstream(tmp + "/a.mp4") << "a";
    makeLargeFile(tmp + "/large.mp4", off_t{64} << 20);
    orbelle::streaming::WebServerLimits limits;
    limits.workers = 4;
    limits.workersPerAddress = 2;
    limits.reservedWorkers = 1;
    limits.headTimeout = std::chrono::seconds(60);
    limits.writeTimeout = std::chrono::seconds(60);
    constexpr char kTv[] = "127.0.0.77";
    struct Flood {
        const char* what;
        size_t addresses;
        size_t perAddress;
        std::string request;
        // Answered: each worker it holds begins to write.
        bool answered;
        bool favourFirst;
    };
    const Flood floods[] = {
        {"trickled heads", 8, 2, "GET /tmp/a.mp4 HTTP/1.1\r\nHost: tv\r\nX-Padding: x", false, false},
        {"answers never read", 2, 2, "GET /tmp/large.mp4 HTTP/1.1\r\nHost: tv\r\n\r\n", true, true},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        LocalWebServer server(ServedFolders{tmp}, limits);
        if (flood.favourFirst) {
            server.favour({kTv});
        }
        ASSERT_TRUE(server.start());
        if (!flood.favourFirst) {
            server.favour({kTv});
        }
        std::vector<int> held;
        for (size_t a = 0; a < flood.addresses; ++a) {
            const std::string from = "127.0.0." + std::to_string(10 + a);
            for (size_t c = 0; c < flood.perAddress; ++c) {
                held.push_back(connectToServer(server.port(), 4096, from.c_str()));
                ASSERT_GE(held.back(), 0);
                ASSERT_TRUE(sendAll(held.back(), flood.request));
            }
        }

        if (flood.answered) {
            // Every shared worker has begun an answer that is not read.
            auto answering = [&] {
                return std::count_if(held.begin(), held.end(), [](int fd) {
                    int queued = 0;
                    return ::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0;
                });
            };
            while (answering() < static_cast<long>(limits.workers)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }

        const int tv = connectToServer(server.port(), 0, kTv);
        ASSERT_GE(tv, 0);
        const timeval patience{20, 0};
        ::setsockopt(tv, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ASSERT_TRUE(sendAll(tv, "GET /tmp/a.mp4 HTTP/1.1\r\nHost: tv\r\nConnection: close\r\n\r\n"));
        const std::string answer = answerOf(tv);
        ::close(tv);
        EXPECT_EQ(0u, answer.rfind("HTTP/1.1 200", 0)) << "the TV was not answered: " << answer.substr(0, 100);
        EXPECT_EQ('a', answer.empty() ? '\0' : answer.back());
        for (const int fd : held) {
            EXPECT_TRUE(stillOpen(fd)) << "the flood no longer held its worker";
            ::close(fd);
        }
    }
}

// A TV plays a handed file over one long GET, read a stretch at a time:
// each stretch it takes grows what the favoured TV was sent, without a new
// request, and the file counts as being sent to it until the answer ends,
// also once its serving ended (which cuts nothing under way). Another
// host's reads count for nothing.
TEST_F(LocalWebServerThreadsTest, WhatTheFavouredTvIsSentOfAHandedFileGrowsOverOneGet) {
    Watchdog watchdog(std::chrono::seconds(120), "one long GET");
    const std::string file = documents + "/long.mp4";
    makeLargeFile(file, off_t{32} << 20);
    orbelle::streaming::WebServerLimits limits;
    limits.chunkBytes = 16 * 1024;
    LocalWebServer server(ServedFolders{tmp}, limits);
    server.favour({"127.0.0.1"});
    ASSERT_TRUE(server.start());
    const auto served = server.serveHandedFile(::open(file.c_str(), O_RDONLY | O_CLOEXEC), "long.mp4");
    ASSERT_TRUE(served);
    const std::string url = server.urlFor("127.0.0.1", *served).value_or("");
    const std::string path = url.substr(url.find('/', std::string("http://").size()));
    const auto request = [&](const char* range) {
        return "GET " + path + " HTTP/1.1\r\nHost: tv\r\n" + range + "\r\n";
    };

    const uint64_t before = server.sentToFavoured();
    const int other = connectToServer(server.port(), 0, "127.0.0.2");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(sendAll(other, request("Range: bytes=0-99999\r\nConnection: close\r\n")));
    EXPECT_EQ(0u, answerOf(other).rfind("HTTP/1.1 206", 0));
    ::close(other);
    EXPECT_EQ(server.sentToFavoured(), before);
    EXPECT_FALSE(server.sendingToFavoured(path));

    const int tv = connectToServer(server.port(), 4096);
    ASSERT_GE(tv, 0);
    ASSERT_TRUE(sendAll(tv, request("")));
    // Reads until the count grows past what it was at the call, a stretch
    // of at most 4 MiB.
    const auto takesAStretch = [&] {
        const uint64_t at = server.sentToFavoured();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        char buffer[4096];
        for (size_t taken = 0; server.sentToFavoured() == at;) {
            const ssize_t got = ::recv(tv, buffer, sizeof buffer, 0);
            if (std::chrono::steady_clock::now() > until || got <= 0 || (taken += size_t(got)) > (4u << 20)) {
                return false;
            }
        }
        return true;
    };
    for (int stretch = 0; stretch < 4; ++stretch) {
        if (stretch == 2) {
            server.stopServingHandedFile(*served);
            EXPECT_EQ(404, fetch(url, {"-I"}).status);
        }
        EXPECT_TRUE(takesAStretch()) << "stretch " << stretch;
        EXPECT_TRUE(server.sendingToFavoured(path)) << "stretch " << stretch;
    }
    ::close(tv);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server.sendingToFavoured(path) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(server.sendingToFavoured(path)) << "the answer outlived its reader";
}

// A reader that takes a little now and then keeps every write step moving,
// but not the answer: it may keep the writes waiting writeTimeout in all
// for each chunkBytes it takes, over one long answer or many small ones,
// and is cut off mid-body. A reader at its pace takes everything.
TEST(WebConnectionTest, AReaderBelowItsLeastPaceIsCutOffMidBody) {
    Watchdog watchdog(std::chrono::seconds(120), "least pace");
    orbelle::streaming::WebServerLimits limits;
    limits.writeTimeout = std::chrono::seconds(2);
    limits.chunkBytes = 1 << 20;
    constexpr size_t kTotal = 2 << 20;
    struct Case {
        const char* what;
        size_t writeBytes;
        // Between two reads of 8 KiB: at most 160 KiB/s, far below 1 MiB
        // in 2 s, while the socket has room again every few reads.
        std::chrono::milliseconds pause;
        bool takesAll;
    };
    const Case cases[] = {
        {"one long answer, read slowly", 1 << 20, std::chrono::milliseconds(50), false},
        {"many small answers, read slowly", 2048, std::chrono::milliseconds(50), false},
        {"one long answer, read at pace", 1 << 20, std::chrono::milliseconds(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(listener, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(0, ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, ::listen(listener, 1));
        ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
        const int client = connectToServer(ntohs(address.sin_port), 32768);
        ASSERT_GE(client, 0);
        const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        ASSERT_GE(served, 0);
        // A fixed buffer: the kernel would otherwise grow it past what the
        // slow reader drains between two steps.
        const int sendBuffer = 32768;
        ::setsockopt(served, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

        std::atomic<size_t> received{0};
        std::thread reader([&] {
            char buffer[8192];
            ssize_t count;
            while ((count = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
                received += static_cast<size_t>(count);
                std::this_thread::sleep_for(c.pause);
            }
        });
        const std::string piece(c.writeBytes, 'x');
        size_t written = 0;
        {
            orbelle::streaming::WebConnection connection(served, limits);
            while (written < kTotal && connection.write(piece.data(), piece.size()) > 0) {
                written += piece.size();
            }
        }
        ::shutdown(served, SHUT_RDWR);
        reader.join();
        ::close(served);
        ::close(client);
        EXPECT_EQ(written == kTotal, c.takesAll) << written << " of " << kTotal << " bytes written";
        EXPECT_EQ(received.load() == kTotal, c.takesAll) << received.load() << " bytes read";
    }
}

} // namespace
